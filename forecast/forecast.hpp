// TVPFORECAST: predictive paths y_(T+1) .. y_(T+h) of a TVP-VAR, M paths for
// each of N draws of the model's state at period T.
//
// Per draw j, starting from β_T, log h_T and the last p observations:
//     β_(T+s)     = β_(T+s−1) + L_Q·z            (drift; L_Q the factor of Q)
//                   or, with drifting coefficient variances (coefficient_sv),
//     log v_(T+s) = log v_(T+s−1) + √Wv ∘ z,
//     β_(T+s)     = β_(T+s−1) + B⁻¹·(exp(log v_(T+s)/2) ∘ z)
//                   (Q_t = B⁻¹·diag(v_t)·B⁻ᵀ, B the input B, K × K and
//                   fixed: not the k × n matrix B_(T+s) below)
//     log h_(T+s) = log h_(T+s−1) + √W ∘ z       (drift, stochastic volatility)
//     a_i,(T+s)   = a_i,(T+s−1) + L_(S_i)·z       (drifting A_t: each free row)
//     y_(T+s)     = B_(T+s)ᵀ·x_(T+s) + e,  e = L_Σ·z (homoskedastic) or
//                   A_(T+s)⁻¹·(exp(log h_(T+s)/2) ∘ z) (stochastic volatility;
//                   A_(T+s) = A_T unless A_t drifts)
// with x_(T+s) = (1, y_(T+s−1)', …, y_(T+s−p)')', B the k × n matrix whose
// column i is equation i's block of β (β = vec(B), k = n·p + 1), and a_i,t =
// A_t(i, 0..i−1) the free row i (0-based, i = 1..n−1) of the unit lower
// triangular A_t. Held, β, log h and A stay at their period-T values over
// the horizon. The coefficients' law (constant Q or drifting variances) is
// chosen apart from the measurement model: coefficient_sv composes with each.
#pragma once

#include <cstdint>

#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"

namespace tvp {

// The model of the draws: 2 is stochastic volatility with drifting A_t
// (each free row a random walk with covariance S_i, as the sampler's
// drifting model has it).
enum class ForecastModel { Homoskedastic = 0, StochasticVolatility = 1, DriftingRelations = 2 };

struct ForecastDims {
    std::int32_t n = 0, p = 0, N = 0, h = 0, M = 0;
    ForecastModel model = ForecastModel::Homoskedastic;
    bool hold = false;  // β, log h and A held at period T over the horizon
    // The coefficients' steps have drifting variances, Q_t = B⁻¹·diag(v_t)·B⁻ᵀ
    // with log v_t a random walk (the sampler's coefficient_sv model): B,
    // logv and Wv are read in place of Q (drifting only).
    bool coefficient_sv = false;
};

// The packed blocks S_i of the drifting model, rows i = 1..n−1 (0-based),
// row i's i × i block (column-major) from (i−1)·i·(2i−1)/6: m = (n−1)·n·(2n−1)/6
// elements in all, the layout of the sampler's kept S.
std::size_t relation_step_count(std::size_t n);
inline std::size_t relation_block_offset(std::size_t i) { return (i - 1) * i * (2 * i - 1) / 6; }

// The inputs, column-major, the draw index last (k = n·p + 1, K = n·k):
//   beta  K × N      β_T of each draw
//   Q     K × K × N  the coefficients' innovation covariance (read by its
//                    upper triangle with the diagonal; not read when held)
//   S     n × n × N  Σ (homoskedastic; upper triangle with the diagonal) or
//                    A, A_T of the drifting model (stochastic volatility;
//                    read whole)
//   logh  n × N      log h_T (stochastic volatility only)
//   W     n × N      the log-volatilities' innovation variances (stochastic
//                    volatility, not held)
//   lags  n × p      column l is y_(T+1−l)
//   SA    m × N      the blocks S_i of each draw, packed (relation_step_count;
//                    each read by its upper triangle with the diagonal;
//                    drifting model, not held, only)
// and with coefficient_sv, not held (Q then not read):
//   B     K × K      one for all draws when it holds exactly K·K elements,
//         K × K × N  else one per draw (read whole, inverted by the core's
//                    inverse once per call or once per draw)
//   logv  K × N      log v_T
//   Wv    K × N      the variances of log v's steps (at least 0)
struct ForecastInputs {
    ConstDoubles beta, Q, S, logh, W, lags, SA, B, logv, Wv;
};

// Each n × h × (N·M) (null: not wanted): slice j + N·m is path m of draw j,
// element (i, s) of it variable i at T+s+1 (0-based i, s), i.e. at
// i + n·(s + h·(j + N·m)). Y the path, mean its conditional mean
// B_(T+s)ᵀ·x_(T+s) given the path before it, logh its log h_(T+s)
// (stochastic volatility; the held or drifting value). A is n × n × h ×
// (N·M): A_(T+s+1) of path m of draw j from n·n·(s + h·(j + N·m)), the A the
// step's shock was solved with (zeros for the homoskedastic model).
struct ForecastOutputs {
    double* Y = nullptr;
    double* mean = nullptr;
    double* logh = nullptr;
    double* A = nullptr;
};

// The model (0, 1 or 2) and the hold (0 or 1) of a call, read by a host as
// dimensions (at least 0): a larger value is refused ("badOption").
ForecastModel forecast_model(std::int32_t value);
bool forecast_hold(std::int32_t value);

// The element count of one of the outputs Y, mean, logh (A holds n times as
// many: forecast_relations_count).
std::size_t forecast_output_count(const ForecastDims& dims);
std::size_t forecast_relations_count(const ForecastDims& dims);

// The dimensions by their rules (n, N, h, M at least 1; p at least 0;
// "badDimension"; SizeOverflow for an output that cannot be counted), each
// array's element count ("tooFewElements": only the arrays the model and
// the hold read), and W and Wv at least 0 ("negativeVariance"). A host calls it
// before it obtains the outputs.
void require_forecast_arguments(const ForecastInputs& in, const ForecastDims& dims);

// Draw j takes its deviates from NormalStream(chain_seed(seed, j)), so a
// draw's paths do not depend on the draws beside it: path after path, and
// in each path step after step, K deviates for the coefficients' step and
// n for the log-volatilities' (drifting only, the latter for stochastic
// volatility), then n for the shock. The drifting model takes these in the
// same order from the same stream, and the steps of A from a second stream
// of the draw, NormalStream(relation_seed(seed, j)): path after path, step
// after step, n·(n−1)/2 deviates, z_i of row i (its i) from (i−1)·i/2, rows
// in increasing i. So the first stream, and with it log h and the first
// step's mean, are the constant-A model's whatever S_i.
//
// With coefficient_sv (not held) the first stream is taken in the same
// order, its K deviates of each step now the z of B⁻¹·(exp(log v/2) ∘ z),
// and the steps of log v come from a third stream of the draw,
// NormalStream(coefficient_seed(seed, j)): path after path, step after
// step, K deviates, z_r for coefficient r. Each step first moves log v
// (log v_r + √Wv_r·z_r), then β by u = natural_exp(log v·0.5) ∘ z (each
// element rounded once) and the product B⁻¹·u of the core's multiply
// (summed in increasing column order from 0.0). So log h, A and the
// shocks are those of the same model with a constant Q, whatever B, log v
// and Wv.
//
// A draw's A drifts when the model is drifting and not held and some
// element of its S_i is not zero. Then every S_i is factorised with the
// jitter of PLINDOR, as Q is; each step adds L_(S_i)·z_i to row i, and the
// shock is solved with the step's A by forward substitution: u = exp(log h
// / 2) ∘ z, e_0 = u_0, e_i = u_i − s with s = Σ_(c<i) A(i, c)·e_c summed in
// increasing c from 0.0. Otherwise (held, or every S_i zero) A stays at A_T
// and the shock is the constant-A model's, A_T⁻¹ by the core's inverse times
// u: the same bits as model 1 on A_T.
//
// Checks its arguments (require_forecast_arguments), factorises Q, Σ and
// the S_i with the jitter of PLINDOR (NotFactorisable when none helps) and
// inverts A and B (SingularMatrix). Before each draw it polls the calling
// thread's cancellation (Cancelled). Never writes its inputs; writes every
// element of each wanted output once.
// The seed of draw j's second stream: chain_seed(chain_seed(seed, j), 1).
std::uint64_t relation_seed(std::uint64_t seed, std::uint64_t draw);
// The seed of draw j's third stream (log v's steps):
// chain_seed(chain_seed(seed, j), 2).
std::uint64_t coefficient_seed(std::uint64_t seed, std::uint64_t draw);
// Whether B is one for all draws (exactly K·K elements) or one per draw.
bool coefficient_factor_shared(const ForecastInputs& in, const ForecastDims& dims);

void TVPFORECAST(const ForecastInputs& in, const ForecastDims& dims, std::uint64_t seed, const ForecastOutputs& out,
                 Diagnostics& diagnostics);

}  // namespace tvp
