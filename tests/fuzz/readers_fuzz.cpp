// Coverage-guided fuzzing of tvpgibbs's readers of its prior and settings
// (tvpgibbs/tvpgibbs.hpp: read_tvpgibbs_settings, read_tvpgibbs_prior,
// tvpgibbs_outputs), and of the short runs they describe (libFuzzer, with
// AddressSanitizer and UndefinedBehaviorSanitizer).
//
// Each input is one call. Its bytes give, in order:
//   byte 0   T = 1 + b mod 4; byte 1   n = 1 + b mod 3; byte 2   p = b mod 3
//   byte 3   bit 0: no settings record at all (settings = []); bit 1: run
//            the sampler when the settings describe a short run
// then edits, until the input ends, each of a record byte r, a field byte f
// and, unless the edit removes the field, a value: r even edits the
// settings, odd the prior; f mod (names + 1) picks a field name of the
// record's vocabulary (the last: a name no rule knows); a value's first
// byte v picks its form:
//   v mod 5 = 0   absent: the field is removed
//   v mod 5 = 1   a double array: a count byte c (c mod 12 elements; c = 255:
//                 the field's well-posed element count), then the elements
//                 in the format of core_fuzz.cpp
//   v mod 5 = 2   a text: a byte picking one of the texts the rules know,
//                 or (byte ≥ 0xF0) b mod 16 raw bytes
//   v mod 5 = 3   a list: a count byte (mod 5), then that many values
//                 (nested lists at most three deep)
//   v mod 5 = 4   a scalar in the format of core_fuzz.cpp
// The records start well posed (the prior of every model, sweeps 3,
// burn-in 1, seed 1), so that edits reach past the first refusal.
//
// Every array is its own exact-size vector, so a read past its extent is
// caught by AddressSanitizer. A reading must either succeed with its
// promises kept (the sweep's model then passes check_sweep_model(), the run
// settings are a run) or throw a Failure InvalidArgument with a message;
// a run must fill every element of every output or throw a Failure of a
// kind the sampler documents. Anything else aborts, and libFuzzer keeps the
// input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "numeric/array.hpp"
#include "numeric/failure.hpp"
#include "numeric/sizes.hpp"
#include "numeric/threads.hpp"
#include "tvpgibbs/tvpgibbs.hpp"

namespace {

using namespace tvp;
using fuzz::bits;
using fuzz::fail;
using fuzz::from_bits;
using fuzz::Reader;

// A host's value, as the fuzzer builds it: real doubles, a text or a list.
struct Value {
    enum class Form { doubles, text, list };
    Form form = Form::doubles;
    std::vector<double> numbers;
    std::string words;
    std::vector<std::unique_ptr<Value>> items;

    Value() = default;
    Value(const Value& other) : form(other.form), numbers(other.numbers), words(other.words) {
        for (const auto& i : other.items) items.push_back(std::make_unique<Value>(*i));
    }
    Value(Value&&) = default;
    Value& operator=(Value other) {
        form = other.form;
        numbers = std::move(other.numbers);
        words = std::move(other.words);
        items = std::move(other.items);
        return *this;
    }
    static Value of(std::vector<double> x) {
        Value v;
        v.numbers = std::move(x);
        return v;
    }
};

// A value as the readers see it: a view of one the record holds for the
// call, as a host's value views the host's array.
class View final : public FieldValue {
public:
    explicit View(const Value& v) : v_(v) {}
    bool doubles(ConstDoubles& out) const override {
        if (v_.form != Value::Form::doubles) return false;
        out = ConstDoubles(v_.numbers.data(), v_.numbers.size());
        return true;
    }
    bool text(std::string& out) const override {
        if (v_.form != Value::Form::text) return false;
        out = v_.words;
        return true;
    }
    bool list(std::size_t& count) const override {
        if (v_.form != Value::Form::list) return false;
        count = v_.items.size();
        return true;
    }
    std::unique_ptr<FieldValue> item(std::size_t i) const override {
        if (v_.form != Value::Form::list || i >= v_.items.size()) fail("an item read past the end of its list");
        return std::make_unique<View>(*v_.items[i]);
    }
    // The MEX host's rule for a double: a whole number from 0 to 2^53.
    std::uint64_t seed(const char* name) const override {
        const std::vector<double>& x = v_.numbers;
        if (v_.form != Value::Form::doubles || x.size() != 1 || !(x[0] >= 0.0 && x[0] <= 9007199254740992.0) ||
            x[0] != std::floor(x[0]))
            throw Failure(FailureKind::InvalidArgument, "badSeed", std::string(name) + " is not a seed.");
        return static_cast<std::uint64_t>(x[0]);
    }
    // The fuzzed records hold no logicals: switches come as numbers.
    bool flag(bool&) const override { return false; }

private:
    const Value& v_;
};

class Record final : public FieldRecord {
public:
    std::vector<std::string> names() const override {
        std::vector<std::string> out;
        for (const auto& [name, value] : fields) out.push_back(name);
        return out;
    }
    std::unique_ptr<FieldValue> field(const char* name) const override {
        const auto f = fields.find(name);
        if (f == fields.end()) return nullptr;
        return std::make_unique<View>(f->second);
    }
    std::map<std::string, Value> fields;
};

const char* const known_texts[] = {
    "sv",   "homoskedastic", "constant", "drifting", "smoother", "filter", "beta", "beta0", "Q",     "Sigma", "A",
    "logh", "logh0",         "W",        "logv",     "logv0",    "Wv",     "S",    "",      "garch", "store"};

// A value, or null for an absent one (form 0).
std::unique_ptr<Value> decode(Reader& in, int depth, std::size_t well_posed_count) {
    const std::uint8_t form = in.byte() % 5;
    if (form == 0) return nullptr;
    auto made = std::make_unique<Value>();
    Value& v = *made;
    switch (form) {
    case 1: {
        const std::uint8_t c = in.byte();
        const std::size_t count = c == 255 ? well_posed_count : c % 12;
        for (std::size_t i = 0; i < count; ++i) v.numbers.push_back(in.value());
        break;
    }
    case 2: {
        v.form = Value::Form::text;
        const std::uint8_t b = in.byte();
        if (b >= 0xF0) {
            for (int i = 0; i < b % 16; ++i) v.words.push_back(static_cast<char>(in.byte()));
        } else {
            v.words = known_texts[b % (sizeof known_texts / sizeof known_texts[0])];
        }
        break;
    }
    case 3: {
        v.form = Value::Form::list;
        const std::size_t count = in.byte() % 5;
        for (std::size_t i = 0; i < count; ++i) {
            std::unique_ptr<Value> item = depth < 3 ? decode(in, depth + 1, 1) : nullptr;
            v.items.push_back(item ? std::move(item) : std::make_unique<Value>(Value::of({0.0})));
        }
        break;
    }
    default: v.numbers.push_back(in.value()); break;  // 4: a scalar
    }
    return made;
}

// The well-posed prior of every model: identities and small variances.
Record well_posed_prior(const ModelDims& d, std::map<std::string, std::size_t>& counts) {
    const std::size_t K = static_cast<std::size_t>(d.K), n = static_cast<std::size_t>(d.n);
    Record r;
    auto identity = [](std::size_t m, double s) {
        std::vector<double> x(m * m, 0.0);
        for (std::size_t i = 0; i < m; ++i) x[i + i * m] = s;
        return x;
    };
    r.fields["b0"] = Value::of(std::vector<double>(K, 0.0));
    r.fields["P0"] = Value::of(identity(K, 1.0));
    r.fields["S_Q"] = Value::of(identity(K, 0.01));
    r.fields["nu_Q"] = Value::of({static_cast<double>(K) + 2});
    r.fields["S_S"] = Value::of(identity(n, 0.1));
    r.fields["nu_S"] = Value::of({static_cast<double>(n) + 2});
    r.fields["logh_mean"] = Value::of(std::vector<double>(n, -2.0));
    r.fields["logh_var"] = Value::of(std::vector<double>(n, 1.0));
    r.fields["S_W"] = Value::of(std::vector<double>(n, 0.02));
    r.fields["nu_W"] = Value::of({2.0});
    r.fields["B"] = Value::of(identity(K, 1.0));
    r.fields["logv_mean"] = Value::of(std::vector<double>(K, -6.0));
    r.fields["logv_var"] = Value::of(std::vector<double>(K, 1.0));
    r.fields["S_Wv"] = Value::of(std::vector<double>(K, 0.02));
    r.fields["nu_Wv"] = Value::of({2.0});
    Value a0, Va0;
    a0.form = Va0.form = Value::Form::list;
    for (std::size_t i = 0; i < n; ++i) {
        a0.items.push_back(std::make_unique<Value>(Value::of(std::vector<double>(i, 0.0))));
        Va0.items.push_back(std::make_unique<Value>(Value::of(identity(i, 1.0))));
    }
    r.fields["a0"] = a0;
    r.fields["Va0"] = Va0;
    for (const auto& [name, value] : r.fields) counts[name] = value.numbers.size();
    return r;
}

Record well_posed_settings() {
    Record r;
    r.fields["sweeps"] = Value::of({3.0});
    r.fields["burnin"] = Value::of({1.0});
    r.fields["seed"] = Value::of({1.0});
    return r;
}

std::vector<std::string> vocabulary(bool settings) {
    std::vector<std::string> names;
    if (settings)
        for (const char* s : tvpgibbs_setting_names) names.emplace_back(s);
    else
        for (const PriorField& f : tvpgibbs_prior_fields) names.emplace_back(f.name);
    names.emplace_back("no_such_field");
    return names;
}

void expect_refusal(const Failure& e) {
    if (e.kind() != FailureKind::InvalidArgument) {
        std::fprintf(stderr, "fuzz: Failure of kind %s: %s\n", mnemonic(e.kind()), e.what());
        fail("a reader's Failure that is not InvalidArgument");
    }
    if (e.what()[0] == '\0') fail("a refusal without a message");
}

// A short run of what was read, its outputs poisoned: every element must be
// written, or the run stop with a documented kind.
void run_short(const TvpgibbsInputs& in, const ModelDims& dims, const TvpgibbsStore& store) {
    std::vector<std::vector<double>> arrays;
    RunDraws draws;
    std::size_t total = 0;
    const std::vector<KeptArray> outputs = tvpgibbs_outputs(dims, store, in.run);
    for (const KeptArray& a : outputs) {
        std::size_t count = 1;
        for (std::size_t e : a.extents) count = checked_count(count, e);
        total += count;
        if (total > 200000) return;
    }
    arrays.reserve(outputs.size());
    for (const KeptArray& a : outputs) {
        std::size_t count = 1;
        for (std::size_t e : a.extents) count *= e;
        arrays.emplace_back(count, from_bits(unwritten_bits));
        draws.*(a.draws) = Doubles(arrays.back().data(), count);
    }
    IgnoreDiagnostics ignore;
    try {
        TVPGIBBS(in, dims, draws, ignore, [](const RunProgress& r) {
            if (progress_line(r).empty()) fail("an empty progress line");
        });
    } catch (const Failure& e) {
        const FailureKind k = e.kind();
        if (k != FailureKind::InvalidArgument && k != FailureKind::NotFactorisable &&
            k != FailureKind::SingularMatrix) {
            std::fprintf(stderr, "fuzz: Failure of kind %s: %s\n", mnemonic(k), e.what());
            fail("a run's Failure of a kind the sampler does not document");
        }
        return;
    }
    for (const std::vector<double>& a : arrays)
        for (double x : a)
            if (bits(x) == unwritten_bits) fail("an output element was left unwritten");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool one_thread = (set_thread_count(1), true);
    (void)one_thread;
    Reader in(data, size);
    const std::int32_t T = 1 + in.byte() % 4, n = 1 + in.byte() % 3, p = in.byte() % 3;
    const std::uint8_t mode = in.byte();
    const bool no_settings = (mode & 1) != 0, run = (mode & 2) != 0;
    const ModelDims dims = model_dims(T, n, p);

    std::map<std::string, std::size_t> counts;
    Record prior = well_posed_prior(dims, counts);
    Record settings = well_posed_settings();
    const std::vector<std::string> setting_names = vocabulary(true), prior_names = vocabulary(false);
    while (!in.done()) {
        const bool of_settings = in.byte() % 2 == 0;
        Record& record = of_settings ? settings : prior;
        const std::vector<std::string>& names = of_settings ? setting_names : prior_names;
        const std::string& name = names[in.byte() % names.size()];
        const std::size_t well_posed = counts.count(name) ? counts[name] : 1;
        std::unique_ptr<Value> v = decode(in, 0, well_posed);
        if (v)
            record.fields[name] = *v;
        else
            record.fields.erase(name);
    }

    TvpgibbsInputs inputs;
    PackedPriorRows rows;
    TvpgibbsStore store;
    try {
        store = read_tvpgibbs_settings(no_settings ? nullptr : &settings, inputs);
        read_tvpgibbs_prior(prior, dims, inputs, rows);
    } catch (const Failure& e) {
        expect_refusal(e);
        return 0;
    } catch (...) {
        fail("a reader's exception that is not a Failure");
    }

    // What was read is a model and a run.
    const RunSettings& r = inputs.run;
    if (!(r.sweeps >= 1 && r.burnin < r.sweeps && r.thin >= 1 && r.thin_path >= 1 && r.chains >= 1 && r.chains <= 4096))
        fail("settings read that describe no run");
    if (inputs.mixture != &omori_mixture && inputs.mixture != &kim_shephard_chib_mixture)
        fail("a mixture that is neither of the two");
    if (!(inputs.offset >= 0.0 && std::isfinite(inputs.offset))) fail("an offset read that is not a finite >= 0");
    SweepModel model;
    model.dims = dims;
    model.measurement = inputs.measurement;
    model.state_covariance = inputs.state_covariance;
    model.path = inputs.path;
    model.Y = ConstDoubles(nullptr, static_cast<std::size_t>(dims.n * dims.T));  // only sizes are checked
    model.Z = ConstDoubles(nullptr, static_cast<std::size_t>(dims.K * dims.n * dims.T));
    model.prior = inputs.prior;
    model.mixture = inputs.mixture;
    model.offset = inputs.offset;
    model.drifting_A = inputs.drifting_A;
    try {
        check_sweep_model(model);
    } catch (const Failure& e) {
        std::fprintf(stderr, "fuzz: %s\n", e.what());
        fail("a prior read that the sweep refuses");
    }
    if (!run || r.sweeps > 6 || r.chains > 2) return 0;

    // Data for the short run: a sine wave, Z_t = kron(I_n, x_t).
    const std::size_t K = static_cast<std::size_t>(dims.K), nn = static_cast<std::size_t>(n),
                      TT = static_cast<std::size_t>(T), k = K / nn;
    std::vector<double> Y(nn * TT), Z(K * nn * TT, 0.0);
    for (std::size_t e = 0; e < Y.size(); ++e) Y[e] = std::sin(0.9 * static_cast<double>(e) + 0.3);
    for (std::size_t t = 0; t < TT; ++t)
        for (std::size_t i = 0; i < nn; ++i) {
            double* x = Z.data() + i * k + i * K + t * K * nn;  // equation i's block of column i of slice t
            x[0] = 1.0;
            for (std::size_t l = 1; l < k; ++l) x[l] = t >= 1 ? Y[(l - 1) % nn + (t - 1) * nn] : 0.0;
        }
    inputs.Y = ConstDoubles(Y.data(), Y.size());
    inputs.Z = ConstDoubles(Z.data(), Z.size());
    run_short(inputs, dims, store);
    return 0;
}
