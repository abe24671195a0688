/*
 * Simulates predictive paths of a time-varying VAR forward from period T, after checking the
 * call's dimensions, array lengths and variances. The validation runs first, so that the
 * simulation can size its storage and index its inputs without further tests. For each draw the
 * matrices needed are factorised or inverted once and reused by that draw's paths. Each path
 * restarts from the draw's state at T, then at each step moves the state, forms the mean, adds a
 * shock and feeds the result back as the newest lag. Three normal streams per draw keep the
 * deviates of the coefficients and shocks, of A and of log v apart.
 */
#include "forecast/forecast.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "numeric/cancellation.hpp"
#include "numeric/failure.hpp"
#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/model_dims.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/products.hpp"
#include "numeric/sizes.hpp"
#include "numeric/working_storage.hpp"

namespace tvp {
namespace {

// With each of these at least 1, the loops over draws, steps and paths run at least once.
inline constexpr DimensionRule N_rule{"N", 1};
inline constexpr DimensionRule h_rule{"h", 1};
inline constexpr DimensionRule M_rule{"M", 1};

// A negative value would wrap to a huge count, so the dimension rules have to come before the
// conversion.
std::size_t to_size(std::int32_t v) { return static_cast<std::size_t>(v); }

// The lower factor of the symmetric matrix X (upper triangle with the
// diagonal) into L; `subject` names it in the stop.
void factor(JitteredCholesky& cholesky, const double* X, double* L, const std::string& subject) {
    // L is to be used only after this returns normally: when the factorisation does not succeed,
    // the stop names the matrix through `subject` and ends the whole call.
    const JitterOutcome outcome = cholesky.factorise(X, L);
    if (!outcome.done()) throw Failure(FailureKind::NotFactorisable, not_factorisable_message(subject, outcome.status));
}

}  // namespace

ForecastModel forecast_model(std::int32_t value) {
    // The upper end alone is tested, so the caller must pass a value already known to be at least
    // 0; the cast below relies on both.
    if (value > 2)
        throw Failure(FailureKind::InvalidArgument, "badOption",
                      "model must be 0, 1 or 2; got " + std::to_string(value) + ".");
    return static_cast<ForecastModel>(value);
}

bool forecast_hold(std::int32_t value) {
    // As with the model, a negative value is not caught here and would read as not held.
    if (value > 1)
        throw Failure(FailureKind::InvalidArgument, "badOption",
                      "hold must be 0 or 1; got " + std::to_string(value) + ".");
    return value == 1;
}

// The total is the offset at which a block after the last would start. For n = 3 the blocks have 1
// and 4 elements, and 2·3·5/6 = 5. For n = 0 the guard keeps n − 1 from wrapping.
std::size_t relation_step_count(std::size_t n) { return n == 0 ? 0 : relation_block_offset(n); }

// Chains once more from the draw's own seed; the final 1 here and 2 in coefficient_seed() are what
// separate the two extra streams, so the constants must stay distinct.
std::uint64_t relation_seed(std::uint64_t seed, std::uint64_t draw) { return chain_seed(chain_seed(seed, draw), 1); }

std::uint64_t coefficient_seed(std::uint64_t seed, std::uint64_t draw) { return chain_seed(chain_seed(seed, draw), 2); }

// The length alone decides. With N = 1 both layouts have K·K elements and the same matrix is read
// either way. For N > 1 a length between K·K and K·K·N counts as one per draw and is then refused
// as too short.
bool coefficient_factor_shared(const ForecastInputs& in, const ForecastDims& dims) {
    const std::size_t K = to_size(coefficient_count(dims.n, dims.p));
    return in.B.size == K * K;
}

// The product n·h·N·M is formed through checked_count() so that an overflow stops the call instead
// of giving a small, wrong size.
std::size_t forecast_output_count(const ForecastDims& dims) {
    return checked_count(checked_count(to_size(dims.n), to_size(dims.h)), to_size(dims.N), to_size(dims.M));
}

std::size_t forecast_relations_count(const ForecastDims& dims) {
    return checked_count(forecast_output_count(dims), to_size(dims.n));
}

// The order matters: dimensions first, since the counts below are derived from them, then the
// output size, then the arrays. An array is demanded under the same conditions as TVPFORECAST()
// reads it, so a change to one must be made in the other.
void require_forecast_arguments(const ForecastInputs& in, const ForecastDims& dims) {
    require_dimension(n_rule, dims.n);
    require_dimension(p_rule, dims.p);
    require_dimension(N_rule, dims.N);
    require_dimension(h_rule, dims.h);
    require_dimension(M_rule, dims.M);
    const std::int32_t K32 = coefficient_count(dims.n, dims.p);
    const std::size_t n = to_size(dims.n), p = to_size(dims.p), N = to_size(dims.N), K = to_size(K32);
    const bool sv = dims.model != ForecastModel::Homoskedastic;
    const bool drift = !dims.hold;
    // The result is dropped; the call is made for its throw. As n is at least 1, this count is no
    // smaller than that of Y, mean or logh, so it covers them too.
    forecast_relations_count(dims);  // SizeOverflow before any work

    const bool coefficients_vary = dims.coefficient_sv && drift;
    require_elements(in.beta.size, checked_count(K, N), "beta", "K*N");
    if (drift && !coefficients_vary) require_elements(in.Q.size, checked_count(K, K, N), "Q", "K*K*N");
    if (coefficients_vary) {
        if (!coefficient_factor_shared(in, dims)) require_elements(in.B.size, checked_count(K, K, N), "B", "K*K*N");
        require_elements(in.logv.size, checked_count(K, N), "logv", "K*N");
        require_elements(in.Wv.size, checked_count(K, N), "Wv", "K*N");
        // The square roots of these are taken later, so a value below 0 is refused; 0 is allowed
        // and keeps that log v constant. The message gives 1-based positions: with K = 6, e = 8 is
        // reported as Wv(3, 2).
        for (std::size_t e = 0; e < K * N; ++e)
            if (in.Wv[e] < 0.0)
                throw Failure(FailureKind::InvalidArgument, "negativeVariance",
                              "Wv(" + std::to_string(e % K + 1) + ", " + std::to_string(e / K + 1) +
                                  ") is a variance below 0: " + messages::number(in.Wv[e]) + ".");
    }
    // One input serves two roles, so the name in the message follows the model the caller chose.
    require_elements(in.S.size, checked_count(n, n, N), sv ? "A" : "Sigma", "n*n*N");
    if (sv) require_elements(in.logh.size, checked_count(n, N), "logh", "n*N");
    if (sv && drift) {
        require_elements(in.W.size, checked_count(n, N), "W", "n*N");
        for (std::size_t e = 0; e < n * N; ++e)
            if (in.W[e] < 0.0)
                throw Failure(FailureKind::InvalidArgument, "negativeVariance",
                              "W(" + std::to_string(e % n + 1) + ", " + std::to_string(e / n + 1) +
                                  ") is a variance below 0: " + messages::number(in.W[e]) + ".");
    }
    // With p = 0 the count is 0, so an empty view passes.
    require_elements(in.lags.size, checked_count(n, p), "lags", "n*p");
    if (dims.model == ForecastModel::DriftingRelations && drift)
        require_elements(in.SA.size, checked_count(relation_step_count(n), N), "SA", "m*N");
}

void TVPFORECAST(const ForecastInputs& in, const ForecastDims& dims, std::uint64_t seed, const ForecastOutputs& out,
                 Diagnostics& diagnostics) {
    require_forecast_arguments(in, dims);
    const std::size_t n = to_size(dims.n), p = to_size(dims.p), N = to_size(dims.N), h = to_size(dims.h),
                      M = to_size(dims.M), K = to_size(coefficient_count(dims.n, dims.p)), k = n * p + 1;
    const bool sv = dims.model != ForecastModel::Homoskedastic;
    const bool drift = !dims.hold;
    const bool relations_drift = dims.model == ForecastModel::DriftingRelations && drift;
    const bool coefficients_vary = dims.coefficient_sv && drift;
    const bool B_shared = coefficients_vary && coefficient_factor_shared(in, dims);
    const std::size_t m_A = relation_step_count(n), free_A = n * (n - 1) / 2;

    ProductWorkspace products;
    JitteredCholesky cholesky_K(K), cholesky_n(n);
    GeneralInverse inverse(dims.n);
    InversionReports inversions(diagnostics);
    // Storage of a mode that is not in use gets size 0, here and below, so its buffers may be
    // touched only under the flag that sized them.
    std::vector<double> LQ = working_storage<double>(drift && !coefficients_vary ? K * K : 0, "LQ");
    // Drifting coefficient variances: B⁻¹ (of the call or of the draw),
    // log v of the path, √Wv of the draw and the deviates of log v's step.
    std::vector<double> B_inverse = working_storage<double>(coefficients_vary ? K * K : 0, "inverse of B");
    std::vector<double> logv = working_storage<double>(coefficients_vary ? K : 0, "logv");
    std::vector<double> root_Wv = working_storage<double>(coefficients_vary ? K : 0, "root Wv");
    std::vector<double> v_deviates = working_storage<double>(coefficients_vary ? K : 0, "logv's deviates");
    std::unique_ptr<GeneralInverse> inverse_K;
    if (coefficients_vary) inverse_K = std::make_unique<GeneralInverse>(static_cast<std::int32_t>(K));
    // Leaves the inverse in B_inverse, overwriting the one before. A failure is passed on with the
    // draw's name added, which the inversion itself does not know.
    auto invert_B = [&](std::size_t j, const std::string& where) {
        try {
            inversions.invert(*inverse_K, in.B.data + j * K * K, B_inverse.data(), MatrixSite{"B"});
        } catch (const Failure& f) {
            throw f.extended(where);
        }
    };
    // A shared B is inverted once, before the loop, and the draws must then leave B_inverse as it
    // is.
    if (B_shared) invert_B(0, "");
    std::vector<double> shock_factor = working_storage<double>(n * n, "shock factor");  // L_Σ or A⁻¹
    std::vector<double> beta = working_storage<double>(K, "beta"), step = working_storage<double>(K, "step");
    std::vector<double> logh = working_storage<double>(n, "logh"), root_W = working_storage<double>(n, "root W");
    std::vector<double> x = working_storage<double>(k, "x"), mean = working_storage<double>(n, "mean");
    // Scratch for three uses within a step: K deviates for β, n for log h and n for the shock.
    // Each is consumed before the next fill overwrites it, hence the larger of the two sizes.
    std::vector<double> z = working_storage<double>(K > n ? K : n, "z"), e = working_storage<double>(n, "e");
    const std::ptrdiff_t ldK = static_cast<std::ptrdiff_t>(K), ldn = static_cast<std::ptrdiff_t>(n),
                         ldk = static_cast<std::ptrdiff_t>(k);
    // The drifting model: row i's factor L_(S_i) packed as SA, the step's A,
    // the deviates of A's step (row i's from (i−1)·i/2) and a row's step.
    std::vector<JitteredCholesky> cholesky_rows;
    // Row i has its own factoriser because the blocks differ in order; the one of order i sits at
    // index i − 1.
    if (relations_drift)
        for (std::size_t i = 1; i < n; ++i) cholesky_rows.emplace_back(i);
    std::vector<double> LS = working_storage<double>(relations_drift ? m_A : 0, "LS");
    std::vector<double> A_now = working_storage<double>(sv ? n * n : 0, "A");
    std::vector<double> w = working_storage<double>(relations_drift ? free_A : 0, "A's deviates");
    std::vector<double> row_step = working_storage<double>(n, "row step");

    // What is computed before the loop over m depends on the draw alone, so its cost is paid once
    // for the M paths.
    for (std::size_t j = 0; j < N; ++j) {
        poll_cancellation();  // a draw at a time: an interrupt stops within one draw's paths
        const std::string draw = " of draw " + std::to_string(j + 1);
        if (drift && !coefficients_vary) factor(cholesky_K, in.Q.data + j * K * K, LQ.data(), "Q" + draw);
        if (coefficients_vary) {
            if (!B_shared) invert_B(j, draw);
            for (std::size_t r = 0; r < K; ++r) root_Wv[r] = std::sqrt(in.Wv[r + j * K]);
        }
        // A drifts for this draw when some element of its S_i is not zero
        // (a NaN counts, and stops in the factorisation).
        bool A_drifts = false;
        if (relations_drift)
            for (std::size_t e = 0; e < m_A; ++e) A_drifts = A_drifts || !(in.SA[e + j * m_A] == 0.0);
        // LS uses the same packed offsets as SA: for n = 3, row 1 at 0 and row 2 at 1. The names
        // count rows from 1, so i = 1 is reported as S_2. A is not inverted in this branch, and
        // shock_factor may hold an earlier draw's matrix, so it must not be read.
        if (A_drifts) {
            for (std::size_t i = 1; i < n; ++i)
                factor(cholesky_rows[i - 1], in.SA.data + j * m_A + relation_block_offset(i),
                       LS.data() + relation_block_offset(i), "S_" + std::to_string(i + 1) + draw);
        } else if (sv) {
            try {
                inversions.invert(inverse, in.S.data + j * n * n, shock_factor.data(), MatrixSite{"A"});
            } catch (const Failure& f) {
                throw f.extended(draw);
            }
        } else {
            factor(cholesky_n, in.S.data + j * n * n, shock_factor.data(), "Sigma" + draw);
        }
        if (sv && drift)
            for (std::size_t i = 0; i < n; ++i) root_W[i] = std::sqrt(in.W[i + j * n]);
        // The streams are created per draw, outside the path loop, so path m continues where path
        // m − 1 stopped. Creating them inside would make the paths of a draw identical. A larger M
        // adds paths and leaves the earlier ones unchanged.
        NormalStream deviates(chain_seed(seed, j));
        NormalStream relation_deviates(relation_seed(seed, j));
        NormalStream coefficient_deviates(coefficient_seed(seed, j));
        for (std::size_t m = 0; m < M; ++m) {
            // β, log v, log h, A and x are changed in place by the steps, so each path must reload
            // them; otherwise it would start from the end of the path before.
            for (std::size_t r = 0; r < K; ++r) beta[r] = in.beta[r + j * K];
            if (coefficients_vary)
                for (std::size_t r = 0; r < K; ++r) logv[r] = in.logv[r + j * K];
            if (sv)
                for (std::size_t i = 0; i < n; ++i) logh[i] = in.logh[i + j * n];
            if (sv)
                for (std::size_t e = 0; e < n * n; ++e) A_now[e] = in.S[e + j * n * n];
            // x = (1, y_(T)', …, y_(T+1−p)')': block l (1-based) of x is column
            // l of lags, i.e. lags(i, l) at x[1 + i + (l−1)·n].
            x[0] = 1.0;
            // lags is column-major with the newest period first, which is already the order of x
            // after its constant, so a straight copy suffices.
            for (std::size_t l = 0; l < n * p; ++l) x[1 + l] = in.lags[l];
            for (std::size_t s = 0; s < h; ++s) {
                // When held, no deviates are taken for β or log h, so a step uses n of them
                // instead of K + n, or 2n + K with stochastic volatility. The order of the fills
                // below fixes which deviate goes where; moving one changes the results for a given
                // seed.
                if (drift) {
                    deviates.fill(z.data(), K);
                    if (coefficients_vary) {
                        // log v moves first; the step is B⁻¹·(exp(log v/2) ∘ z).
                        coefficient_deviates.fill(v_deviates.data(), K);
                        // As log v moves before it is used, the first step already has the
                        // variance of T + 1. The factor exp(log v/2) is √v: for v = 9, z is scaled
                        // by 3.
                        for (std::size_t r = 0; r < K; ++r) {
                            logv[r] = logv[r] + root_Wv[r] * v_deviates[r];
                            z[r] = natural_exp(logv[r] * 0.5) * z[r];
                        }
                        multiply(K, 1, K, col_major(B_inverse.data(), ldK), col_major(z.data(), ldK),
                                 col_major(step.data(), ldK));
                    } else {
                        multiply(K, 1, K, col_major(LQ.data(), ldK), col_major(z.data(), ldK),
                                 col_major(step.data(), ldK));
                    }
                    for (std::size_t r = 0; r < K; ++r) beta[r] = beta[r] + step[r];
                    // β has taken its step by now, so z is free to be refilled with the
                    // log-volatilities' deviates.
                    if (sv) {
                        deviates.fill(z.data(), n);
                        for (std::size_t i = 0; i < n; ++i) logh[i] = logh[i] + root_W[i] * z[i];
                    }
                }
                // mean = Bᵀ·x, B = β as k × n (column i is equation i's block).
                multiply(n, 1, k, transposed(col_major(beta.data(), ldk)), col_major(x.data(), ldk),
                         col_major(mean.data(), ldn));
                // The shock is drawn in held runs too; holding fixes the state, not the noise.
                deviates.fill(z.data(), n);
                // Scales the deviates by the standard deviations for this step's log h. Without
                // stochastic volatility z stays at unit variance, as L_Σ carries the scale.
                if (sv)
                    for (std::size_t i = 0; i < n; ++i) z[i] = natural_exp(logh[i] * 0.5) * z[i];
                if (A_drifts) {
                    // Row i of A_(T+s): a_i += L_(S_i)·z_i; A(i, c) is at i + c·n.
                    relation_deviates.fill(w.data(), free_A);
                    // Row i takes i deviates: for n = 3, row 1 uses w[0] and row 2 uses w[1] and
                    // w[2]. Row 0 has no free element and is skipped.
                    for (std::size_t i = 1; i < n; ++i) {
                        const std::ptrdiff_t ldi = static_cast<std::ptrdiff_t>(i);
                        multiply(i, 1, i, col_major(LS.data() + relation_block_offset(i), ldi),
                                 col_major(w.data() + (i - 1) * i / 2, ldi), col_major(row_step.data(), ldi));
                        // The steps accumulate in A_now over the path. Just the elements below the
                        // diagonal move; the rest stay as read from S.
                        for (std::size_t c = 0; c < i; ++c) A_now[i + c * n] = A_now[i + c * n] + row_step[c];
                    }
                    // e = A_(T+s)⁻¹·u by forward substitution, the unit
                    // diagonal not read.
                    for (std::size_t i = 0; i < n; ++i) {
                        // Row i needs e[0..i−1], so the rows go in increasing order; row 0 has an
                        // empty sum. With z = (1, 2) and A(1, 0) = 0.5, e = (1, 2 − 0.5·1) = (1,
                        // 1.5).
                        double sum = 0.0;
                        for (std::size_t c = 0; c < i; ++c) sum = sum + A_now[i + c * n] * e[c];
                        e[i] = z[i] - sum;
                    }
                } else {
                    multiply(n, 1, n, col_major(shock_factor.data(), ldn), col_major(z.data(), ldn),
                             col_major(e.data(), ldn));
                }
                // Element (i, s) of slice j + N·m is at i + n·(s + h·(j + N·m)).
                const std::size_t at = n * (s + h * (j + N * m));
                // With n = 2, h = 3, N = 4, the step s = 1 of path m = 2 of draw j = 1 starts at
                // 2·(1 + 3·(1 + 4·2)) = 56, and its A at n·56 = 112.
                for (std::size_t i = 0; i < n; ++i) {
                    const double y = mean[i] + e[i];
                    if (out.Y != nullptr) out.Y[at + i] = y;
                    if (out.mean != nullptr) out.mean[at + i] = mean[i];
                    // Without stochastic volatility zeros are written, so a wanted output is
                    // filled whatever the model.
                    if (out.logh != nullptr) out.logh[at + i] = sv ? logh[i] : 0.0;
                }
                // A_(T+s+1) of slice j + N·m is at n·n·(s + h·(j + N·m)).
                if (out.A != nullptr)
                    for (std::size_t e2 = 0; e2 < n * n; ++e2) out.A[n * at + e2] = sv ? A_now[e2] : 0.0;
                // The lags move down one block: x's block l+1 ← block l, block 1 ← y.
                for (std::size_t r = k - 1; r > n; --r) x[r] = x[r - n];
                // The shift above runs from the end so that each block is read before it is
                // overwritten: for n = 2, p = 2 it does x[4] ← x[2], x[3] ← x[1], and x[0] stays
                // 1. With p = 0, x holds just the constant and there is no block to write. The sum
                // is formed again because Y may not be wanted.
                if (p > 0)
                    for (std::size_t i = 0; i < n; ++i) x[1 + i] = mean[i] + e[i];
            }
        }
    }
}

}  // namespace tvp
