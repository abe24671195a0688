// The 4-lane Gauss–Jordan steps: one source, built twice.
//
// This file is the body of the AVX2 path's Gauss–Jordan steps (and, through
// numeric/kernels_direct.hpp, of its direct product).
// - numeric/kernels_avx2.cpp includes it with TVP_LANES4_TARGET set to the
//   avx2 target, so that each 4-lane vector is one ymm register.
// - numeric/kernels_lanes4.cpp includes it with no target at all, and the
//   compiler lowers every 4-lane operation to the vectors the baseline
//   processor has (two SSE2 operations each on x86-64): the same rounded
//   products and differences, lane by lane, in the same order. That build is
//   the lanes4 path, which runs everywhere, so that a machine without AVX2
//   still checks this very source bit for bit against the reference loops:
//   its indexing, its overlapping last vector, its order of the steps.
//
// The vectors are GCC/Clang vector extensions, not intrinsics: the same text
// means the same operations under both builds. No mask is used: the rows
// past the last whole vector are taken by an overlapping last vector. A
// product is rounded before it is subtracted; the build forbids contraction
// (-ffp-contract=off), and no FMA instruction may appear in either build (a
// test reads the object code for them).
//
// Include it inside a namespace of its own, after numeric/kernels.hpp, with
// TVP_LANES4_TARGET defined; it includes nothing itself, so nothing from a
// header is compiled with the target. No function here takes or returns a
// vector: loads and stores are macros, which keeps the baseline build's
// calling convention free of 32-byte vectors. They go through a vector type
// that may sit at any double and alias doubles, so that the compiler loads
// and stores with floating-point moves (copies through memcpy became
// integer moves in front of the arithmetic).

typedef double lanes4 __attribute__((vector_size(32)));

// The same vector at any address of a double, which may alias doubles.
typedef double lanes4_at __attribute__((vector_size(32), aligned(8), may_alias));

#define TVP_L4_LOAD(v, p) (v) = *reinterpret_cast<const lanes4_at*>(p)
#define TVP_L4_STORE(p, v) *reinterpret_cast<lanes4_at*>(p) = (v)
// s ← s − r·m for vectors r and m: the product is rounded, then subtracted.
#define TVP_L4_DOWN(s, r, m) s = (s) - (r) * (m)

// The steps of gauss_jordan_steps on column x, C of them: the values r of
// the pivot rows, each its row through the earlier steps, then scaled.
template <int C>
TVP_LANES4_TARGET void pivot_row_values(std::size_t n, const double* M, std::size_t k, const double* d, const double* x,
                                        double* r) {
    for (int t = 0; t < C; ++t) {
        double v = x[k + t];
        for (int u = 0; u < t; ++u) {
            const double product = M[k + t + u * n] * r[u];
            v = v - product;
        }
        r[t] = v * d[t];
    }
}

// The pivot rows of column x after all C steps: row k + t is r[t] through
// the later steps.
template <int C>
TVP_LANES4_TARGET void set_pivot_rows(std::size_t n, const double* M, std::size_t k, const double* r, double* x) {
    for (int t = 0; t < C; ++t) {
        double v = r[t];
        for (int u = t + 1; u < C; ++u) {
            const double product = M[k + t + u * n] * r[u];
            v = v - product;
        }
        x[k + t] = v;
    }
}

// Contract: see GaussJordanStepsFn (kernels.hpp), for count = C: steps
// k..k+C−1 on every column j of j0..j1−1 outside k..k+C−1, columns in
// increasing order, each once through all C steps. First the pivot rows'
// values r (short scalar chains: r[t] is row k + t through steps k..k+t−1,
// times d[t]); then every row i, four at a time, through the steps in
// increasing t, W(i, j) ← W(i, j) − r[t]·W(i, k+t), each a rounded product
// then a rounded difference; then the pivot rows set (they come out of the
// vector pass wrong: row k + t is r[t] through the later steps). The rows
// past the last whole four are taken as the column's last four rows,
// n − 4..n − 1, computed before any row of the column is stored: where they
// overlap the vectors before them, both compute from the same values and
// store the same bits, so no mask is needed (masked stores are slow on some
// processors). Orders below 4 run one row at a time. Columns k..k+C−1 (the
// m, M below) are read, never written, and nothing outside W's n × n
// elements is read or written.
template <int C>
TVP_LANES4_TARGET void gauss_jordan_steps_of(std::size_t n, std::size_t k, const double* d, double* W, std::size_t j0,
                                             std::size_t j1) {
    const double* M = W + k * n;  // the m of step k + t at M + t·n
    // The last four rows of each m, loaded once: the m are never written.
    // Named vectors, not arrays: GCC keeps arrays of vectors on the stack.
    const std::size_t last = n < 4 ? 0 : n - 4;
    lanes4 m0 = {}, m1 = {}, m2 = {}, m3 = {};
    if (n >= 4) {
        TVP_L4_LOAD(m0, M + last);
        if constexpr (C > 1) TVP_L4_LOAD(m1, M + n + last);
        if constexpr (C > 2) TVP_L4_LOAD(m2, M + 2 * n + last);
        if constexpr (C > 3) TVP_L4_LOAD(m3, M + 3 * n + last);
    }
    for (std::size_t j = j0; j < j1; ++j) {
        if (j >= k && j < k + C) continue;
        double* x = W + j * n;  // column j starts at j·n
        double r[C];
        pivot_row_values<C>(n, M, k, d, x, r);
        if (n < 4) {
            for (std::size_t i = 0; i < n; ++i) {
                double v = x[i];
                for (int t = 0; t < C; ++t) {
                    const double product = M[i + t * n] * r[t];
                    v = v - product;
                }
                x[i] = v;
            }
        } else {
            // One vector of r per step, each lane r[t] as it is (no
            // arithmetic makes it, so −0.0 stays −0.0).
            const double rt0 = r[0], rt1 = r[C > 1 ? 1 : 0], rt2 = r[C > 2 ? 2 : 0], rt3 = r[C > 3 ? 3 : 0];
            const lanes4 r0 = {rt0, rt0, rt0, rt0}, r1 = {rt1, rt1, rt1, rt1};
            const lanes4 r2 = {rt2, rt2, rt2, rt2}, r3 = {rt3, rt3, rt3, rt3};
            lanes4 tail;
            TVP_L4_LOAD(tail, x + last);
            TVP_L4_DOWN(tail, r0, m0);
            if constexpr (C > 1) TVP_L4_DOWN(tail, r1, m1);
            if constexpr (C > 2) TVP_L4_DOWN(tail, r2, m2);
            if constexpr (C > 3) TVP_L4_DOWN(tail, r3, m3);
// The macro and its rows of calls are laid out by hand.
// clang-format off
#define TVP_L4_STEPS(v, i)                                                               \
    {                                                                                    \
        lanes4 m;                                                                        \
        TVP_L4_LOAD(m, M + (i)); TVP_L4_DOWN(v, r0, m);                                  \
        if constexpr (C > 1) { TVP_L4_LOAD(m, M + n + (i)); TVP_L4_DOWN(v, r1, m); }     \
        if constexpr (C > 2) { TVP_L4_LOAD(m, M + 2 * n + (i)); TVP_L4_DOWN(v, r2, m); } \
        if constexpr (C > 3) { TVP_L4_LOAD(m, M + 3 * n + (i)); TVP_L4_DOWN(v, r3, m); } \
    }
            // clang-format on
            // Two vectors of rows per trip, then one: each row still takes
            // the steps in increasing t.
            std::size_t i = 0;
            for (; i + 8 <= last; i += 8) {
                lanes4 v0, v1;
                TVP_L4_LOAD(v0, x + i);
                TVP_L4_LOAD(v1, x + i + 4);
                TVP_L4_STEPS(v0, i)
                TVP_L4_STEPS(v1, i + 4)
                TVP_L4_STORE(x + i, v0);
                TVP_L4_STORE(x + i + 4, v1);
            }
            for (; i < last; i += 4) {
                lanes4 v;
                TVP_L4_LOAD(v, x + i);
                TVP_L4_STEPS(v, i)
                TVP_L4_STORE(x + i, v);
            }
#undef TVP_L4_STEPS
            TVP_L4_STORE(x + last, tail);
        }
        set_pivot_rows<C>(n, M, k, r, x);
    }
}

// Contract: see GaussJordanStepsFn (kernels.hpp); gauss_jordan_steps_of for
// count = 1..4.
TVP_LANES4_TARGET void gauss_jordan_steps(std::size_t n, std::size_t k, std::size_t count, const double* d, double* W,
                                          std::size_t j0, std::size_t j1) {
    switch (count) {
    case 1: gauss_jordan_steps_of<1>(n, k, d, W, j0, j1); break;
    case 2: gauss_jordan_steps_of<2>(n, k, d, W, j0, j1); break;
    case 3: gauss_jordan_steps_of<3>(n, k, d, W, j0, j1); break;
    default: gauss_jordan_steps_of<4>(n, k, d, W, j0, j1); break;
    }
}

#undef TVP_L4_LOAD
#undef TVP_L4_STORE
#undef TVP_L4_DOWN

// The direct product, four rows to a vector (numeric/kernels_direct.hpp).
#define TVP_DIRECT_TARGET TVP_LANES4_TARGET
#define TVP_DIRECT_LANES 4
#include "numeric/kernels_direct.hpp"
#undef TVP_DIRECT_LANES
#undef TVP_DIRECT_TARGET
