/*
 * Holds the wording of failures and warnings: the identifier half for each kind, the name of a
 * matrix, and the message texts. Gateways put the plug-in's name before a mnemonic, so changing
 * one changes an identifier that user code may test for. Nothing here throws a Failure or raises a
 * warning; callers do that with the strings returned.
 */
#include "numeric/failure.hpp"

#include "numeric/diagnostics.hpp"

#include <cstdio>

namespace tvp {

const char* mnemonic(FailureKind kind) noexcept {
    switch (kind) {
    case FailureKind::SingularMatrix: return "singularMatrix";
    case FailureKind::BadOrder: return "badOrder";
    case FailureKind::SizeOverflow: return "sizeOverflow";
    case FailureKind::OutOfMemory: return "outOfMemory";
    case FailureKind::NotFactorisable: return "notFactorisable";
    case FailureKind::InvalidArgument: return "invalidArgument";
    }
    // Reached only by a value outside the listed kinds. Having no default label lets compilers
    // that check switches point out a kind without a case.
    return "internal";
}

const char* mnemonic(WarningKind kind) noexcept {
    switch (kind) {
    case WarningKind::IllConditioned: return "illConditioned";
    case WarningKind::NonFinite: return "nonFinite";
    case WarningKind::Shape: return "shape";
    case WarningKind::LargeJitter: return "largeJitter";
    case WarningKind::BadThreadCount: return "badThreadCount";
    }
    return "warning";
}

std::string describe(const MatrixSite& site) {
    std::string text = site.name;
    if (site.period != 0) text += " of period " + std::to_string(site.period);
    return text;
}

namespace messages {

std::string bad_order(long long order) {
    return "The order of the matrix must be positive while N = " + std::to_string(order) + " is given.";
}

std::string out_of_memory_for(std::size_t bytes, const char* what) {
    // A 100-element double output called Btt ends in "(800 bytes for Btt)".
    return std::string(out_of_memory) + " (" + std::to_string(bytes) + " bytes for " + what + ")";
}

std::string ill_conditioned(double rcond) {
    // The fixed text and one %e number stay well below 256 characters, so nothing is cut.
    char text[256];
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
