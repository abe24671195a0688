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

// Inverts A, then filters periods 1..T, reporting every inversion (sites
// "A", "F" of period t) to diagnostics. Throws Failure on a singular A or F,
// on a bad dimension or a short array. Never writes its inputs.
void TRAMID(const TramidInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, const FilterOutputs& out,
            Diagnostics& diagnostics);

}  // namespace tvp
