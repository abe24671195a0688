// Non-owning views of flat double arrays, with their element counts.
//
// Routines take their arrays as views so that every read and write can be
// checked against the extent the caller actually holds; the storage belongs to
// whoever made the view (the host, a test, a working vector).
#pragma once

#include <cstddef>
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

}  // namespace tvp
