// The model of the routines' thread tests (routine_threads_test.cpp) and of
// bench/routine_bench.cpp: like the sampler's, well conditioned, its series
// made by the filter itself. Column-major as the routines take them; row
// t+1 of V and H is period t.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "numeric/diagnostics.hpp"
#include "vexlo/vexlo.hpp"

namespace tvp::test {

// Y, Z, A, H, b0, P0 of the measurement; B and V of the state innovations
// (vexlo), Q (tramid); vexlo's outputs on it, quorvel's inputs.
struct RoutineModel {
    std::int32_t n, p, T;
    std::size_t K;
    std::vector<double> Y, Z, A, H, b0, P0, B, V, Q;
    std::vector<double> Btt, Ptt, Ptt1;

    MeasurementInputs measurement() const { return {Y, Z, A, H, b0, P0}; }

    // Slice t (1-based) of a K × K × T array: it starts at (t−1)·K·K.
    double* slice(std::vector<double>& a, std::size_t t) const { return a.data() + (t - 1) * K * K; }
};

inline RoutineModel routine_model(std::int32_t n, std::int32_t p, std::int32_t T, std::uint64_t seed) {
    RoutineModel m{};
    m.n = n, m.p = p, m.T = T;
    m.K = static_cast<std::size_t>(n) * (static_cast<std::size_t>(n) * p + 1);
    const std::size_t K = m.K, N = static_cast<std::size_t>(n), TT = static_cast<std::size_t>(T);
    std::mt19937_64 gen(seed);
    auto uniform = [&] { return static_cast<double>(gen() >> 11) * 0x1p-53; };
    auto centred = [&] { return 2.0 * uniform() - 1.0; };
    m.Y.resize(N * TT);
    for (double& y : m.Y) y = centred();
    m.Z.resize(K * N * TT);
    for (double& z : m.Z) z = centred() / std::sqrt(static_cast<double>(K));
    m.A.assign(N * N, 0.0);
    for (std::size_t j = 0; j < N; ++j)
        for (std::size_t i = j; i < N; ++i) m.A[i + j * N] = i == j ? 1.0 : 0.3 * centred();
    m.H.resize((TT + 1) * N);
    for (double& h : m.H) h = 0.5 + uniform();
    m.b0.assign(K, 0.0);
    m.P0.assign(K * K, 0.0);
    for (std::size_t i = 0; i < K; ++i) m.P0[i + i * K] = 1.0;
    m.B.resize(K * K);
    for (std::size_t e = 0; e < K * K; ++e) m.B[e] = (e % (K + 1) == 0 ? 1.0 : 0.0) + 0.05 * centred();
    m.V.resize((TT + 1) * K);
    for (double& v : m.V) v = 0.01 * (0.5 + uniform());
    m.Q.assign(K * K, 0.0);
    for (std::size_t i = 0; i < K; ++i) m.Q[i + i * K] = 0.01;
    m.Btt.resize(K * TT);
    m.Ptt.resize(K * K * TT);
    m.Ptt1.resize(K * K * TT);
    IgnoreDiagnostics ignore;
    VEXLO(VexloInputs{m.measurement(), m.B, m.V}, T, n, p, FilterOutputs{m.Btt, m.Ptt, m.Ptt1, {}, {}}, ignore);
    return m;
}

}  // namespace tvp::test
