// Non-owning views of flat double arrays, with their element counts.
//
// Routines take their arrays as views so that every read and write can be
// checked against the extent the caller actually holds; the storage belongs to
// whoever made the view (the host, a test, a working vector).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvp {

template <class T>
struct Span {
    T* data = nullptr;
    std::size_t size = 0;

    Span() = default;
    Span(T* d, std::size_t n) : data(d), size(n) {}
    template <class U>
    Span(std::vector<U>& v) : data(v.data()), size(v.size()) {}
    template <class U>
    Span(const std::vector<U>& v) : data(v.data()), size(v.size()) {}
    template <class U>
    Span(Span<U> other) : data(other.data), size(other.size) {}

    T& operator[](std::size_t i) const { return data[i]; }
};

using ConstDoubles = Span<const double>;
using Doubles = Span<double>;

// The bits a check puts in every element of an output before a routine runs
// (the fuzz target, and the plug-ins built with TVP_POISON_OUTPUTS for the
// Octave tests): one still there afterwards is an element the routine never
// wrote. A signalling NaN: arithmetic turns it quiet, so only a plain copy
// could keep it, and no input of those checks holds it.
inline constexpr std::uint64_t unwritten_bits = 0x7ff4'dead'beef'0001ULL;

}  // namespace tvp
