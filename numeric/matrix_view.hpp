// Strided views of double matrices, with nothing but <cstddef> behind them,
// so that the kernel files (compiled with their own instruction sets) can
// take them without pulling in any standard-library inline function.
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

inline const double& at(ConstMatrix M, std::size_t i, std::size_t j) {
    return M.data[static_cast<std::ptrdiff_t>(i) * M.rs + static_cast<std::ptrdiff_t>(j) * M.cs];
}
inline double& at(Matrix M, std::size_t i, std::size_t j) {
    return M.data[static_cast<std::ptrdiff_t>(i) * M.rs + static_cast<std::ptrdiff_t>(j) * M.cs];
}

}  // namespace tvp
