// Failures of the numerical core.
//
// The core never talks to a host. Every condition that ends a call is thrown
// as a Failure; the plug-in's entry point catches it after every working
// buffer has been destroyed and turns it into a host error whose identifier
// is "<plugin>:<mnemonic>" and whose message is message().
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
    InvalidArgument,  // an array shorter than its dimensions say, a bad dimension
};

// The mnemonic half of the host identifier of each kind.
const char* mnemonic(FailureKind kind) noexcept;

class Failure : public std::runtime_error {
public:
    Failure(FailureKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    FailureKind kind() const noexcept { return kind_; }

private:
    FailureKind kind_;
};

// The system's fixed message texts.
namespace messages {
inline constexpr const char* singular =
    "The input matrix is singular.  Some of the diagonal elements of the upper "
    "triangular matrix U of the LU factorization are close to zero.";
inline constexpr const char* overflow =
    "Cannot allocate array - overflow on array size calculation.";
inline constexpr const char* out_of_memory = "insufficient virtual memory";
std::string bad_order(long long order);
// Writes the ill-conditioned warning, with rcond in %e form, into out
// (always terminated, cut to size if need be). No allocation, so a host may
// call it where it cannot unwind.
void ill_conditioned(char* out, std::size_t size, double rcond);
}  // namespace messages

}  // namespace tvp
