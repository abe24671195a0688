// tvpforecast(beta, Q, S, logh, W, lags, n, p, N, h, M, model, hold [, seed [, SA [, B, logv, Wv]]])
//   -> [Y, mean, logh, A]
//
// Draw j takes its deviates from NormalStream(chain_seed(seed, j)) (and, for
// A's steps, NormalStream(relation_seed(seed, j)); for log v's,
// NormalStream(coefficient_seed(seed, j))); without a seed, the call takes a
// fresh one. SA, the drifting model's S_i, comes after the seed; B, logv and
// Wv, given together after SA, make the coefficients' variances drift
// (coefficient_sv), whatever the model.
#include "mex/gateway.hpp"
#include "forecast/forecast.hpp"
#include "numeric/failure.hpp"
#include "numeric/normal_stream.hpp"

#include <string>

namespace {

using namespace tvp;

enum Input {
    IN_BETA,
    IN_Q,
    IN_S,
    IN_LOGH,
    IN_W,
    IN_LAGS,
    IN_N,
    IN_P,
    IN_DRAWS,
    IN_H,
    IN_M,
    IN_MODEL,
    IN_HOLD,
    IN_SEED,
    IN_SA,
    IN_B,
    IN_LOGV,
    IN_WV,
    IN_COUNT
};
enum Output { OUT_Y, OUT_MEAN, OUT_LOGH, OUT_A, OUT_COUNT };

inline constexpr DimensionRule draws_rule{"N", 1}, horizon_rule{"h", 1}, paths_rule{"M", 1}, model_rule{"model", 0},
    hold_rule{"hold", 0};

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], host::Warnings& warnings) {
    host::require_counts(nrhs, IN_SEED, IN_COUNT, nlhs, OUT_COUNT);
    ForecastInputs in;
    in.beta = host::read_array(prhs[IN_BETA], "beta");
    in.Q = host::read_array(prhs[IN_Q], "Q");
    in.S = host::read_array(prhs[IN_S], "S");
    in.logh = host::read_array(prhs[IN_LOGH], "logh");
    in.W = host::read_array(prhs[IN_W], "W");
    in.lags = host::read_array(prhs[IN_LAGS], "lags");
    if (nrhs > IN_SA) in.SA = host::read_array(prhs[IN_SA], "SA");
    if (nrhs > IN_B && nrhs < IN_COUNT)
        throw Failure(FailureKind::InvalidArgument, "inputCount",
                      "B, logv and Wv come together: expected " + std::to_string(IN_B) + " or " +
                          std::to_string(IN_COUNT) + " inputs; got " + std::to_string(nrhs) + ".");
    if (nrhs == IN_COUNT) {
        in.B = host::read_array(prhs[IN_B], "B");
        in.logv = host::read_array(prhs[IN_LOGV], "logv");
        in.Wv = host::read_array(prhs[IN_WV], "Wv");
    }
    ForecastDims dims;
    dims.n = host::read_dimension(prhs[IN_N], n_rule);
    dims.p = host::read_dimension(prhs[IN_P], p_rule);
    dims.N = host::read_dimension(prhs[IN_DRAWS], draws_rule);
    dims.h = host::read_dimension(prhs[IN_H], horizon_rule);
    dims.M = host::read_dimension(prhs[IN_M], paths_rule);
    dims.model = forecast_model(host::read_dimension(prhs[IN_MODEL], model_rule));
    dims.hold = forecast_hold(host::read_dimension(prhs[IN_HOLD], hold_rule));
    dims.coefficient_sv = nrhs == IN_COUNT;
    const std::uint64_t seed = nrhs > IN_SEED ? host::read_seed(prhs[IN_SEED], "seed") : fresh_seed();

    require_forecast_arguments(in, dims);  // before any output is obtained

    const std::size_t n = static_cast<std::size_t>(dims.n), h = static_cast<std::size_t>(dims.h);
    const std::size_t paths = forecast_output_count(dims) / (n * h);
    const char* names[OUT_COUNT] = {"Y", "mean", "logh", "A"};
    host::Output outputs[OUT_COUNT];
    for (int slot = 0; slot < host::outputs_wanted(nlhs) && slot < OUT_COUNT; ++slot)
        outputs[slot] = slot == OUT_A ? host::Output::array4(n, n, h, paths, names[slot])
                                      : host::Output::array3(n, h, paths, names[slot]);
    const ForecastOutputs out{outputs[OUT_Y].data().data, outputs[OUT_MEAN].data().data, outputs[OUT_LOGH].data().data,
                              outputs[OUT_A].data().data};
    TVPFORECAST(in, dims, seed, out, warnings);
    host::deliver(nlhs, plhs, outputs, OUT_COUNT);
}

}  // namespace

TVP_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    tvp::host::run_guarded("tvpforecast", [&](tvp::host::Warnings& w) { gateway(nlhs, plhs, nrhs, prhs, w); });
}
