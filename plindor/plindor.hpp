// PLINDOR: the jittered lower Cholesky factor of one symmetric matrix.
#pragma once

#include <cstdint>

#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/jittered_cholesky.hpp"

namespace tvp {

// W ← the lower factor of C + E·I, E the first of 0, E0, 10·E0, … that
// makes every pivot positive. C and W are m × m, column-major; only C's
// upper triangle with the diagonal is read, and C is never written.
// Returns the jitter used and the passes taken; a jitter large against C's
// diagonal (is_large_jitter) is also warned of, once, to diagnostics.
// Throws Failure NotFactorisable when no jitter can help (a NaN or ±∞ in
// C's upper triangle or diagonal, a diagonal entry beyond every finite
// jitter, sums that overflow), InvalidArgument for m < 0 or views shorter
// than m·m.
JitterOutcome PLINDOR(ConstDoubles C, std::int32_t m, Doubles W, Diagnostics& diagnostics);

}  // namespace tvp
