// The drifting state covariance of the sweep (the model of VEXLO):
//     β_t = β_(t−1) + u_t,   u_t ~ N(0, Q_t),   Q_t = B⁻¹·diag(v_t)·B⁻ᵀ,
//     log v_kt = log v_k(t−1) + η_kt,  η_kt ~ N(0, Wv_k),
//     log v_k0 ~ N(logv_mean_k, logv_var_k),  Wv_k = S_Wv,k / χ²(ν_Wv),
// with B fixed (the prior's). The rotated steps z_t = B·(β_t − β_(t−1))
// have independent elements z_kt ~ N(0, v_kt): K series of the
// log-volatility model (sampler/log_volatility.hpp), as the toolbox's
// tvp_step_coef_vol.m has them. The sweep's steps that read it
// (SweepSteps::path, initial_coefficients, coefficient_volatilities) are in
// sampler/gibbs_sweep.hpp; this is their working storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "numeric/array.hpp"
#include "numeric/inverse.hpp"
#include "numeric/model_dims.hpp"
#include "sampler/log_volatility.hpp"
#include "sampler/mixture_indicators.hpp"
#include "smoother/diagonal_covariance_form.hpp"

namespace tvp {

// Obtained once per run: B⁻¹ (inverted here, once: B is the prior's; Failure
// SingularMatrix "B" for a singular one), the variances e^(log v) as the
// smoother and VEXLO read them ((T+1) × K), the smoother's form, the
// rotated steps and their log squares (K × T each), two K × K arrays and a
// K vector for Q_1, the mixture's constants, and 5·T doubles and T
// indicators for one series at a time: O(K·T + K²).
class CoefficientVolatilityWork {
public:
    CoefficientVolatilityWork(const ModelDims& dims, ConstDoubles B, const LogChiSquareMixture& mixture);
    CoefficientVolatilityWork(const CoefficientVolatilityWork&) = delete;
    CoefficientVolatilityWork& operator=(const CoefficientVolatilityWork&) = delete;

    ConstDoubles inverse_of_B() const { return ConstDoubles(Binv_.data(), Binv_.size()); }
    // Made from this B (the same view).
    bool made_for(ConstDoubles B) const { return B.data == B_; }

    // The variances of every period, row t+1 (0-based) of the (T+1) × K
    // array the v_t of period t+1 = natural_exp(log v_k(t+1)), row 0 that of
    // log v_0 (not read by the path), from logv (K × T) and logv0 (K).
    ConstDoubles variances(const std::vector<double>& logv, const std::vector<double>& logv0);

    // Q_1 = Fᵀ·F with F = diag(√v_1)·B⁻ᵀ, v_k1 = natural_exp(log v_k1):
    // B⁻¹·diag(v_1)·B⁻ᵀ, exactly symmetric. Valid until the next call.
    const double* first_period_covariance(const std::vector<double>& logv);

    DiagonalCovarianceForm form;
    MixtureIndicators indicators;
    std::vector<double> rotated, log_squared;  // K × T; log_squared series by series
    LogVolatilityScratch scratch() {
        return {observed_.data(),        observed_variance_.data(), filter_mean_.data(),
                filter_variance_.data(), path_deviates_.data(),     series_indicators_.data()};
    }

private:
    std::size_t K_, T_;
    const double* B_;
    std::vector<double> Binv_, variances_, factor_, first_;  // K × K, (T+1) × K, K × K, K × K
    std::vector<double> root_;                               // K
    std::vector<double> observed_, observed_variance_, filter_mean_, filter_variance_, path_deviates_;  // T
    std::vector<std::int32_t> series_indicators_;                                                       // T
};

}  // namespace tvp
