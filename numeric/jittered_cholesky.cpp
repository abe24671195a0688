#include "numeric/jittered_cholesky.hpp"

#include <cmath>
#include <limits>

#include "numeric/products.hpp"

namespace tvp {

namespace {

// Entries that make every pass fail whatever the jitter: a NaN reaches a
// pivot as NaN, and −∞ + E is −∞ for every E.
bool has_hopeless_entry(const double* X, std::size_t K) {
    for (std::size_t j = 0; j < K; ++j) {
        for (std::size_t i = 0; i <= j; ++i)
            if (std::isnan(X[i + j * K])) return true;
        if (X[j + j * K] == -std::numeric_limits<double>::infinity()) return true;
    }
    return false;
}

// L(i, j) ← E·I(i, j) + X(i, j) for i ≤ j. The zeros of the identity take
// part in the products, so an infinite jitter makes the off-diagonal NaN as
// E·I + X does. The strict lower triangle is left alone: a pass writes it
// before it reads it.
void rebuild(const double* X, double* L, std::size_t K, double E) {
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t i = 0; i <= j; ++i) {
            const double identity = i == j ? 1.0 : 0.0;
            L[i + j * K] = E * identity + X[i + j * K];
        }
}

}  // namespace

JitteredCholesky::JitteredCholesky(std::size_t order) : order_(order), d_(order) {}

// Contract: see jittered_cholesky.hpp. L(i, k) is L[i + k·K]: the pivot
// column's row i is read across columns k < i, which the same pass wrote.
//
// For pivot i the rows j ≥ i are independent sums, so they run side by side
// in one subtract_products_descending() over column i from its diagonal
// down: the pivot's own sum starts from X'(i, i), already on the diagonal,
// and takes L(i, k)·L(i, k) off it; each row j > i starts from X'(i, j)
// (row i of the upper triangle), gathered into column i below the diagonal,
// where its result goes and which no other row of this step reads, and takes
// L(i, k)·L(j, k) off it; every row in exactly the order of the scalar loop,
// k = i−1 down to 0. Then the rows below are divided by d(i). The pivot's
// sum left on the diagonal is not read again: the next pass rebuilds the
// diagonal, and the factor takes its diagonal from d.
bool JitteredCholesky::pass(double* L) {
    const std::size_t K = order_;
    const std::ptrdiff_t ld = static_cast<std::ptrdiff_t>(K);
    bool failed = false;
    for (std::size_t i = 0; i < K; ++i) {
        const std::size_t below = K - i - 1;
        double* column = L + i + i * K;  // L(i.., i): the pivot, then the rows below it
        for (std::size_t r = 1; r <= below; ++r) column[r] = L[i + (i + r) * K];
        subtract_products_descending(below + 1, i, L + i, ld, L + i, ld, column);
        const double s = column[0];
        if (s > 0.0) {
            d_[i] = std::sqrt(s);
        } else {  // zero, negative or NaN: go on to the end with a unit pivot
            d_[i] = 1.0;
            failed = true;
        }
        const double pivot = d_[i];
        for (std::size_t r = 1; r <= below; ++r) column[r] = column[r] / pivot;
    }
    return !failed;
}

JitterOutcome JitteredCholesky::factorise(const double* X, double* L) {
    const std::size_t K = order_;
    JitterOutcome outcome;
    if (K == 0) return outcome;
    if (has_hopeless_entry(X, K)) {
        outcome.status = Factorisation::HopelessEntry;
        return outcome;
    }

    // The first pass factorises X as it is (a copy: 0·I + X would turn −0 into +0).
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t i = 0; i <= j; ++i) L[i + j * K] = X[i + j * K];
    double E = first_jitter;
    for (;;) {
        ++outcome.passes;
        if (pass(L)) break;
        if (outcome.jitter == std::numeric_limits<double>::infinity()) {
            // E·10 is +∞ again: every further pass would repeat this one.
            outcome.status = Factorisation::JitterOverflow;
            return outcome;
        }
        rebuild(X, L, K, E);
        outcome.jitter = E;
        E = E * jitter_growth;
    }

    // Assemble: the diagonal from d, exact zeros above it.
    for (std::size_t j = 0; j < K; ++j) {
        L[j + j * K] = d_[j];
        for (std::size_t i = 0; i < j; ++i) L[i + j * K] = 0.0;
    }
    return outcome;
}

std::string not_factorisable_message(const std::string& subject, Factorisation status) {
    if (status == Factorisation::HopelessEntry)
        return subject +
               " cannot be factorised: its upper triangle or diagonal holds a NaN, or its "
               "diagonal a -Inf, so no jitter can make its pivots positive.";
    return subject +
           " cannot be factorised: even an infinite jitter leaves a pivot that is not "
           "positive.";
}

}  // namespace tvp
