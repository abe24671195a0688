/*
 * Draws one sweep of m independent random-walk log-volatilities in two steps. The first turns
 * residuals into log squares and draws a mixture component for each. The second reads both, so it
 * must run after the first, and overwrites the paths, the initial states and the innovation
 * variances. Paths and initial states use the incoming W, which is replaced only at the end. Both
 * borrow the same scratch, refilled for each series.
 */
#include "sampler/log_volatility.hpp"

#include <cmath>

#include "sampler/deviates.hpp"

namespace tvp {

void draw_log_volatility_indicators(const MixtureIndicators& indicators, std::size_t m, std::size_t T, const double* e,
                                    const double* mean, double offset, const double* x, double* ystar, std::int32_t* s,
                                    const LogVolatilityScratch& scratch, DeviateSource& deviates) {
    for (std::size_t i = 0; i < m; ++i) {
        // A positive offset keeps the logarithm finite when a residual is exactly zero: y[t] is
        // then log(offset) + mean[i], a floor set by the series' own prior level.
        const double c = offset * natural_exp(mean[i]);
        double* y = ystar + i * T;
        for (std::size_t t = 0; t < T; ++t) {
            const double r = e[i + t * m];
            y[t] = natural_log(r * r + c);
            // x holds one series with stride m but draw() takes contiguous views, so the path is
            // gathered in filter_mean.
            scratch.filter_mean[t] = x[i + t * m];
        }
        indicators.draw(deviates, ConstDoubles(y, T), ConstDoubles(scratch.filter_mean, T),
                        Span<std::int32_t>(scratch.series_indicators, T));
        for (std::size_t t = 0; t < T; ++t) s[i + t * m] = scratch.series_indicators[t];
    }
}

void draw_log_volatility_paths(const LogChiSquareMixture& mix, std::size_t m, std::size_t T,
                               const LogVolatilityPrior& prior, const double* ystar, const std::int32_t* s, double* x,
                               double* x0, double* W, const LogVolatilityScratch& scratch, DeviateSource& deviates) {
    double* y = scratch.observed;
    double* v = scratch.observed_variance;
    double* a = scratch.filter_mean;
    double* P = scratch.filter_variance;
    double* xi = scratch.path_deviates;
    for (std::size_t i = 0; i < m; ++i) {
        const double Wi = W[i];
        const double* yi = ystar + i * T;
        for (std::size_t t = 0; t < T; ++t) {
            const std::size_t c = static_cast<std::size_t>(s[i + t * m]);
            y[t] = yi[t] - mix.mean[c];
            v[t] = mix.variance[c];
        }
        // Forward: a[t], P[t] the mean and variance of x_i(t+1) given
        // y_1..y_(t+1), from x_i0 ~ N(μ_i, V_i).
        double mean = prior.mean[i], variance = prior.variance[i];
        for (std::size_t t = 0; t < T; ++t) {
            const double predicted = variance + Wi;
            const double F = predicted + v[t];
            const double gain = predicted / F;
            mean = mean + gain * (y[t] - mean);
            // Equals predicted − gain·predicted without the subtraction, so cancellation cannot
            // turn it negative. With variance 1, Wi 1 and v[t] 2: predicted 2, F 4, gain 0.5, new
            // variance 1.
            variance = (predicted * v[t]) / F;
            a[t] = mean;
            P[t] = variance;
        }
        // Backward: x_iT from its filtered law, then each period given the
        // next: mean a + J·(x − a), J = P/(P + W), variance P·W/(P + W).
        deviates.fill(xi, T);
        double now = a[T - 1] + std::sqrt(P[T - 1]) * xi[T - 1];
        x[i + (T - 1) * m] = now;
        for (std::size_t t = T - 1; t-- > 0;) {
            const double total = P[t] + Wi;
            const double J = P[t] / total;
            now = (a[t] + J * (now - a[t])) + std::sqrt((P[t] * Wi) / total) * xi[t];
            x[i + t * m] = now;
        }
    }
    for (std::size_t i = 0; i < m; ++i) {
        const double V0 = prior.variance[i], Wi = W[i];
        // Precisions add, so V0 and Wi must be nonzero; with both 1, the variance is 0.5 and the
        // mean lies halfway between prior.mean[i] and x_i1.
        const double variance = 1.0 / (1.0 / V0 + 1.0 / Wi);
        const double mean = variance * (prior.mean[i] / V0 + x[i] / Wi);  // x[i] is x_i1
        x0[i] = mean + std::sqrt(variance) * standard_normal(deviates);
    }
    for (std::size_t i = 0; i < m; ++i) {
        double squares = 0.0;
        double before = x0[i];
        for (std::size_t t = 0; t < T; ++t) {
            const double now = x[i + t * m];
            const double d = now - before;
            squares = squares + d * d;
            before = now;
        }
        // squares sums T steps, the first from x0 to period 1, hence the T extra degrees of
        // freedom.
        W[i] = (prior.scale[i] + squares) / chi_square_deviate(deviates, prior.nu + static_cast<double>(T));
    }
}

}  // namespace tvp
