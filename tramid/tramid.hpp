// TRAMID: the forward filter with one fixed state-innovation covariance Q.
#pragma once

#include "filter/forward_filter.hpp"
#include "numeric/finite_scan.hpp"

namespace tvp {

namespace shapes {
inline constexpr ArrayShape Q{"Q", Extent::K, Extent::K};
}  // namespace shapes

// Inputs of TRAMID: those of MeasurementInputs plus Q.
struct TramidInputs {
    MeasurementInputs measurement;
    ConstDoubles Q;
};

// What TRAMID scans for a NaN or an Inf before it starts, in slot order,
// each input as the filter reads it (numeric/finite_scan.hpp).
inline constexpr ScannedInput<TramidInputs> tramid_scan[] = {
    {shapes::Y, [](const TramidInputs& in) { return in.measurement.Y; }},
    {shapes::Z, [](const TramidInputs& in) { return in.measurement.Z; }},
    {shapes::Q, [](const TramidInputs& in) { return in.Q; }},
    {shapes::A, [](const TramidInputs& in) { return in.measurement.A; }},
    {shapes::H, [](const TramidInputs& in) { return in.measurement.H; }},
    {shapes::b0, [](const TramidInputs& in) { return in.measurement.b0; }},
    {shapes::P0, [](const TramidInputs& in) { return in.measurement.P0; }},
};

// Inverts A, then filters periods 1..T, reporting every inversion (sites
// "A", "F" of period t) to diagnostics. Throws Failure on a singular A or F,
// on a bad dimension or a short array. Never writes its inputs.
void TRAMID(const TramidInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, const FilterOutputs& out,
            Diagnostics& diagnostics);

}  // namespace tvp
