// The sweep's path by the forward filter and the backward sampler, the
// toolbox's m-code route (toolbox/tvp_step_path.m): TRAMID with the
// current Q (VEXLO with B and the current v_t for a drifting Q), then
// QUORVEL, each called as its plug-in calls it, so that the path is that
// of the plug-ins given the same inputs and deviates, with the jitter flags
// of its periods. It keeps the filter's K × K × T series, which the
// simulation smoother does without, and the routines obtain their own
// O(K²) working storage at each call, as their plug-ins do: of the sweep's
// steps only this one obtains storage during a sweep.
#pragma once

#include <cstddef>
#include <vector>

#include "filter/forward_filter.hpp"
#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/model_dims.hpp"
#include "numeric/normal_stream.hpp"

namespace tvp {

// The filter's outputs and the sampler's flags, obtained once per run:
// Btt (K × T), Ptt and Ptt1 (K × K × T each), and T each for the jitter
// flags, the jitters and the estimates.
class FilterPathWork {
public:
    explicit FilterPathWork(const ModelDims& dims);
    FilterPathWork(const FilterPathWork&) = delete;
    FilterPathWork& operator=(const FilterPathWork&) = delete;

private:
    friend struct FilterPath;
    std::vector<double> Btt_, Ptt_, Ptt1_, Jflag_, Jval_, rcond_;
};

// The periods of one draw whose factor needed the jitter, and the largest
// jitter taken.
struct PathJitter {
    std::size_t periods = 0;
    double largest = 0.0;
};

struct FilterPath {
    // TRAMID(in, Q) when Q is not empty, else VEXLO(in, B, V); then QUORVEL
    // on their Btt, Ptt, Ptt1 into Bdraw (K × T), taking K·T deviates in
    // QUORVEL's order (periods T down to 1). Every warning and stop of the
    // three reaches `diagnostics` or is thrown as theirs.
    static PathJitter draw(const ModelDims& dims, const MeasurementInputs& in, ConstDoubles Q, ConstDoubles B,
                           ConstDoubles V, DeviateSource& deviates, Doubles Bdraw, Diagnostics& diagnostics,
                           FilterPathWork& work);
};

}  // namespace tvp
