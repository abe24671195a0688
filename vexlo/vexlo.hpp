// VEXLO: the forward filter whose state-innovation covariance is rebuilt
// every period, Q_t = B⁻¹·diag(v_t)·(B⁻¹)ᵀ.
#pragma once

#include "filter/forward_filter.hpp"
#include "numeric/finite_scan.hpp"
#include "numeric/threads.hpp"

namespace tvp {

namespace shapes {
inline constexpr ArrayShape B{"B", Extent::K, Extent::K};
// Row t+1 of V is period t; row 1 is never read.
inline constexpr ArrayShape V{"V", Extent::T_plus_1, Extent::K};
}  // namespace shapes

// From which order K the Q_t of a call are formed on several threads, and
// on how many: a period's work on the pool is the K × K × K product of Q_t
// (docs/performance.md has the measurements behind it).
inline constexpr PeriodSplit vexlo_split{42, min_thread_work, 1};

// Inputs of VEXLO: those of MeasurementInputs plus B and V.
struct VexloInputs {
    MeasurementInputs measurement;
    ConstDoubles B, V;
};

// What VEXLO scans for a NaN or an Inf before it starts, in slot order,
// each input as the filter reads it (numeric/finite_scan.hpp).
inline constexpr ScannedInput<VexloInputs> vexlo_scan[] = {
    {shapes::Y, [](const VexloInputs& in) { return in.measurement.Y; }},
    {shapes::Z, [](const VexloInputs& in) { return in.measurement.Z; }},
    {shapes::B, [](const VexloInputs& in) { return in.B; }},
    {shapes::V, [](const VexloInputs& in) { return in.V; }},
    {shapes::A, [](const VexloInputs& in) { return in.measurement.A; }},
    {shapes::H, [](const VexloInputs& in) { return in.measurement.H; }},
    {shapes::b0, [](const VexloInputs& in) { return in.measurement.b0; }},
    {shapes::P0, [](const VexloInputs& in) { return in.measurement.P0; }},
};

// Inverts B, then A, then filters periods 1..T, reporting every inversion
// (sites "B", "A", "F" of period t) to diagnostics. Throws Failure on a
// singular B, A or F, on a bad dimension or a short array. Never writes its
// inputs.
//
// From order split.min_order on, the Q_t of coming periods are formed on
// the pool (numeric/threads.hpp) while the calling thread runs the
// recursion; the outputs and reports are those of one thread, whatever the
// thread count. Working storage for them grows as K²·(2·threads + 2).
void VEXLO(const VexloInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, const FilterOutputs& out,
           Diagnostics& diagnostics, const PeriodSplit& split = vexlo_split);

}  // namespace tvp
