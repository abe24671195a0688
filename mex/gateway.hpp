// The host side of every plug-in: argument checks, views of host arrays,
// owned outputs, and the one place where host errors and warnings are raised.
//
// This folder is the only code that includes mex.h. A gateway reads like its
// argument table: check the counts, read the dimensions, view the inputs,
// create the outputs, run the routine, hand the outputs over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#if !defined(_WIN32)
#include <signal.h>
#endif

#include "mex.h"
#include "numeric/array.hpp"
#include "numeric/cancellation.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/failure.hpp"
#include "numeric/model_dims.hpp"

// The entry point is the only symbol a plug-in exports.
#if defined(__GNUC__)
#define TVP_MEX_EXPORT __attribute__((visibility("default")))
#else
#define TVP_MEX_EXPORT
#endif

namespace tvp::host {

// Every refusal below is a Failure of kind InvalidArgument whose rule names
// the identifier ("<plugin>:inputCount", …), thrown before any work is done.

// nrhs within [min_inputs, max_inputs] ("inputCount") and nlhs at most
// max_outputs ("outputCount").
void require_counts(int nrhs, int min_inputs, int max_inputs, int nlhs, int max_outputs);

// A dimension: an int32 scalar, or a real double scalar holding an exact
// integer in int32 range ("badDimension"); then the rule's minimum.
std::int32_t read_dimension(const mxArray* a, const DimensionRule& rule);

// T, n and p read by their rules, and the model's dimensions from them
// (model_dims()).
ModelDims read_model_dims(const mxArray* T, const mxArray* n, const mxArray* p);

// A real, full double array of any size ("notRealDouble"), viewed in place:
// the host's data is only read.
ConstDoubles read_array(const mxArray* a, const char* name);

// The same, holding at least the elements of its shape ("tooFewElements").
// An array whose dimensions are exactly those of its shape in another order
// (a transposed Y, Z given as K x T x n, ...) is read all the same, flat,
// and earns the warning "<plugin>:shape"; flat arrays, vectors, exact shapes
// and arrays with more elements than needed stay silent.
ConstDoubles read_array(const mxArray* a, const ModelDims& dims, const ArrayShape& shape, Diagnostics& warnings);

// A non-negative integer-valued real scalar of class double or of an integer
// class; doubles must be at most 2^53 so that the value is exact.
std::uint64_t read_seed(const mxArray* a, const char* name);

// A double output owned until it is handed to the host; destroyed with every
// other buffer if the call fails. Created uninitialised: the routine writes
// every element once (the fuzz target and the Octave tests of the plug-ins
// built with TVP_POISON_OUTPUTS check it), and a large one is backed by huge
// pages where the system allows.
class Output {
public:
    Output() = default;
    // `name` is the output's, for the storage stop: "insufficient virtual
    // memory (<bytes> bytes for <name>)".
    static Output matrix(std::size_t rows, std::size_t cols, const char* name);
    static Output array3(std::size_t d1, std::size_t d2, std::size_t d3, const char* name);
    // A matrix, or a 3-D array for a shape of three extents.
    static Output of(const ModelDims& dims, const ArrayShape& shape);
    // Output::of for output `slot` when the call asks for it (slot <
    // outputs_wanted(nlhs)), else none: an output nobody asked for is never
    // created, and the routine is handed an empty view for it.
    static Output wanted(int nlhs, int slot, const ModelDims& dims, const ArrayShape& shape);
    ~Output();
    Output(Output&& other) noexcept : array_(other.array_) { other.array_ = nullptr; }
    Output& operator=(Output&& other) noexcept;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // The output's elements; empty for an output not created.
    Doubles data() const;
    mxArray* release();

private:
    explicit Output(mxArray* a) : array_(a) {}
    mxArray* array_ = nullptr;
};

// How many outputs a call hands over: max(nlhs, 1) (the first goes to ans).
int outputs_wanted(int nlhs);

// Puts outputs[0 .. outputs_wanted(nlhs) − 1] into plhs; the rest are destroyed.
void deliver(int nlhs, mxArray* plhs[], Output* outputs, int count);

// Warnings gathered during a call and raised after it, when no working
// buffer is alive any more: the Diagnostics the gateways hand to the
// routines. Kept in host memory (mxMalloc), which the host reclaims by
// itself should a warning be turned into an error.
class Warnings final : public Diagnostics {
public:
    Warnings() = default;
    ~Warnings() override;
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;

    void warn(WarningKind kind, const std::string& text) override;
    // Raises every gathered warning as "<plugin>:<mnemonic of its kind>", in
    // the order they were met.
    void raise(const char* plugin);

private:
    struct Entry {
        WarningKind kind;
        char* text;
    };
    Entry* entries_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
};

namespace detail {
// The first thing of every call: the pool's workers are stopped when the
// host unloads the plug-in (mexAtExit), and a bad thread count is warned of
// once.
void begin_call(Warnings& warnings);
void record(char* id, std::size_t id_size, char* message, std::size_t message_size, const char* plugin,
            const char* mnemonic, const char* text);

// Ctrl-C during a call: while the window is open, an interrupt requests the
// call's cancellation, and the routine stops at its next period (a sampler
// run, before its next sweep) with a Failure of kind Cancelled, raised as
// "<plugin>:interrupted". Two ways, by host:
// - a host that counts interrupts itself, from a thread of its own that
//   waits for the signals (Octave: its interpreter's thread blocks SIGINT,
//   so no handler of ours would run): the cancellation follows that count,
//   looked up by name in the process once; the host then also handles the
//   interrupt as its own after the call;
// - otherwise a SIGINT handler of ours is in place for the call, and closing
//   puts the host's back; an interrupt that arrived after the routine's last
//   poll is then handed to the host by raising SIGINT again, as if it had
//   come just after the call. Where SIGINT was ignored, it stays ignored.
// Without POSIX signals (Windows) neither is there and a call runs to its end.
class InterruptWindow {
public:
    explicit InterruptWindow(Cancellation& cancellation);
    ~InterruptWindow();
    InterruptWindow(const InterruptWindow&) = delete;
    InterruptWindow& operator=(const InterruptWindow&) = delete;
    // Puts the host's handler back (once); true when an interrupt arrived
    // that the host has not seen (our own handler caught it).
    bool close();

private:
    Cancellation& cancellation_;
    Cancellation* enclosing_ = nullptr;  // the window of a call that called this one (a callback), if any
    bool handler_ = false;               // our SIGINT handler is in place
#if !defined(_WIN32)
    struct sigaction previous_ {};  // the host's handler
#endif
};

// Raises SIGINT for the host's own handler.
void hand_interrupt_to_host();
}  // namespace detail

// The entry point's guard. body(Warnings&) does the whole call; whatever it
// throws is turned into a host error raised here, after body's frame and all
// it owned are gone. The host's error call does not return.
template <class Body>
void run_guarded(const char* plugin, Body&& body) {
    char id[64];
    char message[1024];
    bool failed = false;
    bool interrupted = false;
    Warnings warnings;
    try {
        detail::begin_call(warnings);
        Cancellation cancellation;
        detail::InterruptWindow window(cancellation);
        try {
            CancellationScope scope(cancellation);
            body(warnings);
        } catch (...) {
            interrupted = window.close();
            throw;
        }
        interrupted = window.close();
    } catch (const Failure& e) {
        detail::record(id, sizeof id, message, sizeof message, plugin, e.mnemonic(), e.what());
        failed = true;
    } catch (const std::bad_alloc&) {
        detail::record(id, sizeof id, message, sizeof message, plugin, "outOfMemory", messages::out_of_memory);
        failed = true;
    } catch (const std::exception& e) {
        detail::record(id, sizeof id, message, sizeof message, plugin, "internal", e.what());
        failed = true;
    }
    // Warnings come first, as they were met before any stop.
    warnings.raise(plugin);
    if (failed) mexErrMsgIdAndTxt(id, "%s", message);
    // The routine finished before our handler's interrupt reached it: the host gets it now.
    if (interrupted) detail::hand_interrupt_to_host();
}

}  // namespace tvp::host
