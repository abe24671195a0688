// TVPFORECAST: predictive paths y_(T+1) .. y_(T+h) of a TVP-VAR, M paths for
// each of N draws of the model's state at period T.
//
// Per draw j, starting from β_T, log h_T and the last p observations:
//     β_(T+s)     = β_(T+s−1) + L_Q·z            (drift; L_Q the factor of Q)
//     log h_(T+s) = log h_(T+s−1) + √W ∘ z       (drift, stochastic volatility)
//     y_(T+s)     = B_(T+s)ᵀ·x_(T+s) + e,  e = L_Σ·z (homoskedastic) or
//                   A⁻¹·(exp(log h_(T+s)/2) ∘ z) (stochastic volatility)
// with x_(T+s) = (1, y_(T+s−1)', …, y_(T+s−p)')' and B the k × n matrix whose
// column i is equation i's block of β (β = vec(B), k = n·p + 1). Held, β and
// log h stay at their period-T values over the horizon.
#pragma once

#include <cstdint>

#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"

namespace tvp {

enum class ForecastModel { Homoskedastic = 0, StochasticVolatility = 1 };

struct ForecastDims {
    std::int32_t n = 0, p = 0, N = 0, h = 0, M = 0;
    ForecastModel model = ForecastModel::Homoskedastic;
    bool hold = false;  // β and log h held at period T over the horizon
};

// The inputs, column-major, the draw index last (k = n·p + 1, K = n·k):
//   beta  K × N      β_T of each draw
//   Q     K × K × N  the coefficients' innovation covariance (read by its
//                    upper triangle with the diagonal; not read when held)
//   S     n × n × N  Σ (homoskedastic; upper triangle with the diagonal) or
//                    A (stochastic volatility; read whole)
//   logh  n × N      log h_T (stochastic volatility only)
//   W     n × N      the log-volatilities' innovation variances (stochastic
//                    volatility, not held)
//   lags  n × p      column l is y_(T+1−l)
struct ForecastInputs {
    ConstDoubles beta, Q, S, logh, W, lags;
};

// Each n × h × (N·M) (null: not wanted): slice j + N·m is path m of draw j,
// element (i, s) of it variable i at T+s+1 (0-based i, s), i.e. at
// i + n·(s + h·(j + N·m)). Y the path, mean its conditional mean
// B_(T+s)ᵀ·x_(T+s) given the path before it, logh its log h_(T+s)
// (stochastic volatility; the held or drifting value).
struct ForecastOutputs {
    double* Y = nullptr;
    double* mean = nullptr;
    double* logh = nullptr;
};

// The element count of one output.
std::size_t forecast_output_count(const ForecastDims& dims);

// The dimensions by their rules (n, N, h, M at least 1; p at least 0;
// "badDimension"; SizeOverflow for an output that cannot be counted), each
// array's element count ("tooFewElements": only the arrays the model and
// the hold read), and W at least 0 ("negativeVariance"). A host calls it
// before it obtains the outputs.
void require_forecast_arguments(const ForecastInputs& in, const ForecastDims& dims);

// Draw j takes its deviates from NormalStream(chain_seed(seed, j)), so a
// draw's paths do not depend on the draws beside it: path after path, and
// in each path step after step, K deviates for the coefficients' step and
// n for the log-volatilities' (drifting only, the latter for stochastic
// volatility), then n for the shock.
//
// Checks its arguments (require_forecast_arguments), factorises Q and Σ with the jitter of PLINDOR
// (NotFactorisable when none helps) and inverts A (SingularMatrix). Before
// each draw it polls the calling thread's cancellation (Cancelled). Never
// writes its inputs; writes every element of each wanted output once.
void TVPFORECAST(const ForecastInputs& in, const ForecastDims& dims, std::uint64_t seed, const ForecastOutputs& out,
                 Diagnostics& diagnostics);

}  // namespace tvp
