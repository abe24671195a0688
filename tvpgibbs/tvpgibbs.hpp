// The routine of the plug-in tvpgibbs: a whole run of the Gibbs sampler of
// the TVP-VAR (sampler/gibbs_run.hpp), on views of the data, the prior and
// the arrays of the kept draws; and the rules by which every host reads its
// prior and settings and makes its outputs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filter/forward_filter.hpp"
#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/finite_scan.hpp"
#include "numeric/model_dims.hpp"
#include "sampler/gibbs_run.hpp"
#include "sampler/gibbs_sweep.hpp"
#include "vexlo/vexlo.hpp"

namespace tvp {

namespace shapes {
// Y and Z as the filters take them (filter/forward_filter.hpp); the prior's
// arrays (sampler/gibbs_sweep.hpp gives their layouts).
inline constexpr ArrayShape S_Q{"S_Q", Extent::K, Extent::K};
inline constexpr ArrayShape S_S{"S_S", Extent::n, Extent::n};
inline constexpr ArrayShape series{"series", Extent::n, Extent::one};
inline constexpr ArrayShape coefficients{"coefficients", Extent::K, Extent::one};
}  // namespace shapes

// What a run of the plug-in is: the data, the prior, the model and the run.
struct TvpgibbsInputs {
    ConstDoubles Y, Z;
    SweepPrior prior;
    MeasurementModel measurement = MeasurementModel::stochastic_volatility;
    StateCovariance state_covariance = StateCovariance::constant;
    PathDraw path = PathDraw::smoother;
    const LogChiSquareMixture* mixture = &omori_mixture;
    double offset = 1e-6;
    bool drifting_A = false;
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

// ---- The prior and the settings, as every host reads them ----
//
// They reach tvpgibbs as a host's record of named fields: a struct in
// Octave, a mapping (a dict) in Python. A host presents one as a
// FieldRecord, its fields as FieldValues; read_tvpgibbs_prior() and
// read_tvpgibbs_settings() apply every rule of their reading (the fields
// each model reads, their element counts, the settings' names, defaults and
// ranges, the refusals "badPrior" and "badSetting" and their texts), so that
// the hosts read them alike and neither holds a rule of its own.

// One field's value in the forms the rules ask for; a form the value does
// not have answers false.
class FieldValue {
public:
    virtual ~FieldValue() = default;
    // Real doubles held by the host for the call (a real full double array
    // in Octave; a float64 array, or numbers numpy reads as one, in Python).
    virtual bool doubles(ConstDoubles& out) const = 0;
    // A text (a char row in Octave; a str in Python).
    virtual bool text(std::string& out) const = 0;
    // A list and its element count (a cell in Octave; a list or a tuple in
    // Python).
    virtual bool list(std::size_t& count) const = 0;
    // Element i < count of a list.
    virtual std::unique_ptr<FieldValue> item(std::size_t i) const = 0;
    // The value as a seed, by the host's rule of seeds ("badSeed", the
    // message naming `name`).
    virtual std::uint64_t seed(const char* name) const = 0;
    // A logical scalar (true or false in Octave; a bool or numpy.bool_ in
    // Python), for the settings that are switches: false for anything else.
    virtual bool flag(bool& out) const = 0;
};

class FieldRecord {
public:
    virtual ~FieldRecord() = default;
    // The record's field names, in its order.
    virtual std::vector<std::string> names() const = 0;
    // The field of that name, or null when the record has none.
    virtual std::unique_ptr<FieldValue> field(const char* name) const = 0;
};

// The prior's fields, by model. An array field holds its shape's element
// count of real doubles, a scalar one finite real double; a0 and Va0 are
// lists of n elements whose element i (1-based, i = 2..n) is row i of A's
// prior mean (i − 1 elements) and its (i − 1) × (i − 1) covariance
// (element 1 is not read). S_Q and nu_Q are read for a constant Q, B,
// logv_mean, logv_var, S_Wv and nu_Wv for a drifting one. With drifting A_t
// (settings.drifting_A), S_A is a list of the same kind as Va0, element i
// the (i − 1) × (i − 1) scale of S_i's prior, and nu_A n × 1, element i its
// degrees of freedom (element 1 not read). Refusals: "badPrior", naming the
// field.
enum class PriorForm { array, scalar, rows, blocks };
enum class PriorOf { both, homoskedastic, stochastic_volatility, drifting_A };
enum class PriorOfQ { both, constant, drifting };
struct PriorField {
    const char* name;
    PriorForm form;
    PriorOf of;
    ArrayShape shape;                 // array: its element count
    ConstDoubles SweepPrior::*array;  // array: where it goes
    double SweepPrior::*scalar;       // scalar: where it goes
    PriorOfQ of_Q = PriorOfQ::both;
};
inline constexpr PriorField tvpgibbs_prior_fields[] = {
    {"b0", PriorForm::array, PriorOf::both, shapes::b0, &SweepPrior::b0, nullptr},
    {"P0", PriorForm::array, PriorOf::both, shapes::P0, &SweepPrior::P0, nullptr},
    {"S_Q", PriorForm::array, PriorOf::both, shapes::S_Q, &SweepPrior::S_Q, nullptr, PriorOfQ::constant},
    {"nu_Q", PriorForm::scalar, PriorOf::both, {}, nullptr, &SweepPrior::nu_Q, PriorOfQ::constant},
    {"B", PriorForm::array, PriorOf::both, shapes::B, &SweepPrior::B, nullptr, PriorOfQ::drifting},
    {"logv_mean", PriorForm::array, PriorOf::both, shapes::coefficients, &SweepPrior::logv_mean, nullptr,
     PriorOfQ::drifting},
    {"logv_var", PriorForm::array, PriorOf::both, shapes::coefficients, &SweepPrior::logv_var, nullptr,
     PriorOfQ::drifting},
    {"S_Wv", PriorForm::array, PriorOf::both, shapes::coefficients, &SweepPrior::S_Wv, nullptr, PriorOfQ::drifting},
    {"nu_Wv", PriorForm::scalar, PriorOf::both, {}, nullptr, &SweepPrior::nu_Wv, PriorOfQ::drifting},
    {"S_S", PriorForm::array, PriorOf::homoskedastic, shapes::S_S, &SweepPrior::S_Sigma, nullptr},
    {"nu_S", PriorForm::scalar, PriorOf::homoskedastic, {}, nullptr, &SweepPrior::nu_Sigma},
    {"a0", PriorForm::rows, PriorOf::stochastic_volatility, {}, nullptr, nullptr},
    {"logh_mean", PriorForm::array, PriorOf::stochastic_volatility, shapes::series, &SweepPrior::logh_mean, nullptr},
    {"logh_var", PriorForm::array, PriorOf::stochastic_volatility, shapes::series, &SweepPrior::logh_var, nullptr},
    {"S_W", PriorForm::array, PriorOf::stochastic_volatility, shapes::series, &SweepPrior::S_W, nullptr},
    {"nu_W", PriorForm::scalar, PriorOf::stochastic_volatility, {}, nullptr, &SweepPrior::nu_W},
    {"S_A", PriorForm::blocks, PriorOf::drifting_A, {}, nullptr, nullptr},
    {"nu_A", PriorForm::array, PriorOf::drifting_A, shapes::series, &SweepPrior::nu_A, nullptr},
};

// The settings' names; every one is optional (help/tvpgibbs.m.in gives the
// defaults), any other name is refused.
inline constexpr const char* tvpgibbs_setting_names[] = {
    "model", "mixture",     "offset", "sweeps",           "burnin", "thin",      "seed",      "chains",
    "every", "first_chain", "store",  "state_covariance", "path",   "thin_path", "drifting_A"};

// The quantities a run keeps (settings.store; by default every one the
// model has); A_per_period: A is kept per period (drifting A_t).
struct TvpgibbsStore {
    bool beta = true, beta0 = true, Q = true, Sigma = true, A = true, logh = true, logh0 = true, W = true;
    bool logv = true, logv0 = true, Wv = true;
    bool S = false, A_per_period = false;
};

// The rows of a0 and Va0 packed into the sweep's layouts (row i, 0-based,
// from i(i−1)/2 in a0, its block from (i−1)i(2i−1)/6 in Va0), owned for the
// run; in.prior.a0 and .Va0 view them.
struct PackedPriorRows {
    std::vector<double> a0, Va0, S_A;
};

// The settings into in (model, state covariance, path, mixture, offset,
// run) and the quantities to keep; `settings` null for none given. The seed without a setting is
// fresh_seed().
TvpgibbsStore read_tvpgibbs_settings(const FieldRecord* settings, TvpgibbsInputs& in);

// The prior's fields of in.measurement's and in.state_covariance's model
// into in.prior, in the table's order; a0 and Va0 packed into rows.
void read_tvpgibbs_prior(const FieldRecord& prior, const ModelDims& dims, TvpgibbsInputs& in, PackedPriorRows& rows);

// The output's arrays, in their order: the kept quantities, each with the
// extents of one draw, then N (kept_draws(), kept_path_draws() for beta,
// logh and logv) and C (chains); then jittered and jitter_max, 1 × C. `draws` says where RunDraws takes each.
struct KeptArray {
    const char* name;
    std::vector<std::size_t> extents;
    Doubles RunDraws::*draws;
};
std::vector<KeptArray> tvpgibbs_outputs(const ModelDims& dims, const TvpgibbsStore& store, const RunSettings& run);

// The line a host prints for a progress report, without its newline.
std::string progress_line(const RunProgress& report);

// The run on dims = filter_dims(T, n, p): the sweep's model from the inputs,
// the scan of tvpgibbs_scan, then gibbs_run() with its refusals, its
// warnings and its progress reports.
void TVPGIBBS(const TvpgibbsInputs& in, const ModelDims& dims, const RunDraws& draws, Diagnostics& diagnostics,
              const RunProgressReport& progress);

}  // namespace tvp
