// tvpmex._core: the Python host of the plug-ins' routines, the counterpart of
// mex/ for numpy arrays. The package tvpmex (python/tvpmex/) is the user's
// API above it; this module is only called from there.
//
// The jobs are those of the MEX host: read the dimensions and the arrays by
// the rules of numeric/model_dims.hpp (float64 arrays viewed in place when
// they are in Fortran order, as Octave's are), create the outputs (numpy
// arrays in Fortran order, of the shapes Octave's have), gather the warnings
// as a queue, and turn a Failure into the host's error — tvpmex.TvpError
// with the identifier "<routine>:<mnemonic>" — after every working buffer is
// gone. Besides, the computation runs with the GIL released, and a Ctrl-C
// pressed meanwhile stops it at the next period (numeric/cancellation.hpp)
// and is raised as KeyboardInterrupt.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "forecast/forecast.hpp"
#include "numeric/cancellation.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/failure.hpp"
#include "numeric/model_dims.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/pages.hpp"
#include "numeric/sizes.hpp"
#include "numeric/threads.hpp"
#include "plindor/plindor.hpp"
#include "quorvel/quorvel.hpp"
#include "tramid/tramid.hpp"
#include "tramsim/tramsim.hpp"
#include "tvpgibbs/tvpgibbs.hpp"
#include "vexlo/vexlo.hpp"
#include "vexsim/vexsim.hpp"

namespace py = pybind11;

namespace tvp::python {

namespace {

Failure refused(const char* rule, const std::string& message) {
    return Failure(FailureKind::InvalidArgument, rule, message);
}

// What tvpmex._errors lends the module at import: the error class, the
// function that raises one warning by its identifier and the one that prints
// a progress line; and what numpy and collections.abc lend.
struct HostHooks {
    py::object error;     // TvpError(identifier, message)
    py::object warn;      // _warn(identifier, message)
    py::object progress;  // _progress(line): a progress line to sys.stdout
    py::object asarray, numpy_bool, mapping;
    unsigned long main_thread = 0;
};

HostHooks& hooks() {
    static HostHooks* h = new HostHooks();  // never destroyed: it outlives the interpreter's teardown order
    return *h;
}

// The warnings of a call, kept until the call is over and the GIL is held
// again: then they are raised through warnings.warn, in the order met.
class Warnings final : public Diagnostics {
public:
    void warn(WarningKind kind, const std::string& text) override { entries_.emplace_back(kind, text); }

    // Raises each as "<routine>:<mnemonic>"; a warning turned into an error
    // by a filter propagates as that exception.
    void raise(const char* routine) const {
        for (const auto& [kind, text] : entries_) hooks().warn(std::string(routine) + ":" + mnemonic(kind), text);
    }

private:
    std::vector<std::pair<WarningKind, std::string>> entries_;
};

// numpy's flags of an array that can be viewed as Octave holds its data:
// Fortran-contiguous, aligned, in the machine's byte order.
constexpr int npy_f_contiguous = 0x0002, npy_aligned = 0x0100, npy_not_swapped = 0x0200;
constexpr int viewable = npy_f_contiguous | npy_aligned | npy_not_swapped;

// The arrays a call reads: each converted one is kept alive here until the
// call ends.
class ArrayReader {
public:
    // A real float64 array of any size, viewed in place when viewable,
    // else copied into Fortran order (same shape, same values at the same
    // indices). Other numpy dtypes are refused ("notRealDouble"); Python
    // numbers and sequences of them are converted as numpy.asarray reads
    // them.
    ConstDoubles read(py::handle obj, const char* name, std::vector<std::size_t>& dims) {
        std::string refusal;
        py::array a;
        if (!float64_array(obj, name, a, refusal)) throw refused("notRealDouble", refusal);
        dims.assign(a.shape(), a.shape() + a.ndim());
        return ConstDoubles(static_cast<const double*>(a.data()), static_cast<std::size_t>(a.size()));
    }

    // The same without a refusal: false for what read() refuses.
    bool try_read(py::handle obj, ConstDoubles& out) {
        std::string refusal;
        py::array a;
        if (!float64_array(obj, "", a, refusal)) return false;
        out = ConstDoubles(static_cast<const double*>(a.data()), static_cast<std::size_t>(a.size()));
        return true;
    }

    // The same, holding at least the elements of its shape
    // ("tooFewElements"), with the shape warning of an array of the shape's
    // extents in another order.
    ConstDoubles read(py::handle obj, const ModelDims& dims, const ArrayShape& shape, Diagnostics& warnings) {
        std::vector<std::size_t> given;
        const ConstDoubles view = read(obj, shape.name, given);
        require_elements(view, dims, shape);
        const std::string warning = permuted_shape_warning(dims, shape, view.size, given.data(), given.size());
        if (!warning.empty()) warnings.warn(WarningKind::Shape, warning);
        return view;
    }

private:
    // obj as a float64 array `a` viewable in place, converted (and kept)
    // when need be; false and the refusal's text for what is refused.
    bool float64_array(py::handle obj, const char* name, py::array& a, std::string& refusal) {
        if (py::isinstance<py::array>(obj)) {
            a = py::reinterpret_borrow<py::array>(obj);
            const py::dtype dt = a.dtype();
            if (dt.kind() != 'f' || dt.itemsize() != 8) {
                refusal = std::string(name) + " must be a real float64 array; it is " +
                          py::str(dt.attr("name")).cast<std::string>() + " (convert it with .astype(float)).";
                return false;
            }
        } else {
            try {
                a = hooks().asarray(obj);
            } catch (const py::error_already_set&) {  // ragged sequences, objects numpy cannot read
                refusal = std::string(name) + " must be a real float64 array; numpy cannot read it as an array.";
                return false;
            }
            const char kind = a.dtype().kind();
            if (kind != 'f' && kind != 'i' && kind != 'u') {
                refusal = std::string(name) + " must be a real float64 array; it reads as " +
                          py::str(a.dtype().attr("name")).cast<std::string>() + ".";
                return false;
            }
        }
        if ((a.flags() & viewable) != viewable || a.dtype().itemsize() != 8 || a.dtype().kind() != 'f') {
            a = py::array_t<double, py::array::f_style | py::array::forcecast>::ensure(a);
            if (!a) throw py::error_already_set();
        }
        // Every array read is held until the call ends, numpy.asarray's of
        // a number or a list (no one else holds it) as well as a conversion.
        kept_.push_back(a);
        return true;
    }

    std::vector<py::array> kept_;
};

// An integer given as a Python int, a numpy integer, a float holding an
// exact integer (as Octave passes its dimensions) or a one-element array of
// those. `what` is the rule's text; values out of [lowest, highest] are
// refused with it as well.
template <class Int>
Int read_integer(py::handle obj, const char* rule, const std::string& what, double lowest, double highest) {
    // Booleans are not numbers here, as logical is not in Octave.
    if (PyBool_Check(obj.ptr()) || py::isinstance(obj, hooks().numpy_bool)) throw refused(rule, what);
    if (py::isinstance<py::array>(obj)) {
        const py::array a = py::reinterpret_borrow<py::array>(obj);
        const char kind = a.dtype().kind();
        // Integers of any width; of the floats, float64 only (as Octave takes
        // double and not single).
        if (a.size() != 1 || !(kind == 'i' || kind == 'u' || (kind == 'f' && a.itemsize() == 8)))
            throw refused(rule, what);
        return read_integer<Int>(a.attr("reshape")(py::tuple()).attr("item")(), rule, what, lowest, highest);
    }
    if (PyFloat_Check(obj.ptr())) {
        const double v = PyFloat_AsDouble(obj.ptr());
        if (!(v >= lowest && v <= highest) || v != std::floor(v)) throw refused(rule, what);
        return static_cast<Int>(v);
    }
    if (!PyIndex_Check(obj.ptr())) throw refused(rule, what);
    py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(obj.ptr()));
    if (!value) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow < 0 || (overflow == 0 && static_cast<double>(v) < lowest)) throw refused(rule, what);
    if (overflow > 0 || (overflow == 0 && static_cast<double>(v) > highest)) {
        // A seed may use the whole unsigned range.
        if (highest < 18446744073709551615.0) throw refused(rule, what);
        const unsigned long long u = PyLong_AsUnsignedLongLong(value.ptr());
        if (PyErr_Occurred()) {
            PyErr_Clear();
            throw refused(rule, what);
        }
        return static_cast<Int>(u);
    }
    return static_cast<Int>(v);
}

std::int32_t read_dimension(py::handle obj, const DimensionRule& rule) {
    const std::string what =
        std::string(rule.name) +
        " must be an integer in int32 range: a Python int, a numpy integer, or a float holding one.";
    const std::int32_t value = read_integer<std::int32_t>(obj, "badDimension", what, -2147483648.0, 2147483647.0);
    require_dimension(rule, value);
    return value;
}

ModelDims read_model_dims(py::handle T, py::handle n, py::handle p) {
    const std::int32_t t = read_dimension(T, T_rule);
    const std::int32_t vars = read_dimension(n, n_rule);
    const std::int32_t lags = read_dimension(p, p_rule);
    return model_dims(t, vars, lags);
}

// A seed: a non-negative integer below 2^64, or a float holding one of at
// most 2^53 (exact).
std::uint64_t read_seed(py::handle obj, const std::string& name = "seed") {
    if (PyFloat_Check(obj.ptr()) ||
        (py::isinstance<py::array>(obj) && py::reinterpret_borrow<py::array>(obj).dtype().kind() == 'f'))
        return read_integer<std::uint64_t>(
            obj, "badSeed", name + " must be a non-negative integer of at most 2^53 when given as a float.", 0.0,
            9007199254740992.0);
    return read_integer<std::uint64_t>(obj, "badSeed", name + " must be a non-negative integer below 2^64.", 0.0,
                                       18446744073709551615.0);
}

// The outputs of a call: numpy arrays in Fortran order, created
// uninitialised (the routine writes every element once), huge pages advised
// for large ones; a shape not asked for is an empty view.
class Outputs {
public:
    Doubles add(const ModelDims& dims, const ArrayShape& shape) {
        const std::size_t count = element_count(dims, shape);  // countable, or SizeOverflow
        const ShapeSizes s = shape_sizes(dims, shape);
        std::vector<py::ssize_t> extents(s.size, s.size + s.rank);
        return add(extents, count, shape.name);
    }
    Doubles add(const std::vector<py::ssize_t>& extents, std::size_t count, const char* name) {
        py::array_t<double, py::array::f_style> a;
        try {
            a = py::array_t<double, py::array::f_style>(extents);
        } catch (const py::error_already_set& e) {
            if (!e.matches(PyExc_MemoryError)) throw;
            throw Failure(FailureKind::OutOfMemory,
                          messages::out_of_memory_for(checked_count(count, sizeof(double)), name));
        }
        double* data = a.mutable_data();
        advise_huge_pages(data, count * sizeof(double));
        arrays_.push_back(a);
        return Doubles(data, count);
    }
    void skip() { arrays_.emplace_back(); }
    const py::array& array(std::size_t k) const { return arrays_[k]; }

    // The first `wanted` outputs: the array itself for one, else a tuple.
    py::object hand_over(int wanted) const {
        if (wanted == 1) return arrays_[0];
        py::tuple t(wanted);
        for (int i = 0; i < wanted; ++i) t[i] = arrays_[i];
        return std::move(t);
    }

private:
    std::vector<py::array> arrays_;
};

// nout within [1, max_outputs] ("outputCount").
int outputs_wanted(int nout, int max_outputs) {
    if (nout < 1 || nout > max_outputs)
        throw refused("outputCount",
                      "nout must be from 1 to " + std::to_string(max_outputs) + "; got " + std::to_string(nout) + ".");
    return nout;
}

// Ctrl-C during a call. On the main thread (where Python runs its signal
// handlers) the window puts a SIGINT handler in place for the call's
// duration that requests the call's cancellation; the routine stops at its
// next period. When the window closes, the previous handler is back, and an
// interrupt that arrived is handed to Python's own handling
// (PyErr_SetInterruptEx), which raises KeyboardInterrupt by default. Where
// SIGINT was ignored, it stays ignored.
std::atomic<Cancellation*> interrupted_call{nullptr};

extern "C" void request_cancellation(int) {
    Cancellation* c = interrupted_call.load();
    if (c != nullptr) c->request();
}

class InterruptWindow {
public:
    explicit InterruptWindow(Cancellation& c) : cancellation_(c) {
        if (PyThread_get_thread_ident() != hooks().main_thread) return;
        struct sigaction ours {};
        ours.sa_handler = request_cancellation;
        sigemptyset(&ours.sa_mask);
        interrupted_call.store(&c);
        if (sigaction(SIGINT, &ours, &previous_) != 0) {
            interrupted_call.store(nullptr);
            return;
        }
        if (previous_.sa_handler == SIG_IGN) {
            sigaction(SIGINT, &previous_, nullptr);
            interrupted_call.store(nullptr);
            return;
        }
        open_ = true;
    }
    ~InterruptWindow() { close(); }
    InterruptWindow(const InterruptWindow&) = delete;
    InterruptWindow& operator=(const InterruptWindow&) = delete;

    // Puts the previous handler back; true when an interrupt arrived, which
    // is then pending in Python.
    bool close() {
        if (!open_) return false;
        open_ = false;
        sigaction(SIGINT, &previous_, nullptr);
        interrupted_call.store(nullptr);
        if (!cancellation_.requested()) return false;
        PyErr_SetInterruptEx(SIGINT);
        return true;
    }

private:
    Cancellation& cancellation_;
    struct sigaction previous_ {};
    bool open_ = false;
};

// The streams of the three drawing routines, one each, as each plug-in has
// its own in Octave: seeded from fresh_seed() at first use and continued from
// call to call; a seed reseeds one before the call's first deviate. A call
// holds its stream's lock while it draws (the GIL is released then).
struct Stream {
    std::mutex lock;
    NormalStream deviates{fresh_seed()};
};
Stream& stream_of(int which) {
    static Stream* streams = new Stream[3];  // quorvel, vexsim, tramsim; never destroyed (see hooks())
    return streams[which];
}
enum { QUORVEL_STREAM, VEXSIM_STREAM, TRAMSIM_STREAM };

// A Python exception raised by a call back into Python during a run (the
// progress line of tvpgibbs), pending in the interpreter; run_guarded raises
// it.
struct PythonRaised {};

// The guard of every call: read(Warnings&) reads the arguments and creates
// the outputs (GIL held), compute(Warnings&) runs the routine (GIL
// released, the interrupt window open), hand_over() returns the outputs.
// A Failure is raised as TvpError after the warnings met before it.
template <class Read, class Compute, class HandOver>
py::object run_guarded(const char* routine, Read&& read, Compute&& compute, HandOver&& hand_over) {
    Warnings warnings;
    std::string id, message;
    bool failed = false, interrupted = false;
    try {
        const std::string problem = take_thread_count_warning();
        if (!problem.empty()) warnings.warn(WarningKind::BadThreadCount, problem);
        read(warnings);
        Cancellation cancellation;
        InterruptWindow window(cancellation);
        try {
            py::gil_scoped_release released;
            CancellationScope scope(cancellation);
            compute(warnings);
        } catch (...) {
            interrupted = window.close();
            throw;
        }
        interrupted = window.close();
    } catch (const Failure& e) {
        id = std::string(routine) + ":" + e.mnemonic();
        message = e.what();
        failed = true;
    } catch (const std::bad_alloc&) {
        id = std::string(routine) + ":outOfMemory";
        message = messages::out_of_memory;
        failed = true;
    } catch (const py::error_already_set&) {
        throw;
    } catch (const PythonRaised&) {  // pending in the interpreter: raised as it is
        throw py::error_already_set();
    } catch (const std::exception& e) {
        id = std::string(routine) + ":internal";
        message = e.what();
        failed = true;
    }
    // An interrupt wins over what the call gave: it is Python's to raise.
    if (interrupted && PyErr_CheckSignals() != 0) throw py::error_already_set();
    // Warnings come first, as they were met before any stop.
    warnings.raise(routine);
    if (interrupted) {  // a handler of the user's that did not raise: the outputs are dropped all the same
        id = std::string(routine) + ":interrupted";
        message = messages::cancelled;
        failed = true;
    }
    if (failed) {
        PyErr_SetObject(hooks().error.ptr(), hooks().error(id, message).ptr());
        throw py::error_already_set();
    }
    return hand_over();
}

// The measurement inputs in slot order with the call's own array inputs
// (B and V, or Q): a call with several faults is refused for the first in
// its argument list, and the shape warnings come in that order.
struct Slot {
    py::handle obj;
    const ArrayShape* shape;
    ConstDoubles* view;
};
// The filters' outputs as far as asked for.
FilterOutputs filter_outputs(Outputs& outputs, const ModelDims& dims, int wanted) {
    const ArrayShape* shape[5] = {&shapes::Btt, &shapes::Ptt, &shapes::Ptt1, &shapes::rcondF, &shapes::loglik};
    FilterOutputs out;
    Doubles* view[5] = {&out.Btt, &out.Ptt, &out.Ptt1, &out.rcondF, &out.loglik};
    for (int i = 0; i < wanted; ++i) *view[i] = outputs.add(dims, *shape[i]);
    return out;
}

void read_in_order(ArrayReader& reader, const ModelDims& dims, Warnings& warnings, std::initializer_list<Slot> slots) {
    for (const Slot& s : slots) *s.view = reader.read(s.obj, dims, *s.shape, warnings);
}

py::object vexlo(py::handle Y, py::handle Z, py::handle B, py::handle V, py::handle A, py::handle H, py::handle b0,
                 py::handle P0, py::handle T, py::handle n, py::handle p, int nout) {
    ArrayReader reader;
    VexloInputs in;
    ModelDims dims;
    Outputs outputs;
    FilterOutputs out;
    int wanted = 0;
    auto read = [&](Warnings& warnings) {
        wanted = outputs_wanted(nout, 5);
        dims = read_model_dims(T, n, p);
        MeasurementInputs& m = in.measurement;
        read_in_order(reader, dims, warnings,
                      {{Y, &shapes::Y, &m.Y},
                       {Z, &shapes::Z, &m.Z},
                       {B, &shapes::B, &in.B},
                       {V, &shapes::V, &in.V},
                       {A, &shapes::A, &m.A},
                       {H, &shapes::H, &m.H},
                       {b0, &shapes::b0, &m.b0},
                       {P0, &shapes::P0, &m.P0}});
        // Only the outputs asked for are made: without Ptt and Ptt1 the
        // filter keeps one period's covariances, not T.
        out = filter_outputs(outputs, dims, wanted);
    };
    auto compute = [&](Warnings& warnings) { VEXLO(in, dims.T, dims.n, dims.p, out, warnings); };
    return run_guarded("vexlo", read, compute, [&] { return outputs.hand_over(wanted); });
}

py::object tramid(py::handle Y, py::handle Z, py::handle Q, py::handle A, py::handle H, py::handle b0, py::handle P0,
                  py::handle T, py::handle n, py::handle p, int nout) {
    ArrayReader reader;
    TramidInputs in;
    ModelDims dims;
    Outputs outputs;
    FilterOutputs out;
    int wanted = 0;
    auto read = [&](Warnings& warnings) {
        wanted = outputs_wanted(nout, 5);
        dims = read_model_dims(T, n, p);
        MeasurementInputs& m = in.measurement;
        read_in_order(reader, dims, warnings,
                      {{Y, &shapes::Y, &m.Y},
                       {Z, &shapes::Z, &m.Z},
                       {Q, &shapes::Q, &in.Q},
                       {A, &shapes::A, &m.A},
                       {H, &shapes::H, &m.H},
                       {b0, &shapes::b0, &m.b0},
                       {P0, &shapes::P0, &m.P0}});
        out = filter_outputs(outputs, dims, wanted);
    };
    auto compute = [&](Warnings& warnings) { TRAMID(in, dims.T, dims.n, dims.p, out, warnings); };
    return run_guarded("tramid", read, compute, [&] { return outputs.hand_over(wanted); });
}

// A seed argument: None for the stream as it stands.
struct SeedArgument {
    bool given = false;
    std::uint64_t value = 0;
    void read(py::handle seed) {
        given = !seed.is_none();
        if (given) value = read_seed(seed);
    }
};

py::object quorvel(py::handle Btt, py::handle Ptt, py::handle Ptt1, py::handle T, py::handle n, py::handle p,
                   py::handle seed, int nout) {
    ArrayReader reader;
    QuorvelInputs in;
    ModelDims dims;
    Outputs outputs;
    QuorvelOutputs out;
    SeedArgument seeding;
    int wanted = 0;
    auto read = [&](Warnings& warnings) {
        wanted = outputs_wanted(nout, 4);
        dims = read_model_dims(T, n, p);
        in.Btt = reader.read(Btt, dims, shapes::Btt, warnings);
        in.Ptt = reader.read(Ptt, dims, shapes::Ptt, warnings);
        in.Ptt1 = reader.read(Ptt1, dims, shapes::Ptt1, warnings);
        seeding.read(seed);
        // Every output is made: the routine writes them all.
        out.Bdraw = outputs.add(dims, shapes::Bdraw);
        out.Jflag = outputs.add(dims, shapes::Jflag);
        out.Jval = outputs.add(dims, shapes::Jval);
        out.rcond = outputs.add(dims, shapes::rcond);
    };
    auto compute = [&](Warnings& warnings) {
        Stream& s = stream_of(QUORVEL_STREAM);
        std::lock_guard<std::mutex> lock(s.lock);
        if (seeding.given) s.deviates.reseed(seeding.value);
        QUORVEL(in, dims.T, dims.n, dims.p, s.deviates, out, warnings);
    };
    return run_guarded("quorvel", read, compute, [&] { return outputs.hand_over(wanted); });
}

py::object plindor(py::handle C, int nout) {
    ArrayReader reader;
    ConstDoubles view;
    Outputs outputs;
    Doubles W, E;
    std::int32_t m = 0;
    int wanted = 0;
    auto read = [&](Warnings&) {
        wanted = outputs_wanted(nout, 2);
        // m is the row count; columns beyond the first m are ignored, fewer
        // than m are refused.
        std::vector<std::size_t> given;
        view = reader.read(C, "C", given);  // the dtype is checked before any count
        const std::size_t rows = given.empty() ? 1 : given[0];
        if (rows > static_cast<std::size_t>(INT32_MAX)) throw Failure(FailureKind::SizeOverflow, messages::overflow);
        require_elements(view.size, checked_count(rows, rows), "C", "m*m, m = rows of C");
        m = static_cast<std::int32_t>(rows);
        const py::ssize_t r = static_cast<py::ssize_t>(rows);
        W = outputs.add({r, r}, rows * rows, "W");
        E = outputs.add({1, 1}, 1, "E");
    };
    auto compute = [&](Warnings& warnings) { E[0] = PLINDOR(view, m, W, warnings).jitter; };
    return run_guarded("plindor", read, compute, [&] { return outputs.hand_over(wanted); });
}

// The simulation smoothers' outputs as far as asked for; the log densities,
// which take a second mean recursion, are computed only then.
SmootherOutputs smoother_outputs(Outputs& outputs, const ModelDims& dims, int wanted) {
    const ArrayShape* shape[4] = {&shapes::Bdraw, &shapes::loglik, &shapes::rcondF, &shapes::jitterP0};
    SmootherOutputs out;
    Doubles* view[4] = {&out.Bdraw, &out.loglik, &out.rcondF, &out.jitterP0};
    for (int i = 0; i < wanted && i < 4; ++i) *view[i] = outputs.add(dims, *shape[i]);
    return out;
}

py::object vexsim(py::handle Y, py::handle Z, py::handle B, py::handle V, py::handle A, py::handle H, py::handle b0,
                  py::handle P0, py::handle T, py::handle n, py::handle p, py::handle seed, int nout) {
    ArrayReader reader;
    VexloInputs in;
    ModelDims dims;
    Outputs outputs;
    SmootherOutputs out;
    SeedArgument seeding;
    int wanted = 0;
    auto read = [&](Warnings& warnings) {
        wanted = outputs_wanted(nout, 4);
        dims = read_model_dims(T, n, p);
        MeasurementInputs& m = in.measurement;
        read_in_order(reader, dims, warnings,
                      {{Y, &shapes::Y, &m.Y},
                       {Z, &shapes::Z, &m.Z},
                       {B, &shapes::B, &in.B},
                       {V, &shapes::V, &in.V},
                       {A, &shapes::A, &m.A},
                       {H, &shapes::H, &m.H},
                       {b0, &shapes::b0, &m.b0},
                       {P0, &shapes::P0, &m.P0}});
        seeding.read(seed);
        out = smoother_outputs(outputs, dims, wanted);
    };
    auto compute = [&](Warnings& warnings) {
        Stream& s = stream_of(VEXSIM_STREAM);
        std::lock_guard<std::mutex> lock(s.lock);
        if (seeding.given) s.deviates.reseed(seeding.value);
        VEXSIM(in, dims.T, dims.n, dims.p, s.deviates, out, warnings);
    };
    return run_guarded("vexsim", read, compute, [&] { return outputs.hand_over(wanted); });
}

py::object tramsim(py::handle Y, py::handle Z, py::handle Q, py::handle A, py::handle H, py::handle b0, py::handle P0,
                   py::handle T, py::handle n, py::handle p, py::handle seed, int nout) {
    ArrayReader reader;
    TramidInputs in;
    ModelDims dims;
    Outputs outputs;
    TramsimOutputs out;
    SeedArgument seeding;
    int wanted = 0;
    auto read = [&](Warnings& warnings) {
        wanted = outputs_wanted(nout, 5);
        dims = read_model_dims(T, n, p);
        MeasurementInputs& m = in.measurement;
        read_in_order(reader, dims, warnings,
                      {{Y, &shapes::Y, &m.Y},
                       {Z, &shapes::Z, &m.Z},
                       {Q, &shapes::Q, &in.Q},
                       {A, &shapes::A, &m.A},
                       {H, &shapes::H, &m.H},
                       {b0, &shapes::b0, &m.b0},
                       {P0, &shapes::P0, &m.P0}});
        seeding.read(seed);
        out.draw = smoother_outputs(outputs, dims, wanted);
        if (wanted == 5) out.jitterQ = outputs.add(dims, shapes::jitterQ);
    };
    auto compute = [&](Warnings& warnings) {
        Stream& s = stream_of(TRAMSIM_STREAM);
        std::lock_guard<std::mutex> lock(s.lock);
        if (seeding.given) s.deviates.reseed(seeding.value);
        TRAMSIM(in, dims.T, dims.n, dims.p, s.deviates, out, warnings);
    };
    return run_guarded("tramsim", read, compute, [&] { return outputs.hand_over(wanted); });
}

// tvpforecast: draw j takes its deviates from NormalStream(chain_seed(seed,
// j)) (A's steps from NormalStream(relation_seed(seed, j)), log v's from
// NormalStream(coefficient_seed(seed, j))), as in Octave; without a seed, a
// fresh one per call. SA None: not given. B, logv and Wv, all given (not
// None), make the coefficients' variances drift (coefficient_sv).
py::object tvpforecast(py::handle beta, py::handle Q, py::handle S, py::handle logh, py::handle W, py::handle lags,
                       py::handle n, py::handle p, py::handle N, py::handle h, py::handle M, py::handle model,
                       py::handle hold, py::handle seed, py::handle SA, py::handle B, py::handle logv, py::handle Wv,
                       int nout) {
    ArrayReader reader;
    ForecastInputs in;
    ForecastDims dims;
    Outputs outputs;
    ForecastOutputs out;
    SeedArgument seeding;
    int wanted = 0;
    auto read = [&](Warnings&) {
        wanted = outputs_wanted(nout, 4);
        std::vector<std::size_t> given;
        in.beta = reader.read(beta, "beta", given);
        in.Q = reader.read(Q, "Q", given);
        in.S = reader.read(S, "S", given);
        in.logh = reader.read(logh, "logh", given);
        in.W = reader.read(W, "W", given);
        in.lags = reader.read(lags, "lags", given);
        if (!SA.is_none()) in.SA = reader.read(SA, "SA", given);
        const int coefficient_inputs = !B.is_none() + !logv.is_none() + !Wv.is_none();
        if (coefficient_inputs != 0 && coefficient_inputs != 3)
            throw Failure(FailureKind::InvalidArgument, "inputCount",
                          "B, logv and Wv come together: give all three or none.");
        dims.coefficient_sv = coefficient_inputs == 3;
        if (dims.coefficient_sv) {
            in.B = reader.read(B, "B", given);
            in.logv = reader.read(logv, "logv", given);
            in.Wv = reader.read(Wv, "Wv", given);
        }
        dims.n = read_dimension(n, n_rule);
        dims.p = read_dimension(p, p_rule);
        dims.N = read_dimension(N, DimensionRule{"N", 1});
        dims.h = read_dimension(h, DimensionRule{"h", 1});
        dims.M = read_dimension(M, DimensionRule{"M", 1});
        dims.model = forecast_model(read_dimension(model, DimensionRule{"model", 0}));
        dims.hold = forecast_hold(read_dimension(hold, DimensionRule{"hold", 0}));
        seeding.read(seed);
        require_forecast_arguments(in, dims);  // before any output is obtained
        const std::size_t count = forecast_output_count(dims);
        const std::size_t rows = static_cast<std::size_t>(dims.n), steps = static_cast<std::size_t>(dims.h);
        const std::vector<py::ssize_t> extents{static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(steps),
                                               static_cast<py::ssize_t>(count / (rows * steps))};
        double** view[3] = {&out.Y, &out.mean, &out.logh};
        const char* names[3] = {"Y", "mean", "logh"};
        for (int i = 0; i < wanted && i < 3; ++i) *view[i] = outputs.add(extents, count, names[i]).data;
        if (wanted == 4)
            out.A = outputs
                        .add({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(rows),
                              static_cast<py::ssize_t>(steps), static_cast<py::ssize_t>(count / (rows * steps))},
                             forecast_relations_count(dims), "A")
                        .data;
    };
    auto compute = [&](Warnings& warnings) {
        TVPFORECAST(in, dims, seeding.given ? seeding.value : fresh_seed(), out, warnings);
    };
    return run_guarded("tvpforecast", read, compute, [&] { return outputs.hand_over(wanted); });
}

// ---- tvpgibbs: the prior and the settings as mappings ----

// A field's value in the forms of tvpgibbs.hpp's readers: real doubles as
// ArrayReader reads them, a str, a list or a tuple.
class PyValue final : public FieldValue {
public:
    PyValue(py::object obj, ArrayReader& reader) : obj_(std::move(obj)), reader_(reader) {}
    bool doubles(ConstDoubles& out) const override { return reader_.try_read(obj_, out); }
    bool text(std::string& out) const override {
        if (!PyUnicode_Check(obj_.ptr())) return false;
        out = obj_.cast<std::string>();
        return true;
    }
    bool list(std::size_t& count) const override {
        if (!PyList_Check(obj_.ptr()) && !PyTuple_Check(obj_.ptr())) return false;
        count = static_cast<std::size_t>(py::len(obj_));
        return true;
    }
    std::unique_ptr<FieldValue> item(std::size_t i) const override {
        py::object e = py::reinterpret_steal<py::object>(PySequence_GetItem(obj_.ptr(), static_cast<py::ssize_t>(i)));
        if (!e) throw py::error_already_set();
        return std::make_unique<PyValue>(std::move(e), reader_);
    }
    std::uint64_t seed(const char* name) const override { return read_seed(obj_, name); }
    bool flag(bool& out) const override {
        if (!PyBool_Check(obj_.ptr()) && !py::isinstance(obj_, py::module_::import("numpy").attr("bool_")))
            return false;
        out = obj_.cast<bool>();
        return true;
    }

private:
    py::object obj_;
    ArrayReader& reader_;
};

// A mapping whose keys are the field names (a key that is not a str is
// named by its str()).
class PyRecord final : public FieldRecord {
public:
    PyRecord(py::handle mapping, ArrayReader& reader)
        : mapping_(py::reinterpret_borrow<py::object>(mapping)), reader_(reader) {}
    std::vector<std::string> names() const override {
        std::vector<std::string> names;
        for (py::handle key : mapping_.attr("keys")()) names.push_back(py::str(key).cast<std::string>());
        return names;
    }
    std::unique_ptr<FieldValue> field(const char* name) const override {
        const py::str key(name);
        if (!mapping_.attr("__contains__")(key).cast<bool>()) return nullptr;
        return std::make_unique<PyValue>(mapping_.attr("__getitem__")(key), reader_);
    }

private:
    py::object mapping_;
    ArrayReader& reader_;
};

// The progress line, printed by the package's _progress with the GIL held.
void print_progress(const RunProgress& report) {
    py::gil_scoped_acquire held;
    try {
        hooks().progress(progress_line(report));
    } catch (py::error_already_set& e) {
        e.restore();
        throw PythonRaised();
    }
}

py::object tvpgibbs(py::handle Y, py::handle Z, py::handle prior, py::handle settings, py::handle T, py::handle n,
                    py::handle p) {
    ArrayReader reader;
    TvpgibbsInputs in;
    PackedPriorRows rows;
    ModelDims dims;
    Outputs outputs;
    std::vector<KeptArray> kept;
    RunDraws draws;
    auto read = [&](Warnings& warnings) {
        // In the order of the MEX host: the dimensions, the arrays, the two
        // records' kinds, the settings, the prior.
        dims = read_model_dims(T, n, p);
        in.Y = reader.read(Y, dims, shapes::Y, warnings);
        in.Z = reader.read(Z, dims, shapes::Z, warnings);
        if (!py::isinstance(prior, hooks().mapping))
            throw refused("badPrior", "The prior must be a mapping (a dict) of the fields of tvp_training_prior.");
        if (!settings.is_none() && !py::isinstance(settings, hooks().mapping))
            throw refused("badSetting", "The settings must be a mapping (a dict) or None.");
        const PyRecord settings_record(settings, reader);
        const TvpgibbsStore store = read_tvpgibbs_settings(settings.is_none() ? nullptr : &settings_record, in);
        read_tvpgibbs_prior(PyRecord(prior, reader), dims, in, rows);
        kept = tvpgibbs_outputs(dims, store, in.run);
        for (const KeptArray& a : kept) {
            std::size_t count = 1;
            for (std::size_t e : a.extents) count = checked_count(count, e);
            const std::vector<py::ssize_t> extents(a.extents.begin(), a.extents.end());
            draws.*(a.draws) = outputs.add(extents, count, a.name);
        }
    };
    auto compute = [&](Warnings& warnings) {
        RunProgressReport progress;
        if (in.run.every > 0) progress = print_progress;
        TVPGIBBS(in, dims, draws, warnings, progress);
    };
    return run_guarded("tvpgibbs", read, compute, [&] {
        py::dict out;
        for (std::size_t k = 0; k < kept.size(); ++k) out[kept[k].name] = outputs.array(k);
        return py::object(std::move(out));
    });
}

}  // namespace

}  // namespace tvp::python

PYBIND11_MODULE(_core, m) {
    using namespace tvp::python;
    namespace py = pybind11;
    m.doc() = "The compiled routines of tvpmex; call them through the package tvpmex.";
    const py::module_ errors = py::module_::import("tvpmex._errors");
    hooks().error = errors.attr("TvpError");
    hooks().warn = errors.attr("_warn");
    hooks().progress = errors.attr("_progress");
    const py::module_ numpy = py::module_::import("numpy");
    hooks().asarray = numpy.attr("asarray");
    hooks().numpy_bool = numpy.attr("bool_");
    hooks().mapping = py::module_::import("collections.abc").attr("Mapping");
    hooks().main_thread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    m.def("vexlo", &vexlo);
    m.def("tramid", &tramid);
    m.def("quorvel", &quorvel);
    m.def("plindor", &plindor);
    m.def("vexsim", &vexsim);
    m.def("tramsim", &tramsim);
    m.def("tvpforecast", &tvpforecast);
    m.def("tvpgibbs", &tvpgibbs);
    m.def(
        "thread_count", [] { return tvp::thread_count(); }, "The threads a call works on (TVP_THREADS, ...).");
    // The pool's workers end with the interpreter (registered with atexit
    // by the package), as they end with the plug-in in Octave.
    m.def("stop_thread_pool", [] {
        py::gil_scoped_release released;
        tvp::stop_thread_pool();
    });
}
