// The distribution of the drawn path: many draws of small fixed-Q models,
// filtered forward and sampled backward, against the moments of the whole
// path given the data, computed here without the filter at all, from the
// joint Gaussian of (β_1, …, β_T, y_1, …, y_T).
//
// Every mean and every element of the path's covariance (within and across
// periods) is standardised by its exact sampling deviation and must lie
// within ±c, with c set by Bonferroni so that a correct sampler fails the
// whole test with probability about 1e-4 for an arbitrary seed (the seeds
// are fixed, so a run is deterministic).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "numeric/normal_stream.hpp"
#include "path_moments.hpp"
#include "quorvel/quorvel.hpp"
#include "tramid/tramid.hpp"

namespace tvp {
namespace {

using test::PathMoments;
using test::Real;
using test::Statistic;
using test::two_sided_normal_bound;

// A model and its data. Column-major: Z(k, i, t) = Z[k + i·K + t·K·n],
// y_t(i) = Y[i + t·n], h_t(c) = H[(t + 1) + c·(T + 1)] (row 1 of H unread),
// t 0-based here.
struct DistributionModel {
    const char* what;
    std::int32_t T, n, p;
    std::vector<double> Y, Z, Q, A, H, b0, P0;
    std::uint64_t seed;
};

std::vector<DistributionModel> distribution_models() {
    std::vector<DistributionModel> models;
    {
        // One equation with one lag and an intercept: Z_t = (y_(t−1), 1).
        const std::vector<double> y = {0.4, 0.8, -0.3, 1.2, 0.5, -0.9};  // y_0 … y_5
        DistributionModel m{"n = 1, p = 1, T = 5",
                            5,
                            1,
                            1,
                            {},
                            {},
                            {0.04, 0.01, 0.01, 0.09},
                            {1.25},
                            {0.0, 0.5, 0.8, 0.3, 1.1, 0.6},
                            {0.2, -0.1},
                            {1.0, 0.2, 0.2, 0.5},
                            20261222};
        for (int t = 1; t <= 5; ++t) {
            m.Y.push_back(y[t]);
            m.Z.push_back(y[t - 1]);
            m.Z.push_back(1.0);
        }
        models.push_back(m);
    }
    {
        // Two equations, intercepts only, correlated measurement errors.
        DistributionModel m{"n = 2, p = 0, T = 4",
                            4,
                            2,
                            0,
                            {0.3, -0.2, 0.9, 0.1, -0.4, 0.6, 0.2, 1.0},
                            {},
                            {0.05, -0.02, -0.02, 0.08},
                            {1.0, 0.6, 0.0, 1.0},
                            {0.0, 0.7, 0.4, 1.3, 0.5, 0.0, 0.9, 0.6, 0.3, 1.2},
                            {0.0, 0.5},
                            {0.8, 0.3, 0.3, 0.6},
                            777};
        const double z[4][4] = {
            {1.0, 0.2, -0.3, 0.9}, {0.8, -0.4, 0.5, 1.1}, {1.2, 0.1, 0.0, 0.7}, {0.6, 0.3, -0.2, 1.4}};
        for (const auto& zt : z) m.Z.insert(m.Z.end(), zt, zt + 4);
        models.push_back(m);
    }
    return models;
}

// The model as the exact moments take it: Q in every period.
test::GaussianPath gaussian_path(const DistributionModel& md) {
    return {md.T, md.n, md.p, md.Y, md.Z, md.A, md.H, md.b0, md.P0, std::vector<std::vector<double>>(md.T, md.Q)};
}

PathMoments path_moments(const DistributionModel& md) { return test::path_moments(gaussian_path(md)); }

constexpr std::size_t draws = 200000;
constexpr double false_alarm = 1e-4;  // for the whole test, all models together

// Standardised statistics of one model's draws against the exact moments
// (test::against_exact): each is close to N(0, 1).
std::vector<Statistic> draw_statistics(const DistributionModel& md) {
    const std::size_t T = md.T, n = md.n, K = n * (n * md.p + 1), KT = K * T;
    std::vector<double> Btt(KT), Ptt(K * KT), Ptt1(K * KT);
    IgnoreDiagnostics ignore;
    TRAMID(TramidInputs{MeasurementInputs{md.Y, md.Z, md.A, md.H, md.b0, md.P0}, md.Q}, md.T, md.n, md.p,
           FilterOutputs{Btt, Ptt, Ptt1, {}, {}}, ignore);
    const PathMoments pm = path_moments(md);

    NormalStream stream(md.seed);
    std::vector<double> Jflag(T), Jval(T), rcond(T);
    double jittered = 0.0;
    const test::DrawSums sums = test::sum_draws(pm, draws, [&](double* Bdraw) {
        QUORVEL(QuorvelInputs{Btt, Ptt, Ptt1}, md.T, md.n, md.p, stream,
                QuorvelOutputs{Doubles(Bdraw, KT), Jflag, Jval, rcond}, ignore);
        for (double f : Jflag) jittered += f;
    });
    EXPECT_EQ(jittered, 0.0) << "these covariances need no jitter";
    return test::against_exact(pm, sums, K);
}

// The analytic moments themselves are checked against the filter where the
// two must agree: the last period's smoothed moments are its filtered ones.
TEST(QuorvelDistribution, AnalyticMomentsOfTheLastPeriodAreTheFiltered) {
    for (const DistributionModel& md : distribution_models()) {
        SCOPED_TRACE(md.what);
        const std::size_t T = md.T, n = md.n, K = n * (n * md.p + 1), KT = K * T;
        std::vector<double> Btt(KT), Ptt(K * KT), Ptt1(K * KT);
        IgnoreDiagnostics ignore;
        TRAMID(TramidInputs{MeasurementInputs{md.Y, md.Z, md.A, md.H, md.b0, md.P0}, md.Q}, md.T, md.n, md.p,
               FilterOutputs{Btt, Ptt, Ptt1, {}, {}}, ignore);
        const PathMoments pm = path_moments(md);
        const std::size_t last = (T - 1) * K;
        for (std::size_t i = 0; i < K; ++i) {
            EXPECT_NEAR(double(pm.mean[last + i]), Btt[last + i], 1e-12);
            for (std::size_t j = 0; j < K; ++j)
                EXPECT_NEAR(double(pm.cov[(last + i) + (last + j) * KT]), Ptt[i + j * K + (T - 1) * K * K], 1e-12);
        }
    }
}

// Means and covariances of the whole drawn path agree with the analytic
// ones. The bound c is Bonferroni's for `false_alarm` over all statistics
// of all models (they are correlated, which makes it conservative). The
// means are Gaussian; a covariance statistic is the mean of N products, whose
// skewness (at most √8/√N ≈ 0.006) moves its upper tail at c up and its
// lower tail down by about 12% each (one Edgeworth term), which nearly cancel
// in the two-sided rate: the overall rate stays near 1e-4.
TEST(QuorvelDistribution, DrawsMatchTheSmoothedMomentsOfEveryPeriod) {
    std::vector<std::vector<Statistic>> per_model;
    std::size_t count = 0;
    for (const DistributionModel& md : distribution_models()) {
        per_model.push_back(draw_statistics(md));
        count += per_model.back().size();
    }
    const double c = two_sided_normal_bound(false_alarm / double(count));
    std::printf("%zu statistics, %zu draws per model, bound |z| <= %.3f\n", count, draws, c);
    const std::vector<DistributionModel> models = distribution_models();
    for (std::size_t m = 0; m < models.size(); ++m) {
        SCOPED_TRACE(models[m].what);
        double worst = 0.0;
        for (const Statistic& s : per_model[m]) {
            EXPECT_LE(std::fabs(s.z), c) << s.what << ": z = " << s.z;
            worst = std::max(worst, std::fabs(s.z));
        }
        std::printf("%s: largest |z| = %.3f\n", models[m].what, worst);
    }
}

}  // namespace
}  // namespace tvp
