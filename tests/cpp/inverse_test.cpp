// The general-matrix inverse: its result and condition estimate, the matrix
// given left alone, and its three ways to refuse or warn (a singular matrix,
// an ill-conditioned one, an order below 1).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "numeric/failure.hpp"
#include "numeric/inverse.hpp"

namespace tvp {
namespace {

using test::bit_patterns;
using test::bits;

constexpr double tiny = 2.2250738585072014e-308;  // smallest normal double
constexpr double eps = 2.220446049250313e-16;     // 2^-52

// Column-major diagonal matrix.
std::vector<double> diagonal(const std::vector<double>& d) {
    const std::size_t m = d.size();
    std::vector<double> a(m * m, 0.0);
    for (std::size_t i = 0; i < m; ++i) a[i + i * m] = d[i];
    return a;
}

double norm1(const std::vector<double>& a, std::size_t m) {
    double best = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
        double s = 0.0;
        for (std::size_t i = 0; i < m; ++i) s += std::fabs(a[i + j * m]);
        best = std::max(best, s);
    }
    return best;
}

// Matrices whose inverses are exact in floating point, so that every bit of
// the result is known. The first needs row interchanges (a zero leading
// entry), the second has an exact unit-triangular inverse, the third is of
// order 1.
struct ExactCase {
    const char* name;
    std::size_t order;
    std::vector<double> A;     // column-major
    std::vector<double> Ainv;  // column-major
};

TEST(GeneralInverse, KnownInversesAreExactAndTheMatrixIsLeftAlone) {
    const std::vector<ExactCase> cases = {
        // A = [0 2 0; 0 0 4; 8 0 0]: a scaled permutation; pivoting must move row 3 up.
        {"scaled permutation", 3, {0, 0, 8, 2, 0, 0, 0, 4, 0}, {0, 0.5, 0, 0, 0, 0.25, 0.125, 0, 0}},
        // A = [1 2 3; 0 1 4; 0 0 1] ⇒ A⁻¹ = [1 -2 5; 0 1 -4; 0 0 1].
        {"unit upper triangular", 3, {1, 0, 0, 2, 1, 0, 3, 4, 1}, {1, 0, 0, -2, 1, 0, 5, -4, 1}},
        {"order 1", 1, {4.0}, {0.25}},
    };
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> original = c.A;
        std::vector<double> Ainv(c.order * c.order, std::numeric_limits<double>::quiet_NaN());
        GeneralInverse inverse(static_cast<std::int32_t>(c.order));
        const double rcond = inverse.invert(c.A.data(), Ainv.data());
        // Every value exact; the sign of a zero is the factorisation's own.
        EXPECT_EQ(Ainv, c.Ainv);
        EXPECT_EQ(bit_patterns(c.A), bit_patterns(original));
        // For these small matrices the estimate of ‖A‖₁·‖A⁻¹‖₁ is the exact value.
        EXPECT_DOUBLE_EQ(rcond, 1.0 / (norm1(c.A, c.order) * norm1(c.Ainv, c.order)));
        EXPECT_FALSE(is_ill_conditioned(rcond));
    }
}

// The log-determinant and sign from the factors: a scaled even permutation
// (det +64), an odd one (det −6), a triangular matrix (det 1), a negative
// scalar, and a random matrix against the product of its eigenvalues'
// determinant computed by expansion for order 3.
TEST(GeneralInverse, DeterminantFromTheFactors) {
    struct Case {
        const char* name;
        std::size_t order;
        std::vector<double> A;  // column-major
        double det;
    };
    const std::vector<Case> cases = {
        {"scaled even permutation", 3, {0, 0, 8, 2, 0, 0, 0, 4, 0}, 64.0},
        {"scaled odd permutation", 3, {0, 2, 0, 3, 0, 0, 0, 0, 1}, -6.0},
        {"unit upper triangular", 3, {1, 0, 0, 2, 1, 0, 3, 4, 1}, 1.0},
        {"order 1, negative", 1, {-0.25}, -0.25},
        // [2 1 0; 1 3 1; 0 1 4]: det = 2·(12 − 1) − 1·(4 − 0) = 18.
        {"symmetric tridiagonal", 3, {2, 1, 0, 1, 3, 1, 0, 1, 4}, 18.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneralInverse inverse(static_cast<std::int32_t>(c.order));
        std::vector<double> Ainv(c.order * c.order);
        inverse.invert(c.A.data(), Ainv.data());
        EXPECT_EQ(inverse.determinant_sign(), c.det > 0 ? 1 : -1);
        EXPECT_NEAR(inverse.log_abs_determinant(), std::log(std::fabs(c.det)),
                    1e-15 * std::fabs(std::log(std::fabs(c.det))) + 1e-15);
    }
}

TEST(GeneralInverse, RandomMatrixResidualAndReuseOfWorkspace) {
    // A well-conditioned non-symmetric matrix of an order above dgetri's
    // unblocked size, inverted twice with the same workspace: the same bits
    // both times and A·A⁻¹ close to I.
    const std::size_t m = 70;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal;
    std::vector<double> A(m * m);
    for (double& x : A) x = normal(rng);
    for (std::size_t i = 0; i < m; ++i) A[i + i * m] += 3.0 * std::sqrt(double(m));
    const std::vector<double> original = A;

    GeneralInverse inverse(static_cast<std::int32_t>(m));
    std::vector<double> first(m * m), second(m * m);
    const double rcond1 = inverse.invert(A.data(), first.data());
    const double rcond2 = inverse.invert(A.data(), second.data());
    EXPECT_EQ(bit_patterns(first), bit_patterns(second));
    EXPECT_EQ(bits(rcond1), bits(rcond2));
    EXPECT_EQ(bit_patterns(A), bit_patterns(original));

    double worst = 0.0;
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < m; ++k) s += A[i + k * m] * first[k + j * m];
            worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
        }
    EXPECT_LT(worst, 1e-12);
    // The estimate is a lower bound of the true reciprocal condition within a
    // small factor; here the matrix is far from singular.
    const double exact = 1.0 / (norm1(A, m) * norm1(first, m));
    EXPECT_GE(rcond1, exact * (1 - 1e-12));
    EXPECT_LE(rcond1, exact * 10.0);
    EXPECT_FALSE(is_ill_conditioned(rcond1));
}

// Matrices with a pivot of magnitude at most the smallest normal double,
// including exact zeros reached by elimination and the bound itself.
TEST(GeneralInverse, PivotAtMostTheSmallestNormalIsSingular) {
    struct Case {
        const char* name;
        std::size_t order;
        std::vector<double> A;
    };
    const std::vector<Case> cases = {
        {"all zero", 2, {0, 0, 0, 0}},
        {"zero row", 3, {1, 0, 3, 2, 0, 5, 4, 0, 7}},
        {"zero column", 2, {0, 0, 1, 2}},
        {"dependent rows, zero reached by elimination", 2, {1, 2, 2, 4}},
        {"order 1, zero", 1, {0.0}},
        {"order 1, negative zero", 1, {-0.0}},
        {"pivot equal to the bound", 2, diagonal({1.0, tiny})},
        {"pivot equal to minus the bound", 2, diagonal({1.0, -tiny})},
        {"subnormal pivot", 2, diagonal({1.0, 1e-310})},
        {"bound in the first pivot", 2, diagonal({tiny, 1.0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneralInverse inverse(static_cast<std::int32_t>(c.order));
        std::vector<double> Ainv(c.order * c.order);
        try {
            inverse.invert(c.A.data(), Ainv.data());
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), FailureKind::SingularMatrix);
            EXPECT_STREQ(f.what(),
                         "The input matrix is singular.  Some of the diagonal elements of the upper "
                         "triangular matrix U of the LU factorization are close to zero.");
        }
    }
}

TEST(GeneralInverse, PivotJustAboveTheBoundIsInvertedAndFlagged) {
    const double above = std::nextafter(tiny, 1.0);
    GeneralInverse inverse(2);
    const std::vector<double> A = diagonal({1.0, above});
    std::vector<double> Ainv(4);
    const double rcond = inverse.invert(A.data(), Ainv.data());
    EXPECT_EQ(bits(Ainv[0]), bits(1.0));
    EXPECT_EQ(bits(Ainv[3]), bits(1.0 / above));
    EXPECT_TRUE(is_ill_conditioned(rcond));
}

TEST(GeneralInverse, SameWorkspaceRecoversAfterASingularMatrix) {
    GeneralInverse inverse(2);
    const std::vector<double> singular = {1, 2, 2, 4};
    const std::vector<double> good = {0, 2, 4, 0};  // [0 4; 2 0] ⇒ inverse [0 0.5; 0.25 0]
    std::vector<double> Ainv(4);
    EXPECT_THROW(inverse.invert(singular.data(), Ainv.data()), Failure);
    inverse.invert(good.data(), Ainv.data());
    EXPECT_EQ(Ainv, (std::vector<double>{0, 0.25, 0.5, 0}));
}

// The warning threshold is inclusive: rcond = 2^-52 warns, 2^-51 does not.
// For diag(1, d) with d ≤ 1 the estimate is exactly d.
TEST(GeneralInverse, IllConditionedThresholdIsInclusive) {
    struct Case {
        double d;
        bool flagged;
    };
    const std::vector<Case> cases = {
        {1e-17, true}, {eps, true}, {2 * eps, false}, {1e-3, false}, {1e-300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        GeneralInverse inverse(2);
        const std::vector<double> A = diagonal({1.0, c.d});
        std::vector<double> Ainv(4);
        const double rcond = inverse.invert(A.data(), Ainv.data());
        EXPECT_EQ(bits(rcond), bits(c.d));
        EXPECT_EQ(is_ill_conditioned(rcond), c.flagged);
        // The inverse is returned and usable whether or not it warns.
        EXPECT_EQ(bits(Ainv[3]), bits(1.0 / c.d));
    }
    EXPECT_TRUE(is_ill_conditioned(eps));
    EXPECT_FALSE(is_ill_conditioned(std::nextafter(eps, 1.0)));
    EXPECT_TRUE(is_ill_conditioned(0.0));
}

TEST(GeneralInverse, IllConditionedMessageText) {
    struct Case {
        double rcond;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {1.2345678e-17, "1.234568e-17"},
        {2.220446049250313e-16, "2.220446e-16"},
        {0.0, "0.000000e+00"},
        {1e-300, "1.000000e-300"},
    };
    for (const Case& c : cases) {
        char text[512];
        messages::ill_conditioned(text, sizeof text, c.rcond);
        EXPECT_EQ(std::string(text),
                  std::string("The matrix is too ill-conditioned. An estimate of the reciprocal of its L1 "
                              "condition number is RCOND = ") +
                      c.shown + ".  The inverse might not be accurate.");
    }
    // A buffer too small is cut and still terminated.
    char small[16];
    std::memset(small, 'x', sizeof small);
    messages::ill_conditioned(small, sizeof small, 1e-17);
    EXPECT_EQ(std::string(small), "The matrix is t");
}

TEST(GeneralInverse, OrderBelowOneIsRefused) {
    for (const std::int32_t order : {0, -1, -7, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(order);
        try {
            GeneralInverse inverse(order);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), FailureKind::BadOrder);
            EXPECT_EQ(std::string(f.what()),
                      "The order of the matrix must be positive while N = " + std::to_string(order) + " is given.");
        }
    }
}

}  // namespace
}  // namespace tvp
