// The exact moments of the whole coefficient path given the data, computed
// without any filter from the joint Gaussian of (β_1, …, β_T, y_1, …, y_T)
// in long double, and the standardised statistics that compare many draws
// with them. The distribution tests of both samplers stand on these.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tvp::test {

using Real = long double;

// Gauss–Jordan inverse with partial pivoting, column-major m × m.
inline std::vector<Real> inverse(std::vector<Real> M, std::size_t m) {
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

// log |det M| of a column-major m × m matrix, by elimination with partial
// pivoting.
inline Real log_abs_det(std::vector<Real> M, std::size_t m) {
    Real sum = 0.0L;
    for (std::size_t c = 0; c < m; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < m; ++r)
            if (std::fabs(M[r + c * m]) > std::fabs(M[pivot + c * m])) pivot = r;
        for (std::size_t j = 0; j < m; ++j) std::swap(M[c + j * m], M[pivot + j * m]);
        const Real d = M[c + c * m];
        sum += std::log(std::fabs(d));
        for (std::size_t r = c + 1; r < m; ++r) {
            const Real f = M[r + c * m] / d;
            for (std::size_t j = c; j < m; ++j) M[r + j * m] -= f * M[c + j * m];
        }
    }
    return sum;
}

// C (a × b) = A (a × k) · B (k × b), column-major.
inline std::vector<Real> times(const std::vector<Real>& A, const std::vector<Real>& B, std::size_t a, std::size_t b,
                               std::size_t k) {
    std::vector<Real> C(a * b, 0.0L);
    for (std::size_t j = 0; j < b; ++j)
        for (std::size_t l = 0; l < k; ++l)
            for (std::size_t i = 0; i < a; ++i) C[i + j * a] += A[i + l * a] * B[l + j * k];
    return C;
}

inline std::vector<Real> transpose(const std::vector<Real>& A, std::size_t a, std::size_t b) {
    std::vector<Real> B(a * b);
    for (std::size_t j = 0; j < b; ++j)
        for (std::size_t i = 0; i < a; ++i) B[j + i * b] = A[i + j * a];
    return B;
}

// A model and its data, laid out as the routines take them. Column-major:
// Z(k, i, t) = Z[k + i·K + t·K·n], y_t(i) = Y[i + t·n], h_t(c) =
// H[(t + 1) + c·(T + 1)] (row 1 of H unread), t 0-based here. Q holds the
// state-innovation covariance of each period, Q[t] for period t + 1.
struct GaussianPath {
    std::int32_t T, n, p;
    std::vector<double> Y, Z, A, H, b0, P0;
    std::vector<std::vector<double>> Q;
};

// The path's moments given y_1..y_T. β_0 ~ N(b0, P0), β_t = β_(t−1) + u_t,
// so the path (KT, period-major) has prior mean b0 in every period and
// prior covariance P0 + Q_1 + … + Q_min(s,t) between periods s and t;
// y = H·β + e with H block-diagonal of Z_tᵀ and cov(e) block-diagonal of
// R_t = A⁻¹·diag(h_t)·A⁻ᵀ. Then mean = μ + Σ·Hᵀ·S⁻¹·(y − H·μ) and
// cov = Σ − Σ·Hᵀ·S⁻¹·H·Σ with S = H·Σ·Hᵀ + R. Also kept: the prior mean
// H·μ and covariance S of y, for its density.
struct PathMoments {
    std::vector<Real> mean, cov;         // KT and KT × KT
    std::vector<Real> y, y_mean, y_cov;  // nT, nT and nT × nT
};

inline PathMoments path_moments(const GaussianPath& md) {
    const std::size_t T = md.T, n = md.n, K = n * (n * md.p + 1), KT = K * T, nT = n * T;
    std::vector<Real> mu(KT), Sigma(KT * KT), Hm(nT * KT, 0.0L), R(nT * nT, 0.0L), y(nT);
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t k = 0; k < K; ++k) mu[k + t * K] = md.b0[k];
    for (std::size_t s = 0; s < T; ++s)
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t j = 0; j < K; ++j)
                for (std::size_t i = 0; i < K; ++i) {
                    Real c = md.P0[i + j * K];
                    for (std::size_t r = 0; r <= std::min(s, t); ++r) c += Real(md.Q[r][i + j * K]);
                    Sigma[(i + s * K) + (j + t * K) * KT] = c;
                }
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
    pm.y = y;
    pm.y_mean = Hmu;
    pm.y_cov = S;
    return pm;
}

// The Gaussian log density of y_1..y_t (the first t·n elements of y), from
// the joint prior moments: differences of consecutive ones are the log
// densities of y_t given y_1..y_(t−1).
inline Real log_density_of_first(const PathMoments& pm, std::size_t n, std::size_t t) {
    const std::size_t m = n * t, all = pm.y.size();
    std::vector<Real> S(m * m), d(m);
    for (std::size_t j = 0; j < m; ++j) {
        d[j] = pm.y[j] - pm.y_mean[j];
        for (std::size_t i = 0; i < m; ++i) S[i + j * m] = pm.y_cov[i + j * all];
    }
    const std::vector<Real> Sd = times(inverse(S, m), d, m, 1, m);
    Real quadratic = 0.0L;
    for (std::size_t i = 0; i < m; ++i) quadratic += d[i] * Sd[i];
    const Real log_two_pi = std::log(2.0L * 3.141592653589793238462643383279502884L);
    return -0.5L * (Real(m) * log_two_pi + log_abs_det(S, m) + quadratic);
}

// c with P(|N(0, 1)| > c) = alpha, by bisection.
inline double two_sided_normal_bound(double alpha) {
    double lo = 0.0, hi = 40.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (std::erfc(mid / std::sqrt(2.0)) > alpha ? lo : hi) = mid;
    }
    return hi;
}

// The running sums of N draws of a path of `size` elements, each taken as
// its deviation from the exact mean: the sum per element and the sum of
// products per pair a ≤ b (upper triangle of a size × size array).
struct DrawSums {
    std::size_t draws = 0;
    std::vector<Real> sum, cross;
};

// Sums of `draws` paths; draw(out) writes the next path into out.
template <class Draw>
DrawSums sum_draws(const PathMoments& pm, std::size_t draws, Draw&& draw) {
    const std::size_t size = pm.mean.size();
    DrawSums s{draws, std::vector<Real>(size, 0.0L), std::vector<Real>(size * size, 0.0L)};
    std::vector<double> path(size);
    std::vector<Real> dev(size);
    for (std::size_t r = 0; r < draws; ++r) {
        draw(path.data());
        for (std::size_t a = 0; a < size; ++a) {
            dev[a] = Real(path[a]) - pm.mean[a];
            s.sum[a] += dev[a];
        }
        for (std::size_t b = 0; b < size; ++b)
            for (std::size_t a = 0; a <= b; ++a) s.cross[a + b * size] += dev[a] * dev[b];
    }
    return s;
}

// A statistic that is close to N(0, 1) when the draws have the exact
// moments, with what it measures.
struct Statistic {
    std::string what;
    double z;
};

// "beta_t(k)", 1-based, of path element a.
inline std::string path_element(std::size_t a, std::size_t K) {
    return "beta_" + std::to_string(a / K + 1) + "(" + std::to_string(a % K + 1) + ")";
}

// Per path element a the mean, z = (x̄_a − μ_a)/√(Σ_aa/N); per pair a ≤ b
// the covariance about the exact mean, z = (S_ab − Σ_ab)/√((Σ_aa·Σ_bb +
// Σ_ab²)/N), the exact variance of the mean of N products of a Gaussian
// pair.
inline std::vector<Statistic> against_exact(const PathMoments& pm, const DrawSums& s, std::size_t K) {
    const std::size_t size = pm.mean.size();
    const Real N = Real(s.draws);
    std::vector<Statistic> stats;
    for (std::size_t a = 0; a < size; ++a)
        stats.push_back(
            {"mean of " + path_element(a, K), double((s.sum[a] / N) / std::sqrt(pm.cov[a + a * size] / N))});
    for (std::size_t b = 0; b < size; ++b)
        for (std::size_t a = 0; a <= b; ++a) {
            const Real Sab = s.cross[a + b * size] / N, Cab = pm.cov[a + b * size];
            const Real sd = std::sqrt((pm.cov[a + a * size] * pm.cov[b + b * size] + Cab * Cab) / N);
            stats.push_back({"cov of " + path_element(a, K) + ", " + path_element(b, K), double((Sab - Cab) / sd)});
        }
    return stats;
}

// The same moments of two independent sets of draws against each other:
// z = (x̄_a − ȳ_a)/√(Σ_aa·(1/N + 1/M)), and for the covariances about the
// exact mean z = (S_ab − S'_ab)/√((Σ_aa·Σ_bb + Σ_ab²)·(1/N + 1/M)).
inline std::vector<Statistic> between(const PathMoments& pm, const DrawSums& x, const DrawSums& y, std::size_t K) {
    const std::size_t size = pm.mean.size();
    const Real N = Real(x.draws), M = Real(y.draws), w = 1.0L / N + 1.0L / M;
    std::vector<Statistic> stats;
    for (std::size_t a = 0; a < size; ++a)
        stats.push_back({"mean of " + path_element(a, K),
                         double((x.sum[a] / N - y.sum[a] / M) / std::sqrt(pm.cov[a + a * size] * w))});
    for (std::size_t b = 0; b < size; ++b)
        for (std::size_t a = 0; a <= b; ++a) {
            const Real Cab = pm.cov[a + b * size];
            const Real sd = std::sqrt((pm.cov[a + a * size] * pm.cov[b + b * size] + Cab * Cab) * w);
            stats.push_back({"cov of " + path_element(a, K) + ", " + path_element(b, K),
                             double((x.cross[a + b * size] / N - y.cross[a + b * size] / M) / sd)});
        }
    return stats;
}

// The largest |z| of a set, with its statistic.
inline Statistic worst(const std::vector<Statistic>& stats) {
    Statistic w{"none", 0.0};
    for (const Statistic& s : stats)
        if (std::fabs(s.z) > std::fabs(w.z)) w = s;
    return w;
}

}  // namespace tvp::test
