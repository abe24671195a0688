// The measurement inputs (Y, Z, A, H, b0, P0: filter/forward_filter.hpp) as
// the four gateways that take them read them: vexlo, tramid, vexsim and
// tramsim.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "filter/forward_filter.hpp"
#include "mex/gateway.hpp"

namespace tvp::host {

// Where a gateway's argument table puts each measurement input.
struct MeasurementSlots {
    int Y, Z, A, H, b0, P0;
};

// One of the call's own array inputs (B and V, or Q): its slot, its shape,
// and the view it is read into.
struct ArraySlot {
    int slot;
    const ArrayShape& shape;
    ConstDoubles& view;
};

// The measurement inputs, each read in place by read_array() with its shape,
// and the call's own array inputs with theirs, all in slot order: a call
// with several faults is refused for the first in its argument table, and
// the shape warnings come in that order.
inline MeasurementInputs read_measurement(const mxArray* const prhs[], const MeasurementSlots& slots,
                                          const ModelDims& dims, Diagnostics& warnings,
                                          std::initializer_list<ArraySlot> own_inputs) {
    MeasurementInputs m;
    struct Read {
        int slot;
        const ArrayShape* shape;
        ConstDoubles* view;
    };
    std::vector<Read> reads = {{slots.Y, &shapes::Y, &m.Y},    {slots.Z, &shapes::Z, &m.Z},
                               {slots.A, &shapes::A, &m.A},    {slots.H, &shapes::H, &m.H},
                               {slots.b0, &shapes::b0, &m.b0}, {slots.P0, &shapes::P0, &m.P0}};
    for (const ArraySlot& own : own_inputs) reads.push_back({own.slot, &own.shape, &own.view});
    std::sort(reads.begin(), reads.end(), [](const Read& a, const Read& b) { return a.slot < b.slot; });
    for (const Read& r : reads) *r.view = read_array(prhs[r.slot], dims, *r.shape, warnings);
    return m;
}

}  // namespace tvp::host
