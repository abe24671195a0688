// Square test matrices of known kinds, column-major, built from a seed with
// nothing but the basic IEEE operations in a fixed order (no library
// function whose last bit may differ between systems), so that the same
// seed gives the same bits on every machine: the golden inverses of the
// fixture depend on it (std::fabs and the like only change a sign bit).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tvp::test {

// Doubles from std::mt19937_64, whose sequence the standard fixes.
class Source {
public:
    explicit Source(std::uint64_t seed) : gen_(seed) {}
    // In [0, 1), 53 random bits.
    double uniform() { return static_cast<double>(gen_() >> 11) * 0x1p-53; }
    // In [−1, 1).
    double symmetric() { return 2.0 * uniform() - 1.0; }

private:
    std::mt19937_64 gen_;
};

using Square = std::vector<double>;  // n × n, column-major: (i, j) at i + j·n

inline Square identity(std::size_t n) {
    Square a(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) a[i + i * n] = 1.0;
    return a;
}

// A·B, each element summed over the inner index in increasing order.
inline Square product(std::size_t n, const Square& A, const Square& B) {
    Square C(n * n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (std::size_t k = 0; k < n; ++k) s = s + A[i + k * n] * B[k + j * n];
            C[i + j * n] = s;
        }
    return C;
}

inline Square transpose(std::size_t n, const Square& A) {
    Square T(n * n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) T[j + i * n] = A[i + j * n];
    return T;
}

// Entries uniform in [−1, 1): nonsymmetric, usually well conditioned.
inline Square random_matrix(std::size_t n, std::uint64_t seed) {
    Source s(seed);
    Square a(n * n);
    for (double& x : a) x = s.symmetric();
    return a;
}

// A product of n Householder reflections I − (2 / vᵀv)·v·vᵀ: orthogonal to
// within rounding.
inline Square orthogonal(std::size_t n, std::uint64_t seed) {
    Source s(seed);
    Square Q = identity(n);
    std::vector<double> v(n);
    for (std::size_t h = 0; h < n; ++h) {
        double vv = 0.0;
        for (double& x : v) {
            x = s.symmetric();
            vv = vv + x * x;
        }
        if (vv == 0.0) continue;
        const double scale = 2.0 / vv;
        for (std::size_t j = 0; j < n; ++j) {
            double dot = 0.0;
            for (std::size_t i = 0; i < n; ++i) dot = dot + v[i] * Q[i + j * n];
            const double f = scale * dot;
            for (std::size_t i = 0; i < n; ++i) Q[i + j * n] = Q[i + j * n] - f * v[i];
        }
    }
    return Q;
}

// U·diag(σ)·Vᵀ with σ = 1, …, 1, 1/κ (one small singular value), or
// U·diag(σ)·Uᵀ, symmetric positive definite, when `spd`.
inline Square with_condition(std::size_t n, double kappa, bool spd, std::uint64_t seed) {
    const Square U = orthogonal(n, seed);
    const Square V = spd ? U : orthogonal(n, seed + 1);
    Square US = U;
    for (std::size_t i = 0; i < n; ++i) US[i + (n - 1) * n] = U[i + (n - 1) * n] / kappa;
    return product(n, US, transpose(n, V));
}

// B·Bᵀ/n + I for a random B: symmetric positive definite, well conditioned.
inline Square spd_matrix(std::size_t n, std::uint64_t seed) {
    const Square B = random_matrix(n, seed);
    Square P = product(n, B, transpose(n, B));
    for (double& x : P) x = x / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) P[i + i * n] = P[i + i * n] + 1.0;
    return P;
}

// A random matrix with row i scaled by 2^(row_span·i/(n−1)) and column j by
// 2^(col_span·j/(n−1)), the exponents rounded down: graded over up to
// 2^row_span and 2^col_span (negative spans grade downwards).
inline Square graded(std::size_t n, int row_span, int col_span, std::uint64_t seed) {
    Square a = random_matrix(n, seed);
    auto power = [n](int span, std::size_t i) {
        const long long e =
            n < 2 ? 0 : static_cast<long long>(span) * static_cast<long long>(i) / static_cast<long long>(n - 1);
        double f = 1.0;
        for (long long k = 0; k < (e < 0 ? -e : e); ++k) f = e < 0 ? f * 0.5 : f * 2.0;
        return f;
    };
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) a[i + j * n] = a[i + j * n] * power(row_span, i) * power(col_span, j);
    return a;
}

// A random matrix whose last column is the sum of the first two plus
// `perturbation` times a random column: singular but for the perturbation.
inline Square near_singular(std::size_t n, double perturbation, std::uint64_t seed) {
    Square a = random_matrix(n, seed);
    if (n < 3) return a;
    Source s(seed + 2);
    for (std::size_t i = 0; i < n; ++i) a[i + (n - 1) * n] = a[i] + a[i + n] + perturbation * s.symmetric();
    return a;
}

// Triangular with a dominant diagonal (n + u), random entries on one side.
inline Square triangular(std::size_t n, bool upper, std::uint64_t seed) {
    Source s(seed);
    Square a(n * n, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) {
            if (i == j)
                a[i + j * n] = static_cast<double>(n) + s.uniform();
            else if (upper ? i < j : i > j)
                a[i + j * n] = s.symmetric();
        }
    return a;
}

// A permutation matrix (a random shuffle by swaps drawn from the source).
inline Square permutation(std::size_t n, std::uint64_t seed) {
    Source s(seed);
    std::vector<std::size_t> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = i;
    for (std::size_t i = n; i > 1; --i) {
        const std::size_t j = static_cast<std::size_t>(s.uniform() * static_cast<double>(i));
        const std::size_t t = p[i - 1];
        p[i - 1] = p[j < i ? j : i - 1];
        p[j < i ? j : i - 1] = t;
    }
    Square a(n * n, 0.0);
    for (std::size_t j = 0; j < n; ++j) a[p[j] + j * n] = 1.0;
    return a;
}

// A diagonal matrix, entries ±(0.5 + u).
inline Square diagonal_matrix(std::size_t n, std::uint64_t seed) {
    Source s(seed);
    Square a(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = 0.5 + s.uniform();
        a[i + i * n] = s.uniform() < 0.5 ? -v : v;
    }
    return a;
}

// ‖A‖₁: the largest column sum of magnitudes, each summed down its column
// in increasing row order from +0.0, as the inverse's estimate sums it.
inline double norm1(std::size_t n, const Square& a) {
    double best = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (std::size_t i = 0; i < n; ++i) s = s + std::fabs(a[i + j * n]);
        if (s > best) best = s;
    }
    return best;
}

inline Square scaled(Square a, double factor) {
    for (double& x : a) x = x * factor;
    return a;
}

}  // namespace tvp::test
