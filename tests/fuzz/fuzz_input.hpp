// The decoding of fuzz inputs that the targets share: bytes into small
// numbers, special values and raw doubles (tests/fuzz/core_fuzz.cpp gives
// the format of a value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "numeric/array.hpp"

namespace tvp::fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double from_bits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

inline const double specials[32] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    0.0,
    -0.0,
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    2.2250738585072009e-308,  // the largest subnormal
    std::numeric_limits<double>::min(),
    -std::numeric_limits<double>::min(),
    1e308,
    -1e308,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    1e-300,
    1e300,
    1e16,
    -1e16,
    1e-16,
    std::numeric_limits<double>::epsilon(),
    1.0 + std::numeric_limits<double>::epsilon(),
    1.0,
    -1.0,
    2.0,
    0.5,
    1e-20,
    9.999999682655225e-21,  // the first jitter
    1e154,                  // its square overflows
    1e-154,                 // its square is subnormal
    3.0,
    1e-310,
};

// Reads the input byte by byte; past its end every read gives 0.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    double value() {
        const std::uint8_t tag = byte();
        if (tag < 0x80) return (static_cast<int>(tag) - 64) / 8.0;
        if (tag < 0xC0) return specials[tag % 32];
        std::uint64_t b = 0;
        for (int i = 0; i < 8; ++i) b = b << 8 | byte();
        return b == unwritten_bits ? 0.0 : from_bits(b);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace tvp::fuzz
