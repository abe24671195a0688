// Bit-pattern comparison for the bit-exact tests.
#pragma once

#include <bit>
#include <cstdint>

namespace tvp::test {

inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
inline double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

}  // namespace tvp::test
