/*
 * Keeps the sweep's drifting state covariance up to date. The constructor sizes the scratch arrays
 * and inverts B once; variances and first_period_covariance then turn the current log volatilities
 * into the arrays other steps read, each overwriting its own buffer. coefficient_volatilities
 * works the other way: it differences the coefficient path, rotates the differences by B and
 * passes the K resulting series to the mixture indicator draw and then the path draw, both fed by
 * one deviate source.
 */
#include "sampler/coefficient_volatility.hpp"

#include <cmath>

#include "numeric/failure.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/products.hpp"
#include "numeric/sizes.hpp"
#include "numeric/working_storage.hpp"
#include "sampler/gibbs_sweep.hpp"

namespace tvp {

CoefficientVolatilityWork::CoefficientVolatilityWork(const ModelDims& dims, ConstDoubles B,
                                                     const LogChiSquareMixture& mixture)
    : form(dims),
      indicators(mixture),
      K_(static_cast<std::size_t>(dims.K)),
      T_(static_cast<std::size_t>(dims.T)),
      B_(B.data) {
    const std::size_t KK = checked_count(K_, K_), KT = checked_count(K_, T_);
    rotated = working_storage(KT, "rotated steps");
    log_squared = working_storage(KT, "log squared steps");
    Binv_ = working_storage(KK, "Binv");
    variances_ = working_storage(checked_count(T_ + 1, K_), "variances of the steps");
    factor_ = working_storage(KK, "K*K");
    first_ = working_storage(KK, "K*K");
    root_ = working_storage(K_, "K");
    for (std::vector<double>* a : {&observed_, &observed_variance_, &filter_mean_, &filter_variance_, &path_deviates_})
        *a = working_storage(T_, "T");
    series_indicators_ = working_storage<std::int32_t>(T_, "T");
    try {
        // Later calls use Binv_ without looking at B again, so the elements behind B must stay
        // unchanged for as long as this object is used.
        GeneralInverse(dims.K).invert(B.data, Binv_.data());
    } catch (const Failure& f) {
        // The suffix tells the reader of the message which matrix failed to invert.
        throw f.extended(" (B)");
    }
}

ConstDoubles CoefficientVolatilityWork::variances(const std::vector<double>& logv, const std::vector<double>& logv0) {
    const std::size_t rows = T_ + 1;  // row t+1 (0-based) of the (T+1) × K array is period t+1
    for (std::size_t k = 0; k < K_; ++k) {
        variances_[0 + k * rows] = natural_exp(logv0[k]);
        // The layout turns from series-first to period-first. With K = 2 and T = 3, rows is 4, and
        // k = 1, t = 2 moves logv[5] to variances_[7].
        for (std::size_t t = 0; t < T_; ++t) variances_[(t + 1) + k * rows] = natural_exp(logv[k + t * K_]);
    }
    return ConstDoubles(variances_.data(), variances_.size());
}

const double* CoefficientVolatilityWork::first_period_covariance(const std::vector<double>& logv) {
    const std::ptrdiff_t ld = static_cast<std::ptrdiff_t>(K_);
    for (std::size_t k = 0; k < K_; ++k) root_[k] = std::sqrt(natural_exp(logv[k]));  // column 0 of logv is period 1
    // F = diag(√v_1)·B⁻ᵀ, then Q_1 = Fᵀ·F.
    multiply_diagonal(K_, K_, root_.data(), 1, transposed(col_major(Binv_.data(), ld)), col_major(factor_.data(), ld));
    const ConstMatrix F = col_major(factor_.data(), ld);
    // Forming Q_1 from one factor keeps it symmetric. For K = 1, B = 2 and log v = 0, F is 0.5 and
    // Q_1 is 0.25.
    multiply(K_, K_, K_, transposed(F), F, col_major(first_.data(), ld));
    return first_.data();
}

// Writes increments_ and the drifting work's rotated, log_squared and
// scratch arrays.
void SweepSteps::coefficient_volatilities(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                          DeviateSource& deviates) {
    const std::size_t T = static_cast<std::size_t>(model.dims.T), K = static_cast<std::size_t>(model.dims.K);
    const std::ptrdiff_t ldK = static_cast<std::ptrdiff_t>(K);
    // The pointer is followed without a test, so this step needs a workspace that holds the
    // drifting storage.
    CoefficientVolatilityWork& cv = *work.drifting_Q_;
    // Column t of the increments is β_(t+1) − β_t, with β_0 for t = 0.
    for (std::size_t t = 0; t < T; ++t) {
        const double* before = t == 0 ? state.beta0.data() : state.beta.data() + (t - 1) * K;
        const double* now = state.beta.data() + t * K;
        for (std::size_t k = 0; k < K; ++k) work.increments_[k + t * K] = now[k] - before[k];
    }
    multiply(K, T, K, col_major(model.prior.B.data, ldK), col_major(work.increments_.data(), ldK),
             col_major(cv.rotated.data(), ldK));
    const SweepPrior& pr = model.prior;
    const LogVolatilityScratch scratch = cv.scratch();
    // The indicators are drawn given the log volatilities of the last sweep, and the paths below
    // are drawn given these indicators. Swapping the two calls would condition the paths on stale
    // indicators.
    draw_log_volatility_indicators(cv.indicators, K, T, cv.rotated.data(), pr.logv_mean.data, model.offset,
                                   state.logv.data(), cv.log_squared.data(), state.coefficient_indicators.data(),
                                   scratch, deviates);
    const LogVolatilityPrior prior{pr.logv_mean.data, pr.logv_var.data, pr.S_Wv.data, pr.nu_Wv};
    draw_log_volatility_paths(cv.indicators.mixture(), K, T, prior, cv.log_squared.data(),
                              state.coefficient_indicators.data(), state.logv.data(), state.logv0.data(),
                              state.Wv.data(), scratch, deviates);
}

}  // namespace tvp
