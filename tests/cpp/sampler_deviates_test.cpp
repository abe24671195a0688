// The sampler's deviates: their distributions against exact laws, the order
// in which they take the stream's normals, their refusals, and their bits
// on every kernel path.
//
// The distribution checks run on fixed seeds, so each either always passes
// or never does; their thresholds are set so that a correct generator on a
// random seed would fail them rarely. Each check below is a set of tests
// at once: every mean and variance within 4.5 standard errors (two-sided,
// a false alarm of 6.8e-6 each, under the normal approximation), every
// Kolmogorov–Smirnov and chi-square goodness-of-fit p-value above 1e-5.
// Each TEST states the family-wise rate of its checks (their sum). The same
// checks are run on injected faults (a gamma without its boost, an
// inverse-Wishart with one degree of freedom too many, indicators drawn at
// a stale log-volatility) and must fail them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bits.hpp"
#include "numeric/failure.hpp"
#include "numeric/kernel_paths.hpp"
#include "numeric/normal_stream.hpp"
#include "recorded_deviates.hpp"
#include "sampler/deviates.hpp"
#include "sampler/mixture_indicators.hpp"

namespace tvp {
namespace {

using test::bit_patterns;
using test::bits;
using test::RecordedDeviates;
using Real = long double;

constexpr double z_bound = 4.5;         // two-sided 6.8e-6 per mean or variance
constexpr double p_value_bound = 1e-5;  // per goodness-of-fit test

// ---- exact laws (the references, in long double) ----

// The regularised lower incomplete gamma function P(a, x): the series for
// x < a + 1, else 1 − the continued fraction of Q (modified Lentz).
Real lower_gamma_ratio(Real a, Real x) {
    if (x <= 0) return 0;
    const Real log_front = a * std::log(x) - x - std::lgamma(a);
    if (x < a + 1) {
        Real term = 1 / a, sum = term;
        for (int n = 1; n < 100000; ++n) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-19L) break;
        }
        return sum * std::exp(log_front);
    }
    const Real tiny = 1e-300L;
    Real b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
    for (int i = 1; i < 100000; ++i) {
        const Real an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1 / d;
        const Real delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1) < 1e-19L) break;
    }
    return 1 - std::exp(log_front) * h;
}

Real gamma_cdf(Real shape, Real scale, Real x) { return lower_gamma_ratio(shape, x / scale); }
// 1/X gamma with shape a and scale 1/b: P(X ≤ x) = Q(a, b/x).
Real inverse_gamma_cdf(Real shape, Real scale, Real x) { return x <= 0 ? 0 : 1 - lower_gamma_ratio(shape, scale / x); }

// P(√N·D > λ) by the limiting law of Kolmogorov, with Stephens' correction
// of λ for finite N.
double ks_p_value(double D, std::size_t N) {
    const double rn = std::sqrt(static_cast<double>(N));
    const double lambda = (rn + 0.12 + 0.11 / rn) * D;
    double p = 0.0;
    for (int k = 1; k <= 100; ++k) p += (k % 2 ? 2.0 : -2.0) * std::exp(-2.0 * k * k * lambda * lambda);
    return std::clamp(p, 0.0, 1.0);
}

// The Kolmogorov–Smirnov distance of a sample from a continuous law.
double ks_distance(std::vector<double> sample, const std::function<Real(double)>& cdf) {
    std::sort(sample.begin(), sample.end());
    const double N = static_cast<double>(sample.size());
    double D = 0.0;
    for (std::size_t i = 0; i < sample.size(); ++i) {
        const double F = static_cast<double>(cdf(sample[i]));
        D = std::max({D, (i + 1) / N - F, F - i / N});
    }
    return D;
}

// The chi-square goodness-of-fit p-value of counts against probabilities,
// cells of fewer than 5 expected pooled into one.
double chi_square_p_value(const std::vector<std::size_t>& counts, const std::vector<Real>& p, std::size_t N) {
    Real statistic = 0, pooled_expected = 0, pooled_count = 0;
    std::size_t cells = 0;
    for (std::size_t j = 0; j < p.size(); ++j) {
        const Real expected = p[j] * N;
        if (expected < 5) {
            pooled_expected += expected;
            pooled_count += counts[j];
            continue;
        }
        statistic += (counts[j] - expected) * (counts[j] - expected) / expected;
        ++cells;
    }
    if (pooled_expected > 0) {
        statistic += (pooled_count - pooled_expected) * (pooled_count - pooled_expected) / pooled_expected;
        ++cells;
    }
    return static_cast<double>(1 - lower_gamma_ratio((cells - 1) / 2.0L, statistic / 2));
}

// ---- the verdict of a check: every test's figure, and the ones that failed ----

struct Verdict {
    std::string figures;
    std::vector<std::string> failed;

    void z(const std::string& what, double estimate, double exact, double standard_error) {
        const double score = (estimate - exact) / standard_error;
        figures += what + ": " + std::to_string(estimate) + " vs " + std::to_string(exact) + " (z " +
                   std::to_string(score) + "); ";
        if (!(std::fabs(score) < z_bound)) failed.push_back(what);
    }
    void p_value(const std::string& what, double p) {
        figures += what + ": p " + std::to_string(p) + "; ";
        if (!(p > p_value_bound)) failed.push_back(what);
    }
    bool passed() const { return failed.empty(); }
};

struct Moments {
    double mean, variance, fourth;  // the fourth central moment
};

Moments moments_of(const std::vector<double>& x) {
    Real s = 0;
    for (double v : x) s += v;
    const Real mean = s / x.size();
    Real s2 = 0, s4 = 0;
    for (double v : x) {
        const Real d = v - mean;
        s2 += d * d;
        s4 += d * d * d * d;
    }
    return {double(mean), double(s2 / (x.size() - 1)), double(s4 / x.size())};
}

// A sample against a law with known mean, variance and fourth central
// moment, and its distribution function.
struct Law {
    double mean, variance, fourth;
    std::function<Real(double)> cdf;
};

Verdict check_sample(const std::vector<double>& x, const Law& law) {
    const Moments m = moments_of(x);
    const double N = static_cast<double>(x.size());
    Verdict v;
    v.z("mean", m.mean, law.mean, std::sqrt(law.variance / N));
    v.z("variance", m.variance, law.variance, std::sqrt((law.fourth - law.variance * law.variance) / N));
    v.p_value("Kolmogorov-Smirnov", ks_p_value(ks_distance(x, law.cdf), x.size()));
    return v;
}

// Gamma with shape a, scale θ: variance a·θ², fourth central moment
// 3a(a + 2)·θ⁴.
Law gamma_law(double a, double theta) {
    const double t2 = theta * theta;
    return {a * theta, a * t2, 3 * a * (a + 2) * t2 * t2, [a, theta](double x) { return gamma_cdf(a, theta, x); }};
}

std::vector<double> sample(std::size_t N, std::uint64_t seed, const std::function<double(DeviateSource&)>& draw) {
    NormalStream stream(seed);
    std::vector<double> x(N);
    for (double& v : x) v = draw(stream);
    return x;
}

constexpr std::size_t draws = 200000;

// ---- gamma, chi-square, inverse-gamma, uniform, exponential ----

// Three tests per row (mean, variance, Kolmogorov–Smirnov), 13 rows: a
// family-wise false alarm of about 13·(2·6.8e-6 + 1e-5) = 3.1e-4.
TEST(SamplerDeviates, GammaChiSquareInverseGammaAndUniformFollowTheirLaws) {
    struct Row {
        std::string what;
        std::function<double(DeviateSource&)> draw;
        Law law;
    };
    std::vector<Row> rows;
    for (double a : {0.3, 1.0, 2.5, 40.0}) {
        rows.push_back({"gamma(" + std::to_string(a) + ", 1.7)",
                        [a](DeviateSource& s) { return gamma_deviate(s, a, 1.7); }, gamma_law(a, 1.7)});
        rows.push_back({"chi-square(" + std::to_string(2 * a) + ")",
                        [a](DeviateSource& s) { return chi_square_deviate(s, 2 * a); }, gamma_law(a, 2.0)});
    }
    // Inverse-gamma(a, b): mean b/(a−1), variance b²/((a−1)²(a−2)); the
    // fourth central moment, for a > 4, from the raw moments
    // E X^k = b^k / ((a−1)…(a−k)).
    for (double a : {4.5, 9.0}) {
        const double b = 2.0;
        const Real r1 = b / (a - 1), r2 = r1 * b / (a - 2), r3 = r2 * b / (a - 3), r4 = r3 * b / (a - 4);
        const Real fourth = r4 - 4 * r3 * r1 + 6 * r2 * r1 * r1 - 3 * r1 * r1 * r1 * r1;
        rows.push_back({"inverse-gamma(" + std::to_string(a) + ", 2)",
                        [a, b](DeviateSource& s) { return inverse_gamma_deviate(s, a, b); },
                        {double(r1), double(r2 - r1 * r1), double(fourth),
                         [a, b](double x) { return inverse_gamma_cdf(a, b, x); }}});
    }
    rows.push_back({"uniform",
                    [](DeviateSource& s) { return uniform_deviate(s); },
                    {0.5, 1.0 / 12, 1.0 / 80, [](double x) { return Real(std::clamp(x, 0.0, 1.0)); }}});
    rows.push_back({"exponential",
                    [](DeviateSource& s) { return standard_exponential(s); },
                    {1.0, 1.0, 9.0, [](double x) { return x <= 0 ? Real(0) : 1 - std::exp(-Real(x)); }}});
    rows.push_back({"normal",
                    [](DeviateSource& s) { return standard_normal(s); },
                    {0.0, 1.0, 3.0, [](double x) { return Real(0.5) * std::erfc(-Real(x) / std::sqrt(Real(2))); }}});

    std::uint64_t seed = 100;
    for (const Row& row : rows) {
        const Verdict v = check_sample(sample(draws, ++seed, row.draw), row.law);
        EXPECT_TRUE(v.passed()) << row.what << ": " << v.figures;
        RecordProperty(row.what, v.figures);
    }
}

// The same checks on draws with a fault injected must fail: a gamma of
// shape < 1 that skips its boost (so draws gamma(a + 1)), and a chi-square
// that halves its degrees of freedom one time too many.
TEST(SamplerDeviates, TheGammaChecksCatchInjectedFaults) {
    struct Fault {
        std::string what;
        std::function<double(DeviateSource&)> draw;
        Law law;
    };
    const Fault faults[] = {
        {"gamma(0.3) without the boost", [](DeviateSource& s) { return gamma_deviate(s, 1.3, 1.7); },
         gamma_law(0.3, 1.7)},
        {"chi-square(5) as gamma(5/4, 2)", [](DeviateSource& s) { return gamma_deviate(s, 1.25, 2.0); },
         gamma_law(2.5, 2.0)},
        {"gamma(40) with scale 1.02", [](DeviateSource& s) { return gamma_deviate(s, 40.0, 1.02); },
         gamma_law(40.0, 1.0)},
    };
    for (const Fault& f : faults) {
        const Verdict v = check_sample(sample(draws, 7, f.draw), f.law);
        EXPECT_FALSE(v.passed()) << f.what << ": " << v.figures;
        RecordProperty(f.what, v.figures);
    }
}

// ---- the order in which the normals are taken ----

TEST(SamplerDeviates, GammaTakesItsNormalsInTheDocumentedOrder) {
    // Shape 2.5: d = 2.5 − 1/3, c = 1/√(9d). A first x of −10 gives v ≤ 0
    // (one normal, rejected); x = 0 with z = (0, 0) gives E = 0 and fails
    // −E < 0 (three normals, rejected); x = 0 with z = (1, 1) gives E = 1 and
    // is accepted: the draw is d·θ exactly, after 1 + 3 + 3 normals.
    {
        RecordedDeviates source({-10.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 99.0});
        const double g = gamma_deviate(source, 2.5, 1.7);
        EXPECT_EQ(bits(g), bits((2.5 - 1.0 / 3.0) * 1.7));
        EXPECT_EQ(source.taken, 7u);
    }
    // Shape 0.5: the trials of shape 1.5 (accepted at once: x = 0, z = (1, 1)),
    // then the boost's two normals (2, 0): E′ = 2, the boost e^(−2/0.5).
    {
        RecordedDeviates source({0.0, 1.0, 1.0, 2.0, 0.0, 99.0});
        const double g = gamma_deviate(source, 0.5, 3.0);
        EXPECT_EQ(bits(g), bits(((1.5 - 1.0 / 3.0) * natural_exp(-4.0)) * 3.0));
        EXPECT_EQ(source.taken, 5u);
    }
    // Chi-square(7) is gamma(3.5, 2); inverse-gamma(3.5, b) is b / gamma(3.5, 1).
    {
        RecordedDeviates source({0.0, 1.0, 1.0, 0.0, 1.0, 1.0});
        EXPECT_EQ(bits(chi_square_deviate(source, 7.0)), bits((3.5 - 1.0 / 3.0) * 2.0));
        EXPECT_EQ(bits(inverse_gamma_deviate(source, 3.5, 0.7)), bits(0.7 / (3.5 - 1.0 / 3.0)));
        EXPECT_EQ(source.taken, 6u);
    }
    // A uniform is e^(−(z1² + z2²)/2) of the next two normals.
    {
        RecordedDeviates source({0.3, -1.1});
        EXPECT_EQ(bits(uniform_deviate(source)), bits(natural_exp(-((0.3 * 0.3 + -1.1 * -1.1) * 0.5))));
        EXPECT_EQ(source.taken, 2u);
    }
}

TEST(SamplerDeviates, InverseWishartTakesItsNormalsColumnByColumn) {
    // m = 3, ν = 7.5: each Bartlett diagonal is a chi-square(ν − j) accepted
    // at its first trial (x = 0, z = (1, 1)), so A(j, j) = √(2·((ν − j)/2 − 1/3));
    // the normals below the diagonal come after the diagonal of their column.
    // X = S^½·(A·Aᵀ)⁻¹·S^½ᵀ, compared with the same in long double.
    const double nu = 7.5;
    const double a10 = 0.4, a20 = -1.3, a21 = 0.8;
    RecordedDeviates source({0.0, 1.0, 1.0, a10, a20, 0.0, 1.0, 1.0, a21, 0.0, 1.0, 1.0, 99.0});
    const double S[9] = {4.0, 0.0, 0.0, 2.0, 5.0, 0.0, -1.0, 1.0, 3.0};  // upper triangle read; column-major
    InverseWishart iw(3);
    double X[9];
    iw.draw(source, S, nu, X);
    EXPECT_EQ(source.taken, 12u);

    // The references: U = chol(S) lower, A, then X = U (A Aᵀ)⁻¹ Uᵀ by
    // Cramer's rule on the 3 × 3 matrix W = A Aᵀ.
    Real Sf[3][3] = {{4, 2, -1}, {2, 5, 1}, {-1, 1, 3}}, U[3][3] = {}, A[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) {
            Real s = Sf[i][j];
            for (int k = 0; k < j; ++k) s -= U[i][k] * U[j][k];
            U[i][j] = i == j ? std::sqrt(s) : s / U[j][j];
        }
    for (int j = 0; j < 3; ++j) A[j][j] = std::sqrt(2 * ((Real(nu) - j) / 2 - Real(1) / 3));
    A[1][0] = a10, A[2][0] = a20, A[2][1] = a21;
    Real W[3][3], Wi[3][3], X_ref[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            W[i][j] = 0;
            for (int k = 0; k < 3; ++k) W[i][j] += A[i][k] * A[j][k];
        }
    const Real det = W[0][0] * (W[1][1] * W[2][2] - W[1][2] * W[2][1]) -
                     W[0][1] * (W[1][0] * W[2][2] - W[1][2] * W[2][0]) +
                     W[0][2] * (W[1][0] * W[2][1] - W[1][1] * W[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            Wi[i][j] = (W[r0][c0] * W[r1][c1] - W[r0][c1] * W[r1][c0]) / det;
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            X_ref[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) X_ref[i][j] += U[i][k] * Wi[k][l] * U[j][l];
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(X[i + 3 * j], double(X_ref[i][j]), 1e-13 * std::fabs(double(X_ref[i][i])))
                << "(" << i << ", " << j << ")";
}

// ---- inverse-Wishart ----

// S of order 3, ν = 20 (so eight moments of every element exist).
constexpr int iw_order = 3;
constexpr double iw_nu = 20.0;
const double iw_scale[9] = {2.0, 0.5, -0.3, 0.5, 1.0, 0.2, -0.3, 0.2, 0.5};

// Draws of IW(S, ν_drawn) checked against the exact law of IW(S, iw_nu):
// the mean S/(ν − m − 1) of the six distinct elements, the variance of
// X(0, 0) and of X(0, 1),
//     Var X(i, j) = ((ν − m + 1)·S(i,j)² + (ν − m − 1)·S(i,i)·S(j,j))
//                   / ((ν − m)(ν − m − 1)²(ν − m − 3)),
// and the law of X(0, 0), inverse-gamma((ν − m + 1)/2, S(0,0)/2), by
// Kolmogorov–Smirnov; each mean and variance against its sample standard
// error. Also every draw symmetric to the bit.
Verdict check_inverse_wishart(double nu_drawn, std::uint64_t seed) {
    const std::size_t N = draws / 2;
    const int m = iw_order;
    InverseWishart iw(m);
    NormalStream stream(seed);
    std::vector<std::vector<double>> element(9, std::vector<double>(N));
    std::size_t asymmetric = 0;
    double X[9];
    for (std::size_t n = 0; n < N; ++n) {
        iw.draw(stream, iw_scale, nu_drawn, X);
        for (int e = 0; e < 9; ++e) element[e][n] = X[e];
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < i; ++j) asymmetric += bits(X[i + m * j]) != bits(X[j + m * i]);
    }
    Verdict v;
    const double nu = iw_nu, dn = nu - m;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i <= j; ++i) {
            const Moments mo = moments_of(element[i + m * j]);
            v.z("mean X(" + std::to_string(i) + "," + std::to_string(j) + ")", mo.mean,
                iw_scale[i + m * j] / (nu - m - 1), std::sqrt(mo.variance / N));
        }
    for (int j : {0, 1}) {
        const double sij = iw_scale[m * j], sii = iw_scale[0], sjj = iw_scale[j + m * j];
        const double exact = ((dn + 1) * sij * sij + (dn - 1) * sii * sjj) / (dn * (dn - 1) * (dn - 1) * (dn - 3));
        const Moments mo = moments_of(element[m * j]);
        v.z("variance X(0," + std::to_string(j) + ")", mo.variance, exact,
            std::sqrt((mo.fourth - mo.variance * mo.variance) / N));
    }
    const double a = (nu - m + 1) / 2, b = iw_scale[0] / 2;
    v.p_value("Kolmogorov-Smirnov X(0,0)",
              ks_p_value(ks_distance(element[0], [a, b](double x) { return inverse_gamma_cdf(a, b, x); }), N));
    if (asymmetric != 0) v.failed.push_back("symmetry");
    return v;
}

// Nine tests: a family-wise false alarm of 8·6.8e-6 + 1e-5 = 6.4e-5.
TEST(SamplerDeviates, InverseWishartHasTheExactMeanVarianceAndMarginal) {
    const Verdict v = check_inverse_wishart(iw_nu, 31);
    EXPECT_TRUE(v.passed()) << v.figures;
    RecordProperty("inverse-Wishart", v.figures);

    // One degree of freedom too many (a Bartlett diagonal of chi-square(ν − j + 1)).
    const Verdict fault = check_inverse_wishart(iw_nu + 1, 31);
    EXPECT_FALSE(fault.passed()) << fault.figures;
    RecordProperty("inverse-Wishart, nu + 1", fault.figures);
}

// ---- the mixture indicators ----

// P(s = j | y*, h) from the table, in long double.
std::vector<Real> exact_posterior(const LogChiSquareMixture& mx, double ystar, double h) {
    std::vector<Real> p(mx.components);
    Real total = 0;
    for (std::size_t j = 0; j < mx.components; ++j) {
        const Real r = Real(ystar) - h - mx.mean[j];
        p[j] = mx.probability[j] / std::sqrt(Real(mx.variance[j])) * std::exp(-r * r / (2 * mx.variance[j]));
        total += p[j];
    }
    for (Real& x : p) x /= total;
    return p;
}

TEST(SamplerDeviates, MixtureTablesApproximateLogChiSquareOne) {
    // log χ²(1) has mean ψ(1/2) + ln 2 and variance π²/2; its distribution
    // function is erf(√(e^y / 2)). A mistyped constant moves one of these.
    const double exact_mean = -1.2703628454614782, exact_variance = 4.934802200544679;
    struct Row {
        const LogChiSquareMixture* mixture;
        double mean_tolerance, variance_tolerance, cdf_tolerance;
    };
    for (const Row& row : {Row{&kim_shephard_chib_mixture, 1e-4, 1e-4, 4e-3}, Row{&omori_mixture, 1e-4, 2e-3, 3e-4}}) {
        const LogChiSquareMixture& mx = *row.mixture;
        SCOPED_TRACE(mx.name);
        Real q = 0, mean = 0, second = 0;
        for (std::size_t j = 0; j < mx.components; ++j) {
            q += mx.probability[j];
            mean += mx.probability[j] * mx.mean[j];
            second += mx.probability[j] * (mx.variance[j] + Real(mx.mean[j]) * mx.mean[j]);
        }
        EXPECT_NEAR(double(q), 1.0, 1e-12);
        EXPECT_NEAR(double(mean), exact_mean, row.mean_tolerance);
        EXPECT_NEAR(double(second - mean * mean), exact_variance, row.variance_tolerance);
        double worst = 0;
        for (double y = -30.0; y <= 5.0; y += 0.001) {
            Real F = 0;
            for (std::size_t j = 0; j < mx.components; ++j)
                F +=
                    mx.probability[j] * 0.5L * std::erfc(-(Real(y) - mx.mean[j]) / std::sqrt(2 * Real(mx.variance[j])));
            worst = std::max(worst, std::fabs(double(F - std::erf(std::sqrt(std::exp(Real(y)) / 2)))));
        }
        EXPECT_LT(worst, row.cdf_tolerance);
    }
}

// Fixed residuals: (y*, h) pairs where different components dominate.
struct Observation {
    double ystar, h;
};
const Observation observations[] = {{-1.27, 0.0}, {-9.0, 0.5}, {2.1, -0.4}, {-4.0, -3.0}};

// The indicators of N copies of one observation, drawn at h_drawn, against
// the exact posterior at h: a chi-square goodness-of-fit test.
double indicator_p_value(const LogChiSquareMixture& mx, const Observation& o, double h_drawn, std::uint64_t seed) {
    const std::size_t N = draws / 2;
    const MixtureIndicators draw(mx);
    const std::vector<double> ystar(N, o.ystar), h(N, h_drawn);
    std::vector<std::int32_t> s(N, -1);
    NormalStream stream(seed);
    draw.draw(stream, ystar, h, s);
    std::vector<std::size_t> counts(mx.components);
    for (std::int32_t j : s) ++counts.at(static_cast<std::size_t>(j));
    return chi_square_p_value(counts, exact_posterior(mx, o.ystar, o.h), N);
}

// Eight goodness-of-fit tests: a family-wise false alarm of 8e-5.
TEST(SamplerDeviates, MixtureIndicatorsFollowTheirExactPosterior) {
    std::uint64_t seed = 500;
    for (const LogChiSquareMixture* mx : {&kim_shephard_chib_mixture, &omori_mixture}) {
        const MixtureIndicators draw(*mx);
        for (const Observation& o : observations) {
            const std::string what =
                std::string(mx->name) + ", y* = " + std::to_string(o.ystar) + ", h = " + std::to_string(o.h);
            // The weights the draw uses are the exact posterior's.
            double w[LogChiSquareMixture::max_components];
            const double total = draw.weights(o.ystar, o.h, w);
            const std::vector<Real> p = exact_posterior(*mx, o.ystar, o.h);
            for (std::size_t j = 0; j < mx->components; ++j)
                EXPECT_NEAR(w[j] / total, double(p[j]), 1e-14) << what << ", component " << j;

            const double pv = indicator_p_value(*mx, o, o.h, ++seed);
            EXPECT_GT(pv, p_value_bound) << what;
            RecordProperty(what, std::to_string(pv));
            // Injected fault: drawn at a stale log-volatility, 0.25 off.
            const double stale = indicator_p_value(*mx, o, o.h + 0.25, seed);
            EXPECT_LE(stale, p_value_bound) << what << ", stale h";
            RecordProperty(what + ", stale h", std::to_string(stale));
        }
    }
}

// ---- refusals ----

TEST(SamplerDeviates, RefusedArgumentsNameTheirRuleAndTakeNoDeviate) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double S2[4] = {1.0, 0.0, 0.5, 2.0};
    const double S2_nan_upper[4] = {1.0, 0.0, nan, 2.0};
    const double S2_nan_lower[4] = {1.0, nan, 0.5, 2.0};  // not read: accepted
    const double S2_indefinite[4] = {1.0, 0.0, 3.0, 2.0};
    const std::vector<double> y1{0.5}, y2{0.5, -1.0}, y_nan{nan}, h_inf{inf};
    std::vector<std::int32_t> s1(1), s2(2);
    const MixtureIndicators mixture(omori_mixture);
    InverseWishart iw(2);
    double X[4];
    struct Case {
        const char* what;
        std::function<void(DeviateSource&)> call;
        const char* rule;  // null: accepted
    };
    const Case cases[] = {
        {"gamma shape 0", [](DeviateSource& s) { gamma_deviate(s, 0.0, 1.0); }, deviate_rules::bad_shape},
        {"gamma shape -1", [](DeviateSource& s) { gamma_deviate(s, -1.0, 1.0); }, deviate_rules::bad_shape},
        {"gamma shape NaN", [nan](DeviateSource& s) { gamma_deviate(s, nan, 1.0); }, deviate_rules::bad_shape},
        {"gamma shape Inf", [inf](DeviateSource& s) { gamma_deviate(s, inf, 1.0); }, deviate_rules::bad_shape},
        {"gamma scale 0", [](DeviateSource& s) { gamma_deviate(s, 2.0, 0.0); }, deviate_rules::bad_scale},
        {"gamma scale NaN", [nan](DeviateSource& s) { gamma_deviate(s, 2.0, nan); }, deviate_rules::bad_scale},
        {"chi-square df 0", [](DeviateSource& s) { chi_square_deviate(s, 0.0); },
         deviate_rules::bad_degrees_of_freedom},
        {"chi-square df Inf", [inf](DeviateSource& s) { chi_square_deviate(s, inf); },
         deviate_rules::bad_degrees_of_freedom},
        {"inverse-gamma shape 0", [](DeviateSource& s) { inverse_gamma_deviate(s, 0.0, 1.0); },
         deviate_rules::bad_shape},
        {"inverse-gamma scale -1", [](DeviateSource& s) { inverse_gamma_deviate(s, 2.0, -1.0); },
         deviate_rules::bad_scale},
        {"inverse-Wishart nu = m - 1", [&](DeviateSource& s) { iw.draw(s, S2, 1.0, X); },
         deviate_rules::bad_degrees_of_freedom},
        {"inverse-Wishart nu NaN", [&](DeviateSource& s) { iw.draw(s, S2, nan, X); },
         deviate_rules::bad_degrees_of_freedom},
        {"inverse-Wishart nu Inf", [&](DeviateSource& s) { iw.draw(s, S2, inf, X); },
         deviate_rules::bad_degrees_of_freedom},
        {"inverse-Wishart S NaN above", [&](DeviateSource& s) { iw.draw(s, S2_nan_upper, 3.0, X); },
         deviate_rules::non_finite_input},
        {"inverse-Wishart S indefinite", [&](DeviateSource& s) { iw.draw(s, S2_indefinite, 3.0, X); },
         deviate_rules::not_positive_definite},
        {"inverse-Wishart S NaN below, not read", [&](DeviateSource& s) { iw.draw(s, S2_nan_lower, 3.0, X); }, nullptr},
        {"inverse-Wishart nu just above m - 1", [&](DeviateSource& s) { iw.draw(s, S2, 1.5, X); }, nullptr},
        {"indicators y* NaN", [&](DeviateSource& s) { mixture.draw(s, y_nan, y1, s1); },
         deviate_rules::non_finite_input},
        {"indicators h Inf", [&](DeviateSource& s) { mixture.draw(s, y1, h_inf, s1); },
         deviate_rules::non_finite_input},
        {"indicators sizes differ", [&](DeviateSource& s) { mixture.draw(s, y2, y1, s2); }, "invalidArgument"},
    };
    for (const Case& c : cases) {
        RecordedDeviates source(test::normal_deviates(1000, 3));
        if (c.rule == nullptr) {
            EXPECT_NO_THROW(c.call(source)) << c.what;
            continue;
        }
        try {
            c.call(source);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), FailureKind::InvalidArgument) << c.what;
            EXPECT_STREQ(f.mnemonic(), c.rule) << c.what << ": " << f.what();
        }
        EXPECT_EQ(source.taken, 0u) << c.what;
    }
    EXPECT_THROW(InverseWishart(0), Failure);
}

// ---- bits ----

// One seeded sequence of every kind of draw, in a fixed order: the bits of
// all of them (indicators as doubles).
std::vector<double> seeded_sequence(std::uint64_t seed) {
    NormalStream stream(seed);
    InverseWishart small(4), large(33);
    const MixtureIndicators ksc(kim_shephard_chib_mixture), ocsn(omori_mixture);
    // A scale matrix of order 33 with entries that another order of
    // summation or a fused multiply-add would change: S = I·1e-3 + v·vᵀ with
    // entries of v of mixed sign and magnitude.
    std::vector<double> S33(33 * 33), X33(33 * 33), X4(16);
    for (int j = 0; j < 33; ++j)
        for (int i = 0; i < 33; ++i) {
            const double vi = (i % 3 - 1) * (1.0 + i / 7.0), vj = (j % 3 - 1) * (1.0 + j / 7.0);
            S33[i + 33 * j] = vi * vj + (i == j ? 1e-3 + 1e4 * (i % 5) : 0.0);
        }
    const double S4[16] = {3.0, 0.1, 0.0, 0.0, 0.1, 1e6, 0.0, 0.0, 0.0, 0.0, 1e-6, 0.0, 0.0, 0.0, 0.0, 2.0};
    const std::vector<double> ystar{-3.0, 0.4, -11.0, 1.9, -0.7}, h{0.2, -0.1, 0.0, 1.0, -2.0};
    std::vector<std::int32_t> s(ystar.size());
    std::vector<double> out;
    for (int round = 0; round < 3; ++round) {
        out.push_back(uniform_deviate(stream));
        out.push_back(standard_exponential(stream));
        out.push_back(gamma_deviate(stream, 0.3, 1.0));
        out.push_back(gamma_deviate(stream, 2.5, 1.7));
        out.push_back(chi_square_deviate(stream, 5.0));
        out.push_back(inverse_gamma_deviate(stream, 3.0, 2.0));
        small.draw(stream, S4, 6.5, X4.data());
        out.insert(out.end(), X4.begin(), X4.end());
        large.draw(stream, S33.data(), 40.0, X33.data());
        out.insert(out.end(), X33.begin(), X33.end());
        ksc.draw(stream, ystar, h, s);
        out.insert(out.end(), s.begin(), s.end());
        ocsn.draw(stream, ystar, h, s);
        out.insert(out.end(), s.begin(), s.end());
    }
    out.push_back(standard_normal(stream));  // where the stream stands after them all
    return out;
}

TEST(SamplerDeviates, ASeededSequenceIsTheSameBitsOnEveryKernelPath) {
    set_default_path(&reference_path());
    const std::vector<double> want = seeded_sequence(2027);
    for (const KernelPath* path : usable_paths()) {
        SCOPED_TRACE(path->name);
        set_default_path(path);
        EXPECT_EQ(bit_patterns(seeded_sequence(2027)), bit_patterns(want));
    }
    set_default_path(nullptr);
}

TEST(SamplerDeviates, ManyUniformsAreTheSingleUniformsInTurn) {
    // Runs of every length up to 11 and a long one, from one stream each:
    // the same bits as uniform_deviate() called in turn, and the stream left
    // where those calls leave it.
    for (const std::size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 500}) {
        NormalStream many(91 + count), single(91 + count);
        std::vector<double> got(count);
        uniform_deviates(many, got.data(), count);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(bits(got[i]), bits(uniform_deviate(single))) << count << " uniforms, uniform " << i;
        EXPECT_EQ(bits(many.next()), bits(single.next())) << count << " uniforms";
    }
}

TEST(SamplerDeviates, ASeedFixesTheBits) {
    // The first draws of seed 2027, the same with every compiler, library
    // and kernel path: a uniform, an exponential, gamma(0.3, 1),
    // gamma(2.5, 1.7), chi-square(5), inverse-gamma(3, 2), the elements
    // (0,0), (1,0), (1,1) of an inverse-Wishart of order 2, and the
    // indicators of two observations under each mixture.
    NormalStream stream(2027);
    std::vector<double> got;
    got.push_back(uniform_deviate(stream));
    got.push_back(standard_exponential(stream));
    got.push_back(gamma_deviate(stream, 0.3, 1.0));
    got.push_back(gamma_deviate(stream, 2.5, 1.7));
    got.push_back(chi_square_deviate(stream, 5.0));
    got.push_back(inverse_gamma_deviate(stream, 3.0, 2.0));
    InverseWishart iw(2);
    const double S[4] = {2.0, 0.0, 0.7, 1.5};
    double X[4];
    iw.draw(stream, S, 4.5, X);
    got.insert(got.end(), {X[0], X[1], X[3]});
    const std::vector<double> ystar{-3.0, 0.4}, h{0.2, -0.1};
    std::vector<std::int32_t> s(2);
    for (const LogChiSquareMixture* mx : {&kim_shephard_chib_mixture, &omori_mixture}) {
        MixtureIndicators(*mx).draw(stream, ystar, h, s);
        got.insert(got.end(), s.begin(), s.end());
    }
    const std::vector<std::uint64_t> expected = {0x3fd192936494b253ull,
                                                 0x3fea3617e6036a16ull,
                                                 0x3fc443dc4f31582bull,
                                                 0x40190ad785372061ull,
                                                 0x402289a3ad771796ull,
                                                 0x40016608d21f680cull,
                                                 0x405b4dc3657c69e2ull,
                                                 0x4039e8ce9d77c518ull,
                                                 0x40196040ceb46c34ull,
                                                 bits(6.0),
                                                 bits(5.0),
                                                 bits(6.0),
                                                 bits(4.0)};
    EXPECT_EQ(bit_patterns(got), expected);
}

}  // namespace
}  // namespace tvp
