// Failures of the numerical core and of the argument checks.
//
// The core never talks to a host. Every condition that ends a call is thrown
// as a Failure; the plug-in's entry point catches it after every working
// buffer has been destroyed and turns it into a host error whose identifier
// is "<plugin>:<mnemonic>" and whose message is what().
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tvp {

enum class FailureKind {
    SingularMatrix,   // an LU pivot of magnitude at most the smallest normal double
    BadOrder,         // a matrix order below 1
    SizeOverflow,     // an element or byte count that cannot be represented
    OutOfMemory,      // working storage that cannot be obtained
    NotFactorisable,  // no jitter can make a factorisation succeed
    InvalidArgument,  // a call the rules refuse: a bad dimension, a short array, a wrong class, …
    Cancelled,        // the caller's Cancellation was requested (numeric/cancellation.hpp)
};

// The mnemonic half of the host identifier of each kind.
const char* mnemonic(FailureKind kind) noexcept;

class Failure : public std::runtime_error {
public:
    Failure(FailureKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    // A refused argument names its own rule in the identifier
    // ("tooFewElements", "badDimension", …): `rule` must be a string literal.
    Failure(FailureKind kind, const char* rule, const std::string& message)
        : std::runtime_error(message), kind_(kind), rule_(rule) {}
    FailureKind kind() const noexcept { return kind_; }
    // The same failure (kind and identifier) with `more` appended to its text.
    Failure extended(const std::string& more) const {
        return rule_ != nullptr ? Failure(kind_, rule_, what() + more) : Failure(kind_, what() + more);
    }
    // The mnemonic half of the host identifier: the rule's, else the kind's.
    const char* mnemonic() const noexcept { return rule_ != nullptr ? rule_ : tvp::mnemonic(kind_); }

private:
    FailureKind kind_;
    const char* rule_ = nullptr;
};

// The system's fixed message texts.
namespace messages {
inline constexpr const char* singular =
    "The input matrix is singular.  Some of the diagonal elements of the upper "
    "triangular matrix U of the LU factorization are close to zero.";
inline constexpr const char* overflow = "Cannot allocate array - overflow on array size calculation.";
inline constexpr const char* out_of_memory = "insufficient virtual memory";
inline constexpr const char* cancelled = "The call was interrupted.";
std::string bad_order(long long order);
// The storage stop with what was asked for: "insufficient virtual memory
// (8000000000 bytes for Ptt)".
std::string out_of_memory_for(std::size_t bytes, const char* what);
// A value as the messages print it: the shortest %g form that reads back as
// the same double ("-1e-07", "0.1", "-1e+308", "-0.30000000000000004"),
// with NaN, Inf and -Inf spelt so.
std::string number(double value);
// A value known only roughly, to three significant digits in %g form
// ("-4", "-3.5e-09"), NaN and infinities as number() spells them.
std::string approximate_number(double value);
// The ill-conditioned warning, with rcond in %e form.
std::string ill_conditioned(double rcond);
// Writes the ill-conditioned warning, with rcond in %e form, into out
// (always terminated, cut to size if need be). No allocation, so a host may
// call it where it cannot unwind.
void ill_conditioned(char* out, std::size_t size, double rcond);
}  // namespace messages

}  // namespace tvp
