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
#include "numeric/kernel_paths.hpp"
#include "numeric/threads.hpp"
#include "test_matrices.hpp"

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
        // Every value exact; the sign of a zero is the elimination's own.
        EXPECT_EQ(Ainv, c.Ainv);
        EXPECT_EQ(bit_patterns(c.A), bit_patterns(original));
        // The estimate is 1 / (‖A‖₁·‖A⁻¹‖₁) with the inverse returned.
        EXPECT_EQ(bits(rcond), bits(1.0 / (test::norm1(c.order, c.A) * test::norm1(c.order, c.Ainv))));
        EXPECT_FALSE(is_ill_conditioned(rcond));
    }
}

// The log-determinant and sign from the pivots: a scaled even permutation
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
    // A well-conditioned non-symmetric matrix of an order the panels serve,
    // inverted twice with the same workspace: the same bits both times and
    // A·A⁻¹ close to I.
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
    // The estimate is 1 / (‖A‖₁·‖A⁻¹‖₁) with the inverse returned; here the
    // matrix is far from singular.
    EXPECT_EQ(bits(rcond1), bits(1.0 / (test::norm1(m, A) * test::norm1(m, first))));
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

// Every grouping of the steps (two at a time for small orders, panels and
// the path's column step above them) gives the bits of the plain steps,
// which the reference path runs, on every path and thread count: orders
// around every switch of grouping (8/9, 320/321, panel edges of 32), near-singular
// and graded matrices whose bits depend on every rounding.
TEST(GeneralInverse, EveryPathAndThreadCountGivesThePlainStepsBits) {
    struct Case {
        std::string name;
        std::size_t n;
        test::Square A;
    };
    std::vector<Case> cases;
    for (std::size_t n = 1; n <= 70; ++n) cases.push_back({"random", n, test::random_matrix(n, 40 + n)});
    for (std::size_t n : {96, 97, 105, 128, 203, 300, 321})
        cases.push_back({"random", n, test::random_matrix(n, 40 + n)});
    for (std::size_t n : {21, 64, 105}) {
        cases.push_back({"near singular", n, test::near_singular(n, 1e-14, 90 + n)});
        cases.push_back({"graded", n, test::graded(n, 40, -30, 95 + n)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ", order " + std::to_string(c.n));
        const std::int32_t order = static_cast<std::int32_t>(c.n);
        GeneralInverse plain(order, reference_path());
        std::vector<double> want(c.n * c.n);
        const double want_rcond = plain.invert(c.A.data(), want.data());
        for (const KernelPath* path : usable_paths()) {
            for (unsigned threads : {1u, 2u, 5u}) {
                SCOPED_TRACE(std::string(path->name) + ", " + std::to_string(threads) + " threads");
                set_thread_count(threads);
                GeneralInverse inverse(order, *path);
                std::vector<double> got(c.n * c.n);
                const double rcond = inverse.invert(c.A.data(), got.data());
                EXPECT_EQ(bit_patterns(got), bit_patterns(want));
                EXPECT_EQ(bits(rcond), bits(want_rcond));
                EXPECT_EQ(bits(inverse.log_abs_determinant()), bits(plain.log_abs_determinant()));
                EXPECT_EQ(inverse.determinant_sign(), plain.determinant_sign());
            }
        }
        set_thread_count(0);
    }
}

// A NaN or ±∞ in the matrix: no stop, even where a pivot is zero, the
// inverse returned as the steps leave it, and the estimate 0, so that the
// ill-conditioned warning says such a matrix has no usable inverse; with
// reference LAPACK the plug-ins said the same (RCOND = 0).
TEST(GeneralInverse, NonFiniteEntriesWarnWithAnEstimateOfZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::size_t order;
        std::vector<double> A;  // column-major
        bool singular;
    };
    const std::vector<Case> cases = {
        {"order 1, NaN", 1, {nan}, false},
        {"order 1, +inf", 1, {inf}, false},
        {"order 1, -inf", 1, {-inf}, false},
        {"NaN pivot", 2, {nan, 2, 1, 3}, false},
        {"NaN below a pivot", 2, {1, nan, 2, 3}, false},
        {"NaN in the last pivot", 2, {1, 2, 3, nan}, false},
        {"inf on the diagonal", 2, {inf, 0, 0, 1}, false},
        {"inf below the diagonal: its row pivots, then a zero pivot", 2, {1, inf, 0, 1}, false},
        {"all NaN", 3, std::vector<double>(9, nan), false},
        {"all +inf", 3, std::vector<double>(9, inf), false},
        {"NaN in a large matrix", 60, {}, false},
        {"-inf in a large matrix", 60, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> A = c.A;
        if (A.empty()) {
            A = test::random_matrix(c.order, 7);
            A[5 + 17 * c.order] = std::string(c.name).find("NaN") != std::string::npos ? nan : -inf;
        }
        for (const KernelPath* path : usable_paths()) {
            SCOPED_TRACE(path->name);
            GeneralInverse inverse(static_cast<std::int32_t>(c.order), *path);
            std::vector<double> Ainv(c.order * c.order);
            if (c.singular) {
                EXPECT_THROW(inverse.invert(A.data(), Ainv.data()), Failure);
                continue;
            }
            struct Recorder final : Diagnostics {
                std::vector<std::string> warnings;
                void warn(WarningKind, const std::string& text) override { warnings.push_back(text); }
            } recorder;
            EXPECT_EQ(bits(InversionReports(recorder).invert(inverse, A.data(), Ainv.data(), MatrixSite{"A"})),
                      bits(0.0));
            ASSERT_EQ(recorder.warnings.size(), 1u);
            EXPECT_NE(recorder.warnings[0].find("RCOND = 0.000000e+00."), std::string::npos);
        }
    }
    // The inverse is what the steps give: 1/±∞ is ±0, 1/NaN is NaN.
    GeneralInverse one(1);
    double x = 1.0;
    one.invert(&inf, &x);
    EXPECT_EQ(bits(x), bits(0.0));
    one.invert(&nan, &x);
    EXPECT_TRUE(std::isnan(x));
    const std::vector<double> A = {inf, 0, 0, 4};
    std::vector<double> Ainv(4);
    GeneralInverse two(2);
    two.invert(A.data(), Ainv.data());
    EXPECT_EQ(Ainv, (std::vector<double>{0, 0, 0, 0.25}));
}

// One rule wherever the NaN or the Inf sits: every element of matrices of
// the orders of each elimination (steps one at a time, blocks of steps,
// panels), finite parts that are singular, need exchanges or are regular,
// takes a NaN, +Inf or -Inf in turn. None stops; the estimate is 0 and
// earns one warning, which says the matrix is not finite; every path gives
// the reference path's inverse (NaN as one value: its sign and payload are
// not part of the fixed bits), and a finite singular matrix still stops.
TEST(GeneralInverse, NonFiniteElementAnywhereNeverStops) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Base {
        const char* name;
        std::size_t order;
        test::Square A;      // column-major
        bool singular;       // as it stands, finite
        std::size_t stride;  // the elements that take the value: every stride-th
    };
    auto exchange = [](std::size_t n) {  // the reversal permutation: every step exchanges rows
        test::Square a(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) a[i + (n - 1 - i) * n] = 1.0;
        return a;
    };
    const std::vector<Base> bases = {
        {"[0 1; 1 1]", 2, {0, 1, 1, 1}, false, 1},
        {"identity 2", 2, test::identity(2), false, 1},
        {"zeros 2", 2, test::Square(4, 0.0), true, 1},
        {"ones 2", 2, test::Square(4, 1.0), true, 1},
        {"reversal 3", 3, exchange(3), false, 1},
        {"zeros 3", 3, test::Square(9, 0.0), true, 1},
        {"random 3", 3, test::random_matrix(3, 5), false, 1},
        {"zeros 9: blocks of steps", 9, test::Square(81, 0.0), true, 1},
        {"reversal 9", 9, exchange(9), false, 1},
        {"random 12", 12, test::random_matrix(12, 6), false, 5},
        {"zeros 330: panels", 330, test::Square(330 * 330, 0.0), true, 330 * 330 / 5 + 1},
        {"reversal 330", 330, exchange(330), false, 330 * 330 / 5 + 1},
    };
    const double values[] = {nan, inf, -inf};
    for (const Base& b : bases) {
        SCOPED_TRACE(b.name);
        const std::size_t count = b.order * b.order;
        std::vector<double> Ainv(count), want(count);
        GeneralInverse reference(static_cast<std::int32_t>(b.order), reference_path());
        if (b.singular) {
            EXPECT_THROW(reference.invert(b.A.data(), Ainv.data()), Failure);
        }
        for (std::size_t e = 0; e < count; e += b.stride) {
            for (const double value : values) {
                SCOPED_TRACE("element " + std::to_string(e) + " = " + std::to_string(value));
                test::Square A = b.A;
                A[e] = value;
                ASSERT_NO_THROW(reference.invert(A.data(), want.data()));
                for (const KernelPath* path : usable_paths()) {
                    SCOPED_TRACE(path->name);
                    GeneralInverse inverse(static_cast<std::int32_t>(b.order), *path);
                    struct Recorder final : Diagnostics {
                        std::vector<std::string> warnings;
                        void warn(WarningKind, const std::string& text) override { warnings.push_back(text); }
                    } recorder;
                    double rcond = -1.0;
                    ASSERT_NO_THROW(
                        rcond = InversionReports(recorder).invert(inverse, A.data(), Ainv.data(), MatrixSite{"A"}));
                    EXPECT_EQ(bits(rcond), bits(0.0));
                    ASSERT_EQ(recorder.warnings.size(), 1u);
                    EXPECT_NE(recorder.warnings[0].find("(A, not finite"), std::string::npos) << recorder.warnings[0];
                    EXPECT_EQ(test::with_one_nan(bit_patterns(Ainv)), test::with_one_nan(bit_patterns(want)));
                }
            }
        }
    }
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
