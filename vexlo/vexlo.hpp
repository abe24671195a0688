// VEXLO: the forward filter whose state-innovation covariance is rebuilt
// every period, Q_t = B⁻¹·diag(v_t)·(B⁻¹)ᵀ.
#pragma once

#include "filter/forward_filter.hpp"

namespace tvp {

namespace shapes {
inline constexpr ArrayShape B{"B", Extent::K, Extent::K};
// Row t+1 of V is period t; row 1 is never read.
inline constexpr ArrayShape V{"V", Extent::T_plus_1, Extent::K};
}  // namespace shapes

// Inputs of VEXLO: those of MeasurementInputs plus B and V.
struct VexloInputs {
    MeasurementInputs measurement;
    ConstDoubles B, V;
};

// Inverts B, then A, then filters periods 1..T, reporting every inversion
// (sites "B", "A", "F" of period t) to diagnostics. Throws Failure on a
// singular B, A or F, on a bad dimension or a short array. Never writes its
// inputs.
void VEXLO(const VexloInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, const FilterOutputs& out,
           Diagnostics& diagnostics);

}  // namespace tvp
