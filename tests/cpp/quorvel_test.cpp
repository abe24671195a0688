// The backward sampler with injected deviates: the bits of the whole draw
// against the recursion written out literally, the order in which the
// deviate blocks are used, the jitter of every period, and the calls that
// must end in a Failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/failure.hpp"
#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/normal_stream.hpp"
#include "quorvel/quorvel.hpp"
#include "recorded_deviates.hpp"
#include "recorders.hpp"
#include "reference_factor.hpp"

namespace tvp {
namespace {

using test::bit_patterns;
using test::bits;
using test::carried_jitter;
using test::normal_deviates;
using test::RecordedDeviates;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A filter's three series. Element (i, j) of slice t, all 1-based, is
// [(i−1) + (j−1)·K + (t−1)·K·K]; element i of column t is [(i−1) + (t−1)·K].
struct Model {
    std::int32_t T = 0, n = 0, p = 0;
    std::size_t K = 0;
    std::vector<double> Btt, Ptt, Ptt1;

    Model(std::int32_t T_, std::int32_t n_, std::int32_t p_)
        : T(T_),
          n(n_),
          p(p_),
          K(static_cast<std::size_t>(n_ * (n_ * p_ + 1))),
          Btt(K * T_, 0.0),
          Ptt(K * K * T_, 0.0),
          Ptt1(K * K * T_, nan) {}

    double& m(std::size_t i, std::size_t t) { return Btt[(i - 1) + (t - 1) * K]; }
    double& P(std::size_t i, std::size_t j, std::size_t t) { return Ptt[(i - 1) + (j - 1) * K + (t - 1) * K * K]; }
    double& P1(std::size_t i, std::size_t j, std::size_t t) { return Ptt1[(i - 1) + (j - 1) * K + (t - 1) * K * K]; }
    double m(std::size_t i, std::size_t t) const { return Btt[(i - 1) + (t - 1) * K]; }
    double P(std::size_t i, std::size_t j, std::size_t t) const { return Ptt[(i - 1) + (j - 1) * K + (t - 1) * K * K]; }
    double P1(std::size_t i, std::size_t j, std::size_t t) const {
        return Ptt1[(i - 1) + (j - 1) * K + (t - 1) * K * K];
    }
    void set_slice(std::vector<double>& a, std::size_t t, const std::vector<double>& X) {
        for (std::size_t e = 0; e < K * K; ++e) a[e + (t - 1) * K * K] = X[e];
    }
};

// Series like a filter's: P_t = A·Aᵀ + diag with rows of scales 10^-2 … 10^2,
// not quite symmetric (as the filter, which never symmetrises, leaves them),
// P_(t+1|t) = P_t + Q, means of the rows' scales. Slice 1 of Ptt1 is NaN: it
// must never be read.
Model random_model(std::int32_t T, std::int32_t n, std::int32_t p, std::uint64_t seed) {
    Model md(T, n, p);
    const std::size_t K = md.K;
    std::mt19937_64 gen(seed);
    auto uniform = [&] { return static_cast<double>(gen() >> 11) * 0x1p-53; };
    std::vector<double> scale(K + 1);
    for (std::size_t i = 1; i <= K; ++i) scale[i] = std::pow(10.0, 4.0 * uniform() - 2.0);
    auto gram = [&](double size) {
        std::vector<double> A(K * K), X(K * K);
        for (std::size_t i = 0; i < K; ++i)
            for (std::size_t r = 0; r < K; ++r) A[i + r * K] = scale[i + 1] * (2.0 * uniform() - 1.0);
        for (std::size_t j = 0; j < K; ++j)
            for (std::size_t i = 0; i < K; ++i) {
                double s = i == j ? 0.5 * scale[i + 1] * scale[i + 1] : 0.0;
                for (std::size_t r = 0; r < K; ++r) s += A[i + r * K] * A[j + r * K];
                X[i + j * K] = size * s;
                if (i > j) X[i + j * K] *= 1.0 + 1e-14 * (2.0 * uniform() - 1.0);
            }
        return X;
    };
    const std::vector<double> Q = gram(0.3);
    for (std::int32_t t = 1; t <= T; ++t) {
        md.set_slice(md.Ptt, t, gram(1.0));
        for (std::size_t i = 1; i <= K; ++i) md.m(i, t) = 10.0 * scale[i] * (2.0 * uniform() - 1.0);
    }
    for (std::int32_t t = 1; t < T; ++t)
        for (std::size_t j = 1; j <= K; ++j)
            for (std::size_t i = 1; i <= K; ++i) md.P1(i, j, t + 1) = md.P(i, j, t) + Q[(i - 1) + (j - 1) * K];
    return md;
}

struct Draw {
    std::vector<double> Bdraw, Jflag, Jval, rcond;
};

Draw run_sampler(const Model& md, DeviateSource& deviates) {
    const std::size_t T = static_cast<std::size_t>(md.T);
    Draw d{std::vector<double>(md.K * T, -7.0), std::vector<double>(T, -7.0), std::vector<double>(T, -7.0),
           std::vector<double>(T, -7.0)};
    IgnoreDiagnostics ignore;
    QUORVEL(QuorvelInputs{md.Btt, md.Ptt, md.Ptt1}, md.T, md.n, md.p, deviates,
            QuorvelOutputs{d.Bdraw, d.Jflag, d.Jval, d.rcond}, ignore);
    return d;
}

Draw run_sampler(const Model& md, const std::vector<double>& xi) {
    RecordedDeviates deviates(xi);
    return run_sampler(md, deviates);
}

// ---------------------------------------------------------------------------
// The recursion written out literally: 1-based loops over flat K × K arrays,
// an explicit identity, every product a plain ordered sum from 0.0. The
// other kinds of arithmetic exist to show that the inputs tell them apart.
enum class Arithmetic {
    system,              // ascending products, descending Cholesky sums, no fusing
    reversed_products,   // every product summed from the last inner index down
    fused_products,      // every product step one fused multiply-add
    ascending_cholesky,  // the Cholesky sums taken in increasing k
};

struct Literal {
    std::size_t K;
    Arithmetic arithmetic;

    // C (m × q) ← A (m × k) · B (k × q), column-major, leading dimensions m and k.
    std::vector<double> product(const std::vector<double>& A, const std::vector<double>& B, std::size_t m,
                                std::size_t q, std::size_t k) const {
        std::vector<double> C(m * q);
        for (std::size_t j = 1; j <= q; ++j)
            for (std::size_t i = 1; i <= m; ++i) {
                double s = 0.0;
                if (arithmetic == Arithmetic::reversed_products) {
                    for (std::size_t l = k; l >= 1; --l) s = s + A[(i - 1) + (l - 1) * m] * B[(l - 1) + (j - 1) * k];
                } else if (arithmetic == Arithmetic::fused_products) {
                    for (std::size_t l = 1; l <= k; ++l)
                        s = std::fma(A[(i - 1) + (l - 1) * m], B[(l - 1) + (j - 1) * k], s);
                } else {
                    for (std::size_t l = 1; l <= k; ++l) s = s + A[(i - 1) + (l - 1) * m] * B[(l - 1) + (j - 1) * k];
                }
                C[(i - 1) + (j - 1) * m] = s;
            }
        return C;
    }

    // The factor of the covariance X of period t, pass after pass, with the
    // jitter recorded in Jflag(t), Jval(t).
    std::vector<double> factor(const std::vector<double>& X, std::size_t t, Draw& r) const {
        const test::Reference f =
            test::reference_factor(X, K, /*descending=*/arithmetic != Arithmetic::ascending_cholesky);
        r.Jval[t - 1] = f.jitter;
        r.Jflag[t - 1] = f.jitter != 0.0 ? 1.0 : 0.0;
        return f.W;
    }
};

std::vector<double> slice(const std::vector<double>& a, std::size_t K, std::size_t t) {
    return std::vector<double>(a.begin() + (t - 1) * K * K, a.begin() + t * K * K);
}
std::vector<double> column(const std::vector<double>& a, std::size_t K, std::size_t t) {
    return std::vector<double>(a.begin() + (t - 1) * K, a.begin() + t * K);
}

// The draw for the deviates xi (K·T, block 1 for period T, block T for
// period 1). With `with_factor` false no covariance is factorised at all:
// the smoothed means, m_T and m_t + G_t·(β_(t+1) − m_t) backwards.
Draw literal_draw(const Model& md, const std::vector<double>& xi, Arithmetic arithmetic, bool with_factor = true) {
    const std::size_t K = md.K, T = static_cast<std::size_t>(md.T);
    const Literal lit{K, arithmetic};
    Draw r{std::vector<double>(K * T), std::vector<double>(T, 0.0), std::vector<double>(T, 0.0),
           std::vector<double>(T, nan)};
    auto deviates_of = [&](std::size_t t) {  // block T − t + 1
        return std::vector<double>(xi.begin() + (T - t) * K, xi.begin() + (T - t + 1) * K);
    };
    auto draw = [&](const std::vector<double>& mean, const std::vector<double>& X, std::size_t t) {
        if (!with_factor) {
            for (std::size_t i = 1; i <= K; ++i) r.Bdraw[(i - 1) + (t - 1) * K] = mean[i - 1];
            return;
        }
        const std::vector<double> L = lit.factor(X, t, r);
        const std::vector<double> Lxi = lit.product(L, deviates_of(t), K, 1, K);
        for (std::size_t i = 1; i <= K; ++i) r.Bdraw[(i - 1) + (t - 1) * K] = mean[i - 1] + Lxi[i - 1];
    };

    draw(column(md.Btt, K, T), slice(md.Ptt, K, T), T);
    GeneralInverse inverse(static_cast<std::int32_t>(K));
    for (std::size_t t = T - 1; t >= 1; --t) {
        const std::vector<double> Pt = slice(md.Ptt, K, t), mt = column(md.Btt, K, t);
        std::vector<double> Pinv(K * K);
        r.rcond[t - 1] = inverse.invert(slice(md.Ptt1, K, t + 1).data(), Pinv.data());
        const std::vector<double> Gb = lit.product(Pt, Pinv, K, K, K);
        const std::vector<double> GP = lit.product(Gb, Pt, K, K, K);
        std::vector<double> Vb(K * K), diff(K), mb(K);
        for (std::size_t e = 0; e < K * K; ++e) Vb[e] = Pt[e] - GP[e];
        for (std::size_t i = 1; i <= K; ++i) diff[i - 1] = r.Bdraw[(i - 1) + t * K] - mt[i - 1];
        const std::vector<double> Gd = lit.product(Gb, diff, K, 1, K);
        for (std::size_t i = 1; i <= K; ++i) mb[i - 1] = mt[i - 1] + Gd[i - 1];
        draw(mb, Vb, t);
    }
    return r;
}

// A model whose period t < T needs the jitter: P_(t+1|t) = P_t / 2 gives
// G_t ≈ 2·I and V_t ≈ −P_t. P_t has eigenvalues about 1.38 and 3.62, so the
// jitter E0·10^20 (just below 1) is too small and E0·10^21 (just below 10)
// is the first that makes V_t + E·I positive definite.
Model half_prediction_model(std::size_t t) {
    Model md = random_model(4, 1, 1, 41);
    md.set_slice(md.Ptt, t, {3.0, 1.0, 1.0, 2.0});
    md.set_slice(md.Ptt1, t + 1, {1.5, 0.5, 0.5, 1.0});
    return md;
}

// ---------------------------------------------------------------------------

struct ModelCase {
    const char* what;
    Model model;
};

std::vector<ModelCase> model_cases() {
    std::vector<ModelCase> cases;
    cases.push_back({"T = 1, K = 2: Ptt1 all NaN", random_model(1, 1, 1, 11)});
    cases.push_back({"T = 2, K = 3", random_model(2, 1, 2, 12)});
    cases.push_back({"T = 5, K = 6", random_model(5, 2, 1, 13)});
    cases.push_back({"T = 3, K = 12", random_model(3, 2, 2, 14)});
    cases.push_back({"T = 3, K = 30: products past the kernels' tile edges", random_model(3, 5, 1, 17)});
    {
        Model md = random_model(3, 1, 1, 15);
        md.set_slice(md.Ptt, 3, std::vector<double>(4, 0.0));
        cases.push_back({"Ptt(:, :, T) zero", md});
    }
    {
        Model md = random_model(4, 1, 2, 16);
        md.set_slice(md.Ptt, 4, {-1, 0, 0, 0, -1, 0, 0, 0, -1});
        md.set_slice(md.Ptt, 1, std::vector<double>(9, 0.0));
        cases.push_back({"Ptt(:, :, T) = -I, Ptt(:, :, 1) zero", md});
    }
    cases.push_back({"Ptt1(:, :, 3) = Ptt(:, :, 2) / 2", half_prediction_model(2)});
    return cases;
}

// All-zero deviates leave only the smoothed means, bit for bit; every call
// takes exactly T blocks of K deviates.
TEST(Quorvel, ZeroDeviatesGiveTheSmoothedMeans) {
    for (const ModelCase& c : model_cases()) {
        SCOPED_TRACE(c.what);
        const Model& md = c.model;
        const std::size_t T = static_cast<std::size_t>(md.T);
        RecordedDeviates zeros(std::vector<double>(md.K * T, 0.0));
        const Draw got = run_sampler(md, zeros);
        const Draw means = literal_draw(md, {}, Arithmetic::system, false);
        EXPECT_EQ(bit_patterns(got.Bdraw), bit_patterns(means.Bdraw));
        EXPECT_EQ(zeros.taken, md.K * T);
        EXPECT_EQ(zeros.blocks, std::vector<std::size_t>(T, md.K));
        if (T == 1) {
            EXPECT_EQ(bit_patterns(got.Bdraw), bit_patterns(md.Btt));
        }
    }
}

// Recorded deviates: the whole draw, the jitter of every period and the
// condition estimates agree bit for bit with the literal recursion, and the
// inputs are such that other orders of summation or fused products would
// not.
TEST(Quorvel, RecordedDeviatesMatchTheLiteralRecursion) {
    for (const ModelCase& c : model_cases()) {
        SCOPED_TRACE(c.what);
        const Model& md = c.model;
        const std::vector<double> xi = normal_deviates(md.K * md.T, 1000 + md.K);
        const Draw got = run_sampler(md, xi);
        const Draw expected = literal_draw(md, xi, Arithmetic::system);
        EXPECT_EQ(bit_patterns(got.Bdraw), bit_patterns(expected.Bdraw));
        EXPECT_EQ(bit_patterns(got.Jflag), bit_patterns(expected.Jflag));
        EXPECT_EQ(bit_patterns(got.Jval), bit_patterns(expected.Jval));
        EXPECT_EQ(bit_patterns(got.rcond), bit_patterns(expected.rcond));
        for (std::int32_t t = 0; t < md.T; ++t)
            EXPECT_EQ(got.Jflag[t] == 0.0, got.Jval[t] == 0.0) << "Jflag and Jval of period " << t + 1;
    }

    // Whether one model tells the orders apart depends on the bits of the
    // inverse, which come from the LAPACK loaded (the reference one and
    // OpenBLAS differ), so each other arithmetic must differ on at least
    // one of a few models.
    for (Arithmetic other :
         {Arithmetic::reversed_products, Arithmetic::fused_products, Arithmetic::ascending_cholesky}) {
        bool told_apart = false;
        for (std::uint32_t seed : {13u, 14u, 15u, 16u}) {
            const Model md = random_model(5, 2, 1, seed);
            const std::vector<double> xi = normal_deviates(md.K * md.T, 1006 + seed);
            const auto got = bit_patterns(run_sampler(md, xi).Bdraw);
            told_apart = told_apart || got != bit_patterns(literal_draw(md, xi, other).Bdraw);
        }
        EXPECT_TRUE(told_apart) << "arithmetic " << static_cast<int>(other) << " must give other bits on these inputs";
    }
}

// Gains computed apart from the sampler, in long double: G_t = P_t·P_(t+1|t)⁻¹
// by Gauss–Jordan elimination with partial pivoting.
std::vector<long double> long_gain(const Model& md, std::size_t t) {
    const std::size_t K = md.K;
    std::vector<long double> M(K * 2 * K, 0.0L);  // [P_(t+1|t) | I], row-major K × 2K
    for (std::size_t i = 0; i < K; ++i) {
        for (std::size_t j = 0; j < K; ++j) M[i * 2 * K + j] = md.P1(i + 1, j + 1, t + 1);
        M[i * 2 * K + K + i] = 1.0L;
    }
    for (std::size_t c = 0; c < K; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < K; ++r)
            if (std::fabs(M[r * 2 * K + c]) > std::fabs(M[pivot * 2 * K + c])) pivot = r;
        for (std::size_t j = 0; j < 2 * K; ++j) std::swap(M[c * 2 * K + j], M[pivot * 2 * K + j]);
        const long double inv = 1.0L / M[c * 2 * K + c];
        for (std::size_t j = 0; j < 2 * K; ++j) M[c * 2 * K + j] *= inv;
        for (std::size_t r = 0; r < K; ++r)
            if (r != c) {
                const long double f = M[r * 2 * K + c];
                for (std::size_t j = 0; j < 2 * K; ++j) M[r * 2 * K + j] -= f * M[c * 2 * K + j];
            }
    }
    std::vector<long double> G(K * K, 0.0L);  // column-major
    for (std::size_t i = 0; i < K; ++i)
        for (std::size_t j = 0; j < K; ++j)
            for (std::size_t l = 0; l < K; ++l) G[i + j * K] += md.P(i + 1, l + 1, t) * M[l * 2 * K + K + j];
    return G;
}

// One unit deviate. In the first block it belongs to period T and moves
// β_T by column j of L_T (exactly, for a P_T whose factor is made of
// integers); the earlier periods follow through the gains, δ_t = G_t·δ_(t+1).
// In the last block it belongs to period 1 and moves nothing else.
TEST(Quorvel, UnitDeviatePinsTheBlockOrderAndTheGains) {
    Model md = random_model(4, 1, 2, 21);  // K = 3
    const std::size_t K = md.K, T = 4;
    const double LT[9] = {2, 1, -1, 0, 3, 2, 0, 0, 1};  // column-major, lower triangular
    for (std::size_t i = 1; i <= K; ++i)
        for (std::size_t j = 1; j <= K; ++j) {
            double s = 0.0;
            for (std::size_t l = 1; l <= K; ++l) s += LT[(i - 1) + (l - 1) * K] * LT[(j - 1) + (l - 1) * K];
            md.P(i, j, T) = s;  // 4 2 −2; 2 10 5; −2 5 6
        }
    for (std::size_t i = 1; i <= K; ++i) md.m(i, T) = 7.0 * static_cast<double>(i) - 12.0;

    const Draw base = run_sampler(md, std::vector<double>(K * T, 0.0));
    for (std::size_t j = 1; j <= K; ++j) {
        SCOPED_TRACE("deviate " + std::to_string(j));
        std::vector<double> xi(K * T, 0.0);
        xi[j - 1] = 1.0;
        const Draw got = run_sampler(md, xi);
        std::vector<long double> delta(K);
        for (std::size_t i = 1; i <= K; ++i) {
            delta[i - 1] = LT[(i - 1) + (j - 1) * K];
            EXPECT_EQ(bits(got.Bdraw[(i - 1) + (T - 1) * K]), bits(md.m(i, T) + LT[(i - 1) + (j - 1) * K]))
                << "period T, row " << i;
        }
        for (std::size_t t = T - 1; t >= 1; --t) {
            const std::vector<long double> G = long_gain(md, t);
            std::vector<long double> next(K, 0.0L);
            for (std::size_t i = 0; i < K; ++i)
                for (std::size_t l = 0; l < K; ++l) next[i] += G[i + l * K] * delta[l];
            delta = next;
            for (std::size_t i = 1; i <= K; ++i) {
                const double moved = got.Bdraw[(i - 1) + (t - 1) * K] - base.Bdraw[(i - 1) + (t - 1) * K];
                const double tolerance = 1e-11 * (1.0 + std::fabs(base.Bdraw[(i - 1) + (t - 1) * K]));
                EXPECT_NEAR(moved, static_cast<double>(delta[i - 1]), tolerance) << "period " << t << ", row " << i;
            }
        }
        EXPECT_GT(std::fabs(static_cast<double>(delta[0])) + std::fabs(static_cast<double>(delta[K - 1])), 1e-3)
            << "the gains must carry the move back to period 1";

        // The same deviate in period 1's block: column j of L_1, zeros above
        // row j, and no other period touched.
        std::vector<double> last(K * T, 0.0);
        last[(T - 1) * K + (j - 1)] = 1.0;
        const Draw first = run_sampler(md, last);
        for (std::size_t e = K; e < K * T; ++e) EXPECT_EQ(bits(first.Bdraw[e]), bits(base.Bdraw[e])) << e;
        for (std::size_t i = 1; i < j; ++i) EXPECT_EQ(bits(first.Bdraw[i - 1]), bits(base.Bdraw[i - 1])) << i;
        EXPECT_GT(first.Bdraw[j - 1] - base.Bdraw[j - 1], 0.0) << "L_1(j, j) > 0";
    }
}

// The jitter of each period: expected Jflag and Jval, and for period T the
// draw itself, m_T + L_T·ξ with L_T a multiple of the identity.
TEST(Quorvel, JitterIsRecordedPerPeriodAndStartsAgainAtE0) {
    const double E0 = first_jitter, E21 = carried_jitter(21);
    struct Case {
        const char* what;
        Model model;
        std::vector<double> Jval;  // Jflag is 1.0 exactly where Jval is not 0.0
        double LT_diagonal;        // L_T = LT_diagonal·I, or 0.0 when L_T is not checked
    };
    std::vector<Case> cases;
    {
        Model md = random_model(3, 1, 1, 31);
        md.set_slice(md.Ptt, 3, std::vector<double>(4, 0.0));
        cases.push_back({"Ptt(:, :, T) zero: one rebuild", md, {0, 0, E0}, std::sqrt(E0)});
    }
    {
        Model md = random_model(3, 1, 2, 32);
        md.set_slice(md.Ptt, 3, {-1, 0, 0, 0, -1, 0, 0, 0, -1});
        cases.push_back({"Ptt(:, :, T) = -I: 22 rebuilds", md, {0, 0, E21}, std::sqrt(E21 + -1.0)});
    }
    {
        Model md = random_model(4, 1, 2, 33);
        md.set_slice(md.Ptt, 4, {-1, 0, 0, 0, -1, 0, 0, 0, -1});
        md.set_slice(md.Ptt, 1, std::vector<double>(9, 0.0));  // G_1 = 0, V_1 = 0
        cases.push_back(
            {"-I at T, zero at 1: the jitter starts again at E0", md, {E0, 0, 0, E21}, std::sqrt(E21 + -1.0)});
    }
    cases.push_back({"Ptt1(:, :, 3) = Ptt(:, :, 2) / 2: V_2 = -P_2", half_prediction_model(2), {0, E21, 0, 0}, 0.0});
    cases.push_back({"Ptt1(:, :, 2) = Ptt(:, :, 1) / 2: V_1 = -P_1", half_prediction_model(1), {E21, 0, 0, 0}, 0.0});

    EXPECT_NEAR(std::sqrt(E21 + -1.0), 3.0, 1e-7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Model& md = c.model;
        const std::size_t K = md.K, T = static_cast<std::size_t>(md.T);
        const std::vector<double> xi = normal_deviates(K * T, 77);
        const Draw got = run_sampler(md, xi);
        std::vector<double> Jflag(T);
        for (std::size_t t = 0; t < T; ++t) Jflag[t] = c.Jval[t] != 0.0 ? 1.0 : 0.0;
        EXPECT_EQ(bit_patterns(got.Jval), bit_patterns(c.Jval));
        EXPECT_EQ(bit_patterns(got.Jflag), bit_patterns(Jflag));
        if (c.LT_diagonal != 0.0) {
            for (std::size_t i = 0; i < K; ++i)
                EXPECT_EQ(bits(got.Bdraw[i + (T - 1) * K]), bits(md.Btt[i + (T - 1) * K] + c.LT_diagonal * xi[i]))
                    << "row " << i + 1 << " of period T";
        }
    }
}

// Only the upper triangle with the diagonal of P_T is factorised; the
// slices t < T enter whole, through G_t = P_t·P_(t+1|t)⁻¹ and G_t·P_t.
TEST(Quorvel, StrictLowerTriangleOfTheLastSliceIsNeverRead) {
    const Model md = random_model(3, 1, 2, 51);  // K = 3
    const std::vector<double> xi = normal_deviates(md.K * md.T, 52);
    const Draw base = run_sampler(md, xi);
    for (double junk : {55.0, -1e300, nan, inf}) {
        SCOPED_TRACE(junk);
        Model changed = md;
        changed.P(2, 1, 3) = junk;
        changed.P(3, 1, 3) = junk;
        changed.P(3, 2, 3) = junk;
        const Draw got = run_sampler(changed, xi);
        EXPECT_EQ(bit_patterns(got.Bdraw), bit_patterns(base.Bdraw));
        EXPECT_EQ(bit_patterns(got.Jflag), bit_patterns(base.Jflag));
        EXPECT_EQ(bit_patterns(got.Jval), bit_patterns(base.Jval));
    }
    Model earlier = md;
    earlier.P(2, 1, 2) = earlier.P(2, 1, 2) * 1.001;
    const Draw got = run_sampler(earlier, xi);
    EXPECT_NE(bit_patterns(got.Bdraw), bit_patterns(base.Bdraw)) << "slice T-1 must enter whole";
    for (std::size_t e = 2 * md.K; e < 3 * md.K; ++e) EXPECT_EQ(bits(got.Bdraw[e]), bits(base.Bdraw[e]));
}

// Element t < T of rcond belongs to Ptt1(:, :, t+1), inverted at backward
// step t; an ill-conditioned slice is still inverted and used.
TEST(Quorvel, ConditionEstimatesBelongToTheirSlices) {
    Model md(4, 1, 1);                                  // K = 2
    const double second[4] = {0.0, 1e-3, 1e-6, 1e-17};  // Ptt1(:, :, s) = diag(1, second[s − 1])
    for (std::size_t t = 1; t <= 4; ++t) {
        md.set_slice(md.Ptt, t, {0.25, 0.0, 0.0, 0.25});
        if (t > 1) md.set_slice(md.Ptt1, t, {1.0, 0.0, 0.0, second[t - 1]});
        md.m(1, t) = 1.0;
        md.m(2, t) = -2.0;
    }
    const Draw got = run_sampler(md, normal_deviates(8, 5));
    for (std::size_t t = 1; t <= 3; ++t)
        EXPECT_NEAR(got.rcond[t - 1], second[t], 1e-12 * second[t]) << "rcond of step " << t;
    EXPECT_TRUE(std::isnan(got.rcond[3]));
    EXPECT_TRUE(is_ill_conditioned(got.rcond[2]));
    for (double b : got.Bdraw) EXPECT_TRUE(std::isfinite(b));
}

// Calls that end in a Failure: its kind, what the message names, and the
// deviates taken before the stop (each period's block is drawn after its
// inversion and before its factorisation).
TEST(Quorvel, FailuresNameTheirCause) {
    struct Case {
        const char* what;
        Model model;
        FailureKind kind;
        std::string message_holds;
        std::size_t taken;
    };
    auto with = [](Model md, auto change) {
        change(md);
        return md;
    };
    const Model base = random_model(4, 1, 1, 61);  // K = 2
    const Case cases[] = {
        {"singular Ptt1(:, :, 2)",
         with(base,
              [](Model& m) {
                  m.set_slice(m.Ptt1, 2, {1, 1, 1, 1});
              }),
         FailureKind::SingularMatrix, messages::singular, 6},
        {"zero Ptt1(:, :, 4)",
         with(base,
              [](Model& m) {
                  m.set_slice(m.Ptt1, 4, {0, 0, 0, 0});
              }),
         FailureKind::SingularMatrix, messages::singular, 2},
        {"NaN above the diagonal of Ptt(:, :, T)", with(base, [](Model& m) { m.P(1, 2, 4) = nan; }),
         FailureKind::NotFactorisable, "period 4 cannot", 2},
        {"-Inf on the diagonal of Ptt(:, :, T)", with(base, [](Model& m) { m.P(2, 2, 4) = -inf; }),
         FailureKind::NotFactorisable, "period 4 cannot", 2},
        {"NaN on the diagonal of Ptt(:, :, 2)", with(base, [](Model& m) { m.P(1, 1, 2) = nan; }),
         FailureKind::NotFactorisable, "period 2 cannot", 6},
        {"NaN below the diagonal of Ptt(:, :, 1)", with(base, [](Model& m) { m.P(2, 1, 1) = nan; }),
         FailureKind::NotFactorisable, "period 1 cannot", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedDeviates zeros(std::vector<double>(8, 0.0));
        try {
            run_sampler(c.model, zeros);
            ADD_FAILURE() << "no Failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), c.kind);
            EXPECT_NE(std::string(f.what()).find(c.message_holds), std::string::npos) << f.what();
        }
        EXPECT_EQ(zeros.taken, c.taken);
    }

    // A stop in the middle keeps the estimates of the inversions done:
    // steps 3 and 2 succeeded, step 1 met the singular slice.
    Model singular = with(base, [](Model& m) { m.set_slice(m.Ptt1, 2, {1, 1, 1, 1}); });
    Draw d{std::vector<double>(8), std::vector<double>(4), std::vector<double>(4), std::vector<double>(4)};
    RecordedDeviates zeros(std::vector<double>(8, 0.0));
    IgnoreDiagnostics ignore;
    EXPECT_THROW(QUORVEL(QuorvelInputs{singular.Btt, singular.Ptt, singular.Ptt1}, 4, 1, 1, zeros,
                         QuorvelOutputs{d.Bdraw, d.Jflag, d.Jval, d.rcond}, ignore),
                 Failure);
    EXPECT_TRUE(std::isnan(d.rcond[0]));
    EXPECT_GT(d.rcond[1], 0.0);
    EXPECT_GT(d.rcond[2], 0.0);
    EXPECT_TRUE(std::isnan(d.rcond[3]));
}

// Dimensions and views the routine refuses before drawing anything.
TEST(Quorvel, BadDimensionsAndShortViewsAreRefused) {
    const Model md = random_model(3, 1, 1, 71);  // K = 2, T = 3
    std::vector<double> Bdraw(6), Jflag(3), Jval(3), rcond(3);
    struct Case {
        const char* what;
        std::int32_t T, n, p;
        std::size_t Btt, Ptt, Ptt1, Bdraw, J;  // view sizes
    };
    IgnoreDiagnostics ignore;
    const Case cases[] = {
        {"T = 0", 0, 1, 1, 6, 12, 12, 6, 3},        {"T = -1", -1, 1, 1, 6, 12, 12, 6, 3},
        {"n = 0: K = 0", 3, 0, 1, 6, 12, 12, 6, 3}, {"n = -1", 3, -1, 1, 6, 12, 12, 6, 3},
        {"p = -1", 3, 1, -1, 6, 12, 12, 6, 3},      {"Btt short", 3, 1, 1, 5, 12, 12, 6, 3},
        {"Ptt short", 3, 1, 1, 6, 11, 12, 6, 3},    {"Ptt1 short", 3, 1, 1, 6, 12, 11, 6, 3},
        {"Bdraw short", 3, 1, 1, 6, 12, 12, 5, 3},  {"Jflag, Jval, rcond short", 3, 1, 1, 6, 12, 12, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedDeviates zeros(std::vector<double>(6, 0.0));
        EXPECT_THROW(QUORVEL(QuorvelInputs{ConstDoubles(md.Btt.data(), c.Btt), ConstDoubles(md.Ptt.data(), c.Ptt),
                                           ConstDoubles(md.Ptt1.data(), c.Ptt1)},
                             c.T, c.n, c.p, zeros,
                             QuorvelOutputs{Doubles(Bdraw.data(), c.Bdraw), Doubles(Jflag.data(), c.J),
                                            Doubles(Jval.data(), c.J), Doubles(rcond.data(), c.J)},
                             ignore),
                     Failure);
        EXPECT_EQ(zeros.taken, 0u) << "nothing may be drawn before the arguments are checked";
    }
}

}  // namespace
}  // namespace tvp

namespace tvp {
namespace {

using test::WarningRecorder;

// What the sampler tells besides its draw: a non-finite input where it is
// read (not in Ptt1(:, :, 1) nor below the diagonal of Ptt(:, :, T), which
// it never reads), once; hopeless jitters, once per call with their count,
// and not the jitter of a semidefinite covariance; the matrix a singular
// stop concerns. The deviates and the draw are those of a call without the
// warnings.
TEST(Quorvel, WarningsAndStopsNameWhatAndWhere) {
    const Model base = random_model(5, 1, 1, 307);  // K = 2
    struct Case {
        const char* what;
        std::function<void(Model&)> change;
        const char* non_finite;    // the start of the nonFinite text, or nullptr for none
        const char* large_jitter;  // the start of the largeJitter text, or nullptr for none
    };
    const std::vector<Case> cases = {
        {"valid: Ptt1(:, :, 1) is NaN and never read", [](Model&) {}, nullptr, nullptr},
        {"NaN below the diagonal of Ptt(:, :, T): not read", [](Model& m) { m.P(2, 1, 5) = nan; }, nullptr, nullptr},
        {"Btt(2, 4) Inf", [](Model& m) { m.m(2, 4) = inf; }, "Btt holds an Inf in period 4, at Btt(2, 4);", nullptr},
        {"Ptt1(1, 2, 3) -Inf", [](Model& m) { m.P1(1, 2, 3) = -inf; },
         "Ptt1 holds a -Inf in period 3, at Ptt1(1, 2, 3);", nullptr},
        {"Ptt(:, :, T) = -I",
         [](Model& m) {
             m.set_slice(m.Ptt, 5, {-1, 0, 0, -1});
         },
         nullptr,
         "The covariance of period 5 needed a jitter of 9.999999682655222, large against its diagonal (largest "
         "magnitude 1, an entry at most 0)."},
        {"Ptt(:, :, T) = ones(2): semidefinite, a small jitter",
         [](Model& m) {
             m.set_slice(m.Ptt, 5, {1, 1, 1, 1});
         },
         nullptr, nullptr},
        {"Ptt1(:, :, t+1) = Ptt(:, :, t)/2 for every t < T: V_t = −P_t",
         [](Model& m) {
             for (std::size_t t = 1; t < 5; ++t)
                 for (std::size_t j = 1; j <= 2; ++j)
                     for (std::size_t i = 1; i <= 2; ++i) m.P1(i, j, t + 1) = 0.5 * m.P(i, j, t);
         },
         nullptr, "The covariance of period 4 needed a jitter of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model md = base;
        c.change(md);
        RecordedDeviates deviates(normal_deviates(10, 5));
        WarningRecorder recorder;
        Draw d{std::vector<double>(10), std::vector<double>(5), std::vector<double>(5), std::vector<double>(5)};
        bool stopped = false;  // a non-finite Ptt1 makes its V_t NaN: the call stops after the warning
        try {
            QUORVEL(QuorvelInputs{md.Btt, md.Ptt, md.Ptt1}, md.T, md.n, md.p, deviates,
                    QuorvelOutputs{d.Bdraw, d.Jflag, d.Jval, d.rcond}, recorder);
        } catch (const Failure& f) {
            stopped = true;
            EXPECT_EQ(f.kind(), FailureKind::NotFactorisable);
            EXPECT_NE(c.non_finite, nullptr) << f.what();
        }
        const auto non_finite = recorder.of(WarningKind::NonFinite);
        const auto large = recorder.of(WarningKind::LargeJitter);
        ASSERT_EQ(non_finite.size(), c.non_finite != nullptr ? 1u : 0u);
        if (c.non_finite != nullptr) {
            EXPECT_EQ(non_finite[0].second.find(c.non_finite), 0u) << non_finite[0].second;
        }
        ASSERT_EQ(large.size(), c.large_jitter != nullptr ? 1u : 0u);
        if (c.large_jitter != nullptr) {
            EXPECT_EQ(large[0].second.find(c.large_jitter), 0u) << large[0].second << "\n" << c.large_jitter;
        }
        if (!stopped) {
            EXPECT_EQ(deviates.taken, 10u);
        }
        // Every V_t = −P_t needs the jitter: one warning counts the four periods.
        if (std::string(c.what).rfind("Ptt1(:, :, t+1)", 0) == 0) {
            EXPECT_NE(large[0].second.find("; 4 periods of this call needed such a jitter"), std::string::npos)
                << large[0].second;
        }
    }

    // A singular Ptt1(:, :, 3) stops backward step 2 with the system's text
    // and the matrix; the large jitter of period 5 met before is still told.
    Model md = base;
    md.set_slice(md.Ptt1, 3, {1, 1, 1, 1});
    md.set_slice(md.Ptt, 5, {-1, 0, 0, -1});
    RecordedDeviates deviates(normal_deviates(10, 5));
    WarningRecorder recorder;
    Draw d{std::vector<double>(10), std::vector<double>(5), std::vector<double>(5), std::vector<double>(5)};
    try {
        QUORVEL(QuorvelInputs{md.Btt, md.Ptt, md.Ptt1}, md.T, md.n, md.p, deviates,
                QuorvelOutputs{d.Bdraw, d.Jflag, d.Jval, d.rcond}, recorder);
        ADD_FAILURE() << "no Failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), FailureKind::SingularMatrix);
        EXPECT_EQ(std::string(f.what()), std::string(messages::singular) + " (Ptt1 of period 3)");
    }
    EXPECT_EQ(recorder.of(WarningKind::LargeJitter).size(), 1u);
}

}  // namespace
}  // namespace tvp
