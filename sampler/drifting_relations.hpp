// Drifting contemporaneous relations A_t in the stochastic-volatility model
// of the sweep (sampler/gibbs_sweep.hpp, SweepModel::drifting_A):
//     A_t·e_t = ε_t,  ε_it ~ N(0, h_it),  A_t unit lower triangular,
// its free row i (0-based, i = 1..n−1) a_i,t = A_t(i, 0..i−1) a random walk
//     a_i,t = a_i,(t−1) + ζ_i,t,  ζ_i,t ~ N(0, S_i),
//     a_i,0 ~ N(a0_i, Va0_i),     S_i ~ IW(S_A,i, ν_A,i),
// the rows independent a priori, S block diagonal (one block per row).
//
// Given the path β (so e_t = y_t − Z_tᵀ·β_t) and the log-volatilities,
// row i is a linear Gaussian state-space model of its own: the state a_i,t
// (dimension i), the measurement
//     e_i,t = x_tᵀ·a_i,t + ε_i,t,  x_t = −(e_0,t, …, e_(i−1),t),  var h_i,t,
// and the rows are independent. Each row's path a_i,1..a_i,T is drawn with
// a_i,0 integrated out by a forward filter and backward sampler, then
// a_i,0 given a_i,1, then S_i given the increments (as the path of β, β_0
// and Q are drawn). The path of β given A_t is drawn by the same
// simulation smoother as with one A, on the data transformed by A_t:
// A_t·y_t = (Z_t·A_tᵀ)ᵀ·β_t + ε_t with cov(ε_t) = diag(h_t), so A = I.
//
// Every product is multiply() (numeric/products.hpp), every inverse the
// core's GeneralInverse, every factor the core's JitteredCholesky: a seed
// fixes the draws to the last bit on every kernel path.
//
// Layouts (column-major):
//   A      n × n × T in SweepState: slice t−1 (from (t−1)·n²) is A_t
//   A_initial the rows of A_0, packed as a0 (row i from i(i−1)/2)
//   S      the blocks S_i, packed as Va0 (row i's i × i block from
//          (i−1)i(2i−1)/6); S_A the same for the prior's scales
//   nu_A   n elements: element i the degrees of freedom ν_A,i of row i
//          (element 0 unread)
#pragma once

#include <cstddef>
#include <vector>

#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/model_dims.hpp"
#include "numeric/normal_stream.hpp"
#include "sampler/deviates.hpp"

namespace tvp {

struct SweepModel;
struct SweepState;

// The drifting model's arrays of the prior against their sizes (S_A: the
// blocks of n − 1 rows, nu_A: n; Failure InvalidArgument "tooFewElements")
// and the model itself: drifting A_t only with stochastic volatility
// (Failure InvalidArgument "badModel"). check_sweep_model() applies it when
// model.drifting_A is set.
void check_drifting_relations(const SweepModel& model);

// The starting values: every A_t at the prior means a0 (as A is without
// drift), A_0 the same, S_i at S_A,i / max(ν_A,i − i − 1, 1).
void start_drifting_relations(const SweepModel& model, SweepState& state);

// The working storage of the drifting model, obtained once per run (Failure
// OutOfMemory or SizeOverflow): the transformed data of the path, n·T and
// K·n·T; per period the row filter's means and covariances, (n−1)·T and
// (n−1)²·T; the row's path (n−1)·(T+1) and increments (n−1)·T; small
// arrays of order n − 1; a factor, an inverse and an inverse-Wishart draw
// of each order 1..n−1. The contents between calls mean nothing.
struct DriftingRelationsWork {
    explicit DriftingRelationsWork(const ModelDims& dims);

    ModelDims dims;
    std::vector<double> Y, Z;                // A_t·y_t (n × T); Z_t·A_tᵀ (K × n × T)
    std::vector<double> means, covariances;  // period t's filtered mean from t·i, covariance from t·i²
    std::vector<double> path, increments;    // column t: a_i,t (t = 0..T); a_i,(t+1) − a_i,t
    std::vector<double> predicted, predicted_inverse, smoother_gain, outer, factor, scale;  // i × i
    std::vector<double> regressor, covariance_x, kalman_gain;  // i: x_t, P·x_t, P·x_t / f
    std::vector<double> mean, shift, difference, deviates;     // i: a draw's mean, J·(a_(t+1) − m_t), …
    std::vector<JitteredCholesky> cholesky;                    // order i at element i − 1
    std::vector<GeneralInverse> inverse;
    std::vector<InverseWishart> inverse_wishart;
};

// work.Y ← A_t·y_t and work.Z ← Z_t·A_tᵀ for every period, from the state's
// A_t: the data of the path step. Takes no deviate.
void drifting_measurement(const SweepModel& model, const SweepState& state, DriftingRelationsWork& work);

// structural ← A_t·e_t for every period, E and structural n × T (column t
// period t+1). Takes no deviate.
void drifting_structural_residuals(const SweepModel& model, const SweepState& state, const double* E,
                                   double* structural);

// The rows of A_t, A_0 and S given the residuals E (n × T, column t the
// residual e_(t+1) of the current path) and the state's log h, row by row
// (i = 1..n−1). For row i:
//   forward, t = 1..T, from a_i,0 ~ N(a0_i, Va0_i): predicted P = P_(t−1)
//     + S_i, g = P·x_t, f = x_tᵀ·g + h_i,t, mean m_t = m_(t−1) + (g/f)·v
//     with v = e_i,t − x_tᵀ·m_(t−1), P_t = P − (g/f)·gᵀ (its upper
//     triangle, mirrored);
//   backward: a_i,T = m_T + L·ξ, L the jittered factor of P_T; then for
//     t = T−1 down to 1 with J = P_t·(P_t + S_i)⁻¹: a_i,t = m_t + J·(a_i,(t+1)
//     − m_t) + L·ξ, L the factor of P_t − J·P_t; then a_i,0 the same with
//     m_0 = a0_i, P_0 = Va0_i;
//   S_i ~ IW(S_A,i + D·Dᵀ, ν_A,i + T), D the T increments a_i,t − a_i,(t−1).
// Deviates of row i, rows in increasing i: i normals for period T, then i
// for each period T−1 down to 1, then i for a_i,0 (one fill of i each),
// then what InverseWishart::draw of order i takes. Failure NotFactorisable
// when no jitter factorises a covariance of the draw; the jitters are
// counted in the state.
void draw_drifting_rows(const SweepModel& model, const double* E, SweepState& state, DriftingRelationsWork& work,
                        DeviateSource& deviates);

// Row i alone (1 ≤ i ≤ n − 1) of draw_drifting_rows(), its deviates.
void draw_drifting_row(const SweepModel& model, const double* E, std::size_t i, SweepState& state,
                       DriftingRelationsWork& work, DeviateSource& deviates);

}  // namespace tvp
