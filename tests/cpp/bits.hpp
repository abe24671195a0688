// Bit-pattern comparison for the bit-exact tests.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvp::test {

inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
inline double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

// The bit patterns of count doubles, for comparing whole arrays with one
// EXPECT_EQ.
inline std::vector<std::uint64_t> bit_patterns(const double* a, std::size_t count) {
    std::vector<std::uint64_t> b(count);
    for (std::size_t i = 0; i < count; ++i) b[i] = bits(a[i]);
    return b;
}
inline std::vector<std::uint64_t> bit_patterns(const std::vector<double>& a) {
    return bit_patterns(a.data(), a.size());
}

// The bit patterns with every NaN as one pattern, for comparing across
// kernel paths: a path may give a NaN another sign or payload than the
// reference loops (the payload follows whichever operand a vector
// instruction takes first), and a NaN's sign and payload are not among the
// fixed bits. On one path every thread count gives the same NaN, which
// tests check with the patterns as they are.
inline std::vector<std::uint64_t> with_one_nan(std::vector<std::uint64_t> b) {
    for (std::uint64_t& x : b)
        if (from_bits(x) != from_bits(x)) x = 0x7ff8000000000000u;
    return b;
}

}  // namespace tvp::test
