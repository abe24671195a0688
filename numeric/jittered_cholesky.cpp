#include "numeric/jittered_cholesky.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "numeric/failure.hpp"
#include "numeric/products.hpp"
#include "numeric/working_storage.hpp"

namespace tvp {

namespace {

// Entries read that end the call: a NaN reaches a pivot as NaN, −∞ + E is
// −∞ for every E, and a +∞ makes the factor infinite or, through ∞ − ∞ and
// 0·∞, NaN, which no jitter mends.
bool has_hopeless_entry(const double* X, std::size_t K) {
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t i = 0; i <= j; ++i)
            if (!std::isfinite(X[i + j * K])) return true;
    return false;
}

// A diagonal entry x ≤ −E for the largest finite jitter E: the pivot's sum
// starts from fl(E·1 + x) ≤ 0 for every jitter of the sequence (rounding to
// nearest keeps the sign of an exact sum), and subtracting rounded squares
// only lowers it, so that pivot fails in every pass.
bool has_unliftable_diagonal(const double* X, std::size_t K) {
    const double E = largest_finite_jitter();
    for (std::size_t j = 0; j < K; ++j)
        if (X[j + j * K] <= -E) return true;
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

double largest_finite_jitter() {
    static const double largest = [] {
        double E = first_jitter;
        while (std::isfinite(E * jitter_growth)) E = E * jitter_growth;
        return E;
    }();
    return largest;
}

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
//
// Every entry read is finite (factorise() checked). A non-finite pivot sum
// or factor entry before any pivot of the pass failed can only come from
// the entries' own size: the pass says so and the caller stops. After a
// failed pivot, whose unit stand-in can make the rest of the pass blow up,
// it only means that the pass failed: the pass ends there, since nothing it
// wrote survives the rebuild.
JitteredCholesky::Pass JitteredCholesky::pass(double* L) {
    const std::size_t K = order_;
    const std::ptrdiff_t ld = static_cast<std::ptrdiff_t>(K);
    bool failed = false;
    for (std::size_t i = 0; i < K; ++i) {
        const std::size_t below = K - i - 1;
        double* column = L + i + i * K;  // L(i.., i): the pivot, then the rows below it
        for (std::size_t r = 1; r <= below; ++r) column[r] = L[i + (i + r) * K];
        subtract_products_descending(below + 1, i, L + i, ld, L + i, ld, column);
        const double s = column[0];
        bool finite = std::isfinite(s);
        if (s > 0.0) {
            d_[i] = std::sqrt(s);
        } else {  // zero, negative or NaN: go on with a unit pivot
            d_[i] = 1.0;
        }
        const double pivot = d_[i];
        for (std::size_t r = 1; r <= below; ++r) {
            column[r] = column[r] / pivot;
            finite = finite && std::isfinite(column[r]);
        }
        if (!failed && (!finite || !(s > 0.0))) first_failure_ = PassFailure{true, i, s};
        if (!finite) return failed ? Pass::failed : Pass::overflowed;
        failed = failed || !(s > 0.0);
    }
    return failed ? Pass::failed : Pass::positive;
}

JitteredCholesky::PassFailure JitteredCholesky::shifted_pass(const double* X, double scale, double shift, double* L) {
    const std::size_t K = order_;
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t i = 0; i <= j; ++i) {
            const double identity = i == j ? 1.0 : 0.0;
            L[i + j * K] = shift * identity + scale * X[i + j * K];
        }
    first_failure_ = PassFailure{};
    pass(L);
    return first_failure_;
}

JitterOutcome JitteredCholesky::factorise(const double* X, double* L) {
    const std::size_t K = order_;
    JitterOutcome outcome;
    if (K == 0) return outcome;
    if (has_hopeless_entry(X, K)) {
        outcome.status = Factorisation::HopelessEntry;
        return outcome;
    }
    if (has_unliftable_diagonal(X, K)) {
        outcome.status = Factorisation::BeyondEveryJitter;
        return outcome;
    }

    // The first pass factorises X as it is (a copy: 0·I + X would turn −0 into +0).
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t i = 0; i <= j; ++i) L[i + j * K] = X[i + j * K];
    double E = first_jitter;
    for (;;) {
        ++outcome.passes;
        const Pass result = pass(L);
        if (result == Pass::positive) break;
        if (result == Pass::overflowed) {
            outcome.status = Factorisation::Overflow;
            return outcome;
        }
        if (!std::isfinite(E)) {
            // The next rebuild would put +∞ on the diagonal.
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
    switch (status) {
    case Factorisation::HopelessEntry:
        return subject +
               " cannot be factorised: its upper triangle or diagonal holds a NaN or an Inf, so no "
               "jitter can give it a finite factor with positive pivots.";
    case Factorisation::BeyondEveryJitter:
        return subject +
               " cannot be factorised: a diagonal entry is so negative (at most -1e308) that no finite "
               "jitter makes its pivot positive.";
    case Factorisation::Overflow:
        return subject +
               " cannot be factorised: its entries are so large that the sums of the factorisation "
               "overflow.";
    case Factorisation::JitterOverflow:
    case Factorisation::Done: break;
    }
    return subject + " cannot be factorised: even the largest finite jitter leaves a pivot that is not positive.";
}

namespace {

struct DiagonalScale {
    double largest = 0.0;  // largest magnitude
    bool non_positive = false;
};

DiagonalScale diagonal_scale(const double* X, std::size_t order) {
    DiagonalScale d;
    for (std::size_t i = 0; i < order; ++i) {
        const double x = X[i + i * order];
        if (std::fabs(x) > d.largest) d.largest = std::fabs(x);
        if (!(x > 0.0)) d.non_positive = true;
    }
    return d;
}

}  // namespace

bool is_large_jitter(const double* X, std::size_t order, double jitter) {
    if (jitter == 0.0) return false;
    const DiagonalScale d = diagonal_scale(X, order);
    return d.non_positive || jitter > large_jitter_ratio * d.largest;
}

std::string large_jitter_message(const std::string& subject, const double* X, std::size_t order, double jitter) {
    const DiagonalScale d = diagonal_scale(X, order);
    // The jitter exactly (it is the one in the outputs), the magnitude it is
    // measured against to three digits.
    return subject + " needed a jitter of " + messages::number(jitter) +
           ", large against its diagonal (largest magnitude " + messages::approximate_number(d.largest) +
           (d.non_positive ? ", an entry at most 0)" : ")");
}

double semidefinite_shift(std::size_t order) { return static_cast<double>(order + 1) * 0x1p-40; }

SemidefiniteCheck check_semidefinite(const double* X, std::size_t order) {
    const std::size_t K = order;
    SemidefiniteCheck check;
    double largest = 0.0;
    for (std::size_t i = 0; i < K; ++i) largest = std::fmax(largest, std::fabs(X[i + i * K]));
    if (largest == 0.0) {
        // A zero diagonal: semidefinite only as the zero matrix (a 2 × 2
        // minor [0 a; a x] with a ≠ 0 has determinant −a²).
        for (std::size_t j = 0; j < K; ++j)
            for (std::size_t i = 0; i < j; ++i)
                if (X[i + j * K] != 0.0) return SemidefiniteCheck{false, j + 1, 0.0};
        return check;
    }
    int e = 0;
    std::frexp(largest, &e);  // largest in [2^(e−1), 2^e)
    // A subnormal diagonal is scaled by 2^1021 only, so that the scale is finite.
    if (e < -1021) e = -1021;
    const double scale = std::ldexp(1.0, -e);
    std::vector<double> L = working_storage(K * K, "the factor of the semidefinite check");
    JitteredCholesky cholesky(K);
    const JitteredCholesky::PassFailure failure = cholesky.shifted_pass(X, scale, semidefinite_shift(K), L.data());
    if (!failure.failed) return check;
    check.semidefinite = false;
    check.row = failure.row + 1;
    check.pivot = failure.pivot <= 0.0 ? std::ldexp(failure.pivot, e) : 0.0;
    return check;
}

void warn_if_not_semidefinite(const char* name, const double* X, std::size_t order, const char* use,
                              Diagnostics& diagnostics) {
    for (std::size_t j = 0; j < order; ++j)
        for (std::size_t i = 0; i <= j; ++i)
            if (!std::isfinite(X[i + j * order])) return;
    const SemidefiniteCheck check = check_semidefinite(X, order);
    if (check.semidefinite) return;
    const std::string row = "row " + std::to_string(check.row);
    std::string text = std::string(name) + " is not positive semidefinite: its Cholesky factorisation ";
    text += check.pivot < 0.0 ? "meets pivot " + messages::approximate_number(check.pivot) + " at " + row
                              : "fails at " + row;
    text += ", beyond what rounding explains. A covariance must be positive semidefinite; " + std::string(use);
    diagnostics.warn(WarningKind::NotPositiveDefinite, text);
}

}  // namespace tvp
