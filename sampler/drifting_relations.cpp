/*
 * Draws contemporaneous relations that change over time, treating the elements left of the
 * diagonal in each row of A as a random walk. For each row a Kalman filter runs forward over the
 * residuals, the path is drawn backward from the last period, and the covariance of the steps is
 * drawn from the path's increments. start_drifting_relations must first expand A to one slice per
 * period and set the starting step covariances. The measurement and residual functions then apply
 * each period's slice to the data. The work arrays are shared by all rows, each row using the
 * front of them with its own leading dimension.
 */
#include "sampler/drifting_relations.hpp"

#include <algorithm>
#include <string>

#include "numeric/failure.hpp"
#include "numeric/products.hpp"
#include "numeric/sizes.hpp"
#include "numeric/working_storage.hpp"
#include "sampler/gibbs_sweep.hpp"

namespace tvp {

namespace {

std::size_t size_of(std::int32_t d) { return static_cast<std::size_t>(d); }
std::ptrdiff_t ld_of(std::size_t m) { return static_cast<std::ptrdiff_t>(m); }

void note_jitter(SweepState& state, double jitter) {
    // A clean factorisation leaves both counters alone, so jittered counts only factorisations
    // that needed help and jitter_max keeps the largest amount.
    if (jitter == 0.0) return;
    ++state.jittered;
    state.jitter_max = std::max(state.jitter_max, jitter);
}

// One draw of N(mean, V) of order i into out: L the jittered factor of V's
// upper triangle, i normals ξ, out = mean + L·ξ.
void draw_normal(std::size_t i, const double* mean, const double* V, DriftingRelationsWork& w, SweepState& state,
                 DeviateSource& deviates, double* out) {
    // Row orders start at 1, so the factoriser for order i sits at i - 1. A failure throws before
    // any deviate is taken.
    const JitterOutcome outcome = w.cholesky[i - 1].factorise(V, w.factor.data());
    if (!outcome.done())
        throw Failure(FailureKind::NotFactorisable,
                      not_factorisable_message("The covariance of a drifting row of A", outcome.status));
    note_jitter(state, outcome.jitter);
    deviates.fill(w.deviates.data(), i);
    const std::ptrdiff_t ld = ld_of(i);
    // difference now holds L·ξ, so the caller's mean must not lie in that array; draw_back passes
    // w.mean.
    multiply(i, 1, i, col_major(w.factor.data(), ld), col_major(w.deviates.data(), ld),
             col_major(w.difference.data(), ld));
    for (std::size_t j = 0; j < i; ++j) out[j] = mean[j] + w.difference[j];
}

// a_t given a_(t+1) and the filtered mean m and covariance P of period t:
// J = P·(P + S)⁻¹, mean m + J·(a_(t+1) − m), covariance P − J·P.
void draw_back(std::size_t i, const double* m, const double* P, const double* S, const double* next,
               DriftingRelationsWork& w, SweepState& state, DeviateSource& deviates, double* out) {
    const std::ptrdiff_t ld = ld_of(i);
    // The next state is this one plus a step of covariance S, so P + S is its covariance given the
    // data up to this period.
    for (std::size_t e = 0; e < i * i; ++e) w.predicted[e] = P[e] + S[e];
    w.inverse[i - 1].invert(w.predicted.data(), w.predicted_inverse.data());
    multiply(i, i, i, col_major(P, ld), col_major(w.predicted_inverse.data(), ld),
             col_major(w.smoother_gain.data(), ld));
    for (std::size_t j = 0; j < i; ++j) w.difference[j] = next[j] - m[j];
    multiply(i, 1, i, col_major(w.smoother_gain.data(), ld), col_major(w.difference.data(), ld),
             col_major(w.shift.data(), ld));
    // In one dimension with m = 1, P = 2, S = 2 and next = 3, the gain is 0.5, the mean 2 and the
    // covariance 1.
    for (std::size_t j = 0; j < i; ++j) w.mean[j] = m[j] + w.shift[j];
    multiply(i, i, i, col_major(w.smoother_gain.data(), ld), col_major(P, ld), col_major(w.outer.data(), ld));
    // Rounding may leave the two triangles slightly different. That does no harm, as the
    // factorisation in draw_normal works from the upper one.
    for (std::size_t e = 0; e < i * i; ++e) w.scale[e] = P[e] - w.outer[e];
    draw_normal(i, w.mean.data(), w.scale.data(), w, state, deviates, out);
}

}  // namespace

void check_drifting_relations(const SweepModel& model) {
    if (model.measurement != MeasurementModel::stochastic_volatility)
        throw Failure(FailureKind::InvalidArgument, "badModel",
                      "Drifting contemporaneous relations need the stochastic-volatility model.");
    const std::size_t n = size_of(model.dims.n);
    // The blocks for rows 1 to n - 1 hold i² elements each, stored end to end; n = 4 needs 1 + 4 +
    // 9 = 14.
    if (model.prior.S_A.size < packed_block_start(n))
        require_elements(model.prior.S_A.size, packed_block_start(n), "S_A", "(n-1)*n*(2*n-1)/6");
    // nu_A is indexed by row number, so it needs n elements although the rows drawn start at 1.
    if (model.prior.nu_A.size < n) require_elements(model.prior.nu_A.size, n, "nu_A", "n");
}

void start_drifting_relations(const SweepModel& model, SweepState& state) {
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n);
    // A copy is needed because state.A is replaced on the next line. On entry state.A must still
    // be a single slice, since the loop copies the whole of it into every period.
    const std::vector<double> A = state.A;  // n × n, the prior means
    state.A = working_storage(checked_count(checked_count(n, n), T), "A");
    for (std::size_t t = 0; t < T; ++t) std::copy(A.begin(), A.end(), state.A.begin() + t * n * n);
    state.A_initial.assign(model.prior.a0.data, model.prior.a0.data + packed_row_start(n));
    state.S.assign(model.prior.S_A.data, model.prior.S_A.data + packed_block_start(n));
    for (std::size_t i = 1; i < n; ++i) {
        // The inverse-Wishart mean divides by nu - i - 1, which makes the starting step covariance
        // the prior mean. The floor of 1 avoids a zero or negative divisor: for i = 2, nu = 6
        // divides by 3, while nu = 3 would give 0 and divides by 1.
        const double divisor = std::max(model.prior.nu_A[i] - static_cast<double>(i) - 1.0, 1.0);
        double* block = state.S.data() + packed_block_start(i);
        for (std::size_t e = 0; e < i * i; ++e) block[e] = block[e] / divisor;
    }
}

DriftingRelationsWork::DriftingRelationsWork(const ModelDims& d) : dims(d) {
    const std::size_t T = size_of(d.T), n = size_of(d.n), K = size_of(d.K);
    // Storage is sized for this order and serves the shorter rows too. With n = 1 there are no
    // rows and the loop at the end builds nothing.
    const std::size_t m = n - 1;  // the largest row order
    Y = working_storage(checked_count(n, T), "n*T");
    Z = working_storage(checked_count(checked_count(K, n), T), "K*n*T");
    means = working_storage(checked_count(m, T), "(n-1)*T");
    covariances = working_storage(checked_count(m * m, T), "(n-1)^2*T");
    // One column more than the periods, for the state before the first period.
    path = working_storage(checked_count(m, T + 1), "(n-1)*(T+1)");
    increments = working_storage(checked_count(m, T), "(n-1)*T");
    for (std::vector<double>* a : {&predicted, &predicted_inverse, &smoother_gain, &outer, &factor, &scale})
        *a = working_storage(m * m, "(n-1)^2");
    for (std::vector<double>* a : {&regressor, &kalman_gain, &covariance_x, &mean, &shift, &difference, &deviates})
        *a = working_storage(m, "n-1");
    cholesky.reserve(m);
    inverse.reserve(m);
    inverse_wishart.reserve(m);
    // One factoriser, inverter and Wishart sampler per order, so that row i finds its own at i -
    // 1.
    for (std::size_t i = 1; i < n; ++i) {
        cholesky.emplace_back(i);
        inverse.emplace_back(static_cast<std::int32_t>(i));
        inverse_wishart.emplace_back(static_cast<std::int32_t>(i));
    }
}

void drifting_measurement(const SweepModel& model, const SweepState& state, DriftingRelationsWork& work) {
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n), K = size_of(model.dims.K);
    const std::ptrdiff_t ldn = ld_of(n), ldK = ld_of(K);
    for (std::size_t t = 0; t < T; ++t) {
        const ConstMatrix At = col_major(state.A.data() + t * n * n, ldn);  // slice t is A_(t+1)
        multiply(n, 1, n, At, col_major(model.Y.data + t * n, ldn), col_major(work.Y.data() + t * n, ldn));
        // Each period's block of Z is K × n, with equations in columns, so A is applied from the
        // right as Aᵀ: Z·Aᵀ is the transpose of A·Zᵀ.
        multiply(K, n, n, col_major(model.Z.data + t * K * n, ldK), transposed(At),
                 col_major(work.Z.data() + t * K * n, ldK));
    }
}

void drifting_structural_residuals(const SweepModel& model, const SweepState& state, const double* E,
                                   double* structural) {
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n);
    const std::ptrdiff_t ldn = ld_of(n);
    // Each period's residuals are multiplied by that period's own slice of A.
    for (std::size_t t = 0; t < T; ++t)
        multiply(n, 1, n, col_major(state.A.data() + t * n * n, ldn), col_major(E + t * n, ldn),
                 col_major(structural + t * n, ldn));
}

void draw_drifting_rows(const SweepModel& model, const double* E, SweepState& state, DriftingRelationsWork& w,
                        DeviateSource& deviates) {
    // Row 0 has nothing left of the diagonal. A row's draw reads no other row of A, but the order
    // still fixes which deviates each row receives.
    for (std::size_t i = 1; i < size_of(model.dims.n); ++i) draw_drifting_row(model, E, i, state, w, deviates);
}

// Regresses residual i on the negated residuals before it, with noise variance e^logh and
// coefficients that drift with step covariance S. A row takes i·(T + 1) normals for its path, then
// what the inverse-Wishart draw takes. T must be at least 1.
void draw_drifting_row(const SweepModel& model, const double* E, std::size_t i, SweepState& state,
                       DriftingRelationsWork& w, DeviateSource& deviates) {
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n);
    const SweepPrior& pr = model.prior;
    {
        const std::ptrdiff_t ld = ld_of(i);
        const std::size_t ii = i * i;
        const double* S = state.S.data() + packed_block_start(i);
        const double* a0 = pr.a0.data + packed_row_start(i);
        const double* Va0 = pr.Va0.data + packed_block_start(i);
        // Forward: period t's filtered mean at means + t·i, covariance at
        // covariances + t·i², i × i with leading dimension i.
        for (std::size_t t = 0; t < T; ++t) {
            // The prior a0, Va0 describes the state before period 1, so the first period also gets
            // a step of covariance S added.
            const double* m_before = t == 0 ? a0 : w.means.data() + (t - 1) * i;
            const double* P_before = t == 0 ? Va0 : w.covariances.data() + (t - 1) * ii;
            double* m = w.means.data() + t * i;
            double* P = w.covariances.data() + t * ii;
            for (std::size_t e = 0; e < ii; ++e) w.predicted[e] = P_before[e] + S[e];
            // The sign is turned because the elements of A multiply the residuals on the left side
            // of the equation, and here they serve as coefficients on the right.
            for (std::size_t j = 0; j < i; ++j) w.regressor[j] = -E[j + t * n];  // x_t, column t of E is period t+1
            const ConstMatrix x = col_major(w.regressor.data(), ld);
            multiply(i, 1, i, col_major(w.predicted.data(), ld), x, col_major(w.covariance_x.data(), ld));
            double xPx = 0.0, fit = 0.0;
            multiply(1, 1, i, transposed(x), col_major(w.covariance_x.data(), ld), col_major(&xPx, 1));
            multiply(1, 1, i, transposed(x), col_major(m_before, ld), col_major(&fit, 1));
            // Each period brings one observation, so f is a scalar and the gain needs a division
            // instead of a matrix inverse.
            const double f = xPx + natural_exp(state.logh[i + t * n]);
            const double v = E[i + t * n] - fit;
            for (std::size_t j = 0; j < i; ++j) w.kalman_gain[j] = w.covariance_x[j] / f;
            // With i = 1, a prior mean of 0, predicted covariance 1, x = 2, residual 5 and logh =
            // 0, f is 5, the gain 0.4, the new mean 2 and the new covariance 0.2.
            for (std::size_t j = 0; j < i; ++j) m[j] = m_before[j] + w.kalman_gain[j] * v;
            multiply(i, i, 1, col_major(w.kalman_gain.data(), ld), transposed(col_major(w.covariance_x.data(), ld)),
                     col_major(w.outer.data(), ld));
            for (std::size_t c = 0; c < i; ++c)
                for (std::size_t r = 0; r <= c; ++r) {
                    // Only one triangle is computed, since rounding could make the two differ; the
                    // next period's products read both.
                    const double value = w.predicted[r + c * i] - w.outer[r + c * i];
                    P[r + c * i] = value;
                    P[c + r * i] = value;  // the upper triangle mirrored
                }
        }
        // Backward: column t of path is a_i,t (t = 0..T), leading dimension i.
        double* path = w.path.data();
        // The last filtered distribution already conditions on all the data, so it is drawn from
        // directly.
        draw_normal(i, w.means.data() + (T - 1) * i, w.covariances.data() + (T - 1) * ii, w, state, deviates,
                    path + T * i);
        // The test and decrement in one keep the unsigned t from wrapping. For T = 3 it visits t =
        // 1 and 0, filling columns 2 and 1 from columns 3 and 2; for T = 1 it does nothing.
        for (std::size_t t = T - 1; t-- > 0;)
            draw_back(i, w.means.data() + t * i, w.covariances.data() + t * ii, S, path + (t + 2) * i, w, state,
                      deviates, path + (t + 1) * i);
        // No observation belongs to the initial state, so its filtered mean and covariance are the
        // prior's.
        draw_back(i, a0, Va0, S, path + i, w, state, deviates, path);
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t j = 0; j < i; ++j) {
                // Only elements left of the diagonal are written; the rest keep the values copied
                // in by start_drifting_relations.
                state.A[i + j * n + t * n * n] = path[j + (t + 1) * i];  // A_(t+1)(i, j)
                w.increments[j + t * i] = path[j + (t + 1) * i] - path[j + t * i];
            }
        for (std::size_t j = 0; j < i; ++j) state.A_initial[packed_row_start(i) + j] = path[j];
        const ConstMatrix D = col_major(w.increments.data(), ld);
        // The path draws are done with scale, so it can now collect the sum of outer products of
        // the T increments, the first one measured from the initial state.
        multiply(i, i, T, D, transposed(D), col_major(w.scale.data(), ld));
        const double* S_A = pr.S_A.data + packed_block_start(i);
        for (std::size_t e = 0; e < ii; ++e) w.scale[e] = S_A[e] + w.scale[e];
        // S points into the block overwritten here, so this draw must stay after the filter and
        // the backward pass, which both read the old value. Each increment adds one degree of
        // freedom: nu = 4 and T = 100 give 104.
        w.inverse_wishart[i - 1].draw(deviates, w.scale.data(), pr.nu_A[i] + static_cast<double>(T),
                                      state.S.data() + packed_block_start(i));
    }
}

}  // namespace tvp
