#include "quorvel/quorvel.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "numeric/cancellation.hpp"
#include "numeric/failure.hpp"
#include "numeric/finite_scan.hpp"
#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/products.hpp"
#include "numeric/sizes.hpp"
#include "numeric/threads.hpp"
#include "numeric/working_storage.hpp"

namespace tvp {

namespace {

// The periods whose jitter is large against their covariance's diagonal
// (is_large_jitter): one warning per call, naming the first met (period T
// first) and counting them all; given at the end of the call, or before its
// stop.
class LargeJitters {
public:
    void note(const double* X, std::size_t K, double jitter, std::size_t t) {
        if (!is_large_jitter(X, K, jitter)) return;
        if (count_++ == 0) first_ = large_jitter_message("The covariance of period " + std::to_string(t), X, K, jitter);
    }
    // `hint` follows the warning's own text (sizes_hint()).
    void report(Diagnostics& diagnostics, const std::string& hint) {
        if (count_ == 0) return;
        std::string text = first_;
        if (count_ > 1)
            text += "; " + std::to_string(count_) +
                    " periods of this call needed such a jitter, and their draws are "
                    "mostly jitter";
        diagnostics.warn(WarningKind::LargeJitter, text + "." + hint);
        count_ = 0;
    }

private:
    std::size_t count_ = 0;
    std::string first_;
};

// What the stops and warnings that a wrong n or p explains add when an input
// holds more elements than its shape needs (the filter's series of a larger
// K, or of more periods): " Btt holds 1400 elements (14 x 100), where K = 6
// from n = 2, p = 1 and T = 100 imply 600 (6 x 100): check n, p and T."
// Empty when every input has the size of its shape. The first such input
// of Btt, Ptt, Ptt1 is named, with the K per period its size implies where
// it holds whole periods of a square K.
std::string sizes_hint(const QuorvelInputs& in, const ModelDims& dims) {
    struct Input {
        ConstDoubles view;
        const ArrayShape& shape;
        unsigned K_extents;  // 1 for K × T, 2 for K × K × T
    };
    const Input inputs[] = {{in.Btt, shapes::Btt, 1}, {in.Ptt, shapes::Ptt, 2}, {in.Ptt1, shapes::Ptt1, 2}};
    const std::size_t T = static_cast<std::size_t>(dims.T), K = static_cast<std::size_t>(dims.K);
    for (const Input& input : inputs) {
        const std::size_t needed = element_count(dims, input.shape);
        if (input.view.size <= needed) continue;
        auto extents = [&](std::size_t k) {
            std::string text = std::to_string(k) + " x ";
            if (input.K_extents == 2) text += std::to_string(k) + " x ";
            return text + std::to_string(T);
        };
        std::string held = std::to_string(input.view.size) + " elements";
        if (input.view.size % T == 0) {
            const std::size_t per_period = input.view.size / T;
            std::size_t k = input.K_extents == 1 ? per_period : static_cast<std::size_t>(std::sqrt(double(per_period)));
            while (input.K_extents == 2 && k * k > per_period) --k;
            while (input.K_extents == 2 && (k + 1) * (k + 1) <= per_period) ++k;
            if (input.K_extents == 1 || k * k == per_period) held += " (" + extents(k) + ")";
        }
        return " " + std::string(input.shape.name) + " holds " + held + ", where K = " + std::to_string(K) +
               " from n = " + std::to_string(dims.n) + ", p = " + std::to_string(dims.p) +
               " and T = " + std::to_string(T) + " imply " + std::to_string(needed) + " (" + extents(K) +
               "): check n, p and T.";
    }
    return std::string();
}

// The filter's series as the periods read them (t 1-based): slice t of a
// K × K × T array starts at (t−1)·K·K, column t of a K × T array at (t−1)·K.
struct Series {
    const QuorvelInputs& in;
    std::size_t K, KK;
    const double* P(std::size_t t) const { return in.Ptt.data + (t - 1) * KK; }
    const double* P_next(std::size_t t) const { return in.Ptt1.data + t * KK; }  // slice t+1: P_(t+1|t)
    const double* m(std::size_t t) const { return in.Btt.data + (t - 1) * K; }
};

// The work of one period that reads only the inputs, and what it leaves for
// the recursion: for period T the factor of P_T; for a backward step t < T
// the inverse of P_(t+1|t), G_t, V_t and the factor of V_t. It runs on any
// thread, writes nothing but its own storage and reports nothing: what it
// met is kept here for the calling thread.
class PeriodWork {
public:
    explicit PeriodWork(std::size_t K)
        : Vb(working_storage(K * K, "Vb")),
          G(working_storage(K * K, "Gb")),
          L(working_storage(K * K, "L")),
          inverse(static_cast<std::int32_t>(K)),
          cholesky(K) {}

    // Period T.
    void factorise_last(const Series& s, std::size_t T) {
        ProductWorkspace::Use use(panels);
        outcome = cholesky.factorise(s.P(T), L.data());
    }

    // Backward step t. An inversion that stops the call or earns a warning
    // is handed back after inverting: its reports depend on the call's
    // earlier inversions (a matrix that is not finite is warned of once per
    // call), so the calling thread does that step again through the call's
    // InversionReports, in the serial order.
    void prepare(const Series& s, std::size_t t) {
        ProductWorkspace::Use use(panels);
        try {
            rcond = inverse.invert(s.P_next(t), Vb.data());
        } catch (const Failure& f) {
            if (f.kind() != FailureKind::SingularMatrix) throw;
            handed_back = true;
            return;
        }
        handed_back = is_ill_conditioned(rcond);
        if (!handed_back) from_inverse(s, t);
    }

    // The step again on the calling thread, its inversion reported: throws
    // the singular stop with its site.
    void redo(const Series& s, std::size_t t, InversionReports& inversions) {
        ProductWorkspace::Use use(panels);
        rcond = inversions.invert(inverse, s.P_next(t), Vb.data(), site(t));
        from_inverse(s, t);
    }

    static MatrixSite site(std::size_t t) { return MatrixSite{"Ptt1", static_cast<std::int32_t>(t + 1)}; }

    // Vb first holds P_(t+1|t)⁻¹, then G_t·P_t, then V_t (which the
    // large-jitter warning reads after the factorisation).
    std::vector<double> Vb, G, L;
    GeneralInverse inverse;
    JitteredCholesky cholesky;
    ProductWorkspace panels;  // the packing space of this period's products
    double rcond = 0.0;
    bool handed_back = false;
    JitterOutcome outcome;

private:
    // G_t, V_t and V_t's factor from the inverse in Vb.
    void from_inverse(const Series& s, std::size_t t) {
        const std::size_t K = s.K;
        const std::ptrdiff_t ld = static_cast<std::ptrdiff_t>(K);
        const double* Pt = s.P(t);
        // G_t = P_t·P_(t+1|t)⁻¹, the inverse formed explicitly.
        multiply(K, K, K, col_major(Pt, ld), col_major(Vb.data(), ld), col_major(G.data(), ld));
        // V_t = P_t − (G_t·P_t), not symmetrised.
        multiply(K, K, K, col_major(G.data(), ld), col_major(Pt, ld), col_major(Vb.data(), ld));
        for (std::size_t i = 0; i < s.KK; ++i) Vb[i] = Pt[i] - Vb[i];
        outcome = cholesky.factorise(Vb.data(), L.data());
    }
};

// One PeriodWork per slot of the pipeline, all obtained on the calling
// thread before any period starts. Each holds a ProductWorkspace, and
// workspaces are released in reverse order of creation.
class PeriodSlots {
public:
    PeriodSlots(unsigned count, std::size_t K) {
        slots_.reserve(count);
        for (unsigned s = 0; s < count; ++s) slots_.push_back(std::make_unique<PeriodWork>(K));
    }
    ~PeriodSlots() {
        while (!slots_.empty()) slots_.pop_back();
    }
    PeriodSlots(const PeriodSlots&) = delete;
    PeriodSlots& operator=(const PeriodSlots&) = delete;
    PeriodWork& operator[](unsigned slot) { return *slots_[slot]; }

private:
    std::vector<std::unique_ptr<PeriodWork>> slots_;
};

// Records the factorisation of period t's covariance X: the stop when no
// jitter helps, else its jitter.
void record_factor(const JitterOutcome& outcome, const double* X, std::size_t K, std::size_t t,
                   const QuorvelOutputs& out, LargeJitters& large) {
    if (!outcome.done())
        throw Failure(FailureKind::NotFactorisable,
                      not_factorisable_message("The covariance of period " + std::to_string(t), outcome.status));
    if (outcome.jittered()) {
        out.Jflag[t - 1] = 1.0;
        out.Jval[t - 1] = outcome.jitter;
        large.note(X, K, outcome.jitter, t);
    }
}

}  // namespace

void QUORVEL(const QuorvelInputs& in, std::int32_t T_arg, std::int32_t n, std::int32_t p, DeviateSource& deviates,
             const QuorvelOutputs& out, Diagnostics& diagnostics, const PeriodSplit& split) {
    // The first block of deviates has K elements: n = 0 makes K = 0 whatever
    // p is, and the count's own message stops the call before any rule of
    // the dimensions does.
    if (n == 0) throw Failure(FailureKind::InvalidArgument, "NR = 0.  NR must be greater than or equal to 1.");
    const ModelDims dims = model_dims(T_arg, n, p);
    require_elements(in.Btt, dims, shapes::Btt);
    require_elements(in.Ptt, dims, shapes::Ptt);
    require_elements(in.Ptt1, dims, shapes::Ptt1);
    require_elements(out.Bdraw, dims, shapes::Bdraw);
    require_elements(out.Jflag, dims, shapes::Jflag);
    require_elements(out.Jval, dims, shapes::Jval);
    require_elements(out.rcond, dims, shapes::rcond);
    const std::size_t T = static_cast<std::size_t>(dims.T);
    const std::size_t K = static_cast<std::size_t>(dims.K);
    const Series series{in, K, K * K};
    warn_first_non_finite(diagnostics, dims, in, quorvel_scan);

    // Item i of the pipeline is period T − i: the input-only work of the
    // coming periods runs ahead on the pool, each period in its slot; the
    // calling thread takes them in backward order for the recursion, which
    // needs β_(t+1), every deviate (in stream order) and every report.
    const PeriodPipeline pipeline = period_pipeline(K, T, split);

    // Working storage of the whole call, obtained once; the call's own
    // packing space last, so that it is the calling thread's.
    PeriodSlots work(pipeline.slots, K);
    std::vector<double> xi = working_storage(K, "xi"), mb = working_storage(K, "mb"), diff = working_storage(K, "diff"),
                        Lxi = working_storage(K, "Lxi");
    InversionReports inversions(diagnostics);
    LargeJitters large;
    ProductWorkspace product_panels;
    const std::ptrdiff_t ld = static_cast<std::ptrdiff_t>(K);

    // Period T: its deviates come first, before anything can fail.
    deviates.fill(xi.data(), K);
    for (std::size_t t = 0; t < T; ++t) {
        out.Jflag[t] = 0.0;
        out.Jval[t] = 0.0;
        out.rcond[t] = std::numeric_limits<double>::quiet_NaN();
    }

    auto produce = [&](std::size_t item, unsigned slot) {
        const std::size_t t = T - item;
        if (t == T) {
            work[slot].factorise_last(series, T);
        } else {
            work[slot].prepare(series, t);
        }
    };

    // The recursion of period t = T − item, in the serial order: the
    // inversion's reports (or its stop, before the block of period t is
    // drawn), μ_t, the block, the factorisation's stop or jitter, β_t.
    auto consume = [&](std::size_t item, unsigned slot) {
        poll_cancellation();  // consume runs on the calling thread
        PeriodWork& w = work[slot];
        const std::size_t t = T - item;
        const double* mt = series.m(t);
        double* bt = out.Bdraw.data + (t - 1) * K;  // column t
        if (t == T) {
            record_factor(w.outcome, series.P(T), K, T, out, large);
            multiply(K, 1, K, col_major(w.L.data(), ld), col_major(xi.data(), ld), col_major(Lxi.data(), ld));
            for (std::size_t i = 0; i < K; ++i) bt[i] = mt[i] + Lxi[i];
            return;
        }
        if (w.handed_back) {
            w.redo(series, t, inversions);
        } else {
            diagnostics.inverted(PeriodWork::site(t), w.rcond);
        }
        out.rcond[t - 1] = w.rcond;

        // μ_t = m_t + G_t·(β_(t+1) − m_t), the difference formed first.
        const double* bnext = bt + K;  // β_(t+1), drawn last
        for (std::size_t i = 0; i < K; ++i) diff[i] = bnext[i] - mt[i];
        multiply(K, 1, K, col_major(w.G.data(), ld), col_major(diff.data(), ld), col_major(mb.data(), ld));
        for (std::size_t i = 0; i < K; ++i) mb[i] = mt[i] + mb[i];

        // The block of period t is drawn before its factorisation is looked
        // at, so the passes a period needs never change the deviates it
        // receives.
        deviates.fill(xi.data(), K);
        record_factor(w.outcome, w.Vb.data(), K, t, out, large);

        // β_t = μ_t + L_t·ξ_t, over all K columns of L.
        multiply(K, 1, K, col_major(w.L.data(), ld), col_major(xi.data(), ld), col_major(Lxi.data(), ld));
        for (std::size_t i = 0; i < K; ++i) bt[i] = mb[i] + Lxi[i];
    };

    // The large jitters met are warned of once the call ends, also when it
    // stops: they come before the stop.
    // They, and a singular stop, end with what the inputs' sizes say of n, p
    // and T.
    try {
        run_in_order(T, pipeline.slots, pipeline.threads, produce, consume);
    } catch (const Failure& f) {
        const std::string hint = sizes_hint(in, dims);
        large.report(diagnostics, hint);
        if (f.kind() == FailureKind::SingularMatrix && !hint.empty()) throw f.extended(hint);
        throw;
    }
    large.report(diagnostics, sizes_hint(in, dims));
}

}  // namespace tvp
