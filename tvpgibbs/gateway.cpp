// draws = tvpgibbs(Y, Z, prior, settings, T, n, p)
//
// Y (n × T) and Z (K × n × T) as the filters take them; prior a struct with
// the fields of the toolbox's prior (tvp_training_prior.m) the model reads;
// settings a struct whose fields are all optional (help/tvpgibbs.m.in).
// draws: a struct with one field per quantity kept, each E-shaped × N × C,
// and jittered and jitter_max, 1 × C.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "filter/forward_filter.hpp"
#include "mex/gateway.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/sizes.hpp"
#include "tvpgibbs/tvpgibbs.hpp"

namespace {

using namespace tvp;

enum Input { IN_Y, IN_Z, IN_PRIOR, IN_SETTINGS, IN_T, IN_N, IN_P, IN_COUNT };
enum Output { OUT_DRAWS, OUT_COUNT };

Failure refused(const char* rule, const std::string& text) { return Failure(FailureKind::InvalidArgument, rule, text); }

bool is_real_double(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }

// ---- the prior: fields read by name, each refused as tvpgibbs:badPrior ----

const mxArray* prior_field(const mxArray* prior, const char* name) {
    const mxArray* f = mxGetField(prior, 0, name);
    if (f == nullptr) throw refused("badPrior", std::string("The prior has no field ") + name + ".");
    return f;
}

ConstDoubles prior_array(const mxArray* prior, const char* name, std::size_t count, const char* formula) {
    const mxArray* f = prior_field(prior, name);
    if (!is_real_double(f) || mxGetNumberOfElements(f) != count)
        throw refused("badPrior", std::string("prior.") + name + " must be a real double array of " + formula + " = " +
                                      std::to_string(count) + " elements.");
    return ConstDoubles(mxGetPr(f), count);
}

double prior_scalar(const mxArray* prior, const char* name) {
    const mxArray* f = prior_field(prior, name);
    if (!is_real_double(f) || mxGetNumberOfElements(f) != 1 || !std::isfinite(*mxGetPr(f)))
        throw refused("badPrior", std::string("prior.") + name + " must be a finite real double scalar.");
    return *mxGetPr(f);
}

// a0 and Va0: cells of n elements whose element i (1-based, i = 2..n) is
// row i of A's prior mean (i − 1 elements) and its (i − 1) × (i − 1)
// covariance; packed into the sweep's layouts (row i from (i−1)(i−2)/2 in
// a0, its block from (i−2)(i−1)(2i−3)/6 in Va0).
void prior_rows(const mxArray* prior, std::size_t n, std::vector<double>& a0, std::vector<double>& Va0) {
    const mxArray* cells[2] = {prior_field(prior, "a0"), prior_field(prior, "Va0")};
    const char* names[2] = {"a0", "Va0"};
    for (int k = 0; k < 2; ++k)
        if (!mxIsCell(cells[k]) || mxGetNumberOfElements(cells[k]) < n)
            throw refused("badPrior", std::string("prior.") + names[k] + " must be a cell of n = " + std::to_string(n) +
                                          " elements, one per row of A.");
    for (std::size_t i = 1; i < n; ++i) {  // 0-based row i has i free elements
        const std::size_t counts[2] = {i, i * i};
        std::vector<double>* packed[2] = {&a0, &Va0};
        for (int k = 0; k < 2; ++k) {
            const mxArray* c = mxGetCell(cells[k], i);
            if (c == nullptr || !is_real_double(c) || mxGetNumberOfElements(c) != counts[k])
                throw refused("badPrior", std::string("prior.") + names[k] + "{" + std::to_string(i + 1) +
                                              "} must be a real double array of " + std::to_string(counts[k]) +
                                              " elements.");
            const double* x = mxGetPr(c);
            packed[k]->insert(packed[k]->end(), x, x + counts[k]);
        }
    }
}

// ---- the settings: every field optional, each refused as tvpgibbs:badSetting ----

const char* const setting_names[] = {"model", "mixture", "offset", "sweeps",      "burnin", "thin",
                                     "seed",  "chains",  "every",  "first_chain", "store"};

Failure bad_setting(const char* name, const char* rule) {
    return refused("badSetting", std::string("settings.") + name + " must be " + rule + ".");
}

const mxArray* setting(const mxArray* settings, const char* name) {
    return settings == nullptr ? nullptr : mxGetField(settings, 0, name);
}

std::string setting_text(const mxArray* f, const char* name) {
    if (!mxIsChar(f) || mxGetM(f) > 1) throw bad_setting(name, "a text");
    std::vector<char> text(mxGetNumberOfElements(f) + 1);
    mxGetString(f, text.data(), text.size());
    return std::string(text.data());
}

std::size_t setting_count(const mxArray* settings, const char* name, std::size_t fallback, double least) {
    const mxArray* f = setting(settings, name);
    if (f == nullptr) return fallback;
    if (!is_real_double(f) || mxGetNumberOfElements(f) != 1) throw bad_setting(name, "a whole number");
    const double x = *mxGetPr(f);
    if (!(x >= least && x <= 9007199254740992.0 && x == std::floor(x)))
        throw bad_setting(name, least > 0 ? "a whole number of at least 1" : "a whole number of at least 0");
    return static_cast<std::size_t>(x);
}

struct Store {
    bool beta = true, beta0 = true, Q = true, Sigma = true, A = true, logh = true, logh0 = true, W = true;
};

Store read_store(const mxArray* settings, bool sv) {
    Store s;
    if (!sv) s.A = s.logh = s.logh0 = s.W = false;
    if (sv) s.Sigma = false;
    const mxArray* f = setting(settings, "store");
    if (f == nullptr) return s;
    const char* names = sv ? "beta, beta0, Q, A, logh, logh0, W" : "beta, beta0, Q, Sigma";
    if (!mxIsCell(f) && !mxIsChar(f)) throw bad_setting("store", "a cell of names");
    Store asked{false, false, false, false, false, false, false, false};
    const std::size_t count = mxIsCell(f) ? mxGetNumberOfElements(f) : 1;
    for (std::size_t k = 0; k < count; ++k) {
        const mxArray* c = mxIsCell(f) ? mxGetCell(f, k) : f;
        if (c == nullptr) throw bad_setting("store", "a cell of names");
        const std::string name = setting_text(c, "store");
        bool* flag = name == "beta"           ? &asked.beta
                     : name == "beta0"        ? &asked.beta0
                     : name == "Q"            ? &asked.Q
                     : name == "Sigma" && !sv ? &asked.Sigma
                     : name == "A" && sv      ? &asked.A
                     : name == "logh" && sv   ? &asked.logh
                     : name == "logh0" && sv  ? &asked.logh0
                     : name == "W" && sv      ? &asked.W
                                              : nullptr;
        if (flag == nullptr)
            throw refused("badSetting",
                          "settings.store: this model has no " + name + " to keep; it has " + std::string(names) + ".");
        *flag = true;
    }
    return asked;
}

void read_settings(const mxArray* settings, TvpgibbsInputs& in, Store& store) {
    if (settings != nullptr) {
        const int fields = mxGetNumberOfFields(settings);
        for (int k = 0; k < fields; ++k) {
            const char* name = mxGetFieldNameByNumber(settings, k);
            bool known = false;
            for (const char* s : setting_names) known = known || std::strcmp(s, name) == 0;
            if (!known) throw refused("badSetting", std::string("settings has no field ") + name + " of tvpgibbs.");
        }
    }
    if (const mxArray* f = setting(settings, "model")) {
        const std::string model = setting_text(f, "model");
        if (model == "sv")
            in.measurement = MeasurementModel::stochastic_volatility;
        else if (model == "homoskedastic")
            in.measurement = MeasurementModel::homoskedastic;
        else
            throw bad_setting("model", "'sv' or 'homoskedastic'");
    }
    const std::size_t mixture = setting_count(settings, "mixture", 10, 0);
    if (mixture != 7 && mixture != 10) throw bad_setting("mixture", "7 or 10");
    in.mixture = mixture == 7 ? &kim_shephard_chib_mixture : &omori_mixture;
    if (const mxArray* f = setting(settings, "offset")) {
        if (!is_real_double(f) || mxGetNumberOfElements(f) != 1 || !(*mxGetPr(f) >= 0.0) || !std::isfinite(*mxGetPr(f)))
            throw bad_setting("offset", "a finite number of at least 0");
        in.offset = *mxGetPr(f);
    }
    RunSettings& run = in.run;
    run.sweeps = setting_count(settings, "sweeps", 2000, 1);
    run.burnin = setting_count(settings, "burnin", run.sweeps / 4, 0);
    if (run.burnin >= run.sweeps) throw bad_setting("burnin", "fewer than the sweeps");
    run.thin = setting_count(settings, "thin", 1, 1);
    run.chains = setting_count(settings, "chains", 1, 1);
    if (run.chains > 4096) throw bad_setting("chains", "at most 4096");
    run.first_chain = setting_count(settings, "first_chain", 0, 0);
    run.every = setting_count(settings, "every", 0, 0);
    const mxArray* seed = setting(settings, "seed");
    run.seed = seed != nullptr ? host::read_seed(seed, "settings.seed") : fresh_seed();
    store = read_store(settings, in.measurement == MeasurementModel::stochastic_volatility);
}

// ---- the draws: one output struct, its arrays owned until it is handed over ----

class DrawsStruct {
public:
    DrawsStruct() : s_(mxCreateStructMatrix(1, 1, 0, nullptr)) {}
    ~DrawsStruct() {
        if (s_ != nullptr) mxDestroyArray(s_);
    }
    DrawsStruct(const DrawsStruct&) = delete;
    DrawsStruct& operator=(const DrawsStruct&) = delete;

    // A field of dimensions `shape` (one or two extents of a draw, then N,
    // C), created by host::Output (uninitialised: the run writes every
    // element) and put in the struct at once.
    Doubles add(const char* name, const std::vector<std::size_t>& shape) {
        std::size_t rows = 1;
        for (std::size_t k = 0; k + 2 < shape.size(); ++k) rows = checked_count(rows, shape[k]);
        host::Output out = host::Output::array3(rows, shape[shape.size() - 2], shape.back(), name);
        const Doubles data = out.data();
        mxArray* a = out.release();
        const std::vector<mwSize> dims(shape.begin(), shape.end());
        mxSetDimensions(a, dims.data(), dims.size());
        const int field = mxAddField(s_, name);
        mxSetFieldByNumber(s_, 0, field, a);
        return data;
    }
    mxArray* release() {
        mxArray* s = s_;
        s_ = nullptr;
        return s;
    }

private:
    mxArray* s_;
};

void print_progress(const RunProgress& r) {
    if (r.burnin_ended)
        mexPrintf("  sweep %6zu of %zu   end of the burn-in: the draws from here on are kept\n", r.sweep, r.sweeps);
    else
        mexPrintf("  sweep %6zu of %zu   %8.1f s taken   about %7.1f s to go\n", r.sweep, r.sweeps, r.seconds,
                  r.seconds_to_go);
    mexEvalString("if exist('OCTAVE_VERSION', 'builtin'), fflush(stdout); else, drawnow; end");
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], host::Warnings& warnings) {
    host::require_counts(nrhs, IN_COUNT, IN_COUNT, nlhs, OUT_COUNT);
    const ModelDims dims = host::read_model_dims(prhs[IN_T], prhs[IN_N], prhs[IN_P]);
    const std::size_t T = static_cast<std::size_t>(dims.T), n = static_cast<std::size_t>(dims.n),
                      K = static_cast<std::size_t>(dims.K);

    // Inputs are read in place, in the order of their positions.
    TvpgibbsInputs in;
    in.Y = host::read_array(prhs[IN_Y], dims, shapes::Y, warnings);
    in.Z = host::read_array(prhs[IN_Z], dims, shapes::Z, warnings);
    const mxArray* prior = prhs[IN_PRIOR];
    if (!mxIsStruct(prior) || mxGetNumberOfElements(prior) != 1)
        throw refused("badPrior", "The prior must be a struct (tvp_training_prior).");
    const mxArray* settings = prhs[IN_SETTINGS];
    const bool no_settings = mxIsDouble(settings) && mxIsEmpty(settings);
    if (!no_settings && (!mxIsStruct(settings) || mxGetNumberOfElements(settings) != 1))
        throw refused("badSetting", "The settings must be a struct or [].");
    Store store;
    read_settings(no_settings ? nullptr : settings, in, store);

    SweepPrior& pr = in.prior;
    std::vector<double> a0, Va0;
    pr.b0 = prior_array(prior, "b0", K, "K");
    pr.P0 = prior_array(prior, "P0", K * K, "K*K");
    pr.S_Q = prior_array(prior, "S_Q", K * K, "K*K");
    pr.nu_Q = prior_scalar(prior, "nu_Q");
    if (in.measurement == MeasurementModel::homoskedastic) {
        pr.S_Sigma = prior_array(prior, "S_S", n * n, "n*n");
        pr.nu_Sigma = prior_scalar(prior, "nu_S");
    } else {
        prior_rows(prior, n, a0, Va0);
        pr.a0 = ConstDoubles(a0.data(), a0.size());
        pr.Va0 = ConstDoubles(Va0.data(), Va0.size());
        pr.logh_mean = prior_array(prior, "logh_mean", n, "n");
        pr.logh_var = prior_array(prior, "logh_var", n, "n");
        pr.S_W = prior_array(prior, "S_W", n, "n");
        pr.nu_W = prior_scalar(prior, "nu_W");
    }

    // The draws, each with the draw index and then the chain last.
    const std::size_t N = kept_draws(in.run), C = in.run.chains;
    DrawsStruct out;
    RunDraws draws;
    if (store.beta) draws.beta = out.add("beta", {K, T, N, C});
    if (store.beta0) draws.beta0 = out.add("beta0", {K, N, C});
    if (store.Q) draws.Q = out.add("Q", {K, K, N, C});
    if (store.Sigma) draws.Sigma = out.add("Sigma", {n, n, N, C});
    if (store.A) draws.A = out.add("A", {n, n, N, C});
    if (store.logh) draws.logh = out.add("logh", {n, T, N, C});
    if (store.logh0) draws.logh0 = out.add("logh0", {n, N, C});
    if (store.W) draws.W = out.add("W", {n, N, C});
    draws.jittered = out.add("jittered", {1, C});
    draws.jitter_max = out.add("jitter_max", {1, C});

    RunProgressReport progress;
    if (in.run.every > 0) progress = print_progress;
    TVPGIBBS(in, dims, draws, warnings, progress);
    plhs[OUT_DRAWS] = out.release();
}

}  // namespace

TVP_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    tvp::host::run_guarded("tvpgibbs", [&](tvp::host::Warnings& w) { gateway(nlhs, plhs, nrhs, prhs, w); });
}
