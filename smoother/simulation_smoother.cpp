#include "smoother/simulation_smoother.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numeric/cancellation.hpp"
#include "numeric/failure.hpp"
#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/products.hpp"
#include "numeric/sizes.hpp"
#include "numeric/working_storage.hpp"

namespace tvp {

namespace {

// Columns of the covariance taken per step of the sweep: the block stays in
// cache between its update and the product that reads it again. The blocks
// decide how M = P·H is summed (form_gain_block), so this constant is part
// of what fixes the bits of a draw.
constexpr std::size_t sweep_block = 32;

// Periods whose smoothed innovations are formed per product at the end.
constexpr std::size_t innovation_chunk = 64;

// 1-based (row, column) of a flat column-major index, for messages.
std::string element_name(const char* name, std::size_t index, std::size_t rows) {
    return std::string(name) + "(" + std::to_string(index % rows + 1) + ", " + std::to_string(index / rows + 1) + ")";
}

// Rows j0 .. j0+width−1 of M = P·H (K × n, leading dimension K), one block
// of the sweep. P is held transposed, as Pt = Pᵀ, by the part the sweep
// keeps: the rows of each block of columns of P from its first row down are
// the columns of Pt from its first column on, so Pt holds its upper
// triangle and the whole square of each diagonal block (the rest is never
// written after the first period), and
//     M(i, c) = Σ over l < j0 of Pt(l, i)·H(l, c) + Σ over l ≥ j0 of Pt(i, l)·H(l, c),
// each sum in increasing l, the first (empty for the first block) added to
// the second; P symmetric makes both together the exact P·H. The second sum
// reads Pt's columns in place. scratch holds width·n doubles.
void form_gain_block(std::size_t K, std::size_t n, const double* Pt, std::size_t j0, std::size_t width, const double* H,
                     double* M, double* scratch) {
    const std::ptrdiff_t ldK = static_cast<std::ptrdiff_t>(K);
    double* Mj = M + j0;  // row j0 of M
    multiply(width, n, K - j0, col_major(Pt + j0 + j0 * K, ldK), col_major(H + j0, ldK), col_major(Mj, ldK));
    if (j0 == 0) return;
    multiply(width, n, j0, transposed(col_major(Pt + j0 * K, ldK)), col_major(H, ldK),
             col_major(scratch, static_cast<std::ptrdiff_t>(width)));
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t r = 0; r < width; ++r) Mj[r + c * K] = scratch[r + c * width] + Mj[r + c * K];
}

}  // namespace

void symmetric_with_jitter(const double* X, std::size_t K, double jitter, double* out) {
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t i = 0; i < K; ++i) {
            const double upper = i <= j ? X[i + j * K] : X[j + i * K];
            out[i + j * K] = i == j && jitter != 0.0 ? jitter + upper : upper;
        }
}

std::size_t smoother_deviate_count(const ModelDims& dims) {
    const std::size_t K = static_cast<std::size_t>(dims.K), n = static_cast<std::size_t>(dims.n);
    return K + static_cast<std::size_t>(dims.T) * (K + n);
}

void require_variances(ConstDoubles variances, std::size_t T, std::size_t m, const char* name) {
    const std::size_t rows = T + 1;  // row t+1 (1-based) is period t; row 1 is never read
    for (std::size_t c = 0; c < m; ++c)
        for (std::size_t r = 1; r < rows; ++r) {
            const double v = variances[r + c * rows];
            if (v < 0.0)
                throw Failure(FailureKind::InvalidArgument, "negativeVariance",
                              element_name(name, r + c * rows, rows) + " is negative (" + messages::number(v) +
                                  "); row t+1 holds the variances of period t, and a variance must be at least 0.");
        }
}

void require_smoother_arguments(const ModelDims& dims, const MeasurementInputs& in, const SmootherOutputs& out) {
    check_measurement_inputs(dims, in);
    require_elements(out.Bdraw, dims, shapes::Bdraw);
    if (out.loglik.size != 0) require_elements(out.loglik, dims, shapes::loglik);
    if (out.rcondF.size != 0) require_elements(out.rcondF, dims, shapes::rcondF);
    if (out.jitterP0.size != 0) require_elements(out.jitterP0, dims, shapes::jitterP0);
    require_variances(in.H, static_cast<std::size_t>(dims.T), static_cast<std::size_t>(dims.n), "H");
}

void warn_if_large_jitter(const char* name, const double* X, std::size_t K, double jitter, Diagnostics& diagnostics) {
    if (is_large_jitter(X, K, jitter))
        diagnostics.warn(WarningKind::LargeJitter,
                         large_jitter_message(name, X, K, jitter) + "; its factor, and the draw, are mostly jitter.");
}

SmootherWorkspace::SmootherWorkspace(const ModelDims& dims)
    : dims_(dims), cholesky(static_cast<std::size_t>(dims.K)), inverse_n(dims.n), measurement(dims.n) {
    const std::size_t T = static_cast<std::size_t>(dims.T);
    const std::size_t n = static_cast<std::size_t>(dims.n);
    const std::size_t K = static_cast<std::size_t>(dims.K);
    const std::size_t KK = checked_count(K, K);
    const std::size_t Kn = checked_count(K, n);
    const std::size_t KT = checked_count(K, T);
    const std::size_t nT = checked_count(n, T);
    gains = working_storage(checked_count(Kn, T), "gains");
    scaled_innovations = working_storage(nT, "scaled_innovations");
    XiP = working_storage(KT, "XiP");
    scaled_errors = working_storage(nT, "scaled_errors");
    errors = working_storage(nT, "errors");
    S = working_storage(KK, "S");
    C0 = working_storage(KK, "C0");
    M = working_storage(Kn, "M");
    Mnext = working_storage(Kn, "Mnext");
    scratch = working_storage(n * sweep_block, "scratch");
    D = working_storage(checked_count(K, innovation_chunk), "D");
    for (std::vector<double>* nn : {&Ainv, &R, &F, &Finv}) nn->assign(n * n, 0.0);
    state.assign(3 * K, 0.0);
    HX.assign(3 * n, 0.0);
    for (std::vector<double>* k : {&m0, &x0plus, &Gv, &rho, &c, &x}) k->assign(K, 0.0);
    for (std::vector<double>* k : {&v, &vy, &g}) k->assign(n, 0.0);
}

bool SmootherWorkspace::fits(const ModelDims& dims) const {
    return dims.T == dims_.T && dims.n == dims_.n && dims.K == dims_.K;
}

void run_simulation_smoother(const ModelDims& dims, const MeasurementInputs& in, SmootherForm& form,
                             DeviateSource& deviates, const SmootherOutputs& out, Diagnostics& diagnostics,
                             InversionReports& inversions) {
    require_smoother_arguments(dims, in, out);  // before any storage is obtained
    SmootherWorkspace work(dims);
    ProductWorkspace product_panels;  // the packing space of every product of this call
    run_simulation_smoother(dims, in, form, deviates, out, diagnostics, inversions, work);
}

void run_simulation_smoother(const ModelDims& dims, const MeasurementInputs& in, SmootherForm& form,
                             DeviateSource& deviates, const SmootherOutputs& out, Diagnostics& diagnostics,
                             InversionReports& inversions, SmootherWorkspace& work) {
    if (!work.fits(dims))
        throw Failure(FailureKind::InvalidArgument,
                      "The simulation smoother's working storage was made for other dimensions.");
    require_smoother_arguments(dims, in, out);
    const std::size_t T = static_cast<std::size_t>(dims.T);
    const std::size_t n = static_cast<std::size_t>(dims.n);
    const std::size_t K = static_cast<std::size_t>(dims.K);
    const std::size_t KK = checked_count(K, K);
    const std::size_t Kn = checked_count(K, n);
    const std::size_t KT = checked_count(K, T);
    const std::size_t nT = checked_count(n, T);
    const std::size_t rowsH = T + 1;  // H is (T+1) × n; row t+1 (1-based) is period t
    const std::ptrdiff_t ldK = static_cast<std::ptrdiff_t>(K);
    const std::ptrdiff_t ldn = static_cast<std::ptrdiff_t>(n);
    const bool want_loglik = out.loglik.size != 0;

    const double not_reached = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t t = 0; t < out.loglik.size && t < T; ++t) out.loglik[t] = not_reached;
    for (std::size_t t = 0; t < out.rcondF.size && t < T; ++t) out.rcondF[t] = not_reached;

    // The call's working storage (SmootherWorkspace has what each holds).
    std::vector<double>&gains = work.gains, &scaled_innovations = work.scaled_innovations;
    std::vector<double>&XiP = work.XiP, &scaled_errors = work.scaled_errors, &errors = work.errors;
    std::vector<double>&S = work.S, &C0 = work.C0, &M = work.M, &Mnext = work.Mnext, &scratch = work.scratch,
    &D = work.D;
    std::vector<double>&Ainv = work.Ainv, &R = work.R, &F = work.F, &Finv = work.Finv;
    std::vector<double>&state = work.state, &HX = work.HX;
    double* const xplus = state.data();
    double* const a = state.data() + K;
    double* const ay = state.data() + 2 * K;
    std::vector<double>&m0 = work.m0, &x0plus = work.x0plus, &Gv = work.Gv, &rho = work.rho, &c = work.c, &x = work.x;
    std::vector<double>&v = work.v, &vy = work.vy, &g = work.g;

    // The state before period 1: x_0 = C·β_0 ~ N(C·b0, C0), C0 = C·P0'·Cᵀ,
    // with P0' the symmetric matrix of P0's upper triangle plus the jitter
    // its factor L0 needed, so that C0 is the covariance of the draw C·L0·ξ_0
    // (to rounding). C0 is made exactly symmetric from its lower triangle.
    {
        const JitterOutcome outcome = work.cholesky.factorise(in.P0.data, S.data());  // S holds L0 for now
        if (!outcome.done())
            throw Failure(FailureKind::NotFactorisable, not_factorisable_message("P0", outcome.status));
        if (out.jitterP0.size != 0) out.jitterP0[0] = outcome.jitter;
        warn_if_large_jitter("P0", in.P0.data, K, outcome.jitter, diagnostics);
        deviates.fill(c.data(), K);  // ξ_0, the call's first deviates
        multiply(K, 1, K, col_major(S.data(), ldK), col_major(c.data(), ldK), col_major(x.data(), ldK));
        form.to_state(1, x.data(), x0plus.data());
        symmetric_with_jitter(in.P0.data, K, outcome.jitter, S.data());
        form.to_state(K, S.data(), C0.data());  // C·P0'
        for (std::size_t j = 0; j < K; ++j)
            for (std::size_t i = 0; i < K; ++i) S[i + j * K] = C0[j + i * K];  // (C·P0')ᵀ = P0'·Cᵀ
        form.to_state(K, S.data(), C0.data());
        for (std::size_t j = 0; j < K; ++j)
            for (std::size_t i = j + 1; i < K; ++i) C0[j + i * K] = C0[i + j * K];
    }
    GeneralInverse& inverse_n = work.inverse_n;
    inversions.invert(inverse_n, in.A.data, Ainv.data(), MatrixSite{"A"});
    PeriodMeasurement& measurement = work.measurement;  // R_t, F_t, its inverse and the log density: the filters' code
    form.to_state(1, in.b0.data, m0.data());

    // The other deviates, in their documented order: the innovations' K × T,
    // then the measurement errors' n × T.
    deviates.fill(XiP.data(), KT);
    form.draw_innovations(XiP.data(), out.Bdraw.data);  // column t of Bdraw: w⁺_t until the backward pass
    deviates.fill(scaled_errors.data(), nT);
    // e⁺_t = Ainv·(√h_t·ξ_t) elementwise, all periods in one product;
    // h_t(c) = H[(t+1) + c·(T+1)], row t+2 (1-based) of H.
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t i = 0; i < n; ++i)
            scaled_errors[i + t * n] = std::sqrt(in.H[(t + 1) + i * rowsH]) * scaled_errors[i + t * n];
    multiply(n, T, n, col_major(Ainv.data(), ldn), col_major(scaled_errors.data(), ldn), col_major(errors.data(), ldn));

    // P_1 = C0 + W_1, exactly symmetric (so S holds it transposed as well),
    // and M = P_1·H_1.
    for (std::size_t e = 0; e < KK; ++e) S[e] = C0[e];
    form.add_innovation_covariance(0, 0, K, S.data());
    for (std::size_t j0 = 0; j0 < K; j0 += sweep_block)
        form_gain_block(K, n, S.data(), j0, std::min(sweep_block, K - j0), form.observation(0), M.data(),
                        scratch.data());
    for (std::size_t i = 0; i < K; ++i) {
        xplus[i] = x0plus[i];
        a[i] = m0[i];
        ay[i] = m0[i];
    }

    // Forward: filter y*_t = y_t − y⁺_t with y⁺_t = H_tᵀ·x⁺_t + e⁺_t. S is
    // the predicted covariance P_t throughout period t, transposed
    // (form_gain_block).
    const std::size_t means = want_loglik ? 3 : 2;
    for (std::size_t t = 0; t < T; ++t) {  // t is 0-based: period t+1
        poll_cancellation();
        const double* Ht = form.observation(t);
        const double* yt = in.Y.data + t * n;  // column t of the n × T array Y starts at t·n
        const double* wt = out.Bdraw.data + t * K;
        const double* et = errors.data() + t * n;
        const double* h = in.H.data + (t + 1);
        double* Gt = gains.data() + t * Kn;
        double* ut = scaled_innovations.data() + t * n;

        for (std::size_t i = 0; i < K; ++i) xplus[i] = xplus[i] + wt[i];
        // H_tᵀ·x⁺_t, H_tᵀ·a and H_tᵀ·a_y in one product.
        multiply(n, means, K, transposed(col_major(Ht, ldK)), col_major(state.data(), ldK), col_major(HX.data(), ldn));

        // R_t = Ainv·(diag(h_t)·Ainvᵀ); F = H_tᵀ·M + R_t, M = P_t·H_t, inverted;
        // G_t = M·F⁻¹.
        measurement.measurement_covariance(Ainv.data(), h, static_cast<std::ptrdiff_t>(rowsH), R.data());
        const double rcond =
            measurement.invert_covariance(K, Ht, M.data(), R.data(), F.data(), Finv.data(), t, inversions);
        if (out.rcondF.size != 0) out.rcondF[t] = rcond;
        multiply(K, n, n, col_major(M.data(), ldK), col_major(Finv.data(), ldn), col_major(Gt, ldK));

        // The innovation of y*_t = y_t − (H_tᵀ·x⁺_t + e⁺_t), then the mean.
        for (std::size_t i = 0; i < n; ++i) v[i] = (yt[i] - (HX[i] + et[i])) - HX[n + i];
        multiply(n, 1, n, col_major(Finv.data(), ldn), col_major(v.data(), ldn), col_major(ut, ldn));
        multiply(K, 1, n, col_major(Gt, ldK), col_major(v.data(), ldn), col_major(Gv.data(), ldK));
        for (std::size_t i = 0; i < K; ++i) a[i] = a[i] + Gv[i];

        // The log density of y_t itself, from the filter of y with the same
        // F_t and G_t: −½·((n·log 2π + log det F_t) + v_tᵀ·F_t⁻¹·v_t), NaN
        // where det F_t ≤ 0 (no density exists).
        if (want_loglik) {
            for (std::size_t i = 0; i < n; ++i) vy[i] = yt[i] - HX[2 * n + i];
            out.loglik[t] = measurement.log_density(Finv.data(), vy.data());
            multiply(K, 1, n, col_major(Gt, ldK), col_major(vy.data(), ldn), col_major(Gv.data(), ldK));
            for (std::size_t i = 0; i < K; ++i) ay[i] = ay[i] + Gv[i];
        }
        if (t + 1 == T) break;

        // One sweep over S, a block of its columns at a time while it is in
        // cache: the update P_t − G_t·Mᵀ plus W_(t+1) from the block's first
        // row down (its lower part and diagonal square: the half of G_t·Mᵀ
        // that is kept), then the block's rows of the next M = P_(t+1)·H_(t+1)
        // from what is kept of the columns before it and of its own. S holds
        // P transposed (form_gain_block), so the block's rows of Pt from its
        // first column on are updated, by the transposed block M·G_tᵀ, whose
        // element (j, i) is the sum of the same products G_t(i, c)·M(j, c) in
        // the same order of c as that of G_t·Mᵀ at (i, j); and W_(t+1) is
        // symmetric, so W(j, i) = W(i, j). Each element becomes
        // (Pt − that sum) + W in one pass (multiply_subtract).
        const double* Hnext = form.observation(t + 1);  // Ht is not used after this
        for (std::size_t j0 = 0; j0 < K; j0 += sweep_block) {
            const std::size_t width = std::min(sweep_block, K - j0);
            const std::size_t columns = K - j0;
            const std::size_t at = j0 + j0 * K;  // (j0, j0) of Pt: the block's rows from its first column on
            const double* W = form.whole_innovation_covariance(t + 1);
            multiply_subtract(width, columns, n, col_major(M.data() + j0, ldK), transposed(col_major(Gt + j0, ldK)),
                              col_major(S.data() + at, ldK),
                              W != nullptr ? col_major(W + at, ldK) : ConstMatrix{nullptr, 1, ldK});
            if (W == nullptr) form.add_innovation_covariance(t + 1, j0, width, S.data());
            form_gain_block(K, n, S.data(), j0, width, Hnext, Mnext.data(), scratch.data());
        }
        M.swap(Mnext);
    }

    // Backward, in coefficients: ρ_(t−1) = ρ_t + Z_t·(u_t − G̃_tᵀ·ρ_t) from
    // ρ_T = 0, with G̃_t = C⁻¹·G_t; column t of XiP keeps the ρ after period
    // t's step, whose state coordinates C⁻ᵀ·ρ give the smoothed innovation
    // W_t·C⁻ᵀ·ρ of period t.
    form.gains_to_coefficients(n * T, gains.data());
    for (std::size_t i = 0; i < K; ++i) rho[i] = 0.0;
    for (std::size_t t = T; t-- > 0;) {
        const double* Gt = gains.data() + t * Kn;
        const double* ut = scaled_innovations.data() + t * n;
        const double* Zt = in.Z.data + t * Kn;  // slice t of the K × n × T array Z starts at t·K·n
        double* rho_t = XiP.data() + t * K;
        multiply(n, 1, K, transposed(col_major(Gt, ldK)), col_major(rho.data(), ldK), col_major(g.data(), ldn));
        for (std::size_t i = 0; i < n; ++i) g[i] = ut[i] - g[i];
        multiply(K, 1, n, col_major(Zt, ldK), col_major(g.data(), ldn), col_major(c.data(), ldK));
        for (std::size_t i = 0; i < K; ++i) {
            rho[i] = rho[i] + c[i];
            rho_t[i] = rho[i];
        }
    }
    // ρ is now ρ_0: the smoothed state before period 1 is m0 + C0·C⁻ᵀ·ρ_0,
    // to which its draw is added.
    form.covector_to_state(rho.data(), c.data());
    multiply(K, 1, K, col_major(C0.data(), ldK), col_major(c.data(), ldK), col_major(Gv.data(), ldK));
    for (std::size_t i = 0; i < K; ++i) x[i] = (m0[i] + Gv[i]) + x0plus[i];

    // The smoothed innovations added to the drawn ones, then the path as the
    // running sum of the innovations, and back to coefficients.
    for (std::size_t t0 = 0; t0 < T; t0 += innovation_chunk) {
        const std::size_t count = std::min(innovation_chunk, T - t0);
        form.smoothed_innovations(t0, count, XiP.data() + t0 * K, D.data());
        double* wt = out.Bdraw.data + t0 * K;
        for (std::size_t e = 0; e < K * count; ++e) wt[e] = wt[e] + D[e];
    }
    for (std::size_t t = 0; t < T; ++t) {
        double* bt = out.Bdraw.data + t * K;
        for (std::size_t i = 0; i < K; ++i) {
            x[i] = x[i] + bt[i];
            bt[i] = x[i];
        }
    }
    form.to_coefficients(T, out.Bdraw.data);
}

}  // namespace tvp
