// TRAMSIM: one draw of the whole coefficient path of the model with one
// fixed state-innovation covariance Q, by the simulation smoother, from
// the inputs of TRAMID.
#pragma once

#include <cstdint>

#include "smoother/simulation_smoother.hpp"
#include "tramid/tramid.hpp"

namespace tvp {

namespace shapes {
// The jitter added to Q before it was factorised (0.0 when none).
inline constexpr ArrayShape jitterQ{"jitterQ", Extent::one, Extent::one};
}  // namespace shapes

// The draw and its reports (SmootherOutputs), and the jitter of Q (an empty
// view when the caller does not want it).
struct TramsimOutputs {
    SmootherOutputs draw;
    Doubles jitterQ;
};

// What TRAMSIM scans for a NaN or an Inf before it starts, in slot order,
// each input as the smoother reads it (numeric/finite_scan.hpp): Q and P0
// by their upper triangles with the diagonal, as their factors are.
inline constexpr ScannedInput<TramidInputs> tramsim_scan[] = {
    {shapes::Y, [](const TramidInputs& in) { return in.measurement.Y; }},
    {shapes::Z, [](const TramidInputs& in) { return in.measurement.Z; }},
    {shapes::Q, [](const TramidInputs& in) { return in.Q; }, 1, true},
    {shapes::A, [](const TramidInputs& in) { return in.measurement.A; }},
    {shapes::H, [](const TramidInputs& in) { return in.measurement.H; }},
    {shapes::b0, [](const TramidInputs& in) { return in.measurement.b0; }},
    {shapes::P0, [](const TramidInputs& in) { return in.measurement.P0; }, 1, true},
};

// Factorises Q with the jitter (site "Q"), then runs the simulation smoother
// (run_simulation_smoother) with x_t = β_t: the innovations are drawn as
// L_Q·ξ, L_Q the jittered factor of Q, and the recursion adds the matrix that
// factor is of (symmetric_with_jitter). Q and P0 are read by their upper
// triangle with the diagonal only, as their factors are. Takes
// smoother_deviate_count() deviates. Throws Failure NotFactorisable for a Q
// or P0 no jitter can help, and every Failure of run_simulation_smoother.
// Never writes its inputs.
void TRAMSIM(const TramidInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, DeviateSource& deviates,
             const TramsimOutputs& out, Diagnostics& diagnostics);

}  // namespace tvp
