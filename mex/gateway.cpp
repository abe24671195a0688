#include "mex/gateway.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include "numeric/pages.hpp"
#include "numeric/threads.hpp"

namespace tvp::host {

namespace {

Failure refused(const char* rule, const std::string& message) {
    return Failure(FailureKind::InvalidArgument, rule, message);
}

bool is_real_full(const mxArray* a) { return !mxIsComplex(a) && !mxIsSparse(a); }

}  // namespace

void require_counts(int nrhs, int min_inputs, int max_inputs, int nlhs, int max_outputs) {
    if (nrhs < min_inputs || nrhs > max_inputs) {
        std::string expected = min_inputs == max_inputs
                                   ? std::to_string(min_inputs)
                                   : std::to_string(min_inputs) + " or " + std::to_string(max_inputs);
        throw refused("inputCount", "Expected " + expected + " inputs; got " + std::to_string(nrhs) + ".");
    }
    if (nlhs > max_outputs)
        throw refused("outputCount",
                      "At most " + std::to_string(max_outputs) + " outputs; " + std::to_string(nlhs) + " requested.");
}

std::int32_t read_dimension(const mxArray* a, const DimensionRule& rule) {
    const std::string who = rule.name;
    if (mxGetNumberOfElements(a) != 1 || !is_real_full(a) || !(mxIsInt32(a) || mxIsDouble(a)))
        throw refused("badDimension", who + " must be an int32 scalar or a real double scalar holding an integer.");
    std::int32_t value = 0;
    if (mxIsInt32(a)) {
        std::memcpy(&value, mxGetData(a), sizeof value);
    } else {
        const double v = *mxGetPr(a);
        if (!(v >= -2147483648.0 && v <= 2147483647.0) || v != std::floor(v))
            throw refused("badDimension", who + " must hold an integer in int32 range.");
        value = static_cast<std::int32_t>(v);
    }
    require_dimension(rule, value);
    return value;
}

ModelDims read_model_dims(const mxArray* T, const mxArray* n, const mxArray* p) {
    const std::int32_t t = read_dimension(T, T_rule);
    const std::int32_t vars = read_dimension(n, n_rule);
    const std::int32_t lags = read_dimension(p, p_rule);
    return model_dims(t, vars, lags);
}

ConstDoubles read_array(const mxArray* a, const char* name) {
    if (!mxIsDouble(a) || !is_real_full(a))
        throw refused("notRealDouble", std::string(name) + " must be a real, full double array.");
    return ConstDoubles(mxGetPr(a), mxGetNumberOfElements(a));
}

ConstDoubles read_array(const mxArray* a, const ModelDims& dims, const ArrayShape& shape, Diagnostics& warnings) {
    const ConstDoubles view = read_array(a, shape.name);
    require_elements(view, dims, shape);

    const mwSize rank = mxGetNumberOfDimensions(a);
    const mwSize* given = mxGetDimensions(a);
    const std::vector<std::size_t> g(given, given + rank);
    const std::string warning = permuted_shape_warning(dims, shape, view.size, g.data(), g.size());
    if (!warning.empty()) warnings.warn(WarningKind::Shape, warning);
    return view;
}

std::uint64_t read_seed(const mxArray* a, const char* name) {
    const std::string who = name;
    const std::string rule = who + " must be a non-negative integer-valued real scalar.";
    // The class is checked before the data are touched: Octave aborts the
    // process when asked for the data of a function handle.
    if (mxGetNumberOfElements(a) != 1 || !is_real_full(a) || !mxIsNumeric(a)) throw refused("badSeed", rule);
    const void* data = mxGetData(a);
    auto from_signed = [&](long long v) -> std::uint64_t {
        if (v < 0) throw refused("badSeed", rule);
        return static_cast<std::uint64_t>(v);
    };
    switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: {
        const double v = *static_cast<const double*>(data);
        if (!(v >= 0.0 && v <= 9007199254740992.0) || v != std::floor(v))
            throw refused("badSeed", who + " must be a non-negative integer of at most 2^53 when given as a double.");
        return static_cast<std::uint64_t>(v);
    }
    case mxINT8_CLASS: return from_signed(*static_cast<const std::int8_t*>(data));
    case mxINT16_CLASS: return from_signed(*static_cast<const std::int16_t*>(data));
    case mxINT32_CLASS: return from_signed(*static_cast<const std::int32_t*>(data));
    case mxINT64_CLASS: return from_signed(*static_cast<const std::int64_t*>(data));
    case mxUINT8_CLASS: return *static_cast<const std::uint8_t*>(data);
    case mxUINT16_CLASS: return *static_cast<const std::uint16_t*>(data);
    case mxUINT32_CLASS: return *static_cast<const std::uint32_t*>(data);
    case mxUINT64_CLASS: return *static_cast<const std::uint64_t*>(data);
    default: throw refused("badSeed", rule);
    }
}

namespace {

// An output array the host cannot allocate is working storage that cannot be
// obtained. Octave reports it by throwing its own error out of mxCreate*,
// which would otherwise leave the call as "<plugin>:internal"; a null handle
// means the same.
template <class Create>
mxArray* created(Create create, std::size_t elements, const char* name) {
    mxArray* a = nullptr;
    try {
        a = create();
    } catch (const std::exception&) {
        a = nullptr;
    }
    if (a == nullptr)
        throw Failure(FailureKind::OutOfMemory, messages::out_of_memory_for(elements * sizeof(double), name));
    return a;
}

// An output just created: huge pages advised for a large one; in a build
// with TVP_POISON_OUTPUTS, every element set to unwritten_bits.
mxArray* prepared(mxArray* a) {
    const std::size_t count = mxGetNumberOfElements(a);
    double* data = mxGetPr(a);
    advise_huge_pages(data, count * sizeof(double));
#ifdef TVP_POISON_OUTPUTS
    for (std::size_t i = 0; i < count; ++i) std::memcpy(data + i, &unwritten_bits, sizeof(double));
#endif
    return a;
}

}  // namespace

Output Output::matrix(std::size_t rows, std::size_t cols, const char* name) {
    return Output(prepared(created(
        [&] {
            return mxCreateUninitNumericMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxDOUBLE_CLASS,
                                               mxREAL);
        },
        rows * cols, name)));
}

Output Output::array3(std::size_t d1, std::size_t d2, std::size_t d3, const char* name) {
    const mwSize dims[3] = {static_cast<mwSize>(d1), static_cast<mwSize>(d2), static_cast<mwSize>(d3)};
    return Output(prepared(
        created([&] { return mxCreateUninitNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL); }, d1 * d2 * d3, name)));
}

Output Output::of(const ModelDims& dims, const ArrayShape& shape) {
    element_count(dims, shape);  // countable, or SizeOverflow
    const ShapeSizes s = shape_sizes(dims, shape);
    return s.rank == 3 ? array3(s.size[0], s.size[1], s.size[2], shape.name) : matrix(s.size[0], s.size[1], shape.name);
}

Output Output::wanted(int nlhs, int slot, const ModelDims& dims, const ArrayShape& shape) {
    return slot < outputs_wanted(nlhs) ? of(dims, shape) : Output();
}

Output::~Output() {
    if (array_ != nullptr) mxDestroyArray(array_);
}

Output& Output::operator=(Output&& other) noexcept {
    if (this != &other) {
        if (array_ != nullptr) mxDestroyArray(array_);
        array_ = other.array_;
        other.array_ = nullptr;
    }
    return *this;
}

Doubles Output::data() const {
    return array_ == nullptr ? Doubles() : Doubles(mxGetPr(array_), mxGetNumberOfElements(array_));
}

mxArray* Output::release() {
    mxArray* a = array_;
    array_ = nullptr;
    return a;
}

int outputs_wanted(int nlhs) { return nlhs < 1 ? 1 : nlhs; }

void deliver(int nlhs, mxArray* plhs[], Output* outputs, int count) {
    const int wanted = outputs_wanted(nlhs);
    for (int i = 0; i < count && i < wanted; ++i) plhs[i] = outputs[i].release();
}

Warnings::~Warnings() {
    for (std::size_t i = 0; i < count_; ++i) mxFree(entries_[i].text);
    if (entries_ != nullptr) mxFree(entries_);
}

namespace {

// Host memory for the warning queue, or std::bad_alloc, which the guard
// turns into "<plugin>:outOfMemory": Octave reports an allocation it cannot
// make by throwing its own error out of mxMalloc and mxRealloc, which
// would otherwise end the call as "<plugin>:internal"; a null pointer means
// the same.
template <class Allocate>
void* host_memory(Allocate allocate) {
    void* p = nullptr;
    try {
        p = allocate();
    } catch (const std::exception&) {
        p = nullptr;
    }
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void Warnings::warn(WarningKind kind, const std::string& text) {
    if (count_ == capacity_) {
        const std::size_t capacity = capacity_ == 0 ? 8 : 2 * capacity_;
        void* grown = host_memory([&] { return mxRealloc(entries_, capacity * sizeof(Entry)); });
        entries_ = static_cast<Entry*>(grown);
        capacity_ = capacity;
    }
    char* copy = static_cast<char*>(host_memory([&] { return mxMalloc(text.size() + 1); }));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    entries_[count_++] = Entry{kind, copy};
}

void Warnings::raise(const char* plugin) {
    char id[64];
    for (std::size_t i = 0; i < count_; ++i) {
        std::snprintf(id, sizeof id, "%s:%s", plugin, mnemonic(entries_[i].kind));
        mexWarnMsgIdAndTxt(id, "%s", entries_[i].text);
    }
}

namespace {

// Called by the host when it unloads the plug-in (clear mex, clear all, the
// end of the session): no call runs then, so the pool's workers can end.
void stop_workers() { stop_thread_pool(); }

}  // namespace

namespace detail {
void begin_call(Warnings& warnings) {
    mexAtExit(stop_workers);
    const std::string problem = take_thread_count_warning();
    if (!problem.empty()) warnings.warn(WarningKind::BadThreadCount, problem);
}

void record(char* id, std::size_t id_size, char* message, std::size_t message_size, const char* plugin,
            const char* mnemonic, const char* text) {
    std::snprintf(id, id_size, "%s:%s", plugin, mnemonic);
    std::snprintf(message, message_size, "%s", text);
}
}  // namespace detail

}  // namespace tvp::host

namespace tvp::host::detail {

namespace {

// The open window's cancellation, for the handler: one at a time, since a
// host runs one plug-in call at a time on its interpreter's thread (a
// callback's call nests inside and puts the enclosing one back when done).
std::atomic<Cancellation*> open_window{nullptr};
static_assert(std::atomic<Cancellation*>::is_always_lock_free, "the handler's load must be lock-free");

#if !defined(_WIN32)
extern "C" void request_cancellation(int) {
    Cancellation* c = open_window.load();
    if (c != nullptr) c->request();
}

// Octave's count of interrupts not yet handled (liboctave exports it with C
// linkage), or null in another host.
const volatile std::sig_atomic_t* host_interrupt_count() {
    static const auto* count =
        static_cast<const volatile std::sig_atomic_t*>(dlsym(RTLD_DEFAULT, "octave_interrupt_state"));
    return count;
}
#endif

}  // namespace

InterruptWindow::InterruptWindow(Cancellation& cancellation) : cancellation_(cancellation) {
#if !defined(_WIN32)
    if (const auto* count = host_interrupt_count()) {
        cancellation_.follow(count);
        return;
    }
    struct sigaction ours {};
    ours.sa_handler = request_cancellation;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_RESTART;
    enclosing_ = open_window.exchange(&cancellation_);
    if (sigaction(SIGINT, &ours, &previous_) != 0) {
        open_window.store(enclosing_);
        return;
    }
    if (previous_.sa_handler == SIG_IGN) {
        sigaction(SIGINT, &previous_, nullptr);
        open_window.store(enclosing_);
        return;
    }
    handler_ = true;
#endif
}

InterruptWindow::~InterruptWindow() { close(); }

bool InterruptWindow::close() {
    if (!handler_) return false;
    handler_ = false;
#if !defined(_WIN32)
    sigaction(SIGINT, &previous_, nullptr);
    open_window.store(enclosing_);
#endif
    return cancellation_.requested();
}

void hand_interrupt_to_host() {
#if !defined(_WIN32)
    raise(SIGINT);
#endif
}

}  // namespace tvp::host::detail
