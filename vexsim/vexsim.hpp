// VEXSIM: one draw of the whole coefficient path of the model whose
// state-innovation covariance is Q_t = B⁻¹·diag(v_t)·B⁻ᵀ, by the simulation
// smoother, from the inputs of VEXLO.
#pragma once

#include <cstdint>

#include "smoother/simulation_smoother.hpp"
#include "vexlo/vexlo.hpp"

namespace tvp {

// What VEXSIM scans for a NaN or an Inf before it starts, in slot order,
// each input as the smoother reads it (numeric/finite_scan.hpp): P0 by its
// upper triangle with the diagonal, as its factor is.
inline constexpr ScannedInput<VexloInputs> vexsim_scan[] = {
    {shapes::Y, [](const VexloInputs& in) { return in.measurement.Y; }},
    {shapes::Z, [](const VexloInputs& in) { return in.measurement.Z; }},
    {shapes::B, [](const VexloInputs& in) { return in.B; }},
    {shapes::V, [](const VexloInputs& in) { return in.V; }},
    {shapes::A, [](const VexloInputs& in) { return in.measurement.A; }},
    {shapes::H, [](const VexloInputs& in) { return in.measurement.H; }},
    {shapes::b0, [](const VexloInputs& in) { return in.measurement.b0; }},
    {shapes::P0, [](const VexloInputs& in) { return in.measurement.P0; }, 1, true},
};

// Refuses a negative variance in the rows of V and H that are read, inverts
// B (site "B"), then runs the simulation smoother (run_simulation_smoother)
// in the coordinates x_t = B·β_t, where the innovation covariance is
// diag(v_t) and its draw √v_t·ξ elementwise: no factorisation but that of
// P0. Takes smoother_deviate_count() deviates. Throws Failure
// SingularMatrix for a singular B, InvalidArgument "negativeVariance", and
// every Failure of run_simulation_smoother. Never writes its inputs.
void VEXSIM(const VexloInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, DeviateSource& deviates,
            const SmootherOutputs& out, Diagnostics& diagnostics);

}  // namespace tvp
