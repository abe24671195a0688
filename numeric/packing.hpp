// Packing of product operands into the micro-panels a kernel set reads.
//
// Each kernel set instantiates these for its own tile (mr rows of A, nr
// columns of B) and carries the instances in its KernelSet, so the blocked
// driver never needs to know a width. Packing copies values and never
// changes one; padding is +0.0, which meets only padded rows or columns of
// the result, and those are never stored.
#pragma once

#include <cstddef>

#include "numeric/matrix_view.hpp"

namespace tvp::kernels {

// Packs rows [0, rows) and inner indices [0, kc) of A into micro-panels of
// MR rows: panel q holds rows q·MR.., column l of it at Ap + q·kc + l·MR
// (q a multiple of MR). Rows past `rows` are +0.0. Whole panels take a loop
// with the width fixed at compile time, so the copy of a column is a few
// moves rather than a loop with a test per element.
template <std::size_t MR>
void pack_A_panels(std::size_t rows, std::size_t kc, ConstMatrix A, double* Ap) {
    std::size_t q = 0;
    for (; q + MR <= rows; q += MR) {
        const double* src = &at(A, q, 0);
        double* dst = Ap + q * kc;
        if (A.rs == 1) {
            for (std::size_t l = 0; l < kc; ++l, dst += MR, src += A.cs)
                for (std::size_t i = 0; i < MR; ++i) dst[i] = src[i];
        } else {
            for (std::size_t l = 0; l < kc; ++l, dst += MR, src += A.cs)
                for (std::size_t i = 0; i < MR; ++i) dst[i] = src[static_cast<std::ptrdiff_t>(i) * A.rs];
        }
    }
    if (q < rows) {
        const std::size_t valid = rows - q;
        double* dst = Ap + q * kc;
        for (std::size_t l = 0; l < kc; ++l, dst += MR) {
            std::size_t i = 0;
            for (; i < valid; ++i) dst[i] = at(A, q + i, l);
            for (; i < MR; ++i) dst[i] = 0.0;
        }
    }
}

// Packs inner indices [0, kc) and columns [0, cols) of B into micro-panels
// of NR columns: panel p holds columns p·NR.., row l of it at
// Bp + p·kc + l·NR (p a multiple of NR). Columns past `cols` are +0.0.
template <std::size_t NR>
void pack_B_panels(std::size_t kc, std::size_t cols, ConstMatrix B, double* Bp) {
    std::size_t p = 0;
    for (; p + NR <= cols; p += NR) {
        const double* src[NR];
        for (std::size_t j = 0; j < NR; ++j) src[j] = &at(B, 0, p + j);
        double* dst = Bp + p * kc;
        for (std::size_t l = 0; l < kc; ++l, dst += NR) {
            const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(l) * B.rs;
            for (std::size_t j = 0; j < NR; ++j) dst[j] = src[j][offset];
        }
    }
    if (p < cols) {
        const std::size_t valid = cols - p;
        double* dst = Bp + p * kc;
        for (std::size_t l = 0; l < kc; ++l, dst += NR)
            for (std::size_t j = 0; j < NR; ++j) dst[j] = j < valid ? at(B, l, p + j) : 0.0;
    }
}

}  // namespace tvp::kernels
