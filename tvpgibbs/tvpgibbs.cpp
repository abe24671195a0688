/*
 * Turns the caller's settings and prior into the inputs of a Gibbs run, lists the arrays that run
 * fills, and starts it. Settings have to be read before the prior and the output list, because the
 * chosen model decides which prior fields are needed and which quantities exist. Both readers see
 * the host's structs only through FieldRecord and FieldValue, and what they refuse here is thrown
 * as an InvalidArgument Failure under the rule badPrior or badSetting. TVPGIBBS then gathers the
 * inputs into a SweepModel, checks it, scans it and hands it to gibbs_run.
 */
#include "tvpgibbs/tvpgibbs.hpp"

#include <cmath>
#include <cstdio>

#include "numeric/failure.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/sizes.hpp"

namespace tvp {

namespace {

Failure refused(const char* rule, const std::string& text) { return Failure(FailureKind::InvalidArgument, rule, text); }

// ---- the prior: each field refused as "badPrior" ----

std::unique_ptr<FieldValue> prior_field(const FieldRecord& prior, const char* name) {
    // A missing field throws here, so callers may dereference the result at once; setting() below
    // returns null instead.
    std::unique_ptr<FieldValue> f = prior.field(name);
    if (!f) throw refused("badPrior", std::string("The prior has no field ") + name + ".");
    return f;
}

// Only the number of elements is compared, not the dimensions: a K × K field with K = 3 passes as
// any real double array of 9 elements. The result refers to the field's own data, so the prior
// must stay alive as long as the view is used.
ConstDoubles prior_array(const FieldRecord& prior, const char* name, std::size_t count, const std::string& formula) {
    ConstDoubles x;
    if (!prior_field(prior, name)->doubles(x) || x.size != count)
        throw refused("badPrior", std::string("prior.") + name + " must be a real double array of " + formula + " = " +
                                      std::to_string(count) + " elements.");
    return x;
}

// Unlike the arrays, a scalar is also tested for NaN and Inf here, because it is returned as a
// plain number.
double prior_scalar(const FieldRecord& prior, const char* name) {
    ConstDoubles x;
    if (!prior_field(prior, name)->doubles(x) || x.size != 1 || !std::isfinite(x[0]))
        throw refused("badPrior", std::string("prior.") + name + " must be a finite real double scalar.");
    return x[0];
}

// Packs the cells a0 and Va0 into two contiguous vectors, row after row. With n = 3, rows 1 and 2
// (0-based) give a0 1 + 2 = 3 elements and Va0 1 + 4 = 5. It appends, so rows must come in empty.
void prior_rows(const FieldRecord& prior, std::size_t n, PackedPriorRows& rows) {
    const char* names[2] = {"a0", "Va0"};
    const std::unique_ptr<FieldValue> lists[2] = {prior_field(prior, names[0]), prior_field(prior, names[1])};
    // Both lists are measured before an element of either is taken. A list longer than n is
    // accepted and its surplus is not read; with n = 1 nothing is packed, but both fields must
    // still be there.
    for (int k = 0; k < 2; ++k) {
        std::size_t count = 0;
        if (!lists[k]->list(count) || count < n)
            throw refused("badPrior", std::string("prior.") + names[k] + " must be a cell of n = " + std::to_string(n) +
                                          " elements, one per row of A.");
    }
    std::vector<double>* packed[2] = {&rows.a0, &rows.Va0};
    for (std::size_t i = 1; i < n; ++i) {  // 0-based row i has i free elements
        const std::size_t counts[2] = {i, i * i};
        for (int k = 0; k < 2; ++k) {
            ConstDoubles x;
            // The message counts from 1 as the caller does: 0-based i = 1 is reported as a0{2}.
            // Element {1} is not looked at, since the first row has no free elements.
            if (!lists[k]->item(i)->doubles(x) || x.size != counts[k])
                throw refused("badPrior", std::string("prior.") + names[k] + "{" + std::to_string(i + 1) +
                                              "} must be a real double array of " + std::to_string(counts[k]) +
                                              " elements.");
            // Appending can move the vector's storage, so views of it may be taken only once all
            // rows are packed.
            packed[k]->insert(packed[k]->end(), x.data, x.data + counts[k]);
        }
    }
}

// Row i's (i − 1) × (i − 1) blocks of a list of n (element 1 unread), packed
// as Va0.
void prior_blocks(const FieldRecord& prior, const char* name, std::size_t n, std::vector<double>& packed) {
    const std::unique_ptr<FieldValue> list = prior_field(prior, name);
    std::size_t count = 0;
    if (!list->list(count) || count < n)
        throw refused("badPrior", std::string("prior.") + name + " must be a cell of n = " + std::to_string(n) +
                                      " elements, one per row of A.");
    // Block i has i × i elements: n = 4 packs 1 + 4 + 9 = 14 in this order.
    for (std::size_t i = 1; i < n; ++i) {
        ConstDoubles x;
        if (!list->item(i)->doubles(x) || x.size != i * i)
            throw refused("badPrior", std::string("prior.") + name + "{" + std::to_string(i + 1) +
                                          "} must be a real double array of " + std::to_string(i * i) + " elements.");
        packed.insert(packed.end(), x.data, x.data + i * i);
    }
}

// Tells whether the chosen model needs a prior field. Each comparison of two truth values holds
// when the field's kind and the model agree: a homoskedastic field under the sv model gives true
// == false and is skipped. The condition on Q comes first and applies to every field; a field for
// drifting A is then decided by that switch alone.
bool reads(const PriorField& f, const TvpgibbsInputs& in) {
    const bool of_Q = f.of_Q == PriorOfQ::both ||
                      (f.of_Q == PriorOfQ::drifting) == (in.state_covariance == StateCovariance::drifting);
    if (!of_Q) return false;
    if (f.of == PriorOf::drifting_A) return in.drifting_A;
    return f.of == PriorOf::both ||
           (f.of == PriorOf::homoskedastic) == (in.measurement == MeasurementModel::homoskedastic);
}

// ---- the settings: every field optional, each refused as "badSetting" ----

Failure bad_setting(const char* name, const char* rule) {
    return refused("badSetting", std::string("settings.") + name + " must be " + rule + ".");
}

// Settings that were not given and a field that is absent both yield null, so callers have one
// case for the default.
std::unique_ptr<FieldValue> setting(const FieldRecord* settings, const char* name) {
    return settings == nullptr ? nullptr : settings->field(name);
}

std::string setting_text(const FieldValue& f, const char* name) {
    std::string text;
    if (!f.text(text)) throw bad_setting(name, "a text");
    return text;
}

// Reads a whole number no smaller than least, or returns fallback, which is not itself checked,
// when the field is absent.
std::size_t setting_count(const FieldRecord* settings, const char* name, std::size_t fallback, double least) {
    const std::unique_ptr<FieldValue> f = setting(settings, name);
    if (!f) return fallback;
    ConstDoubles v;
    if (!f->doubles(v) || v.size != 1) throw bad_setting(name, "a whole number");
    const double x = v[0];
    // The test is written as a negation so that NaN, for which every comparison is false, is
    // refused too. The upper bound is 2^53, up to which a double holds each whole number exactly,
    // and it keeps Inf out of the cast.
    if (!(x >= least && x <= 9007199254740992.0 && x == std::floor(x)))
        throw bad_setting(name, least > 0 ? "a whole number of at least 1" : "a whole number of at least 0");
    return static_cast<std::size_t>(x);
}

// A switch: true or false (a logical scalar of the host), or the number 0
// or 1; absent, false.
bool setting_switch(const FieldRecord* settings, const char* name) {
    const std::unique_ptr<FieldValue> f = setting(settings, name);
    if (!f) return false;
    bool on = false;
    // A logical is tried first; anything else goes through setting_count, so 1 gives true, while 2
    // passes there and is refused below.
    if (f->flag(on)) return on;
    const std::size_t n = setting_count(settings, name, 0, 0);
    if (n > 1) throw bad_setting(name, "true or false (or 0 or 1)");
    return n == 1;
}

// Decides which quantities are kept. Without settings.store the defaults apply, less those the
// model does not have; with it, only the names listed are kept, so an empty cell turns off every
// quantity that can be named.
TvpgibbsStore read_store(const FieldRecord* settings, bool sv, bool dq, bool drifting_A) {
    TvpgibbsStore s;
    if (!sv) s.A = s.logh = s.logh0 = s.W = false;
    if (sv) s.Sigma = false;
    if (dq) s.Q = false;
    if (!dq) s.logv = s.logv0 = s.Wv = false;
    // S exists only with a drifting A, which also makes A one matrix per period instead of one per
    // draw.
    s.S = s.A_per_period = drifting_A;
    const std::unique_ptr<FieldValue> f = setting(settings, "store");
    if (!f) return s;
    const std::string names = std::string(dq ? "beta, beta0, logv, logv0, Wv" : "beta, beta0, Q") +
                              (sv ? ", A, logh, logh0, W" : ", Sigma") + (drifting_A ? ", S" : "");
    // The count starts at 1 so that a single text passes through the loop once, like a cell of one
    // name.
    std::size_t count = 1;
    std::string single;
    const bool is_list = f->list(count);
    if (!is_list && !f->text(single)) throw bad_setting("store", "a cell of names");
    TvpgibbsStore asked{false, false, false, false, false, false, false, false, false, false, false, false, drifting_A};
    for (std::size_t k = 0; k < count; ++k) {
        const std::string name = is_list ? setting_text(*f->item(k), "store") : single;
        // A name matches only if the model has that quantity: "Sigma" under the sv model finds no
        // flag and is refused with the list of valid names. A repeated name just sets its flag
        // again.
        bool* flag = name == "beta"              ? &asked.beta
                     : name == "beta0"           ? &asked.beta0
                     : name == "Q" && !dq        ? &asked.Q
                     : name == "Sigma" && !sv    ? &asked.Sigma
                     : name == "A" && sv         ? &asked.A
                     : name == "logh" && sv      ? &asked.logh
                     : name == "logh0" && sv     ? &asked.logh0
                     : name == "W" && sv         ? &asked.W
                     : name == "logv" && dq      ? &asked.logv
                     : name == "logv0" && dq     ? &asked.logv0
                     : name == "Wv" && dq        ? &asked.Wv
                     : name == "S" && drifting_A ? &asked.S
                                                 : nullptr;
        if (flag == nullptr)
            throw refused("badSetting",
                          "settings.store: this model has no " + name + " to keep; it has " + names + ".");
        *flag = true;
    }
    return asked;
}

}  // namespace

// Fills in from the settings and returns what to keep. Null settings mean that none were given. An
// absent model, state_covariance, path or offset leaves the value in already holds, while the
// other settings have their defaults here.
TvpgibbsStore read_tvpgibbs_settings(const FieldRecord* settings, TvpgibbsInputs& in) {
    if (settings != nullptr)
        for (const std::string& name : settings->names()) {
            // Unknown names are refused before any value is read, so a misspelt setting cannot
            // silently leave its default in force.
            bool known = false;
            for (const char* s : tvpgibbs_setting_names) known = known || name == s;
            if (!known) throw refused("badSetting", "settings has no field " + name + " of tvpgibbs.");
        }
    if (const std::unique_ptr<FieldValue> f = setting(settings, "model")) {
        const std::string model = setting_text(*f, "model");
        if (model == "sv")
            in.measurement = MeasurementModel::stochastic_volatility;
        else if (model == "homoskedastic")
            in.measurement = MeasurementModel::homoskedastic;
        else
            throw bad_setting("model", "'sv' or 'homoskedastic'");
    }
    if (const std::unique_ptr<FieldValue> f = setting(settings, "state_covariance")) {
        const std::string q = setting_text(*f, "state_covariance");
        if (q == "constant")
            in.state_covariance = StateCovariance::constant;
        else if (q == "drifting")
            in.state_covariance = StateCovariance::drifting;
        else
            throw bad_setting("state_covariance", "'constant' or 'drifting'");
    }
    if (const std::unique_ptr<FieldValue> f = setting(settings, "path")) {
        const std::string path = setting_text(*f, "path");
        if (path == "smoother")
            in.path = PathDraw::smoother;
        else if (path == "filter")
            in.path = PathDraw::filter;
        else
            throw bad_setting("path", "'smoother' or 'filter'");
    }
    // This follows the reading of the model because the switch is valid only with stochastic
    // volatility.
    in.drifting_A = setting_switch(settings, "drifting_A");
    if (in.drifting_A && in.measurement != MeasurementModel::stochastic_volatility)
        throw bad_setting("drifting_A", "0 with the homoskedastic model (drifting A_t needs model 'sv')");
    const std::size_t mixture = setting_count(settings, "mixture", 10, 0);
    if (mixture != 7 && mixture != 10) throw bad_setting("mixture", "7 or 10");
    in.mixture = mixture == 7 ? &kim_shephard_chib_mixture : &omori_mixture;
    if (const std::unique_ptr<FieldValue> f = setting(settings, "offset")) {
        ConstDoubles v;
        // The negated comparison refuses NaN and negative numbers, and isfinite refuses Inf.
        if (!f->doubles(v) || v.size != 1 || !(v[0] >= 0.0) || !std::isfinite(v[0]))
            throw bad_setting("offset", "a finite number of at least 0");
        in.offset = v[0];
    }
    RunSettings& run = in.run;
    run.sweeps = setting_count(settings, "sweeps", 2000, 1);
    // The default is a quarter of the sweeps, rounded down: 2000 gives 500 and 3 gives 0. The
    // burn-in must stay below the sweeps, so at least one sweep follows it.
    run.burnin = setting_count(settings, "burnin", run.sweeps / 4, 0);
    if (run.burnin >= run.sweeps) throw bad_setting("burnin", "fewer than the sweeps");
    run.thin = setting_count(settings, "thin", 1, 1);
    run.thin_path = setting_count(settings, "thin_path", 1, 1);
    run.chains = setting_count(settings, "chains", 1, 1);
    if (run.chains > 4096) throw bad_setting("chains", "at most 4096");
    run.first_chain = setting_count(settings, "first_chain", 0, 0);
    run.every = setting_count(settings, "every", 0, 0);
    const std::unique_ptr<FieldValue> seed = setting(settings, "seed");
    // A fresh seed is stored in the run settings just as a given one is, so gibbs_run needs no
    // separate case.
    run.seed = seed ? seed->seed("settings.seed") : fresh_seed();
    return read_store(settings, in.measurement == MeasurementModel::stochastic_volatility,
                      in.state_covariance == StateCovariance::drifting, in.drifting_A);
}

// Goes through the table of prior fields and stores each one the model needs through the member
// pointer of its entry. Fields the model does not need are not looked up, so they may be missing
// or malformed. The settings must already be in in, and rows must outlive every use of in.prior,
// whose packed fields point into it.
void read_tvpgibbs_prior(const FieldRecord& prior, const ModelDims& dims, TvpgibbsInputs& in, PackedPriorRows& rows) {
    SweepPrior& pr = in.prior;
    for (const PriorField& f : tvpgibbs_prior_fields) {
        if (!reads(f, in)) continue;
        switch (f.form) {
        case PriorForm::array:
            pr.*(f.array) = prior_array(prior, f.name, element_count(dims, f.shape), count_formula(f.shape));
            break;
        case PriorForm::scalar: pr.*(f.scalar) = prior_scalar(prior, f.name); break;
        case PriorForm::rows:
            // This one form reads both a0 and Va0. The views are taken after the packing, when the
            // vectors no longer grow.
            prior_rows(prior, static_cast<std::size_t>(dims.n), rows);
            pr.a0 = ConstDoubles(rows.a0.data(), rows.a0.size());
            pr.Va0 = ConstDoubles(rows.Va0.data(), rows.Va0.size());
            break;
        case PriorForm::blocks:
            prior_blocks(prior, f.name, static_cast<std::size_t>(dims.n), rows.S_A);
            pr.S_A = ConstDoubles(rows.S_A.data(), rows.S_A.size());
            break;
        }
    }
}

// Lists the arrays of a run, in the order in which the caller creates them. The last two extents
// are the draw index and the chain. The paths beta, logh and logv have Np draws and everything
// else N, including an A kept per period.
std::vector<KeptArray> tvpgibbs_outputs(const ModelDims& dims, const TvpgibbsStore& store, const RunSettings& run) {
    const std::size_t T = static_cast<std::size_t>(dims.T), n = static_cast<std::size_t>(dims.n),
                      K = static_cast<std::size_t>(dims.K);
    const std::size_t N = kept_draws(run), Np = kept_path_draws(run), C = run.chains;
    std::vector<KeptArray> out;
    if (store.beta) out.push_back({"beta", {K, T, Np, C}, &RunDraws::beta});
    if (store.beta0) out.push_back({"beta0", {K, N, C}, &RunDraws::beta0});
    if (store.Q) out.push_back({"Q", {K, K, N, C}, &RunDraws::Q});
    if (store.Sigma) out.push_back({"Sigma", {n, n, N, C}, &RunDraws::Sigma});
    if (store.A && store.A_per_period) out.push_back({"A", {n, n, T, N, C}, &RunDraws::A});
    if (store.A && !store.A_per_period) out.push_back({"A", {n, n, N, C}, &RunDraws::A});
    if (store.logh) out.push_back({"logh", {n, T, Np, C}, &RunDraws::logh});
    if (store.logh0) out.push_back({"logh0", {n, N, C}, &RunDraws::logh0});
    if (store.W) out.push_back({"W", {n, N, C}, &RunDraws::W});
    if (store.S) out.push_back({"S", {packed_block_start(n), N, C}, &RunDraws::S});
    if (store.logv) out.push_back({"logv", {K, T, Np, C}, &RunDraws::logv});
    if (store.logv0) out.push_back({"logv0", {K, N, C}, &RunDraws::logv0});
    if (store.Wv) out.push_back({"Wv", {K, N, C}, &RunDraws::Wv});
    // These two are listed whatever store says, with one element per chain.
    out.push_back({"jittered", {1, C}, &RunDraws::jittered});
    out.push_back({"jitter_max", {1, C}, &RunDraws::jitter_max});
    return out;
}

// Returns the line without a line break, which the caller adds. snprintf cuts the text to the
// buffer's 160 characters, terminator included.
std::string progress_line(const RunProgress& r) {
    char line[160];
    if (r.burnin_ended)
        std::snprintf(line, sizeof line, "  sweep %6zu of %zu   end of the burn-in: the draws from here on are kept",
                      r.sweep, r.sweeps);
    else
        std::snprintf(line, sizeof line, "  sweep %6zu of %zu   %8.1f s taken   about %7.1f s to go", r.sweep, r.sweeps,
                      r.seconds, r.seconds_to_go);
    return line;
}

// The model takes its arrays as views, so what in refers to must stay alive until gibbs_run
// returns. The run settings are not part of the model and are passed beside it.
void TVPGIBBS(const TvpgibbsInputs& in, const ModelDims& dims, const RunDraws& draws, Diagnostics& diagnostics,
              const RunProgressReport& progress) {
    SweepModel model;
    model.dims = dims;
    model.measurement = in.measurement;
    model.state_covariance = in.state_covariance;
    model.path = in.path;
    model.Y = in.Y;
    model.Z = in.Z;
    model.prior = in.prior;
    model.mixture = in.mixture;
    model.offset = in.offset;
    model.drifting_A = in.drifting_A;
    check_sweep_model(model);  // the views hold their shapes' elements before the scan reads them
    warn_first_non_finite(diagnostics, dims, in, tvpgibbs_scan);
    gibbs_run(model, in.run, draws, diagnostics, progress);
}

}  // namespace tvp
