#include "tramid/tramid.hpp"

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

void TRAMID(const TramidInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, const FilterOutputs& out,
            FilterHealth& health) {
    const FilterDims dims = filter_dims(T, n, p);
    const std::size_t K = static_cast<std::size_t>(dims.K);
    require_elements(in.Q, checked_count(K, K), "Q");

    health = FilterHealth{};  // nothing reached yet; rcond_B stays NaN (no B)
    FixedInnovation innovation(in.Q.data);
    run_forward_filter(dims, in.measurement, innovation, out, health);
}

FilterHealth TRAMID(const TramidInputs& in, std::int32_t T, std::int32_t n, std::int32_t p,
                    const FilterOutputs& out) {
    FilterHealth health;
    TRAMID(in, T, n, p, out, health);
    return health;
}

}  // namespace tvp
