// PLINDOR: the jittered lower Cholesky factor of one symmetric matrix.
#pragma once

#include <cstdint>

#include "numeric/array.hpp"
#include "numeric/jittered_cholesky.hpp"

namespace tvp {

// W ← the lower factor of C + E·I, E the first of 0, E0, 10·E0, … that
// makes every pivot positive. C and W are m × m, column-major; only C's
// upper triangle with the diagonal is read, and C is never written.
// Returns the jitter used and the passes taken.
// Throws Failure NotFactorisable when no jitter can help (a NaN in C's upper
// triangle or diagonal, a −∞ on its diagonal, or an infinite jitter that
// still fails), InvalidArgument for m < 0 or views shorter than m·m.
JitterOutcome PLINDOR(ConstDoubles C, std::int32_t m, Doubles W);

}  // namespace tvp
