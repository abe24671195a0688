// The jittered factorisation written out literally, the reference the
// tests of the factorisation, of a period and of the sampler compare with.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "numeric/jittered_cholesky.hpp"

namespace tvp::test {

// E0·10^k carried by k multiplications, as the passes carry it (not
// E0·1e21: that differs in the last bit for k = 21).
inline double carried_jitter(int k) {
    double E = first_jitter;
    for (int i = 0; i < k; ++i) E = E * 10.0;
    return E;
}

// The factorisation written out literally, with 1-based accessors, an
// explicit identity matrix and a full rebuild E·I + C of every element.
// `descending` chooses the order of the inner sum; the system's is
// descending, the other order exists to show that the tests can tell.
struct Reference {
    std::vector<double> W;
    double jitter = 0.0;
    std::size_t passes = 0;
};

inline Reference reference_factor(const std::vector<double>& Cv, std::size_t m, bool descending = true) {
    Reference r;
    r.W.assign(m * m, 0.0);
    std::vector<double> d(m + 1), Iv(m * m, 0.0);
    auto C = [&](std::size_t i, std::size_t j) { return Cv[(i - 1) + (j - 1) * m]; };
    auto W = [&](std::size_t i, std::size_t j) -> double& { return r.W[(i - 1) + (j - 1) * m]; };
    auto I = [&](std::size_t i, std::size_t j) -> double& { return Iv[(i - 1) + (j - 1) * m]; };
    if (m == 0) return r;
    for (std::size_t k = 1; k <= m; ++k) I(k, k) = 1.0;
    for (std::size_t j = 1; j <= m; ++j)
        for (std::size_t i = 1; i <= m; ++i) W(i, j) = C(i, j);
    double E = first_jitter;
    for (;;) {
        bool failed = false;
        ++r.passes;
        for (std::size_t j = 1; j <= m; ++j) {
            for (std::size_t i = j; i <= m; ++i) {
                double s = W(j, i);
                if (descending) {
                    for (std::size_t k = j - 1; k >= 1; --k) s = s - W(j, k) * W(i, k);
                } else {
                    for (std::size_t k = 1; k <= j - 1; ++k) s = s - W(j, k) * W(i, k);
                }
                if (i == j) {
                    if (s > 0.0) {
                        d[j] = std::sqrt(s);
                    } else {
                        d[j] = 1.0;
                        failed = true;
                    }
                } else {
                    W(i, j) = s / d[j];
                }
            }
        }
        if (!failed) break;
        for (std::size_t j = 1; j <= m; ++j)
            for (std::size_t i = 1; i <= m; ++i) W(i, j) = E * I(i, j) + C(i, j);
        r.jitter = E;
        E = E * 10.0;
    }
    for (std::size_t j = 1; j <= m; ++j) {
        W(j, j) = d[j];
        for (std::size_t k = j + 1; k <= m; ++k) W(j, k) = 0.0;
    }
    return r;
}

}  // namespace tvp::test
