#include "quorvel/quorvel.hpp"

#include <limits>
#include <string>
#include <vector>

#include "numeric/failure.hpp"
#include "numeric/finite_scan.hpp"
#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/products.hpp"
#include "numeric/sizes.hpp"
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
    void report(Diagnostics& diagnostics) {
        if (count_ == 0) return;
        std::string text = first_;
        if (count_ > 1)
            text += "; " + std::to_string(count_) +
                    " periods of this call needed such a jitter, and their draws are "
                    "mostly jitter";
        diagnostics.warn(WarningKind::LargeJitter, text + ".");
        count_ = 0;
    }

private:
    std::size_t count_ = 0;
    std::string first_;
};

// Factorises X for period t (1-based) into L and records its jitter.
void factorise_period(JitteredCholesky& cholesky, const double* X, double* L, std::size_t t, const QuorvelOutputs& out,
                      LargeJitters& large) {
    const JitterOutcome outcome = cholesky.factorise(X, L);
    if (!outcome.done())
        throw Failure(FailureKind::NotFactorisable,
                      not_factorisable_message("The covariance of period " + std::to_string(t), outcome.status));
    if (outcome.jittered()) {
        out.Jflag[t - 1] = 1.0;
        out.Jval[t - 1] = outcome.jitter;
        large.note(X, cholesky.order(), outcome.jitter, t);
    }
}

}  // namespace

void QUORVEL(const QuorvelInputs& in, std::int32_t T_arg, std::int32_t n, std::int32_t p, DeviateSource& deviates,
             const QuorvelOutputs& out, Diagnostics& diagnostics) {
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
    const std::size_t KK = K * K;
    // Ptt(:, :, T) is read only in its upper triangle; Ptt1(:, :, 1) not at all.
    warn_first_non_finite(diagnostics, dims,
                          {{in.Btt, shapes::Btt}, {in.Ptt, shapes::Ptt, 1, true}, {in.Ptt1, shapes::Ptt1, 2}});

    // Working storage of the whole call, obtained once.
    std::vector<double> xi = working_storage(K, "xi"), mb = working_storage(K, "mb"), diff = working_storage(K, "diff"),
                        Lxi = working_storage(K, "Lxi");
    // Vb first holds P_(t+1|t)⁻¹, then G_t·P_t, then V_t.
    std::vector<double> L = working_storage(KK, "L"), Gb = working_storage(KK, "Gb"), Vb = working_storage(KK, "Vb");
    InversionReports inversions(diagnostics);
    LargeJitters large;
    JitteredCholesky cholesky(K);
    GeneralInverse inverse(dims.K);
    ProductWorkspace product_panels;  // the packing space of every product of this call
    const std::ptrdiff_t ld = static_cast<std::ptrdiff_t>(K);

    // Period T: its deviates come first, before anything can fail.
    deviates.fill(xi.data(), K);
    for (std::size_t t = 0; t < T; ++t) {
        out.Jflag[t] = 0.0;
        out.Jval[t] = 0.0;
        out.rcond[t] = std::numeric_limits<double>::quiet_NaN();
    }

    // The large jitters met are warned of once the call ends, also when it
    // stops: they come before the stop.
    try {
        {
            const double* PT = in.Ptt.data + (T - 1) * KK;  // slice T starts at (T−1)·K·K
            const double* mT = in.Btt.data + (T - 1) * K;   // column T starts at (T−1)·K
            double* bT = out.Bdraw.data + (T - 1) * K;
            factorise_period(cholesky, PT, L.data(), T, out, large);
            multiply(K, 1, K, col_major(L.data(), ld), col_major(xi.data(), ld), col_major(Lxi.data(), ld));
            for (std::size_t i = 0; i < K; ++i) bT[i] = mT[i] + Lxi[i];
        }

        for (std::size_t t = T - 1; t >= 1; --t) {  // t is 1-based: period t, backward step t
            const double* Pt = in.Ptt.data + (t - 1) * KK;
            const double* Pnext = in.Ptt1.data + t * KK;  // slice t+1: P_(t+1|t)
            const double* mt = in.Btt.data + (t - 1) * K;
            const double* bnext = out.Bdraw.data + t * K;  // β_(t+1), drawn last
            double* bt = out.Bdraw.data + (t - 1) * K;

            // G_t = P_t·P_(t+1|t)⁻¹, the inverse formed explicitly.
            out.rcond[t - 1] =
                inversions.invert(inverse, Pnext, Vb.data(), MatrixSite{"Ptt1", static_cast<std::int32_t>(t + 1)});
            multiply(K, K, K, col_major(Pt, ld), col_major(Vb.data(), ld), col_major(Gb.data(), ld));

            // V_t = P_t − (G_t·P_t), not symmetrised.
            multiply(K, K, K, col_major(Gb.data(), ld), col_major(Pt, ld), col_major(Vb.data(), ld));
            for (std::size_t i = 0; i < KK; ++i) Vb[i] = Pt[i] - Vb[i];

            // μ_t = m_t + G_t·(β_(t+1) − m_t), the difference formed first.
            for (std::size_t i = 0; i < K; ++i) diff[i] = bnext[i] - mt[i];
            multiply(K, 1, K, col_major(Gb.data(), ld), col_major(diff.data(), ld), col_major(mb.data(), ld));
            for (std::size_t i = 0; i < K; ++i) mb[i] = mt[i] + mb[i];

            // The block of period t is drawn before its factorisation, so the
            // passes a period needs never change the deviates it receives.
            deviates.fill(xi.data(), K);
            factorise_period(cholesky, Vb.data(), L.data(), t, out, large);

            // β_t = μ_t + L_t·ξ_t, over all K columns of L.
            multiply(K, 1, K, col_major(L.data(), ld), col_major(xi.data(), ld), col_major(Lxi.data(), ld));
            for (std::size_t i = 0; i < K; ++i) bt[i] = mb[i] + Lxi[i];
        }
    } catch (const Failure&) {
        large.report(diagnostics);
        throw;
    }
    large.report(diagnostics);
}

}  // namespace tvp
