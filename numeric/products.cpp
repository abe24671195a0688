#include "numeric/products.hpp"

namespace tvp {

// Contract: see products.hpp. One accumulator per element, k ascending from
// 0.0; the build forbids contraction (-ffp-contract=off), so `s + a*b` is a
// rounded product and then a rounded sum.
void multiply_reference(std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B,
                        Matrix C) {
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

void multiply(std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B, Matrix C) {
    multiply_reference(m, n, k, A, B, C);
}

}  // namespace tvp
