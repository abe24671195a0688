// plindor(C) -> [W, E], the jittered lower Cholesky factor of the m × m
// matrix in the first m columns of C (m = rows of C), and the jitter added.
#include "mex/gateway.hpp"
#include "numeric/sizes.hpp"
#include "plindor/plindor.hpp"

namespace {

using namespace tvp;

enum Input { IN_C, IN_COUNT };
enum Output { OUT_W, OUT_JITTER, OUT_COUNT };

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], host::Warnings& warnings) {
    host::require_counts(nrhs, IN_COUNT, IN_COUNT, nlhs, OUT_COUNT);

    // m is the row count; columns beyond the first m are ignored, fewer than
    // m are refused.
    const ConstDoubles C = host::read_array(prhs[IN_C], "C");  // the class is checked before any count
    const std::size_t m = mxGetM(prhs[IN_C]);
    if (m > static_cast<std::size_t>(INT32_MAX)) throw Failure(FailureKind::SizeOverflow, messages::overflow);
    require_elements(C.size, checked_count(m, m), "C", "m*m, m = rows of C");

    host::Output outputs[OUT_COUNT] = {host::Output::matrix(m, m, "W"), host::Output::matrix(1, 1, "E")};
    const JitterOutcome outcome = PLINDOR(C, static_cast<std::int32_t>(m), outputs[OUT_W].data(), warnings);
    outputs[OUT_JITTER].data()[0] = outcome.jitter;
    host::deliver(nlhs, plhs, outputs, OUT_COUNT);
}

}  // namespace

TVP_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    tvp::host::run_guarded("plindor", [&](tvp::host::Warnings& w) { gateway(nlhs, plhs, nrhs, prhs, w); });
}
