// TVPFORECAST: the same bits twice, on every kernel path and thread count,
// and for a draw whatever draws run beside it; its refusals by identifier;
// the order of summation of the conditional mean and of the drifting A's
// forward substitution; the drifting A_t model against the constant-A one
// (S = 0 gives its bits, and its first stream whatever S) and its one- and
// two-step predictive moments against their closed form, with the faults
// that check must catch; the drifting coefficient variances (coefficient_sv)
// on each model: the first stream's and the held bits, one step replayed
// bit for bit, and the two-step predictive moments against their closed
// form, with its faults. The distribution of the other models' paths is
// tested against the analytic predictive in tests/toolbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bits.hpp"
#include "forecast/forecast.hpp"
#include "numeric/cancellation.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/failure.hpp"
#include "numeric/inverse.hpp"
#include "numeric/kernel_paths.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/threads.hpp"

namespace tvp {
namespace {

using test::bit_patterns;

// A model of n variables and p lags, N draws, with every array the routine
// may read; the numbers are irregular so that another order of summation or
// a fused multiply-add would change bits.
struct Model {
    ForecastDims dims;
    std::vector<double> beta, Q, S, logh, W, lags, SA, B, logv, Wv;

    // coefficient_sv: the coefficients' variances drift, with B of each
    // draw (one for all draws when B_shared).
    Model(ForecastModel model, std::int32_t n, std::int32_t p, std::int32_t N, std::int32_t h, std::int32_t M,
          bool hold, bool coefficient_sv = false, bool B_shared = false) {
        dims = ForecastDims{n, p, N, h, M, model, hold, coefficient_sv};
        const std::size_t un = static_cast<std::size_t>(n), up = static_cast<std::size_t>(p),
                          uN = static_cast<std::size_t>(N), k = un * up + 1, K = un * k;
        beta.resize(K * uN);
        Q.assign(K * K * uN, 0.0);
        S.assign(un * un * uN, 0.0);
        logh.resize(un * uN);
        W.resize(un * uN);
        lags.resize(un * up);
        for (std::size_t e = 0; e < lags.size(); ++e) lags[e] = std::sin(1.7 * static_cast<double>(e) + 0.3);
        for (std::size_t j = 0; j < uN; ++j) {
            for (std::size_t r = 0; r < K; ++r) {
                const bool own_lag = r % k == 1 + (r / k);  // equation i's coefficient on y_i at lag 1
                beta[r + j * K] = (own_lag ? 0.5 : 0.0) + 0.05 * std::cos(0.9 * static_cast<double>(r + 7 * j));
                for (std::size_t c = 0; c < K; ++c)
                    Q[r + c * K + j * K * K] =
                        (r == c ? 1e-3 : 0.0) + 1e-5 * std::cos(static_cast<double>(r * c + j) + 0.1);
            }
            for (std::size_t i = 0; i < un; ++i) {
                for (std::size_t c = 0; c < un; ++c) {
                    const double off = 0.3 * std::sin(static_cast<double>(i + 3 * c + j));
                    if (model != ForecastModel::Homoskedastic)
                        S[i + c * un + j * un * un] = i == c ? 1.0 : (i > c ? off : 0.0);  // A, unit lower
                    else
                        S[i + c * un + j * un * un] = (i == c ? 1.0 : 0.0) + 0.1 * off * off;  // Σ
                }
                logh[i + j * un] = 0.2 * std::cos(static_cast<double>(i + j));
                W[i + j * un] = 0.01 + 0.001 * static_cast<double>(i);
            }
        }
        // S_i of row i (0-based, i = 1..n−1), i × i from relation_block_offset(i):
        // a diagonal of 0.02 and small irregular products off it.
        const std::size_t m = relation_step_count(un);
        SA.assign(m * uN, 0.0);
        for (std::size_t j = 0; j < uN; ++j)
            for (std::size_t i = 1; i < un; ++i)
                for (std::size_t r = 0; r < i; ++r)
                    for (std::size_t c = 0; c < i; ++c)
                        SA[j * m + relation_block_offset(i) + r + c * i] =
                            (r == c ? 0.02 : 0.0) + 1e-3 * std::cos(static_cast<double>(r * c + i + j) + 0.4);
        // B unit lower triangular (as the prior's factor is) with irregular
        // elements below the diagonal; log v about log(1e-3); Wv small.
        const std::size_t NB = B_shared ? 1 : uN;
        B.assign(K * K * NB, 0.0);
        for (std::size_t j = 0; j < NB; ++j)
            for (std::size_t c = 0; c < K; ++c) {
                B[c + c * K + j * K * K] = 1.0;
                for (std::size_t r = c + 1; r < K; ++r)
                    B[r + c * K + j * K * K] = 0.2 * std::sin(static_cast<double>(3 * r + c + 5 * j) + 0.7);
            }
        logv.resize(K * uN);
        Wv.resize(K * uN);
        for (std::size_t e = 0; e < K * uN; ++e) {
            logv[e] = -6.9 + 0.3 * std::cos(1.3 * static_cast<double>(e) + 0.2);
            Wv[e] = 0.02 + 0.01 * std::sin(static_cast<double>(e));
        }
    }
    ForecastInputs inputs() const { return {beta, Q, S, logh, W, lags, SA, B, logv, Wv}; }
    std::size_t count() const { return forecast_output_count(dims); }
};

struct Paths {
    std::vector<double> Y, mean, logh, A;
};

Paths run(const Model& m, std::uint64_t seed) {
    Paths r{std::vector<double>(m.count()), std::vector<double>(m.count()), std::vector<double>(m.count()),
            std::vector<double>(forecast_relations_count(m.dims))};
    IgnoreDiagnostics quiet;
    TVPFORECAST(m.inputs(), m.dims, seed, {r.Y.data(), r.mean.data(), r.logh.data(), r.A.data()}, quiet);
    return r;
}

// Restores the default kernel path when a test ends.
struct DefaultPath {
    ~DefaultPath() { set_default_path(nullptr); }
};

struct Case {
    const char* label;
    ForecastModel model;
    bool hold;
    bool coefficient_sv;
    bool B_shared;
};

const Case cases[] = {
    {"homoskedastic, drifting", ForecastModel::Homoskedastic, false, false, false},
    {"homoskedastic, held", ForecastModel::Homoskedastic, true, false, false},
    {"stochastic volatility, drifting", ForecastModel::StochasticVolatility, false, false, false},
    {"stochastic volatility, held", ForecastModel::StochasticVolatility, true, false, false},
    {"drifting A_t, drifting", ForecastModel::DriftingRelations, false, false, false},
    {"drifting A_t, held", ForecastModel::DriftingRelations, true, false, false},
    {"homoskedastic, drifting variances of β", ForecastModel::Homoskedastic, false, true, false},
    {"stochastic volatility, drifting variances of β", ForecastModel::StochasticVolatility, false, true, false},
    {"drifting A_t, drifting variances of β", ForecastModel::DriftingRelations, false, true, false},
    {"stochastic volatility, drifting variances of β, one B", ForecastModel::StochasticVolatility, false, true, true},
    {"drifting A_t, drifting variances of β, held", ForecastModel::DriftingRelations, true, true, false},
};

// Restores the thread count when a test ends.
struct DefaultThreads {
    ~DefaultThreads() { set_thread_count(0); }
};

TEST(Forecast, SameBitsTwiceAndOnEveryKernelPathAndThreadCount) {
    DefaultPath restore;
    DefaultThreads restore_threads;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Model m(c.model, 5, 2, 3, 4, 2, c.hold, c.coefficient_sv, c.B_shared);  // K = 55
        set_thread_count(1);
        set_default_path(&reference_path());
        const Paths reference = run(m, 42);
        const Paths again = run(m, 42);
        EXPECT_EQ(bit_patterns(again.Y), bit_patterns(reference.Y));
        for (const KernelPath* path : usable_paths())
            for (unsigned threads : {1u, 2u, 15u}) {
                SCOPED_TRACE(std::string(path->name) + ", " + std::to_string(threads) + " threads");
                set_default_path(path);
                set_thread_count(threads);
                const Paths r = run(m, 42);
                EXPECT_EQ(bit_patterns(r.Y), bit_patterns(reference.Y));
                EXPECT_EQ(bit_patterns(r.mean), bit_patterns(reference.mean));
                EXPECT_EQ(bit_patterns(r.logh), bit_patterns(reference.logh));
                EXPECT_EQ(bit_patterns(r.A), bit_patterns(reference.A));
            }
        set_thread_count(0);
        set_default_path(nullptr);
        const Paths other = run(m, 43);
        EXPECT_NE(bit_patterns(other.Y), bit_patterns(reference.Y));
    }
}

TEST(Forecast, DriftingAWithZeroStepsIsTheConstantAModel) {
    // Every S_i zero: A stays at A_T and the paths are model 1's on A_T, bit
    // for bit, drifting or held (held, SA is not read).
    for (bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "held" : "drifting");
        Model constant(ForecastModel::StochasticVolatility, 3, 2, 2, 4, 3, hold);
        Model drifting = constant;
        drifting.dims.model = ForecastModel::DriftingRelations;
        if (hold)
            drifting.SA.clear();
        else
            std::fill(drifting.SA.begin(), drifting.SA.end(), 0.0);
        const Paths a = run(constant, 77), b = run(drifting, 77);
        EXPECT_EQ(bit_patterns(b.Y), bit_patterns(a.Y));
        EXPECT_EQ(bit_patterns(b.mean), bit_patterns(a.mean));
        EXPECT_EQ(bit_patterns(b.logh), bit_patterns(a.logh));
        EXPECT_EQ(bit_patterns(b.A), bit_patterns(a.A));
        // Every step's A is A_T of its draw: slice q = j + N·m of h steps.
        for (std::size_t q = 0; q < 2 * 3; ++q)
            for (std::size_t step = 0; step < 4; ++step)
                EXPECT_EQ(bit_patterns(a.A.data() + 9 * (step + 4 * q), 9),
                          bit_patterns(constant.S.data() + 9 * (q % 2), 9));
    }
}

TEST(Forecast, DriftingATakesItsStepsFromAStreamOfItsOwn) {
    // S_i not zero: the log-volatilities and the first step's mean come from
    // the first stream alone, as in model 1; the paths are not model 1's.
    Model constant(ForecastModel::StochasticVolatility, 3, 1, 2, 3, 2, false);
    Model drifting = constant;
    drifting.dims.model = ForecastModel::DriftingRelations;
    const Paths a = run(constant, 5), b = run(drifting, 5);
    EXPECT_EQ(bit_patterns(b.logh), bit_patterns(a.logh));
    for (std::size_t q = 0; q < 4; ++q)  // step 1 of slice q is at 3·3·q
        EXPECT_EQ(bit_patterns(b.mean.data() + 9 * q, 3), bit_patterns(a.mean.data() + 9 * q, 3));
    EXPECT_NE(bit_patterns(b.Y), bit_patterns(a.Y));
    EXPECT_NE(bit_patterns(b.A), bit_patterns(a.A));
}

TEST(Forecast, TheDriftingShockIsAForwardSubstitutionInIncreasingOrder) {
    // n = 4, p = 0, β_T = 0, log h = 0, Q = 1e-300·I, W = 0: β moves by
    // 1e-150·z, below a rounding of y, so y is e exactly, and the first
    // stream's shock deviates z are y of model 1 with A = I (I⁻¹·z is z).
    // S_i = 1e-300·I moves no entry of A by a rounding either (the zeros of
    // rows 1 and 2 become about 1e-150, so e_1 = z_1 and e_2 = z_2), and
    // row 3 is set from path 0's z so that its terms A(3, c)·e_c are about
    // 1e16, 1 and −1e16: another order of the sum or a fused multiply-add
    // changes bits. The test recomputes e from A_(T+1), handed out.
    const std::size_t n = 4;
    Model m(ForecastModel::DriftingRelations, 4, 0, 1, 1, 8, false);
    std::fill(m.beta.begin(), m.beta.end(), 0.0);
    std::fill(m.Q.begin(), m.Q.end(), 0.0);
    for (std::size_t r = 0; r < n; ++r) m.Q[r + r * n] = 1e-300;
    std::fill(m.logh.begin(), m.logh.end(), 0.0);
    std::fill(m.W.begin(), m.W.end(), 0.0);
    Model identity = m;
    identity.dims.model = ForecastModel::StochasticVolatility;
    std::fill(identity.S.begin(), identity.S.end(), 0.0);
    for (std::size_t i = 0; i < n; ++i) identity.S[i + i * n] = 1.0;
    const Paths z = run(identity, 3);
    m.S = identity.S;
    const double terms[] = {1e16, 1.0, -1e16};
    for (std::size_t c = 0; c < 3; ++c) m.S[3 + c * n] = terms[c] / z.Y[c];
    std::fill(m.SA.begin(), m.SA.end(), 0.0);
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t r = 0; r < i; ++r) m.SA[relation_block_offset(i) + r + r * i] = 1e-300;
    const Paths r = run(m, 3);
    for (std::size_t q = 0; q < 8; ++q) {
        const double* A = r.A.data() + n * n * q;
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(test::bits(A[3 + c * n]), test::bits(m.S[3 + c * n]));
        double e[4];
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t c = 0; c < i; ++c) sum = sum + A[i + c * n] * e[c];
            e[i] = z.Y[n * q + i] - sum;
        }
        EXPECT_EQ(bit_patterns(r.Y.data() + n * q, n), bit_patterns(e, n)) << "path " << q;
    }
}

// The one- and two-step predictive moments of y under drifting A_t with β
// and log h held (Q = 0 drifts β by the factor of the first jitter, 1e-10,
// whose variance is far below what the test can see; W = 0 holds log h):
// n = 3, p = 1, y_(T+s) = c + B_1·y_(T+s−1) + e_s, e_s = A_s⁻¹·D·u_s, D =
// diag(exp(log h / 2)), the free rows of A_s ~ N(a_T, s·S_i), independent.
// So Ω = cov(y_1, y_2) has Ω11 = Σ_1, Ω21 = B_1·Σ_1, Ω22 = B_1·Σ_1·B_1ᵀ + Σ_2
// with Σ_s = E[G·D²·Gᵀ], G = A_s⁻¹ = [1 0 0; −a21 1 0; a32·a21 − a31 −a32 1].
struct DriftingCase {
    double c[3], B1[9], a21, a31, a32, logh[3], S2, S3[4];  // B1, S3 column-major
};

void drifting_moments(const DriftingCase& d, double mu[6], double Omega[36]) {
    double Sigma[2][9];
    for (int s = 1; s <= 2; ++s) {
        const double v21 = s * d.S2, V11 = s * d.S3[0], V12 = s * d.S3[2], V22 = s * d.S3[3];
        const double E21sq = d.a21 * d.a21 + v21, E31sq = d.a31 * d.a31 + V11, E32sq = d.a32 * d.a32 + V22,
                     E3132 = d.a31 * d.a32 + V12;
        // E[G_kc·G_lc] for column c = 0 (rows 0, 1, 2), c = 1 (rows 1, 2), c = 2 (row 2).
        double G0[3][3] = {
            {1.0, -d.a21, d.a32 * d.a21 - d.a31},
            {-d.a21, E21sq, -E21sq * d.a32 + d.a21 * d.a31},
            {d.a32 * d.a21 - d.a31, -E21sq * d.a32 + d.a21 * d.a31, E32sq * E21sq - 2.0 * d.a21 * E3132 + E31sq}};
        const double h0 = std::exp(d.logh[0]), h1 = std::exp(d.logh[1]), h2 = std::exp(d.logh[2]);
        double* S = Sigma[s - 1];
        for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l) S[k + 3 * l] = h0 * G0[k][l];
        S[1 + 3 * 1] += h1;
        S[1 + 3 * 2] += -d.a32 * h1;
        S[2 + 3 * 1] += -d.a32 * h1;
        S[2 + 3 * 2] += E32sq * h1 + h2;
    }
    const double yT[3] = {0.4, -0.7, 1.1};
    for (int i = 0; i < 3; ++i) {
        mu[i] = d.c[i];
        for (int v = 0; v < 3; ++v) mu[i] += d.B1[i + 3 * v] * yT[v];
    }
    for (int i = 0; i < 3; ++i) {
        mu[3 + i] = d.c[i];
        for (int v = 0; v < 3; ++v) mu[3 + i] += d.B1[i + 3 * v] * mu[v];
    }
    auto at = [&](int r, int c) -> double& { return Omega[r + 6 * c]; };
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
            double BS = 0.0, BSB = 0.0;  // (B_1·Σ_1)(k, l), (B_1·Σ_1·B_1ᵀ)(k, l)
            for (int v = 0; v < 3; ++v) BS += d.B1[k + 3 * v] * Sigma[0][v + 3 * l];
            for (int v = 0; v < 3; ++v)
                for (int u = 0; u < 3; ++u) BSB += d.B1[k + 3 * v] * Sigma[0][v + 3 * u] * d.B1[l + 3 * u];
            at(k, l) = Sigma[0][k + 3 * l];
            at(3 + k, l) = BS;
            at(l, 3 + k) = BS;
            at(3 + k, 3 + l) = BSB + Sigma[1][k + 3 * l];
        }
}

// The forecast of the case, M paths of one draw, given SA and the model.
Paths drifting_paths(const DriftingCase& d, const std::vector<double>& SA, ForecastModel model, std::int32_t M) {
    Model m(ForecastModel::DriftingRelations, 3, 1, 1, 2, M, false);
    m.dims.model = model;
    std::fill(m.Q.begin(), m.Q.end(), 0.0);
    std::fill(m.W.begin(), m.W.end(), 0.0);
    for (int i = 0; i < 3; ++i) {  // column i of B (k = 4): the intercept, then lag 1 of y_0..y_2
        m.beta[4 * i] = d.c[i];
        for (int v = 0; v < 3; ++v) m.beta[4 * i + 1 + v] = d.B1[i + 3 * v];
        m.logh[i] = d.logh[i];
    }
    m.S = {1.0, d.a21, d.a31, 0.0, 1.0, d.a32, 0.0, 0.0, 1.0};
    m.lags = {0.4, -0.7, 1.1};
    m.SA = SA;
    std::vector<double> Y(m.count()), A(forecast_relations_count(m.dims));
    IgnoreDiagnostics quiet;
    TVPFORECAST(m.inputs(), m.dims, 2027, {Y.data(), nullptr, nullptr, A.data()}, quiet);
    return {Y, {}, {}, A};
}

// z-tests of the sample means of the d columns of X (M × d, column-major,
// sample r of column a at r + M·a) against mu and of each sample covariance
// against Omega, the standard error of a covariance that of the mean of
// the products of the centred columns, from the sample; the largest |z|
// over the bound at a family-wise false-alarm rate of alarm (Bonferroni).
double largest_z_over_bound(const std::vector<double>& X, std::size_t M, std::size_t d, const double* mu,
                            const double* Omega, double alarm) {
    const std::size_t tests = d + d * (d + 1) / 2;
    // The two-sided normal bound: √2·x with erfc(x) = alarm / tests, by bisection.
    double lo = 0.0, hi = 10.0;
    for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        (std::erfc(mid) > alarm / static_cast<double>(tests) ? lo : hi) = mid;
    }
    const double bound = std::sqrt(2.0) * lo;
    double worst = 0.0;
    const double Md = static_cast<double>(M);
    for (std::size_t a = 0; a < d; ++a) {
        double sum = 0.0;
        for (std::size_t r = 0; r < M; ++r) sum += X[r + M * a];
        worst = std::max(worst, std::fabs(sum / Md - mu[a]) / std::sqrt(Omega[a + d * a] / Md));
    }
    for (std::size_t a = 0; a < d; ++a)
        for (std::size_t b = a; b < d; ++b) {
            double sum = 0.0, sum2 = 0.0;
            for (std::size_t r = 0; r < M; ++r) {
                const double prod = (X[r + M * a] - mu[a]) * (X[r + M * b] - mu[b]);
                sum += prod;
                sum2 += prod * prod;
            }
            const double mean = sum / Md, sd = std::sqrt((sum2 / Md - mean * mean) * Md / (Md - 1.0));
            worst = std::max(worst, std::fabs(mean - Omega[a + d * b]) / (sd / std::sqrt(Md)));
        }
    return worst / bound;
}

TEST(Forecast, DriftingAMatchesItsPredictiveMomentsAndCatchesFaults) {
    // A family-wise false-alarm rate of 1e-4 for each row's 6 means and 21
    // covariances of (y_(T+1), y_(T+2)); the seed is fixed, so each run
    // gives the same outcome. The faults are the draws of a wrong
    // simulation checked against the right moments: A not updated (the
    // constant-A model on A_T), and each row drifting with the other row's
    // variance (S_2 and S_3(1,1) exchanged).
    const DriftingCase d{
        {0.2, -0.1, 0.3},     {0.5, 0.1, -0.05, 0.05, 0.4, 0.1, 0.0, -0.1, 0.3}, 0.4, -0.3, 0.6, {0.1, -0.2, 0.3}, 0.3,
        {0.4, 0.1, 0.1, 0.15}};
    double mu[6], Omega[36];
    drifting_moments(d, mu, Omega);
    const std::vector<double> SA = {d.S2, d.S3[0], d.S3[1], d.S3[2], d.S3[3]};
    const std::vector<double> swapped = {d.S3[0], d.S2, d.S3[1], d.S3[2], d.S3[3]};
    const std::size_t M = 100000;
    struct Row {
        const char* label;
        ForecastModel model;
        const std::vector<double>* SA;
        bool fault;
    } rows[] = {
        {"drifting A_t", ForecastModel::DriftingRelations, &SA, false},
        {"fault: A not updated", ForecastModel::StochasticVolatility, &SA, true},
        {"fault: another row's S", ForecastModel::DriftingRelations, &swapped, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const Paths p = drifting_paths(d, *row.SA, row.model, static_cast<std::int32_t>(M));
        // Path r's y_(T+1), y_(T+2) at 6·r .. 6·r + 5: into column-major M × 6.
        std::vector<double> X(M * 6);
        for (std::size_t r = 0; r < M; ++r)
            for (std::size_t a = 0; a < 6; ++a) X[r + M * a] = p.Y[6 * r + a];
        const double ratio = largest_z_over_bound(X, M, 6, mu, Omega, 1e-4);
        if (row.fault)
            EXPECT_GT(ratio, 1.0);
        else
            EXPECT_LE(ratio, 1.0);
    }
}

TEST(Forecast, DriftingCoefficientVariancesKeepTheFirstStreamAndHeldTheirBits) {
    // The steps of log v come from a stream of their own: with them, log h
    // (and A of the drifting A_t model) are those of the same model with a
    // constant Q, bit for bit, and the paths are not. Held, B, log v and Wv
    // are not read and the paths are the held model's.
    for (ForecastModel model :
         {ForecastModel::Homoskedastic, ForecastModel::StochasticVolatility, ForecastModel::DriftingRelations}) {
        SCOPED_TRACE(static_cast<int>(model));
        const Model constant(model, 3, 1, 2, 3, 2, false);
        const Model varying(model, 3, 1, 2, 3, 2, false, true);
        const Paths a = run(constant, 11), b = run(varying, 11);
        EXPECT_EQ(bit_patterns(b.logh), bit_patterns(a.logh));
        EXPECT_EQ(bit_patterns(b.A), bit_patterns(a.A));
        EXPECT_NE(bit_patterns(b.Y), bit_patterns(a.Y));
        Model held(model, 3, 1, 2, 3, 2, true, true);
        held.B.clear();
        held.logv.clear();
        held.Wv.clear();
        const Paths c = run(held, 11), d = run(Model(model, 3, 1, 2, 3, 2, true), 11);
        EXPECT_EQ(bit_patterns(c.Y), bit_patterns(d.Y));
        EXPECT_EQ(bit_patterns(c.mean), bit_patterns(d.mean));
    }
}

TEST(Forecast, DriftingCoefficientVariancesStepReplayedBitForBit) {
    // n = 3, p = 0: the mean of each step is β_(T+s) exactly (k = 1, x = 1).
    // The test replays both streams of each draw in the routine's order
    // (per step K deviates of the first stream for β, then n for the shock;
    // K of the third for log v) and recomputes log v, u = exp(log v/2) ∘ z
    // and β += B⁻¹·u with B⁻¹ by the core's inverse and the sum in
    // increasing column order from 0.0. Draw 0's B is set so that row 2's
    // terms B⁻¹(2, c)·u_c of path 0's first step are about 1e16, −1e16 and
    // 1: in order the sum is 1, in the reverse order 0 or 2, and a fused
    // multiply-add changes bits too.
    const std::size_t n = 3, K = 3, N = 2, h = 2, M = 3;
    const std::uint64_t seed = 314;
    Model m(ForecastModel::Homoskedastic, 3, 0, 2, 2, 3, false, true);
    auto first_step = [&](std::size_t j, double u[3]) {
        NormalStream first(chain_seed(seed, j)), third(coefficient_seed(seed, j));
        double z[3], v[3];
        first.fill(z, K);
        third.fill(v, K);
        for (std::size_t r = 0; r < K; ++r)
            u[r] = natural_exp((m.logv[r + j * K] + std::sqrt(m.Wv[r + j * K]) * v[r]) * 0.5) * z[r];
    };
    double u0[3];
    first_step(0, u0);
    // B⁻¹ = [1 0 0; 0 1 0; a b c] with a·u_0 = 1e16, b·u_1 = −1e16, c·u_2 = 1.
    const double a = 1e16 / u0[0], b = -1e16 / u0[1], c = 1.0 / u0[2];
    const double B0[9] = {1.0, 0.0, -a / c, 0.0, 1.0, -b / c, 0.0, 0.0, 1.0 / c};
    std::copy(B0, B0 + 9, m.B.begin());
    const Paths r = run(m, seed);
    for (std::size_t j = 0; j < N; ++j) {
        double Binv[9];
        GeneralInverse(3).invert(m.B.data() + 9 * j, Binv);
        NormalStream first(chain_seed(seed, j)), third(coefficient_seed(seed, j));
        for (std::size_t path = 0; path < M; ++path) {
            double beta[3], logv[3];
            for (std::size_t i = 0; i < K; ++i) beta[i] = m.beta[i + K * j], logv[i] = m.logv[i + K * j];
            for (std::size_t s = 0; s < h; ++s) {
                double z[3], v[3], e[3], u[3];
                first.fill(z, K);
                third.fill(v, K);
                first.fill(e, n);
                for (std::size_t i = 0; i < K; ++i) {
                    logv[i] = logv[i] + std::sqrt(m.Wv[i + K * j]) * v[i];
                    u[i] = natural_exp(logv[i] * 0.5) * z[i];
                }
                for (std::size_t i = 0; i < K; ++i) {
                    double sum = 0.0;
                    for (std::size_t col = 0; col < K; ++col) sum = sum + Binv[i + 3 * col] * u[col];
                    beta[i] = beta[i] + sum;
                }
                // Step s of slice j + N·path at n·(s + h·(j + N·path)).
                EXPECT_EQ(bit_patterns(r.mean.data() + n * (s + h * (j + N * path)), n), bit_patterns(beta, n))
                    << "draw " << j << ", path " << path << ", step " << s;
            }
        }
    }
}

// The one- and two-step predictive moments of y with drifting coefficient
// variances: n = 2, p = 0 (β the intercepts), log h held (W = 0), so y_s =
// β_s + e_s, β_s = β_T + Σ_(r≤s) G·D_r·z_r, G = B⁻¹, D_r = diag(exp(log
// v_r/2)), log v_r = log v_T + Σ_(q≤r) √Wv ∘ u_q. The steps are
// uncorrelated with each other and with the shocks, E[v_r] = v_T ∘
// exp(r·Wv/2), so with V_r = G·diag(E[v_r])·Gᵀ: cov(y_1) = V_1 + Σ_1,
// cov(y_2, y_1) = V_1, cov(y_2) = V_1 + V_2 + Σ_2, the mean β_T. Σ_s the
// shock's: Σ (homoskedastic) or, A = [1 0; a 1] and h = exp(log h),
// [h_0, −a·h_0; −a·h_0, (a² + s·S_2)·h_0 + h_1] (S_2 = 0: a constant A).
struct CoefficientCase {
    double beta[2], B[4], logv[2], Wv[2];  // B column-major
};

void coefficient_moments(const CoefficientCase& d, const double Sigma[2][4], double mu[4], double Omega[16]) {
    const double det = d.B[0] * d.B[3] - d.B[2] * d.B[1];
    const double G[4] = {d.B[3] / det, -d.B[1] / det, -d.B[2] / det, d.B[0] / det};
    double V[2][4];
    for (int r = 1; r <= 2; ++r) {
        const double v0 = std::exp(d.logv[0] + r * d.Wv[0] / 2), v1 = std::exp(d.logv[1] + r * d.Wv[1] / 2);
        for (int k = 0; k < 2; ++k)
            for (int l = 0; l < 2; ++l) V[r - 1][k + 2 * l] = G[k] * v0 * G[l] + G[k + 2] * v1 * G[l + 2];
    }
    for (int i = 0; i < 2; ++i) mu[i] = mu[2 + i] = d.beta[i];
    for (int k = 0; k < 2; ++k)
        for (int l = 0; l < 2; ++l) {
            Omega[k + 4 * l] = V[0][k + 2 * l] + Sigma[0][k + 2 * l];
            Omega[(2 + k) + 4 * l] = Omega[l + 4 * (2 + k)] = V[0][k + 2 * l];
            Omega[(2 + k) + 4 * (2 + l)] = V[0][k + 2 * l] + V[1][k + 2 * l] + Sigma[1][k + 2 * l];
        }
}

TEST(Forecast, DriftingCoefficientVariancesMatchTheirPredictiveMomentsAndCatchFaults) {
    // A family-wise false-alarm rate of 1e-4 for each row's 4 means and 10
    // covariances of (y_(T+1), y_(T+2)), or of (β_(T+1), β_(T+2)) (the
    // steps' means, p = 0), against the closed form; the seed is fixed, so
    // each run gives the same outcome. The faults are the draws of a wrong
    // simulation checked against the right moments: log v not updated (Wv
    // = 0 simulated), and B in place of B⁻¹ (B⁻¹ given, so the routine
    // steps by B).
    const CoefficientCase d{{0.2, -0.1}, {1.0, 0.8, 0.3, 1.2}, {std::log(0.5), std::log(0.3)}, {0.4, 0.6}};
    const double a = 0.5, logh[2] = {std::log(0.3), std::log(0.2)}, S2 = 0.3;
    const double h0 = 0.3, h1 = 0.2;
    const double Sigma[4] = {0.3, 0.1, 0.1, 0.4};
    const double homoskedastic[2][4] = {{0.3, 0.1, 0.1, 0.4}, {0.3, 0.1, 0.1, 0.4}};
    const double constant_A[2][4] = {{h0, -a * h0, -a * h0, a * a * h0 + h1}, {h0, -a * h0, -a * h0, a * a * h0 + h1}};
    const double drifting_A[2][4] = {{h0, -a * h0, -a * h0, (a * a + S2) * h0 + h1},
                                     {h0, -a * h0, -a * h0, (a * a + 2 * S2) * h0 + h1}};
    const double none[2][4] = {};
    const double det = d.B[0] * d.B[3] - d.B[2] * d.B[1];
    const std::vector<double> B(d.B, d.B + 4), inverse_B = {d.B[3] / det, -d.B[1] / det, -d.B[2] / det, d.B[0] / det};
    CoefficientCase still = d;
    still.Wv[0] = still.Wv[1] = 0.0;
    const std::size_t M = 100000;
    struct Row {
        const char* label;
        ForecastModel model;
        const double (*Sigma)[4];    // the shock's covariance of each step in the moments
        const CoefficientCase* law;  // the moments'
        std::vector<double> Wv, B;   // the simulation's
        bool of_beta, fault;
    } rows[] = {
        {"homoskedastic", ForecastModel::Homoskedastic, homoskedastic, &d, {0.4, 0.6}, B, false, false},
        {"stochastic volatility", ForecastModel::StochasticVolatility, constant_A, &d, {0.4, 0.6}, B, false, false},
        {"drifting A_t", ForecastModel::DriftingRelations, drifting_A, &d, {0.4, 0.6}, B, false, false},
        {"Wv = 0: β_(T+s) ~ N(β_T, s·Q_T)", ForecastModel::Homoskedastic, none, &still, {0.0, 0.0}, B, true, false},
        {"fault: log v not updated", ForecastModel::Homoskedastic, homoskedastic, &d, {0.0, 0.0}, B, false, true},
        {"fault: B in place of B⁻¹",
         ForecastModel::Homoskedastic,
         homoskedastic,
         &d,
         {0.4, 0.6},
         inverse_B,
         false,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Model m(row.model, 2, 0, 1, 2, static_cast<std::int32_t>(M), false, true);
        m.beta = {d.beta[0], d.beta[1]};
        m.logv = {d.logv[0], d.logv[1]};
        m.Wv = row.Wv;
        m.B = row.B;
        m.S = row.model == ForecastModel::Homoskedastic ? std::vector<double>(Sigma, Sigma + 4)
                                                        : std::vector<double>{1.0, a, 0.0, 1.0};
        m.logh = {logh[0], logh[1]};
        m.W = {0.0, 0.0};
        m.SA = {S2};
        std::vector<double> Y(m.count()), mean(m.count());
        IgnoreDiagnostics quiet;
        TVPFORECAST(m.inputs(), m.dims, 4711, {Y.data(), mean.data(), nullptr, nullptr}, quiet);
        double mu[4], Omega[16];
        coefficient_moments(*row.law, row.Sigma, mu, Omega);
        // Path r's steps 1, 2 at 4·r .. 4·r + 3: into column-major M × 4.
        const std::vector<double>& out = row.of_beta ? mean : Y;
        std::vector<double> X(M * 4);
        for (std::size_t r = 0; r < M; ++r)
            for (std::size_t c = 0; c < 4; ++c) X[r + M * c] = out[4 * r + c];
        const double ratio = largest_z_over_bound(X, M, 4, mu, Omega, 1e-4);
        if (row.fault)
            EXPECT_GT(ratio, 1.0);
        else
            EXPECT_LE(ratio, 1.0);
    }
}

TEST(Forecast, ADrawsPathsDoNotDependOnTheDrawsBesideIt) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Model three(c.model, 2, 1, 3, 5, 2, c.hold, c.coefficient_sv, c.B_shared);
        Model one = three;
        one.dims.N = 1;
        const Paths all = run(three, 9), first = run(one, 9);
        const std::size_t slice = 2 * 5;
        for (std::size_t m = 0; m < 2; ++m)  // path m of draw 0 is slice 0 + N·m
            EXPECT_EQ(bit_patterns(first.Y.data() + m * slice, slice),
                      bit_patterns(all.Y.data() + 3 * m * slice, slice));
    }
}

TEST(Forecast, TheMeanSumsInIncreasingOrderFromZero) {
    // Equation 1: intercept 1e16, then 1 and −1e16 on y_1 and y_2 at lag 1,
    // both lags 1: ((0 + 1e16) + 1) + (−1e16) is 0; any other order gives 1
    // or −1e16 + 1e16 + 1.
    Model m(ForecastModel::Homoskedastic, 2, 1, 1, 1, 1, true);
    m.beta = {1e16, 1.0, -1e16, 0.0, 0.5, 0.5};
    m.lags = {1.0, 1.0};
    const Paths r = run(m, 1);
    EXPECT_EQ(test::bits(r.mean[0]), test::bits(0.0));
    EXPECT_EQ(test::bits(r.mean[1]), test::bits(1.0));
}

TEST(Forecast, RefusalsByIdentifier) {
    struct Refusal {
        const char* label;
        std::function<void(Model&)> change;
        const char* mnemonic;
    };
    const Refusal refusals[] = {
        {"n = 0", [](Model& m) { m.dims.n = 0; }, "badDimension"},
        {"p = -1", [](Model& m) { m.dims.p = -1; }, "badDimension"},
        {"N = 0", [](Model& m) { m.dims.N = 0; }, "badDimension"},
        {"h = 0", [](Model& m) { m.dims.h = 0; }, "badDimension"},
        {"M = 0", [](Model& m) { m.dims.M = 0; }, "badDimension"},
        {"beta short", [](Model& m) { m.beta.pop_back(); }, "tooFewElements"},
        {"Q short", [](Model& m) { m.Q.pop_back(); }, "tooFewElements"},
        {"A short", [](Model& m) { m.S.pop_back(); }, "tooFewElements"},
        {"logh short", [](Model& m) { m.logh.pop_back(); }, "tooFewElements"},
        {"W short", [](Model& m) { m.W.pop_back(); }, "tooFewElements"},
        {"lags short", [](Model& m) { m.lags.pop_back(); }, "tooFewElements"},
        {"SA short (drifting A_t)",
         [](Model& m) {
             m.dims.model = ForecastModel::DriftingRelations;
             m.SA.pop_back();
         },
         "tooFewElements"},
        {"S_2 NaN (drifting A_t)",
         [](Model& m) {
             m.dims.model = ForecastModel::DriftingRelations;
             m.SA[0] = NAN;
         },
         "notFactorisable"},
        {"S_2 negative (drifting A_t)",
         [](Model& m) {
             m.dims.model = ForecastModel::DriftingRelations;
             m.SA[0] = -1.7e308;
         },
         "notFactorisable"},
        {"W negative", [](Model& m) { m.W[3] = -1e-9; }, "negativeVariance"},
        {"B short (drifting variances of β)",
         [](Model& m) {
             m.dims.coefficient_sv = true;
             m.B.pop_back();
         },
         "tooFewElements"},
        {"logv short (drifting variances of β)",
         [](Model& m) {
             m.dims.coefficient_sv = true;
             m.logv.pop_back();
         },
         "tooFewElements"},
        {"Wv short (drifting variances of β)",
         [](Model& m) {
             m.dims.coefficient_sv = true;
             m.Wv.pop_back();
         },
         "tooFewElements"},
        {"Wv negative (drifting variances of β)",
         [](Model& m) {
             m.dims.coefficient_sv = true;
             m.Wv[5] = -1e-9;
         },
         "negativeVariance"},
        {"B singular (drifting variances of β)",
         [](Model& m) {
             m.dims.coefficient_sv = true;
             std::fill(m.B.begin() + 12, m.B.end(), 0.0);  // draw 1's B (K = 6)
         },
         "singularMatrix"},
        {"A singular", [](Model& m) { std::fill(m.S.begin() + 4, m.S.end(), 0.0); }, "singularMatrix"},
        {"Q NaN", [](Model& m) { m.Q[0] = NAN; }, "notFactorisable"},
        {"n*p beyond K", [](Model& m) { m.dims.n = 50000; }, "sizeOverflow"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.label);
        Model m(ForecastModel::StochasticVolatility, 2, 1, 2, 3, 2, false);
        refusal.change(m);
        std::vector<double> Y(64);
        IgnoreDiagnostics quiet;
        try {
            TVPFORECAST(m.inputs(), m.dims, 1, {Y.data(), nullptr, nullptr}, quiet);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_STREQ(f.mnemonic(), refusal.mnemonic) << f.what();
        }
    }
    // Held, Q and W are not read; homoskedastic, logh and W are not.
    Model held(ForecastModel::StochasticVolatility, 2, 1, 2, 3, 2, true);
    held.Q.clear();
    held.W.clear();
    EXPECT_NO_THROW(run(held, 1));
    Model held_drifting(ForecastModel::DriftingRelations, 2, 1, 2, 3, 2, true);
    held_drifting.SA.clear();
    EXPECT_NO_THROW(run(held_drifting, 1));
    // Drifting variances of β: Q is not read; held, neither are B, logv, Wv.
    Model varying(ForecastModel::StochasticVolatility, 2, 1, 2, 3, 2, false, true);
    varying.Q.clear();
    EXPECT_NO_THROW(run(varying, 1));
    Model varying_held(ForecastModel::StochasticVolatility, 2, 1, 2, 3, 2, true, true);
    varying_held.B.clear();
    varying_held.logv.clear();
    varying_held.Wv.clear();
    EXPECT_NO_THROW(run(varying_held, 1));
    Model homoskedastic(ForecastModel::Homoskedastic, 2, 1, 2, 3, 2, false);
    homoskedastic.logh.clear();
    homoskedastic.W.clear();
    EXPECT_NO_THROW(run(homoskedastic, 1));
}

TEST(Forecast, ARequestedCancellationStopsTheCall) {
    const Model m(ForecastModel::StochasticVolatility, 2, 1, 3, 4, 2, false);
    Cancellation cancellation;
    CancellationScope scope(cancellation);
    cancellation.request();
    try {
        run(m, 1);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), FailureKind::Cancelled);
    }
}

}  // namespace
}  // namespace tvp
