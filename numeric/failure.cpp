/*
 * Turns failure and warning kinds, matrix sites and numbers into the text that hosts and users
 * read. The number formatters share two helpers: one spells non-finite values, the other prints a
 * given count of significant digits. Nothing here keeps state between calls.
 */
#include "numeric/failure.hpp"

#include "numeric/diagnostics.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tvp {

const char* mnemonic(FailureKind kind) noexcept {
    switch (kind) {
    case FailureKind::SingularMatrix: return "singularMatrix";
    case FailureKind::BadOrder: return "badOrder";
    case FailureKind::SizeOverflow: return "sizeOverflow";
    case FailureKind::OutOfMemory: return "outOfMemory";
    case FailureKind::NotFactorisable: return "notFactorisable";
    case FailureKind::InvalidArgument: return "invalidArgument";
    case FailureKind::Cancelled: return "interrupted";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "internal";
}

const char* mnemonic(WarningKind kind) noexcept {
    switch (kind) {
    case WarningKind::IllConditioned: return "illConditioned";
    case WarningKind::NonFinite: return "nonFinite";
    case WarningKind::Shape: return "shape";
    case WarningKind::LargeJitter: return "largeJitter";
    case WarningKind::BadThreadCount: return "badThreadCount";
    case WarningKind::NotPositiveDefinite: return "notPositiveDefinite";
    }
    return "warning";
}

std::string describe(const MatrixSite& site) {
    std::string text = site.name;
    // Period 0 stands for the whole call, so B with period 0 stays "B".
    if (site.period != 0) text += " of period " + std::to_string(site.period);
    return text;
}

namespace messages {

std::string bad_order(long long order) {
    return "The order of the matrix must be positive while N = " + std::to_string(order) + " is given.";
}

std::string out_of_memory_for(std::size_t bytes, const char* what) {
    return std::string(out_of_memory) + " (" + std::to_string(bytes) + " bytes for " + what + ")";
}

namespace {

std::string non_finite_name(double value) {
    // NaN must be tested first: it fails every ordered comparison and would come out as "-Inf"
    // below.
    if (std::isnan(value)) return "NaN";
    return value > 0.0 ? "Inf" : "-Inf";
}

std::string with_digits(double value, int digits) {
    // At 17 digits the longest result, such as -1.7976931348623157e+308, takes 24 characters, so
    // 40 leave room.
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

}  // namespace

std::string number(double value) {
    if (!std::isfinite(value)) return non_finite_name(value);
    // 17 significant digits always read back; the first count that does is the shortest form.
    for (int digits = 1; digits < 17; ++digits) {
        const std::string text = with_digits(value, digits);
        // 0.1 returns at one digit; 0.30000000000000004 fails all sixteen tries and falls through
        // to 17.
        if (std::strtod(text.c_str(), nullptr) == value) return text;
    }
    return with_digits(value, 17);
}

std::string approximate_number(double value) {
    if (!std::isfinite(value)) return non_finite_name(value);
    return with_digits(value, 3);
}

std::string ill_conditioned(double rcond) {
    char text[256];
    // The overload below does the formatting, so both forms give the same text; it fits in 256
    // characters whole.
    ill_conditioned(text, sizeof text, rcond);
    return text;
}

void ill_conditioned(char* out, std::size_t size, double rcond) {
    std::snprintf(out, size,
                  "The matrix is too ill-conditioned. An estimate of the reciprocal of its L1 condition "
                  "number is RCOND = %e.  The inverse might not be accurate.",
                  rcond);
}

}  // namespace messages
}  // namespace tvp
