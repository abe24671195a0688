// QUORVEL: the backward sampler. Draws the whole coefficient path
// β_1, …, β_T from a forward filter's three series, period T first.
#pragma once

#include <cstdint>

#include "numeric/array.hpp"
#include "numeric/normal_stream.hpp"

namespace tvp {

// The filter's series. Counts: Btt K·T, Ptt and Ptt1 K·K·T (extra elements
// are ignored). Slice t of a K × K × T array starts at (t−1)·K·K; column t
// of a K × T array at (t−1)·K.
struct QuorvelInputs {
    ConstDoubles Btt, Ptt, Ptt1;
};

// Counts: Bdraw K·T; Jflag, Jval and rcond T each.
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
// of the inversions done). Throws Failure: SingularMatrix for a singular
// Ptt1(:, :, t+1), NotFactorisable naming the period when no jitter can
// help, InvalidArgument for T < 1, K < 1 or views too short.
void QUORVEL(const QuorvelInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, DeviateSource& deviates,
             const QuorvelOutputs& out);

}  // namespace tvp
