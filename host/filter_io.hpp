// The part of the two filter gateways that they share: their measurement
// inputs, their four outputs.
#pragma once

#include <cstdint>

#include "filter/forward_filter.hpp"
#include "host/gateway.hpp"

namespace tvp::host {

MeasurementInputs read_measurement(const ModelDims& dims, const mxArray* Y, const mxArray* Z, const mxArray* A,
                                   const mxArray* H, const mxArray* b0, const mxArray* P0);

// Queues the warning of every ill-conditioned inversion recorded in health, in
// the order the inversions happened (B, A, F of periods 1..T); estimates
// still NaN (not reached) raise nothing. Also used when the filter stopped,
// so that the warnings met before the stop are raised.
void queue_warnings(const FilterHealth& health, Warnings& warnings);

// Btt K × T, Ptt and Ptt1 K × K × T, rcondF T × 1.
class FilterOutputSet {
public:
    explicit FilterOutputSet(const ModelDims& dims);
    FilterOutputs views() const;
    // Copies the estimates of F into rcondF, queues the warnings of every
    // ill-conditioned inversion (queue_warnings), hands the requested
    // outputs over.
    void finish(const FilterHealth& health, Warnings& warnings, int nlhs, mxArray* plhs[]);

private:
    Output arrays_[4];
};

}  // namespace tvp::host
