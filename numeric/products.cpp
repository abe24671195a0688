#include "numeric/products.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "numeric/failure.hpp"
#include "numeric/kernels.hpp"
#include "numeric/threads.hpp"

namespace tvp {

// Contract: see products.hpp. One accumulator per element, k ascending from
// 0.0; the build forbids contraction (-ffp-contract=off), so `s + a*b` is a
// rounded product and then a rounded sum.
void multiply_reference(std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B, Matrix C) {
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < m; ++i) {
            double s = 0.0;
            for (std::size_t l = 0; l < k; ++l) {
                const double a = A.data[static_cast<std::ptrdiff_t>(i) * A.rs + static_cast<std::ptrdiff_t>(l) * A.cs];
                const double b = B.data[static_cast<std::ptrdiff_t>(l) * B.rs + static_cast<std::ptrdiff_t>(j) * B.cs];
                const double p = a * b;
                s = s + p;
            }
            C.data[static_cast<std::ptrdiff_t>(i) * C.rs + static_cast<std::ptrdiff_t>(j) * C.cs] = s;
        }
    }
}

namespace {

using kernels::KernelSet;

// Products of fewer rows than this (the widest vector of a set) take plain
// loops of several sums side by side on every path (multiply_few_rows):
// no vector holds their rows.
constexpr std::size_t few_rows = 8;

// Products whose A has at most this many elements (m·k) take the set's
// direct kernel: A read in place (or, when its rows are strided, copied
// once into column-major order), B never packed, nothing padded to whole
// tiles. Every pass over a group of columns reads all of A again, from the
// first- or second-level cache up to about this size (64 KiB); below it the
// packing and the padded tiles of the blocked driver cost more than its
// reuse of registers gains (docs/performance.md).
constexpr std::size_t direct_max_elements = 8192;

// Columns of B packed at a time (rounded down to whole micro-panels); with
// the AVX2 set's block of 256 of the inner index this is at most 1 MiB.
constexpr std::size_t column_block = 512;

std::size_t round_up(std::size_t x, std::size_t to) { return (x + to - 1) / to * to; }

inline ConstMatrix offset(ConstMatrix M, std::size_t i, std::size_t j) { return {&at(M, i, j), M.rs, M.cs}; }
inline Matrix offset(Matrix M, std::size_t i, std::size_t j) { return {&at(M, i, j), M.rs, M.cs}; }

}  // namespace

// Uninitialised working storage for packed panels: two regions, each
// starting on a 64-byte line so that no vector load of a panel straddles
// two lines. It grows to the largest product it has served and is reused by
// every later one. Every element the kernels read is written by the packing
// first.
class PanelSpace {
public:
    // Room for `a` and then `b` doubles; pointers valid until the next call.
    void reserve(std::size_t a, std::size_t b) {
        a = round_up(a, line_doubles);
        const std::size_t needed = a + b + line_doubles;
        if (needed > capacity_) {
            store_.reset(new double[needed]);
            capacity_ = needed;
        }
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(store_.get());
        const std::size_t skip = (line_bytes - address % line_bytes) % line_bytes / sizeof(double);
        a_ = store_.get() + skip;
        b_ = a_ + a;
    }
    double* a() const { return a_; }
    double* b() const { return b_; }

private:
    static constexpr std::size_t line_bytes = 64;
    static constexpr std::size_t line_doubles = line_bytes / sizeof(double);
    std::unique_ptr<double[]> store_;
    std::size_t capacity_ = 0;
    double* a_ = nullptr;
    double* b_ = nullptr;
};

namespace {

// The ProductWorkspace in use on this thread, if any.
thread_local ProductWorkspace* current_workspace = nullptr;

// C ← A·B on the calling thread with one kernel set: blocks of columns of B,
// then of the inner index, then of rows of A; a micro-kernel per tile. The
// first block of the inner index starts every sum at +0.0; each later block
// continues the sums stored in C by the one before, in increasing order.
void multiply_blocked(const KernelSet& ks, std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B,
                      Matrix C, PanelSpace& panels) {
    const std::size_t mr = ks.mr, nr = ks.nr;
    // Blocks of the inner index and of the rows as even as the set's limits
    // allow (105 rows are one block of 112, not 96 + 16): a short last block
    // would cost nearly a whole one.
    const std::size_t k_blocks = (k + ks.kc - 1) / ks.kc;
    const std::size_t kc_max = (k + k_blocks - 1) / k_blocks;
    const std::size_t m_blocks = (m + ks.mc - 1) / ks.mc;
    const std::size_t mc_max = round_up((m + m_blocks - 1) / m_blocks, mr);
    // Whole micro-panels of columns: pack_B fills every panel it starts.
    const std::size_t nc_max = std::min(round_up(n, nr), std::max(nr, column_block / nr * nr));
    panels.reserve(mc_max * kc_max, nc_max * kc_max);
    double* const Ap = panels.a();
    double* const Bp = panels.b();
    double tile[kernels::max_mr * kernels::max_nr];  // edge tiles and strided C (kernel_set() checks the fit)
    const bool direct = C.rs == 1;

    for (std::size_t jc = 0; jc < n; jc += nc_max) {
        const std::size_t nc = std::min(nc_max, n - jc);
        for (std::size_t pc = 0; pc < k; pc += kc_max) {
            const std::size_t kc = std::min(kc_max, k - pc);
            const bool accumulate = pc > 0;
            ks.pack_B(kc, nc, offset(B, pc, jc), Bp);
            for (std::size_t ic = 0; ic < m; ic += mc_max) {
                const std::size_t mc = std::min(mc_max, m - ic);
                ks.pack_A(mc, kc, offset(A, ic, pc), Ap);
                for (std::size_t jr = 0; jr < nc; jr += nr) {
                    const std::size_t cols = std::min(nr, nc - jr);
                    const double* Bpanel = Bp + jr * kc;
                    for (std::size_t ir = 0; ir < mc; ir += mr) {
                        const std::size_t rows = std::min(mr, mc - ir);
                        const double* Apanel = Ap + ir * kc;
                        const Matrix Ct = offset(C, ic + ir, jc + jr);
                        if (direct && rows == mr && cols == nr) {
                            ks.micro(kc, Apanel, Bpanel, Ct.data, Ct.cs, accumulate);
                            continue;
                        }
                        if (direct && ks.edge != nullptr) {
                            ks.edge(kc, Apanel, Bpanel, Ct.data, Ct.cs, accumulate, rows, cols);
                            continue;
                        }
                        if (accumulate)
                            for (std::size_t j = 0; j < cols; ++j)
                                for (std::size_t i = 0; i < rows; ++i) tile[i + j * mr] = at(Ct, i, j);
                        ks.micro(kc, Apanel, Bpanel, tile, static_cast<std::ptrdiff_t>(mr), accumulate);
                        for (std::size_t j = 0; j < cols; ++j)
                            for (std::size_t i = 0; i < rows; ++i) at(Ct, i, j) = tile[i + j * mr];
                    }
                }
            }
        }
    }
}

// c ← A·b for one column b: the matrix-vector kernel reads a column-major A
// in place; x and y are copied only when strided.
void multiply_vector(const KernelSet& ks, std::size_t m, std::size_t k, ConstMatrix A, ConstMatrix B, Matrix C) {
    const double* x = B.data;
    std::vector<double> x_copy, y_copy;
    if (B.rs != 1) {
        x_copy.resize(k);
        for (std::size_t l = 0; l < k; ++l) x_copy[l] = at(B, l, 0);
        x = x_copy.data();
    }
    double* y = C.data;
    if (C.rs != 1) {
        y_copy.resize(m);
        y = y_copy.data();
    }
    ks.matrix_vector(m, k, A.data, A.cs, x, y);
    if (y != C.data)
        for (std::size_t i = 0; i < m; ++i) at(C, i, 0) = y[i];
}

// C ← A·B for fewer rows than few_rows, every operand read in place with its
// own strides: NR rows and NC columns of C at a time, their NR·NC sums side
// by side, each over l = 0..k−1 in increasing order from +0.0, a rounded
// product then a rounded sum. No vector holds so few rows, and the
// independent sums keep the adds of one step from waiting on each other.
template <std::size_t NR, std::size_t NC>
void few_rows_block(std::size_t k, const double* A, std::ptrdiff_t ars, std::ptrdiff_t acs, const double* B,
                    std::ptrdiff_t brs, std::ptrdiff_t bcs, double* C, std::ptrdiff_t crs, std::ptrdiff_t ccs) {
    double s[NR][NC] = {};  // +0.0
    for (std::size_t l = 0; l < k; ++l, A += acs, B += brs)
        for (std::size_t r = 0; r < NR; ++r) {
            const double a = A[static_cast<std::ptrdiff_t>(r) * ars];
            for (std::size_t q = 0; q < NC; ++q) {
                const double product = a * B[static_cast<std::ptrdiff_t>(q) * bcs];
                s[r][q] = s[r][q] + product;
            }
        }
    for (std::size_t r = 0; r < NR; ++r)
        for (std::size_t q = 0; q < NC; ++q)
            C[static_cast<std::ptrdiff_t>(r) * crs + static_cast<std::ptrdiff_t>(q) * ccs] = s[r][q];
}

template <std::size_t NR>
void few_rows_columns(std::size_t n, std::size_t k, const double* A, std::ptrdiff_t ars, std::ptrdiff_t acs,
                      const double* B, std::ptrdiff_t brs, std::ptrdiff_t bcs, double* C, std::ptrdiff_t crs,
                      std::ptrdiff_t ccs) {
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4, B += 4 * bcs, C += 4 * ccs)
        few_rows_block<NR, 4>(k, A, ars, acs, B, brs, bcs, C, crs, ccs);
    switch (n - j) {
    case 3: few_rows_block<NR, 3>(k, A, ars, acs, B, brs, bcs, C, crs, ccs); break;
    case 2: few_rows_block<NR, 2>(k, A, ars, acs, B, brs, bcs, C, crs, ccs); break;
    case 1: few_rows_block<NR, 1>(k, A, ars, acs, B, brs, bcs, C, crs, ccs); break;
    default: break;
    }
}

// Rows three at a time, then the last one or two; in each, columns four at
// a time, then the last one to three: at most twelve sums side by side,
// which the registers hold.
void multiply_few_rows(std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B, Matrix C) {
    std::size_t i = 0;
    for (; i + 3 <= m; i += 3)
        few_rows_columns<3>(n, k, &at(A, i, 0), A.rs, A.cs, B.data, B.rs, B.cs, &at(C, i, 0), C.rs, C.cs);
    if (m - i == 2) few_rows_columns<2>(n, k, &at(A, i, 0), A.rs, A.cs, B.data, B.rs, B.cs, &at(C, i, 0), C.rs, C.cs);
    if (m - i == 1) few_rows_columns<1>(n, k, &at(A, i, 0), A.rs, A.cs, B.data, B.rs, B.cs, &at(C, i, 0), C.rs, C.cs);
}

// A as the direct kernels read it, column-major: in place, or, when its rows
// are strided (a transposed view), copied into the panel space as an m × k
// array, column l at l·m. The leading dimension in lda.
const double* column_major_A(std::size_t m, std::size_t k, ConstMatrix A, PanelSpace& panels, std::ptrdiff_t& lda) {
    if (A.rs == 1) {
        lda = A.cs;
        return A.data;
    }
    panels.reserve(m * k, 0);
    double* const Ap = panels.a();
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t l = 0; l < k; ++l) Ap[i + l * m] = at(A, i, l);
    lda = static_cast<std::ptrdiff_t>(m);
    return Ap;
}

// C ← A·B by the set's direct kernel, for a C with contiguous columns.
void multiply_direct(const KernelSet& ks, std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B,
                     Matrix C, PanelSpace& panels) {
    std::ptrdiff_t lda = 0;
    const double* a = column_major_A(m, k, A, panels, lda);
    ks.direct(m, n, k, a, lda, B.data, B.rs, B.cs, C.data, C.cs);
}

// The path's kernels, or a Failure when it cannot run here; null for the
// reference loops.
const KernelSet* kernels_for(const KernelPath& path) {
    if (!usable(path))
        throw Failure(FailureKind::InvalidArgument,
                      std::string("the ") + path.name + " product kernels do not run on this machine.");
    return path.kernels();
}

}  // namespace

namespace {

// The plain loops of subtract_products_descending(), one row at a time.
void subtract_descending_reference(std::size_t m, std::size_t count, const double* r, std::ptrdiff_t r_stride,
                                   const double* X, std::ptrdiff_t ldx, double* s) {
    for (std::size_t j = 0; j < m; ++j) {
        double v = s[j];
        for (std::size_t k = count; k-- > 0;) {
            const double product =
                r[static_cast<std::ptrdiff_t>(k) * r_stride] * X[j + static_cast<std::ptrdiff_t>(k) * ldx];
            v = v - product;
        }
        s[j] = v;
    }
}

// Operands for the check: values whose sums depend on the order of
// summation (1e16 + 1 − 1e16), with −0.0, and a = 1 + 2^-30, whose rounded
// square a fused multiply-add would keep 2^-60 of.
std::vector<double> check_operands(std::size_t count, std::uint32_t seed) {
    static const double pool[] = {1e16, 1.0, -1e16, 3.0, -0.0, 0.5, 1.0 + 0x1p-30, -1.0, 0.0, -(1.0 + 0x1p-30)};
    std::vector<double> v(count);
    std::uint32_t x = seed;
    for (double& e : v) {
        x = x * 1664525u + 1013904223u;  // any sequence that mixes the pool will do
        e = pool[(x >> 16) % 10];
    }
    return v;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

namespace kernels {

bool gives_reference_bits(const KernelSet& ks) {
    // Products: whole tiles and edge tiles of every registered set, a second
    // block of the inner index (k above ks.kc), and a result with row stride
    // ≠ 1 (it goes through the driver's buffer).
    struct Shape {
        std::size_t m, n, k;
        bool strided_C;
    };
    const Shape shapes[] = {{35, 27, 19, false}, {35, 27, ks.kc + 44, false}, {21, 13, 9, true}};
    std::uint32_t seed = 1;
    for (const Shape& s : shapes) {
        const std::vector<double> A = check_operands(s.m * s.k, seed++), B = check_operands(s.k * s.n, seed++);
        std::vector<double> expected(s.m * s.n), got(s.m * s.n);
        const std::ptrdiff_t ldC = static_cast<std::ptrdiff_t>(s.strided_C ? s.n : s.m);
        auto C = [&](std::vector<double>& c) {
            return s.strided_C ? Matrix{c.data(), ldC, 1} : col_major(c.data(), ldC);
        };
        const ConstMatrix a = col_major(A.data(), static_cast<std::ptrdiff_t>(s.m));
        const ConstMatrix b = col_major(B.data(), static_cast<std::ptrdiff_t>(s.k));
        multiply_reference(s.m, s.n, s.k, a, b, C(expected));
        PanelSpace panels;
        multiply_blocked(ks, s.m, s.n, s.k, a, b, C(got), panels);
        if (!same_bits(expected, got)) return false;
    }
    {
        // Matrix-vector: 4 whole blocks of 8 rows, 5 rows after them.
        const std::size_t m = 37, k = 29;
        const std::vector<double> A = check_operands(m * k, seed++), x = check_operands(k, seed++);
        std::vector<double> expected(m), got(m);
        multiply_reference(m, 1, k, col_major(A.data(), m), col_major(x.data(), k), col_major(expected.data(), m));
        ks.matrix_vector(m, k, A.data(), m, x.data(), got.data());
        if (!same_bits(expected, got)) return false;
    }
    {
        // Direct products and updates: passes of two vectors of rows, last
        // passes of three, two and one vectors (the last overlapping the one
        // before it), fewer rows than a vector (of 8 lanes and of 4), four
        // columns and the remainders of one to three, B strided both ways.
        struct Direct {
            std::size_t m, n, k;
            bool transposed_B;
        };
        const Direct shapes_direct[] = {{37, 7, 13, false}, {21, 6, 9, true}, {11, 2, 5, false}, {8, 4, 3, true},
                                        {5, 3, 17, false},  {4, 1, 6, false}, {3, 5, 2, true}};
        for (const Direct& s : shapes_direct) {
            const std::vector<double> A = check_operands(s.m * s.k, seed++), B = check_operands(s.k * s.n, seed++);
            std::vector<double> expected(s.m * s.n), got(s.m * s.n);
            const ConstMatrix a = col_major(A.data(), static_cast<std::ptrdiff_t>(s.m));
            const ConstMatrix b = s.transposed_B ? transposed(col_major(B.data(), static_cast<std::ptrdiff_t>(s.n)))
                                                 : col_major(B.data(), static_cast<std::ptrdiff_t>(s.k));
            multiply_reference(s.m, s.n, s.k, a, b, col_major(expected.data(), static_cast<std::ptrdiff_t>(s.m)));
            ks.direct(s.m, s.n, s.k, a.data, a.cs, b.data, b.rs, b.cs, got.data(), static_cast<std::ptrdiff_t>(s.m));
            if (!same_bits(expected, got)) return false;
            // The update (C − A·B) + E, and C − A·B, from the same products.
            const std::vector<double> C0 = check_operands(s.m * s.n, seed++), E = check_operands(s.m * s.n, seed++);
            for (const bool with_E : {true, false}) {
                std::vector<double> updated = C0, want = C0;
                for (std::size_t e = 0; e < want.size(); ++e) {
                    const double d = want[e] - expected[e];
                    want[e] = with_E ? d + E[e] : d;
                }
                ks.direct_update(s.m, s.n, s.k, a.data, a.cs, b.data, b.rs, b.cs, updated.data(),
                                 static_cast<std::ptrdiff_t>(s.m), with_E ? E.data() : nullptr,
                                 static_cast<std::ptrdiff_t>(s.m));
                if (!same_bits(want, updated)) return false;
            }
        }
    }
    {
        // Descending subtraction: a block of 64 rows, one of 8 and 3 rows
        // (and the AVX2 set's blocks of 32 and its masked rows).
        const std::size_t m = 75, count = 23;
        const std::vector<double> X = check_operands(m * count, seed++), r = check_operands(2 * count, seed++);
        std::vector<double> expected = check_operands(m, seed++), got = expected;
        subtract_descending_reference(m, count, r.data(), 2, X.data(), m, expected.data());
        ks.subtract_descending(m, count, r.data(), 2, X.data(), m, got.data());
        if (!same_bits(expected, got)) return false;
    }
    // Gauss–Jordan steps: orders below, at and past the vector widths, one
    // to four steps from the first row, inside and at the last rows, on
    // every column and on a range of them, every d near 1 + 2^-30 so that r
    // and every product are rounded.
    const double d[4] = {1.0 + 0x1p-30, 3.0 + 0x1p-28, -1.0 - 0x1p-29, 0.5 + 0x1p-31};
    for (const std::size_t n : {std::size_t(3), std::size_t(13), std::size_t(21)}) {
        for (std::size_t count = 1; count <= 4 && count <= n; ++count) {
            for (const std::size_t k : {std::size_t(0), (n - count) / 2, n - count}) {
                const std::size_t j0 = count % 2 == 0 ? 0 : n / 3, j1 = count % 2 == 0 ? n : n - n / 3;
                std::vector<double> expected = check_operands(n * n, seed++), got = expected;
                gauss_jordan_steps_reference(n, k, count, d, expected.data(), j0, j1);
                ks.gauss_jordan_steps(n, k, count, d, got.data(), j0, j1);
                if (!same_bits(expected, got)) return false;
            }
        }
    }
    return true;
}

}  // namespace kernels

namespace {

// multiply_on() with the path's kernels known to run here (null: the
// reference loops); threads 0 stands for thread_count(), asked only of a
// product large enough to split, so that a small one costs no look-up.
void multiply_with(const KernelSet* ks, unsigned threads, std::size_t m, std::size_t n, std::size_t k, ConstMatrix A,
                   ConstMatrix B, Matrix C, const ProductSplit& split) {
    if (m == 0 || n == 0) return;
    const std::size_t work = m * n * k;
    if (ks == nullptr) {
        multiply_reference(m, n, k, A, B, C);
        return;
    }
    if (k == 0) {  // an empty sum is +0.0
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < m; ++i) at(C, i, j) = 0.0;
        return;
    }
    if (m < few_rows) {
        multiply_few_rows(m, n, k, A, B, C);
        return;
    }
    if (n == 1 && A.rs == 1) {
        multiply_vector(*ks, m, k, A, B, C);
        return;
    }

    // Whole tiles of columns per part; each element is computed exactly as
    // on one thread, so the split decides only who computes it.
    const std::size_t column_tiles = (n + ks->nr - 1) / ks->nr;
    if (work >= split.min_work && threads == 0) threads = thread_count();
    std::size_t parts =
        work < split.min_work || threads <= 1 || !pool_can_help()
            ? 1
            : std::min({std::size_t(threads), column_tiles, work / std::max<std::size_t>(split.min_share, 1)});
    ProductWorkspace* const workspace = current_workspace;
    if (parts <= 1) {
        PanelSpace own;  // used only when no workspace is in use on this thread
        PanelSpace& panels = workspace != nullptr ? workspace->space(0) : own;
        if (C.rs == 1 && m * k <= direct_max_elements) {
            multiply_direct(*ks, m, n, k, A, B, C, panels);
        } else {
            multiply_blocked(*ks, m, n, k, A, B, C, panels);
        }
        return;
    }
    const std::size_t cols_per_part = ((column_tiles + parts - 1) / parts) * ks->nr;
    parts = (n + cols_per_part - 1) / cols_per_part;
    // Every part's panels are obtained here, on the calling thread: a worker
    // never allocates, and a workspace keeps them for the call's next split.
    std::vector<PanelSpace> own;
    if (workspace != nullptr) {
        workspace->reserve_parts(parts);
    } else {
        own.resize(parts);
    }
    run_parts(static_cast<unsigned>(parts), [&](unsigned part) {
        const std::size_t j0 = part * cols_per_part;
        const std::size_t cols = std::min(cols_per_part, n - j0);
        multiply_blocked(*ks, m, cols, k, A, offset(B, 0, j0), offset(C, 0, j0),
                         workspace != nullptr ? workspace->space(part) : own[part]);
    });
}

}  // namespace

void multiply_on(const KernelPath& path, unsigned threads, std::size_t m, std::size_t n, std::size_t k, ConstMatrix A,
                 ConstMatrix B, Matrix C, const ProductSplit& split) {
    multiply_with(kernels_for(path), std::max(threads, 1u), m, n, k, A, B, C, split);
}

void multiply_tiled_on(const KernelPath& path, std::size_t m, std::size_t n, std::size_t k, ConstMatrix A,
                       ConstMatrix B, Matrix C) {
    const KernelSet* ks = kernels_for(path);
    if (ks == nullptr || m == 0 || n == 0 || k == 0) {
        multiply_reference(m, n, k, A, B, C);
        return;
    }
    PanelSpace panels;
    multiply_blocked(*ks, m, n, k, A, B, C, panels);
}

namespace {

// multiply_subtract_on() with the path's kernels known to run here (null:
// the reference loops).
void multiply_subtract_with(const KernelSet* ks, std::size_t m, std::size_t n, std::size_t k, ConstMatrix A,
                            ConstMatrix B, Matrix C, ConstMatrix E) {
    if (m == 0 || n == 0) return;
    if (ks != nullptr && k > 0 && C.rs == 1 && (E.data == nullptr || E.rs == 1) && m * k <= direct_max_elements) {
        PanelSpace own;  // used only when no workspace is in use on this thread
        ProductWorkspace* const workspace = current_workspace;
        std::ptrdiff_t lda = 0;
        const double* a = column_major_A(m, k, A, workspace != nullptr ? workspace->space(0) : own, lda);
        ks->direct_update(m, n, k, a, lda, B.data, B.rs, B.cs, C.data, C.cs, E.data, E.cs);
        return;
    }
    // Any other operands (and the reference path): element by element, each
    // sum in the reference loops' order.
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < m; ++i) {
            double s = 0.0;
            for (std::size_t l = 0; l < k; ++l) {
                const double p = at(A, i, l) * at(B, l, j);
                s = s + p;
            }
            const double d = at(C, i, j) - s;
            at(C, i, j) = E.data != nullptr ? d + at(E, i, j) : d;
        }
}

}  // namespace

void multiply_subtract_on(const KernelPath& path, std::size_t m, std::size_t n, std::size_t k, ConstMatrix A,
                          ConstMatrix B, Matrix C, ConstMatrix E) {
    multiply_subtract_with(kernels_for(path), m, n, k, A, B, C, E);
}

void multiply_subtract(std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B, Matrix C,
                       ConstMatrix E) {
    multiply_subtract_with(default_path().kernels(), m, n, k, A, B, C, E);
}

void multiply(std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B, Matrix C) {
    // The default path always runs here (set_default_path() checks it).
    multiply_with(default_path().kernels(), 0, m, n, k, A, B, C, product_split);
}

namespace {

// Element (i, j) of the dense product D·B with D = diag(d) read in place:
// the plain loop of multiply_reference() with D(i, k) = (k == i ? d(i) : +0.0).
double diagonal_element_dense(std::size_t m, std::size_t i, std::size_t j, const double* d, std::ptrdiff_t d_stride,
                              ConstMatrix B) {
    double s = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        const double a = k == i ? d[static_cast<std::ptrdiff_t>(i) * d_stride] : 0.0;
        const double p = a * at(B, k, j);
        s = s + p;
    }
    return s;
}

}  // namespace

// Contract: see products.hpp. Per column j of B: count its non-finite
// entries; with none (or only the one at k = i, which d(i)·B(i, j) itself
// carries) C(i, j) = +0.0 + d(i)·B(i, j), the product rounded first; else
// the element's full dense sum.
void multiply_diagonal(std::size_t m, std::size_t n, const double* d, std::ptrdiff_t d_stride, ConstMatrix B,
                       Matrix C) {
#ifdef TVP_REFERENCE_KERNELS
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < m; ++i) at(C, i, j) = diagonal_element_dense(m, i, j, d, d_stride, B);
#else
    for (std::size_t j = 0; j < n; ++j) {
        std::size_t non_finite = 0;
        for (std::size_t k = 0; k < m; ++k) non_finite += !std::isfinite(at(B, k, j));
        for (std::size_t i = 0; i < m; ++i) {
            const double b = at(B, i, j);
            const std::size_t others = non_finite - !std::isfinite(b);
            if (others == 0) {
                const double p = d[static_cast<std::ptrdiff_t>(i) * d_stride] * b;
                at(C, i, j) = 0.0 + p;
            } else {
                at(C, i, j) = diagonal_element_dense(m, i, j, d, d_stride, B);
            }
        }
    }
#endif
}

void subtract_products_descending_on(const KernelPath& path, std::size_t m, std::size_t count, const double* r,
                                     std::ptrdiff_t r_stride, const double* X, std::ptrdiff_t ldx, double* s) {
    const KernelSet* ks = kernels_for(path);
    if (ks != nullptr) {
        ks->subtract_descending(m, count, r, r_stride, X, ldx, s);
        return;
    }
    subtract_descending_reference(m, count, r, r_stride, X, ldx, s);
}

void subtract_products_descending(std::size_t m, std::size_t count, const double* r, std::ptrdiff_t r_stride,
                                  const double* X, std::ptrdiff_t ldx, double* s) {
    subtract_products_descending_on(default_path(), m, count, r, r_stride, X, ldx, s);
}

ProductWorkspace::ProductWorkspace() : outer_(current_workspace) {
    spaces_.push_back(std::make_unique<PanelSpace>());
    current_workspace = this;
}

ProductWorkspace::~ProductWorkspace() { current_workspace = outer_; }

void ProductWorkspace::reserve_parts(std::size_t parts) {
    while (spaces_.size() < parts) spaces_.push_back(std::make_unique<PanelSpace>());
}

PanelSpace& ProductWorkspace::space(std::size_t part) { return *spaces_[part]; }

ProductWorkspace::Use::Use(ProductWorkspace& workspace) : outer_(current_workspace) { current_workspace = &workspace; }

ProductWorkspace::Use::~Use() { current_workspace = outer_; }

}  // namespace tvp
