// The simulation smoother shared by VEXSIM and TRAMSIM: one draw of the
// whole coefficient path β_1, …, β_T from its distribution given Y, with a
// forward covariance recursion and vector passes, no factorisation of any
// conditional covariance.
//
// Model: β_t = β_(t−1) + u_t, cov(u_t) = Q_t; β_0 ~ N(b0, P0);
// y_t = Z_tᵀ·β_t + e_t, cov(e_t) = R_t = A⁻¹·diag(h_t)·(A⁻¹)ᵀ.
//
// The recursion runs in state coordinates x_t = C·β_t that each form
// chooses (C = I for a fixed Q, C = B when Q_t = B⁻¹·diag(v_t)·B⁻ᵀ, so that
// the innovation covariance W_t = C·Q_t·Cᵀ is diagonal there):
// x_t = x_(t−1) + w_t, cov(w_t) = W_t; y_t = H_tᵀ·x_t + e_t, H_t = C⁻ᵀ·Z_t.
// The draw, with x⁺, y⁺ drawn from the model with a zero prior mean and
// y* = y − y⁺ smoothed with the prior mean C·b0:
//     x̃ = x⁺ + E[x | y*],   β̃_t = C⁻¹·x̃_t.
// Drawing x⁺ with the prior mean as well, or smoothing y instead of y*,
// gives another distribution; the distribution test shows both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/forward_filter.hpp"
#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/model_dims.hpp"
#include "numeric/normal_stream.hpp"
#include "quorvel/quorvel.hpp"

namespace tvp {

namespace shapes {
// The jitter added to P0 before it was factorised (0.0 when none).
inline constexpr ArrayShape jitterP0{"jitterP0", Extent::one, Extent::one};
}  // namespace shapes

// The draw and what the call reports besides it. Bdraw is shapes::Bdraw;
// the others may be empty views when the caller does not want them.
//   loglik(t)  the log density of y_t given y_1..y_(t−1) as the filters
//              define it (FilterOutputs): −½·((n·log 2π + log det F_t) +
//              v_tᵀ·F_t⁻¹·v_t), NaN where det F_t ≤ 0
//   rcondF(t)  the reciprocal L1 condition estimate of period t's F
// Both by the filters' code (PeriodMeasurement) from this recursion's own
// F_t and v_t, which are the filters' to rounding, not their bits: the
// recursion forms P_t·H_t in another order (in its state coordinates,
// from half of the symmetric P_t) to keep a period at O(K²·n).
struct SmootherOutputs {
    Doubles Bdraw;     // column t: the drawn β_t
    Doubles loglik;    // T × 1
    Doubles rcondF;    // T × 1
    Doubles jitterP0;  // 1 × 1
};

// What distinguishes the two forms: the state coordinates x = C·β and the
// innovation covariance W_t in them. Periods t are 0-based (period t+1);
// vectors have K elements; K × columns arrays have leading dimension K,
// column t of a K × T array being period t.
class SmootherForm {
public:
    virtual ~SmootherForm() = default;
    // out ← C·X for a K × columns X; out does not overlap X.
    virtual void to_state(std::size_t columns, const double* X, double* out) = 0;
    // X ← C⁻¹·X in place, K × columns.
    virtual void to_coefficients(std::size_t columns, double* X) = 0;
    // G ← C⁻¹·G in place, K × columns: the gains, taken from the state
    // coordinates to the coefficients for the backward pass, which then
    // runs on Z_t itself (with r = C⁻ᵀ·ρ, r + H_t·g = C⁻ᵀ·(ρ + Z_t·g) and
    // G_tᵀ·r = (C⁻¹·G_t)ᵀ·ρ).
    virtual void gains_to_coefficients(std::size_t columns, double* G) = 0;
    // r ← C⁻ᵀ·ρ: a covector of the backward pass in state coordinates.
    virtual void covector_to_state(const double* rho, double* r) = 0;
    // D(:, j) ← W_t·C⁻ᵀ·P(:, j) with t = t0 + j, for j < count: the smoothed
    // innovations of count periods from the backward pass's ρ of each; D
    // does not overlap P.
    virtual void smoothed_innovations(std::size_t t0, std::size_t count, const double* P, double* D) = 0;
    // H_t = C⁻ᵀ·Z_t, K × n; valid until a call for another period.
    virtual const double* observation(std::size_t t) = 0;
    // S(i, j) ← S(i, j) + W_t(i, j) for the rows i = j0 .. j0+width−1 of a
    // K × K S and the columns j ≥ j0 (the part of the covariance the sweep
    // keeps, which holds it transposed; W_t is symmetric).
    virtual void add_innovation_covariance(std::size_t t, std::size_t j0, std::size_t width, double* S) = 0;
    // W_t itself as a K × K array where the form holds it whole (the sweep
    // then adds it in the same pass as the update, with the same bits as
    // add_innovation_covariance), else null.
    virtual const double* whole_innovation_covariance(std::size_t t) = 0;
    // W ← the innovations of every period drawn from the K × T deviates Xi
    // (column t: a square root of W_t times Xi(:, t)); W may be Xi.
    virtual void draw_innovations(double* Xi, double* W) = 0;
};

// out ← the symmetric matrix whose upper triangle with the diagonal is X's
// (K × K), plus jitter·I where the jitter is not 0: the matrix whose
// jittered factor JitteredCholesky gives, exactly symmetric. The strict
// lower triangle of X is never read.
void symmetric_with_jitter(const double* X, std::size_t K, double jitter, double* out);

// The deviates of one call, in the order they are taken: K for the state
// before period 1, then K for the innovation of each period t = 1..T in
// turn, then n for the measurement error of each period in turn.
// K + T·(K + n) in all.
std::size_t smoother_deviate_count(const ModelDims& dims);

// The argument rules of the measurement inputs and of the outputs: each
// view against its shape, then a negative variance in a row of H that is
// read refused (Failure InvalidArgument "negativeVariance"; NaN is not
// refused). A routine applies them, after the rules of its own inputs
// that come before A, before any numerical work.
void require_smoother_arguments(const ModelDims& dims, const MeasurementInputs& in, const SmootherOutputs& out);

// Refuses a negative value among the variances of the rows of a (T+1) × m
// array that are read (rows 2..T+1; row t+1 is period t): Failure
// InvalidArgument "negativeVariance" naming the element. NaN passes.
void require_variances(ConstDoubles variances, std::size_t T, std::size_t m, const char* name);

// The largeJitter warning for the covariance `name` (Q, P0), K × K, when
// the jitter its factor needed is large against its diagonal
// (is_large_jitter).
void warn_if_large_jitter(const char* name, const double* X, std::size_t K, double jitter, Diagnostics& diagnostics);

// The working storage of run_simulation_smoother() for one set of
// dimensions, obtained at once (Failure OutOfMemory or SizeOverflow when it
// cannot be): K·n·T for the gains, K·T and 3·n·T for the deviates and the
// drawn errors, two K × K arrays and one K × 64, and vectors of K and n. A
// sampler that draws a path every sweep keeps one for the whole run; a call
// without one makes its own. The contents between calls mean nothing: every
// element a call reads it has written first in that call.
class SmootherWorkspace {
public:
    explicit SmootherWorkspace(const ModelDims& dims);
    SmootherWorkspace(const SmootherWorkspace&) = delete;
    SmootherWorkspace& operator=(const SmootherWorkspace&) = delete;

    // Made for these dimensions (T, n and K equal).
    bool fits(const ModelDims& dims) const;

private:
    friend void run_simulation_smoother(const ModelDims&, const MeasurementInputs&, SmootherForm&, DeviateSource&,
                                        const SmootherOutputs&, Diagnostics&, InversionReports&, SmootherWorkspace&);
    ModelDims dims_;
    JitteredCholesky cholesky;      // of P0
    GeneralInverse inverse_n;       // of A
    PeriodMeasurement measurement;  // R_t, F_t, its inverse and the log density of every period
    // What the backward pass needs of each period: the gain G_t = P_t·H_t·F_t⁻¹
    // (slice t starts at t·K·n) and u_t = F_t⁻¹·v_t (column t starts at t·n).
    std::vector<double> gains, scaled_innovations;
    // K × T: the innovations' deviates, then the backward pass's ρ of every
    // period. n × T: the measurement errors' deviates, scaled, and the
    // errors drawn.
    std::vector<double> XiP, scaled_errors, errors;
    // The covariance S (held transposed), the initial state's C0, M = P_t·H_t
    // of this period and the next, the gain rows of a block of the sweep, a
    // chunk of smoothed innovations.
    std::vector<double> S, C0, M, Mnext, scratch, D;
    std::vector<double> Ainv, R, F, Finv;  // n × n
    // Columns of state: x⁺_t, the mean a of y*'s filter, the mean of y's
    // filter; HX their images H_tᵀ·(·).
    std::vector<double> state, HX;
    std::vector<double> m0, x0plus, Gv, rho, c, x;  // K
    std::vector<double> v, vy, g;                   // n
};

// Applies require_smoother_arguments(), then factorises P0 with the jitter
// (NotFactorisable when no jitter helps; largeJitter warned of), inverts A
// (site "A"), and draws. Every F is inverted and reported as the filters do
// it (site "F" of period t), through the call's `inversions`. Throws
// Failure SingularMatrix for a singular A or F. The elements of loglik and
// rcondF not reached when a Failure is thrown are NaN.
void run_simulation_smoother(const ModelDims& dims, const MeasurementInputs& in, SmootherForm& form,
                             DeviateSource& deviates, const SmootherOutputs& out, Diagnostics& diagnostics,
                             InversionReports& inversions);

// The same in a workspace obtained beforehand (made for these dimensions,
// else Failure InvalidArgument), with the products in the ProductWorkspace
// in use on the calling thread: the same bits, no storage obtained.
void run_simulation_smoother(const ModelDims& dims, const MeasurementInputs& in, SmootherForm& form,
                             DeviateSource& deviates, const SmootherOutputs& out, Diagnostics& diagnostics,
                             InversionReports& inversions, SmootherWorkspace& work);

}  // namespace tvp
