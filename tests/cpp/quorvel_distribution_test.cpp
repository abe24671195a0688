// The distribution of the drawn path: many draws of small fixed-Q models,
// filtered forward and sampled backward, against the moments of the whole
// path given the data, computed here without the filter at all, from the
// joint Gaussian of (β_1, …, β_T, y_1, …, y_T).
//
// Every mean and every element of the path's covariance (within and across
// periods) is standardised by its exact sampling deviation and must lie
// within ±c, with c set by Bonferroni so that a correct sampler fails the
// whole test with probability about 1e-4 for an arbitrary seed (the seeds
// are fixed, so a run is deterministic).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "numeric/normal_stream.hpp"
#include "quorvel/quorvel.hpp"
#include "tramid/tramid.hpp"

namespace tvp {
namespace {

using Real = long double;

// A model and its data. Column-major: Z(k, i, t) = Z[k + i·K + t·K·n],
// y_t(i) = Y[i + t·n], h_t(c) = H[(t + 1) + c·(T + 1)] (row 1 of H unread),
// t 0-based here.
struct DistributionModel {
    const char* what;
    std::int32_t T, n, p;
    std::vector<double> Y, Z, Q, A, H, b0, P0;
    std::uint64_t seed;
};

std::vector<DistributionModel> distribution_models() {
    std::vector<DistributionModel> models;
    {
        // One equation with one lag and an intercept: Z_t = (y_(t−1), 1).
        const std::vector<double> y = {0.4, 0.8, -0.3, 1.2, 0.5, -0.9};  // y_0 … y_5
        DistributionModel m{"n = 1, p = 1, T = 5",
                            5,
                            1,
                            1,
                            {},
                            {},
                            {0.04, 0.01, 0.01, 0.09},
                            {1.25},
                            {0.0, 0.5, 0.8, 0.3, 1.1, 0.6},
                            {0.2, -0.1},
                            {1.0, 0.2, 0.2, 0.5},
                            20261222};
        for (int t = 1; t <= 5; ++t) {
            m.Y.push_back(y[t]);
            m.Z.push_back(y[t - 1]);
            m.Z.push_back(1.0);
        }
        models.push_back(m);
    }
    {
        // Two equations, intercepts only, correlated measurement errors.
        DistributionModel m{"n = 2, p = 0, T = 4",
                            4,
                            2,
                            0,
                            {0.3, -0.2, 0.9, 0.1, -0.4, 0.6, 0.2, 1.0},
                            {},
                            {0.05, -0.02, -0.02, 0.08},
                            {1.0, 0.6, 0.0, 1.0},
                            {0.0, 0.7, 0.4, 1.3, 0.5, 0.0, 0.9, 0.6, 0.3, 1.2},
                            {0.0, 0.5},
                            {0.8, 0.3, 0.3, 0.6},
                            777};
        const double z[4][4] = {
            {1.0, 0.2, -0.3, 0.9}, {0.8, -0.4, 0.5, 1.1}, {1.2, 0.1, 0.0, 0.7}, {0.6, 0.3, -0.2, 1.4}};
        for (const auto& zt : z) m.Z.insert(m.Z.end(), zt, zt + 4);
        models.push_back(m);
    }
    return models;
}

// Gauss–Jordan inverse with partial pivoting, column-major m × m.
std::vector<Real> inverse(std::vector<Real> M, std::size_t m) {
    std::vector<Real> X(m * m, 0.0L);
    for (std::size_t i = 0; i < m; ++i) X[i + i * m] = 1.0L;
    for (std::size_t c = 0; c < m; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < m; ++r)
            if (std::fabs(M[r + c * m]) > std::fabs(M[pivot + c * m])) pivot = r;
        for (std::size_t j = 0; j < m; ++j) {
            std::swap(M[c + j * m], M[pivot + j * m]);
            std::swap(X[c + j * m], X[pivot + j * m]);
        }
        const Real d = M[c + c * m];
        for (std::size_t j = 0; j < m; ++j) {
            M[c + j * m] /= d;
            X[c + j * m] /= d;
        }
        for (std::size_t r = 0; r < m; ++r)
            if (r != c) {
                const Real f = M[r + c * m];
                for (std::size_t j = 0; j < m; ++j) {
                    M[r + j * m] -= f * M[c + j * m];
                    X[r + j * m] -= f * X[c + j * m];
                }
            }
    }
    return X;
}

// C (a × b) = A (a × k) · B (k × b), column-major.
std::vector<Real> times(const std::vector<Real>& A, const std::vector<Real>& B, std::size_t a, std::size_t b,
                        std::size_t k) {
    std::vector<Real> C(a * b, 0.0L);
    for (std::size_t j = 0; j < b; ++j)
        for (std::size_t l = 0; l < k; ++l)
            for (std::size_t i = 0; i < a; ++i) C[i + j * a] += A[i + l * a] * B[l + j * k];
    return C;
}

std::vector<Real> transpose(const std::vector<Real>& A, std::size_t a, std::size_t b) {
    std::vector<Real> B(a * b);
    for (std::size_t j = 0; j < b; ++j)
        for (std::size_t i = 0; i < a; ++i) B[j + i * b] = A[i + j * a];
    return B;
}

// The path's moments given y_1..y_T. β_0 ~ N(b0, P0), β_t = β_(t−1) + u_t,
// so the path (KT, period-major) has prior mean b0 in every period and
// prior covariance P0 + min(s, t)·Q between periods s and t; y = H·β + e
// with H block-diagonal of Z_tᵀ and cov(e) block-diagonal of
// R_t = A⁻¹·diag(h_t)·A⁻ᵀ. Then mean = μ + Σ·Hᵀ·S⁻¹·(y − H·μ) and
// cov = Σ − Σ·Hᵀ·S⁻¹·H·Σ with S = H·Σ·Hᵀ + R.
struct PathMoments {
    std::vector<Real> mean, cov;  // KT and KT × KT
};

PathMoments path_moments(const DistributionModel& md) {
    const std::size_t T = md.T, n = md.n, K = n * (n * md.p + 1), KT = K * T, nT = n * T;
    std::vector<Real> mu(KT), Sigma(KT * KT), Hm(nT * KT, 0.0L), R(nT * nT, 0.0L), y(nT);
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t k = 0; k < K; ++k) mu[k + t * K] = md.b0[k];
    for (std::size_t s = 0; s < T; ++s)
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t j = 0; j < K; ++j)
                for (std::size_t i = 0; i < K; ++i)
                    Sigma[(i + s * K) + (j + t * K) * KT] =
                        Real(md.P0[i + j * K]) + Real(std::min(s, t) + 1) * Real(md.Q[i + j * K]);
    std::vector<Real> A(n * n);
    for (std::size_t e = 0; e < n * n; ++e) A[e] = md.A[e];
    const std::vector<Real> Ainv = inverse(A, n);
    for (std::size_t t = 0; t < T; ++t) {
        for (std::size_t i = 0; i < n; ++i) {
            y[i + t * n] = md.Y[i + t * n];
            for (std::size_t k = 0; k < K; ++k) Hm[(i + t * n) + (k + t * K) * nT] = md.Z[k + i * K + t * K * n];
        }
        std::vector<Real> D(n * n, 0.0L);
        for (std::size_t c = 0; c < n; ++c) D[c + c * n] = md.H[(t + 1) + c * (T + 1)];
        const std::vector<Real> Rt = times(times(Ainv, D, n, n, n), transpose(Ainv, n, n), n, n, n);
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i) R[(i + t * n) + (j + t * n) * nT] = Rt[i + j * n];
    }
    const std::vector<Real> SHt = times(Sigma, transpose(Hm, nT, KT), KT, nT, KT);  // Σ·Hᵀ
    std::vector<Real> S = times(Hm, SHt, nT, nT, KT);
    for (std::size_t e = 0; e < nT * nT; ++e) S[e] += R[e];
    const std::vector<Real> gain = times(SHt, inverse(S, nT), KT, nT, nT);  // Σ·Hᵀ·S⁻¹
    std::vector<Real> innovation = y, Hmu = times(Hm, mu, nT, 1, KT);
    for (std::size_t e = 0; e < nT; ++e) innovation[e] -= Hmu[e];
    PathMoments pm;
    pm.mean = mu;
    const std::vector<Real> shift = times(gain, innovation, KT, 1, nT);
    for (std::size_t e = 0; e < KT; ++e) pm.mean[e] += shift[e];
    pm.cov = Sigma;
    const std::vector<Real> drop = times(gain, transpose(SHt, KT, nT), KT, KT, nT);  // Σ·Hᵀ·S⁻¹·H·Σ
    for (std::size_t e = 0; e < KT * KT; ++e) pm.cov[e] -= drop[e];
    return pm;
}

// c with P(|N(0, 1)| > c) = alpha, by bisection.
double two_sided_normal_bound(double alpha) {
    double lo = 0.0, hi = 40.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (std::erfc(mid / std::sqrt(2.0)) > alpha ? lo : hi) = mid;
    }
    return hi;
}

constexpr std::size_t draws = 200000;
constexpr double false_alarm = 1e-4;  // for the whole test, all models together

// Standardised statistics of one model's draws: per path element a the
// mean, z = (x̄_a − μ_a)/√(Σ_aa/N); per pair a ≤ b the covariance about the
// exact mean, z = (S_ab − Σ_ab)/√((Σ_aa·Σ_bb + Σ_ab²)/N), the exact variance
// of the mean of N products of a Gaussian pair. Each is close to N(0, 1).
struct Statistic {
    std::string what;
    double z;
};

std::vector<Statistic> draw_statistics(const DistributionModel& md) {
    const std::size_t T = md.T, n = md.n, K = n * (n * md.p + 1), KT = K * T;
    std::vector<double> Btt(KT), Ptt(K * KT), Ptt1(K * KT);
    IgnoreDiagnostics ignore;
    TRAMID(TramidInputs{MeasurementInputs{md.Y, md.Z, md.A, md.H, md.b0, md.P0}, md.Q}, md.T, md.n, md.p,
           FilterOutputs{Btt, Ptt, Ptt1, {}, {}}, ignore);
    const PathMoments pm = path_moments(md);

    NormalStream stream(md.seed);
    std::vector<double> Bdraw(KT), Jflag(T), Jval(T), rcond(T);
    std::vector<Real> sum(KT, 0.0L), cross(KT * KT, 0.0L);
    std::vector<Real> dev(KT);
    double jittered = 0.0;
    for (std::size_t r = 0; r < draws; ++r) {
        QUORVEL(QuorvelInputs{Btt, Ptt, Ptt1}, md.T, md.n, md.p, stream, QuorvelOutputs{Bdraw, Jflag, Jval, rcond},
                ignore);
        for (std::size_t a = 0; a < KT; ++a) {
            dev[a] = Real(Bdraw[a]) - pm.mean[a];
            sum[a] += dev[a];
        }
        for (std::size_t b = 0; b < KT; ++b)
            for (std::size_t a = 0; a <= b; ++a) cross[a + b * KT] += dev[a] * dev[b];
        for (double f : Jflag) jittered += f;
    }
    EXPECT_EQ(jittered, 0.0) << "these covariances need no jitter";

    const Real N = Real(draws);
    auto label = [&](std::size_t a) {
        return "beta_" + std::to_string(a / K + 1) + "(" + std::to_string(a % K + 1) + ")";
    };
    std::vector<Statistic> stats;
    for (std::size_t a = 0; a < KT; ++a)
        stats.push_back({"mean of " + label(a), double((sum[a] / N) / std::sqrt(pm.cov[a + a * KT] / N))});
    for (std::size_t b = 0; b < KT; ++b)
        for (std::size_t a = 0; a <= b; ++a) {
            const Real Sab = cross[a + b * KT] / N, Cab = pm.cov[a + b * KT];
            const Real sd = std::sqrt((pm.cov[a + a * KT] * pm.cov[b + b * KT] + Cab * Cab) / N);
            stats.push_back({"cov of " + label(a) + ", " + label(b), double((Sab - Cab) / sd)});
        }
    return stats;
}

// The analytic moments themselves are checked against the filter where the
// two must agree: the last period's smoothed moments are its filtered ones.
TEST(QuorvelDistribution, AnalyticMomentsOfTheLastPeriodAreTheFiltered) {
    for (const DistributionModel& md : distribution_models()) {
        SCOPED_TRACE(md.what);
        const std::size_t T = md.T, n = md.n, K = n * (n * md.p + 1), KT = K * T;
        std::vector<double> Btt(KT), Ptt(K * KT), Ptt1(K * KT);
        IgnoreDiagnostics ignore;
        TRAMID(TramidInputs{MeasurementInputs{md.Y, md.Z, md.A, md.H, md.b0, md.P0}, md.Q}, md.T, md.n, md.p,
               FilterOutputs{Btt, Ptt, Ptt1, {}, {}}, ignore);
        const PathMoments pm = path_moments(md);
        const std::size_t last = (T - 1) * K;
        for (std::size_t i = 0; i < K; ++i) {
            EXPECT_NEAR(double(pm.mean[last + i]), Btt[last + i], 1e-12);
            for (std::size_t j = 0; j < K; ++j)
                EXPECT_NEAR(double(pm.cov[(last + i) + (last + j) * KT]), Ptt[i + j * K + (T - 1) * K * K], 1e-12);
        }
    }
}

// Means and covariances of the whole drawn path agree with the analytic
// ones. The bound c is Bonferroni's for `false_alarm` over all statistics
// of all models (they are correlated, which makes it conservative). The
// means are Gaussian; a covariance statistic is the mean of N products, whose
// skewness (at most √8/√N ≈ 0.006) moves its upper tail at c up and its
// lower tail down by about 12% each (one Edgeworth term), which nearly cancel
// in the two-sided rate: the overall rate stays near 1e-4.
TEST(QuorvelDistribution, DrawsMatchTheSmoothedMomentsOfEveryPeriod) {
    std::vector<std::vector<Statistic>> per_model;
    std::size_t count = 0;
    for (const DistributionModel& md : distribution_models()) {
        per_model.push_back(draw_statistics(md));
        count += per_model.back().size();
    }
    const double c = two_sided_normal_bound(false_alarm / double(count));
    std::printf("%zu statistics, %zu draws per model, bound |z| <= %.3f\n", count, draws, c);
    const std::vector<DistributionModel> models = distribution_models();
    for (std::size_t m = 0; m < models.size(); ++m) {
        SCOPED_TRACE(models[m].what);
        double worst = 0.0;
        for (const Statistic& s : per_model[m]) {
            EXPECT_LE(std::fabs(s.z), c) << s.what << ": z = " << s.z;
            worst = std::max(worst, std::fabs(s.z));
        }
        std::printf("%s: largest |z| = %.3f\n", models[m].what, worst);
    }
}

}  // namespace
}  // namespace tvp
