// quorvel(Btt, Ptt, Ptt1, T, n, p [, seed]) -> [Bdraw, Jflag, Jval, rcond]
//
// The deviates come from one normal stream per load of the plug-in, seeded
// from fresh_seed() at the first call and continued from call to call; a
// seed reseeds it before the call's first deviate.
#include "host/filter_io.hpp"
#include "numeric/inverse.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/sizes.hpp"
#include "quorvel/quorvel.hpp"

namespace {

using namespace tvp;

enum Input { IN_BTT, IN_PTT, IN_PTT1, IN_T, IN_N, IN_P, IN_SEED, IN_COUNT };
enum Output { OUT_BDRAW, OUT_JFLAG, OUT_JVAL, OUT_RCOND, OUT_COUNT };

NormalStream& stream() {
    static NormalStream s(fresh_seed());
    return s;
}

// The ill-conditioned warnings of the inversions done, in the order they
// were done (periods T−1 down to 1); periods not reached hold NaN.
void queue_warnings(Doubles rcond, host::Warnings& warnings) {
    for (std::size_t t = rcond.size; t-- > 0;)
        if (is_ill_conditioned(rcond[t])) warnings.ill_conditioned(rcond[t]);
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], host::Warnings& warnings) {
    host::require_counts(nrhs, IN_SEED, IN_COUNT, nlhs, OUT_COUNT);
    const host::FilterCall c = host::read_filter_dims(prhs[IN_T], prhs[IN_N], prhs[IN_P]);
    const std::size_t T = static_cast<std::size_t>(c.T), K = c.K;

    // Inputs are read in place, in the order of their positions.
    QuorvelInputs in;
    in.Btt = host::read_doubles(prhs[IN_BTT], "Btt", checked_count(K, T), "K*T");
    in.Ptt = host::read_doubles(prhs[IN_PTT], "Ptt", checked_count(K, K, T), "K*K*T");
    in.Ptt1 = host::read_doubles(prhs[IN_PTT1], "Ptt1", checked_count(K, K, T), "K*K*T");
    const bool seeded = nrhs > IN_SEED;
    const std::uint64_t seed = seeded ? host::read_seed(prhs[IN_SEED], "seed") : 0;

    host::Output outputs[OUT_COUNT] = {host::Output::matrix(K, T), host::Output::matrix(T, 1),
                                       host::Output::matrix(T, 1), host::Output::matrix(T, 1)};
    const QuorvelOutputs out{outputs[OUT_BDRAW].data(), outputs[OUT_JFLAG].data(), outputs[OUT_JVAL].data(),
                             outputs[OUT_RCOND].data()};

    NormalStream& deviates = stream();
    if (seeded) deviates.reseed(seed);
    try {
        QUORVEL(in, c.T, c.n, c.p, deviates, out);
    } catch (...) {
        queue_warnings(out.rcond, warnings);  // warnings met before the stop are still raised
        throw;
    }
    queue_warnings(out.rcond, warnings);
    host::deliver(nlhs, plhs, outputs, OUT_COUNT);
}

}  // namespace

TVP_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    tvp::host::run_guarded("quorvel", [&](tvp::host::Warnings& w) { gateway(nlhs, plhs, nrhs, prhs, w); });
}
