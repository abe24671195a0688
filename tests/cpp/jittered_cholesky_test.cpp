// The jittered factorisation: the sequence of jitters, the passes taken, the
// factor's bits, and the end of the loop where no jitter can help.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "bits.hpp"
#include "numeric/failure.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "plindor/plindor.hpp"
#include "reference_factor.hpp"

namespace tvp {
namespace {

using test::bit_patterns;
using test::bits;
using test::carried_jitter;
using test::Reference;
using test::reference_factor;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
IgnoreDiagnostics ignore;

TEST(JitteredCholesky, FirstJitterIsSinglePrecisionTenToTheMinusTwenty) {
    EXPECT_EQ(bits(first_jitter), 0x3BC79CA100000000ull);
    EXPECT_EQ(bits(first_jitter), bits(static_cast<double>(1.0e-20f)));
}

// Column-major inputs with their exact factors, jitters and pass counts.
TEST(JitteredCholesky, KnownMatrices) {
    const double E0 = first_jitter;
    const double E5 = carried_jitter(5), E21 = carried_jitter(21);
    struct Case {
        const char* what;
        std::int32_t m;
        std::vector<double> C;  // at least m·m elements; extra ones are never read
        std::vector<double> W;
        double jitter;
        std::size_t passes;
    };
    const double w11 = std::sqrt(E5 * 1.0 + 1.0), w21 = 1.0 / w11;
    const Case cases[] = {
        {"0 x 0: no pass", 0, {}, {}, 0.0, 0},
        {"4", 1, {4.0}, {2.0}, 0.0, 1},
        {"0: the first jitter", 1, {0.0}, {std::sqrt(E0)}, E0, 2},
        {"-1: 22 rebuilds, E0*10^21 carried", 1, {-1.0}, {std::sqrt(E21 * 1.0 + -1.0)}, E21, 23},
        {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.0, 1},
        {"upper triangle only: the 100 plays no part", 2, {4, 100, 2, 9}, {2, 1, 0, std::sqrt(8.0)}, 0.0, 1},
        // The last pivot comes out 0 for every jitter up to 10^4 E0: the seventh
        // pass succeeds with 10^5 E0 added (the carried E has grown to 10^6 E0).
        {"ones(2): semidefinite", 2, {1, 1, 1, 1}, {w11, w21, 0, std::sqrt((E5 * 1.0 + 1.0) - w21 * w21)}, E5, 7},
        {"more columns than rows: the first m only", 2, {4, 100, 2, 9, nan, nan}, {2, 1, 0, std::sqrt(8.0)}, 0.0, 1},
        // E·0 + (−0) is +0: the rebuild through the identity clears the sign of zero.
        {"-0 off the diagonal of a zero matrix",
         2,
         {0.0, -0.0, -0.0, 0.0},
         {std::sqrt(E0), 0.0, 0.0, std::sqrt(E0)},
         E0,
         2},
        // NaN below the diagonal is never read.
        {"NaN in the strict lower triangle", 2, {4, nan, 2, 9}, {2, 1, 0, std::sqrt(8.0)}, 0.0, 1},
    };
    EXPECT_NE(bits(E21), bits(E0 * 1e21)) << "the carried jitter must differ from a recomputed power";
    EXPECT_NEAR(std::sqrt(E21 - 1.0), 3.0, 1e-7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> W(c.W.size(), -7.0);
        const JitterOutcome outcome = PLINDOR(ConstDoubles(c.C), c.m, Doubles(W), ignore);
        EXPECT_EQ(bit_patterns(W), bit_patterns(c.W));
        EXPECT_EQ(bits(outcome.jitter), bits(c.jitter));
        EXPECT_EQ(outcome.passes, c.passes);
    }
}

// Gram matrices of random factors, full rank (positive definite) and rank
// deficient (semidefinite: jittered), with junk below the diagonal and −0
// above it: bit for bit the literal factorisation.
TEST(JitteredCholesky, RandomMatricesMatchTheLiteralFactorisation) {
    std::mt19937_64 gen(20261222);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> scale(-3.0, 3.0);
    int jittered = 0, order_sensitive = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t m = 1 + trial % 12;
        const std::size_t rank = trial % 3 == 0 ? (m + 1) / 2 : m;
        std::vector<double> A(m * rank), C(m * m);
        std::vector<double> row_scale(m);
        for (double& s : row_scale) s = std::pow(10.0, scale(gen));
        for (std::size_t r = 0; r < rank; ++r)
            for (std::size_t i = 0; i < m; ++i) A[i + r * m] = row_scale[i] * normal(gen);
        for (std::size_t j = 0; j < m; ++j)
            for (std::size_t i = 0; i < m; ++i) {
                double s = 0.0;
                for (std::size_t r = 0; r < rank; ++r) s += A[i + r * m] * A[j + r * m];
                C[i + j * m] = i > j ? normal(gen) * 1e6 : s;  // the strict lower triangle is junk
            }
        if (trial % 5 == 0 && m > 1) C[0 + 1 * m] = -0.0;

        const Reference expected = reference_factor(C, m);
        std::vector<double> W(m * m, -7.0);
        const JitterOutcome outcome = PLINDOR(ConstDoubles(C), static_cast<std::int32_t>(m), Doubles(W), ignore);
        ASSERT_EQ(bit_patterns(W), bit_patterns(expected.W)) << "trial " << trial << ", order " << m;
        ASSERT_EQ(bits(outcome.jitter), bits(expected.jitter)) << "trial " << trial;
        ASSERT_EQ(outcome.passes, expected.passes) << "trial " << trial;
        jittered += outcome.passes > 1;
        order_sensitive += bit_patterns(reference_factor(C, m, false).W) != bit_patterns(W);
    }
    EXPECT_GT(jittered, 20) << "the semidefinite trials must exercise the jitter";
    EXPECT_GT(order_sensitive, 20) << "the inputs must tell the descending inner sum from the ascending one";
}

// No jitter can help: the loop ends with the reason, before the first pass
// for the entries and diagonals that fail every pass, after the first pass
// whose sums overflow, and never after hundreds of passes. (An infinite
// jitter once gave an infinite factor, and +∞ above the diagonal cost 331
// passes before the loop gave up.)
TEST(JitteredCholesky, HopelessMatricesEndTheLoop) {
    struct Case {
        const char* what;
        std::size_t m;
        std::vector<double> X;
        Factorisation status;
        std::size_t passes;
    };
    const double huge_negative = -largest_finite_jitter();
    const Case cases[] = {
        {"NaN on the diagonal", 2, {1, 0, 0, nan}, Factorisation::HopelessEntry, 0},
        {"NaN in the upper triangle", 2, {1, 0, nan, 1}, Factorisation::HopelessEntry, 0},
        {"-Inf on the diagonal", 2, {-inf, 0, 0, 1}, Factorisation::HopelessEntry, 0},
        {"+Inf on the diagonal", 2, {inf, 0, 0, 1}, Factorisation::HopelessEntry, 0},
        {"+Inf above the diagonal", 2, {1, 0, inf, 1}, Factorisation::HopelessEntry, 0},
        {"-1e308 on the diagonal: beyond every finite jitter",
         2,
         {-1e308, 0, 0, 1},
         Factorisation::BeyondEveryJitter,
         0},
        {"-1e308 in order 1", 1, {-1e308}, Factorisation::BeyondEveryJitter, 0},
        {"minus the largest finite jitter itself", 1, {huge_negative}, Factorisation::BeyondEveryJitter, 0},
        {"1e200 off the diagonal: its square overflows", 2, {1, 0, 1e200, 1}, Factorisation::Overflow, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JitteredCholesky cholesky(c.m);
        std::vector<double> L(c.m * c.m);
        const JitterOutcome outcome = cholesky.factorise(c.X.data(), L.data());
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.passes, c.passes);
    }

    // Just above minus the largest finite jitter the diagonal can still be
    // lifted, by that jitter: the check refuses only what no pass can mend.
    {
        const double x = std::nextafter(huge_negative, 0.0);
        JitteredCholesky cholesky(1);
        double L = 0.0;
        const JitterOutcome outcome = cholesky.factorise(&x, &L);
        EXPECT_EQ(outcome.status, Factorisation::Done);
        EXPECT_EQ(bits(outcome.jitter), bits(largest_finite_jitter()));
        EXPECT_GT(L, 0.0);
    }

    // At order 400 a +Inf above the diagonal ends before any pass.
    {
        const std::size_t m = 400;
        std::vector<double> X(m * m, 0.0), L(m * m);
        for (std::size_t i = 0; i < m; ++i) X[i + i * m] = 1.0;
        X[3 + 200 * m] = inf;
        JitteredCholesky cholesky(m);
        const JitterOutcome outcome = cholesky.factorise(X.data(), L.data());
        EXPECT_EQ(outcome.status, Factorisation::HopelessEntry);
        EXPECT_EQ(outcome.passes, 0u);
    }

    const std::vector<double> C = {1.0, 0.0, nan, 1.0};
    std::vector<double> W(4);
    try {
        PLINDOR(ConstDoubles(C), 2, Doubles(W), ignore);
        FAIL() << "no Failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), FailureKind::NotFactorisable);
    }
}

// The jitter that earns the largeJitter warning: above 1e-6 of the largest
// diagonal magnitude, or any jitter on a diagonal with an entry ≤ 0; the
// jitter of a semidefinite matrix of ordinary scale is far below it.
TEST(JitteredCholesky, LargeJitterAgainstTheDiagonal) {
    struct Case {
        const char* what;
        std::size_t m;
        std::vector<double> X;
        double jitter;
        bool large;
    };
    const Case cases[] = {
        {"no jitter", 2, {-1, 0, 0, 1}, 0.0, false},
        {"ones(2): 1e6 E0 against 1", 2, {1, 1, 1, 1}, carried_jitter(5), false},
        {"just above 1e-6 of the diagonal", 1, {1.0}, 1.0000001e-6, true},
        {"at 1e-6 of the diagonal", 1, {1.0}, 1e-6, false},
        {"minus the identity", 2, {-1, 0, 0, -1}, carried_jitter(21), true},
        {"a zero on the diagonal", 2, {1, 0, 0, 0}, first_jitter, true},
        {"the largest magnitude is a negative entry", 2, {-1e6, 0, 0, 1}, 1e-3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_large_jitter(c.X.data(), c.m, c.jitter), c.large);
    }
    const std::vector<double> minus_I = {-1, 0, 0, -1};
    EXPECT_EQ(large_jitter_message("The matrix", minus_I.data(), 2, 1e17),
              "The matrix needed a jitter of 1e+17, large against its diagonal (largest magnitude 1, an entry at "
              "most 0)");
    const std::vector<double> small = {2.5e-3, 0, 0, -1e-9};
    EXPECT_EQ(large_jitter_message("Q", small.data(), 2, static_cast<double>(1.0e-20f)),
              "Q needed a jitter of 9.999999682655225e-21, large against its diagonal (largest magnitude 0.0025, "
              "an entry at most 0)");
}

TEST(JitteredCholesky, ShortViewsAreRefused) {
    const std::vector<double> C(3, 1.0);
    std::vector<double> W(4);
    EXPECT_THROW(PLINDOR(ConstDoubles(C), 2, Doubles(W), ignore), Failure);
    EXPECT_THROW(PLINDOR(ConstDoubles(W), 2, Doubles(W.data(), 3), ignore), Failure);
    EXPECT_THROW(PLINDOR(ConstDoubles(C), -1, Doubles(W), ignore), Failure);
}

}  // namespace
}  // namespace tvp
