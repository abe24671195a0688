// The product kernels give, bit for bit, the ordered sum from 0.0 with a
// rounded product and a rounded sum at every step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "bits.hpp"
#include "numeric/products.hpp"

namespace tvp {
namespace {

using test::bits;

// Operands whose sums depend on the order: 1 + 1e16 − 1e16 is 0 in
// increasing order and 1 in any order that cancels first.
std::vector<double> order_sensitive(std::size_t count, std::uint32_t seed) {
    static const double pool[] = {1e16, 1.0, -1e16, 3.0, -0.0, 0.5, 1.0 + 0x1p-30, -1.0};
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(0, 7);
    std::vector<double> v(count);
    for (double& x : v) x = pool[pick(gen)];
    return v;
}

TEST(Products, UnfusedProductThenSum) {
    // (−1)·1 + a·a with a = 1 + 2^-30: the rounded a·a loses 2^-60, so the
    // sum is exactly 2^-29; a fused multiply-add would keep the 2^-60.
    const double a = 1.0 + 0x1p-30;
    const double A[2] = {-1.0, a};  // 1 × 2, column-major
    const double B[2] = {1.0, a};   // 2 × 1
    double C = 42.0;
    multiply(1, 1, 2, col_major(A, 1), col_major(B, 2), col_major(&C, 1));
    EXPECT_EQ(bits(C), bits(0x1p-29)) << "a build that contracts products into FMA gives other bits";
}

TEST(Products, IncreasingOrderFromPositiveZero) {
    struct Case {
        std::vector<double> a, b;
        double expected;
    };
    const Case cases[] = {
        {{1.0, 1e16, -1e16}, {1.0, 1.0, 1.0}, 0.0},  // 1 is absorbed before the cancellation
        {{1e16, -1e16, 1.0}, {1.0, 1.0, 1.0}, 1.0},  // cancellation first
        {{-1.0}, {0.0}, 0.0},                        // 0.0 + (−0) is +0, not −0
        {{}, {}, 0.0},                               // an empty sum is +0
    };
    for (const Case& c : cases) {
        double C = -7.0;
        multiply(1, 1, c.a.size(), col_major(c.a.data(), 1),
                 col_major(c.b.data(), static_cast<std::ptrdiff_t>(c.b.size())), col_major(&C, 1));
        EXPECT_EQ(bits(C), bits(c.expected));
    }
}

TEST(Products, ZerosTakePart) {
    // 0·∞ is NaN and stays in the sum: a kernel that skips zeros would give 1.
    const double inf = std::numeric_limits<double>::infinity();
    const double A[2] = {1.0, 0.0};
    const double B[2] = {1.0, inf};
    double C = 0.0;
    multiply(1, 1, 2, col_major(A, 1), col_major(B, 2), col_major(&C, 1));
    EXPECT_TRUE(std::isnan(C));
}

TEST(Products, MatchesReferenceOverShapesAndStrides) {
    const std::size_t dims[] = {1, 2, 3, 5, 8, 17};
    std::uint32_t seed = 1;
    for (std::size_t m : dims)
        for (std::size_t n : dims)
            for (std::size_t k : dims) {
                const auto A = order_sensitive(m * k, seed++);
                const auto B = order_sensitive(k * n, seed++);
                std::vector<double> C(m * n, -1.0), R(m * n, -2.0);
                const auto M = static_cast<std::ptrdiff_t>(m), N = static_cast<std::ptrdiff_t>(n);
                // A as given, B transposed: the strided views the routines use.
                multiply(m, n, k, col_major(A.data(), M), transposed(col_major(B.data(), N)), col_major(C.data(), M));
                multiply_reference(m, n, k, col_major(A.data(), M), transposed(col_major(B.data(), N)),
                                   col_major(R.data(), M));
                for (std::size_t i = 0; i < m * n; ++i)
                    ASSERT_EQ(bits(C[i]), bits(R[i])) << m << "x" << n << "x" << k << " element " << i;
            }
}

}  // namespace
}  // namespace tvp
