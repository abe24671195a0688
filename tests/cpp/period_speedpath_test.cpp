// The shortcuts a period takes give the bits of the plain dense formulas:
// the diagonal-times-dense product, the column step of the Cholesky pass on
// every kernel path, and the whole jittered factorisation at the orders the
// sampler meets (where the vector kernel and its row blocks come into play).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "bits.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/products.hpp"
#include "reference_factor.hpp"

namespace tvp {
namespace {

using test::bits;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Equal bits; two NaNs count as equal whatever their payloads (a compiler
// may swap the operands of a product, and the payload follows the operand).
bool same(double a, double b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

// Values whose sums depend on the order (1e16 + 1 − 1e16), with both zeros.
std::vector<double> order_sensitive(std::size_t count, std::uint32_t seed) {
    static const double pool[] = {1e16, 1.0, -1e16, 3.0, -0.0, 0.5, 1.0 + 0x1p-30, -1.0, 0.0, 1e-300, 7e15};
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(0, 10);
    std::vector<double> v(count);
    for (double& x : v) x = pool[pick(gen)];
    return v;
}

// diag(d)·B against the dense product with D stored in full, zeros and all.
// B is read through its transpose, as the filter reads Binvᵀ, and d with a
// stride, as a row of V.
TEST(DiagonalProduct, SameBitsAsTheDenseProduct) {
    struct Case {
        const char* what;
        std::size_t m, n;
        std::vector<double> d_specials, B_specials;  // put at a few places
    };
    const Case cases[] = {
        {"finite", 21, 21, {}, {}},
        {"negative zeros in d and B: +0.0 + (−0.0) is +0.0", 7, 5, {-0.0, -0.0}, {-0.0, -0.0, -0.0}},
        {"∞ in B: 0·∞ in the zero terms makes the column NaN", 9, 9, {}, {inf}},
        {"−∞ and NaN in B", 12, 4, {}, {-inf, nan}},
        {"∞ in B on the diagonal's own term only", 1, 6, {}, {inf}},
        {"∞ and NaN in d (only their own element)", 8, 8, {inf, nan, -inf}, {}},
        {"zero d against ∞ in B", 6, 3, {0.0, -0.0}, {inf, -inf}},
        {"a larger order", 105, 105, {-0.0}, {inf}},
        {"one by one", 1, 1, {}, {}},
    };
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::ptrdiff_t d_stride = 3;
        std::vector<double> d_store = order_sensitive(c.m * d_stride, seed++);
        std::vector<double> Bt = order_sensitive(c.m * c.n, seed++);  // n × m, read transposed as m × n
        std::mt19937 gen(seed++);
        for (double v : c.d_specials) d_store[(gen() % c.m) * d_stride] = v;
        for (double v : c.B_specials) Bt[gen() % Bt.size()] = v;
        const ConstMatrix B = transposed(col_major(Bt.data(), static_cast<std::ptrdiff_t>(c.n)));

        std::vector<double> D(c.m * c.m, 0.0);
        for (std::size_t i = 0; i < c.m; ++i) D[i + i * c.m] = d_store[i * d_stride];
        std::vector<double> expected(c.m * c.n), got(c.m * c.n, 99.0);
        const std::ptrdiff_t ld = static_cast<std::ptrdiff_t>(c.m);
        multiply_reference(c.m, c.n, c.m, col_major(D.data(), ld), B, col_major(expected.data(), ld));
        multiply_diagonal(c.m, c.n, d_store.data(), d_stride, B, col_major(got.data(), ld));
        for (std::size_t e = 0; e < got.size(); ++e)
            ASSERT_TRUE(same(got[e], expected[e]))
                << "element " << e << ": " << got[e] << " instead of " << expected[e];
    }
}

// The column step on every path against the row-by-row plain loop.
TEST(SubtractDescending, EveryPathGivesThePlainLoopsBits) {
    // Every row count up to 40 (each way the rows left after the blocks of
    // 32 fall into groups of 4), then larger ones.
    std::vector<std::size_t> rows;
    for (std::size_t m = 0; m <= 40; ++m) rows.push_back(m);
    for (std::size_t m : {64, 104, 105, 202}) rows.push_back(m);
    const std::size_t counts[] = {0, 1, 2, 5, 33, 104};
    const double sentinel = -7.25;  // after the m rows: never written
    std::uint32_t seed = 77;
    for (std::size_t m : rows)
        for (std::size_t count : counts) {
            const std::ptrdiff_t ldx = static_cast<std::ptrdiff_t>(m + 3), r_stride = 5;
            const std::vector<double> X = order_sensitive(static_cast<std::size_t>(ldx) * count + 1, seed++);
            const std::vector<double> r = order_sensitive(count * r_stride + 1, seed++);
            const std::vector<double> s0 = order_sensitive(m, seed++);
            std::vector<double> expected = s0;
            for (std::size_t j = 0; j < m; ++j) {
                double v = s0[j];
                for (std::size_t k = count; k-- > 0;) {
                    const double product = r[k * r_stride] * X[j + k * static_cast<std::size_t>(ldx)];
                    v = v - product;
                }
                expected[j] = v;
            }
            for (const KernelPath* path : usable_paths()) {
                std::vector<double> s = s0;
                s.resize(m + 4, sentinel);
                subtract_products_descending_on(*path, m, count, r.data(), r_stride, X.data(), ldx, s.data());
                for (std::size_t j = 0; j < m; ++j)
                    ASSERT_EQ(bits(s[j]), bits(expected[j]))
                        << path->name << ", m " << m << ", count " << count << ", row " << j;
                for (std::size_t j = m; j < m + 4; ++j)
                    ASSERT_EQ(bits(s[j]), bits(sentinel)) << path->name << ", m " << m << ": wrote past the rows";
            }
        }
}

// Gram matrices, full rank and rank deficient (jittered), of the orders the
// sampler meets and around the row blocks of the vector kernel (4, 32).
TEST(JitteredFactorAtSamplerOrders, SameBitsAsTheScalarPass) {
    struct Case {
        std::size_t K, rank;
    };
    const Case cases[] = {{13, 13}, {21, 21}, {21, 10},   {33, 33},  {34, 17},  {39, 39},
                          {40, 3},  {64, 64}, {105, 105}, {105, 50}, {203, 203}};
    std::mt19937_64 gen(4242);
    std::normal_distribution<double> normal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.K);
        std::vector<double> F(c.K * c.rank), X(c.K * c.K);
        for (double& f : F) f = normal(gen);
        for (std::size_t j = 0; j < c.K; ++j)
            for (std::size_t i = 0; i < c.K; ++i) {
                double s = 0.0;
                for (std::size_t r = 0; r < c.rank; ++r) s += F[i + r * c.K] * F[j + r * c.K];
                X[i + j * c.K] = i > j ? 1e6 * normal(gen) : s;  // junk below the diagonal
            }
        const test::Reference expected = test::reference_factor(X, c.K);
        std::vector<double> L(c.K * c.K, -5.0);
        JitteredCholesky cholesky(c.K);
        const JitterOutcome outcome = cholesky.factorise(X.data(), L.data());
        ASSERT_TRUE(outcome.done());
        EXPECT_EQ(bits(outcome.jitter), bits(expected.jitter));
        EXPECT_EQ(outcome.jitter != 0.0, c.rank < c.K);
        for (std::size_t e = 0; e < L.size(); ++e) ASSERT_EQ(bits(L[e]), bits(expected.W[e])) << "element " << e;
    }
}

}  // namespace
}  // namespace tvp
