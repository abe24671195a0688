// QUORVEL: the backward sampler. Draws the whole coefficient path
// β_1, …, β_T from a forward filter's three series, period T first.
#pragma once

#include <cstdint>

#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/finite_scan.hpp"
#include "numeric/model_dims.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/threads.hpp"

namespace tvp {

namespace shapes {
inline constexpr ArrayShape Bdraw{"Bdraw", Extent::K, Extent::T};
inline constexpr ArrayShape Jflag{"Jflag", Extent::T, Extent::one};
inline constexpr ArrayShape Jval{"Jval", Extent::T, Extent::one};
inline constexpr ArrayShape rcond{"rcond", Extent::T, Extent::one};
}  // namespace shapes

// From which order K the periods of a call are worked on several threads,
// and on how many: a period's work on the pool is the inverse of P(t+1|t),
// G_t, V_t and the factor of V_t, about three K × K × K products
// (docs/performance.md has the measurements behind it).
inline constexpr PeriodSplit quorvel_split{21, min_thread_work, 3};

// The filter's series (shapes::Btt, Ptt, Ptt1; extra elements are ignored).
// Slice t of a K × K × T array starts at (t−1)·K·K; column t of a K × T
// array at (t−1)·K.
struct QuorvelInputs {
    ConstDoubles Btt, Ptt, Ptt1;
};

// What QUORVEL scans for a NaN or an Inf before it starts, in slot order,
// each input as the sampler reads it (numeric/finite_scan.hpp): Ptt(:, :, T)
// by its upper triangle with the diagonal only, Ptt1 from period 2 on
// (Ptt1(:, :, 1) is never read).
inline constexpr ScannedInput<QuorvelInputs> quorvel_scan[] = {
    {shapes::Btt, [](const QuorvelInputs& in) { return in.Btt; }},
    {shapes::Ptt, [](const QuorvelInputs& in) { return in.Ptt; }, 1, true},
    {shapes::Ptt1, [](const QuorvelInputs& in) { return in.Ptt1; }, 2},
};

// The draw and its diagnostics (shapes above).
struct QuorvelOutputs {
    Doubles Bdraw;  // column t: the drawn β_t
    Doubles Jflag;  // 1.0 where period t's covariance needed the jitter, else 0.0
    Doubles Jval;   // the jitter of the pass that succeeded, 0.0 when none
    Doubles rcond;  // element t < T: the reciprocal L1 condition estimate of
                    // Ptt1(:, :, t+1), inverted at backward step t; NaN at T
};

// β_T = m_T + L_T·ξ_T with L_T the jittered factor of P_T; then for
// t = T−1 … 1:
//     G_t = P_t·P_(t+1|t)⁻¹,  V_t = P_t − G_t·P_t,
//     μ_t = m_t + G_t·(β_(t+1) − m_t),  β_t = μ_t + L_t·ξ_t,
// L_t the jittered factor of V_t. The deviates ξ come from `deviates`, K per
// period, in blocks for periods T, T−1, …, 1: exactly K·T per call. Block t
// is taken after period t's inversion and before its factorisation can stop
// the call, so the passes a period needs never change its deviates.
//
// Fills every element of the outputs (rcond is NaN beyond the last
// inversion reached, so a caller that catches a Failure sees the estimates
// of the inversions done). Every inversion is reported to diagnostics as it
// happens (site "Ptt1" of period t+1), with the ill-conditioned warning
// where it applies. Throws Failure: SingularMatrix for a singular
// Ptt1(:, :, t+1), NotFactorisable naming the period when no jitter can
// help, InvalidArgument for K < 1 (the deviate count's own message), a
// dimension below its rule or a view too short.
//
// From order split.min_order on, the work of each period that reads only
// the inputs (the inverse, G_t, V_t and the factor of V_t; the factor of
// P_T) is done for the coming periods on the pool (numeric/threads.hpp),
// while the calling thread runs the recursion backward, draws every block
// and makes every report. The outputs, the deviates taken, the reports and
// a stop (its kind and text, and the outputs and the stream as it leaves
// them) are those of the loop on one thread, whatever the thread count.
// Working storage grows as K²·(2·threads + 2), not with T.
void QUORVEL(const QuorvelInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, DeviateSource& deviates,
             const QuorvelOutputs& out, Diagnostics& diagnostics, const PeriodSplit& split = quorvel_split);

}  // namespace tvp
