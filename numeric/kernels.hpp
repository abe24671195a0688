// The register-tiled kernels behind multiply(), one set per instruction set.
//
// The blocked driver (products.cpp) packs A into micro-panels of mr rows and
// B into micro-panels of nr columns with the set's own packing functions,
// then calls the set's micro-kernel for every mr × nr tile of C. Packing
// copies values and never changes them; each element of C is still one
// accumulator that runs over the inner index in increasing order, so every
// kernel here gives the bits of multiply_reference() whatever the tile,
// block or thread it falls in.
//
// The sets are registered, in order, in numeric/kernel_paths.cpp.
#pragma once

#include <cstddef>

#include "numeric/matrix_view.hpp"
#include "numeric/packing.hpp"

namespace tvp::kernels {

// One micro-kernel:
//
//     C(0:mr, 0:nr) ← start + Σ over l = 0..kc−1 (in that order) of Ap(:, l)·Bp(l, :)
//
// start is +0.0 everywhere (accumulate = false; C is then never read) or the
// partial sums already in C (accumulate = true: a later block of the inner
// index continues the sums where the earlier block stored them).
// Ap: packed A, column l of the tile at Ap + l·mr (mr contiguous doubles).
// Bp: packed B, row l of the tile at Bp + l·nr (nr contiguous doubles).
// C: column-major tile, column j at C + j·ldc, rows contiguous.
// Every step is a rounded product then a rounded sum: never a fused
// multiply-add, never a reordered or split sum, no term skipped.
using MicroKernelFn = void (*)(std::size_t kc, const double* Ap, const double* Bp, double* C, std::ptrdiff_t ldc,
                               bool accumulate);

// The same sums for an edge tile of C: only C(0:rows, 0:cols) is read (when
// accumulating) and written, 1 ≤ rows ≤ mr, 1 ≤ cols ≤ nr; Ap and Bp are
// packed as for a whole tile (the packing's padding is +0.0).
using EdgeKernelFn = void (*)(std::size_t kc, const double* Ap, const double* Bp, double* C, std::ptrdiff_t ldc,
                              bool accumulate, std::size_t rows, std::size_t cols);

// y(0:m) ← Σ over l = 0..k−1 (in that order) of A(:, l)·x(l), started from
// +0.0, for a column-major A (column l at A + l·lda) and contiguous x, y.
// y must not overlap A or x.
using MatrixVectorFn = void (*)(std::size_t m, std::size_t k, const double* A, std::ptrdiff_t lda, const double* x,
                                double* y);

// C(0:m, 0:n) ← A·B read in place, nothing packed: A column-major (column l
// at A + l·lda, its rows contiguous), B(l, j) at B[l·rsb + j·csb] (any
// strides), C column-major (column j at C + j·ldc, rows contiguous). Each
// C(i, j) is one accumulator summed over l = 0..k−1 in increasing order from
// +0.0, each step a rounded product then a rounded sum, never fused, no term
// skipped: the bits of multiply_reference(). Only C(0:m, 0:n) is written, and
// C is never read; C must not overlap A or B. For the products the blocked
// driver would mostly pad and pack: few rows or columns against its tile, a
// short inner index, an A that fits in the first cache.
using DirectProductFn = void (*)(std::size_t m, std::size_t n, std::size_t k, const double* A, std::ptrdiff_t lda,
                                 const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C,
                                 std::ptrdiff_t ldc);

// C(i, j) ← (C(i, j) − S(i, j)) + E(i, j) for i < m, j < n, with S(i, j) the
// sum DirectProductFn forms for A·B (same operands, same order, from +0.0),
// then subtracted, the difference rounded, then E(i, j) added (E null:
// nothing added): the bits of the product into a temporary followed by that
// update, element by element. E is column-major (column j at E + j·lde).
// Each element of C is read once and written once; C must not overlap A, B
// or E.
using DirectUpdateFn = void (*)(std::size_t m, std::size_t n, std::size_t k, const double* A, std::ptrdiff_t lda,
                                const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C, std::ptrdiff_t ldc,
                                const double* E, std::ptrdiff_t lde);

// The portable kernels' direct product and update (plain C++, numeric/
// kernels_portable.cpp), which a set built without vector extensions takes
// too.
void direct_product_portable(std::size_t m, std::size_t n, std::size_t k, const double* A, std::ptrdiff_t lda,
                             const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C, std::ptrdiff_t ldc);
void direct_update_portable(std::size_t m, std::size_t n, std::size_t k, const double* A, std::ptrdiff_t lda,
                            const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C, std::ptrdiff_t ldc,
                            const double* E, std::ptrdiff_t lde);

// s(j) ← s(j) − r(k)·X(j, k) for k = count−1, count−2, …, 0 (descending, in
// that order), j = 0..m−1: each s(j) one running difference, each step a
// rounded product then a rounded difference, never fused. r(k) is
// r[k·r_stride], X(j, k) is X[j + k·ldx] (columns contiguous); s is
// contiguous and must not overlap r or X. The column step of a Cholesky
// pass, vectorised across the rows it updates.
using SubtractDescendingFn = void (*)(std::size_t m, std::size_t count, const double* r, std::ptrdiff_t r_stride,
                                      const double* X, std::ptrdiff_t ldx, double* s);

// Step 4 of Gauss–Jordan steps k..k+count−1 (numeric/inverse.hpp) on the
// n × n column-major W (column j at W + j·n), 1 ≤ count ≤ 4, k + count ≤ n:
// column k + t holds the m of step k + t (its pivot column as that step
// found it, every row exchange of the steps already made in all of W), and
// d[t] is that step's reciprocal pivot. Every column j of j0..j1−1 outside
// k..k+count−1 (j0 ≤ j1 ≤ n), in any order, takes the steps in increasing t:
//
//     r ← W(k+t, j)·d[t];  W(i, j) ← W(i, j) − W(i, k+t)·r for every row i ≠ k+t;  W(k+t, j) ← r,
//
// each a rounded product then a rounded difference, never fused. Columns
// k..k+count−1 are read, never written. No element outside W's n columns of
// n rows is read or written.
using GaussJordanStepsFn = void (*)(std::size_t n, std::size_t k, std::size_t count, const double* d, double* W,
                                    std::size_t j0, std::size_t j1);

// The plain loops of GaussJordanStepsFn, one column at a time, one step at
// a time, each row in turn: the reference path's steps, and what
// gives_reference_bits holds every set's steps to. Inline, so that the
// inverse of the smallest orders runs them without a call per step.
inline void gauss_jordan_steps_reference(std::size_t n, std::size_t k, std::size_t count, const double* d, double* W,
                                         std::size_t j0, std::size_t j1) {
    for (std::size_t j = j0; j < j1; ++j) {
        if (j >= k && j < k + count) continue;
        double* __restrict x = W + j * n;  // column j starts at j·n
        for (std::size_t t = 0; t < count; ++t) {
            const double* m = W + (k + t) * n;  // not column j
            const double r = x[k + t] * d[t];
            // Row k + t comes out of the loop wrong and is set after it.
            for (std::size_t i = 0; i < n; ++i) {
                const double product = m[i] * r;
                x[i] = x[i] - product;
            }
            x[k + t] = r;
        }
    }
}

// Packing into the set's micro-panels (numeric/packing.hpp): A's rows
// [0, rows) and inner indices [0, kc), B's inner indices [0, kc) and
// columns [0, cols).
using PackAFn = void (*)(std::size_t rows, std::size_t kc, ConstMatrix A, double* Ap);
using PackBFn = void (*)(std::size_t kc, std::size_t cols, ConstMatrix B, double* Bp);

// The largest tile the driver's edge buffer holds (edge tiles of a set
// without an edge kernel, and tiles of a strided C, go through it).
inline constexpr std::size_t max_mr = 16;
inline constexpr std::size_t max_nr = 16;

struct KernelSet {
    const char* name;
    std::size_t mr, nr;
    std::size_t kc, mc;  // blocks of the inner index and of the rows of A
    MicroKernelFn micro;
    EdgeKernelFn edge;  // null: edge tiles go through the driver's buffer and micro
    MatrixVectorFn matrix_vector;
    DirectProductFn direct;
    DirectUpdateFn direct_update;
    SubtractDescendingFn subtract_descending;
    GaussJordanStepsFn gauss_jordan_steps;
    PackAFn pack_A;
    PackBFn pack_B;
};

// A set's definition: its tile is checked against the driver's buffer here,
// at compile time, and the packing is instantiated for its widths.
template <std::size_t MR, std::size_t NR>
constexpr KernelSet kernel_set(const char* name, std::size_t kc, std::size_t mc, MicroKernelFn micro, EdgeKernelFn edge,
                               MatrixVectorFn matrix_vector, DirectProductFn direct, DirectUpdateFn direct_update,
                               SubtractDescendingFn subtract_descending, GaussJordanStepsFn gauss_jordan_steps) {
    static_assert(MR >= 1 && MR <= max_mr && NR >= 1 && NR <= max_nr, "the tile must fit the driver's edge buffer");
    return KernelSet{name,
                     MR,
                     NR,
                     kc,
                     mc,
                     micro,
                     edge,
                     matrix_vector,
                     direct,
                     direct_update,
                     subtract_descending,
                     gauss_jordan_steps,
                     pack_A_panels<MR>,
                     pack_B_panels<NR>};
}

// Plain C++ kernels: any compiler, any machine.
const KernelSet* portable_kernels();

// AVX2 kernels (separate multiplies and adds, no FMA instructions), or null
// when this compiler cannot build them. They run only where cpu_has_avx2().
const KernelSet* avx2_kernels();

// The processor and the operating system support AVX2 (the ymm state is
// saved on context switches).
bool cpu_has_avx2();

// The 8-lane kernels (numeric/kernels_lanes8.hpp) built for the baseline
// processor, or null when this compiler has no vector extensions. They run
// everywhere; they are the AVX-512 kernels' own source, there for the tests.
const KernelSet* lanes8_kernels();

// The AVX2 path's Gauss–Jordan steps (numeric/kernels_lanes4.hpp) built for
// the baseline processor, with the portable kernels for the rest, or null
// when this compiler has no vector extensions. They run everywhere; they
// are there for the tests.
const KernelSet* lanes4_kernels();

// The 8-lane source built for AVX-512 (AVX512F), or null when this compiler
// cannot build it. They run only where cpu_has_avx512().
const KernelSet* avx512_kernels();

// The processor supports AVX512F and the operating system saves the opmask
// and zmm state on context switches.
bool cpu_has_avx512();

// The set gives the bits of the reference loops on this processor: a few
// small products (whole and edge tiles, two blocks of the inner index, a
// strided result), a matrix-vector product, direct products and updates
// (every row and column remainder of their vectors, a strided B, with and
// without E), a descending subtraction and
// Gauss–Jordan steps, on operands whose sums change with the order of
// summation or with a fused multiply-add. The registry asks it once per path before using the path.
bool gives_reference_bits(const KernelSet& set);

}  // namespace tvp::kernels
