// The routine of the plug-in tvpgibbs: a whole run of the Gibbs sampler of
// the TVP-VAR (sampler/gibbs_run.hpp), on views of the data, the prior and
// the arrays of the kept draws.
#pragma once

#include "filter/forward_filter.hpp"
#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/finite_scan.hpp"
#include "numeric/model_dims.hpp"
#include "sampler/gibbs_run.hpp"
#include "sampler/gibbs_sweep.hpp"

namespace tvp {

namespace shapes {
// Y and Z as the filters take them (filter/forward_filter.hpp); the prior's
// arrays (sampler/gibbs_sweep.hpp gives their layouts).
inline constexpr ArrayShape S_Q{"S_Q", Extent::K, Extent::K};
inline constexpr ArrayShape S_S{"S_S", Extent::n, Extent::n};
inline constexpr ArrayShape series{"series", Extent::n, Extent::one};
}  // namespace shapes

// What a run of the plug-in is: the data, the prior, the model and the run.
struct TvpgibbsInputs {
    ConstDoubles Y, Z;
    SweepPrior prior;
    MeasurementModel measurement = MeasurementModel::stochastic_volatility;
    const LogChiSquareMixture* mixture = &omori_mixture;
    double offset = 1e-6;
    RunSettings run;
};

// What TVPGIBBS scans for a NaN or an Inf before it starts, in slot order
// (numeric/finite_scan.hpp): the data and the prior mean of β_0, which
// every sweep reads whole; a non-finite covariance or scale of the prior
// stops the run at its first factorisation or draw instead.
inline constexpr ScannedInput<TvpgibbsInputs> tvpgibbs_scan[] = {
    {shapes::Y, [](const TvpgibbsInputs& in) { return in.Y; }},
    {shapes::Z, [](const TvpgibbsInputs& in) { return in.Z; }},
    {shapes::b0, [](const TvpgibbsInputs& in) { return in.prior.b0; }},
};

// The run on dims = filter_dims(T, n, p): the sweep's model from the inputs,
// the scan of tvpgibbs_scan, then gibbs_run() with its refusals, its
// warnings and its progress reports.
void TVPGIBBS(const TvpgibbsInputs& in, const ModelDims& dims, const RunDraws& draws, Diagnostics& diagnostics,
              const RunProgressReport& progress);

}  // namespace tvp
