// draws = tvpgibbs(Y, Z, prior, settings, T, n, p)
//
// Y (n × T) and Z (K × n × T) as the filters take them; prior a struct with
// the fields of the toolbox's prior (tvp_training_prior.m) the model reads;
// settings a struct whose fields are all optional (help/tvpgibbs.m.in).
// draws: a struct with one field per quantity kept, each E-shaped × N × C,
// and jittered and jitter_max, 1 × C.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filter/forward_filter.hpp"
#include "mex/gateway.hpp"
#include "numeric/sizes.hpp"
#include "tvpgibbs/tvpgibbs.hpp"

namespace {

using namespace tvp;

enum Input { IN_Y, IN_Z, IN_PRIOR, IN_SETTINGS, IN_T, IN_N, IN_P, IN_COUNT };
enum Output { OUT_DRAWS, OUT_COUNT };

Failure refused(const char* rule, const std::string& text) { return Failure(FailureKind::InvalidArgument, rule, text); }

bool is_real_double(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }

// ---- the prior and the settings: structs as the readers of tvpgibbs.hpp see them ----

class MxValue final : public FieldValue {
public:
    explicit MxValue(const mxArray* a) : a_(a) {}
    bool doubles(ConstDoubles& out) const override {
        if (a_ == nullptr || !is_real_double(a_)) return false;
        out = ConstDoubles(mxGetPr(a_), mxGetNumberOfElements(a_));
        return true;
    }
    bool text(std::string& out) const override {
        if (a_ == nullptr || !mxIsChar(a_) || mxGetM(a_) > 1) return false;
        std::vector<char> text(mxGetNumberOfElements(a_) + 1);
        mxGetString(a_, text.data(), text.size());
        out = text.data();
        return true;
    }
    bool list(std::size_t& count) const override {
        if (a_ == nullptr || !mxIsCell(a_)) return false;
        count = mxGetNumberOfElements(a_);
        return true;
    }
    std::unique_ptr<FieldValue> item(std::size_t i) const override {
        return std::make_unique<MxValue>(mxGetCell(a_, i));
    }
    std::uint64_t seed(const char* name) const override { return host::read_seed(a_, name); }
    bool flag(bool& out) const override {
        if (a_ == nullptr || !mxIsLogicalScalar(a_)) return false;
        out = mxIsLogicalScalarTrue(a_);
        return true;
    }

private:
    const mxArray* a_;  // null: an empty cell element
};

class MxRecord final : public FieldRecord {
public:
    explicit MxRecord(const mxArray* s) : s_(s) {}
    std::vector<std::string> names() const override {
        std::vector<std::string> names;
        for (int k = 0; k < mxGetNumberOfFields(s_); ++k) names.emplace_back(mxGetFieldNameByNumber(s_, k));
        return names;
    }
    std::unique_ptr<FieldValue> field(const char* name) const override {
        const mxArray* f = mxGetField(s_, 0, name);
        if (f == nullptr) return nullptr;
        return std::make_unique<MxValue>(f);
    }

private:
    const mxArray* s_;
};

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
    mexPrintf("%s\n", progress_line(r).c_str());
    mexEvalString("if exist('OCTAVE_VERSION', 'builtin'), fflush(stdout); else, drawnow; end");
}

void gateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], host::Warnings& warnings) {
    host::require_counts(nrhs, IN_COUNT, IN_COUNT, nlhs, OUT_COUNT);
    const ModelDims dims = host::read_model_dims(prhs[IN_T], prhs[IN_N], prhs[IN_P]);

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
    const MxRecord settings_record(settings);
    const TvpgibbsStore store = read_tvpgibbs_settings(no_settings ? nullptr : &settings_record, in);
    PackedPriorRows rows;
    read_tvpgibbs_prior(MxRecord(prior), dims, in, rows);

    // The draws, each with the draw index and then the chain last.
    DrawsStruct out;
    RunDraws draws;
    for (const KeptArray& a : tvpgibbs_outputs(dims, store, in.run)) draws.*(a.draws) = out.add(a.name, a.extents);

    RunProgressReport progress;
    if (in.run.every > 0) progress = print_progress;
    TVPGIBBS(in, dims, draws, warnings, progress);
    plhs[OUT_DRAWS] = out.release();
}

}  // namespace

TVP_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    tvp::host::run_guarded("tvpgibbs", [&](tvp::host::Warnings& w) { gateway(nlhs, plhs, nrhs, prhs, w); });
}
