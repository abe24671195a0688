/*
 * Checks the order and both views, factorises with a workspace made for this one call, then turns
 * the outcome into a stop, a warning or a plain return.
 */
#include "plindor/plindor.hpp"

#include <string>

#include "numeric/failure.hpp"
#include "numeric/model_dims.hpp"
#include "numeric/sizes.hpp"

namespace tvp {

JitterOutcome PLINDOR(ConstDoubles C, std::int32_t m, Doubles W, Diagnostics& diagnostics) {
    // Tested before the cast below, which would turn −1 into the largest std::size_t.
    if (m < 0) throw Failure(FailureKind::InvalidArgument, "The order m must be non-negative.");
    const std::size_t order = static_cast<std::size_t>(m);
    const std::size_t count = checked_count(order, order);
    require_elements(C.size, count, "C", "m*m");
    require_elements(W.size, count, "W", "m*m");

    JitteredCholesky cholesky(order);
    const JitterOutcome outcome = cholesky.factorise(C.data, W.data);
    // Stops before the jitter is judged, so a failed matrix gives no large-jitter warning.
    if (!outcome.done())
        throw Failure(FailureKind::NotFactorisable, not_factorisable_message("The matrix", outcome.status));
    // A large jitter does not stop the call: the factor in W and the outcome are still handed
    // back.
    if (is_large_jitter(C.data, order, outcome.jitter))
        diagnostics.warn(WarningKind::LargeJitter, large_jitter_message("The matrix", C.data, order, outcome.jitter) +
                                                       "; its factor is mostly jitter.");
    return outcome;
}

}  // namespace tvp
