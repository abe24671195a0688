// The forward Kalman filter shared by VEXLO and TRAMID.
//
// Model: β_t = β_(t−1) + u_t, cov(u_t) = Q_t;  y_t = Z_tᵀ·β_t + e_t,
// cov(e_t) = R_t = A⁻¹·diag(h_t)·(A⁻¹)ᵀ. The two routines differ only in
// where Q_t comes from, so the recursion asks a StateInnovation for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/inverse.hpp"
#include "numeric/model_dims.hpp"

namespace tvp {

// The arrays both filters take and return, with their shapes; the
// routine-specific ones are in vexlo.hpp and tramid.hpp. Row t+1 of H is
// period t (row 1 is never read); slice t of Z starts at (t−1)·K·n.
namespace shapes {
inline constexpr ArrayShape Y{"Y", Extent::n, Extent::T};
inline constexpr ArrayShape Z{"Z", Extent::K, Extent::n, Extent::T};
inline constexpr ArrayShape A{"A", Extent::n, Extent::n};
inline constexpr ArrayShape H{"H", Extent::T_plus_1, Extent::n};
inline constexpr ArrayShape b0{"b0", Extent::K, Extent::one};
inline constexpr ArrayShape P0{"P0", Extent::K, Extent::K};
inline constexpr ArrayShape rcondF{"rcondF", Extent::T, Extent::one};
inline constexpr ArrayShape loglik{"loglik", Extent::T, Extent::one};
}  // namespace shapes

// The dimensions of a filter call: the order stop of its first inversion
// of order n when n < 1 (Failure BadOrder, the system's text), then
// model_dims().
ModelDims filter_dims(std::int32_t T, std::int32_t n, std::int32_t p);

// The inputs both filters share (shapes above); extra elements are ignored.
struct MeasurementInputs {
    ConstDoubles Y, Z, A, H, b0, P0;
};

// What the filters return (shapes::Btt, Ptt, Ptt1, rcondF, loglik). Btt is
// always written; each of the others is written when its view is not empty
// and not kept otherwise: without Ptt and Ptt1 the recursion holds only the
// period's own covariances (2·K² doubles), with the same bits for what it
// returns.
//   rcondF(t)  the reciprocal L1 condition estimate of period t's F
//   loglik(t)  the Gaussian log density of y_t given y_1..y_(t−1):
//              −½·((n·log 2π + log det F_t) + v_tᵀ·F_t⁻¹·v_t), v_t = y_t −
//              Z_tᵀ·β_(t−1), with log det F_t from the LU factors of F_t and
//              NaN where det F_t ≤ 0 (no density exists)
struct FilterOutputs {
    Doubles Btt, Ptt, Ptt1;
    Doubles rcondF, loglik;
};

// Refuses input views shorter than their shapes, in the order Y, Z, A, H,
// b0, P0; the simulation smoothers take the same inputs.
void check_measurement_inputs(const ModelDims& dims, const MeasurementInputs& in);

// Refuses views shorter than their shapes (check_measurement_inputs(),
// then the outputs, a wanted output's included).
void check_filter_arrays(const ModelDims& dims, const MeasurementInputs& in, const FilterOutputs& out);

// What the filters and the simulation smoothers do with the measurement of
// one period, one code for all four: R_t from A⁻¹ and h_t, F_t = Z_tᵀ·M_t +
// R_t from M_t = P_t·Z_t, its inverse and condition estimate, and the log
// density of an innovation v_t. The smoothers pass their state coordinates'
// observation matrix and P_t·H_t for Z_t and M_t. What the four report of
// F_t and y_t (rcondF, loglik) thus differs only as far as the M_t and the
// means of their recursions differ, which form them in other orders.
class PeriodMeasurement {
public:
    // n < 1: Failure BadOrder with the system's message.
    explicit PeriodMeasurement(std::int32_t n);

    // R ← Ainv·(diag(h)·Ainvᵀ), n × n, with h(c) = h[c·h_stride]: the
    // product with diag(h) stored in full, zeros included (multiply_diagonal).
    void measurement_covariance(const double* Ainv, const double* h, std::ptrdiff_t h_stride, double* R);

    // F ← Zᵀ·M + R (Z and M K × n, leading dimension K; F and R n × n), then
    // Finv ← F⁻¹ through `inversions` (site "F" of period t + 1, t 0-based).
    // Returns the condition estimate.
    double invert_covariance(std::size_t K, const double* Z, const double* M, const double* R, double* F, double* Finv,
                             std::size_t t, InversionReports& inversions);

    // −½·((n·log 2π + log det F) + vᵀ·(Finv·v)) for the F last inverted by
    // invert_covariance(), the sum vᵀ·(Finv·v) in increasing index order;
    // NaN where det F ≤ 0 (no density exists).
    double log_density(const double* Finv, const double* v);

private:
    std::size_t n_;
    GeneralInverse inverse_;
    double n_log_2pi_;
    std::vector<double> HA_, Fv_;
};

// Supplies Q_t, the K × K state-innovation covariance of period t (0-based).
class StateInnovation {
public:
    using Step = std::function<void(std::size_t t, const double* Qt)>;
    virtual ~StateInnovation() = default;
    virtual const double* covariance(std::int32_t t) = 0;
    // Runs step(t, Q_t) for t = 0, 1, …, T − 1, in order, on the calling
    // thread; Q_t stays valid until step(t) returns. By default each from
    // covariance(t) just before its step; an innovation whose Q_t take work
    // may form those of coming periods ahead on the pool, with the same bits.
    // An exception of step(t) ends the loop and is rethrown.
    virtual void each_period(std::size_t T, const Step& step) {
        for (std::size_t t = 0; t < T; ++t) step(t, covariance(static_cast<std::int32_t>(t)));
    }
};

// Runs the recursion over t = 1..T on arrays check_filter_arrays() passed:
// inverts A first (after whatever the StateInnovation did on construction),
// then filters; fills every element of the outputs wanted. Every inversion
// goes through `inversions` as it happens (sites "A" and "F" of period t).
void run_forward_filter(const ModelDims& dims, const MeasurementInputs& in, StateInnovation& innovation,
                        const FilterOutputs& out, InversionReports& inversions);

}  // namespace tvp
