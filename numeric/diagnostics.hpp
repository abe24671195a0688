// What a routine reports besides its results.
//
// A routine never talks to a host: it hands each warning, as it meets it, to
// the Diagnostics its caller passed in, and goes on. The plug-ins pass the
// host's warning queue (host::Warnings), which raises the warnings after the
// call, also when the call stopped; tests pass recorders. Like the deviates
// of DeviateSource, diagnostics are in the call's order: a caller sees
// them exactly as the serial recursion met them.
#pragma once

#include <cstdint>
#include <string>

namespace tvp {

enum class WarningKind {
    IllConditioned,       // an inverse whose reciprocal condition estimate is at most 2^-52, or NaN
    NonFinite,            // an input holds a NaN or an Inf where it is read
    Shape,                // an input's dimensions are those expected, in another order
    LargeJitter,          // a covariance needed a jitter large against its diagonal
    BadThreadCount,       // TVP_THREADS or OMP_NUM_THREADS is not a positive whole number
    NotPositiveDefinite,  // a covariance input (P0, Q) is not positive semidefinite beyond rounding
};

// The mnemonic half of the host identifier of each kind ("illConditioned",
// "badThreadCount").
const char* mnemonic(WarningKind kind) noexcept;

// A matrix a routine works on, as reports and stop messages name it: "F"
// of period 12, "B" of the whole call (period 0).
struct MatrixSite {
    const char* name;
    std::int32_t period = 0;
};

// "F of period 12", "B".
std::string describe(const MatrixSite& site);

class Diagnostics {
public:
    virtual ~Diagnostics() = default;
    // A warning, with its whole text; the routine goes on.
    virtual void warn(WarningKind kind, const std::string& text) = 0;
    // Every inversion, with its reciprocal L1 condition estimate, in the
    // order they happen. For callers that keep the estimates; by default
    // nothing.
    virtual void inverted(const MatrixSite& site, double rcond) {
        (void)site;
        (void)rcond;
    }
};

// Diagnostics that nobody reads.
class IgnoreDiagnostics final : public Diagnostics {
public:
    void warn(WarningKind, const std::string&) override {}
};

}  // namespace tvp
