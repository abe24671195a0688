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
    gibbs_run(model, in.run, draws, diagnostics, progress);
}

}  // namespace tvp
