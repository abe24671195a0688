// The forward Kalman filter shared by VEXLO and TRAMID.
//
// Model: β_t = β_(t−1) + u_t, cov(u_t) = Q_t;  y_t = Z_tᵀ·β_t + e_t,
// cov(e_t) = R_t = A⁻¹·diag(h_t)·(A⁻¹)ᵀ. The two routines differ only in
// where Q_t comes from, so the recursion asks a StateInnovation for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "numeric/array.hpp"

namespace tvp {

// Dimensions of one filter call; K = n·(n·p + 1).
struct FilterDims {
    std::int32_t T = 0;
    std::int32_t n = 0;
    std::int32_t p = 0;
    std::int32_t K = 0;
};

// Validates T ≥ 1, n ≥ 1, p ≥ 0 and computes K (Failure on a bad value or an
// overflow).
FilterDims filter_dims(std::int32_t T, std::int32_t n, std::int32_t p);

// The inputs both filters share. Counts: Y n·T, Z K·n·T, A n·n, H (T+1)·n,
// b0 K, P0 K·K; extra elements are ignored.
struct MeasurementInputs {
    ConstDoubles Y, Z, A, H, b0, P0;
};

// The three series the filters return. Counts: Btt K·T, Ptt and Ptt1 K·K·T.
struct FilterOutputs {
    Doubles Btt, Ptt, Ptt1;
};

// Reciprocal L1 condition estimates of every matrix a filter call inverted, in
// the order they were inverted. NaN for a matrix the routine does not invert
// (B in TRAMID) and for one a stopped call did not reach, so that the
// estimates met before a stop can still be reported.
struct FilterHealth {
    double rcond_B = std::numeric_limits<double>::quiet_NaN();
    double rcond_A = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> rcond_F;  // one per period
};

// Supplies Q_t, the K × K state-innovation covariance of period t (0-based).
class StateInnovation {
public:
    virtual ~StateInnovation() = default;
    virtual const double* covariance(std::int32_t t) = 0;
};

// Runs the recursion over t = 1..T. Inverts A first (after whatever the
// StateInnovation did on construction), then filters; fills every element of
// the outputs and health.rcond_A, health.rcond_F.
void run_forward_filter(const FilterDims& dims, const MeasurementInputs& in, StateInnovation& innovation,
                        const FilterOutputs& out, FilterHealth& health);

// Failure InvalidArgument when a view is shorter than needed.
void require_elements(ConstDoubles a, std::size_t count, const char* name);
void require_elements(Doubles a, std::size_t count, const char* name);

}  // namespace tvp
