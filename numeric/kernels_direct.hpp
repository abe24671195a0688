// The direct product and update: one source for every vector width, built four times.
//
// This file is the body of the direct-product and direct-update kernels
// (DirectProductFn, DirectUpdateFn, numeric/kernels.hpp) of the vector
// paths:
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
// used: the rows past the last whole vector are taken by an overlapping last
// vector of the same pass (rows computed twice from the same values give the
// same bits, and an update loads a column's vectors before it stores any),
// and a product of fewer rows than one vector runs one row at a time.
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
// rows r[0..V−1] (the last may overlap the one before it): per step of l, V
// loads of A's column l and one value of B per column, each accumulator one
// lane per element, summed over l = 0..k−1 in increasing order from +0.0.
// Then a product stores the sums (rows computed twice from the same values
// give the same bits); an update loads all V vectors of a column of C (and
// of E) before it stores any, and stores (C − s) + E (C − s where E is
// null): rows in two vectors get the same value from both. Named vectors,
// not arrays: GCC keeps arrays of vectors on the stack.
template <int NC, int V, bool Update>
TVP_DIRECT_TARGET void direct_rows(const std::size_t* r, std::size_t k, const double* A, std::ptrdiff_t lda,
                                   const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C,
                                   std::ptrdiff_t ldc, const double* E, std::ptrdiff_t lde) {
    const direct_lanes zero = {};  // +0.0 in every lane
    direct_lanes s00 = zero, s01 = zero, s02 = zero, s03 = zero;
    direct_lanes s10 = zero, s11 = zero, s12 = zero, s13 = zero;
    direct_lanes s20 = zero, s21 = zero, s22 = zero, s23 = zero;
    const std::size_t r0 = r[0], r1 = V > 1 ? r[1] : 0, r2 = V > 2 ? r[2] : 0;
    const double* a = A;
    const double* b = B;
// The macros and their rows of calls are laid out by hand.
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
#define TVP_DIRECT_PUT_COLUMN(q)                                                 \
    {                                                                            \
        double* c = C + (q) * ldc;                                               \
        if constexpr (!Update) {                                                 \
            TVP_DIRECT_STORE(c + r0, s0##q);                                     \
            if constexpr (V > 1) TVP_DIRECT_STORE(c + r1, s1##q);                \
            if constexpr (V > 2) TVP_DIRECT_STORE(c + r2, s2##q);                \
        } else {                                                                 \
            direct_lanes c0, c1 = zero, c2 = zero;                               \
            TVP_DIRECT_LOAD(c0, c + r0);                                         \
            if constexpr (V > 1) TVP_DIRECT_LOAD(c1, c + r1);                    \
            if constexpr (V > 2) TVP_DIRECT_LOAD(c2, c + r2);                    \
            c0 = c0 - s0##q;                                                     \
            if constexpr (V > 1) c1 = c1 - s1##q;                                \
            if constexpr (V > 2) c2 = c2 - s2##q;                                \
            if (E != nullptr) {                                                  \
                const double* e = E + (q) * lde;                                 \
                direct_lanes e0, e1 = zero, e2 = zero;                           \
                TVP_DIRECT_LOAD(e0, e + r0);                                     \
                if constexpr (V > 1) TVP_DIRECT_LOAD(e1, e + r1);                \
                if constexpr (V > 2) TVP_DIRECT_LOAD(e2, e + r2);                \
                c0 = c0 + e0;                                                    \
                if constexpr (V > 1) c1 = c1 + e1;                               \
                if constexpr (V > 2) c2 = c2 + e2;                               \
            }                                                                    \
            TVP_DIRECT_STORE(c + r0, c0);                                        \
            if constexpr (V > 1) TVP_DIRECT_STORE(c + r1, c1);                   \
            if constexpr (V > 2) TVP_DIRECT_STORE(c + r2, c2);                   \
        }                                                                        \
    }
    TVP_DIRECT_PUT_COLUMN(0)
    if constexpr (NC > 1) TVP_DIRECT_PUT_COLUMN(1)
    if constexpr (NC > 2) TVP_DIRECT_PUT_COLUMN(2)
    if constexpr (NC > 3) TVP_DIRECT_PUT_COLUMN(3)
#undef TVP_DIRECT_PUT_COLUMN
    // clang-format on
}

// Every row of NC columns of C: passes of two vectors of rows while more
// than three vectors' worth remain, then one pass of the rest in two or
// three vectors, its last vector overlapping the one before it (no pass
// overlaps another, so an update takes every row once); fewer rows than a
// vector one row at a time, NC sums side by side.
template <int NC, bool Update>
TVP_DIRECT_TARGET void direct_columns(std::size_t m, std::size_t k, const double* A, std::ptrdiff_t lda,
                                      const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C,
                                      std::ptrdiff_t ldc, const double* E, std::ptrdiff_t lde) {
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
            for (int q = 0; q < NC; ++q) {
                double& c = C[i + q * ldc];
                if constexpr (Update) {
                    const double d = c - s[q];
                    c = E != nullptr ? d + E[i + q * lde] : d;
                } else {
                    c = s[q];
                }
            }
        }
        return;
    }
    std::size_t i = 0;
    for (; m - i > 3 * L; i += 2 * L) {
        const std::size_t r[2] = {i, i + L};
        direct_rows<NC, 2, Update>(r, k, A, lda, B, rsb, csb, C, ldc, E, lde);
    }
    // The rest, m − i rows: one vector (exactly L), two (the second at
    // m − L) or three (at i, i + L and m − L).
    const std::size_t rest = m - i;
    const std::size_t r[3] = {i, rest > 2 * L ? i + L : m - L, m - L};
    if (rest == L) {
        direct_rows<NC, 1, Update>(r, k, A, lda, B, rsb, csb, C, ldc, E, lde);
    } else if (rest <= 2 * L) {
        direct_rows<NC, 2, Update>(r, k, A, lda, B, rsb, csb, C, ldc, E, lde);
    } else {
        direct_rows<NC, 3, Update>(r, k, A, lda, B, rsb, csb, C, ldc, E, lde);
    }
}

// Columns of C four at a time, then the last one to three together; in
// each, the rows as direct_columns takes them. Column j of B starts at
// B + j·csb, of C at C + j·ldc, of E at E + j·lde.
template <bool Update>
TVP_DIRECT_TARGET void direct_all(std::size_t m, std::size_t n, std::size_t k, const double* A, std::ptrdiff_t lda,
                                  const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C,
                                  std::ptrdiff_t ldc, const double* E, std::ptrdiff_t lde) {
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const double* e = E != nullptr ? E + static_cast<std::ptrdiff_t>(j) * lde : nullptr;
        direct_columns<4, Update>(m, k, A, lda, B + static_cast<std::ptrdiff_t>(j) * csb, rsb, csb,
                                  C + static_cast<std::ptrdiff_t>(j) * ldc, ldc, e, lde);
    }
    const double* b = B + static_cast<std::ptrdiff_t>(j) * csb;
    double* c = C + static_cast<std::ptrdiff_t>(j) * ldc;
    const double* e = E != nullptr ? E + static_cast<std::ptrdiff_t>(j) * lde : nullptr;
    switch (n - j) {
    case 3: direct_columns<3, Update>(m, k, A, lda, b, rsb, csb, c, ldc, e, lde); break;
    case 2: direct_columns<2, Update>(m, k, A, lda, b, rsb, csb, c, ldc, e, lde); break;
    case 1: direct_columns<1, Update>(m, k, A, lda, b, rsb, csb, c, ldc, e, lde); break;
    default: break;
    }
}

// Contract: see DirectProductFn (kernels.hpp).
TVP_DIRECT_TARGET void direct_product(std::size_t m, std::size_t n, std::size_t k, const double* A, std::ptrdiff_t lda,
                                      const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C,
                                      std::ptrdiff_t ldc) {
    direct_all<false>(m, n, k, A, lda, B, rsb, csb, C, ldc, nullptr, 0);
}

// Contract: see DirectUpdateFn (kernels.hpp).
TVP_DIRECT_TARGET void direct_update(std::size_t m, std::size_t n, std::size_t k, const double* A, std::ptrdiff_t lda,
                                     const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C,
                                     std::ptrdiff_t ldc, const double* E, std::ptrdiff_t lde) {
    direct_all<true>(m, n, k, A, lda, B, rsb, csb, C, ldc, E, lde);
}

#undef TVP_DIRECT_LOAD
#undef TVP_DIRECT_STORE
#undef TVP_DIRECT_ADD
