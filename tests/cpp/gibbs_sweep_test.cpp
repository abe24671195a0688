// The Gibbs sweep of both models (sampler/gibbs_sweep.hpp): its joint
// distribution with the data ("getting it right"), injected faults that
// check must catch, its refusals, and its bits on every kernel path and
// against a recorded pattern.
//
// The joint-distribution check (Geweke 2004, the successive-conditional
// simulator, in R independent chains): θ ~ prior and y ~ p(y | θ), then m
// times θ ← one sweep given y and y ~ p(y | θ). A sweep that keeps p(θ | y)
// invariant keeps the joint invariant, so each chain ends at a draw of the
// prior again, and for every scalar functional g the difference g(end) −
// g(start) has mean 0: the end's moments are the prior's, drawn directly at
// the start. The chains are independent, so the z statistic of the R
// differences' mean is normal in the limit, with no correction for
// autocorrelation; pairing removes most of g's prior variance. The prior and
// the data are drawn here from the model's definition with the standard
// library's generator, independently of the sampler's code and stream.
//
// Family-wise false alarm: every statistic of the nine passing checks (12
// of the homoskedastic model, 15 of the stochastic-volatility one with each
// mixture, 9 of the same with three series, 18 of the stochastic-volatility
// model with a drifting Q and 15 of the homoskedastic one with it, 13 of
// drifting A_t and 11 of it with three series, 16 of drifting A_t with a
// drifting Q: statistics_of_the_checks, 124) at the
// two-sided level 1e-4 / 124 (Bonferroni), |z| < 4.93: a correct sweep fails one of them
// with probability at most 1e-4 while the statistics are normal (the tail
// of a mean of 20,000 independent differences is close to the normal's;
// the two-sided tail has no first-order skewness term). The seeds are
// fixed, so with one standard library (whose normal distribution draws the
// reference's deviates) the test either always passes or never does. The
// faults run
// through the same check at the same threshold and must fail it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "numeric/failure.hpp"
#include "numeric/kernel_paths.hpp"
#include "numeric/normal_stream.hpp"
#include "quorvel/quorvel.hpp"
#include "recorded_deviates.hpp"
#include "sampler/drifting_relations.hpp"
#include "sampler/gibbs_sweep.hpp"
#include "tramid/tramid.hpp"
#include "tramsim/tramsim.hpp"
#include "vexlo/vexlo.hpp"
#include "vexsim/vexsim.hpp"

namespace tvp {
namespace {

using test::bit_patterns;

// ---- small dense helpers of the reference draws (column-major, order m) ----

std::vector<double> cholesky_lower(const std::vector<double>& S, std::size_t m) {
    std::vector<double> L(m * m, 0.0);
    for (std::size_t j = 0; j < m; ++j)
        for (std::size_t i = j; i < m; ++i) {
            double s = S[i + j * m];
            for (std::size_t k = 0; k < j; ++k) s -= L[i + k * m] * L[j + k * m];
            L[i + j * m] = i == j ? std::sqrt(s) : s / L[j + j * m];
        }
    return L;
}

std::vector<double> inverse_of(std::vector<double> A, std::size_t m) {
    std::vector<double> X(m * m, 0.0);
    for (std::size_t i = 0; i < m; ++i) X[i + i * m] = 1.0;
    for (std::size_t k = 0; k < m; ++k) {
        std::size_t p = k;
        for (std::size_t i = k + 1; i < m; ++i)
            if (std::fabs(A[i + k * m]) > std::fabs(A[p + k * m])) p = i;
        for (std::size_t j = 0; j < m; ++j) {
            std::swap(A[k + j * m], A[p + j * m]);
            std::swap(X[k + j * m], X[p + j * m]);
        }
        const double d = A[k + k * m];
        for (std::size_t j = 0; j < m; ++j) {
            A[k + j * m] /= d;
            X[k + j * m] /= d;
        }
        for (std::size_t i = 0; i < m; ++i) {
            if (i == k) continue;
            const double f = A[i + k * m];
            for (std::size_t j = 0; j < m; ++j) {
                A[i + j * m] -= f * A[k + j * m];
                X[i + j * m] -= f * X[k + j * m];
            }
        }
    }
    return X;
}

// ---- the tiny model: n = 2, p = 1, T = 8, K = 6 ----

constexpr std::int32_t model_n = 2, model_p = 1, model_T = 8;

struct Problem {
    MeasurementModel measurement;
    ModelDims dims;
    std::vector<double> Y, Z;  // rewritten in place by simulate()
    std::vector<double> b0, P0, S_Q, S_Sigma, a0, Va0, logh_mean, logh_var, S_W, S_A, nu_A;
    double nu_Q, nu_Sigma, nu_W;
    const LogChiSquareMixture* mixture = &omori_mixture;
    StateCovariance covariance = StateCovariance::constant;
    PathDraw path = PathDraw::smoother;
    std::vector<double> B, logv_mean, logv_var, S_Wv;
    double nu_Wv;
    bool drifting_A = false;

    SweepModel model() const {
        SweepModel m;
        m.dims = dims;
        m.measurement = measurement;
        m.Y = Y;
        m.Z = Z;
        m.prior.b0 = b0;
        m.prior.P0 = P0;
        m.prior.S_Q = S_Q;
        m.prior.nu_Q = nu_Q;
        m.prior.S_Sigma = S_Sigma;
        m.prior.nu_Sigma = nu_Sigma;
        m.prior.a0 = a0;
        m.prior.Va0 = Va0;
        m.prior.logh_mean = logh_mean;
        m.prior.logh_var = logh_var;
        m.prior.S_W = S_W;
        m.prior.nu_W = nu_W;
        m.state_covariance = covariance;
        m.path = path;
        m.prior.B = B;
        m.prior.logv_mean = logv_mean;
        m.prior.logv_var = logv_var;
        m.prior.S_Wv = S_Wv;
        m.prior.nu_Wv = nu_Wv;
        m.prior.S_A = S_A;
        m.prior.nu_A = nu_A;
        m.drifting_A = drifting_A;
        m.mixture = mixture;
        // No offset: the toolbox's offset biases log h on purpose; without it
        // the check sees the conditionals alone.
        m.offset = 0.0;
        return m;
    }
};

// The prior of the toolbox's joint-distribution test (tests/toolbox/
// joint_model.m): own lags 0.3, intercepts 0; prior means Q = 1e-3·I,
// Σ = 0.5·I, W_i = 0.05; A(2,1) ~ N(0.3, 0.1). For a drifting Q: B unit
// lower triangular with −0.4 below the diagonal (so that the rotation
// matters), log v_k0 ~ N(log 1e-3, 0.25), prior mean Wv_k = 0.05.
Problem tiny_problem(MeasurementModel measurement, std::int32_t n = model_n, std::int32_t p = model_p,
                     std::int32_t T = model_T, StateCovariance covariance = StateCovariance::constant) {
    Problem pr;
    pr.measurement = measurement;
    pr.covariance = covariance;
    pr.dims = filter_dims(T, n, p);
    const std::size_t K = static_cast<std::size_t>(pr.dims.K), nn = static_cast<std::size_t>(n);
    const std::size_t k = K / nn;
    pr.Y.assign(nn * T, 0.0);
    pr.Z.assign(K * nn * T, 0.0);
    pr.b0.assign(K, 0.0);
    for (std::size_t i = 0; i < nn; ++i)
        if (p > 0) pr.b0[i * k + 1 + i] = 0.3;  // equation i's own first lag
    pr.P0.assign(K * K, 0.0);
    pr.S_Q.assign(K * K, 0.0);
    for (std::size_t i = 0; i < K; ++i) {
        pr.P0[i + i * K] = 0.01;
        pr.S_Q[i + i * K] = 3e-3;
    }
    pr.nu_Q = static_cast<double>(K) + 4;
    pr.S_Sigma.assign(nn * nn, 0.0);
    for (std::size_t i = 0; i < nn; ++i) pr.S_Sigma[i + i * nn] = 1.5;
    pr.nu_Sigma = static_cast<double>(n) + 4;
    for (std::size_t i = 1; i < nn; ++i) {
        for (std::size_t j = 0; j < i; ++j) pr.a0.push_back(j + 1 == i ? 0.3 : 0.0);
        for (std::size_t c = 0; c < i; ++c)
            for (std::size_t r = 0; r < i; ++r) pr.Va0.push_back(r == c ? 0.1 : 0.0);
    }
    for (std::size_t i = 0; i < nn; ++i) {
        pr.logh_mean.push_back(i == 0 ? 0.0 : -0.5);
        pr.logh_var.push_back(0.25);
        pr.S_W.push_back(0.2);
    }
    pr.nu_W = 6;
    pr.B.assign(K * K, 0.0);
    for (std::size_t i = 0; i < K; ++i) {
        pr.B[i + i * K] = 1.0;
        if (i > 0) pr.B[i + (i - 1) * K] = -0.4;
    }
    pr.logv_mean.assign(K, std::log(1e-3));
    pr.logv_var.assign(K, 0.25);
    pr.S_Wv.assign(K, 0.2);
    pr.nu_Wv = 6;
    // Drifting A_t (used when drifting_A is set): S_i ~ IW with ν_A,i = i + 4
    // and prior mean 0.004·I, a step of sd 0.06 a period.
    pr.nu_A.assign(nn, 0.0);
    for (std::size_t i = 1; i < nn; ++i) {
        pr.nu_A[i] = static_cast<double>(i) + 4;
        for (std::size_t c = 0; c < i; ++c)
            for (std::size_t r = 0; r < i; ++r) pr.S_A.push_back(r == c ? 0.004 * 3 : 0.0);
    }
    return pr;
}

Problem drifting_problem(std::int32_t n = model_n, std::int32_t p = model_p, std::int32_t T = model_T,
                         StateCovariance covariance = StateCovariance::constant) {
    Problem pr = tiny_problem(MeasurementModel::stochastic_volatility, n, p, T, covariance);
    pr.drifting_A = true;
    return pr;
}

// A draw of every parameter, as the sweep's state holds them.
struct Theta {
    std::vector<double> beta, beta0, Q, Sigma, A, logh, logh0, W, A_initial, S;
    std::vector<double> logv, logv0, Wv;
};

class Reference {
public:
    explicit Reference(std::uint64_t seed) : rng_(seed) {}
    double normal() { return normal_(rng_); }

    // IW(S, ν) from its definition: X⁻¹ a sum of ν outer products of
    // N(0, S⁻¹) vectors.
    std::vector<double> inverse_wishart(const std::vector<double>& S, std::size_t m, int nu) {
        const std::vector<double> C = cholesky_lower(inverse_of(S, m), m);
        std::vector<double> G(m * m, 0.0), v(m);
        for (int r = 0; r < nu; ++r) {
            for (std::size_t i = 0; i < m; ++i) v[i] = normal();
            std::vector<double> x(m, 0.0);
            for (std::size_t i = 0; i < m; ++i)
                for (std::size_t j = 0; j <= i; ++j) x[i] += C[i + j * m] * v[j];
            for (std::size_t j = 0; j < m; ++j)
                for (std::size_t i = 0; i < m; ++i) G[i + j * m] += x[i] * x[j];
        }
        std::vector<double> X = inverse_of(G, m);
        for (std::size_t j = 0; j < m; ++j)
            for (std::size_t i = 0; i < j; ++i) X[i + j * m] = X[j + i * m] = 0.5 * (X[i + j * m] + X[j + i * m]);
        return X;
    }

    Theta draw_prior(const Problem& pr) {
        const std::size_t K = static_cast<std::size_t>(pr.dims.K), n = static_cast<std::size_t>(pr.dims.n);
        const std::size_t T = static_cast<std::size_t>(pr.dims.T);
        Theta th;
        const std::vector<double> L0 = cholesky_lower(pr.P0, K);
        th.beta0 = correlated(L0, K);
        for (std::size_t i = 0; i < K; ++i) th.beta0[i] += pr.b0[i];
        th.beta.resize(K * T);
        std::vector<double> b = th.beta0;
        if (pr.covariance == StateCovariance::drifting) {
            // u_t = B⁻¹·(√v_t ⊙ ξ_t), so cov(u_t) = B⁻¹·diag(v_t)·B⁻ᵀ.
            draw_log_volatilities(pr.logv_mean, pr.logv_var, pr.S_Wv, pr.nu_Wv, K, T, th.logv0, th.logv, th.Wv);
            const std::vector<double> Binv = inverse_of(pr.B, K);
            std::vector<double> z(K);
            for (std::size_t t = 0; t < T; ++t) {
                for (std::size_t k = 0; k < K; ++k) z[k] = std::exp(0.5 * th.logv[k + t * K]) * normal();
                for (std::size_t i = 0; i < K; ++i) {
                    double u = 0.0;
                    for (std::size_t k = 0; k < K; ++k) u += Binv[i + k * K] * z[k];
                    th.beta[i + t * K] = b[i] = b[i] + u;
                }
            }
        } else {
            th.Q = inverse_wishart(pr.S_Q, K, static_cast<int>(pr.nu_Q));
            const std::vector<double> LQ = cholesky_lower(th.Q, K);
            for (std::size_t t = 0; t < T; ++t) {
                const std::vector<double> u = correlated(LQ, K);
                for (std::size_t i = 0; i < K; ++i) th.beta[i + t * K] = b[i] = b[i] + u[i];
            }
        }
        if (pr.measurement == MeasurementModel::stochastic_volatility) {
            th.A.assign(n * n, 0.0);
            for (std::size_t i = 0; i < n; ++i) {
                th.A[i + i * n] = 1.0;
                const std::vector<double> Va(pr.Va0.begin() + (i == 0 ? 0 : (i - 1) * i * (2 * i - 1) / 6),
                                             pr.Va0.begin() + i * (i + 1) * (2 * i + 1) / 6);
                if (i == 0) continue;
                const std::vector<double> a = correlated(cholesky_lower(Va, i), i);
                for (std::size_t j = 0; j < i; ++j) th.A[i + j * n] = pr.a0[i * (i - 1) / 2 + j] + a[j];
            }
            if (pr.drifting_A) draw_drifting_prior(pr, th);
            draw_log_volatilities(pr.logh_mean, pr.logh_var, pr.S_W, pr.nu_W, n, T, th.logh0, th.logh, th.W);
        } else {
            th.Sigma = inverse_wishart(pr.S_Sigma, n, static_cast<int>(pr.nu_Sigma));
        }
        return th;
    }

    // Drifting A_t: A_0 is the A drawn above; S_i ~ IW(S_A,i, ν_A,i), and
    // a_i,t = a_i,(t−1) + ζ_i,t, ζ_i,t ~ N(0, S_i); A becomes n × n × T.
    void draw_drifting_prior(const Problem& pr, Theta& th) {
        const std::size_t n = static_cast<std::size_t>(pr.dims.n), T = static_cast<std::size_t>(pr.dims.T);
        const std::vector<double> A0 = th.A;
        th.A.assign(n * n * T, 0.0);
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t i = 0; i < n; ++i) th.A[i + i * n + t * n * n] = 1.0;
        th.A_initial.clear();
        th.S.clear();
        for (std::size_t i = 1; i < n; ++i) {
            const std::size_t b = (i - 1) * i * (2 * i - 1) / 6;
            const std::vector<double> S = inverse_wishart(
                std::vector<double>(pr.S_A.begin() + b, pr.S_A.begin() + b + i * i), i, static_cast<int>(pr.nu_A[i]));
            th.S.insert(th.S.end(), S.begin(), S.end());
            const std::vector<double> L = cholesky_lower(S, i);
            std::vector<double> a(i);
            for (std::size_t j = 0; j < i; ++j) th.A_initial.push_back(a[j] = A0[i + j * n]);
            for (std::size_t t = 0; t < T; ++t) {
                const std::vector<double> z = correlated(L, i);
                for (std::size_t j = 0; j < i; ++j) th.A[i + j * n + t * n * n] = a[j] = a[j] + z[j];
            }
        }
    }

    // y_t = B_tᵀ·x_t + e_t with x_t = (1, y_(t−1)', …, y_(t−p)'), a zero
    // presample, B_t the k × n matrix of β_t (column i equation i), into
    // pr.Y and pr.Z (Z_t = kron(I_n, x_t)).
    void simulate(const Theta& th, Problem& pr) {
        const std::size_t K = static_cast<std::size_t>(pr.dims.K), n = static_cast<std::size_t>(pr.dims.n);
        const std::size_t T = static_cast<std::size_t>(pr.dims.T), p = static_cast<std::size_t>(pr.dims.p);
        const std::size_t k = K / n;
        std::fill(pr.Z.begin(), pr.Z.end(), 0.0);
        const bool sv = pr.measurement == MeasurementModel::stochastic_volatility;
        std::vector<double> Ainv =
            sv ? inverse_of(std::vector<double>(th.A.begin(), th.A.begin() + n * n), n) : std::vector<double>();
        const std::vector<double> LS = sv ? std::vector<double>() : cholesky_lower(th.Sigma, n);
        std::vector<double> x(k), z(n), e(n);
        for (std::size_t t = 0; t < T; ++t) {
            if (pr.drifting_A)  // A_t of period t+1
                Ainv = inverse_of(std::vector<double>(th.A.begin() + t * n * n, th.A.begin() + (t + 1) * n * n), n);
            x[0] = 1.0;
            for (std::size_t l = 1; l <= p; ++l)
                for (std::size_t v = 0; v < n; ++v) x[1 + (l - 1) * n + v] = t >= l ? pr.Y[v + (t - l) * n] : 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                z[i] = normal();
                if (sv) z[i] *= std::exp(0.5 * th.logh[i + t * n]);
            }
            const std::vector<double>& F = sv ? Ainv : LS;
            for (std::size_t i = 0; i < n; ++i) {
                e[i] = 0.0;
                for (std::size_t j = 0; j < n; ++j) e[i] += F[i + j * n] * z[j];
            }
            for (std::size_t i = 0; i < n; ++i) {
                double y = e[i];
                for (std::size_t r = 0; r < k; ++r) {
                    y += th.beta[i * k + r + t * K] * x[r];
                    pr.Z[i * k + r + i * K + t * K * n] = x[r];  // column i of slice t
                }
                pr.Y[i + t * n] = y;
            }
        }
    }

private:
    // m series: W_i = S_i / χ²(ν) as a sum of ν squares, x_i0 ~ N(μ_i, V_i),
    // then the random walk x_it (m × T, element (i, t) at i + t·m).
    void draw_log_volatilities(const std::vector<double>& mean, const std::vector<double>& var,
                               const std::vector<double>& S, double nu, std::size_t m, std::size_t T,
                               std::vector<double>& x0, std::vector<double>& x, std::vector<double>& W) {
        W.resize(m);
        for (std::size_t i = 0; i < m; ++i) {
            double chi2 = 0.0;
            for (int r = 0; r < static_cast<int>(nu); ++r) {
                const double z = normal();
                chi2 += z * z;
            }
            W[i] = S[i] / chi2;
        }
        x0.resize(m);
        x.resize(m * T);
        for (std::size_t i = 0; i < m; ++i) {
            double h = x0[i] = mean[i] + std::sqrt(var[i]) * normal();
            for (std::size_t t = 0; t < T; ++t) x[i + t * m] = h = h + std::sqrt(W[i]) * normal();
        }
    }

    std::vector<double> correlated(const std::vector<double>& L, std::size_t m) {
        std::vector<double> z(m), x(m, 0.0);
        for (double& v : z) v = normal();
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j <= i; ++j) x[i] += L[i + j * m] * z[j];
        return x;
    }

    std::mt19937_64 rng_;
    std::normal_distribution<double> normal_;
};

void put(const Theta& th, SweepState& s) {
    s.beta = th.beta;
    s.beta0 = th.beta0;
    if (!th.Q.empty()) s.Q = th.Q;
    if (!th.logv.empty()) {
        s.logv = th.logv;
        s.logv0 = th.logv0;
        s.Wv = th.Wv;
    }
    if (!th.Sigma.empty()) s.Sigma = th.Sigma;
    if (!th.A.empty()) {
        s.A = th.A;
        s.logh = th.logh;
        s.logh0 = th.logh0;
        s.W = th.W;
    }
    if (!th.S.empty()) {
        s.S = th.S;
        s.A_initial = th.A_initial;
    }
}

// The scalar functionals of the check, by name.
struct Functional {
    const char* name;
    std::function<double(const SweepState&)> g;
};

std::vector<Functional> functionals(MeasurementModel measurement) {
    const std::size_t K = 6, n = model_n, T = model_T;
    auto Q = [K](const SweepState& s, std::size_t i, std::size_t j) { return s.Q[i + j * K]; };
    std::vector<Functional> f = {
        {"beta(2,T)", [=](const SweepState& s) { return s.beta[1 + (T - 1) * K]; }},
        {"beta(6,T/2)", [=](const SweepState& s) { return s.beta[5 + (T / 2 - 1) * K]; }},
        {"beta(1,1)", [=](const SweepState& s) { return s.beta[0]; }},
        {"log Q11", [=](const SweepState& s) { return std::log(Q(s, 0, 0)); }},
        {"log Q55", [=](const SweepState& s) { return std::log(Q(s, 4, 4)); }},
        {"corr Q12", [=](const SweepState& s) { return Q(s, 0, 1) / std::sqrt(Q(s, 0, 0) * Q(s, 1, 1)); }},
        {"log tr Q",
         [=](const SweepState& s) {
             double t = 0.0;
             for (std::size_t i = 0; i < K; ++i) t += Q(s, i, i);
             return std::log(t);
         }},
    };
    if (measurement == MeasurementModel::homoskedastic) {
        auto S = [n](const SweepState& s, std::size_t i, std::size_t j) { return s.Sigma[i + j * n]; };
        f.push_back({"beta0(5)", [=](const SweepState& s) { return s.beta0[4]; }});
        f.push_back({"log Sigma11", [=](const SweepState& s) { return std::log(S(s, 0, 0)); }});
        f.push_back({"log Sigma22", [=](const SweepState& s) { return std::log(S(s, 1, 1)); }});
        f.push_back(
            {"corr Sigma12", [=](const SweepState& s) { return S(s, 0, 1) / std::sqrt(S(s, 0, 0) * S(s, 1, 1)); }});
        f.push_back(
            {"beta(2,T)^2", [=](const SweepState& s) { return s.beta[1 + (T - 1) * K] * s.beta[1 + (T - 1) * K]; }});
    } else {
        f.push_back({"A21", [=](const SweepState& s) { return s.A[1]; }});
        f.push_back({"A21^2", [=](const SweepState& s) { return s.A[1] * s.A[1]; }});
        f.push_back({"log W1", [=](const SweepState& s) { return std::log(s.W[0]); }});
        f.push_back({"log W2", [=](const SweepState& s) { return std::log(s.W[1]); }});
        f.push_back({"logh(1,T)", [=](const SweepState& s) { return s.logh[0 + (T - 1) * n]; }});
        f.push_back({"logh(2,T/2)", [=](const SweepState& s) { return s.logh[1 + (T / 2 - 1) * n]; }});
        f.push_back({"mean logh1", [=](const SweepState& s) {
                         double m = 0.0;
                         for (std::size_t t = 0; t < T; ++t) m += s.logh[t * n];
                         return m / T;
                     }});
        f.push_back({"logh0(2)", [=](const SweepState& s) { return s.logh0[1]; }});
    }
    return f;
}

// The two-sided threshold of level α for a standard normal: erfc(z/√2) = α,
// by bisection.
double two_sided_threshold(double alpha) {
    double lo = 0.0, hi = 40.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (std::erfc(mid / std::sqrt(2.0)) > alpha ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

constexpr double family_wise_level = 1e-4;
constexpr int drifting_both_statistics = 12 + 4;  // drifting_both_functionals()
constexpr int statistics_of_the_checks = 12 + 15 + 15 + 9 + 18 + 15 + 13 + 11 + drifting_both_statistics;
const double z_threshold = two_sided_threshold(family_wise_level / statistics_of_the_checks);

using Sweep = std::function<void(const SweepModel&, SweepState&, SweepWorkspace&, DeviateSource&, Diagnostics&)>;

struct JointResult {
    std::vector<std::string> names;
    std::vector<double> z;
    std::vector<std::string> failed;
    std::string figures() const {
        std::string s;
        for (std::size_t i = 0; i < z.size(); ++i) s += names[i] + " " + std::to_string(z[i]) + "; ";
        return s + "|z| must stay below " + std::to_string(z_threshold);
    }
};

// The check on a problem (its arrays rewritten in place by each draw of
// the data) with the functionals f.
JointResult joint_check(Problem pr, const std::vector<Functional>& f, const Sweep& sweep, int chains, int steps,
                        std::uint64_t seed) {
    const SweepModel model = pr.model();  // views pr's arrays, which simulate() rewrites in place
    SweepWorkspace work(model);
    SweepState state(model);
    NormalStream stream(chain_seed(seed, 0));
    Reference reference(chain_seed(seed, 1));
    IgnoreDiagnostics ignore;
    const std::size_t G = f.size();
    std::vector<double> sum(G, 0.0), squares(G, 0.0), g0(G);
    for (int r = 0; r < chains; ++r) {
        const Theta theta = reference.draw_prior(pr);
        reference.simulate(theta, pr);
        put(theta, state);
        for (std::size_t j = 0; j < G; ++j) g0[j] = f[j].g(state);
        for (int s = 0; s < steps; ++s) {
            sweep(model, state, work, stream, ignore);
            Theta now{state.beta, state.beta0,     state.Q, state.Sigma, state.A,     state.logh, state.logh0,
                      state.W,    state.A_initial, state.S, state.logv,  state.logv0, state.Wv};
            reference.simulate(now, pr);
        }
        for (std::size_t j = 0; j < G; ++j) {
            const double d = f[j].g(state) - g0[j];
            sum[j] += d;
            squares[j] += d * d;
        }
    }
    JointResult res;
    for (std::size_t j = 0; j < G; ++j) {
        const double mean = sum[j] / chains;
        const double variance = (squares[j] - chains * mean * mean) / (chains - 1);
        res.names.push_back(f[j].name);
        res.z.push_back(mean / std::sqrt(variance / chains));
        if (!(std::fabs(res.z.back()) < z_threshold)) res.failed.push_back(f[j].name);
    }
    return res;
}

JointResult joint_check(MeasurementModel measurement, const Sweep& sweep, int chains, int steps, std::uint64_t seed) {
    return joint_check(tiny_problem(measurement), functionals(measurement), sweep, chains, steps, seed);
}

// Three series and no lag (K = 3): the rows of A of one and two
// regressors, and the third series' volatility.
std::vector<Functional> three_series_functionals() {
    const std::size_t K = 3, n = 3, T = model_T;
    return {
        {"A21", [=](const SweepState& s) { return s.A[1]; }},
        {"A31", [=](const SweepState& s) { return s.A[2]; }},
        {"A32", [=](const SweepState& s) { return s.A[2 + n]; }},
        {"A31^2", [=](const SweepState& s) { return s.A[2] * s.A[2]; }},
        {"A32^2", [=](const SweepState& s) { return s.A[2 + n] * s.A[2 + n]; }},
        {"A31*A32", [=](const SweepState& s) { return s.A[2] * s.A[2 + n]; }},
        {"log W3", [=](const SweepState& s) { return std::log(s.W[2]); }},
        {"logh(3,T)", [=](const SweepState& s) { return s.logh[2 + (T - 1) * n]; }},
        {"log Q33", [=](const SweepState& s) { return std::log(s.Q[2 + 2 * K]); }},
    };
}

// A drifting Q: the functionals of the model with a constant Q, Q's own
// replaced by those of log v and Wv.
std::vector<Functional> drifting_Q_functionals(MeasurementModel measurement) {
    const std::size_t K = 6, T = model_T;
    std::vector<Functional> f;
    for (const Functional& g : functionals(measurement))
        if (std::string(g.name).find('Q') == std::string::npos) f.push_back(g);
    f.push_back({"log Wv1", [=](const SweepState& s) { return std::log(s.Wv[0]); }});
    f.push_back({"log Wv4", [=](const SweepState& s) { return std::log(s.Wv[3]); }});
    f.push_back({"logv(1,T)", [=](const SweepState& s) { return s.logv[0 + (T - 1) * K]; }});
    f.push_back({"logv(5,T/2)", [=](const SweepState& s) { return s.logv[4 + (T / 2 - 1) * K]; }});
    f.push_back({"mean logv2", [=](const SweepState& s) {
                     double m = 0.0;
                     for (std::size_t t = 0; t < T; ++t) m += s.logv[1 + t * K];
                     return m / T;
                 }});
    f.push_back({"logv0(3)", [=](const SweepState& s) { return s.logv0[2]; }});
    f.push_back(
        {"beta(3,T)^2", [=](const SweepState& s) { return s.beta[2 + (T - 1) * K] * s.beta[2 + (T - 1) * K]; }});
    return f;
}

Problem drifting_Q_problem(MeasurementModel measurement) {
    return tiny_problem(measurement, model_n, model_p, model_T, StateCovariance::drifting);
}

// Drifting A_t, two series: A_t(2,1) at both ends and on average, A_0, S_1
// and functionals of the coefficients and the volatilities, which the
// path step now draws given A_t.
std::vector<Functional> drifting_functionals() {
    const std::size_t K = 6, n = model_n, T = model_T, nn = n * n;
    auto a = [=](const SweepState& s, std::size_t t) { return s.A[1 + (t - 1) * nn]; };  // A_t(2,1)
    return {
        {"A_1(2,1)", [=](const SweepState& s) { return a(s, 1); }},
        {"A_T(2,1)", [=](const SweepState& s) { return a(s, T); }},
        {"A_T(2,1)^2", [=](const SweepState& s) { return a(s, T) * a(s, T); }},
        {"A_0(2,1)", [=](const SweepState& s) { return s.A_initial[0]; }},
        {"(A_T - A_1)^2", [=](const SweepState& s) { return (a(s, T) - a(s, 1)) * (a(s, T) - a(s, 1)); }},
        {"mean A_t(2,1)",
         [=](const SweepState& s) {
             double m = 0.0;
             for (std::size_t t = 1; t <= T; ++t) m += a(s, t);
             return m / T;
         }},
        {"log S_1", [=](const SweepState& s) { return std::log(s.S[0]); }},
        {"beta(2,T)", [=](const SweepState& s) { return s.beta[1 + (T - 1) * K]; }},
        {"log Q11", [=](const SweepState& s) { return std::log(s.Q[0]); }},
        {"log W2", [=](const SweepState& s) { return std::log(s.W[1]); }},
        {"logh(2,T)", [=](const SweepState& s) { return s.logh[1 + (T - 1) * n]; }},
        {"logh(1,1)", [=](const SweepState& s) { return s.logh[0]; }},
        {"logh0(2)", [=](const SweepState& s) { return s.logh0[1]; }},
    };
}

// Drifting A_t, three series and no lag: row 3's path of two elements and
// its 2 × 2 S_2 (packed after S_1: S_2(1,1), S_2(2,1), S_2(1,2), S_2(2,2)).
std::vector<Functional> drifting_three_series_functionals() {
    const std::size_t n = 3, T = model_T, nn = n * n;
    auto A = [=](const SweepState& s, std::size_t t, std::size_t i, std::size_t j) {
        return s.A[(i - 1) + (j - 1) * n + (t - 1) * nn];
    };
    return {
        {"A_T(3,1)", [=](const SweepState& s) { return A(s, T, 3, 1); }},
        {"A_T(3,2)", [=](const SweepState& s) { return A(s, T, 3, 2); }},
        {"A_1(3,2)", [=](const SweepState& s) { return A(s, 1, 3, 2); }},
        {"A_T(3,1)*A_T(3,2)", [=](const SweepState& s) { return A(s, T, 3, 1) * A(s, T, 3, 2); }},
        {"A_0(3,2)", [=](const SweepState& s) { return s.A_initial[2]; }},
        {"A_T/2(2,1)", [=](const SweepState& s) { return A(s, T / 2, 2, 1); }},
        {"log S_2(1,1)", [=](const SweepState& s) { return std::log(s.S[1]); }},
        {"log S_2(2,2)", [=](const SweepState& s) { return std::log(s.S[4]); }},
        {"corr S_2", [=](const SweepState& s) { return s.S[2] / std::sqrt(s.S[1] * s.S[4]); }},
        {"logh(3,T)", [=](const SweepState& s) { return s.logh[2 + (T - 1) * n]; }},
        {"log W3", [=](const SweepState& s) { return std::log(s.W[2]); }},
    };
}

constexpr int joint_chains = 20000;
constexpr int joint_steps = 5;

TEST(GibbsSweep, HomoskedasticSweepKeepsTheJointDistribution) {
    const JointResult res = joint_check(MeasurementModel::homoskedastic, gibbs_sweep, joint_chains, joint_steps, 11);
    EXPECT_TRUE(res.failed.empty()) << res.figures();
    RecordProperty("z", res.figures());
}

TEST(GibbsSweep, StochasticVolatilitySweepKeepsTheJointDistribution) {
    const JointResult res =
        joint_check(MeasurementModel::stochastic_volatility, gibbs_sweep, joint_chains, joint_steps, 12);
    EXPECT_TRUE(res.failed.empty()) << res.figures();
    RecordProperty("z", res.figures());
}

// ---- injected faults: the same check, the same threshold, must fail ----

// A prior with one degree of freedom fewer where a step reads it: that
// step's draw then has ν + T − 1 degrees of freedom in place of ν + T.
SweepModel with_fewer_degrees(SweepModel m, double SweepPrior::*nu) {
    m.prior.*nu = m.prior.*nu - 1.0;
    return m;
}

const Sweep wrong_degrees_of_Q = [](const SweepModel& m, SweepState& s, SweepWorkspace& w, DeviateSource& d,
                                    Diagnostics& diag) {
    SweepSteps::path(m, s, w, d, diag);
    SweepSteps::initial_coefficients(m, s, w, d);
    SweepSteps::state_covariance(with_fewer_degrees(m, &SweepPrior::nu_Q), s, w, d);
    SweepSteps::measurement_covariance(m, s, w, d);
};

const Sweep without_initial_coefficients = [](const SweepModel& m, SweepState& s, SweepWorkspace& w, DeviateSource& d,
                                              Diagnostics& diag) {
    SweepSteps::path(m, s, w, d, diag);
    SweepSteps::state_covariance(m, s, w, d);  // with the β_0 of the start
    SweepSteps::measurement_covariance(m, s, w, d);
};

const Sweep wrong_degrees_of_W = [](const SweepModel& m, SweepState& s, SweepWorkspace& w, DeviateSource& d,
                                    Diagnostics& diag) {
    SweepSteps::path(m, s, w, d, diag);
    SweepSteps::initial_coefficients(m, s, w, d);
    SweepSteps::state_covariance(m, s, w, d);
    SweepSteps::contemporaneous_relations(m, s, w, d);
    SweepSteps::mixture_indicators(m, s, w, d);
    SweepSteps::log_volatilities(with_fewer_degrees(m, &SweepPrior::nu_W), s, w, d);
};

// The log-volatilities given the indicators of the sweep before (those of
// the previous chain, with its other data, at a chain's first sweep): y* is
// formed from the current residuals, but the indicators drawn with it are
// dropped.
const Sweep stale_indicators = [](const SweepModel& m, SweepState& s, SweepWorkspace& w, DeviateSource& d,
                                  Diagnostics& diag) {
    SweepSteps::path(m, s, w, d, diag);
    SweepSteps::initial_coefficients(m, s, w, d);
    SweepSteps::state_covariance(m, s, w, d);
    SweepSteps::contemporaneous_relations(m, s, w, d);
    const std::vector<std::int32_t> before = s.indicators;
    SweepSteps::mixture_indicators(m, s, w, d);
    s.indicators = before;
    SweepSteps::log_volatilities(m, s, w, d);
};

TEST(GibbsSweep, StochasticVolatilitySweepWithSevenComponentsKeepsTheJointDistribution) {
    Problem pr = tiny_problem(MeasurementModel::stochastic_volatility);
    pr.mixture = &kim_shephard_chib_mixture;
    const JointResult res = joint_check(pr, functionals(MeasurementModel::stochastic_volatility), gibbs_sweep,
                                        joint_chains, joint_steps, 15);
    EXPECT_TRUE(res.failed.empty()) << res.figures();
    RecordProperty("z", res.figures());
}

TEST(GibbsSweep, StochasticVolatilitySweepOfThreeSeriesKeepsTheJointDistribution) {
    const JointResult res = joint_check(tiny_problem(MeasurementModel::stochastic_volatility, 3, 0),
                                        three_series_functionals(), gibbs_sweep, joint_chains, joint_steps, 14);
    EXPECT_TRUE(res.failed.empty()) << res.figures();
    RecordProperty("z", res.figures());
}

// The homoskedastic model with a drifting Q in half the chains: its steps
// are those of the two checks beside it, and the sanitizers' build runs
// these checks too.
TEST(GibbsSweep, DriftingCovarianceSweepsKeepTheJointDistribution) {
    struct Check {
        MeasurementModel measurement;
        int chains;
    };
    for (const Check& c : {Check{MeasurementModel::stochastic_volatility, joint_chains},
                           Check{MeasurementModel::homoskedastic, joint_chains / 2}}) {
        const MeasurementModel measurement = c.measurement;
        const JointResult res = joint_check(drifting_Q_problem(measurement), drifting_Q_functionals(measurement),
                                            gibbs_sweep, c.chains, joint_steps, 16);
        EXPECT_TRUE(res.failed.empty()) << res.figures();
        RecordProperty(measurement == MeasurementModel::homoskedastic ? "homoskedastic z" : "sv z", res.figures());
    }
}

// The faults of a drifting Q's step, in the sweep of the stochastic-
// volatility model.
Sweep drifting_sweep_with(const std::function<SweepModel(const SweepModel&)>& of_the_step) {
    return [of_the_step](const SweepModel& m, SweepState& s, SweepWorkspace& w, DeviateSource& d, Diagnostics& diag) {
        SweepSteps::path(m, s, w, d, diag);
        SweepSteps::initial_coefficients(m, s, w, d);
        SweepSteps::coefficient_volatilities(of_the_step(m), s, w, d);
        SweepSteps::contemporaneous_relations(m, s, w, d);
        SweepSteps::mixture_indicators(m, s, w, d);
        SweepSteps::log_volatilities(m, s, w, d);
    };
}

TEST(GibbsSweep, DriftingASweepKeepsTheJointDistribution) {
    const JointResult res =
        joint_check(drifting_problem(), drifting_functionals(), gibbs_sweep, joint_chains, joint_steps, 16);
    EXPECT_TRUE(res.failed.empty()) << res.figures();
    RecordProperty("z", res.figures());
}

TEST(GibbsSweep, DriftingASweepOfThreeSeriesKeepsTheJointDistribution) {
    const JointResult res = joint_check(drifting_problem(3, 0), drifting_three_series_functionals(), gibbs_sweep,
                                        joint_chains, joint_steps, 17);
    EXPECT_TRUE(res.failed.empty()) << res.figures();
    RecordProperty("z", res.figures());
}

// Drifting A_t with a drifting Q: the path step on A_t·y_t and Z_t·A_tᵀ
// with the drifting Q's form, then each model's own steps. The functionals
// of drifting A_t without Q's, and those of log v and Wv.
std::vector<Functional> drifting_both_functionals() {
    const std::size_t K = 6, T = model_T;
    std::vector<Functional> f;
    for (const Functional& g : drifting_functionals())
        if (std::string(g.name).find('Q') == std::string::npos) f.push_back(g);
    f.push_back({"log Wv1", [=](const SweepState& s) { return std::log(s.Wv[0]); }});
    f.push_back({"logv(1,T)", [=](const SweepState& s) { return s.logv[0 + (T - 1) * K]; }});
    f.push_back({"mean logv2", [=](const SweepState& s) {
                     double m = 0.0;
                     for (std::size_t t = 0; t < T; ++t) m += s.logv[1 + t * K];
                     return m / T;
                 }});
    f.push_back({"logv0(3)", [=](const SweepState& s) { return s.logv0[2]; }});
    return f;
}

TEST(GibbsSweep, DriftingAWithADriftingQSweepKeepsTheJointDistribution) {
    const JointResult res = joint_check(drifting_problem(model_n, model_p, model_T, StateCovariance::drifting),
                                        drifting_both_functionals(), gibbs_sweep, joint_chains, joint_steps, 18);
    EXPECT_EQ(res.z.size(), static_cast<std::size_t>(drifting_both_statistics));
    EXPECT_TRUE(res.failed.empty()) << res.figures();
    RecordProperty("z", res.figures());
}

// The residuals e_t = y_t − Z_tᵀ·β_t of the state's path, by hand.
std::vector<double> residuals_by_hand(const SweepModel& m, const SweepState& s) {
    const std::size_t T = static_cast<std::size_t>(m.dims.T), n = static_cast<std::size_t>(m.dims.n),
                      K = static_cast<std::size_t>(m.dims.K);
    std::vector<double> E(n * T);
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t i = 0; i < n; ++i) {
            double fit = 0.0;
            for (std::size_t r = 0; r < K; ++r) fit += m.Z[r + i * K + t * K * n] * s.beta[r + t * K];
            E[i + t * n] = m.Y[i + t * n] - fit;
        }
    return E;
}

// The rows of A_t drawn from the residuals of the period before (the
// first period's own): the regression of each row on the wrong period's e.
Sweep drifting_rows_of_the_period_before(const ModelDims& dims) {
    const auto rows_work = std::make_shared<DriftingRelationsWork>(dims);
    return [rows_work](const SweepModel& m, SweepState& s, SweepWorkspace& w, DeviateSource& d, Diagnostics& diag) {
        SweepSteps::path(m, s, w, d, diag);
        SweepSteps::initial_coefficients(m, s, w, d);
        SweepSteps::state_covariance(m, s, w, d);
        const std::size_t n = static_cast<std::size_t>(m.dims.n);
        const std::vector<double> E = residuals_by_hand(m, s);
        std::vector<double> before = E;
        for (std::size_t e = n; e < E.size(); ++e) before[e] = E[e - n];
        draw_drifting_rows(m, before.data(), s, *rows_work, d);
        SweepSteps::mixture_indicators(m, s, w, d);
        SweepSteps::log_volatilities(m, s, w, d);
    };
}

const std::vector<double> identity_6 = [] {
    std::vector<double> I(36, 0.0);
    for (std::size_t i = 0; i < 6; ++i) I[i + i * 6] = 1.0;
    return I;
}();

// In a quarter of the chains: at the full count each fault moves some z
// beyond 30, so a quarter (z beyond 15) is far past the threshold still.
TEST(GibbsSweep, TheJointCheckCatchesInjectedFaultsOfADriftingCovariance) {
    struct Fault {
        const char* what;
        Sweep sweep;
    };
    const Fault faults[] = {
        {"Wv with nu_Wv + T - 1 degrees of freedom",
         drifting_sweep_with([](const SweepModel& m) { return with_fewer_degrees(m, &SweepPrior::nu_Wv); })},
        {"the steps not rotated by B (z_t = beta_t - beta_(t-1))", drifting_sweep_with([](const SweepModel& m) {
             SweepModel unrotated = m;
             unrotated.prior.B = identity_6;
             return unrotated;
         })},
    };
    const MeasurementModel sv = MeasurementModel::stochastic_volatility;
    for (const Fault& f : faults) {
        const JointResult res =
            joint_check(drifting_Q_problem(sv), drifting_Q_functionals(sv), f.sweep, joint_chains / 4, joint_steps, 17);
        EXPECT_FALSE(res.failed.empty()) << f.what << ": " << res.figures();
        RecordProperty(f.what, res.figures());
    }
}

// S_i with ν_A,i + T − 1 degrees of freedom in place of ν_A,i + T.
const Sweep wrong_degrees_of_S = [](const SweepModel& m, SweepState& s, SweepWorkspace& w, DeviateSource& d,
                                    Diagnostics& diag) {
    std::vector<double> fewer(m.prior.nu_A.data, m.prior.nu_A.data + m.prior.nu_A.size);
    for (double& nu : fewer) nu -= 1.0;
    SweepModel faulty = m;
    faulty.prior.nu_A = fewer;
    SweepSteps::path(m, s, w, d, diag);
    SweepSteps::initial_coefficients(m, s, w, d);
    SweepSteps::state_covariance(m, s, w, d);
    SweepSteps::drifting_relations(faulty, s, w, d);
    SweepSteps::mixture_indicators(m, s, w, d);
    SweepSteps::log_volatilities(m, s, w, d);
};

TEST(GibbsSweep, TheJointCheckCatchesInjectedFaults) {
    struct Fault {
        const char* what;
        Problem problem;
        Sweep sweep;
    };
    const Problem homoskedastic = tiny_problem(MeasurementModel::homoskedastic);
    const Problem sv = tiny_problem(MeasurementModel::stochastic_volatility);
    const Problem drifting = drifting_problem();
    const Fault faults[] = {
        {"Q with nu_Q + T - 1 degrees of freedom", homoskedastic, wrong_degrees_of_Q},
        {"no draw of beta_0", homoskedastic, without_initial_coefficients},
        {"W with nu_W + T - 1 degrees of freedom", sv, wrong_degrees_of_W},
        {"the indicators of the sweep before", sv, stale_indicators},
        {"A_t's rows on the residuals of the period before", drifting,
         drifting_rows_of_the_period_before(drifting.dims)},
        {"S_i with nu_A + T - 1 degrees of freedom", drifting, wrong_degrees_of_S},
    };
    for (const Fault& f : faults) {
        const std::vector<Functional> g =
            f.problem.drifting_A ? drifting_functionals() : functionals(f.problem.measurement);
        const JointResult res = joint_check(f.problem, g, f.sweep, joint_chains, joint_steps, 13);
        EXPECT_FALSE(res.failed.empty()) << f.what << ": " << res.figures();
        RecordProperty(f.what, res.figures());
    }
}

// ---- the log-volatility path given the indicators: its exact moments ----

// The draw of a log-volatility path is linear in its T normals: zero
// normals give the mean of log h_i1..log h_iT given y* and the indicators,
// and the responses to each unit normal, summed as outer products, their
// covariance. Both against the Gaussian posterior formed densely: the prior
// covariance V_i + min(t, s)·W_i, mean μ_i, observations y*_it − m_(s_it)
// with variances v_(s_it).
TEST(GibbsSweep, TheLogVolatilityPathHasItsExactMoments) {
    Problem pr = tiny_problem(MeasurementModel::stochastic_volatility);
    Reference reference(21);
    const Theta theta = reference.draw_prior(pr);
    reference.simulate(theta, pr);
    const SweepModel model = pr.model();
    SweepWorkspace work(model);
    SweepState start(model);
    put(theta, start);
    NormalStream stream(22);
    SweepSteps::mixture_indicators(model, start, work, stream);
    const std::size_t n = model_n, T = model_T;
    // y* as the step formed it, from the same residuals.
    std::vector<double> ystar(n * T);
    {
        std::vector<double> E(n * T);
        const std::size_t K = 6;
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t i = 0; i < n; ++i) {
                double fit = 0.0;
                for (std::size_t r = 0; r < K; ++r) fit += pr.Z[r + i * K + t * K * n] * theta.beta[r + t * K];
                E[i + t * n] = pr.Y[i + t * n] - fit;
            }
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t i = 0; i < n; ++i) {
                double e = 0.0;
                for (std::size_t j = 0; j < n; ++j) e += theta.A[i + j * n] * E[j + t * n];
                ystar[i + t * n] = std::log(e * e);
            }
    }
    // The path of every series from the given normals (n·T of them, then
    // ordinary normals for log h_0 and W).
    auto paths = [&](const std::vector<double>& path_normals) {
        SweepState s = start;
        std::vector<double> xi = path_normals;
        const std::vector<double> rest = test::normal_deviates(1000, 23);
        xi.insert(xi.end(), rest.begin(), rest.end());
        test::RecordedDeviates source(xi);
        SweepWorkspace& w = work;
        SweepSteps::log_volatilities(model, s, w, source);
        return s.logh;
    };
    const std::vector<double> mean = paths(std::vector<double>(n * T, 0.0));
    std::vector<std::vector<double>> response(n * T);
    for (std::size_t u = 0; u < n * T; ++u) {
        std::vector<double> unit(n * T, 0.0);
        unit[u] = 1.0;
        response[u] = paths(unit);
        for (std::size_t e = 0; e < n * T; ++e) response[u][e] -= mean[e];
    }
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE("series " + std::to_string(i + 1));
        std::vector<double> prior(T * T), precision(T * T), y(T), v(T);
        for (std::size_t t = 0; t < T; ++t) {
            const std::size_t c = static_cast<std::size_t>(start.indicators[i + t * n]);
            y[t] = ystar[i + t * n] - omori_mixture.mean[c];
            v[t] = omori_mixture.variance[c];
            for (std::size_t r = 0; r < T; ++r)
                prior[t + r * T] = pr.logh_var[i] + static_cast<double>(std::min(t, r) + 1) * start.W[i];
        }
        const std::vector<double> prior_inverse = inverse_of(prior, T);
        precision = prior_inverse;
        for (std::size_t t = 0; t < T; ++t) precision[t + t * T] += 1.0 / v[t];
        const std::vector<double> covariance = inverse_of(precision, T);
        std::vector<double> rhs(T), exact_mean(T, 0.0);
        for (std::size_t t = 0; t < T; ++t) {
            rhs[t] = y[t] / v[t];
            for (std::size_t r = 0; r < T; ++r) rhs[t] += prior_inverse[t + r * T] * pr.logh_mean[i];
        }
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t r = 0; r < T; ++r) exact_mean[t] += covariance[t + r * T] * rhs[r];
        for (std::size_t t = 0; t < T; ++t) {
            EXPECT_NEAR(mean[i + t * n], exact_mean[t], 1e-10) << "mean of period " << t + 1;
            for (std::size_t r = 0; r < T; ++r) {
                double c = 0.0;
                for (std::size_t u = 0; u < n * T; ++u) c += response[u][i + t * n] * response[u][i + r * n];
                EXPECT_NEAR(c, covariance[t + r * T], 1e-10) << "covariance of periods " << t + 1 << ", " << r + 1;
            }
        }
    }
}

// ---- A's rows given the path and the volatilities: their exact moments ----

// Each row's draw is linear in its normals: zero normals give the mean of
// the row's conditional, unit normals its covariance (rows independent:
// the responses of one row's normals leave the other rows alone). Against
// the regression formed densely: V_i = (Va0_i⁻¹ + Σ_t x_t·x_tᵀ/h_it)⁻¹,
// mean V_i·(Va0_i⁻¹·a0_i + Σ_t x_t·e_it/h_it), x_t = −(e_1t, …, e_(i−1)t).
TEST(GibbsSweep, TheRowsOfAHaveTheirExactMoments) {
    Problem pr = tiny_problem(MeasurementModel::stochastic_volatility, 3, 0);
    Reference reference(31);
    const Theta theta = reference.draw_prior(pr);
    reference.simulate(theta, pr);
    const SweepModel model = pr.model();
    SweepWorkspace work(model);
    SweepState start(model);
    put(theta, start);
    const std::size_t n = 3, T = model_T, free = 3;  // K = n for p = 0; free elements a21, a31, a32
    std::vector<double> E(n * T);
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t i = 0; i < n; ++i) E[i + t * n] = pr.Y[i + t * n] - theta.beta[i + t * n];  // Z_t = I
    auto rows = [&](const std::vector<double>& xi) {
        SweepState s = start;
        test::RecordedDeviates source(xi);
        SweepSteps::contemporaneous_relations(model, s, work, source);
        EXPECT_EQ(source.taken, free);
        return std::vector<double>{s.A[1], s.A[2], s.A[2 + n]};  // A(2,1), A(3,1), A(3,2)
    };
    const std::vector<double> mean = rows(std::vector<double>(free, 0.0));
    std::vector<std::vector<double>> response(free);
    for (std::size_t u = 0; u < free; ++u) {
        std::vector<double> unit(free, 0.0);
        unit[u] = 1.0;
        response[u] = rows(unit);
        for (std::size_t e = 0; e < free; ++e) response[u][e] -= mean[e];
    }
    std::size_t at = 0;  // the row's first free element in mean
    for (std::size_t i = 1; i < n; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        std::vector<double> Va(pr.Va0.begin() + (i - 1) * i * (2 * i - 1) / 6,
                               pr.Va0.begin() + i * (i + 1) * (2 * i + 1) / 6);
        const std::vector<double> P = inverse_of(Va, i);
        std::vector<double> precision = P, rhs(i, 0.0);
        for (std::size_t j = 0; j < i; ++j)
            for (std::size_t l = 0; l < i; ++l) rhs[j] += P[j + l * i] * pr.a0[i * (i - 1) / 2 + l];
        for (std::size_t t = 0; t < T; ++t) {
            const double w = std::exp(-theta.logh[i + t * n]);
            for (std::size_t j = 0; j < i; ++j) {
                rhs[j] += w * -E[j + t * n] * E[i + t * n];
                for (std::size_t l = 0; l < i; ++l) precision[j + l * i] += w * E[j + t * n] * E[l + t * n];
            }
        }
        const std::vector<double> V = inverse_of(precision, i);
        for (std::size_t j = 0; j < i; ++j) {
            double m = 0.0;
            for (std::size_t l = 0; l < i; ++l) m += V[j + l * i] * rhs[l];
            EXPECT_NEAR(mean[at + j], m, 1e-10) << "mean " << j;
            for (std::size_t l = 0; l < free; ++l) {
                double c = 0.0;
                for (std::size_t u = 0; u < free; ++u) c += response[u][at + j] * response[u][l];
                const double exact = l >= at && l < at + i ? V[j + (l - at) * i] : 0.0;
                EXPECT_NEAR(c, exact, 1e-10) << "covariance " << j << ", " << l;
            }
        }
        at += i;
    }
}

// ---- the path is the plug-ins' routines' path ----

// Given the same state and deviates, the path step draws the path of the
// routine its model names, to the bit: TRAMSIM (a constant Q) or VEXSIM (a
// drifting one) by the smoother; TRAMID or VEXLO, then QUORVEL, by the
// filter, with the periods QUORVEL flagged counted as jittered. The
// measurement inputs are those the sweep hands over: A and e^(log h), or
// with drifting A_t the data it transforms by A_t and A = I.
TEST(GibbsSweep, ThePathIsThatOfTheRoutineItsModelNamesToTheBit) {
    struct Case {
        const char* what;
        StateCovariance covariance;
        PathDraw path;
        bool drifting_A;
    };
    const Case cases[] = {
        {"constant Q, smoother: TRAMSIM", StateCovariance::constant, PathDraw::smoother, false},
        {"drifting Q, smoother: VEXSIM", StateCovariance::drifting, PathDraw::smoother, false},
        {"constant Q, filter: TRAMID and QUORVEL", StateCovariance::constant, PathDraw::filter, false},
        {"drifting Q, filter: VEXLO and QUORVEL", StateCovariance::drifting, PathDraw::filter, false},
        {"drifting A_t, constant Q, smoother: TRAMSIM", StateCovariance::constant, PathDraw::smoother, true},
        {"drifting A_t, drifting Q, smoother: VEXSIM", StateCovariance::drifting, PathDraw::smoother, true},
        {"drifting A_t, drifting Q, filter: VEXLO and QUORVEL", StateCovariance::drifting, PathDraw::filter, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Problem pr = c.drifting_A ? drifting_problem(3, 2, 12, c.covariance)
                                  : tiny_problem(MeasurementModel::stochastic_volatility, 3, 2, 12, c.covariance);
        pr.path = c.path;
        Reference reference(61);
        const Theta theta = reference.draw_prior(pr);
        reference.simulate(theta, pr);
        const SweepModel model = pr.model();
        SweepWorkspace work(model);
        SweepState state(model);
        put(theta, state);
        const std::vector<double> xi = test::normal_deviates(20000, 62);
        test::RecordedDeviates sweep_source(xi);
        IgnoreDiagnostics ignore;
        SweepSteps::path(model, state, work, sweep_source, ignore);

        const ModelDims& d = model.dims;
        const std::size_t T = 12, n = 3, K = static_cast<std::size_t>(d.K);
        std::vector<double> H((T + 1) * n), V((T + 1) * K);  // row t+1 is period t
        for (std::size_t i = 0; i < n; ++i) {
            H[0 + i * (T + 1)] = natural_exp(theta.logh0[i]);
            for (std::size_t t = 0; t < T; ++t) H[(t + 1) + i * (T + 1)] = natural_exp(theta.logh[i + t * n]);
        }
        const bool drifting = c.covariance == StateCovariance::drifting;
        if (drifting)
            for (std::size_t k = 0; k < K; ++k) {
                V[0 + k * (T + 1)] = natural_exp(theta.logv0[k]);
                for (std::size_t t = 0; t < T; ++t) V[(t + 1) + k * (T + 1)] = natural_exp(theta.logv[k + t * K]);
            }
        // With drifting A_t the routine is given A_t·y_t and Z_t·A_tᵀ with
        // A = I, each product summed over j in increasing order from 0.0.
        std::vector<double> Y = pr.Y, Z = pr.Z, A = theta.A;
        if (c.drifting_A) {
            A.assign(n * n, 0.0);
            for (std::size_t i = 0; i < n; ++i) A[i + i * n] = 1.0;
            for (std::size_t t = 0; t < T; ++t) {
                const double* At = theta.A.data() + t * n * n;
                for (std::size_t i = 0; i < n; ++i) {
                    double y = 0.0;
                    for (std::size_t j = 0; j < n; ++j) y += At[i + j * n] * pr.Y[j + t * n];
                    Y[i + t * n] = y;
                    for (std::size_t r = 0; r < K; ++r) {
                        double z = 0.0;
                        for (std::size_t j = 0; j < n; ++j) z += pr.Z[r + j * K + t * K * n] * At[i + j * n];
                        Z[r + i * K + t * K * n] = z;
                    }
                }
            }
        }
        const MeasurementInputs in{Y, Z, A, H, pr.b0, pr.P0};
        test::RecordedDeviates direct_source(xi);
        std::vector<double> beta(K * T), jitter(1), Jflag(T), Jval(T), rcond(T);
        std::size_t flagged = 0;
        if (c.path == PathDraw::smoother) {
            const SmootherOutputs out{beta, {}, {}, jitter};
            if (drifting)
                VEXSIM(VexloInputs{in, pr.B, V}, d.T, d.n, d.p, direct_source, out, ignore);
            else
                TRAMSIM(TramidInputs{in, theta.Q}, d.T, d.n, d.p, direct_source, TramsimOutputs{out, jitter}, ignore);
        } else {
            std::vector<double> Btt(K * T), Ptt(K * K * T), Ptt1(K * K * T);
            const FilterOutputs filtered{Btt, Ptt, Ptt1, {}, {}};
            if (drifting)
                VEXLO(VexloInputs{in, pr.B, V}, d.T, d.n, d.p, filtered, ignore);
            else
                TRAMID(TramidInputs{in, theta.Q}, d.T, d.n, d.p, filtered, ignore);
            QUORVEL(QuorvelInputs{Btt, Ptt, Ptt1}, d.T, d.n, d.p, direct_source,
                    QuorvelOutputs{beta, Jflag, Jval, rcond}, ignore);
            flagged = static_cast<std::size_t>(std::count(Jflag.begin(), Jflag.end(), 1.0));
        }
        EXPECT_EQ(bit_patterns(state.beta), bit_patterns(beta));
        EXPECT_EQ(sweep_source.taken, direct_source.taken);
        if (c.path == PathDraw::filter) {
            EXPECT_EQ(state.jittered, flagged);
        }
    }
}

// ---- a drifting row of A_t given the path and the volatilities: its exact moments ----

// Row i's draw of a_i,0..a_i,T is linear in its (T+1)·i normals (period T's
// first, then T−1 down to 1, then a_i,0): zero normals give the mean of the
// row's conditional, unit normals its covariance and which periods each
// moves. Against the Gaussian
// posterior formed densely: prior mean a0_i in every period, prior
// covariance Va0_i + min(s, t)·S_i between periods s and t (0..T), and the
// observations e_i,t = x_tᵀ·a_i,t + N(0, h_i,t), x_t = −(e_1t, …, e_(i−1)t).
TEST(GibbsSweep, ADriftingRowOfAHasItsExactMoments) {
    Problem pr = drifting_problem(3, 0, 5);
    Reference reference(33);
    const Theta theta = reference.draw_prior(pr);
    reference.simulate(theta, pr);
    const SweepModel model = pr.model();
    DriftingRelationsWork work(model.dims);
    SweepState start(model);
    put(theta, start);
    const std::size_t n = 3, T = 5, nn = n * n;
    const std::vector<double> E = residuals_by_hand(model, start);
    for (std::size_t i = 1; i < n; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const std::size_t count = (T + 1) * i;  // the path's normals; the state is (a_0, …, a_T), i each
        auto path = [&](const std::vector<double>& xi) {
            SweepState s = start;
            std::vector<double> all = xi;
            const std::vector<double> rest = test::normal_deviates(1000, 34);
            all.insert(all.end(), rest.begin(), rest.end());
            test::RecordedDeviates source(all);
            draw_drifting_row(model, E.data(), i, s, work, source);
            std::vector<double> a(count);
            for (std::size_t j = 0; j < i; ++j) {
                a[j] = s.A_initial[i * (i - 1) / 2 + j];
                for (std::size_t t = 1; t <= T; ++t) a[j + t * i] = s.A[i + j * n + (t - 1) * nn];
            }
            return a;
        };
        const std::vector<double> mean = path(std::vector<double>(count, 0.0));
        std::vector<std::vector<double>> response(count);
        for (std::size_t u = 0; u < count; ++u) {
            std::vector<double> unit(count, 0.0);
            unit[u] = 1.0;
            response[u] = path(unit);
            for (std::size_t e = 0; e < count; ++e) response[u][e] -= mean[e];
        }
        // The documented order: the first i normals are period T's (they move
        // a_i,T and, through the backward pass, every period before it), the
        // last i a_i,0's (they move nothing else).
        for (std::size_t u = 0; u < i; ++u) {
            EXPECT_NE(response[u][T * i + u], 0.0) << "normal " << u << " does not move period T";
            for (std::size_t e = i; e < count; ++e)
                EXPECT_EQ(response[count - i + u][e], 0.0) << "a_0's normal " << u << " moves element " << e;
        }
        const std::size_t b = (i - 1) * i * (2 * i - 1) / 6;
        std::vector<double> prior(count * count), rhs(count, 0.0);
        for (std::size_t s = 0; s <= T; ++s)
            for (std::size_t t = 0; t <= T; ++t)
                for (std::size_t c = 0; c < i; ++c)
                    for (std::size_t r = 0; r < i; ++r)
                        prior[(r + s * i) + (c + t * i) * count] =
                            pr.Va0[b + r + c * i] + static_cast<double>(std::min(s, t)) * start.S[b + r + c * i];
        const std::vector<double> prior_inverse = inverse_of(prior, count);
        std::vector<double> precision = prior_inverse;
        for (std::size_t r = 0; r < count; ++r)
            for (std::size_t c = 0; c < count; ++c)
                rhs[r] += prior_inverse[r + c * count] * pr.a0[i * (i - 1) / 2 + c % i];
        for (std::size_t t = 1; t <= T; ++t) {
            const double w = std::exp(-theta.logh[i + (t - 1) * n]);
            for (std::size_t r = 0; r < i; ++r) {
                const double xr = -E[r + (t - 1) * n];
                rhs[r + t * i] += w * xr * E[i + (t - 1) * n];
                for (std::size_t c = 0; c < i; ++c)
                    precision[(r + t * i) + (c + t * i) * count] += w * xr * -E[c + (t - 1) * n];
            }
        }
        const std::vector<double> covariance = inverse_of(precision, count);
        for (std::size_t r = 0; r < count; ++r) {
            double m = 0.0;
            for (std::size_t c = 0; c < count; ++c) m += covariance[r + c * count] * rhs[c];
            EXPECT_NEAR(mean[r], m, 1e-10) << "mean " << r;
            for (std::size_t c = 0; c < count; ++c) {
                double v = 0.0;
                for (std::size_t u = 0; u < count; ++u) v += response[u][r] * response[u][c];
                EXPECT_NEAR(v, covariance[r + c * count], 1e-10) << "covariance " << r << ", " << c;
            }
        }
    }
}

// ---- the deviates' order, the refusals ----

TEST(GibbsSweep, TheStepsTakeTheirDeviatesInTheDocumentedOrder) {
    // The homoskedastic sweep: the smoother's three blocks (K, K·T, n·T),
    // then β_0's K normals, then the inverse-Wishart draws normal by normal.
    Problem pr = tiny_problem(MeasurementModel::homoskedastic);
    Reference reference(5);
    reference.simulate(reference.draw_prior(pr), pr);
    const SweepModel model = pr.model();
    SweepWorkspace work(model);
    SweepState state(model);
    test::RecordedDeviates source(test::normal_deviates(100000, 6));
    IgnoreDiagnostics ignore;
    gibbs_sweep(model, state, work, source, ignore);
    const std::size_t K = 6, n = model_n, T = model_T;
    ASSERT_GE(source.blocks.size(), 5u);
    EXPECT_EQ(source.blocks[0], K);
    EXPECT_EQ(source.blocks[1], K * T);
    EXPECT_EQ(source.blocks[2], n * T);
    EXPECT_EQ(source.blocks[3], K);
    for (std::size_t b = 4; b < source.blocks.size(); ++b) EXPECT_LE(source.blocks[b], 2u) << "block " << b;

    // The stochastic-volatility sweep ends with the log-volatilities: T
    // normals per series, then one per series for log h_0, then the
    // chi-square draws of W (at most two normals a block).
    Problem sv = tiny_problem(MeasurementModel::stochastic_volatility);
    reference.simulate(reference.draw_prior(sv), sv);
    const SweepModel sv_model = sv.model();
    SweepWorkspace sv_work(sv_model);
    SweepState sv_state(sv_model);
    test::RecordedDeviates sv_source(test::normal_deviates(100000, 7));
    gibbs_sweep(sv_model, sv_state, sv_work, sv_source, ignore);
    const std::vector<std::size_t>& blocks = sv_source.blocks;
    auto path_block = std::find(blocks.begin() + 4, blocks.end(), T);
    ASSERT_NE(path_block, blocks.end());
    ASSERT_GE(blocks.end() - path_block, 4);
    EXPECT_EQ(path_block[1], T);
    EXPECT_EQ(path_block[2], 1u);
    EXPECT_EQ(path_block[3], 1u);
    // Between β_0's draw and the volatility paths: Q's inverse-Wishart, A's
    // one row (one normal), the n·T indicators (two normals each).
    EXPECT_EQ(blocks[3], K);
    EXPECT_EQ(std::count(blocks.begin() + 4, path_block, std::size_t(2)) >= std::ptrdiff_t(n * T), true);

    // A drifting Q's step in place of Q's, right after β_0's K normals: the
    // K·T indicators of its rotated steps (one uniform, two normals, each),
    // then the K paths of log v (T normals each), then log v_0 (one normal
    // each).
    Problem dq = drifting_Q_problem(MeasurementModel::stochastic_volatility);
    reference.simulate(reference.draw_prior(dq), dq);
    const SweepModel dq_model = dq.model();
    SweepWorkspace dq_work(dq_model);
    SweepState dq_state(dq_model);
    test::RecordedDeviates dq_source(test::normal_deviates(200000, 8));
    gibbs_sweep(dq_model, dq_state, dq_work, dq_source, ignore);
    const std::vector<std::size_t>& b = dq_source.blocks;
    ASSERT_GE(b.size(), 4 + K * T + 2 * K);
    EXPECT_EQ(b[3], K);
    for (std::size_t j = 4; j < 4 + K * T; ++j) ASSERT_EQ(b[j], 2u) << "indicator block " << j;
    for (std::size_t k = 0; k < K; ++k) EXPECT_EQ(b[4 + K * T + k], T) << "log v path of series " << k;
    for (std::size_t k = 0; k < K; ++k) EXPECT_EQ(b[4 + K * T + K + k], 1u) << "log v_0 of series " << k;
}

TEST(GibbsSweep, RefusalsComeBeforeAnyDeviate) {
    Problem pr = tiny_problem(MeasurementModel::stochastic_volatility);
    const SweepModel model = pr.model();
    SweepWorkspace work(model);
    SweepState state(model);
    Problem homo = tiny_problem(MeasurementModel::homoskedastic);
    const SweepModel homo_model = homo.model();
    SweepWorkspace homo_work(homo_model);
    SweepState homo_state(homo_model);
    Problem longer = tiny_problem(MeasurementModel::stochastic_volatility, model_n, model_p, model_T + 1);
    const SweepModel longer_model = longer.model();
    SweepState longer_state(longer_model);
    SweepModel short_Y = model;
    short_Y.Y.size -= 1;
    SweepModel negative_offset = model;
    negative_offset.offset = -1e-6;
    SweepModel no_mixture = model;
    no_mixture.mixture = nullptr;
    SweepModel short_Va0 = model;
    short_Va0.prior.Va0.size = 0;
    Problem drift = drifting_Q_problem(MeasurementModel::stochastic_volatility);
    const SweepModel drift_model = drift.model();
    SweepState drift_state(drift_model);
    SweepModel short_B = drift_model;
    short_B.prior.B.size -= 1;
    SweepModel short_S_Wv = drift_model;
    short_S_Wv.prior.S_Wv.size = 0;
    SweepModel filter_model = model;
    filter_model.path = PathDraw::filter;
    SweepModel drifting_homoskedastic = homo_model;
    drifting_homoskedastic.drifting_A = true;
    Problem drifting = drifting_problem();
    const SweepModel drifting_model = drifting.model();
    SweepModel short_S_A = drifting_model;
    short_S_A.prior.S_A.size -= 1;
    Problem both = drifting_problem(model_n, model_p, model_T, StateCovariance::drifting);
    const SweepModel both_model = both.model();
    SweepState both_state(both_model);
    SweepWorkspace both_work(both_model);
    SweepState drifting_state(drifting_model);
    SweepWorkspace drifting_work(drifting_model);
    struct Case {
        const char* what;
        std::function<void(DeviateSource&)> call;
        const char* mnemonic;
    };
    IgnoreDiagnostics ignore;
    const Case cases[] = {
        {"Y one element short", [&](DeviateSource& d) { gibbs_sweep(short_Y, state, work, d, ignore); },
         "tooFewElements"},
        {"Va0 empty", [&](DeviateSource& d) { gibbs_sweep(short_Va0, state, work, d, ignore); }, "tooFewElements"},
        {"drifting A_t with the homoskedastic model",
         [&](DeviateSource& d) { gibbs_sweep(drifting_homoskedastic, homo_state, homo_work, d, ignore); }, "badModel"},
        {"S_A one element short", [&](DeviateSource& d) { gibbs_sweep(short_S_A, state, work, d, ignore); },
         "tooFewElements"},
        {"a state of one A for drifting A_t",
         [&](DeviateSource& d) { gibbs_sweep(drifting_model, state, work, d, ignore); }, "invalidArgument"},
        {"a negative offset", [&](DeviateSource& d) { gibbs_sweep(negative_offset, state, work, d, ignore); },
         "badOffset"},
        {"no mixture", [&](DeviateSource& d) { gibbs_sweep(no_mixture, state, work, d, ignore); }, "invalidArgument"},
        {"the homoskedastic state", [&](DeviateSource& d) { gibbs_sweep(model, homo_state, work, d, ignore); },
         "invalidArgument"},
        {"the homoskedastic workspace", [&](DeviateSource& d) { gibbs_sweep(model, state, homo_work, d, ignore); },
         "invalidArgument"},
        {"a state of T + 1 periods", [&](DeviateSource& d) { gibbs_sweep(model, longer_state, work, d, ignore); },
         "invalidArgument"},
        {"B one element short", [&](DeviateSource& d) { gibbs_sweep(short_B, drift_state, work, d, ignore); },
         "tooFewElements"},
        {"S_Wv empty", [&](DeviateSource& d) { gibbs_sweep(short_S_Wv, drift_state, work, d, ignore); },
         "tooFewElements"},
        {"a constant Q's state", [&](DeviateSource& d) { gibbs_sweep(drift_model, state, work, d, ignore); },
         "invalidArgument"},
        {"a constant Q's workspace", [&](DeviateSource& d) { gibbs_sweep(drift_model, drift_state, work, d, ignore); },
         "invalidArgument"},
        {"a constant Q's state for drifting A_t with a drifting Q",
         [&](DeviateSource& d) { gibbs_sweep(both_model, drifting_state, both_work, d, ignore); }, "invalidArgument"},
        {"the workspace of drifting A_t alone for it with a drifting Q",
         [&](DeviateSource& d) { gibbs_sweep(both_model, both_state, drifting_work, d, ignore); }, "invalidArgument"},
        {"a smoother's workspace for the filter",
         [&](DeviateSource& d) { gibbs_sweep(filter_model, state, work, d, ignore); }, "invalidArgument"},
        {"a workspace of T periods for T + 1",
         [&](DeviateSource& d) { gibbs_sweep(longer_model, longer_state, work, d, ignore); }, "invalidArgument"},
    };
    for (const Case& c : cases) {
        test::RecordedDeviates source(test::normal_deviates(10000, 3));
        try {
            c.call(source);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), FailureKind::InvalidArgument) << c.what;
            EXPECT_STREQ(f.mnemonic(), c.mnemonic) << c.what << ": " << f.what();
        }
        EXPECT_EQ(source.taken, 0u) << c.what;
    }
}

// ---- bits ----

// Data that are copies of the core's normal deviates: Y, and Z_t =
// kron(I_n, (1, y_(t−1)', …, y_(t−p)')) with zeros before the sample, so
// that no arithmetic of the test and no library's distribution is in them.
void deviates_as_data(Problem& pr, std::uint64_t seed) {
    const std::size_t n = static_cast<std::size_t>(pr.dims.n), p = static_cast<std::size_t>(pr.dims.p);
    const std::size_t T = static_cast<std::size_t>(pr.dims.T), K = static_cast<std::size_t>(pr.dims.K), k = K / n;
    pr.Y = test::normal_deviates(n * T, seed);
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t i = 0; i < n; ++i) {
            double* x = pr.Z.data() + i * k + i * K + t * K * n;  // equation i's block of column i of slice t
            x[0] = 1.0;
            for (std::size_t l = 1; l <= p; ++l)
                for (std::size_t v = 0; v < n; ++v) x[1 + (l - 1) * n + v] = t >= l ? pr.Y[v + (t - l) * n] : 0.0;
        }
}

// The whole state as doubles (indicators too), in a fixed order.
void append_state(const SweepState& state, std::vector<double>& out) {
    for (const std::vector<double>* v :
         {&state.beta, &state.beta0, &state.Q, &state.Sigma, &state.A, &state.logh, &state.logh0, &state.W,
          &state.A_initial, &state.S, &state.logv, &state.logv0, &state.Wv})
        out.insert(out.end(), v->begin(), v->end());
    out.insert(out.end(), state.indicators.begin(), state.indicators.end());
    out.insert(out.end(), state.coefficient_indicators.begin(), state.coefficient_indicators.end());
}

// The models of the bit tests: the measurement, the state covariance, the
// path's draw and drifting A_t.
struct SweepKind {
    const char* name;
    MeasurementModel measurement;
    StateCovariance covariance;
    PathDraw path;
    bool drifting_A = false;
};
const SweepKind sweep_kinds[] = {
    {"homoskedastic", MeasurementModel::homoskedastic, StateCovariance::constant, PathDraw::smoother},
    {"sv", MeasurementModel::stochastic_volatility, StateCovariance::constant, PathDraw::smoother},
    {"homoskedastic, drifting Q", MeasurementModel::homoskedastic, StateCovariance::drifting, PathDraw::smoother},
    {"sv, drifting Q", MeasurementModel::stochastic_volatility, StateCovariance::drifting, PathDraw::smoother},
    {"sv, the filter's path", MeasurementModel::stochastic_volatility, StateCovariance::constant, PathDraw::filter},
    {"sv, drifting Q, the filter's path", MeasurementModel::stochastic_volatility, StateCovariance::drifting,
     PathDraw::filter},
    {"sv, drifting A_t", MeasurementModel::stochastic_volatility, StateCovariance::constant, PathDraw::smoother, true},
    {"sv, drifting A_t, drifting Q", MeasurementModel::stochastic_volatility, StateCovariance::drifting,
     PathDraw::smoother, true},
    {"sv, drifting A_t, drifting Q, the filter's path", MeasurementModel::stochastic_volatility,
     StateCovariance::drifting, PathDraw::filter, true},
};

// Four sweeps of a model of n = 3, p = 2 (K = 21), T = 12 from the starting
// values, seeded, on data of deviates: the whole state after each.
std::vector<double> seeded_sweeps(const SweepKind& kind) {
    Problem pr = tiny_problem(kind.measurement, 3, 2, 12, kind.covariance);
    pr.path = kind.path;
    pr.drifting_A = kind.drifting_A;
    deviates_as_data(pr, 41);
    const SweepModel model = pr.model();
    SweepWorkspace work(model);
    SweepState state(model);
    NormalStream stream(chain_seed(2027, 3));
    IgnoreDiagnostics ignore;
    std::vector<double> out;
    for (int s = 0; s < 4; ++s) {
        gibbs_sweep(model, state, work, stream, ignore);
        append_state(state, out);
    }
    return out;
}

// FNV-1a over the bit patterns.
std::uint64_t fingerprint(const std::vector<double>& x) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (double v : x) {
        const std::uint64_t b = test::bits(v);
        for (int i = 0; i < 8; ++i) {
            h ^= (b >> (8 * i)) & 0xff;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

TEST(GibbsSweep, ASeededSweepIsTheSameBitsOnEveryKernelPath) {
    for (const SweepKind& kind : sweep_kinds) {
        SCOPED_TRACE(kind.name);
        set_default_path(&reference_path());
        const std::vector<double> want = seeded_sweeps(kind);
        for (const KernelPath* path : usable_paths()) {
            SCOPED_TRACE(path->name);
            set_default_path(path);
            EXPECT_EQ(bit_patterns(seeded_sweeps(kind)), bit_patterns(want));
        }
        set_default_path(nullptr);
    }
}

TEST(GibbsSweep, ASeedFixesTheBits) {
    // The four seeded sweeps of each model, the same with every compiler,
    // library and kernel path: the first element of the sequence (β_1(1)
    // after the first sweep), the middle one, and a fingerprint of all.
    // Row k is the model of sweep_kinds[k].
    struct Golden {
        std::uint64_t first, middle, all;
    };
    const Golden golden[] = {
        {0x3fc0741e2b67bae7ull, 0xbfae61c4b1aee5bcull, 0xd75b56b4a52e1a76ull},
        {0x3fc570b4f2278d73ull, 0x3f95051bebf20b94ull, 0xeb90e4c128e66cb1ull},
        {0x3fc114534e846c36ull, 0x3fa0ec8f0a6ef350ull, 0xf6ef2d61544a9f10ull},
        {0x3fc564c4c883fb35ull, 0x3f9221ccb855b2b7ull, 0x6067375abb313b6aull},
        {0x3fca4f2a84e9e2c8ull, 0xbfa7a3060feb263eull, 0xbbaef52b4b92fae9ull},
        {0x3fc908ecf7b32ad7ull, 0xbfc160e49d7d12bcull, 0x1a107ad80a5a59adull},
        {0x3fc570b4f2278d73ull, 0x3fbf3749adf099e3ull, 0xb8587026ff0d8ae8ull},
        {0x3fc564c4c883fb35ull, 0xbf86d79b527a9a48ull, 0xfa6e2dba135cae30ull},
        {0x3fc908ecf7b32ad8ull, 0x3fa83904829e7a90ull, 0xce5b33dc3c8f995bull},
    };
    static_assert(std::size(golden) == std::size(sweep_kinds));
    for (std::size_t k = 0; k < std::size(golden); ++k) {
        SCOPED_TRACE(sweep_kinds[k].name);
        const Golden& g = golden[k];
        const std::vector<double> got = seeded_sweeps(sweep_kinds[k]);
        EXPECT_EQ(test::bits(got.front()), g.first);
        EXPECT_EQ(test::bits(got[got.size() / 2]), g.middle);
        EXPECT_EQ(fingerprint(got), g.all);
    }
}

// The smallest models: one series (no row of A), one period (a log-
// volatility path of one period), no lag (K = n). Each runs twenty sweeps
// to finite draws.
TEST(GibbsSweep, TheSmallestModelsSweepToFiniteDraws) {
    struct Size {
        std::int32_t n, p, T;
    };
    for (int model = 0; model < 3; ++model)
        for (const Size& size : {Size{1, 0, 1}, Size{1, 1, 5}, Size{2, 0, 1}, Size{3, 0, 2}}) {
            const MeasurementModel measurement =
                model == 0 ? MeasurementModel::homoskedastic : MeasurementModel::stochastic_volatility;
            SCOPED_TRACE("n = " + std::to_string(size.n) + ", p = " + std::to_string(size.p) +
                         ", T = " + std::to_string(size.T) +
                         (model == 0   ? ", homoskedastic"
                          : model == 1 ? ", SV"
                                       : ", drifting A_t"));
            Problem pr = tiny_problem(measurement, size.n, size.p, size.T);
            pr.drifting_A = model == 2;
            deviates_as_data(pr, 51);
            const SweepModel model = pr.model();
            SweepWorkspace work(model);
            SweepState state(model);
            NormalStream stream(52);
            IgnoreDiagnostics ignore;
            for (int s = 0; s < 20; ++s) gibbs_sweep(model, state, work, stream, ignore);
            std::vector<double> all;
            append_state(state, all);
            EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](double x) { return std::isfinite(x); }));
        }
}

}  // namespace
}  // namespace tvp
