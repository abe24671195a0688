/*
 * Performs one Gibbs sweep for a regression whose coefficients drift over time: each step draws
 * one block of SweepState given the current values of the others and overwrites it in place. The
 * path comes first, then β_0, then the covariance or volatilities of the coefficients, and last
 * the measurement side. Because later steps read what earlier ones have just written, both the
 * order of the steps and the order in which they take deviates determine the draws. The steps pass
 * intermediate results through SweepWorkspace, whose arrays are reused freely, so an array holds
 * its meaning only until the next step that writes it.
 */
#include "sampler/gibbs_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "filter/forward_filter.hpp"
#include "numeric/failure.hpp"
#include "numeric/sizes.hpp"
#include "numeric/working_storage.hpp"
#include "sampler/drifting_relations.hpp"

namespace tvp {

namespace {

std::size_t size_of(std::int32_t d) { return static_cast<std::size_t>(d); }

// Row i (0-based, i ≥ 1) of A's free elements: its i elements in a0 start at
// i(i−1)/2, its i × i block in Va0 at (i−1)i(2i−1)/6 (the rows before it).
std::size_t row_start(std::size_t i) { return packed_row_start(i); }
// With i = n the two formulas give the total lengths: for n = 4, a0 has 6 elements and Va0 has 1 +
// 4 + 9 = 14. check_sweep_model() uses them that way.
std::size_t block_start(std::size_t i) { return packed_block_start(i); }

// Counts factorisations, not sweeps: one sweep can raise the counter several times. A jitter of
// exactly 0 means the matrix was factorised as it stood and leaves both fields alone.
void note_jitter(SweepState& state, double jitter) {
    if (jitter == 0.0) return;
    ++state.jittered;
    state.jitter_max = std::max(state.jitter_max, jitter);
}

// The jittered lower factor of X's upper triangle into L, or the stop that
// names the matrix.
double factor_or_stop(JitteredCholesky& cholesky, const double* X, double* L, const char* what) {
    const JitterOutcome outcome = cholesky.factorise(X, L);
    if (!outcome.done()) throw Failure(FailureKind::NotFactorisable, not_factorisable_message(what, outcome.status));
    return outcome.jitter;
}

// require_elements() once a view is short: its message's formula is a
// string, which a sweep that passes the check never builds.
void require_at_least(std::size_t size, std::size_t count, const char* name, const char* formula) {
    if (size < count) require_elements(size, count, name, formula);
}

bool stochastic(const SweepModel& model) { return model.measurement == MeasurementModel::stochastic_volatility; }
bool drifting_Q(const SweepModel& model) { return model.state_covariance == StateCovariance::drifting; }

}  // namespace

// Tests the lengths of the views, the presence of a mixture and the range of the offset; the
// numbers inside the arrays are not looked at. A view longer than needed passes. Only the arrays
// of the chosen model are tested, so those of the other variant can stay empty.
void check_sweep_model(const SweepModel& model) {
    const ModelDims& d = model.dims;
    const std::size_t T = size_of(d.T), n = size_of(d.n), K = size_of(d.K);
    require_at_least(model.Y.size, checked_count(n, T), "Y", "n*T");
    require_at_least(model.Z.size, checked_count(checked_count(K, n), T), "Z", "K*n*T");
    const SweepPrior& pr = model.prior;
    require_at_least(pr.b0.size, K, "b0", "K");
    require_at_least(pr.P0.size, checked_count(K, K), "P0", "K*K");
    if (drifting_Q(model)) {
        require_at_least(pr.B.size, checked_count(K, K), "B", "K*K");
        require_at_least(pr.logv_mean.size, K, "logv_mean", "K");
        require_at_least(pr.logv_var.size, K, "logv_var", "K");
        require_at_least(pr.S_Wv.size, K, "S_Wv", "K");
    } else {
        require_at_least(pr.S_Q.size, checked_count(K, K), "S_Q", "K*K");
    }
    if (stochastic(model)) {
        require_at_least(pr.a0.size, row_start(n), "a0", "n*(n-1)/2");
        require_at_least(pr.Va0.size, block_start(n), "Va0", "(n-1)*n*(2*n-1)/6");
        require_at_least(pr.logh_mean.size, n, "logh_mean", "n");
        require_at_least(pr.logh_var.size, n, "logh_var", "n");
        require_at_least(pr.S_W.size, n, "S_W", "n");
    } else {
        require_at_least(pr.S_Sigma.size, checked_count(n, n), "S_Sigma", "n*n");
    }
    if (stochastic(model) || drifting_Q(model)) {
        // Either kind of volatility draws through the normal mixture, so a constant Q with
        // homoskedastic errors is the one combination that can do without it.
        if (model.mixture == nullptr)
            throw Failure(FailureKind::InvalidArgument, "The stochastic volatilities need a mixture.");
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // together with negative and infinite values.
        if (!(model.offset >= 0.0 && model.offset < HUGE_VAL))
            throw Failure(FailureKind::InvalidArgument, "badOffset",
                          "The offset of the log squared residuals must be at least 0 and finite.");
    }
    if (model.drifting_A) check_drifting_relations(model);
}

// Sets the starting values without taking a deviate: paths are constant at their prior means, and
// variances come from the prior scales. Only the members of the chosen model are filled;
// gibbs_sweep() later compares their sizes with the model it is given.
SweepState::SweepState(const SweepModel& model) {
    check_sweep_model(model);
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n), K = size_of(model.dims.K);
    const SweepPrior& pr = model.prior;
    beta = working_storage(checked_count(K, T), "beta");
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t k = 0; k < K; ++k) beta[k + t * K] = pr.b0[k];  // column t is β_(t+1)
    beta0.assign(pr.b0.data, pr.b0.data + K);
    if (drifting_Q(model)) {
        logv0.assign(pr.logv_mean.data, pr.logv_mean.data + K);
        logv = working_storage(checked_count(K, T), "logv");
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t k = 0; k < K; ++k) logv[k + t * K] = pr.logv_mean[k];
        Wv.resize(K);
        // The divisor is held at 1 or above, so a small ν can't give a zero or negative variance:
        // ν = 10 divides by 8, while ν = 2 leaves Wv at S_Wv.
        const double wv_divisor = std::max(pr.nu_Wv - 2.0, 1.0);
        for (std::size_t k = 0; k < K; ++k) Wv[k] = pr.S_Wv[k] / wv_divisor;
        coefficient_indicators = working_storage<std::int32_t>(checked_count(K, T), "coefficient indicators");
    } else {
        Q = working_storage(checked_count(K, K), "Q");
        // S_Q / (ν − K − 1) is the mean of the inverse Wishart, which exists only for ν > K + 1.
        // With K = 3, ν = 10 divides by 6; ν = 4 would divide by 0, and the bound of 1 takes over.
        const double q_divisor = std::max(pr.nu_Q - static_cast<double>(K) - 1.0, 1.0);
        for (std::size_t e = 0; e < K * K; ++e) Q[e] = pr.S_Q[e] / q_divisor;
    }
    if (stochastic(model)) {
        // The zeros above the diagonal and the ones on it are set here once. Without drift, the
        // step that draws A writes only the elements with j < i and relies on the rest staying as
        // they are.
        A.assign(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            A[i + i * n] = 1.0;
            for (std::size_t j = 0; j < i; ++j) A[i + j * n] = pr.a0[row_start(i) + j];  // A(i, j) = a0_i(j)
        }
        logh0.assign(pr.logh_mean.data, pr.logh_mean.data + n);
        logh = working_storage(checked_count(n, T), "logh");
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t i = 0; i < n; ++i) logh[i + t * n] = pr.logh_mean[i];
        W.resize(n);
        const double w_divisor = std::max(pr.nu_W - 2.0, 1.0);
        for (std::size_t i = 0; i < n; ++i) W[i] = pr.S_W[i] / w_divisor;
        // No starting indicators are needed: within a sweep mixture_indicators() fills them before
        // log_volatilities() reads them.
        indicators = working_storage<std::int32_t>(checked_count(n, T), "indicators");
        // Comes after the single slice above because a sweep with drift expects n·n·T elements in
        // A, and the blocks S as well.
        if (model.drifting_A) start_drifting_relations(model, *this);
    } else {
        Sigma.resize(n * n);
        const double s_divisor = std::max(pr.nu_Sigma - static_cast<double>(n) - 1.0, 1.0);
        for (std::size_t e = 0; e < n * n; ++e) Sigma[e] = pr.S_Sigma[e] / s_divisor;
    }
}

SweepWorkspace::SweepWorkspace(const SweepModel& model)
    : dims_(model.dims),
      measurement_(model.measurement),
      smoother_(model.dims),
      form_(model.dims),
      iw_K_(model.dims.K),
      iw_n_(model.dims.n),
      cholesky_K_(size_of(model.dims.K)),
      cholesky_n_(size_of(model.dims.n)),
      inverse_K_(model.dims.K),
      inverse_n_(model.dims.n) {
    check_sweep_model(model);
    const std::size_t T = size_of(dims_.T), n = size_of(dims_.n), K = size_of(dims_.K);
    const std::size_t KK = checked_count(K, K), nT = checked_count(n, T);
    // For n = 1 this is 0: A has no free row, the loop below makes no factor or inverse, and the
    // row arrays are empty.
    const std::size_t rows = n - 1;  // the free rows of A, of orders 1..n−1
    cholesky_rows_.reserve(rows);
    inverse_rows_.reserve(rows);
    // Row i of A has i free elements, so its factor and its inverse have order i and sit at
    // element i − 1.
    for (std::size_t i = 1; i < n; ++i) {
        cholesky_rows_.emplace_back(i);
        inverse_rows_.emplace_back(static_cast<std::int32_t>(i));
    }
    // These optional parts exist only for the models that use them, and fits() takes their
    // presence as the record of which model the workspace was made for.
    if (stochastic(model)) indicators_ = std::make_unique<MixtureIndicators>(*model.mixture);
    if (drifting_Q(model))
        drifting_Q_ = std::make_unique<CoefficientVolatilityWork>(dims_, model.prior.B, *model.mixture);
    if (model.path == PathDraw::filter) filter_path_ = std::make_unique<FilterPathWork>(dims_);
    increments_ = working_storage(checked_count(K, T), "increments");
    for (std::vector<double>* a : {&scale_K_, &sum_K_, &inverse_of_sum_K_, &gain_K_, &covariance_K_, &factor_K_})
        *a = working_storage(KK, "K*K");
    for (std::vector<double>* a : {&mean_K_, &shift_K_, &deviates_K_}) *a = working_storage(K, "K");
    for (std::vector<double>* a : {&residuals_, &structural_, &log_squared_}) *a = working_storage(nT, "n*T");
    variances_ = working_storage(checked_count(T + 1, n), "variances");
    for (std::vector<double>* a : {&scale_n_, &factor_n_, &unit_lower_, &A_meas_}) *a = working_storage(n * n, "n*n");
    // Sized for the longest row, n − 1; a shorter row i uses the first T·i elements with its own
    // leading dimension.
    for (std::vector<double>* a : {&regressors_, &weighted_}) *a = working_storage(checked_count(T, rows), "T*(n-1)");
    for (std::vector<double>* a : {&row_a_, &row_b_, &row_c_, &row_d_}) *a = working_storage(rows * rows, "(n-1)^2");
    for (std::vector<double>* a : {&row_v_, &row_w_, &row_x_}) *a = working_storage(rows, "n-1");
    fitted_ = working_storage(n, "n");
    for (std::vector<double>* a : {&filter_mean_, &filter_variance_, &observed_, &observed_variance_, &path_deviates_})
        *a = working_storage(T, "T");
    series_indicators_ = working_storage<std::int32_t>(T, "T");
    if (model.drifting_A) drifting_A_ = std::make_unique<DriftingRelationsWork>(dims_);
}

SweepWorkspace::~SweepWorkspace() = default;

// The order of the tests matters: indicators_ and drifting_Q_ are dereferenced only after an
// earlier comparison has shown that the workspace holds them. Mixtures are compared by address, so
// an equal copy at another place counts as a different one.
bool SweepWorkspace::fits(const SweepModel& model) const {
    return model.dims.T == dims_.T && model.dims.n == dims_.n && model.dims.K == dims_.K &&
           model.measurement == measurement_ && (!stochastic(model) || &indicators_->mixture() == model.mixture) &&
           drifting_Q(model) == (drifting_Q_ != nullptr) &&
           (!drifting_Q(model) ||
            (&drifting_Q_->indicators.mixture() == model.mixture && drifting_Q_->made_for(model.prior.B))) &&
           (model.path == PathDraw::filter) == (filter_path_ != nullptr) &&
           model.drifting_A == (drifting_A_ != nullptr);
}

// The steps share the workspace's arrays; each says which it writes.

// residuals_ ← E, column t the residual y_(t+1) − Z_(t+1)ᵀ·β_(t+1) of period
// t+1 (n × T); fitted_ holds Z_tᵀ·β_t of the last period.
void SweepSteps::residuals(const SweepModel& model, const SweepState& state, SweepWorkspace& work) {
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n), K = size_of(model.dims.K);
    const std::ptrdiff_t ldK = static_cast<std::ptrdiff_t>(K), ldn = static_cast<std::ptrdiff_t>(n);
    for (std::size_t t = 0; t < T; ++t) {
        const double* Zt = model.Z.data + t * K * n;  // slice t of the K × n × T array Z
        // An n × 1 product with inner length K: the slice is stored K × n and read transposed, so
        // no copy of it is made.
        multiply(n, 1, K, transposed(col_major(Zt, ldK)), col_major(state.beta.data() + t * K, ldK),
                 col_major(work.fitted_.data(), ldn));
        for (std::size_t i = 0; i < n; ++i)
            work.residuals_[i + t * n] = model.Y[i + t * n] - work.fitted_[i];  // column t of Y is y_(t+1)
    }
}

// Writes A_meas_, variances_ (and for Σ factor_n_, unit_lower_) and the form.
void SweepSteps::path(const SweepModel& model, SweepState& state, SweepWorkspace& work, DeviateSource& deviates,
                      Diagnostics& diagnostics) {
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n);
    const std::size_t rowsH = T + 1;  // row t+1 (0-based) of the (T+1) × n variances is period t+1; row 0 unread
    InversionReports inversions(diagnostics);
    // Views, not copies. With drift they are turned to the transformed arrays in drifting_A_,
    // which must stay untouched until the path has been drawn.
    ConstDoubles Y = model.Y, Z = model.Z;
    if (model.drifting_A) {
        // A_t·y_t = (Z_t·A_tᵀ)ᵀ·β_t + ε_t: the measurement of one A = I.
        drifting_measurement(model, state, *work.drifting_A_);
        Y = ConstDoubles(work.drifting_A_->Y.data(), work.drifting_A_->Y.size());
        Z = ConstDoubles(work.drifting_A_->Z.data(), work.drifting_A_->Z.size());
        // The elements whose index is a multiple of n + 1 form the diagonal: 0, 4 and 8 for n = 3.
        for (std::size_t e = 0; e < n * n; ++e) work.A_meas_[e] = e % (n + 1) == 0 ? 1.0 : 0.0;
    }
    if (stochastic(model)) {
        if (!model.drifting_A) work.A_meas_ = state.A;
        for (std::size_t i = 0; i < n; ++i) {
            work.variances_[0 + i * rowsH] = natural_exp(state.logh0[i]);
            // The layout turns here: logh runs over the series first, variances_ over the periods
            // first. With T = 4, series 1 in period 2 is read from logh[1 + n] and stored at 2 +
            // 1·5 = 7.
            for (std::size_t t = 0; t < T; ++t)
                work.variances_[(t + 1) + i * rowsH] = natural_exp(state.logh[i + t * n]);
        }
    } else {
        // Σ = C·Cᵀ = L·diag(h)·Lᵀ with L = C·diag(C)⁻¹ unit lower triangular
        // and h_i = C(i, i)²: A = L⁻¹ and the same h in every period.
        note_jitter(state, factor_or_stop(work.cholesky_n_, state.Sigma.data(), work.factor_n_.data(), "Sigma"));
        const double* C = work.factor_n_.data();
        // For Σ = [4 2; 2 10] the factor is C = [2 0; 1 3]. Dividing each column by its diagonal
        // gives L = [1 0; 0.5 1], with h = (4, 9) and A = [1 0; −0.5 1]. The part above the
        // diagonal is written as 0 rather than taken from C.
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i) work.unit_lower_[i + j * n] = i < j ? 0.0 : C[i + j * n] / C[j + j * n];
        inversions.invert(work.inverse_n_, work.unit_lower_.data(), work.A_meas_.data(), MatrixSite{"L of Sigma"});
        for (std::size_t i = 0; i < n; ++i) {
            const double h = C[i + i * n] * C[i + i * n];
            for (std::size_t r = 0; r < rowsH; ++r) work.variances_[r + i * rowsH] = h;
        }
    }
    const MeasurementInputs in{Y, Z, work.A_meas_, work.variances_, model.prior.b0, model.prior.P0};
    // The path is the first step, so these variances come from the log-volatilities of the
    // previous sweep, or from the starting values in the first.
    const ConstDoubles V = drifting_Q(model) ? work.drifting_Q_->variances(state.logv, state.logv0) : ConstDoubles();
    if (model.path == PathDraw::filter) {
        // The empty Q is what makes FilterPath::draw() take the filter for a drifting covariance.
        const PathJitter jitter =
            FilterPath::draw(model.dims, in, drifting_Q(model) ? ConstDoubles() : state.Q, model.prior.B, V, deviates,
                             state.beta, diagnostics, *work.filter_path_);
        // Added directly rather than through note_jitter(), because one path can hold several
        // jittered periods. With none, the counter gains 0.
        state.jittered += jitter.periods;
        state.jitter_max = std::max(state.jitter_max, jitter.largest);
        return;
    }
    SmootherForm* form = &work.form_;
    if (drifting_Q(model)) {
        work.drifting_Q_->form.prepare(Z, model.prior.B, work.drifting_Q_->inverse_of_B(), V);
        form = &work.drifting_Q_->form;
    } else {
        // Q changes in each sweep, so its form has to be prepared anew before the smoother runs.
        note_jitter(state, work.form_.prepare(Z, state.Q.data()).jitter);
    }
    // Receives the jitter of P0 through a view of one element and is read after the smoother
    // returns; left at 0, it is not counted.
    double jitterP0 = 0.0;
    const SmootherOutputs out{state.beta, {}, {}, Doubles(&jitterP0, 1)};
    run_simulation_smoother(model.dims, in, *form, deviates, out, diagnostics, inversions, work.smoother_);
    note_jitter(state, jitterP0);
}

// Writes sum_K_, inverse_of_sum_K_, gain_K_, covariance_K_, factor_K_,
// mean_K_, shift_K_, deviates_K_.
void SweepSteps::initial_coefficients(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                      DeviateSource& deviates) {
    const std::size_t K = size_of(model.dims.K);
    const std::ptrdiff_t ldK = static_cast<std::ptrdiff_t>(K);
    const double* P0 = model.prior.P0.data;
    const double* b0 = model.prior.b0.data;
    // Given β_1, the draw of β_0 depends on no later period and on no data, so the covariance of
    // the first increment is all it needs. With a drifting Q that is built from the
    // log-volatilities as they stand before this sweep redraws them.
    const double* Q1 = drifting_Q(model) ? work.drifting_Q_->first_period_covariance(state.logv) : state.Q.data();
    // The scalar case shows the steps: P0 = 4, Q = 1, b0 = 0 and β_1 = 5 give a sum of 5, a gain G
    // = 4/5 = 0.8, a mean of 0.8 · 5 = 4 and a variance of 4 − 0.8 · 4 = 0.8.
    for (std::size_t e = 0; e < K * K; ++e) work.sum_K_[e] = P0[e] + Q1[e];
    work.inverse_K_.invert(work.sum_K_.data(), work.inverse_of_sum_K_.data());
    double* G = work.gain_K_.data();
    multiply(K, K, K, col_major(P0, ldK), col_major(work.inverse_of_sum_K_.data(), ldK), col_major(G, ldK));
    // V = P0 − G·P0 (G·P0 held in factor_K_ until the factor overwrites it).
    multiply(K, K, K, col_major(G, ldK), col_major(P0, ldK), col_major(work.factor_K_.data(), ldK));
    // Rounding can leave the two triangles of this difference slightly unequal; the factorisation
    // reads the upper one only.
    for (std::size_t e = 0; e < K * K; ++e) work.covariance_K_[e] = P0[e] - work.factor_K_[e];
    // The mean b0 + G·(β_1 − b0); column 0 of beta is β_1.
    for (std::size_t k = 0; k < K; ++k) work.shift_K_[k] = state.beta[k] - b0[k];
    multiply(K, 1, K, col_major(G, ldK), col_major(work.shift_K_.data(), ldK), col_major(work.mean_K_.data(), ldK));
    note_jitter(state, factor_or_stop(work.cholesky_K_, work.covariance_K_.data(), work.factor_K_.data(),
                                      "The covariance of beta0"));
    deviates.fill(work.deviates_K_.data(), K);
    // shift_K_ held β_1 − b0 until the mean was formed; from here on it holds the random part L·ξ.
    multiply(K, 1, K, col_major(work.factor_K_.data(), ldK), col_major(work.deviates_K_.data(), ldK),
             col_major(work.shift_K_.data(), ldK));
    // The parentheses fix the order of the additions, and with it the last bit of the sum.
    for (std::size_t k = 0; k < K; ++k) state.beta0[k] = (b0[k] + work.mean_K_[k]) + work.shift_K_[k];
}

// Writes increments_ and scale_K_.
void SweepSteps::state_covariance(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                  DeviateSource& deviates) {
    const std::size_t T = size_of(model.dims.T), K = size_of(model.dims.K);
    const std::ptrdiff_t ldK = static_cast<std::ptrdiff_t>(K);
    // Column t of the increments is β_(t+1) − β_t, with β_0 for t = 0.
    for (std::size_t t = 0; t < T; ++t) {
        // The first increment uses the β_0 just drawn, so initial_coefficients() has to run before
        // this step.
        const double* before = t == 0 ? state.beta0.data() : state.beta.data() + (t - 1) * K;
        const double* now = state.beta.data() + t * K;
        for (std::size_t k = 0; k < K; ++k) work.increments_[k + t * K] = now[k] - before[k];
    }
    const ConstMatrix D = col_major(work.increments_.data(), ldK);
    // D·Dᵀ is the sum over the T periods of each increment's outer product with itself.
    multiply(K, K, T, D, transposed(D), col_major(work.scale_K_.data(), ldK));
    for (std::size_t e = 0; e < K * K; ++e) work.scale_K_[e] = model.prior.S_Q[e] + work.scale_K_[e];
    // Each of the T increments, the one from β_0 included, adds one degree of freedom: ν = 40 and
    // T = 200 give 240. The new Q is first used by the path of the next sweep.
    work.iw_K_.draw(deviates, work.scale_K_.data(), model.prior.nu_Q + static_cast<double>(T), state.Q.data());
}

// Writes residuals_, fitted_ and scale_n_.
void SweepSteps::measurement_covariance(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                        DeviateSource& deviates) {
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n);
    const std::ptrdiff_t ldn = static_cast<std::ptrdiff_t>(n);
    // Computed from the path drawn earlier in this sweep, so the new Σ is conditional on the new
    // β.
    residuals(model, state, work);
    const ConstMatrix E = col_major(work.residuals_.data(), ldn);
    multiply(n, n, T, E, transposed(E), col_major(work.scale_n_.data(), ldn));
    for (std::size_t e = 0; e < n * n; ++e) work.scale_n_[e] = model.prior.S_Sigma[e] + work.scale_n_[e];
    // The same update as for Q, with the T residuals in place of the increments; within the sweep
    // only path() reads Σ, so this draw takes effect in the next one.
    work.iw_n_.draw(deviates, work.scale_n_.data(), model.prior.nu_Sigma + static_cast<double>(T), state.Sigma.data());
}

// Writes residuals_, fitted_, regressors_, weighted_, observed_ (the
// weights), row_a_ … row_d_, row_v_ … row_x_.
void SweepSteps::contemporaneous_relations(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                           DeviateSource& deviates) {
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n);
    const std::ptrdiff_t ldT = static_cast<std::ptrdiff_t>(T);
    residuals(model, state, work);
    const double* E = work.residuals_.data();  // E(i, t) at i + t·n
    double* X = work.regressors_.data();       // X(t, j) = −E(j, t), T × i, at t + j·T
    double* w = work.observed_.data();         // w_t = 1/h_it
    // Row i of A·e = ε is a regression of e_i on −e_0, …, −e_(i−1) with error variance h_i. For i
    // = 2 the regressors are −e_0 and −e_1. The rows are independent given the residuals and the
    // volatilities, so they are drawn one after another.
    for (std::size_t i = 1; i < n; ++i) {
        const std::ptrdiff_t ldi = static_cast<std::ptrdiff_t>(i);
        for (std::size_t j = 0; j < i; ++j)
            for (std::size_t t = 0; t < T; ++t) X[t + j * T] = -E[j + t * n];
        // exp(−log h) gives the weight 1/h without a division. The log-volatilities are still
        // those from before this sweep's own draw of them.
        for (std::size_t t = 0; t < T; ++t) w[t] = natural_exp(-state.logh[i + t * n]);
        multiply_diagonal(T, i, w, 1, col_major(X, ldT), col_major(work.weighted_.data(), ldT));
        const ConstMatrix WX = col_major(work.weighted_.data(), ldT);
        double* XtWX = work.row_a_.data();
        double* P = work.row_b_.data();  // Va0_i⁻¹
        double* precision = work.row_c_.data();
        double* V = work.row_d_.data();
        multiply(i, i, T, transposed(col_major(X, ldT)), WX, col_major(XtWX, ldi));
        work.inverse_rows_[i - 1].invert(model.prior.Va0.data + block_start(i), P);
        // Precisions add. For one element with Va0 = 0.5, a0 = 1, XᵀWX = 6 and XᵀWe = 6: the
        // precision is 2 + 6 = 8, V = 0.125, the right-hand side 2 · 1 + 6 = 8, and the mean 1.
        for (std::size_t e = 0; e < i * i; ++e) precision[e] = P[e] + XtWX[e];
        work.inverse_rows_[i - 1].invert(precision, V);
        // The right-hand side P·a0_i + (diag(w)·X)ᵀ·e_i; e_i is row i of E,
        // its elements n apart.
        multiply(i, 1, i, col_major(P, ldi), col_major(model.prior.a0.data + row_start(i), ldi),
                 col_major(work.row_v_.data(), ldi));
        // A row stride of n lets row i of E be read as a T × 1 column in place; with n = 3 and i =
        // 2 it takes elements 2, 5, 8 and so on.
        multiply(i, 1, T, transposed(WX), ConstMatrix{E + i, static_cast<std::ptrdiff_t>(n), 1},
                 col_major(work.row_w_.data(), ldi));
        for (std::size_t j = 0; j < i; ++j) work.row_v_[j] = work.row_v_[j] + work.row_w_[j];
        // The mean replaces the data term in row_w_, which has already been added into row_v_.
        multiply(i, 1, i, col_major(V, ldi), col_major(work.row_v_.data(), ldi), col_major(work.row_w_.data(), ldi));
        // row_w_ is the mean; the draw adds L·ξ, L the factor of V (in row_a_).
        note_jitter(state, factor_or_stop(work.cholesky_rows_[i - 1], V, XtWX, "The covariance of a row of A"));
        // The deviates are taken only after the factorisation has succeeded, i of them for row i,
        // in increasing i.
        deviates.fill(work.row_x_.data(), i);
        multiply(i, 1, i, col_major(XtWX, ldi), col_major(work.row_x_.data(), ldi), col_major(work.row_v_.data(), ldi));
        for (std::size_t j = 0; j < i; ++j) state.A[i + j * n] = work.row_w_[j] + work.row_v_[j];  // A(i, j)
    }
}

// Writes residuals_, fitted_ (and the drifting work's arrays).
void SweepSteps::drifting_relations(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                    DeviateSource& deviates) {
    // The rows of A_t are regressions among the residuals, so these must be those of the path just
    // drawn. The call below then updates A, A_0 and S together.
    residuals(model, state, work);
    draw_drifting_rows(model, work.residuals_.data(), state, *work.drifting_A_, deviates);
}

// Writes residuals_, fitted_, structural_, log_squared_ (series i's T values
// from i·T: y*_i(t+1) at t + i·T), filter_mean_ (a series' log h) and
// series_indicators_.
void SweepSteps::mixture_indicators(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                    DeviateSource& deviates) {
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n);
    const std::ptrdiff_t ldn = static_cast<std::ptrdiff_t>(n);
    // β has not changed since the step for A, so the values equal that step's; recomputing them
    // means this step doesn't depend on what the shared array still holds.
    residuals(model, state, work);
    // Multiplying by A removes the correlation between the series, so each can be treated on its
    // own afterwards. It has to be the A drawn in this sweep, which is why the relations come
    // first.
    if (model.drifting_A)
        drifting_structural_residuals(model, state, work.residuals_.data(), work.structural_.data());
    else
        multiply(n, T, n, col_major(state.A.data(), ldn), col_major(work.residuals_.data(), ldn),
                 col_major(work.structural_.data(), ldn));
    const LogVolatilityScratch scratch{work.observed_.data(),      work.observed_variance_.data(),
                                       work.filter_mean_.data(),   work.filter_variance_.data(),
                                       work.path_deviates_.data(), work.series_indicators_.data()};
    // Reads the current log h and leaves two results for log_volatilities(): the log squared
    // residuals in the workspace and the indicators in the state. Nothing between the two steps
    // may overwrite log_squared_.
    draw_log_volatility_indicators(*work.indicators_, n, T, work.structural_.data(), model.prior.logh_mean.data,
                                   model.offset, state.logh.data(), work.log_squared_.data(), state.indicators.data(),
                                   scratch, deviates);
}

// Writes observed_, observed_variance_, filter_mean_, filter_variance_,
// path_deviates_.
void SweepSteps::log_volatilities(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                  DeviateSource& deviates) {
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n);
    const SweepPrior& pr = model.prior;
    const LogVolatilityScratch scratch{work.observed_.data(),      work.observed_variance_.data(),
                                       work.filter_mean_.data(),   work.filter_variance_.data(),
                                       work.path_deviates_.data(), work.series_indicators_.data()};
    const LogVolatilityPrior prior{pr.logh_mean.data, pr.logh_var.data, pr.S_W.data, pr.nu_W};
    // Given the indicators, each observation's error is normal with known moments, so the paths
    // can be drawn by linear Gaussian methods. logh, logh0 and W are all replaced in this call,
    // for use by the next sweep.
    draw_log_volatility_paths(work.indicators_->mixture(), n, T, prior, work.log_squared_.data(),
                              state.indicators.data(), state.logh.data(), state.logh0.data(), state.W.data(), scratch,
                              deviates);
}

void gibbs_sweep(const SweepModel& model, SweepState& state, SweepWorkspace& work, DeviateSource& deviates,
                 Diagnostics& diagnostics) {
    check_sweep_model(model);
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n), K = size_of(model.dims.K);
    const bool sv = stochastic(model);
    const std::size_t A_slices = model.drifting_A ? T : 1;
    // Sizes must match exactly here, unlike the model's views, which may be longer. A has T slices
    // with drift and one without, so a state made for one variant is refused for the other.
    const bool state_fits =
        state.beta.size() == K * T && state.beta0.size() == K &&
        (drifting_Q(model) ? state.logv.size() == K * T && state.logv0.size() == K && state.Wv.size() == K &&
                                 state.coefficient_indicators.size() == K * T
                           : state.Q.size() == K * K) &&
        (!model.drifting_A || state.S.size() == block_start(n)) &&
        (sv ? state.A.size() == n * n * A_slices && state.logh.size() == n * T && state.logh0.size() == n &&
                  state.W.size() == n && state.indicators.size() == n * T
            : state.Sigma.size() == n * n);
    // Both refusals come before the first step, so they leave the state and the stream of deviates
    // as they were. A failure inside a later step does not: blocks drawn before it keep their new
    // values.
    if (!state_fits) throw Failure(FailureKind::InvalidArgument, "The sweep's state was made for another model.");
    if (!work.fits(model))
        throw Failure(FailureKind::InvalidArgument, "The sweep's working storage was made for another model.");
    // A named object, so it lives until the function returns and covers all the steps below.
    ProductWorkspace::Use panels(work.products_);
    SweepSteps::path(model, state, work, deviates, diagnostics);
    SweepSteps::initial_coefficients(model, state, work, deviates);
    if (drifting_Q(model))
        SweepSteps::coefficient_volatilities(model, state, work, deviates);
    else
        SweepSteps::state_covariance(model, state, work, deviates);
    if (sv) {
        if (model.drifting_A)
            SweepSteps::drifting_relations(model, state, work, deviates);
        else
            SweepSteps::contemporaneous_relations(model, state, work, deviates);
        // The indicators are drawn given the old log-volatilities, and the new log-volatilities
        // given those indicators, so these two calls can't be swapped.
        SweepSteps::mixture_indicators(model, state, work, deviates);
        SweepSteps::log_volatilities(model, state, work, deviates);
    } else {
        SweepSteps::measurement_covariance(model, state, work, deviates);
    }
}

}  // namespace tvp
