// Every product path, on any number of threads, gives the bits of the plain
// ordered loop.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "numeric/kernels.hpp"
#include "numeric/products.hpp"
#include "numeric/threads.hpp"

namespace tvp {
namespace {

using test::bits;

// Values whose sums depend on the order of summation (1 + 1e16 − 1e16 is 0
// in increasing order, 1 if the cancellation comes first), with −0.0, and,
// when `specials`, a sprinkling of NaN and ±∞.
std::vector<double> operands(std::size_t count, std::uint32_t seed, bool specials) {
    const double inf = std::numeric_limits<double>::infinity();
    static const double pool[] = {1e16, 1.0, -1e16, 3.0, -0.0, 0.5, 1.0 + 0x1p-30, -1.0, 0.0, 1e-300};
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> rare(0, 199);
    std::vector<double> v(count);
    for (double& x : v) {
        x = pool[pick(gen)];
        if (specials) {
            const int r = rare(gen);
            if (r == 0) x = std::numeric_limits<double>::quiet_NaN();
            if (r == 1) x = inf;
            if (r == 2) x = -inf;
        }
    }
    return v;
}

// Equal bits; two NaNs count as equal whatever their payloads, because the
// payload a NaN sum keeps depends on which operand the processor sees
// first, and a compiler may swap the operands of an addition.
bool same(double a, double b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

// Storage layouts of the three operands: column-major with padding, or the
// transposed view of a column-major array (row stride ≠ 1), as the routines
// pass Binvᵀ and Z_tᵀ.
struct Layout {
    bool At, Bt, Ct;
};
const Layout layouts[] = {
    {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}};

struct Operands {
    std::size_t m, n, k;
    Layout layout;
    std::vector<double> A, B;
    std::ptrdiff_t ldA, ldB;
    ConstMatrix a() const { return layout.At ? transposed(col_major(A.data(), ldA)) : col_major(A.data(), ldA); }
    ConstMatrix b() const { return layout.Bt ? transposed(col_major(B.data(), ldB)) : col_major(B.data(), ldB); }
};

Operands make(std::size_t m, std::size_t n, std::size_t k, Layout layout, std::uint32_t seed, bool specials) {
    Operands o{m, n, k, layout, {}, {}, 0, 0};
    // Stored as rows × cols column-major with two rows of padding.
    const std::size_t ar = layout.At ? k : m, ac = layout.At ? m : k;
    const std::size_t br = layout.Bt ? n : k, bc = layout.Bt ? k : n;
    o.ldA = static_cast<std::ptrdiff_t>(ar + 2);
    o.ldB = static_cast<std::ptrdiff_t>(br + 2);
    o.A = operands((ar + 2) * std::max<std::size_t>(ac, 1), seed, specials);
    o.B = operands((br + 2) * std::max<std::size_t>(bc, 1), seed + 7919, specials);
    return o;
}

// How a product is driven: as multiply_on() chooses (the direct or the
// matrix-vector kernel for small or one-column products, else the tiles),
// or through the tiles whatever the shape.
enum class Driver { chosen, tiled };

// C on a path, in the layout asked for, read back as a column-major m × n.
std::vector<double> product(const Operands& o, const KernelPath& path, unsigned threads,
                            Driver driver = Driver::chosen) {
    const std::size_t cr = o.layout.Ct ? o.n : o.m, cc = o.layout.Ct ? o.m : o.n;
    const std::ptrdiff_t ldC = static_cast<std::ptrdiff_t>(cr + 1);
    std::vector<double> store(static_cast<std::size_t>(ldC) * cc, -123.0);  // never read by the kernels
    const Matrix C = o.layout.Ct ? Matrix{store.data(), ldC, 1} : col_major(store.data(), ldC);
    if (driver == Driver::tiled) {
        multiply_tiled_on(path, o.m, o.n, o.k, o.a(), o.b(), C);
    } else {
        multiply_on(path, threads, o.m, o.n, o.k, o.a(), o.b(), C);
    }
    std::vector<double> out(o.m * o.n);
    for (std::size_t j = 0; j < o.n; ++j)
        for (std::size_t i = 0; i < o.m; ++i)
            out[i + j * o.m] = C.data[static_cast<std::ptrdiff_t>(i) * C.rs + static_cast<std::ptrdiff_t>(j) * C.cs];
    return out;
}

void expect_paths_match(std::size_t m, std::size_t n, std::size_t k, std::uint32_t seed, bool specials,
                        const std::vector<unsigned>& thread_counts = {1},
                        const std::vector<Layout>& some_layouts = {std::begin(layouts), std::end(layouts)}) {
    for (const Layout& layout : some_layouts) {
        const Operands o = make(m, n, k, layout, seed, specials);
        const std::vector<double> expected = product(o, reference_path(), 1);
        for (const KernelPath* path : usable_paths())
            for (unsigned threads : thread_counts)
                for (const Driver driver : {Driver::chosen, Driver::tiled}) {
                    if (driver == Driver::tiled && threads != 1) continue;
                    const std::vector<double> got = product(o, *path, threads, driver);
                    for (std::size_t e = 0; e < expected.size(); ++e)
                        ASSERT_TRUE(same(got[e], expected[e]))
                            << path->name << (driver == Driver::tiled ? " (tiles)" : "") << " on " << threads
                            << " threads, " << m << "x" << n << "x" << k << " layout " << layout.At << layout.Bt
                            << layout.Ct << ", element (" << e % m << ", " << e / m << "): " << got[e] << " instead of "
                            << expected[e];
                }
    }
}

TEST(ProductPaths, ReferenceAndPortableAlwaysAvailable) {
    ASSERT_NE(find_path("portable"), nullptr);
    EXPECT_EQ(&kernel_paths()[0], &reference_path());
    EXPECT_TRUE(usable(reference_path()));
    EXPECT_TRUE(usable(*find_path("portable")));
    EXPECT_TRUE(usable(default_path()));
}

TEST(ProductPaths, CubesOneToForty) {
    for (std::size_t s = 1; s <= 40; ++s) expect_paths_match(s, s, s, static_cast<std::uint32_t>(s), true);
}

TEST(ProductPaths, EveryEdgeAroundTheTiles) {
    // 1, the tile sizes (4 × 4 portable, 8 × 6 AVX2), their multiples and
    // neighbours, 21 = K of (3, 2).
    const std::size_t sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 21};
    std::uint32_t seed = 100;
    for (std::size_t m : sizes)
        for (std::size_t n : sizes)
            for (std::size_t k : sizes) {
                expect_paths_match(m, n, k, seed, seed % 3 == 0);
                ++seed;
            }
}

TEST(ProductPaths, LargeAndRectangular) {
    struct Shape {
        std::size_t m, n, k;
    };
    // Squares of the model sizes; the filter's K × n and n × K shapes; k
    // across one and two block boundaries of the inner index (128, 256,
    // 512) and m across those of the rows (64, 128, 256); n across the
    // column block (512); matrix-vector products.
    const Shape shapes[] = {
        {64, 64, 64},  {105, 105, 105}, {203, 203, 203}, {300, 300, 300}, {203, 3, 203}, {3, 203, 203},  {203, 203, 3},
        {105, 7, 7},   {7, 105, 105},   {129, 131, 257}, {127, 129, 128}, {33, 530, 17}, {105, 1, 105},  {203, 1, 300},
        {1, 203, 105}, {1, 1, 300},     {257, 13, 255},  {130, 7, 256},   {17, 19, 513}, {255, 11, 129}, {65, 25, 511}};
    std::uint32_t seed = 5000;
    for (const Shape& s : shapes) expect_paths_match(s.m, s.n, s.k, seed++, true);
}

TEST(ProductPaths, SameBitsOnAnyNumberOfThreads) {
    // Above product_split.min_work, with column counts that do and do not fill
    // whole tiles and whole shares, on 1, 2, 3, 8 and 15 threads of the
    // pool; the split must really have run on workers. The split divides
    // columns only, so two layouts do: plain, and every operand strided.
    struct Shape {
        std::size_t m, n, k;
    };
    const Shape shapes[] = {{300, 300, 300}, {301, 203, 450}, {300, 37, 2500}, {203, 203, 203}, {163, 162, 160}};
    std::uint32_t seed = 9000;
    for (const Shape& s : shapes) {
        ASSERT_GE(s.m * s.n * s.k, product_split.min_work);
        expect_paths_match(s.m, s.n, s.k, seed++, true, {1, 2, 3, 8, 15}, {layouts[0], layouts[4]});
    }
    EXPECT_GE(pool_workers(), 1u);
}

TEST(ProductPaths, TheUpdateIsTheProductThenTheDifferenceAndTheSum) {
    // multiply_subtract against the reference product into a temporary
    // followed by (C − T) + E, with and without E, on every path and layout
    // of A and B, at the sizes around the vectors' widths (the passes that
    // overlap), the model's K = 21 and a size above the direct kernel's.
    struct Shape {
        std::size_t m, n, k;
    };
    const Shape shapes[] = {{1, 1, 1},  {3, 3, 21}, {5, 7, 3},  {8, 4, 2},    {11, 5, 3}, {16, 3, 5},  {21, 21, 3},
                            {24, 2, 4}, {25, 6, 3}, {37, 9, 5}, {40, 40, 40}, {21, 3, 0}, {4100, 3, 2}};
    std::uint32_t seed = 7000;
    for (const Shape& sh : shapes)
        for (const Layout& layout : {layouts[0], layouts[1], layouts[2]})
            for (const bool with_E : {true, false}) {
                const bool specials = seed % 3 == 0;
                const Operands o = make(sh.m, sh.n, sh.k, layout, seed++, specials);
                const std::vector<double> C0 = operands(sh.m * sh.n, seed++, true);
                const std::vector<double> E = operands(sh.m * sh.n, seed++, true);
                const ConstMatrix e =
                    with_E ? col_major(E.data(), static_cast<std::ptrdiff_t>(sh.m)) : ConstMatrix{nullptr, 1, 1};
                const std::vector<double> T = product(o, reference_path(), 1);
                std::vector<double> expected = C0;
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    const double d = expected[i] - T[i];
                    expected[i] = with_E ? d + E[i] : d;
                }
                for (const KernelPath* path : usable_paths()) {
                    std::vector<double> got = C0;
                    multiply_subtract_on(*path, sh.m, sh.n, sh.k, o.a(), o.b(),
                                         col_major(got.data(), static_cast<std::ptrdiff_t>(sh.m)), e);
                    for (std::size_t i = 0; i < got.size(); ++i)
                        ASSERT_TRUE(same(got[i], expected[i]))
                            << path->name << ", " << sh.m << "x" << sh.n << "x" << sh.k << " layout " << layout.At
                            << layout.Bt << (with_E ? " with E" : "") << ", element (" << i % sh.m << ", " << i / sh.m
                            << "): " << got[i] << " instead of " << expected[i];
                }
            }
}

TEST(ProductPaths, EverySupportedPathPassesItsCheck) {
    // A path whose kernels are built and whose processor support is there
    // is used only if it gave the reference bits here; one that did not
    // would silently cost its speed, so it fails here instead.
    const Span<const KernelPath> paths = kernel_paths();
    for (std::size_t i = 0; i < paths.size; ++i) {
        const KernelPath& path = paths[i];
        if (path.kernels() != nullptr && path.cpu_supports()) {
            EXPECT_TRUE(usable(path)) << path.name << " is supported here but does not give the reference bits";
        }
    }
}

enum class Fault { fused, regrouped, short_rows };

// The plain Gauss–Jordan steps (GaussJordanStepsFn) but for one fault in
// the last step: its product fused into the difference, its r applied as
// (m·x)·d, or its rows past the last whole vector of four left alone.
template <Fault F>
void faulty_steps(std::size_t n, std::size_t k, std::size_t count, const double* d, double* W, std::size_t j0,
                  std::size_t j1) {
    for (std::size_t j = j0; j < j1; ++j) {
        if (j >= k && j < k + count) continue;
        double* x = W + j * n;
        for (std::size_t t = 0; t < count; ++t) {
            const double* m = W + (k + t) * n;
            const double xk = x[k + t], r = xk * d[t];
            const bool last = t + 1 == count;
            const std::size_t rows = last && F == Fault::short_rows ? n / 4 * 4 : n;
            for (std::size_t i = 0; i < rows; ++i) {
                if (!last || F == Fault::short_rows)
                    x[i] = x[i] - m[i] * r;
                else if (F == Fault::fused)
                    x[i] = std::fma(-m[i], r, x[i]);
                else
                    x[i] = x[i] - (m[i] * xk) * d[t];
            }
            x[k + t] = r;
        }
    }
}

TEST(ProductPaths, TheCheckRefusesKernelsThatSumInAnotherOrder) {
    // The portable set with one fault each: a micro-kernel that sums the
    // inner index downwards, a matrix-vector kernel that starts from the
    // last column, a direct product that sums downwards, a direct update
    // that subtracts each product as it comes, a descending subtraction that
    // runs upwards, and
    // Gauss–Jordan steps that fuse, regroup or leave the rows past the last
    // whole vector of four alone.
    const kernels::KernelSet& good = *kernels::portable_kernels();
    ASSERT_TRUE(kernels::gives_reference_bits(good));

    kernels::KernelSet reversed_micro = good;
    reversed_micro.micro = [](std::size_t kc, const double* Ap, const double* Bp, double* C, std::ptrdiff_t ldc,
                              bool accumulate) {
        for (std::size_t j = 0; j < 4; ++j)
            for (std::size_t i = 0; i < 4; ++i) {
                double s = accumulate ? C[static_cast<std::ptrdiff_t>(j) * ldc + i] : 0.0;
                for (std::size_t l = kc; l-- > 0;) s = s + Ap[l * 4 + i] * Bp[l * 4 + j];
                C[static_cast<std::ptrdiff_t>(j) * ldc + i] = s;
            }
    };
    EXPECT_FALSE(kernels::gives_reference_bits(reversed_micro));

    kernels::KernelSet reversed_vector = good;
    reversed_vector.matrix_vector = [](std::size_t m, std::size_t k, const double* A, std::ptrdiff_t lda,
                                       const double* x, double* y) {
        for (std::size_t i = 0; i < m; ++i) {
            double s = 0.0;
            for (std::size_t l = k; l-- > 0;) s = s + A[i + static_cast<std::ptrdiff_t>(l) * lda] * x[l];
            y[i] = s;
        }
    };
    EXPECT_FALSE(kernels::gives_reference_bits(reversed_vector));

    kernels::KernelSet reversed_direct = good;
    reversed_direct.direct = [](std::size_t m, std::size_t n, std::size_t k, const double* A, std::ptrdiff_t lda,
                                const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C,
                                std::ptrdiff_t ldc) {
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < m; ++i) {
                double s = 0.0;
                for (std::size_t l = k; l-- > 0;)
                    s = s + A[i + static_cast<std::ptrdiff_t>(l) * lda] *
                                B[static_cast<std::ptrdiff_t>(l) * rsb + static_cast<std::ptrdiff_t>(j) * csb];
                C[i + static_cast<std::ptrdiff_t>(j) * ldc] = s;
            }
    };
    EXPECT_FALSE(kernels::gives_reference_bits(reversed_direct));

    kernels::KernelSet updated_twice = good;
    updated_twice.direct_update = [](std::size_t m, std::size_t n, std::size_t k, const double* A, std::ptrdiff_t lda,
                                     const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C,
                                     std::ptrdiff_t ldc, const double* E, std::ptrdiff_t lde) {
        // Each product subtracted as it comes, not their sum.
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < m; ++i) {
                double c = C[i + static_cast<std::ptrdiff_t>(j) * ldc];
                for (std::size_t l = 0; l < k; ++l)
                    c = c - A[i + static_cast<std::ptrdiff_t>(l) * lda] *
                                B[static_cast<std::ptrdiff_t>(l) * rsb + static_cast<std::ptrdiff_t>(j) * csb];
                if (E != nullptr) c = c + E[i + static_cast<std::ptrdiff_t>(j) * lde];
                C[i + static_cast<std::ptrdiff_t>(j) * ldc] = c;
            }
    };
    EXPECT_FALSE(kernels::gives_reference_bits(updated_twice));

    kernels::KernelSet ascending = good;
    ascending.subtract_descending = [](std::size_t m, std::size_t count, const double* r, std::ptrdiff_t r_stride,
                                       const double* X, std::ptrdiff_t ldx, double* s) {
        for (std::size_t j = 0; j < m; ++j)
            for (std::size_t k = 0; k < count; ++k)
                s[j] =
                    s[j] - r[static_cast<std::ptrdiff_t>(k) * r_stride] * X[j + static_cast<std::ptrdiff_t>(k) * ldx];
    };
    EXPECT_FALSE(kernels::gives_reference_bits(ascending));

    struct StepFault {
        const char* name;
        kernels::GaussJordanStepsFn steps;
    };
    const StepFault step_faults[] = {
        {"fused", faulty_steps<Fault::fused>},
        {"regrouped", faulty_steps<Fault::regrouped>},
        {"rows past the vectors left alone", faulty_steps<Fault::short_rows>},
    };
    for (const StepFault& fault : step_faults) {
        SCOPED_TRACE(fault.name);
        kernels::KernelSet faulty = good;
        faulty.gauss_jordan_steps = fault.steps;
        EXPECT_FALSE(kernels::gives_reference_bits(faulty));
    }
}

TEST(ProductPaths, NoPathFusesMultiplyAndAdd) {
    // Every element is (−1)·1 + a·a with a = 1 + 2^-30: the rounded a·a
    // loses 2^-60, so the sum is exactly 2^-29; a fused multiply-add keeps
    // the 2^-60 and gives 2^-29 + 2^-60. The shapes go through the direct
    // kernel (19 rows), the matrix-vector kernel (one column) and the tiles
    // (an A of 4099 × 2, above the direct kernel's size, and every shape
    // through multiply_tiled_on).
    const double a = 1.0 + 0x1p-30;
    for (const std::size_t m : {std::size_t(19), std::size_t(4099)})
        for (const std::size_t n : {std::size_t(1), std::size_t(9)}) {
            const std::size_t k = 2;
            const std::ptrdiff_t ld = static_cast<std::ptrdiff_t>(m);
            std::vector<double> A(m * k), B(k * n), C(m * n, 5.0);
            for (std::size_t i = 0; i < m; ++i) {
                A[i] = -1.0;
                A[i + m] = a;
            }
            for (std::size_t j = 0; j < n; ++j) {
                B[j * k] = 1.0;
                B[j * k + 1] = a;
            }
            for (const KernelPath* path : usable_paths()) {
                multiply_on(*path, 1, m, n, k, col_major(A.data(), ld), col_major(B.data(), 2),
                            col_major(C.data(), ld));
                for (double c : C) ASSERT_EQ(bits(c), 0x3E20000000000000u) << path->name << ", " << m << " x " << n;
                C.assign(C.size(), 5.0);
                multiply_tiled_on(*path, m, n, k, col_major(A.data(), ld), col_major(B.data(), 2),
                                  col_major(C.data(), ld));
                for (double c : C)
                    ASSERT_EQ(bits(c), 0x3E20000000000000u) << path->name << " (tiles), " << m << " x " << n;
            }
        }
}

TEST(ProductPaths, EmptyInnerDimensionAndNegativeZeros) {
    // k = 0 gives +0.0; a sum of −0.0 terms started from +0.0 stays +0.0.
    for (const KernelPath* path : usable_paths()) {
        std::vector<double> A(40 * 40, -0.0), B(40 * 40, 1.0), C(40 * 40, 7.0);
        multiply_on(*path, 1, 40, 40, 0, col_major(A.data(), 40), col_major(B.data(), 40), col_major(C.data(), 40));
        for (double c : C) ASSERT_EQ(bits(c), bits(0.0)) << path->name;
        C.assign(C.size(), 7.0);
        multiply_on(*path, 1, 40, 40, 40, col_major(A.data(), 40), col_major(B.data(), 40), col_major(C.data(), 40));
        for (double c : C) ASSERT_EQ(bits(c), bits(0.0)) << path->name;
    }
}

}  // namespace
}  // namespace tvp
