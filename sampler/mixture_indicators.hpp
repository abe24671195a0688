// The mixture indicators of the stochastic-volatility step.
//
// With e_t = exp(h_t / 2)·ε_t and ε_t standard normal, y*_t = log(e_t²) =
// h_t + log(ε_t²), and log(ε_t²) is log chi-square(1). The sampler replaces
// that law by a mixture of normals, Σ_j q_j·N(μ_j, v_j), so that given an
// indicator s_t per observation the log-volatilities are a linear Gaussian
// model (y*_t − μ_{s_t} = h_t + N(0, v_{s_t})). Given y*_t and h_t, each
// indicator is drawn from its posterior over the components:
//
//     P(s_t = j | y*_t, h_t) ∝ q_j / √v_j · exp(−(y*_t − h_t − μ_j)² / (2·v_j)).
//
// The caller forms y*_t (the log of the squared residual, with whatever
// offset it adds before the logarithm) once, for this draw and for the
// volatilities' smoother that follows it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/array.hpp"
#include "numeric/normal_stream.hpp"

namespace tvp {

// A normal mixture approximating the law of log chi-square(1): component j
// has weight probability[j], mean mean[j], variance variance[j], for j <
// components.
struct LogChiSquareMixture {
    static constexpr std::size_t max_components = 10;
    const char* name;
    std::size_t components;
    double probability[max_components];
    double mean[max_components];
    double variance[max_components];
};

// Seven components: Kim, Shephard and Chib (1998), "Stochastic volatility:
// likelihood inference and comparison with ARCH models", Review of Economic
// Studies 65(3), the table of the mixture (their means m_i are of
// log ε² + 1.2704; the means here are m_i − 1.2704).
extern const LogChiSquareMixture kim_shephard_chib_mixture;

// Ten components: Omori, Chib, Shephard and Nakajima (2007), "Stochastic
// volatility with leverage: fast and efficient likelihood inference",
// Journal of Econometrics 140(2), the table of the ten-component mixture
// (means of log ε² itself).
extern const LogChiSquareMixture omori_mixture;

// The indicator draw for one mixture, with its per-component constants
// computed once: log q_j − ½·log v_j by natural_log, and 0.5 / v_j.
class MixtureIndicators {
public:
    explicit MixtureIndicators(const LogChiSquareMixture& mixture);

    // w[0 .. components−1] ← the posterior weights of the components for
    // one observation, scaled so that the largest is 1, and returns their
    // sum (so w[j] / sum is P(s = j | y*, h)). With r_j = (y* − h) − μ_j:
    //     l_j = (log q_j − ½·log v_j) − (r_j·r_j)·(0.5 / v_j),
    //     w_j = natural_exp(l_j − max_k l_k),
    // the sum over j in increasing order from +0.0. y* and h finite (not
    // checked here).
    double weights(double log_squared, double log_volatility, double* w) const;

    // indicators[t] ← a draw of s_t given log_squared[t] = y*_t and
    // log_volatility[t] = h_t, for t = 0..count−1 in increasing t, where
    // count = log_squared.size; each takes one uniform_deviate (two normals,
    // sampler/deviates.hpp) u_t and gives the smallest j with
    // u_t·W ≤ w_0 + … + w_j, W the sum of the weights (cumulative sums in
    // increasing j from +0.0). The indicators are component numbers from 0.
    //
    // Refuses, before any deviate is taken: views of unequal sizes
    // (invalidArgument), a NaN or an Inf in log_squared or log_volatility
    // (nonFiniteInput).
    void draw(DeviateSource& source, ConstDoubles log_squared, ConstDoubles log_volatility,
              Span<std::int32_t> indicators) const;

    std::size_t components() const { return components_; }
    const LogChiSquareMixture& mixture() const { return mixture_; }

private:
    // w[j] ← l_j − max_k l_k, the arguments of the exponentials of weights().
    void exponents(double log_squared, double log_volatility, double* w) const;

    const LogChiSquareMixture& mixture_;
    std::size_t components_;
    double log_constant_[LogChiSquareMixture::max_components];
    double half_precision_[LogChiSquareMixture::max_components];
};

}  // namespace tvp
