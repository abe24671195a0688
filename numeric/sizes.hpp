// Element counts computed without overflow.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvp {

// a·b, or a Failure of kind SizeOverflow when the product cannot be held in
// std::size_t or its byte count (·sizeof(double)) cannot.
std::size_t checked_count(std::size_t a, std::size_t b);
std::size_t checked_count(std::size_t a, std::size_t b, std::size_t c);

// K = n·(n·p + 1), the coefficients of one period. K must fit a 32-bit
// signed integer, as the orders of the routines and of the inverse are;
// otherwise SizeOverflow.
// Requires n ≥ 0 and p ≥ 0.
std::int32_t coefficient_count(std::int32_t n, std::int32_t p);

}  // namespace tvp
