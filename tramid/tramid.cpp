#include "tramid/tramid.hpp"

#include <limits>

#include "numeric/sizes.hpp"

namespace tvp {
namespace {

class FixedInnovation final : public StateInnovation {
public:
    explicit FixedInnovation(const double* Q) : Q_(Q) {}
    const double* covariance(std::int32_t) override { return Q_; }

private:
    const double* Q_;
};

}  // namespace

FilterHealth TRAMID(const TramidInputs& in, std::int32_t T, std::int32_t n, std::int32_t p,
                    const FilterOutputs& out) {
    const FilterDims dims = filter_dims(T, n, p);
    const std::size_t K = static_cast<std::size_t>(dims.K);
    require_elements(in.Q, checked_count(K, K), "Q");

    FilterHealth health;
    health.rcond_B = std::numeric_limits<double>::quiet_NaN();
    FixedInnovation innovation(in.Q.data);
    run_forward_filter(dims, in.measurement, innovation, out, health);
    return health;
}

}  // namespace tvp
