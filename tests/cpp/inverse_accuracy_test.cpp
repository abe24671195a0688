// The inverse held against LAPACK (dgetrf, dgetri, dgecon) on a table of
// matrix classes: LAPACK's own test ratio ‖A·X − I‖₁ / (n·ε·‖A‖₁·‖X‖₁) at
// most 30, the estimate within a factor 10 of dgecon's and of the true
// reciprocal condition number, and the same singular stops and
// ill-conditioned warnings as LAPACK. The largest ratios per class are
// printed beside LAPACK's.
//
// Where a matrix is singular to working precision the last bits decide,
// and two correct eliminations may disagree:
// - the warning may differ where both estimates lie within a factor 10 of
//   its threshold;
// - where both estimates are below a tenth of the threshold (both warn by a
//   wide margin) their sizes carry no information and are not compared;
// - a matrix singular in exact arithmetic may meet an exact zero pivot in
//   one elimination and a pivot of rounding size in the other: a stop on
//   one side goes with a warning below a tenth of the threshold on the
//   other. (Reference LAPACK and OpenBLAS already disagree so on the
//   integer matrix 1..9.)
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "lapack.hpp"
#include "numeric/failure.hpp"
#include "numeric/inverse.hpp"
#include "test_matrices.hpp"

namespace tvp {
namespace {

using test::norm1;
using test::Square;

constexpr double eps = 2.220446049250313e-16;

struct Case {
    std::string group;  // the class the summary reports it under
    std::size_t n;
    Square A;
    // The true reciprocal condition number can be computed (in long double)
    // to a few digits: the condition number is well below 1/ε of long double.
    bool true_known;
};

std::vector<Case> table() {
    using namespace test;
    std::vector<Case> t;
    auto add = [&](const std::string& group, std::size_t n, Square A, bool true_known = true) {
        t.push_back({group, n, std::move(A), true_known});
    };
    for (std::size_t n = 1; n <= 40; ++n) add("random", n, random_matrix(n, 100 + n));
    for (std::size_t n : {64, 105, 203, 300}) add("random", n, random_matrix(n, 100 + n));
    for (double kappa : {1e4, 1e8, 1e12, 1e15}) {
        const std::string k = std::to_string(static_cast<int>(std::log10(kappa) + 0.5));
        for (std::size_t n : {5, 21, 64, 203}) {
            add("cond 1e" + k, n, with_condition(n, kappa, false, 200 + n));
            add("spd cond 1e" + k, n, with_condition(n, kappa, true, 300 + n));
        }
    }
    for (std::size_t n : {3, 21, 49, 105}) add("spd", n, spd_matrix(n, 400 + n));
    for (int span : {26, 40}) {  // about 10^8 and 10^12
        const std::string s = std::to_string(span);
        for (std::size_t n : {7, 21, 105}) {
            add("rows graded 2^" + s, n, graded(n, span, 0, 500 + n));
            add("rows graded 2^-" + s, n, graded(n, -span, 0, 510 + n));
            add("columns graded 2^" + s, n, graded(n, 0, span, 520 + n));
            add("columns graded 2^-" + s, n, graded(n, 0, -span, 530 + n));
            add("rows and columns graded 2^" + s, n, graded(n, span, span, 540 + n));
        }
    }
    for (std::size_t n : {1, 5, 21, 64}) {
        add("permutation", n, permutation(n, 600 + n));
        add("upper triangular", n, triangular(n, true, 610 + n));
        add("lower triangular", n, triangular(n, false, 620 + n));
        add("diagonal", n, diagonal_matrix(n, 630 + n));
    }
    add("2 x 2 tiny pivots", 2, {1e-20, 1, 1, 1});
    add("2 x 2 tiny pivots", 2, {1e-300, 1, 1, 1});
    add("2 x 2 tiny pivots", 2, {1, 1, 1, 1 + 0x1p-52}, false);
    add("2 x 2 tiny pivots", 2, {1e-300, 1e-300, 0, 1e-300});
    add("2 x 2 tiny pivots", 2, {0x1p-1022, 0, 0, 1});
    for (std::size_t n : {3, 21, 64}) {
        add("entries near 1e300", n, scaled(random_matrix(n, 700 + n), 1e300));
        add("entries near 1e-300", n, scaled(random_matrix(n, 710 + n), 1e-300));
    }
    for (double p : {1e-8, 1e-13, 1e-15, 1e-17}) {
        for (std::size_t n : {5, 21, 64}) add("near singular", n, near_singular(n, p, 800 + n), p >= 1e-13);
    }
    // Singular: exact zeros reached by elimination, a zero column, a
    // repeated row; and the integer matrix 1..9, singular but not in
    // floating point.
    add("singular", 2, {1, 2, 2, 4}, false);
    add("singular", 3, {1, 0, 3, 2, 0, 5, 4, 0, 7}, false);
    add("singular", 3, {0, 0, 0, 1, 2, 3, 4, 5, 6}, false);
    add("singular", 3, {1, 4, 7, 2, 5, 8, 3, 6, 9}, false);
    return t;
}

// ‖A·X − I‖₁ / (n·ε·‖A‖₁·‖X‖₁), the residual accumulated in long double.
double test_ratio(std::size_t n, const Square& A, const Square& X) {
    double worst = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        double column = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            long double s = i == j ? -1.0L : 0.0L;
            for (std::size_t k = 0; k < n; ++k)
                s += static_cast<long double>(A[i + k * n]) * static_cast<long double>(X[k + j * n]);
            column += std::fabs(static_cast<double>(s));
        }
        worst = std::max(worst, column);
    }
    return worst / (static_cast<double>(n) * eps * norm1(n, A) * norm1(n, X));
}

// 1 / (‖A‖₁·‖A⁻¹‖₁) with A⁻¹ from Gauss–Jordan elimination in long double.
double true_rcond(std::size_t n, const Square& A) {
    std::vector<long double> W(A.begin(), A.end());
    std::vector<std::size_t> piv(n);
    std::vector<long double> m(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(W[i + k * n]) > std::fabs(W[p + k * n])) p = i;
        piv[k] = p;
        for (std::size_t j = 0; j < n; ++j) std::swap(W[k + j * n], W[p + j * n]);
        const long double d = 1.0L / W[k + k * n];
        for (std::size_t i = 0; i < n; ++i) m[i] = W[i + k * n];
        for (std::size_t j = 0; j < n; ++j) {
            if (j == k) continue;
            const long double r = W[k + j * n] * d;
            for (std::size_t i = 0; i < n; ++i) W[i + j * n] -= m[i] * r;
            W[k + j * n] = r;
        }
        for (std::size_t i = 0; i < n; ++i) W[i + k * n] = -m[i] * d;
        W[k + k * n] = d;
    }
    for (std::size_t k = n; k-- > 0;)
        for (std::size_t i = 0; i < n; ++i) std::swap(W[i + k * n], W[i + piv[k] * n]);
    long double inv_norm = 0.0L;
    for (std::size_t j = 0; j < n; ++j) {
        long double s = 0.0L;
        for (std::size_t i = 0; i < n; ++i) s += std::fabs(W[i + j * n]);
        inv_norm = std::max(inv_norm, s);
    }
    return static_cast<double>(1.0L / (static_cast<long double>(norm1(n, A)) * inv_norm));
}

struct Lapack {
    bool singular = false;  // a diagonal element of U at most the smallest normal double
    double rcond = 0.0;
    Square X;
};

Lapack lapack_inverse(std::size_t n, const Square& A) {
    Lapack out;
    out.X = A;
    const test::lapack_int order = static_cast<test::lapack_int>(n);
    std::vector<test::lapack_int> ipiv(n), iwork(n);
    std::vector<double> work(std::max<std::size_t>(64 * n, 4 * n));
    test::lapack_int info = 0;
    const double anorm = norm1(n, A);
    dgetrf_(&order, &order, out.X.data(), &order, ipiv.data(), &info);
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(out.X[i + i * n]) <= singular_pivot_bound) out.singular = true;
    if (out.singular) return out;
    dgecon_("1", &order, out.X.data(), &order, &anorm, &out.rcond, work.data(), iwork.data(), &info, 1);
    const test::lapack_int lwork = static_cast<test::lapack_int>(work.size());
    dgetri_(&order, out.X.data(), &order, ipiv.data(), work.data(), &lwork, &info);
    return out;
}

// How far apart two positive numbers are, as a factor ≥ 1.
double factor(double a, double b) { return std::max(a / b, b / a); }

bool near_threshold(double rcond) { return rcond <= 10 * ill_conditioned_bound && rcond >= ill_conditioned_bound / 10; }

TEST(InverseAccuracy, AgainstLapackOnEveryClass) {
    // The true value needs the 64-bit significand of x87 long double.
    const bool long_double_ok = std::numeric_limits<long double>::digits >= 64;
    struct Summary {
        double ours = 0.0, lapack = 0.0, vs_dgecon = 1.0, vs_true = 1.0;
    };
    std::map<std::string, Summary> summary;
    std::vector<std::string> order;
    for (const Case& c : table()) {
        SCOPED_TRACE(c.group + ", order " + std::to_string(c.n));
        const Lapack ref = lapack_inverse(c.n, c.A);
        GeneralInverse inverse(static_cast<std::int32_t>(c.n));
        Square X(c.n * c.n);
        bool singular = false;
        double rcond = 0.0;
        try {
            rcond = inverse.invert(c.A.data(), X.data());
        } catch (const Failure& f) {
            ASSERT_EQ(f.kind(), FailureKind::SingularMatrix);
            singular = true;
        }
        const double far_below = ill_conditioned_bound / 10;
        if (singular != ref.singular) {
            const double other = singular ? ref.rcond : rcond;
            EXPECT_LE(other, far_below) << (singular ? "stopped where LAPACK estimates " : "went on, estimate ")
                                        << other;
            continue;
        }
        if (singular) continue;

        if (summary.find(c.group) == summary.end()) order.push_back(c.group);
        Summary& s = summary[c.group];
        const double ratio = test_ratio(c.n, c.A, X);
        EXPECT_LE(ratio, 30.0);
        s.ours = std::max(s.ours, ratio);
        s.lapack = std::max(s.lapack, test_ratio(c.n, c.A, ref.X));

        if (!(near_threshold(rcond) && near_threshold(ref.rcond))) {
            EXPECT_EQ(is_ill_conditioned(rcond), is_ill_conditioned(ref.rcond))
                << "estimate " << rcond << ", dgecon " << ref.rcond;
        }
        if (rcond <= far_below && ref.rcond <= far_below) continue;
        EXPECT_LE(factor(rcond, ref.rcond), 10.0) << "estimate " << rcond << ", dgecon " << ref.rcond;
        s.vs_dgecon = std::max(s.vs_dgecon, factor(rcond, ref.rcond));
        if (c.true_known && long_double_ok) {
            const double exact = true_rcond(c.n, c.A);
            EXPECT_LE(factor(rcond, exact), 10.0) << "estimate " << rcond << ", true " << exact;
            s.vs_true = std::max(s.vs_true, factor(rcond, exact));
        }
    }
    // Which LAPACK served as the reference: the system's choice, or the one a
    // test loaded by path (cpp.lapack_reference.*).
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(&dgetri_), &where) != 0 && where.dli_fname != nullptr)
        std::printf("LAPACK reference: %s\n", where.dli_fname);
    std::printf("%-32s %12s %12s %16s %14s\n", "class", "ratio", "dgetri", "estimate/dgecon", "estimate/true");
    for (const std::string& g : order) {
        const Summary& s = summary[g];
        std::printf("%-32s %12.3g %12.3g %16.3g %14.3g\n", g.c_str(), s.ours, s.lapack, s.vs_dgecon, s.vs_true);
    }
}

}  // namespace
}  // namespace tvp
