/*
 * Draws one coefficient path in two passes that share the arrays of FilterPathWork. The forward
 * filter, TRAMID or VEXLO, writes the Btt, Ptt and Ptt1 series; QUORVEL then reads those same
 * arrays backwards through time and writes the path. The filter must finish first, as its series
 * are the sampler's only data. The jitter flags are summed up at the end.
 */
#include "sampler/filter_path.hpp"

#include <algorithm>

#include "numeric/sizes.hpp"
#include "numeric/working_storage.hpp"
#include "quorvel/quorvel.hpp"
#include "tramid/tramid.hpp"
#include "vexlo/vexlo.hpp"

namespace tvp {

FilterPathWork::FilterPathWork(const ModelDims& dims) {
    const std::size_t T = static_cast<std::size_t>(dims.T), K = static_cast<std::size_t>(dims.K);
    const std::size_t KKT = checked_count(checked_count(K, K), T);
    Btt_ = working_storage(checked_count(K, T), "Btt");
    Ptt_ = working_storage(KKT, "Ptt");
    Ptt1_ = working_storage(KKT, "Ptt1");
    Jflag_ = working_storage(T, "Jflag");
    Jval_ = working_storage(T, "Jval");
    rcond_ = working_storage(T, "rcond");
}

PathJitter FilterPath::draw(const ModelDims& dims, const MeasurementInputs& in, ConstDoubles Q, ConstDoubles B,
                            ConstDoubles V, DeviateSource& deviates, Doubles Bdraw, Diagnostics& diagnostics,
                            FilterPathWork& work) {
    auto view = [](std::vector<double>& v) { return Doubles(v.data(), v.size()); };
    const FilterOutputs filtered{view(work.Btt_), view(work.Ptt_), view(work.Ptt1_), {}, {}};
    // Q and the pair B, V are alternatives: the branch taken reads only its own, so the caller can
    // leave the other empty.
    if (Q.size != 0)
        TRAMID(TramidInputs{in, Q}, dims.T, dims.n, dims.p, filtered, diagnostics);
    else
        VEXLO(VexloInputs{in, B, V}, dims.T, dims.n, dims.p, filtered, diagnostics);
    const QuorvelInputs series{filtered.Btt, filtered.Ptt, filtered.Ptt1};
    const QuorvelOutputs drawn{Bdraw, view(work.Jflag_), view(work.Jval_), view(work.rcond_)};
    QUORVEL(series, dims.T, dims.n, dims.p, deviates, drawn, diagnostics);
    PathJitter jitter;
    // Flags 0, 1, 1 give periods = 2; largest starts at 0 and can only grow.
    for (std::size_t t = 0; t < work.Jflag_.size(); ++t) {
        if (work.Jflag_[t] != 0.0) ++jitter.periods;
        jitter.largest = std::max(jitter.largest, work.Jval_[t]);
    }
    return jitter;
}

}  // namespace tvp
