// Dense products with results fixed to the last bit.
//
// Every product in the system goes through these kernels, so that each
// element of a result is the same double on every machine and build:
//
//     C(i, j) = ((0.0 + A(i,0)·B(0,j)) + A(i,1)·B(1,j)) + … + A(i,k−1)·B(k−1,j)
//
// a sum over the inner index in increasing order, started from +0.0, each
// step a rounded product followed by a rounded sum. The kernels never fuse a
// multiply with an add, never reorder or split the sum, never skip a term
// (zeros included: they decide the sign of zero and give NaN for 0·∞), and
// never read the destination before writing it.
#pragma once

#include <cstddef>

namespace tvp {

// A strided matrix: element (i, j), 0-based, is data[i·rs + j·cs].
// A column-major m × n matrix with leading dimension ld has rs = 1, cs = ld;
// its transpose is the same storage with the strides swapped.
struct ConstMatrix {
    const double* data;
    std::ptrdiff_t rs;
    std::ptrdiff_t cs;
};
struct Matrix {
    double* data;
    std::ptrdiff_t rs;
    std::ptrdiff_t cs;
    operator ConstMatrix() const { return {data, rs, cs}; }
};

inline ConstMatrix col_major(const double* a, std::ptrdiff_t ld) { return {a, 1, ld}; }
inline Matrix col_major(double* a, std::ptrdiff_t ld) { return {a, 1, ld}; }
inline ConstMatrix transposed(ConstMatrix a) { return {a.data, a.cs, a.rs}; }

// C ← A·B, with A m × k, B k × n, C m × n, all strided.
// Order of summation as above. C must not overlap A or B.
// k = 0 gives C = +0.0 everywhere.
void multiply(std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B, Matrix C);

// The plain reference of multiply(): three loops, nothing else. Tests compare
// every faster path with it bit for bit.
void multiply_reference(std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B,
                        Matrix C);

}  // namespace tvp
