// QUORVEL: the backward sampler. Draws the whole coefficient path
// β_1, …, β_T from a forward filter's three series, period T first.
#pragma once

#include <cstdint>

#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/model_dims.hpp"
#include "numeric/normal_stream.hpp"

namespace tvp {

namespace shapes {
inline constexpr ArrayShape Bdraw{"Bdraw", Extent::K, Extent::T};
inline constexpr ArrayShape Jflag{"Jflag", Extent::T, Extent::one};
inline constexpr ArrayShape Jval{"Jval", Extent::T, Extent::one};
inline constexpr ArrayShape rcond{"rcond", Extent::T, Extent::one};
}  // namespace shapes

// The filter's series (shapes::Btt, Ptt, Ptt1; extra elements are ignored).
// Slice t of a K × K × T array starts at (t−1)·K·K; column t of a K × T
// array at (t−1)·K.
struct QuorvelInputs {
    ConstDoubles Btt, Ptt, Ptt1;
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
// period, in blocks for periods T, T−1, …, 1, each block taken before its
// period's factorisation: exactly K·T per call.
//
// Fills every element of the outputs (rcond is NaN beyond the last
// inversion reached, so a caller that catches a Failure sees the estimates
// of the inversions done). Every inversion is reported to diagnostics as it
// happens (site "Ptt1" of period t+1), with the ill-conditioned warning
// where it applies. Throws Failure: SingularMatrix for a singular
// Ptt1(:, :, t+1), NotFactorisable naming the period when no jitter can
// help, InvalidArgument for K < 1 (the deviate count's own message), a
// dimension below its rule or a view too short.
void QUORVEL(const QuorvelInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, DeviateSource& deviates,
             const QuorvelOutputs& out, Diagnostics& diagnostics);

}  // namespace tvp
