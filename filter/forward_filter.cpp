#include "filter/forward_filter.hpp"

#include <limits>
#include <string>
#include <vector>

#include "numeric/cancellation.hpp"
#include "numeric/failure.hpp"
#include "numeric/inverse.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/products.hpp"
#include "numeric/sizes.hpp"
#include "numeric/working_storage.hpp"

namespace tvp {

ModelDims filter_dims(std::int32_t T, std::int32_t n, std::int32_t p) {
    if (n < 1) throw Failure(FailureKind::BadOrder, messages::bad_order(n));
    return model_dims(T, n, p);
}

void check_measurement_inputs(const ModelDims& dims, const MeasurementInputs& in) {
    require_elements(in.Y, dims, shapes::Y);
    require_elements(in.Z, dims, shapes::Z);
    require_elements(in.A, dims, shapes::A);
    require_elements(in.H, dims, shapes::H);
    require_elements(in.b0, dims, shapes::b0);
    require_elements(in.P0, dims, shapes::P0);
}

void check_filter_arrays(const ModelDims& dims, const MeasurementInputs& in, const FilterOutputs& out) {
    check_measurement_inputs(dims, in);
    require_elements(out.Btt, dims, shapes::Btt);
    if (out.Ptt.size != 0) require_elements(out.Ptt, dims, shapes::Ptt);
    if (out.Ptt1.size != 0) require_elements(out.Ptt1, dims, shapes::Ptt1);
    if (out.rcondF.size != 0) require_elements(out.rcondF, dims, shapes::rcondF);
    if (out.loglik.size != 0) require_elements(out.loglik, dims, shapes::loglik);
}

PeriodMeasurement::PeriodMeasurement(std::int32_t n)
    : n_(static_cast<std::size_t>(n)),
      inverse_(n),
      // n·log 2π, from the system's own logarithm.
      n_log_2pi_(static_cast<double>(n) * natural_log(2.0 * 3.141592653589793)),
      HA_(working_storage(n_ * n_, "HA")),
      Fv_(working_storage(n_, "Fv")) {}

void PeriodMeasurement::measurement_covariance(const double* Ainv, const double* h, std::ptrdiff_t h_stride,
                                               double* R) {
    const std::ptrdiff_t ldn = static_cast<std::ptrdiff_t>(n_);
    multiply_diagonal(n_, n_, h, h_stride, transposed(col_major(Ainv, ldn)), col_major(HA_.data(), ldn));
    multiply(n_, n_, n_, col_major(Ainv, ldn), col_major(HA_.data(), ldn), col_major(R, ldn));
}

double PeriodMeasurement::invert_covariance(std::size_t K, const double* Z, const double* M, const double* R, double* F,
                                            double* Finv, std::size_t t, InversionReports& inversions) {
    const std::ptrdiff_t ldK = static_cast<std::ptrdiff_t>(K), ldn = static_cast<std::ptrdiff_t>(n_);
    multiply(n_, n_, K, transposed(col_major(Z, ldK)), col_major(M, ldK), col_major(F, ldn));
    for (std::size_t i = 0; i < n_ * n_; ++i) F[i] = F[i] + R[i];
    return inversions.invert(inverse_, F, Finv, MatrixSite{"F", static_cast<std::int32_t>(t + 1)});
}

double PeriodMeasurement::log_density(const double* Finv, const double* v) {
    const std::ptrdiff_t ldn = static_cast<std::ptrdiff_t>(n_);
    multiply(n_, 1, n_, col_major(Finv, ldn), col_major(v, ldn), col_major(Fv_.data(), ldn));
    double quadratic = 0.0;
    multiply(1, 1, n_, transposed(col_major(v, ldn)), col_major(Fv_.data(), ldn), col_major(&quadratic, 1));
    return inverse_.determinant_sign() > 0 ? -0.5 * ((n_log_2pi_ + inverse_.log_abs_determinant()) + quadratic)
                                           : std::numeric_limits<double>::quiet_NaN();
}

void run_forward_filter(const ModelDims& dims, const MeasurementInputs& in, StateInnovation& innovation,
                        const FilterOutputs& out, InversionReports& inversions) {
    const std::size_t T = static_cast<std::size_t>(dims.T);
    const std::size_t n = static_cast<std::size_t>(dims.n);
    const std::size_t K = static_cast<std::size_t>(dims.K);
    const std::size_t KK = checked_count(K, K);
    const std::size_t rowsH = T + 1;  // H is (T+1) × n; row t+1 (1-based) is period t
    const std::ptrdiff_t ldK = static_cast<std::ptrdiff_t>(K);
    const std::ptrdiff_t ldn = static_cast<std::ptrdiff_t>(n);
    const bool keep_Ptt = out.Ptt.size != 0, keep_Ptt1 = out.Ptt1.size != 0;

    // Working storage of the whole call, obtained once. Without the series
    // Ptt and Ptt1 the period's covariances live in P1 (predicted) and Pf
    // (filtered, which the next period reads as its P_prev).
    std::vector<double> Ainv = working_storage(n * n, "Ainv"), R = working_storage(n * n, "R");
    std::vector<double> F = working_storage(n * n, "F"), Finv = working_storage(n * n, "Finv");
    std::vector<double> PZ = working_storage(K * n, "PZ"), ZF = working_storage(K * n, "ZF"),
                        G = working_storage(K * n, "G"), ZP = working_storage(n * K, "ZP"),
                        GZP = working_storage(KK, "GZP");
    std::vector<double> zb = working_storage(n, "zb"), e = working_storage(n, "e"), Ge = working_storage(K, "Ge");
    std::vector<double> P1 = working_storage(keep_Ptt1 ? 0 : KK, "Ptt1"),
                        Pf = working_storage(keep_Ptt ? 0 : KK, "Ptt");
    ProductWorkspace product_panels;  // the packing space of every product of this call
    PeriodMeasurement measurement(dims.n);

    GeneralInverse inverse_n(dims.n);
    inversions.invert(inverse_n, in.A.data, Ainv.data(), MatrixSite{"A"});

    innovation.each_period(T, [&](std::size_t t, const double* Qt) {  // t is 0-based: period t+1
        poll_cancellation();
        // Slice t of a K × K × T array starts at t·K·K; column t of K × T at t·K.
        const double* Pprev = t == 0 ? in.P0.data : keep_Ptt ? out.Ptt.data + (t - 1) * KK : Pf.data();
        const double* bprev = t == 0 ? in.b0.data : out.Btt.data + (t - 1) * K;
        const double* Zt = in.Z.data + t * K * n;
        const double* yt = in.Y.data + t * n;
        double* Ptt1t = keep_Ptt1 ? out.Ptt1.data + t * KK : P1.data();
        double* Pttt = keep_Ptt ? out.Ptt.data + t * KK : Pf.data();
        double* Bttt = out.Btt.data + t * K;

        // R = Ainv·(diag(h)·Ainvᵀ): period t+1 reads row t+2 (1-based) of the
        // (T+1) × n array H, so h(c) = H[(t+1) + c·(T+1)]; row 1 is never read.
        measurement.measurement_covariance(Ainv.data(), in.H.data + (t + 1), static_cast<std::ptrdiff_t>(rowsH),
                                           R.data());

        // Prediction: Ptt1 = P_prev + Q_t; the predicted mean is β_prev.
        for (std::size_t i = 0; i < KK; ++i) Ptt1t[i] = Pprev[i] + Qt[i];

        // F = Z_tᵀ·(Ptt1·Z_t) + R, inverted.
        multiply(K, n, K, col_major(Ptt1t, ldK), col_major(Zt, ldK), col_major(PZ.data(), ldK));
        const double rcond =
            measurement.invert_covariance(K, Zt, PZ.data(), R.data(), F.data(), Finv.data(), t, inversions);
        if (out.rcondF.size != 0) out.rcondF[t] = rcond;

        // G = Ptt1·(Z_t·Finv).
        multiply(K, n, n, col_major(Zt, ldK), col_major(Finv.data(), ldn), col_major(ZF.data(), ldK));
        multiply(K, n, K, col_major(Ptt1t, ldK), col_major(ZF.data(), ldK), col_major(G.data(), ldK));

        // Ptt = Ptt1 − G·(Z_tᵀ·Ptt1).
        multiply(n, K, K, transposed(col_major(Zt, ldK)), col_major(Ptt1t, ldK), col_major(ZP.data(), ldn));
        multiply(K, K, n, col_major(G.data(), ldK), col_major(ZP.data(), ldn), col_major(GZP.data(), ldK));
        for (std::size_t i = 0; i < KK; ++i) Pttt[i] = Ptt1t[i] - GZP[i];

        // Btt = β_prev + G·(y_t − Z_tᵀ·β_prev), the difference formed first.
        multiply(n, 1, K, transposed(col_major(Zt, ldK)), col_major(bprev, ldK), col_major(zb.data(), ldn));
        for (std::size_t i = 0; i < n; ++i) e[i] = yt[i] - zb[i];
        multiply(K, 1, n, col_major(G.data(), ldK), col_major(e.data(), ldn), col_major(Ge.data(), ldK));
        for (std::size_t i = 0; i < K; ++i) Bttt[i] = bprev[i] + Ge[i];

        // log density = −½·((n·log 2π + log det F) + eᵀ·(Finv·e)).
        if (out.loglik.size != 0) out.loglik[t] = measurement.log_density(Finv.data(), e.data());
    });
}

}  // namespace tvp
