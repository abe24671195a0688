// AVX2 kernels: four doubles per ymm register, products and sums as separate
// instructions (vmulpd, then vaddpd).
//
// The functions carry the avx2 target themselves, so this file needs no
// special compiler flag and the rest of the program stays baseline x86-64;
// they run only after cpu_has_avx2() said yes. FMA is deliberately not part
// of the target: with it, a compiler may contract the multiply and the add
// into one fused instruction and the last bits of every sum would change.
// MSVC accepts the intrinsics without /arch, and does not fuse them. The
// Gauss–Jordan steps are the 4-lane source of numeric/kernels_lanes4.hpp,
// built here with the avx2 target and in numeric/kernels_lanes4.cpp without
// one, so that the tests check them on any machine.
//
// Only <immintrin.h> and <cstddef> are included (the packing templates of
// numeric/packing.hpp need nothing else and are compiled for the baseline):
// an inline function from a standard header compiled here with the avx2
// target could be picked by the linker for the whole program.
#include "numeric/kernels.hpp"

// 64-bit x86 only: with the eight ymm registers of 32-bit mode the tile
// would not fit, and the portable kernels serve there.
#if defined(__x86_64__) || (defined(_M_X64) && !defined(_M_ARM64EC))
#define TVP_HAVE_AVX2_KERNELS 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define TVP_AVX2_TARGET
#else
#include <cpuid.h>
#define TVP_AVX2_TARGET __attribute__((target("avx2")))
#define TVP_HAVE_LANES4_STEPS 1
#endif
#endif

namespace tvp::kernels {

#ifdef TVP_HAVE_AVX2_KERNELS
namespace {

constexpr std::size_t MR = 8;
constexpr std::size_t NR = 6;

#define TVP_STEP(c, a, b) c = _mm256_add_pd(c, _mm256_mul_pd(a, b))

// Contract: see MatrixVectorFn (kernels.hpp). Rows in blocks of 16 (four
// accumulators, one lane per row), then of 4, then one at a time; in each,
// the sum runs over l = 0..k−1 in increasing order from +0.0, and each
// column of A is read straight from its storage (no packing: a matrix-vector
// product reads every element of A once anyway).
TVP_AVX2_TARGET void matrix_vector(std::size_t m, std::size_t k, const double* A, std::ptrdiff_t lda, const double* x,
                                   double* y) {
    std::size_t i = 0;
    for (; i + 16 <= m; i += 16) {
        __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        const double* a = A + i;
        for (std::size_t l = 0; l < k; ++l, a += lda) {
            const __m256d xl = _mm256_broadcast_sd(x + l);
            TVP_STEP(s0, _mm256_loadu_pd(a), xl);
            TVP_STEP(s1, _mm256_loadu_pd(a + 4), xl);
            TVP_STEP(s2, _mm256_loadu_pd(a + 8), xl);
            TVP_STEP(s3, _mm256_loadu_pd(a + 12), xl);
        }
        _mm256_storeu_pd(y + i, s0);
        _mm256_storeu_pd(y + i + 4, s1);
        _mm256_storeu_pd(y + i + 8, s2);
        _mm256_storeu_pd(y + i + 12, s3);
    }
    for (; i + 4 <= m; i += 4) {
        __m256d s0 = _mm256_setzero_pd();
        const double* a = A + i;
        for (std::size_t l = 0; l < k; ++l, a += lda) TVP_STEP(s0, _mm256_loadu_pd(a), _mm256_broadcast_sd(x + l));
        _mm256_storeu_pd(y + i, s0);
    }
    for (; i < m; ++i) {
        __m128d s = _mm_setzero_pd();
        const double* a = A + i;
        for (std::size_t l = 0; l < k; ++l, a += lda) s = _mm_add_sd(s, _mm_mul_sd(_mm_load_sd(a), _mm_load_sd(x + l)));
        _mm_store_sd(y + i, s);
    }
}

// Contract: see MicroKernelFn (kernels.hpp). Tile 8 × 6. Each of the 48 sums is one lane of one accumulator, updated
// once per l in increasing l; the product is rounded before it is added.
//
// Twelve accumulators (two ymm per column of C), two A vectors, one
// broadcast B value and one product in flight fill exactly the 16 ymm
// registers, so the tile never leaves them (GCC 12 -O2/-O3: no stack
// traffic in the loop). Per step of l: 2 loads of A and 6 broadcasts against
// 12 multiplies and 12 adds, few enough loads for the two multiply and two
// add pipes to stay busy. A tile with broadcasts instead of vector copies of
// B halves the loads per multiply compared with an 8 × 4 tile.
TVP_AVX2_TARGET void micro_8x6(std::size_t kc, const double* Ap, const double* Bp, double* C, std::ptrdiff_t ldc,
                               bool accumulate) {
    double* C0 = C;
    double* C1 = C + ldc;
    double* C2 = C + 2 * ldc;
    double* C3 = C + 3 * ldc;
    double* C4 = C + 4 * ldc;
    double* C5 = C + 5 * ldc;
    __m256d c00, c10, c01, c11, c02, c12, c03, c13, c04, c14, c05, c15;
    if (accumulate) {
        c00 = _mm256_loadu_pd(C0);
        c10 = _mm256_loadu_pd(C0 + 4);
        c01 = _mm256_loadu_pd(C1);
        c11 = _mm256_loadu_pd(C1 + 4);
        c02 = _mm256_loadu_pd(C2);
        c12 = _mm256_loadu_pd(C2 + 4);
        c03 = _mm256_loadu_pd(C3);
        c13 = _mm256_loadu_pd(C3 + 4);
        c04 = _mm256_loadu_pd(C4);
        c14 = _mm256_loadu_pd(C4 + 4);
        c05 = _mm256_loadu_pd(C5);
        c15 = _mm256_loadu_pd(C5 + 4);
    } else {
        c00 = c10 = c01 = c11 = c02 = c12 = c03 = c13 = c04 = c14 = c05 = c15 = _mm256_setzero_pd();  // +0.0
    }
    // One step of l: the column of A at Ap + MR·u, the row of B at Bp + NR·u.
#define TVP_ROW(u)                                             \
    {                                                          \
        const __m256d a0 = _mm256_loadu_pd(Ap + MR * (u));     \
        const __m256d a1 = _mm256_loadu_pd(Ap + MR * (u) + 4); \
        __m256d b = _mm256_broadcast_sd(Bp + NR * (u));        \
        TVP_STEP(c00, a0, b);                                  \
        TVP_STEP(c10, a1, b);                                  \
        b = _mm256_broadcast_sd(Bp + NR * (u) + 1);            \
        TVP_STEP(c01, a0, b);                                  \
        TVP_STEP(c11, a1, b);                                  \
        b = _mm256_broadcast_sd(Bp + NR * (u) + 2);            \
        TVP_STEP(c02, a0, b);                                  \
        TVP_STEP(c12, a1, b);                                  \
        b = _mm256_broadcast_sd(Bp + NR * (u) + 3);            \
        TVP_STEP(c03, a0, b);                                  \
        TVP_STEP(c13, a1, b);                                  \
        b = _mm256_broadcast_sd(Bp + NR * (u) + 4);            \
        TVP_STEP(c04, a0, b);                                  \
        TVP_STEP(c14, a1, b);                                  \
        b = _mm256_broadcast_sd(Bp + NR * (u) + 5);            \
        TVP_STEP(c05, a0, b);                                  \
        TVP_STEP(c15, a1, b);                                  \
    }
    // One step per trip: unrolled by two, GCC 12 keeps both steps' A
    // vectors live at once and spills accumulators to the stack.
    for (std::size_t l = 0; l < kc; ++l) {
        TVP_ROW(0)
        Ap += MR;
        Bp += NR;
    }
#undef TVP_ROW
    _mm256_storeu_pd(C0, c00);
    _mm256_storeu_pd(C0 + 4, c10);
    _mm256_storeu_pd(C1, c01);
    _mm256_storeu_pd(C1 + 4, c11);
    _mm256_storeu_pd(C2, c02);
    _mm256_storeu_pd(C2 + 4, c12);
    _mm256_storeu_pd(C3, c03);
    _mm256_storeu_pd(C3 + 4, c13);
    _mm256_storeu_pd(C4, c04);
    _mm256_storeu_pd(C4 + 4, c14);
    _mm256_storeu_pd(C5, c05);
    _mm256_storeu_pd(C5 + 4, c15);
}

// Contract: see EdgeKernelFn (kernels.hpp). The tile of micro_8x6 cut to
// V vectors of rows (V = 1: rows 1..4, V = 2: rows 5..8) and N columns,
// the last vector loaded and stored through a lane mask, so that an edge
// tile is summed and stored in place: no copy through a buffer and no
// multiplies for columns that do not exist. Each sum runs over l in
// increasing order, the product rounded before it is added; the lanes past
// `rows` add the packing's +0.0 rows and are never stored.
template <int V, int N>
TVP_AVX2_TARGET void edge_tile(std::size_t kc, const double* Ap, const double* Bp, double* C, std::ptrdiff_t ldc,
                               bool accumulate, std::size_t rows) {
    alignas(32) static const long long lanes[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
    const std::size_t last = rows - 4 * (V - 1);  // rows in the last vector, 1..4
    const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 4 - last));
    // f: the whole first vector of rows (V = 2 only); g: the masked last one.
    // Named registers, not arrays: GCC keeps arrays of vectors on the stack.
    __m256d f0, f1, f2, f3, f4, f5, g0, g1, g2, g3, g4, g5;
    f0 = f1 = f2 = f3 = f4 = f5 = g0 = g1 = g2 = g3 = g4 = g5 = _mm256_setzero_pd();  // +0.0
// The macros and their rows of calls are laid out by hand.
// clang-format off
#define TVP_EDGE_LOAD(j)                                                          \
    if constexpr (N > j) {                                                        \
        if constexpr (V == 2) f##j = _mm256_loadu_pd(C + (j) * ldc);              \
        g##j = _mm256_maskload_pd(C + (j) * ldc + 4 * (V - 1), mask);             \
    }
    if (accumulate) {
        TVP_EDGE_LOAD(0) TVP_EDGE_LOAD(1) TVP_EDGE_LOAD(2) TVP_EDGE_LOAD(3) TVP_EDGE_LOAD(4) TVP_EDGE_LOAD(5)
    }
#undef TVP_EDGE_LOAD
    for (std::size_t l = 0; l < kc; ++l) {
        const __m256d a0 = _mm256_loadu_pd(Ap);
        const __m256d a_last = V == 2 ? _mm256_loadu_pd(Ap + 4) : a0;
#define TVP_EDGE_STEP(j)                                        \
    if constexpr (N > j) {                                      \
        const __m256d b = _mm256_broadcast_sd(Bp + (j));        \
        if constexpr (V == 2) TVP_STEP(f##j, a0, b);            \
        TVP_STEP(g##j, a_last, b);                              \
    }
        TVP_EDGE_STEP(0) TVP_EDGE_STEP(1) TVP_EDGE_STEP(2) TVP_EDGE_STEP(3) TVP_EDGE_STEP(4) TVP_EDGE_STEP(5)
#undef TVP_EDGE_STEP
        Ap += MR;
        Bp += NR;
    }
#define TVP_EDGE_STORE(j)                                                   \
    if constexpr (N > j) {                                                  \
        if constexpr (V == 2) _mm256_storeu_pd(C + (j) * ldc, f##j);        \
        _mm256_maskstore_pd(C + (j) * ldc + 4 * (V - 1), mask, g##j);       \
    }
    TVP_EDGE_STORE(0) TVP_EDGE_STORE(1) TVP_EDGE_STORE(2) TVP_EDGE_STORE(3) TVP_EDGE_STORE(4) TVP_EDGE_STORE(5)
#undef TVP_EDGE_STORE
    // clang-format on
}

TVP_AVX2_TARGET void edge(std::size_t kc, const double* Ap, const double* Bp, double* C, std::ptrdiff_t ldc,
                          bool accumulate, std::size_t rows, std::size_t cols) {
    using Fn = void (*)(std::size_t, const double*, const double*, double*, std::ptrdiff_t, bool, std::size_t);
    static const Fn table[2][NR] = {
        {edge_tile<1, 1>, edge_tile<1, 2>, edge_tile<1, 3>, edge_tile<1, 4>, edge_tile<1, 5>, edge_tile<1, 6>},
        {edge_tile<2, 1>, edge_tile<2, 2>, edge_tile<2, 3>, edge_tile<2, 4>, edge_tile<2, 5>, edge_tile<2, 6>}};
    table[rows > 4 ? 1 : 0][cols - 1](kc, Ap, Bp, C, ldc, accumulate, rows);
}

#undef TVP_STEP

#define TVP_DOWN(s, r, x) s = _mm256_sub_pd(s, _mm256_mul_pd(r, x))

// The last rows = 1..32 of a subtract_descending call, all in one loop over
// k: G = ⌈rows/4⌉ accumulators of 4 rows, the last one masked where rows is
// not a multiple of 4 (masked lanes load +0.0, are never stored, and no
// address past the rows is read). One loop keeps G chains in flight where a
// 4-row block at a time would leave one chain waiting on its subtraction.
template <int G>
TVP_AVX2_TARGET void subtract_descending_tail(std::size_t rows, std::size_t count, const double* r,
                                              std::ptrdiff_t r_stride, const double* X, std::ptrdiff_t ldx, double* s) {
    const std::size_t last = rows - 4 * (G - 1);  // 1..4 rows in the last accumulator
    const __m256i mask = _mm256_setr_epi64x(-1, last > 1 ? -1 : 0, last > 2 ? -1 : 0, last > 3 ? -1 : 0);
    __m256d s0, s1, s2, s3, s4, s5, s6, s7;
// The macros and their rows of calls are laid out by hand.
// clang-format off
#define TVP_TAIL_LOAD(g, x)                                           \
    if constexpr (G - 1 == g) s##g = _mm256_maskload_pd((x) + 4 * g, mask); \
    else if constexpr (G > g) s##g = _mm256_loadu_pd((x) + 4 * g);
#define TVP_TAIL_STEP(g)                                                 \
    if constexpr (G - 1 == g) TVP_DOWN(s##g, rk, _mm256_maskload_pd(x + 4 * g, mask)); \
    else if constexpr (G > g) TVP_DOWN(s##g, rk, _mm256_loadu_pd(x + 4 * g));
#define TVP_TAIL_STORE(g)                                         \
    if constexpr (G - 1 == g) _mm256_maskstore_pd(s + 4 * g, mask, s##g); \
    else if constexpr (G > g) _mm256_storeu_pd(s + 4 * g, s##g);
    TVP_TAIL_LOAD(0, s) TVP_TAIL_LOAD(1, s) TVP_TAIL_LOAD(2, s) TVP_TAIL_LOAD(3, s)
    TVP_TAIL_LOAD(4, s) TVP_TAIL_LOAD(5, s) TVP_TAIL_LOAD(6, s) TVP_TAIL_LOAD(7, s)
    for (std::size_t k = count; k-- > 0;) {
        const __m256d rk = _mm256_broadcast_sd(r + static_cast<std::ptrdiff_t>(k) * r_stride);
        const double* x = X + static_cast<std::ptrdiff_t>(k) * ldx;
        TVP_TAIL_STEP(0) TVP_TAIL_STEP(1) TVP_TAIL_STEP(2) TVP_TAIL_STEP(3)
        TVP_TAIL_STEP(4) TVP_TAIL_STEP(5) TVP_TAIL_STEP(6) TVP_TAIL_STEP(7)
    }
    TVP_TAIL_STORE(0) TVP_TAIL_STORE(1) TVP_TAIL_STORE(2) TVP_TAIL_STORE(3)
    TVP_TAIL_STORE(4) TVP_TAIL_STORE(5) TVP_TAIL_STORE(6) TVP_TAIL_STORE(7)
#undef TVP_TAIL_LOAD
#undef TVP_TAIL_STEP
#undef TVP_TAIL_STORE
    // clang-format on
}

// Contract: see SubtractDescendingFn (kernels.hpp). Rows in blocks of 32
// (eight accumulators: enough chains to cover the latency of the
// subtraction on two pipes), then the 1 to 31 rows left in one loop (see
// subtract_descending_tail); in each block every row runs k = count−1 down
// to 0, product rounded, then subtracted.
TVP_AVX2_TARGET void subtract_descending(std::size_t m, std::size_t count, const double* r, std::ptrdiff_t r_stride,
                                         const double* X, std::ptrdiff_t ldx, double* s) {
    std::size_t j = 0;
    for (; j + 32 <= m; j += 32) {
        __m256d s0 = _mm256_loadu_pd(s + j), s1 = _mm256_loadu_pd(s + j + 4);
        __m256d s2 = _mm256_loadu_pd(s + j + 8), s3 = _mm256_loadu_pd(s + j + 12);
        __m256d s4 = _mm256_loadu_pd(s + j + 16), s5 = _mm256_loadu_pd(s + j + 20);
        __m256d s6 = _mm256_loadu_pd(s + j + 24), s7 = _mm256_loadu_pd(s + j + 28);
        for (std::size_t k = count; k-- > 0;) {
            const __m256d rk = _mm256_broadcast_sd(r + static_cast<std::ptrdiff_t>(k) * r_stride);
            const double* x = X + static_cast<std::ptrdiff_t>(k) * ldx + j;
            TVP_DOWN(s0, rk, _mm256_loadu_pd(x));
            TVP_DOWN(s1, rk, _mm256_loadu_pd(x + 4));
            TVP_DOWN(s2, rk, _mm256_loadu_pd(x + 8));
            TVP_DOWN(s3, rk, _mm256_loadu_pd(x + 12));
            TVP_DOWN(s4, rk, _mm256_loadu_pd(x + 16));
            TVP_DOWN(s5, rk, _mm256_loadu_pd(x + 20));
            TVP_DOWN(s6, rk, _mm256_loadu_pd(x + 24));
            TVP_DOWN(s7, rk, _mm256_loadu_pd(x + 28));
        }
        _mm256_storeu_pd(s + j, s0);
        _mm256_storeu_pd(s + j + 4, s1);
        _mm256_storeu_pd(s + j + 8, s2);
        _mm256_storeu_pd(s + j + 12, s3);
        _mm256_storeu_pd(s + j + 16, s4);
        _mm256_storeu_pd(s + j + 20, s5);
        _mm256_storeu_pd(s + j + 24, s6);
        _mm256_storeu_pd(s + j + 28, s7);
    }
    const std::size_t rows = m - j;
    if (rows == 0) return;
    using Fn =
        void (*)(std::size_t, std::size_t, const double*, std::ptrdiff_t, const double*, std::ptrdiff_t, double*);
    static const Fn tails[8] = {subtract_descending_tail<1>, subtract_descending_tail<2>, subtract_descending_tail<3>,
                                subtract_descending_tail<4>, subtract_descending_tail<5>, subtract_descending_tail<6>,
                                subtract_descending_tail<7>, subtract_descending_tail<8>};
    tails[(rows - 1) / 4](rows, count, r, r_stride, X + j, ldx, s + j);
}

#undef TVP_DOWN

// The Gauss–Jordan steps and the direct product: the 4-lane sources
// (numeric/kernels_lanes4.hpp, numeric/kernels_direct.hpp) built with the
// avx2 target; with MSVC, which has no vector extensions, the reference
// loops and the portable direct product.
#ifdef TVP_HAVE_LANES4_STEPS
namespace lanes4_avx2 {
#define TVP_LANES4_TARGET TVP_AVX2_TARGET
#include "numeric/kernels_lanes4.hpp"
#undef TVP_LANES4_TARGET
}  // namespace lanes4_avx2
constexpr GaussJordanStepsFn avx2_gauss_jordan_steps = lanes4_avx2::gauss_jordan_steps;
constexpr DirectProductFn avx2_direct_product = lanes4_avx2::direct_product;
constexpr DirectUpdateFn avx2_direct_update = lanes4_avx2::direct_update;
#else
constexpr GaussJordanStepsFn avx2_gauss_jordan_steps = gauss_jordan_steps_reference;
constexpr DirectProductFn avx2_direct_product = direct_product_portable;
constexpr DirectUpdateFn avx2_direct_update = direct_update_portable;
#endif

// Blocks: 256 of the inner index keep a B micro-panel (256 × 6 doubles,
// 12 KiB) in L1 and an A block of up to 128 rows (256 KiB) in L2.
constexpr KernelSet avx2_set = kernel_set<MR, NR>("avx2", 256, 128, micro_8x6, edge, matrix_vector, avx2_direct_product,
                                                  avx2_direct_update, subtract_descending, avx2_gauss_jordan_steps);

}  // namespace

const KernelSet* avx2_kernels() { return &avx2_set; }

bool cpu_has_avx2() {
#if defined(_MSC_VER) && !defined(__clang__)
    int regs[4];
    __cpuid(regs, 0);
    if (regs[0] < 7) return false;
    __cpuid(regs, 1);
    const bool osxsave = (regs[2] & (1 << 27)) != 0;
    const bool avx = (regs[2] & (1 << 28)) != 0;
    if (!osxsave || !avx) return false;
    if ((_xgetbv(0) & 0x6) != 0x6) return false;  // xmm and ymm state enabled by the OS
    __cpuidex(regs, 7, 0);
    return (regs[1] & (1 << 5)) != 0;
#else
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    const bool osxsave = (c & (1u << 27)) != 0;
    const bool avx = (c & (1u << 28)) != 0;
    if (!osxsave || !avx) return false;
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 0x6u) != 0x6u) return false;  // xmm and ymm state enabled by the OS
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0;
#endif
}

#else

const KernelSet* avx2_kernels() { return nullptr; }
bool cpu_has_avx2() { return false; }

#endif

}  // namespace tvp::kernels
