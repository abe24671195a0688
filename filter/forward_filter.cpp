#include "filter/forward_filter.hpp"

#include <limits>
#include <string>
#include <vector>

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
    std::vector<double> Ainv = working_storage(n * n, "Ainv"), Hm = working_storage(n * n, "Hm"),
                        HA = working_storage(n * n, "HA"), R = working_storage(n * n, "R");
    std::vector<double> F = working_storage(n * n, "F"), Finv = working_storage(n * n, "Finv");
    std::vector<double> PZ = working_storage(K * n, "PZ"), ZF = working_storage(K * n, "ZF"),
                        G = working_storage(K * n, "G"), ZP = working_storage(n * K, "ZP"),
                        GZP = working_storage(KK, "GZP");
    std::vector<double> zb = working_storage(n, "zb"), e = working_storage(n, "e"), Ge = working_storage(K, "Ge"),
                        Fe = working_storage(n, "Fe");
    std::vector<double> P1 = working_storage(keep_Ptt1 ? 0 : KK, "Ptt1"),
                        Pf = working_storage(keep_Ptt ? 0 : KK, "Ptt");
    ProductWorkspace product_panels;  // the packing space of every product of this call
    // n·log 2π of the log density, from the system's own logarithm.
    const double n_log_2pi = static_cast<double>(n) * natural_log(2.0 * 3.141592653589793);

    GeneralInverse inverse_n(dims.n);
    inversions.invert(inverse_n, in.A.data, Ainv.data(), MatrixSite{"A"});

    innovation.each_period(T, [&](std::size_t t, const double* Qt) {  // t is 0-based: period t+1
        // Slice t of a K × K × T array starts at t·K·K; column t of K × T at t·K.
        const double* Pprev = t == 0 ? in.P0.data : keep_Ptt ? out.Ptt.data + (t - 1) * KK : Pf.data();
        const double* bprev = t == 0 ? in.b0.data : out.Btt.data + (t - 1) * K;
        const double* Zt = in.Z.data + t * K * n;
        const double* yt = in.Y.data + t * n;
        double* Ptt1t = keep_Ptt1 ? out.Ptt1.data + t * KK : P1.data();
        double* Pttt = keep_Ptt ? out.Ptt.data + t * KK : Pf.data();
        double* Bttt = out.Btt.data + t * K;

        // Hm = diag(h): period t+1 reads row t+2 (1-based) of the (T+1) × n
        // array H, so h(c) = H[(t+1) + c·(T+1)]; row 1 is never read.
        for (std::size_t c = 0; c < n; ++c)
            for (std::size_t r = 0; r < n; ++r) Hm[r + c * n] = r == c ? in.H.data[(t + 1) + c * rowsH] : 0.0;

        // R = Ainv·(Hm·Ainvᵀ), the zeros of Hm included.
        multiply(n, n, n, col_major(Hm.data(), ldn), transposed(col_major(Ainv.data(), ldn)),
                 col_major(HA.data(), ldn));
        multiply(n, n, n, col_major(Ainv.data(), ldn), col_major(HA.data(), ldn), col_major(R.data(), ldn));

        // Prediction: Ptt1 = P_prev + Q_t; the predicted mean is β_prev.
        for (std::size_t i = 0; i < KK; ++i) Ptt1t[i] = Pprev[i] + Qt[i];

        // F = Z_tᵀ·(Ptt1·Z_t) + R.
        multiply(K, n, K, col_major(Ptt1t, ldK), col_major(Zt, ldK), col_major(PZ.data(), ldK));
        multiply(n, n, K, transposed(col_major(Zt, ldK)), col_major(PZ.data(), ldK), col_major(F.data(), ldn));
        for (std::size_t i = 0; i < n * n; ++i) F[i] = F[i] + R[i];

        const double rcond =
            inversions.invert(inverse_n, F.data(), Finv.data(), MatrixSite{"F", static_cast<std::int32_t>(t + 1)});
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
        if (out.loglik.size != 0) {
            multiply(n, 1, n, col_major(Finv.data(), ldn), col_major(e.data(), ldn), col_major(Fe.data(), ldn));
            double quadratic = 0.0;
            multiply(1, 1, n, transposed(col_major(e.data(), ldn)), col_major(Fe.data(), ldn),
                     col_major(&quadratic, 1));
            out.loglik[t] = inverse_n.determinant_sign() > 0
                                ? -0.5 * ((n_log_2pi + inverse_n.log_abs_determinant()) + quadratic)
                                : std::numeric_limits<double>::quiet_NaN();
        }
    });
}

}  // namespace tvp
