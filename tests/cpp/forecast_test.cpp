// TVPFORECAST: the same bits twice, on every kernel path and thread count,
// and for a draw whatever draws run beside it; its refusals by identifier;
// the order of summation of the conditional mean and of the drifting A's
// forward substitution; the drifting A_t model against the constant-A one
// (S = 0 gives its bits, and its first stream whatever S) and its one- and
// two-step predictive moments against their closed form, with the faults
// that check must catch. The distribution of the other models' paths is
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
#include "numeric/kernel_paths.hpp"
#include "numeric/threads.hpp"

namespace tvp {
namespace {

using test::bit_patterns;

// A model of n variables and p lags, N draws, with every array the routine
// may read; the numbers are irregular so that another order of summation or
// a fused multiply-add would change bits.
struct Model {
    ForecastDims dims;
    std::vector<double> beta, Q, S, logh, W, lags, SA;

    Model(ForecastModel model, std::int32_t n, std::int32_t p, std::int32_t N, std::int32_t h, std::int32_t M,
          bool hold) {
        dims = ForecastDims{n, p, N, h, M, model, hold};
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
    }
    ForecastInputs inputs() const { return {beta, Q, S, logh, W, lags, SA}; }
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
};

const Case cases[] = {
    {"homoskedastic, drifting", ForecastModel::Homoskedastic, false},
    {"homoskedastic, held", ForecastModel::Homoskedastic, true},
    {"stochastic volatility, drifting", ForecastModel::StochasticVolatility, false},
    {"stochastic volatility, held", ForecastModel::StochasticVolatility, true},
    {"drifting A_t, drifting", ForecastModel::DriftingRelations, false},
    {"drifting A_t, held", ForecastModel::DriftingRelations, true},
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
        const Model m(c.model, 5, 2, 3, 4, 2, c.hold);  // K = 55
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

TEST(Forecast, ADrawsPathsDoNotDependOnTheDrawsBesideIt) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Model three(c.model, 2, 1, 3, 5, 2, c.hold);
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
