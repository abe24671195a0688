// Non-finite inputs found before a routine starts, so that the user learns
// which argument and which period hold the NaN or Inf that would otherwise
// surface only as NaN outputs (or a stop) much later.
#pragma once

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

}  // namespace tvp
