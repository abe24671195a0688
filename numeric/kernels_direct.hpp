// The direct product: one source for every vector width, built four times.
//
// This file is the body of the direct-product kernel (DirectProductFn,
// numeric/kernels.hpp) of the vector paths:
// - numeric/kernels_lanes8.hpp includes it with TVP_DIRECT_LANES 8, so that
//   the AVX-512 path (numeric/kernels_avx512.cpp, avx512f target) and the
//   lanes8 path (numeric/kernels_lanes8.cpp, no target) have it;
// - numeric/kernels_avx2.cpp and numeric/kernels_lanes4.cpp include it with
//   TVP_DIRECT_LANES 4, with the avx2 target and with none.
// The builds without a target lower every vector operation to the vectors
// the baseline processor has: the same rounded products and sums, lane by
// lane, in the same order, so a machine without AVX2 or AVX-512 still checks
// this very source bit for bit against the reference loops.
//
// The vectors are GCC/Clang vector extensions, not intrinsics. No mask is
// used: the rows past the last whole pass are taken by an overlapping last
// pass (rows computed twice from the same values give the same bits), and a
// product of fewer rows than one vector runs one row at a time.
// A product is rounded before it is added; the build forbids contraction
// (-ffp-contract=off), and no FMA instruction may appear in any build (a test
// reads the object code for them).
//
// Include it inside a namespace of its own, after numeric/kernels.hpp, with
// TVP_DIRECT_TARGET (the function target, or nothing) and TVP_DIRECT_LANES
// (4 or 8) defined; it includes nothing itself. No function here takes or
// returns a vector, and loads and stores go through a vector type that may
// sit at any double and alias doubles.

typedef double direct_lanes __attribute__((vector_size(8 * TVP_DIRECT_LANES)));
typedef double direct_lanes_at __attribute__((vector_size(8 * TVP_DIRECT_LANES), aligned(8), may_alias));

#define TVP_DIRECT_LOAD(v, p) (v) = *reinterpret_cast<const direct_lanes_at*>(p)
#define TVP_DIRECT_STORE(p, v) *reinterpret_cast<direct_lanes_at*>(p) = (v)
// s ← s + a·b for a vector a and a scalar b, used in every lane as it is (no
// arithmetic makes the vector of b, so −0.0 stays −0.0): the product
// rounded, then summed.
#define TVP_DIRECT_ADD(s, a, b) s = (s) + (a) * (b)

// V vectors of L rows of NC columns of C (V = 1 to 3), the vectors' first
// rows r[0..V−1] (they may overlap: rows computed twice give the same bits):
// per step of l, V loads of A's column l and one value of B per column,
// each accumulator one lane per element of C, summed over l = 0..k−1 in
// increasing order from +0.0. Named vectors, not arrays: GCC keeps arrays
// of vectors on the stack.
template <int NC, int V>
TVP_DIRECT_TARGET void direct_rows(const std::size_t* r, std::size_t k, const double* A, std::ptrdiff_t lda,
                                   const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C,
                                   std::ptrdiff_t ldc) {
    const direct_lanes zero = {};  // +0.0 in every lane
    direct_lanes s00 = zero, s01 = zero, s02 = zero, s03 = zero;
    direct_lanes s10 = zero, s11 = zero, s12 = zero, s13 = zero;
    direct_lanes s20 = zero, s21 = zero, s22 = zero, s23 = zero;
    const std::size_t r0 = r[0], r1 = V > 1 ? r[1] : 0, r2 = V > 2 ? r[2] : 0;
    const double* a = A;
    const double* b = B;
// The macro and its rows of calls are laid out by hand.
// clang-format off
#define TVP_DIRECT_COLUMN(q, bq)                                      \
    {                                                                 \
        const double bv = (bq);                                       \
        TVP_DIRECT_ADD(s0##q, a0, bv);                                \
        if constexpr (V > 1) TVP_DIRECT_ADD(s1##q, a1, bv);           \
        if constexpr (V > 2) TVP_DIRECT_ADD(s2##q, a2, bv);           \
    }
    for (std::size_t l = 0; l < k; ++l, a += lda, b += rsb) {
        direct_lanes a0, a1 = zero, a2 = zero;
        TVP_DIRECT_LOAD(a0, a + r0);
        if constexpr (V > 1) TVP_DIRECT_LOAD(a1, a + r1);
        if constexpr (V > 2) TVP_DIRECT_LOAD(a2, a + r2);
        TVP_DIRECT_COLUMN(0, b[0])
        if constexpr (NC > 1) TVP_DIRECT_COLUMN(1, b[csb])
        if constexpr (NC > 2) TVP_DIRECT_COLUMN(2, b[2 * csb])
        if constexpr (NC > 3) TVP_DIRECT_COLUMN(3, b[3 * csb])
    }
#undef TVP_DIRECT_COLUMN
#define TVP_DIRECT_STORE_COLUMN(q)                                             \
    {                                                                          \
        double* c = C + (q) * ldc;                                             \
        TVP_DIRECT_STORE(c + r0, s0##q);                                       \
        if constexpr (V > 1) TVP_DIRECT_STORE(c + r1, s1##q);                  \
        if constexpr (V > 2) TVP_DIRECT_STORE(c + r2, s2##q);                  \
    }
    TVP_DIRECT_STORE_COLUMN(0)
    if constexpr (NC > 1) TVP_DIRECT_STORE_COLUMN(1)
    if constexpr (NC > 2) TVP_DIRECT_STORE_COLUMN(2)
    if constexpr (NC > 3) TVP_DIRECT_STORE_COLUMN(3)
#undef TVP_DIRECT_STORE_COLUMN
    // clang-format on
}

// Every row of NC columns of C. Up to three vectors of rows in one pass, the
// last vector overlapping the one before it, so that a short product keeps
// all its sums in flight at once; more rows in passes of two vectors, the
// last pass overlapping the one before it (rows m − 2L..m − 1), each pass
// 2·NC sums in flight; fewer rows than a vector one row at a time, NC sums
// side by side.
template <int NC>
TVP_DIRECT_TARGET void direct_columns(std::size_t m, std::size_t k, const double* A, std::ptrdiff_t lda,
                                      const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C,
                                      std::ptrdiff_t ldc) {
    constexpr std::size_t L = TVP_DIRECT_LANES;
    if (m < L) {
        for (std::size_t i = 0; i < m; ++i) {
            double s[NC] = {};  // +0.0
            const double* a = A + i;
            const double* b = B;
            for (std::size_t l = 0; l < k; ++l, a += lda, b += rsb)
                for (int q = 0; q < NC; ++q) {
                    const double product = a[0] * b[q * csb];
                    s[q] = s[q] + product;
                }
            for (int q = 0; q < NC; ++q) C[i + q * ldc] = s[q];
        }
        return;
    }
    if (m <= 3 * L) {
        const std::size_t r[3] = {0, m <= 2 * L ? m - L : L, m - L};
        if (m == L) {
            direct_rows<NC, 1>(r, k, A, lda, B, rsb, csb, C, ldc);
        } else if (m <= 2 * L) {
            direct_rows<NC, 2>(r, k, A, lda, B, rsb, csb, C, ldc);
        } else {
            direct_rows<NC, 3>(r, k, A, lda, B, rsb, csb, C, ldc);
        }
        return;
    }
    std::size_t i = 0;
    for (; i + 2 * L <= m; i += 2 * L) {
        const std::size_t r[2] = {i, i + L};
        direct_rows<NC, 2>(r, k, A, lda, B, rsb, csb, C, ldc);
    }
    if (i < m) {
        const std::size_t r[2] = {m - 2 * L, m - L};
        direct_rows<NC, 2>(r, k, A, lda, B, rsb, csb, C, ldc);
    }
}

// Contract: see DirectProductFn (kernels.hpp). Columns of C four at a time,
// then the last one to three together; in each, the rows as direct_columns
// takes them.
TVP_DIRECT_TARGET void direct_product(std::size_t m, std::size_t n, std::size_t k, const double* A, std::ptrdiff_t lda,
                                      const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C,
                                      std::ptrdiff_t ldc) {
    // Column j of B starts at B + j·csb, of C at C + j·ldc.
    const double* b = B;
    double* c = C;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4, b += 4 * csb, c += 4 * ldc) direct_columns<4>(m, k, A, lda, b, rsb, csb, c, ldc);
    switch (n - j) {
    case 3: direct_columns<3>(m, k, A, lda, b, rsb, csb, c, ldc); break;
    case 2: direct_columns<2>(m, k, A, lda, b, rsb, csb, c, ldc); break;
    case 1: direct_columns<1>(m, k, A, lda, b, rsb, csb, c, ldc); break;
    default: break;
    }
}

#undef TVP_DIRECT_LOAD
#undef TVP_DIRECT_STORE
#undef TVP_DIRECT_ADD
