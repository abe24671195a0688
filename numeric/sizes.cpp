/*
 * Tests each product by dividing the limit by one factor, so overflow throws a Failure before
 * anything is multiplied.
 */
#include "numeric/sizes.hpp"

#include <limits>

#include "numeric/failure.hpp"

namespace tvp {

std::size_t checked_count(std::size_t a, std::size_t b) {
    constexpr std::size_t max_elements = std::numeric_limits<std::size_t>::max() / sizeof(double);
    // A zero a skips the division and gives 0.
    if (a != 0 && b > max_elements / a) throw Failure(FailureKind::SizeOverflow, messages::overflow);
    return a * b;
}

// An oversized a·b throws even when c is 0.
std::size_t checked_count(std::size_t a, std::size_t b, std::size_t c) { return checked_count(checked_count(a, b), c); }

std::int32_t coefficient_count(std::int32_t n, std::int32_t p) {
    if (n < 0 || p < 0) throw Failure(FailureKind::InvalidArgument, "n and p must be non-negative.");
    const std::int64_t per_equation = std::int64_t{n} * p + 1;  // at most 2^62, exact
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    // For n = 1000 the quotient is 2147483: p = 2147 gives 2147001 and passes, p = 2148 gives
    // 2148001 and throws.
    if (n != 0 && per_equation > limit / n) throw Failure(FailureKind::SizeOverflow, messages::overflow);
    return static_cast<std::int32_t>(per_equation * n);
}

}  // namespace tvp
