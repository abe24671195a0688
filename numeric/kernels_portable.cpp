// Portable kernels: plain C++ that any compiler builds for any processor.
// The build forbids contraction (-ffp-contract=off, /fp:precise), so
// `s = s + a * b` is a rounded product followed by a rounded sum; a compiler
// that vectorises these loops does so across elements of C, which leaves
// each element's sum as written.
#include "numeric/kernels.hpp"

namespace tvp::kernels {
namespace {

constexpr std::size_t MR = 4;
constexpr std::size_t NR = 4;

// Contract: see MicroKernelFn (kernels.hpp). Tile 4 × 4.
// Sixteen accumulators, each updated once per l in increasing l.
void micro_4x4(std::size_t kc, const double* Ap, const double* Bp, double* C, std::ptrdiff_t ldc, bool accumulate) {
    double c[NR][MR];
    for (std::size_t j = 0; j < NR; ++j)
        for (std::size_t i = 0; i < MR; ++i) c[j][i] = accumulate ? C[static_cast<std::ptrdiff_t>(j) * ldc + i] : 0.0;
    for (std::size_t l = 0; l < kc; ++l) {
        const double* a = Ap + l * MR;
        const double* b = Bp + l * NR;
        for (std::size_t j = 0; j < NR; ++j)
            for (std::size_t i = 0; i < MR; ++i) {
                const double p = a[i] * b[j];
                c[j][i] = c[j][i] + p;
            }
    }
    for (std::size_t j = 0; j < NR; ++j)
        for (std::size_t i = 0; i < MR; ++i) C[static_cast<std::ptrdiff_t>(j) * ldc + i] = c[j][i];
}

// Contract: see MatrixVectorFn (kernels.hpp). Four rows at a time, each row
// one accumulator over l = 0..k−1 in increasing order from +0.0.
void matrix_vector(std::size_t m, std::size_t k, const double* A, std::ptrdiff_t lda, const double* x, double* y) {
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        const double* a = A + i;
        for (std::size_t l = 0; l < k; ++l, a += lda) {
            const double xl = x[l];
            const double p0 = a[0] * xl, p1 = a[1] * xl, p2 = a[2] * xl, p3 = a[3] * xl;
            s0 = s0 + p0;
            s1 = s1 + p1;
            s2 = s2 + p2;
            s3 = s3 + p3;
        }
        y[i] = s0;
        y[i + 1] = s1;
        y[i + 2] = s2;
        y[i + 3] = s3;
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

// The Gauss–Jordan steps are the plain loops of
// gauss_jordan_steps_reference (numeric/products.cpp): one column and one
// step at a time, the rows inner, which a compiler may vectorise without
// touching any element's operations.

// Contract: see SubtractDescendingFn (kernels.hpp). k outermost, descending;
// the rows inner, so a compiler may vectorise across rows without touching
// any one row's order.
void subtract_descending(std::size_t m, std::size_t count, const double* r, std::ptrdiff_t r_stride, const double* X,
                         std::ptrdiff_t ldx, double* s) {
    for (std::size_t k = count; k-- > 0;) {
        const double rk = r[static_cast<std::ptrdiff_t>(k) * r_stride];
        const double* x = X + static_cast<std::ptrdiff_t>(k) * ldx;
        for (std::size_t j = 0; j < m; ++j) {
            const double product = rk * x[j];
            s[j] = s[j] - product;
        }
    }
}

constexpr KernelSet portable_set =
    kernel_set<MR, NR>("portable", 256, 64, micro_4x4, nullptr, matrix_vector, direct_product_portable,
                       direct_update_portable, subtract_descending, gauss_jordan_steps_reference);

}  // namespace

// Contract: see DirectProductFn (kernels.hpp). Per column of C, four rows
// at a time, each row one accumulator over l = 0..k−1 in increasing order
// from +0.0, then the last rows one at a time.
void direct_product_portable(std::size_t m, std::size_t n, std::size_t k, const double* A, std::ptrdiff_t lda,
                             const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C, std::ptrdiff_t ldc) {
    for (std::size_t j = 0; j < n; ++j) {
        const double* b = B + static_cast<std::ptrdiff_t>(j) * csb;
        double* c = C + static_cast<std::ptrdiff_t>(j) * ldc;
        std::size_t i = 0;
        for (; i + 4 <= m; i += 4) {
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            const double* a = A + i;
            for (std::size_t l = 0; l < k; ++l, a += lda) {
                const double bl = b[static_cast<std::ptrdiff_t>(l) * rsb];
                const double p0 = a[0] * bl, p1 = a[1] * bl, p2 = a[2] * bl, p3 = a[3] * bl;
                s0 = s0 + p0;
                s1 = s1 + p1;
                s2 = s2 + p2;
                s3 = s3 + p3;
            }
            c[i] = s0;
            c[i + 1] = s1;
            c[i + 2] = s2;
            c[i + 3] = s3;
        }
        for (; i < m; ++i) {
            double s = 0.0;
            const double* a = A + i;
            for (std::size_t l = 0; l < k; ++l, a += lda) {
                const double p = a[0] * b[static_cast<std::ptrdiff_t>(l) * rsb];
                s = s + p;
            }
            c[i] = s;
        }
    }
}

// Contract: see DirectUpdateFn (kernels.hpp). Per element, the sum of
// direct_product_portable's order, then the update.
void direct_update_portable(std::size_t m, std::size_t n, std::size_t k, const double* A, std::ptrdiff_t lda,
                            const double* B, std::ptrdiff_t rsb, std::ptrdiff_t csb, double* C, std::ptrdiff_t ldc,
                            const double* E, std::ptrdiff_t lde) {
    for (std::size_t j = 0; j < n; ++j) {
        const double* b = B + static_cast<std::ptrdiff_t>(j) * csb;
        double* c = C + static_cast<std::ptrdiff_t>(j) * ldc;
        const double* e = E != nullptr ? E + static_cast<std::ptrdiff_t>(j) * lde : nullptr;
        for (std::size_t i = 0; i < m; ++i) {
            double s = 0.0;
            const double* a = A + i;
            for (std::size_t l = 0; l < k; ++l, a += lda) {
                const double p = a[0] * b[static_cast<std::ptrdiff_t>(l) * rsb];
                s = s + p;
            }
            const double d = c[i] - s;
            c[i] = e != nullptr ? d + e[i] : d;
        }
    }
}

const KernelSet* portable_kernels() { return &portable_set; }

}  // namespace tvp::kernels
