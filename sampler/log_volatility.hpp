// The log-volatility block of the sampler, for any number of series: the
// measurement's n series (log h_it, sampler/gibbs_sweep.hpp) and the K
// rotated coefficient steps of the drifting state covariance (log v_kt,
// sampler/coefficient_volatility.hpp) are the same model,
//     e_it = e^(x_it / 2)·ε_it,  x_it = x_i(t−1) + η_it,  η_it ~ N(0, W_i),
//     x_i0 ~ N(μ_i, V_i),        W_i = S_i / χ²(ν),
// observed through y*_it = log(e_it² + c_i) under the normal mixture for
// log χ²(1) (sampler/mixture_indicators.hpp).
//
// Layouts, for m series over T periods: e, x and the indicators m × T
// (element (i, t−1) at i + (t−1)·m); y* series by series (series i's T
// values from i·T).
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/array.hpp"
#include "numeric/normal_stream.hpp"
#include "sampler/mixture_indicators.hpp"

namespace tvp {

// The prior of m series: μ, V, S (m each) and ν.
struct LogVolatilityPrior {
    const double *mean, *variance, *scale;
    double nu;
};

// Working arrays of T doubles each (filter_mean and the indicators of one
// series also serve draw_indicators), and T indicators.
struct LogVolatilityScratch {
    double *observed, *observed_variance, *filter_mean, *filter_variance, *path_deviates;
    std::int32_t* series_indicators;
};

// For series i = 0..m−1 in turn: y*_it = log(e_it² + c_i) with c_i =
// offset·e^(μ_i) (by natural_log and natural_exp) into ystar, then every
// indicator s_it given y*_it and x_it (MixtureIndicators::draw: one
// uniform, two normals, each, t = 1..T).
void draw_log_volatility_indicators(const MixtureIndicators& indicators, std::size_t m, std::size_t T, const double* e,
                                    const double* mean, double offset, const double* x, double* ystar, std::int32_t* s,
                                    const LogVolatilityScratch& scratch, DeviateSource& deviates);

// Given the indicators s and y*, for each series i in turn: the path
// x_i1..x_iT from the linear Gaussian model y*_it − m_(s_it) = x_it +
// N(0, v_(s_it)), x_i0 ~ N(μ_i, V_i) integrated out, by a scalar forward
// filter and backward sampler (T normals, the one of period t the t-th,
// drawn from period T down); then for i in turn x_i0 given x_i1 and W_i,
// normal with variance (1/V_i + 1/W_i)⁻¹ (one normal each); then for i in
// turn W_i = (S_i + Σ_t (x_it − x_i(t−1))²) / χ²(ν + T) (what
// chi_square_deviate takes, each).
void draw_log_volatility_paths(const LogChiSquareMixture& mix, std::size_t m, std::size_t T,
                               const LogVolatilityPrior& prior, const double* ystar, const std::int32_t* s, double* x,
                               double* x0, double* W, const LogVolatilityScratch& scratch, DeviateSource& deviates);

}  // namespace tvp
