// Models of the two forms for the simulation smoother's tests, with the
// call of the form's routine and the model's exact path moments.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "path_moments.hpp"
#include "tramsim/tramsim.hpp"
#include "vexsim/vexsim.hpp"

namespace tvp::test {

// A model in one of the two forms: B and V given (the vexlo form) or Q.
// Column-major as the routines take them; row t+1 of V and H is period t.
struct FormModel {
    const char* what;
    bool rebuilt;  // true: Q_t = B⁻¹·diag(v_t)·B⁻ᵀ; false: Q
    std::int32_t T, n, p;
    std::vector<double> Y, Z, Q, B, V, A, H, b0, P0;
    std::uint64_t seed;

    std::size_t K() const { return static_cast<std::size_t>(n) * (static_cast<std::size_t>(n) * p + 1); }
    std::size_t path_size() const { return K() * static_cast<std::size_t>(T); }
    std::size_t deviates() const { return K() + static_cast<std::size_t>(T) * (K() + static_cast<std::size_t>(n)); }
    MeasurementInputs measurement() const { return {Y, Z, A, H, b0, P0}; }

    // Q_t of every period, in long double from B and V where rebuilt.
    GaussianPath gaussian_path() const {
        const std::size_t k = K();
        std::vector<std::vector<double>> Qt(T, Q);
        if (rebuilt) {
            const std::vector<Real> Binv = inverse(std::vector<Real>(B.begin(), B.end()), k);
            for (std::int32_t t = 0; t < T; ++t) {
                Qt[t].assign(k * k, 0.0);
                for (std::size_t j = 0; j < k; ++j)
                    for (std::size_t i = 0; i < k; ++i) {
                        Real s = 0.0L;
                        for (std::size_t l = 0; l < k; ++l)
                            s += Binv[i + l * k] * Real(V[(t + 1) + l * (T + 1)]) * Binv[j + l * k];
                        Qt[t][i + j * k] = double(s);
                    }
            }
        }
        return {T, n, p, Y, Z, A, H, b0, P0, Qt};
    }
};

// Z_t of a VAR: kron(I_n, (1, y_(t−1)', …)) for the lags the model has, 0.5
// before the sample.
inline std::vector<double> var_regressors(std::int32_t T, std::int32_t n, std::int32_t p,
                                          const std::vector<double>& y) {
    const std::size_t K = static_cast<std::size_t>(n) * (n * p + 1), per = n * p + 1;
    std::vector<double> Z(K * n * T, 0.0);
    for (std::int32_t t = 0; t < T; ++t)
        for (std::int32_t eq = 0; eq < n; ++eq) {
            double* col = Z.data() + eq * K + t * K * n;  // column eq of slice t
            col[eq * per] = 1.0;
            for (std::int32_t l = 1; l <= p; ++l)
                for (std::int32_t v = 0; v < n; ++v) {
                    const std::int32_t s = t - l;  // y of period s
                    col[eq * per + 1 + (l - 1) * n + v] = s >= 0 ? y[v + s * n] : 0.5;
                }
        }
    return Z;
}

// A covariance of order K with correlations: `diagonal` + `step`·i on the
// diagonal, `off`·cos(…) off it, symmetric.
inline std::vector<double> covariance(std::size_t K, double diagonal, double step, double off) {
    std::vector<double> X(K * K);
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t i = 0; i < K; ++i)
            X[i + j * K] =
                i == j ? diagonal + step * double(i) : off * std::cos(double(std::min(i, j) + 2 * std::max(i, j)));
    return X;
}

// A model of a VAR on data drawn from a fixed generator: well posed, with
// correlated measurement errors, a full B and variances that change.
inline FormModel random_model(const char* what, bool rebuilt, std::int32_t T, std::int32_t n, std::int32_t p,
                              std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    auto uniform = [&] { return static_cast<double>(gen() >> 11) * 0x1p-53; };
    FormModel m{what, rebuilt, T, n, p, {}, {}, {}, {}, {}, {}, {}, {}, {}, seed};
    const std::size_t K = m.K(), N = static_cast<std::size_t>(n), Tn = static_cast<std::size_t>(T);
    for (std::size_t e = 0; e < N * Tn; ++e) m.Y.push_back(2.0 * uniform() - 1.0);
    m.Z = var_regressors(T, n, p, m.Y);
    m.A.assign(N * N, 0.0);
    for (std::size_t j = 0; j < N; ++j)
        for (std::size_t i = 0; i < N; ++i) m.A[i + j * N] = i == j ? 1.0 : i > j ? 0.4 * uniform() - 0.2 : 0.0;
    for (std::size_t e = 0; e < (Tn + 1) * N; ++e) m.H.push_back(0.3 + uniform());
    for (std::size_t k = 0; k < K; ++k) m.b0.push_back(uniform() - 0.5);
    m.P0 = covariance(K, 0.5, 0.01, 0.05);
    if (rebuilt) {
        m.B.assign(K * K, 0.0);
        for (std::size_t j = 0; j < K; ++j)
            for (std::size_t i = 0; i < K; ++i)
                m.B[i + j * K] = (i == j ? 1.0 : 0.0) + 0.3 * (uniform() - 0.5) / std::sqrt(double(K));
        for (std::size_t e = 0; e < (Tn + 1) * K; ++e) m.V.push_back(0.01 + 0.02 * uniform());
    } else {
        m.Q = covariance(K, 0.02, 0.001, 0.002);
    }
    return m;
}

// The filter's series of the model, from the filter of its form.
struct FilterSeries {
    std::vector<double> Btt, Ptt, Ptt1, rcondF, loglik;
};

inline FilterSeries filter_series(const FormModel& md) {
    const std::size_t K = md.K(), T = static_cast<std::size_t>(md.T);
    FilterSeries f{std::vector<double>(K * T), std::vector<double>(K * K * T), std::vector<double>(K * K * T),
                   std::vector<double>(T), std::vector<double>(T)};
    IgnoreDiagnostics ignore;
    const FilterOutputs out{f.Btt, f.Ptt, f.Ptt1, f.rcondF, f.loglik};
    if (md.rebuilt)
        VEXLO(VexloInputs{md.measurement(), md.B, md.V}, md.T, md.n, md.p, out, ignore);
    else
        TRAMID(TramidInputs{md.measurement(), md.Q}, md.T, md.n, md.p, out, ignore);
    return f;
}

// What one call returns.
struct SmootherDraw {
    std::vector<double> Bdraw, loglik, rcondF, jitterP0, jitterQ;
};

// One call of the model's routine with these inputs in place of its own Y
// and Z where given; every output asked for, or the draw alone.
inline SmootherDraw smoother_draw(const FormModel& md, DeviateSource& deviates, Diagnostics& diagnostics,
                                  const std::vector<double>* Y = nullptr, const std::vector<double>* Z = nullptr,
                                  bool every_output = true) {
    const std::size_t T = static_cast<std::size_t>(md.T), reports = every_output ? 1 : 0;
    SmootherDraw d{std::vector<double>(md.path_size(), -7.0), std::vector<double>(T * reports, -7.0),
                   std::vector<double>(T * reports, -7.0), std::vector<double>(reports, -7.0),
                   std::vector<double>(reports, -7.0)};
    const MeasurementInputs in{Y ? *Y : md.Y, Z ? *Z : md.Z, md.A, md.H, md.b0, md.P0};
    const SmootherOutputs out{d.Bdraw, d.loglik, d.rcondF, d.jitterP0};
    if (md.rebuilt)
        VEXSIM(VexloInputs{in, md.B, md.V}, md.T, md.n, md.p, deviates, out, diagnostics);
    else
        TRAMSIM(TramidInputs{in, md.Q}, md.T, md.n, md.p, deviates, TramsimOutputs{out, d.jitterQ}, diagnostics);
    return d;
}

}  // namespace tvp::test
