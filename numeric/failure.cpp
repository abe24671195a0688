#include "numeric/failure.hpp"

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
    return "internal";
}

namespace messages {

std::string bad_order(long long order) {
    return "The order of the matrix must be positive while N = " + std::to_string(order) +
           " is given.";
}

void ill_conditioned(char* out, std::size_t size, double rcond) {
    std::snprintf(out, size,
                  "The matrix is too ill-conditioned. An estimate of the reciprocal of its L1 condition "
                  "number is RCOND = %e.  The inverse might not be accurate.",
                  rcond);
}

}  // namespace messages
}  // namespace tvp
