/*
 * Turns the three model sizes T, n and p into checked dimensions, and measures arrays against
 * symbolic shapes whose extents are named in terms of those dimensions. A ModelDims from
 * model_dims comes first, since every later size is computed from it. An ArrayShape is then
 * resolved to numbers by shape_sizes, and to text by count_formula for use in messages. Too few
 * elements is an error and throws, whereas a suspicious order of dimensions only yields a warning
 * string for the caller to report.
 */
#include "numeric/model_dims.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "numeric/failure.hpp"
#include "numeric/sizes.hpp"

namespace tvp {

void require_dimension(const DimensionRule& rule, std::int32_t value) {
    if (value < rule.minimum)
        throw Failure(FailureKind::InvalidArgument, "badDimension",
                      std::string(rule.name) + " must be at least " + std::to_string(rule.minimum) + "; got " +
                          std::to_string(value) + ".");
}

// The rules run in the order T, n, p, so the first bad value is the one reported, and K is derived
// only from an n and p that have passed.
ModelDims model_dims(std::int32_t T, std::int32_t n, std::int32_t p) {
    require_dimension(T_rule, T);
    require_dimension(n_rule, n);
    require_dimension(p_rule, p);
    ModelDims d;
    d.T = T;
    d.n = n;
    d.p = p;
    d.K = coefficient_count(n, p);
    const std::size_t K = static_cast<std::size_t>(d.K);
    checked_count(K, K, static_cast<std::size_t>(T));  // the K × K × T arrays must be countable
    return d;
}

std::size_t extent_size(const ModelDims& dims, Extent e) {
    switch (e) {
    case Extent::none:
    case Extent::one: return 1;
    case Extent::T: return static_cast<std::size_t>(dims.T);
    // The 1 is added after widening, so the largest 32-bit T does not overflow.
    case Extent::T_plus_1: return static_cast<std::size_t>(dims.T) + 1;
    case Extent::n: return static_cast<std::size_t>(dims.n);
    case Extent::K: return static_cast<std::size_t>(dims.K);
    }
    return 0;
}

// The rank is the number of extents before the first none. An extent of one still counts: (n, one,
// T) has rank 3, while (K, T, none) has rank 2 and leaves size[2] as ShapeSizes initialises it,
// which element_count still multiplies in.
ShapeSizes shape_sizes(const ModelDims& dims, const ArrayShape& shape) {
    ShapeSizes s;
    const Extent extents[3] = {shape.rows, shape.cols, shape.slices};
    s.rank = 0;
    for (int i = 0; i < 3 && extents[i] != Extent::none; ++i) {
        s.size[i] = extent_size(dims, extents[i]);
        s.rank = i + 1;
    }
    return s;
}

std::size_t element_count(const ModelDims& dims, const ArrayShape& shape) {
    const ShapeSizes s = shape_sizes(dims, shape);
    return checked_count(s.size[0], s.size[1], s.size[2]);
}

// Factors of 1 are left out: (K, K, T) gives "K*K*T" and (n, one, none) gives "n".
std::string count_formula(const ArrayShape& shape) {
    std::string text;
    for (Extent e : {shape.rows, shape.cols, shape.slices}) {
        const char* factor = nullptr;
        switch (e) {
        case Extent::none:
        case Extent::one: break;
        case Extent::T: factor = "T"; break;
        case Extent::T_plus_1: factor = "(T+1)"; break;
        case Extent::n: factor = "n"; break;
        case Extent::K: factor = "K"; break;
        }
        if (factor == nullptr) continue;
        if (!text.empty()) text += "*";
        text += factor;
    }
    return text.empty() ? "1" : text;
}

// A longer buffer is accepted; the formula only serves the message.
void require_elements(std::size_t size, std::size_t count, const char* name, const std::string& formula) {
    if (size < count)
        throw Failure(FailureKind::InvalidArgument, "tooFewElements",
                      std::string(name) + " must hold at least " + std::to_string(count) + " elements (" + formula +
                          "); it holds " + std::to_string(size) + ".");
}

void require_elements(ConstDoubles view, const ModelDims& dims, const ArrayShape& shape) {
    require_elements(view.size, element_count(dims, shape), shape.name, count_formula(shape));
}

void require_elements(Doubles view, const ModelDims& dims, const ArrayShape& shape) {
    require_elements(view.size, element_count(dims, shape), shape.name, count_formula(shape));
}

namespace {

// The extents other than 1, in order: the dimensions an array and a shape
// are compared by (trailing and inner singletons carry no order).
std::vector<std::size_t> proper_extents(const std::size_t* d, std::size_t count) {
    std::vector<std::size_t> e;
    for (std::size_t i = 0; i < count; ++i)
        if (d[i] != 1) e.push_back(d[i]);
    return e;
}

std::string joined(const std::size_t* d, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? " x " : "") + std::to_string(d[i]);
    return text;
}

}  // namespace

// An empty result means there is nothing to report. With K = 3 and T = 5, a 5 x 3 x 3 array given
// for K x K x T has the same extents in another order, so it is reported.
std::string permuted_shape_warning(const ModelDims& dims, const ArrayShape& shape, std::size_t elements,
                                   const std::size_t* given, std::size_t rank) {
    const ShapeSizes s = shape_sizes(dims, shape);
    if (elements != s.elements()) return "";
    const std::vector<std::size_t> want = proper_extents(s.size, static_cast<std::size_t>(s.rank));
    const std::vector<std::size_t> have = proper_extents(given, rank);
    // With fewer than two extents other than 1 there is no order to get wrong, so a row may stand
    // for a column.
    if (have.size() < 2 || have == want) return "";
    std::vector<std::size_t> sorted_have = have, sorted_want = want;
    std::sort(sorted_have.begin(), sorted_have.end());
    std::sort(sorted_want.begin(), sorted_want.end());
    // A different factorisation, such as 9 x 5 for 3 x 3 x 5, is a reshape and not a permutation,
    // so it passes silently.
    if (sorted_have != sorted_want) return "";
    return std::string(shape.name) + " is " + joined(given, rank) + " where " +
           joined(s.size, static_cast<std::size_t>(s.rank)) + " (" + count_formula(shape) +
           ") is expected; it is read flat, in column-major order, as the expected shape, so its elements land in "
           "other places. Permute it if that is not what you mean.";
}

}  // namespace tvp
