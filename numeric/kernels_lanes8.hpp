// The 8-lane kernels: one source, built twice.
//
// This file is the body of two kernel sets.
// - numeric/kernels_avx512.cpp includes it with TVP_LANES8_TARGET set to the
//   avx512f target, so that each 8-lane vector is one zmm register: the
//   AVX-512 path.
// - numeric/kernels_lanes8.cpp includes it with no target at all, and the
//   compiler lowers every 8-lane operation to the vectors the baseline
//   processor has (four SSE2 operations each on x86-64): the same rounded
//   products and sums, lane by lane, in the same order. Every path in the registry is tested
// against the reference loops bit for bit, so a machine without AVX-512
// still checks this very source: its tile, its indexing, its order of
// summation.
//
// The vectors are GCC/Clang vector extensions, not intrinsics: the same text
// means the same operations under both builds. No mask is used anywhere:
// edge tiles of the product go through the driver's buffer (edge = null),
// the rows past the last whole vector of the other kernels run one lane at
// a time, and the Gauss–Jordan steps overlap their last vector instead. A product is rounded before it is added or subtracted; the
// build forbids contraction (-ffp-contract=off), and no FMA instruction may
// appear in either build (a test reads the object code for them).
//
// Include it inside a namespace of its own, after numeric/kernels.hpp, with
// TVP_LANES8_TARGET defined; it includes nothing itself, so nothing from a
// header is compiled with the target. No function here takes or returns a
// vector: loads and stores go through __builtin_memcpy in macros, which
// keeps the baseline build's calling convention free of 64-byte vectors.

typedef double lanes8 __attribute__((vector_size(64)));

#define TVP_L8_LOAD(v, p) __builtin_memcpy(&(v), (p), sizeof(lanes8))
#define TVP_L8_STORE(p, v) __builtin_memcpy((p), &(v), sizeof(lanes8))
// c ← c + a·b and s ← s − a·b for a vector a and a scalar b: the product is
// rounded, then summed; b is used in every lane as it is (no arithmetic
// makes the vector of b, so −0.0 stays −0.0).
#define TVP_L8_ADD(c, a, b) c = (c) + (a) * (b)
#define TVP_L8_SUB(s, a, b) s = (s) - (a) * (b)

constexpr std::size_t MR = 16;  // two vectors of rows
constexpr std::size_t NR = 12;

// Contract: see MicroKernelFn (kernels.hpp). Tile 16 × 12. Each of the 192
// sums is one lane of one of 24 accumulators (lo: rows 0..7, hi: rows 8..15,
// one pair per column), updated once per l in increasing l, the product
// rounded before it is added. With AVX-512's 32 registers the accumulators,
// the two vectors of A and a product in flight stay in registers; per step
// 2 loads of A and 12 broadcasts of B feed 24 multiplies and 24 adds.
TVP_LANES8_TARGET void micro_16x12(std::size_t kc, const double* Ap, const double* Bp, double* C, std::ptrdiff_t ldc,
                                   bool accumulate) {
// The macros and their rows of calls are laid out by hand.
// clang-format off
#define TVP_L8_COLUMNS(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11)
#define TVP_L8_DECLARE(j) lanes8 lo##j, hi##j;
    TVP_L8_COLUMNS(TVP_L8_DECLARE)
#undef TVP_L8_DECLARE
    if (accumulate) {
#define TVP_L8_LOAD_COLUMN(j) TVP_L8_LOAD(lo##j, C + (j) * ldc); TVP_L8_LOAD(hi##j, C + (j) * ldc + 8);
        TVP_L8_COLUMNS(TVP_L8_LOAD_COLUMN)
#undef TVP_L8_LOAD_COLUMN
    } else {
        const lanes8 zero = {};  // +0.0 in every lane
#define TVP_L8_ZERO_COLUMN(j) lo##j = zero; hi##j = zero;
        TVP_L8_COLUMNS(TVP_L8_ZERO_COLUMN)
#undef TVP_L8_ZERO_COLUMN
    }
    // One step of l: the column of A at Ap (16 doubles), the row of B at Bp
    // (12 doubles).
    for (std::size_t l = 0; l < kc; ++l) {
        lanes8 a0, a1;
        TVP_L8_LOAD(a0, Ap);
        TVP_L8_LOAD(a1, Ap + 8);
#define TVP_L8_STEP_COLUMN(j) { const double b = Bp[j]; TVP_L8_ADD(lo##j, a0, b); TVP_L8_ADD(hi##j, a1, b); }
        TVP_L8_COLUMNS(TVP_L8_STEP_COLUMN)
#undef TVP_L8_STEP_COLUMN
        Ap += MR;
        Bp += NR;
    }
#define TVP_L8_STORE_COLUMN(j) TVP_L8_STORE(C + (j) * ldc, lo##j); TVP_L8_STORE(C + (j) * ldc + 8, hi##j);
    TVP_L8_COLUMNS(TVP_L8_STORE_COLUMN)
#undef TVP_L8_STORE_COLUMN
#undef TVP_L8_COLUMNS
    // clang-format on
}

// Contract: see MatrixVectorFn (kernels.hpp). Rows in blocks of 32 (four
// accumulators), then of 8, then the last 0..7 rows one at a time; in each,
// the sum runs over l = 0..k−1 in increasing order from +0.0, and each
// column of A is read straight from its storage.
TVP_LANES8_TARGET void matrix_vector(std::size_t m, std::size_t k, const double* A, std::ptrdiff_t lda, const double* x,
                                     double* y) {
    const lanes8 zero = {};
    std::size_t i = 0;
    for (; i + 32 <= m; i += 32) {
        lanes8 s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        const double* a = A + i;
        for (std::size_t l = 0; l < k; ++l, a += lda) {
            const double xl = x[l];
            lanes8 a0, a1, a2, a3;
            TVP_L8_LOAD(a0, a);
            TVP_L8_LOAD(a1, a + 8);
            TVP_L8_LOAD(a2, a + 16);
            TVP_L8_LOAD(a3, a + 24);
            TVP_L8_ADD(s0, a0, xl);
            TVP_L8_ADD(s1, a1, xl);
            TVP_L8_ADD(s2, a2, xl);
            TVP_L8_ADD(s3, a3, xl);
        }
        TVP_L8_STORE(y + i, s0);
        TVP_L8_STORE(y + i + 8, s1);
        TVP_L8_STORE(y + i + 16, s2);
        TVP_L8_STORE(y + i + 24, s3);
    }
    for (; i + 8 <= m; i += 8) {
        lanes8 s0 = zero;
        const double* a = A + i;
        for (std::size_t l = 0; l < k; ++l, a += lda) {
            lanes8 a0;
            TVP_L8_LOAD(a0, a);
            TVP_L8_ADD(s0, a0, x[l]);
        }
        TVP_L8_STORE(y + i, s0);
    }
    for (; i < m; ++i) {
        double s = 0.0;
        const double* a = A + i;
        for (std::size_t l = 0; l < k; ++l, a += lda) {
            const double p = a[0] * x[l];
            s = s + p;
        }
        y[i] = s;
    }
}

// Contract: see SubtractDescendingFn (kernels.hpp). Rows in blocks of 64
// (eight accumulators: enough chains to cover the latency of the
// subtraction), then of 8, then the last 0..7 rows lane by lane with k
// outermost; in each, every row runs k = count−1 down to 0, the product
// rounded, then subtracted. No address past row m − 1 of X or s is read.
TVP_LANES8_TARGET void subtract_descending(std::size_t m, std::size_t count, const double* r, std::ptrdiff_t r_stride,
                                           const double* X, std::ptrdiff_t ldx, double* s) {
    std::size_t j = 0;
    for (; j + 64 <= m; j += 64) {
        lanes8 s0, s1, s2, s3, s4, s5, s6, s7;
        TVP_L8_LOAD(s0, s + j);
        TVP_L8_LOAD(s1, s + j + 8);
        TVP_L8_LOAD(s2, s + j + 16);
        TVP_L8_LOAD(s3, s + j + 24);
        TVP_L8_LOAD(s4, s + j + 32);
        TVP_L8_LOAD(s5, s + j + 40);
        TVP_L8_LOAD(s6, s + j + 48);
        TVP_L8_LOAD(s7, s + j + 56);
        for (std::size_t k = count; k-- > 0;) {
            const double rk = r[static_cast<std::ptrdiff_t>(k) * r_stride];
            const double* x = X + static_cast<std::ptrdiff_t>(k) * ldx + j;
            lanes8 x0, x1, x2, x3, x4, x5, x6, x7;
            TVP_L8_LOAD(x0, x);
            TVP_L8_LOAD(x1, x + 8);
            TVP_L8_LOAD(x2, x + 16);
            TVP_L8_LOAD(x3, x + 24);
            TVP_L8_LOAD(x4, x + 32);
            TVP_L8_LOAD(x5, x + 40);
            TVP_L8_LOAD(x6, x + 48);
            TVP_L8_LOAD(x7, x + 56);
            TVP_L8_SUB(s0, x0, rk);
            TVP_L8_SUB(s1, x1, rk);
            TVP_L8_SUB(s2, x2, rk);
            TVP_L8_SUB(s3, x3, rk);
            TVP_L8_SUB(s4, x4, rk);
            TVP_L8_SUB(s5, x5, rk);
            TVP_L8_SUB(s6, x6, rk);
            TVP_L8_SUB(s7, x7, rk);
        }
        TVP_L8_STORE(s + j, s0);
        TVP_L8_STORE(s + j + 8, s1);
        TVP_L8_STORE(s + j + 16, s2);
        TVP_L8_STORE(s + j + 24, s3);
        TVP_L8_STORE(s + j + 32, s4);
        TVP_L8_STORE(s + j + 40, s5);
        TVP_L8_STORE(s + j + 48, s6);
        TVP_L8_STORE(s + j + 56, s7);
    }
    for (; j + 8 <= m; j += 8) {
        lanes8 s0;
        TVP_L8_LOAD(s0, s + j);
        for (std::size_t k = count; k-- > 0;) {
            lanes8 x0;
            TVP_L8_LOAD(x0, X + static_cast<std::ptrdiff_t>(k) * ldx + j);
            TVP_L8_SUB(s0, x0, r[static_cast<std::ptrdiff_t>(k) * r_stride]);
        }
        TVP_L8_STORE(s + j, s0);
    }
    if (j == m) return;
    // The last rows: k outermost, so their running differences proceed side
    // by side; each row still runs k downwards.
    for (std::size_t k = count; k-- > 0;) {
        const double rk = r[static_cast<std::ptrdiff_t>(k) * r_stride];
        const double* x = X + static_cast<std::ptrdiff_t>(k) * ldx;
        for (std::size_t row = j; row < m; ++row) {
            const double product = rk * x[row];
            s[row] = s[row] - product;
        }
    }
}

// Contract: see GaussJordanStepsFn (kernels.hpp), for count = C. Each
// column once through all C steps: the pivot rows' values r first (each
// its row through the earlier steps, then scaled), then every row, eight at
// a time, through the steps in order, then the pivot rows set (they come
// out of the vector pass wrong: row k + t is r[t] through the later steps).
// The rows past the last whole eight are taken as the column's last eight
// rows, n − 8..n − 1, loaded before any row of the column is stored: where
// they overlap the vectors before them, both compute from the same values
// and store the same bits, so no mask is needed. Orders below 8 run one row
// at a time.
template <int C>
TVP_LANES8_TARGET void gauss_jordan_steps_of(std::size_t n, std::size_t k, const double* d, double* W, std::size_t j0,
                                             std::size_t j1) {
    const double* M = W + k * n;  // the m of step k + t at M + t·n
    for (std::size_t j = j0; j < j1; ++j) {
        if (j >= k && j < k + C) continue;
        double* x = W + j * n;  // column j starts at j·n
        double r[C];
        for (int t = 0; t < C; ++t) {
            double v = x[k + t];
            for (int u = 0; u < t; ++u) {
                const double product = M[k + t + u * n] * r[u];
                v = v - product;
            }
            r[t] = v * d[t];
        }
        if (n < 8) {
            for (std::size_t i = 0; i < n; ++i) {
                double v = x[i];
                for (int t = 0; t < C; ++t) {
                    const double product = M[i + t * n] * r[t];
                    v = v - product;
                }
                x[i] = v;
            }
        } else {
            const std::size_t last = n - 8;
            lanes8 tail, m;
            TVP_L8_LOAD(tail, x + last);
            for (int t = 0; t < C; ++t) {
                TVP_L8_LOAD(m, M + t * n + last);
                TVP_L8_SUB(tail, m, r[t]);
            }
            for (std::size_t i = 0; i < last; i += 8) {
                lanes8 v;
                TVP_L8_LOAD(v, x + i);
                for (int t = 0; t < C; ++t) {
                    TVP_L8_LOAD(m, M + t * n + i);
                    TVP_L8_SUB(v, m, r[t]);
                }
                TVP_L8_STORE(x + i, v);
            }
            TVP_L8_STORE(x + last, tail);
        }
        for (int t = 0; t < C; ++t) {
            double v = r[t];
            for (int u = t + 1; u < C; ++u) {
                const double product = M[k + t + u * n] * r[u];
                v = v - product;
            }
            x[k + t] = v;
        }
    }
}

TVP_LANES8_TARGET void gauss_jordan_steps(std::size_t n, std::size_t k, std::size_t count, const double* d, double* W,
                                          std::size_t j0, std::size_t j1) {
    switch (count) {
    case 1: gauss_jordan_steps_of<1>(n, k, d, W, j0, j1); break;
    case 2: gauss_jordan_steps_of<2>(n, k, d, W, j0, j1); break;
    case 3: gauss_jordan_steps_of<3>(n, k, d, W, j0, j1); break;
    default: gauss_jordan_steps_of<4>(n, k, d, W, j0, j1); break;
    }
}

#undef TVP_L8_LOAD
#undef TVP_L8_STORE
#undef TVP_L8_ADD
#undef TVP_L8_SUB

// The direct product, eight rows to a vector (numeric/kernels_direct.hpp).
#define TVP_DIRECT_TARGET TVP_LANES8_TARGET
#define TVP_DIRECT_LANES 8
#include "numeric/kernels_direct.hpp"
#undef TVP_DIRECT_LANES
#undef TVP_DIRECT_TARGET

// Blocks: 256 of the inner index keep a B micro-panel (256 × 12 doubles,
// 24 KiB) in L1 and an A block of up to 128 rows (256 KiB) in L2.
constexpr KernelSet lanes8_set(const char* name) {
    return kernel_set<MR, NR>(name, 256, 128, micro_16x12, nullptr, matrix_vector, direct_product, direct_update,
                              subtract_descending, gauss_jordan_steps);
}
