// Non-finite inputs found before a routine starts, so that the user learns
// which argument and which period hold the NaN or Inf that would otherwise
// surface only as NaN outputs (or a stop) much later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/model_dims.hpp"

namespace tvp {

// An input as the routine reads it: its view, its shape, the first period
// it reads (a (T+1)-row array never reads row 1, the sampler never reads
// Ptt1(:, :, 1)) and whether only the upper triangle with the diagonal of
// its last slice is read (the sampler's Ptt(:, :, T); for an array of the
// whole call, its one slice: the simulation smoothers' Q and P0).
struct ReadInput {
    ConstDoubles view;
    const ArrayShape& shape;
    std::int32_t first_period = 1;
    bool last_slice_upper_only = false;
};

// Scans the inputs in the order given, each as it is read; at the first
// that holds a NaN, an Inf or a -Inf, gives one NonFinite warning naming
// it, its first period holding one (or, for an array of the whole call,
// its first such element) and that element, and returns true. One warning
// per call: the rest is not scanned. Each view must hold the elements of
// its shape.
bool warn_first_non_finite(Diagnostics& diagnostics, const ModelDims& dims, std::initializer_list<ReadInput> inputs);

// The same for one input.
bool warn_if_non_finite(Diagnostics& diagnostics, const ModelDims& dims, const ReadInput& input);

// One row of a routine's scan table: which of its inputs (`view` picks it
// out of the routine's inputs struct) and how the routine reads it, as in
// ReadInput. Each routine's table sits in its header beside its shapes,
// its rows in slot order: the one list of what it scans, under which
// names, from which period.
template <class Inputs>
struct ScannedInput {
    const ArrayShape& shape;
    ConstDoubles (*view)(const Inputs& in);
    std::int32_t first_period = 1;
    bool last_slice_upper_only = false;
};

// warn_first_non_finite on the inputs of `in` a routine's table lists, in
// its order.
template <class Inputs, std::size_t N>
bool warn_first_non_finite(Diagnostics& diagnostics, const ModelDims& dims, const Inputs& in,
                           const ScannedInput<Inputs> (&table)[N]) {
    for (const ScannedInput<Inputs>& row : table)
        if (warn_if_non_finite(diagnostics, dims,
                               {row.view(in), row.shape, row.first_period, row.last_slice_upper_only}))
            return true;
    return false;
}

}  // namespace tvp
