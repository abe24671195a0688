#include "sampler/mixture_indicators.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "numeric/failure.hpp"
#include "sampler/deviates.hpp"

namespace tvp {

// Kim, Shephard and Chib (1998), the seven-component table: q_i, m_i and
// v_i² as printed; their m_i are the means of log ε² + 1.2704, so each mean
// here is m_i − 1.2704 (evaluated once, at compile time).
const LogChiSquareMixture kim_shephard_chib_mixture = {
    "Kim, Shephard and Chib (1998), 7 components",
    7,
    {0.00730, 0.10556, 0.00002, 0.04395, 0.34001, 0.24566, 0.25750},
    {-10.12999 - 1.2704, -3.97281 - 1.2704, -8.56686 - 1.2704, 2.77786 - 1.2704, 0.61942 - 1.2704, 1.79518 - 1.2704,
     -1.08819 - 1.2704},
    {5.79596, 2.61369, 5.17950, 0.16735, 0.64009, 0.34023, 1.26261},
};

// Omori, Chib, Shephard and Nakajima (2007), the ten-component table: p_j,
// m_j and s_j² as printed (means of log ε² itself).
const LogChiSquareMixture omori_mixture = {
    "Omori, Chib, Shephard and Nakajima (2007), 10 components",
    10,
    {0.00609, 0.04775, 0.13057, 0.20674, 0.22715, 0.18842, 0.12047, 0.05591, 0.01575, 0.00115},
    {1.92677, 1.34744, 0.73504, 0.02266, -0.85173, -1.97278, -3.46788, -5.55246, -8.68384, -14.65000},
    {0.11265, 0.17788, 0.26768, 0.40611, 0.62699, 0.98583, 1.57469, 2.54498, 4.16591, 7.33342},
};

MixtureIndicators::MixtureIndicators(const LogChiSquareMixture& mixture)
    : mixture_(mixture), components_(mixture.components) {
    if (components_ < 1 || components_ > LogChiSquareMixture::max_components)
        throw Failure(FailureKind::InvalidArgument, "A log chi-square mixture has 1 to 10 components.");
    for (std::size_t j = 0; j < components_; ++j) {
        log_constant_[j] = natural_log(mixture.probability[j]) - 0.5 * natural_log(mixture.variance[j]);
        half_precision_[j] = 0.5 / mixture.variance[j];
    }
}

// l_j − max_k l_k of weights(), into w.
void MixtureIndicators::exponents(double log_squared, double log_volatility, double* w) const {
    const double centred = log_squared - log_volatility;
    double largest = -HUGE_VAL;
    for (std::size_t j = 0; j < components_; ++j) {
        const double r = centred - mixture_.mean[j];
        w[j] = log_constant_[j] - (r * r) * half_precision_[j];
        if (w[j] > largest) largest = w[j];
    }
    for (std::size_t j = 0; j < components_; ++j) w[j] = w[j] - largest;
}

double MixtureIndicators::weights(double log_squared, double log_volatility, double* w) const {
    exponents(log_squared, log_volatility, w);
    natural_exp_each(w, w, components_);
    double sum = 0.0;
    for (std::size_t j = 0; j < components_; ++j) sum = sum + w[j];
    return sum;
}

void MixtureIndicators::draw(DeviateSource& source, ConstDoubles log_squared, ConstDoubles log_volatility,
                             Span<std::int32_t> indicators) const {
    const std::size_t count = log_squared.size;
    if (log_volatility.size != count || indicators.size != count)
        throw Failure(FailureKind::InvalidArgument,
                      "The log squared residuals, the log-volatilities and the indicators must have one element "
                      "per observation each.");
    for (std::size_t t = 0; t < count; ++t)
        if (!std::isfinite(log_squared[t]) || !std::isfinite(log_volatility[t]))
            throw Failure(FailureKind::InvalidArgument, deviate_rules::non_finite_input,
                          "The mixture indicators need finite log squared residuals and log-volatilities; "
                          "observation " +
                              std::to_string(t + 1) + " holds a NaN or an Inf.");

    // The weights of a chunk of observations first, their exponentials all
    // together (their chains overlap), then the chunk's uniforms, in
    // increasing t, and each observation's search: the weights take no
    // deviate, so the deviates are taken in the order stated.
    constexpr std::size_t chunk = 8;
    const std::size_t J = components_;
    double w[chunk * LogChiSquareMixture::max_components];  // observation q's weights from q·J
    for (std::size_t t0 = 0; t0 < count; t0 += chunk) {
        const std::size_t observations = std::min(chunk, count - t0);
        for (std::size_t q = 0; q < observations; ++q)
            exponents(log_squared[t0 + q], log_volatility[t0 + q], w + q * J);
        natural_exp_each(w, w, observations * J);
        double u[chunk];
        uniform_deviates(source, u, observations);
        for (std::size_t q = 0; q < observations; ++q) {
            const double* wq = w + q * J;
            double total = 0.0;
            for (std::size_t j = 0; j < J; ++j) total = total + wq[j];
            const double target = u[q] * total;
            // target ≤ total, the last cumulative sum, so the search ends by
            // the last component; a component of weight 0 is never the first
            // to reach a positive target.
            std::size_t j = 0;
            double cumulative = wq[0];
            while (target > cumulative && j + 1 < J) {
                ++j;
                cumulative = cumulative + wq[j];
            }
            indicators[t0 + q] = static_cast<std::int32_t>(j);
        }
    }
}

}  // namespace tvp
