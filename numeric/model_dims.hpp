// The dimensions of a call over the model, and the shapes of its arrays.
//
// This is the one description of the argument rules: the routines check
// their arrays against it, and the host sizes its outputs and words its
// errors from it. Every fault has one message, written here.
//
// The model has T periods, n observed variables, p lags and K = n·(n·p + 1)
// coefficients per period. An array's shape is given in those terms
// (Y is n × T, V is (T+1) × K, Ptt is K × K × T, …); arrays are read flat,
// in column-major order, so only the element count is checked, and an array
// holding more elements than its shape needs is accepted (the extra ones are
// never read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "numeric/array.hpp"

namespace tvp {

// A dimension and its least value. Below it: Failure InvalidArgument,
// identifier mnemonic "badDimension", "<name> must be at least <minimum>;
// got <value>."
struct DimensionRule {
    const char* name;
    std::int32_t minimum;
};
inline constexpr DimensionRule T_rule{"T", 1};
inline constexpr DimensionRule n_rule{"n", 1};
inline constexpr DimensionRule p_rule{"p", 0};

void require_dimension(const DimensionRule& rule, std::int32_t value);

struct ModelDims {
    std::int32_t T = 0, n = 0, p = 0, K = 0;
};

// T, n and p checked by their rules, then K = n·(n·p + 1) (SizeOverflow
// when it exceeds the 32-bit integers an order is given in, or when a
// K × K × T array could not be counted in memory).
//
// A routine whose system behaviour for a small n is a stop of its own (the
// order stop of the filters' first inversion of order n, the deviate count
// of the sampler) applies that stop before calling this.
ModelDims model_dims(std::int32_t T, std::int32_t n, std::int32_t p);

// One extent of an array's shape. `one` pads a shape to its rank (a T × 1
// column is {T, one}); `none` marks an unused place.
enum class Extent { none, one, T, T_plus_1, n, K };

// An array's name and shape: one to three extents.
struct ArrayShape {
    const char* name;
    Extent rows, cols = Extent::none, slices = Extent::none;
};

// The size of one extent in these dimensions.
std::size_t extent_size(const ModelDims& dims, Extent e);

// The shape's extents in these dimensions; rank() of them are used.
struct ShapeSizes {
    std::size_t size[3] = {1, 1, 1};
    int rank = 1;
    std::size_t elements() const { return size[0] * size[1] * size[2]; }
};
ShapeSizes shape_sizes(const ModelDims& dims, const ArrayShape& shape);

// The element count of the shape (checked: SizeOverflow when it cannot be
// counted) and how it is written in messages ("K*n*T", "(T+1)*n").
std::size_t element_count(const ModelDims& dims, const ArrayShape& shape);
std::string count_formula(const ArrayShape& shape);

// A view must hold at least `count` elements. Otherwise Failure
// InvalidArgument, identifier mnemonic "tooFewElements", "<name> must hold
// at least <count> elements (<formula>); it holds <size>."
void require_elements(std::size_t size, std::size_t count, const char* name, const std::string& formula);
void require_elements(ConstDoubles view, const ModelDims& dims, const ArrayShape& shape);
void require_elements(Doubles view, const ModelDims& dims, const ArrayShape& shape);

// The text of the shape warning of an array of `elements` elements whose
// host dimensions are given[0 .. rank−1], or "" when none is due. It is due
// when the array holds exactly the shape's elements and its extents other
// than 1 are the shape's in another order (a transposed Y, Z given as
// K x T x n, ...): the array is read flat all the same. Flat arrays,
// vectors, exact shapes and arrays with more elements than needed stay
// silent. Every host warns by this rule.
std::string permuted_shape_warning(const ModelDims& dims, const ArrayShape& shape, std::size_t elements,
                                   const std::size_t* given, std::size_t rank);

}  // namespace tvp

namespace tvp::shapes {

// The three series a filter returns and the sampler takes, in that order.
// Column t of Btt starts at (t−1)·K; slice t of Ptt and Ptt1 at (t−1)·K·K.
inline constexpr ArrayShape Btt{"Btt", Extent::K, Extent::T};
inline constexpr ArrayShape Ptt{"Ptt", Extent::K, Extent::K, Extent::T};
inline constexpr ArrayShape Ptt1{"Ptt1", Extent::K, Extent::K, Extent::T};

}  // namespace tvp::shapes
