#include "tvpgibbs/tvpgibbs.hpp"

namespace tvp {

void TVPGIBBS(const TvpgibbsInputs& in, const ModelDims& dims, const RunDraws& draws, Diagnostics& diagnostics,
              const RunProgressReport& progress) {
    SweepModel model;
    model.dims = dims;
    model.measurement = in.measurement;
    model.Y = in.Y;
    model.Z = in.Z;
    model.prior = in.prior;
    model.mixture = in.mixture;
    model.offset = in.offset;
    check_sweep_model(model);  // the views hold their shapes' elements before the scan reads them
    warn_first_non_finite(diagnostics, dims, in, tvpgibbs_scan);
    gibbs_run(model, in.run, draws, diagnostics, progress);
}

}  // namespace tvp
