// Coverage-guided fuzzing of the routines (libFuzzer, with
// AddressSanitizer and UndefinedBehaviorSanitizer).
//
// Each input is one call of one routine. Its bytes give, in order:
//   byte 0   the routine: 0 VEXLO, 1 TRAMID, 2 QUORVEL, 3 PLINDOR, 4 VEXSIM,
//            5 TRAMSIM (mod 6)
//   byte 1   bit 0: 0 = patch mode, 1 = full mode; bits 1..4: the array
//            (1-based, inputs then outputs) handed over one element short,
//            0 = none; bit 5: the optional outputs not asked for (the
//            filters' Ptt, Ptt1, rcondF, loglik; the smoothers' loglik,
//            rcondF and jitters)
//   byte 2   T = b mod 7 − 1 (−1..5); for PLINDOR the order m = b mod 14 − 1
//   byte 3   n = b mod 5 − 1 (−1..3)
//   byte 4   p = b mod 4 − 1 (−1..2)
//   byte 5   the seed of the normal stream (QUORVEL, VEXSIM, TRAMSIM)
// then the values. Full mode: every element of every input array, in order,
// is one value; past the end of the input, 0.0. Patch mode: the inputs start
// from a well-posed call and each patch is (array byte, position as two
// bytes, value).
// A value is one tag byte t and what follows it:
//   t < 0x80          (t − 64) / 8, a small number with few bits
//   0x80 ≤ t < 0xC0   specials[t mod 32]: NaN, ±∞, ±0, subnormals, 1e308, …
//   t ≥ 0xC0          the next 8 bytes as the bits of a double
// Dimensions are small so that every run is fast (K ≤ 21, T ≤ 5, m ≤ 12).
//
// Each array is its own exact-size vector, so a read or write past its
// extent is caught by AddressSanitizer. A call must either return with the
// promises of its routine kept or throw a Failure of a kind its routine
// documents; anything else aborts, and libFuzzer keeps the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <limits>
#include <vector>

#include "fuzz_input.hpp"
#include "numeric/array.hpp"
#include "numeric/failure.hpp"
#include "numeric/normal_stream.hpp"
#include "plindor/plindor.hpp"
#include "quorvel/quorvel.hpp"
#include "tramid/tramid.hpp"
#include "tramsim/tramsim.hpp"
#include "vexlo/vexlo.hpp"
#include "vexsim/vexsim.hpp"

namespace {

using namespace tvp;

using fuzz::bits;
using fuzz::fail;
using fuzz::from_bits;
using fuzz::Reader;

// Every output element starts as unwritten_bits (numeric/array.hpp); one
// left over after a successful call is an element the routine did not
// write. The decoder never produces it (fuzz_input.hpp).

// One array of a call: its values, whether it is an output, and whether
// the routine may be handed it empty (an output not asked for).
struct Array {
    std::vector<double> values;
    bool output = false;
    bool optional = false;
};

// The arrays of one call, inputs then outputs, each of the element count the
// call needs; the one chosen by `trim` (1-based) one element short.
class Arrays {
public:
    Array& add(std::size_t count, bool output, bool optional = false) {
        arrays_.push_back(
            Array{std::vector<double>(count, output ? from_bits(unwritten_bits) : 0.0), output, optional});
        return arrays_.back();
    }
    std::size_t size() const { return arrays_.size(); }
    Array& operator[](std::size_t i) { return arrays_[i]; }

    void trim(unsigned which) {
        if (which >= 1 && which <= arrays_.size() && !arrays_[which - 1].values.empty()) {
            Array& a = arrays_[which - 1];
            a.values.pop_back();
            a.values.shrink_to_fit();
            trimmed_ = !(a.optional && a.values.empty());  // an optional array of one element is now not asked for
        }
    }
    bool trimmed() const { return trimmed_; }

    // Full mode: every input element from the reader. Patch mode: patches of
    // the well-posed values until the input ends.
    void decode(Reader& in, bool full) {
        std::vector<std::size_t> inputs;
        for (std::size_t i = 0; i < arrays_.size(); ++i)
            if (!arrays_[i].output) inputs.push_back(i);
        if (inputs.empty()) return;
        if (full) {
            for (std::size_t i : inputs)
                for (double& x : arrays_[i].values) x = in.value();
            return;
        }
        while (!in.done()) {
            std::vector<double>& a = arrays_[inputs[in.byte() % inputs.size()]].values;
            const std::size_t at = static_cast<std::size_t>(in.byte()) << 8 | in.byte();
            const double v = in.value();
            if (!a.empty()) a[at % a.size()] = v;
        }
    }

    // Every output element was written.
    void require_written() const {
        for (const Array& a : arrays_)
            if (a.output)
                for (double x : a.values)
                    if (bits(x) == unwritten_bits) fail("an output element was left unwritten");
    }

    ConstDoubles in(std::size_t i) { return ConstDoubles(arrays_[i].values.data(), arrays_[i].values.size()); }
    Doubles out(std::size_t i) { return Doubles(arrays_[i].values.data(), arrays_[i].values.size()); }

private:
    std::vector<Array> arrays_;
    bool trimmed_ = false;
};

std::size_t extent(long long x) { return x > 0 ? static_cast<std::size_t>(x) : 0; }

// Well-posed starting values, the small call of the Octave tests grown to
// any n, p, T: sin and cos for data, identities for covariances.
void fill_sin(std::vector<double>& a, double scale) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = scale * std::sin(static_cast<double>(i + 1));
}
void fill_cos(std::vector<double>& a, double scale) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = scale * std::cos(static_cast<double>(i + 1));
}
void fill_constant(std::vector<double>& a, double v) {
    for (double& x : a) x = v;
}
// Every order × order slice: diag on the diagonal, upper above it, 0 below.
void fill_slices(std::vector<double>& a, std::size_t order, double diag, double upper) {
    if (order == 0) return;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const std::size_t e = k % (order * order), i = e % order, j = e / order;
        a[k] = i == j ? diag : i < j ? upper : 0.0;
    }
}

// A deviate source that counts what it hands out.
class CountingStream final : public DeviateSource {
public:
    explicit CountingStream(std::uint64_t seed) : stream_(seed) {}
    void fill(double* out, std::size_t count) override {
        stream_.fill(out, count);
        count_ += count;
    }
    std::size_t count() const { return count_; }

private:
    NormalStream stream_;
    std::size_t count_ = 0;
};

bool one_of(FailureKind kind, std::initializer_list<FailureKind> allowed) {
    for (FailureKind k : allowed)
        if (k == kind) return true;
    return false;
}

// The kinds each routine's header documents.
using Kind = FailureKind;
const std::initializer_list<Kind> filter_failures = {Kind::SingularMatrix, Kind::BadOrder, Kind::InvalidArgument,
                                                     Kind::SizeOverflow};
const std::initializer_list<Kind> sampler_failures = {Kind::SingularMatrix, Kind::NotFactorisable,
                                                      Kind::InvalidArgument};
const std::initializer_list<Kind> factor_failures = {Kind::NotFactorisable, Kind::InvalidArgument};
const std::initializer_list<Kind> smoother_failures = {Kind::SingularMatrix, Kind::NotFactorisable,
                                                       Kind::InvalidArgument, Kind::BadOrder, Kind::SizeOverflow};

// Runs call(); a Failure must be of an allowed kind and carry a message, and
// a bad dimension or a short array must end in a Failure.
template <class Call>
void expect_documented(Call&& call, std::initializer_list<FailureKind> allowed, bool must_fail) {
    try {
        call();
    } catch (const Failure& e) {
        if (!one_of(e.kind(), allowed)) {
            std::fprintf(stderr, "core_fuzz: Failure of kind %s: %s\n", mnemonic(e.kind()), e.what());
            fail("a Failure of a kind the routine does not document");
        }
        if (e.what()[0] == '\0') fail("a Failure without a message");
        return;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "core_fuzz: %s\n", e.what());
        fail("an exception that is not a Failure");
    } catch (...) {
        fail("an exception that is not a std::exception");
    }
    if (must_fail) fail("a bad dimension or a short array was accepted");
}

// The inputs of a filter's call, in call order (Y, Z, then B and V or Q,
// then A, H, b0, P0), from well-posed values; slot numbers index this list
// (B or Q is slot 2, V slot 3). Returns the measurement inputs' views once
// the values are final.
struct ModelSlots {
    std::size_t A;  // A, H, b0, P0 follow in turn
    MeasurementInputs measurement(Arrays& a) const {
        return {a.in(0), a.in(1), a.in(A), a.in(A + 1), a.in(A + 2), a.in(A + 3)};
    }
};

ModelSlots add_model_inputs(Arrays& a, bool vexlo_form, std::size_t t, std::size_t nn, std::size_t k) {
    fill_sin(a.add(nn * t, false).values, 1.0);      // 0 Y
    fill_cos(a.add(k * nn * t, false).values, 0.5);  // 1 Z
    if (vexlo_form) {
        fill_slices(a.add(k * k, false).values, k, 1.0, 0.1);  // 2 B
        fill_constant(a.add((t + 1) * k, false).values, 0.1);  // 3 V
    } else {
        fill_slices(a.add(k * k, false).values, k, 0.01, 0.0);  // 2 Q
    }
    const ModelSlots slots{vexlo_form ? std::size_t(4) : std::size_t(3)};
    fill_slices(a.add(nn * nn, false).values, nn, 1.0, 0.3);  // A
    fill_constant(a.add((t + 1) * nn, false).values, 1.0);    // H
    a.add(k, false);                                          // b0
    fill_slices(a.add(k * k, false).values, k, 1.0, 0.0);     // P0
    return slots;
}

void run_filter(bool vexlo, Reader& in, bool full, unsigned trim, bool lean, std::int32_t T, std::int32_t n,
                std::int32_t p) {
    const long long K = static_cast<long long>(n) * (static_cast<long long>(n) * p + 1);
    const std::size_t t = extent(T), nn = extent(n), k = extent(K);
    Arrays a;
    const ModelSlots slots = add_model_inputs(a, vexlo, t, nn, k);
    const std::size_t slot_Btt = a.size();
    a.add(k * t, true);            // Btt
    a.add(k * k * t, true, true);  // Ptt, optional
    a.add(k * k * t, true, true);  // Ptt1, optional
    a.add(t, true, true);          // rcondF, optional
    a.add(t, true, true);          // loglik, optional
    a.decode(in, full);
    // Outputs not asked for are handed over empty (before the trim, which
    // then has nothing to shorten there).
    if (lean)
        for (std::size_t slot = slot_Btt + 1; slot <= slot_Btt + 4; ++slot) a[slot].values.clear();
    a.trim(trim);
    const bool bad = T < 1 || n < 1 || p < 0 || a.trimmed();

    const MeasurementInputs m = slots.measurement(a);
    const FilterOutputs out{a.out(slot_Btt), a.out(slot_Btt + 1), a.out(slot_Btt + 2), a.out(slot_Btt + 3),
                            a.out(slot_Btt + 4)};
    IgnoreDiagnostics ignore;
    expect_documented(
        [&] {
            if (vexlo)
                VEXLO(VexloInputs{m, a.in(2), a.in(3)}, T, n, p, out, ignore);
            else
                TRAMID(TramidInputs{m, a.in(2)}, T, n, p, out, ignore);
            a.require_written();  // one condition estimate of F per period among them
        },
        filter_failures, bad);
}

void run_sampler(Reader& in, bool full, unsigned trim, std::uint8_t seed, std::int32_t T, std::int32_t n,
                 std::int32_t p) {
    const long long K = static_cast<long long>(n) * (static_cast<long long>(n) * p + 1);
    const std::size_t t = extent(T), k = extent(K);
    Arrays a;
    fill_sin(a.add(k * t, false).values, 1.0);                 // 0 Btt
    fill_slices(a.add(k * k * t, false).values, k, 1.0, 0.0);  // 1 Ptt
    fill_slices(a.add(k * k * t, false).values, k, 2.0, 0.0);  // 2 Ptt1
    a.add(k * t, true);                                        // 3 Bdraw
    a.add(t, true);                                            // 4 Jflag
    a.add(t, true);                                            // 5 Jval
    a.add(t, true);                                            // 6 rcond
    a.decode(in, full);
    a.trim(trim);
    const bool bad = T < 1 || n < 1 || p < 0 || a.trimmed();

    CountingStream deviates(seed);
    IgnoreDiagnostics ignore;
    const QuorvelOutputs out{a.out(3), a.out(4), a.out(5), a.out(6)};
    expect_documented(
        [&] {
            QUORVEL(QuorvelInputs{a.in(0), a.in(1), a.in(2)}, T, n, p, deviates, out, ignore);
            a.require_written();
            if (deviates.count() != k * t) fail("not K*T deviates taken");
            for (std::size_t i = 0; i < t; ++i) {
                const double flag = out.Jflag[i], jitter = out.Jval[i];
                if (flag != 0.0 && flag != 1.0) fail("a jitter flag that is neither 0 nor 1");
                if ((flag == 1.0) != (jitter != 0.0)) fail("a jitter flag that disagrees with its jitter");
                if (!(jitter >= 0.0)) fail("a negative or NaN jitter");
            }
            if (!std::isnan(out.rcond[t - 1])) fail("a condition estimate for period T, which inverts nothing");
        },
        sampler_failures, bad);
}

void run_smoother(bool vexsim, Reader& in, bool full, unsigned trim, bool lean, std::uint8_t seed, std::int32_t T,
                  std::int32_t n, std::int32_t p) {
    const long long K = static_cast<long long>(n) * (static_cast<long long>(n) * p + 1);
    const std::size_t t = extent(T), nn = extent(n), k = extent(K);
    Arrays a;
    const ModelSlots slots = add_model_inputs(a, vexsim, t, nn, k);  // the filters' inputs
    const std::size_t slot_Bdraw = a.size();
    a.add(k * t, true);                 // Bdraw
    a.add(t, true, true);               // loglik, optional
    a.add(t, true, true);               // rcondF, optional
    a.add(1, true, true);               // jitterP0, optional
    if (!vexsim) a.add(1, true, true);  // jitterQ, optional
    a.decode(in, full);
    if (lean)
        for (std::size_t slot = slot_Bdraw + 1; slot < a.size(); ++slot) a[slot].values.clear();
    a.trim(trim);
    const bool bad = T < 1 || n < 1 || p < 0 || a.trimmed();

    const MeasurementInputs m = slots.measurement(a);
    const SmootherOutputs out{a.out(slot_Bdraw), a.out(slot_Bdraw + 1), a.out(slot_Bdraw + 2), a.out(slot_Bdraw + 3)};
    CountingStream deviates(seed);
    IgnoreDiagnostics ignore;
    expect_documented(
        [&] {
            if (vexsim)
                VEXSIM(VexloInputs{m, a.in(2), a.in(3)}, T, n, p, deviates, out, ignore);
            else
                TRAMSIM(TramidInputs{m, a.in(2)}, T, n, p, deviates, TramsimOutputs{out, a.out(slot_Bdraw + 4)},
                        ignore);
            a.require_written();
            if (deviates.count() != k + t * (k + nn)) fail("not K + T*(K + n) deviates taken");
            for (std::size_t j = slot_Bdraw + 3; j < a.size(); ++j)
                for (double jitter : a[j].values)
                    if (!(jitter >= 0.0)) fail("a negative or NaN jitter");
        },
        smoother_failures, bad);
}

void run_factor(Reader& in, bool full, unsigned trim, std::int32_t m) {
    const std::size_t order = extent(m);
    Arrays a;
    std::vector<double>& C = a.add(order * order, false).values;  // 0 C
    fill_slices(C, order, 4.0, 1.0);
    a.add(order * order, true);  // 1 W
    a.decode(in, full);
    a.trim(trim);
    const bool bad = m < 0 || a.trimmed();

    expect_documented(
        [&] {
            IgnoreDiagnostics ignore;
            const JitterOutcome outcome = PLINDOR(a.in(0), m, a.out(1), ignore);
            a.require_written();
            const std::vector<double>& W = a[1].values;
            for (std::size_t j = 0; j < order; ++j)
                for (std::size_t i = 0; i < order; ++i) {
                    const double w = W[i + j * order];
                    if (i < j && bits(w) != 0) fail("an element above the diagonal that is not +0.0");
                    if (i == j && !(w > 0.0)) fail("a diagonal element of the factor that is not positive");
                }
            if (order > 0 && outcome.passes < 1) fail("a factor without a pass");
            if (outcome.jitter != 0.0 && !(outcome.jitter > 0.0)) fail("a negative or NaN jitter");
        },
        factor_failures, bad);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const unsigned routine = in.byte() % 6;
    const std::uint8_t mode = in.byte();
    const std::uint8_t dim0 = in.byte(), dim1 = in.byte(), dim2 = in.byte();
    const std::uint8_t seed = in.byte();
    const bool full = (mode & 1) != 0;
    const unsigned trim = (mode >> 1) & 0xF;
    const std::int32_t T = dim0 % 7 - 1, n = dim1 % 5 - 1, p = dim2 % 4 - 1;
    switch (routine) {
    case 0: run_filter(true, in, full, trim, (mode & 0x20) != 0, T, n, p); break;
    case 1: run_filter(false, in, full, trim, (mode & 0x20) != 0, T, n, p); break;
    case 2: run_sampler(in, full, trim, seed, T, n, p); break;
    case 3: run_factor(in, full, trim, dim0 % 14 - 1); break;
    case 4: run_smoother(true, in, full, trim, (mode & 0x20) != 0, seed, T, n, p); break;
    default: run_smoother(false, in, full, trim, (mode & 0x20) != 0, seed, T, n, p); break;
    }
    return 0;
}
