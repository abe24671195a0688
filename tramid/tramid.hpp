// TRAMID: the forward filter with one fixed state-innovation covariance Q.
#pragma once

#include "filter/forward_filter.hpp"

namespace tvp {

namespace shapes {
inline constexpr ArrayShape Q{"Q", Extent::K, Extent::K};
}  // namespace shapes

// Inputs of TRAMID: those of MeasurementInputs plus Q.
struct TramidInputs {
    MeasurementInputs measurement;
    ConstDoubles Q;
};

// Inverts A, then filters periods 1..T. health.rcond_B is NaN (no B).
FilterHealth TRAMID(const TramidInputs& in, std::int32_t T, std::int32_t n, std::int32_t p,
                    const FilterOutputs& out);

// The same, filling the caller's health as the inversions happen, so that the
// estimates met before a Failure are still there when it is thrown.
void TRAMID(const TramidInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, const FilterOutputs& out,
            FilterHealth& health);

}  // namespace tvp
