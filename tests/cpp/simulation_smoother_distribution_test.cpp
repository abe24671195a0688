// The distribution of the path drawn by the simulation smoother, in both
// forms: many seeded draws of small models against the exact moments of
// the whole path given the data (test::path_moments, no filter involved),
// and against as many draws of the backward sampler on the same inputs.
//
// Every mean and every element of the path's covariance, within and across
// periods, is standardised by its exact sampling deviation and must lie
// within ±c, c set by Bonferroni so that a correct sampler fails a test
// with probability about 1e-4 (for an arbitrary seed; the seeds are fixed,
// so a run is deterministic). The same bound must catch the two classic
// faults of the method: the initial state drawn with the prior mean as well
// as smoothed with it, and a draw that smooths y instead of y − y⁺.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "numeric/normal_stream.hpp"
#include "path_moments.hpp"
#include "quorvel/quorvel.hpp"
#include "recorded_deviates.hpp"
#include "smoother_models.hpp"

namespace tvp {
namespace {

using test::covariance;
using test::FormModel;
using test::PathMoments;
using test::Statistic;
using test::var_regressors;

// The statistics hold at any number of draws; the builds with the
// sanitisers, there to find faults of memory, take a tenth of them (still
// far more than the faults need to show).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t scale = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t scale = 10;
#else
constexpr std::size_t scale = 1;
#endif
#else
constexpr std::size_t scale = 1;
#endif
constexpr std::size_t draws = 200000 / scale;
// Enough to show a fault: its statistics are tens of deviations off.
constexpr std::size_t fault_draws = 20000 / scale;
// Each sampler's draws in the two-sample comparison.
constexpr std::size_t paired_draws = 50000 / scale;
constexpr double false_alarm = 1e-4;  // per test, all its models together

std::vector<FormModel> form_models() {
    std::vector<FormModel> models;
    {
        // Two equations with one lag (K = 6), correlated measurement errors,
        // a Q with correlations and a prior mean far from the data.
        const std::vector<double> y = {0.3, -0.2, 0.9, 0.1, -0.4, 0.6, 0.2, 1.0};
        FormModel m{"Q: n = 2, p = 1, T = 4",
                    false,
                    4,
                    2,
                    1,
                    y,
                    var_regressors(4, 2, 1, y),
                    covariance(6, 0.05, 0.01, 0.01),
                    {},
                    {},
                    {1.0, 0.6, 0.0, 1.0},
                    {0.0, 0.7, 0.4, 1.3, 0.5, 0.0, 0.5, 0.9, 0.6, 0.3},
                    {0.5, 0.2, -0.1, 0.3, 0.0, 0.4},
                    covariance(6, 0.6, 0.0, 0.1),
                    777};
        models.push_back(m);
    }
    {
        // The vexlo form with the same VAR: a full B, variances that change
        // from period to period, one of them zero.
        const std::vector<double> y = {0.2, 1.0, -0.6, 0.4, 0.8, -0.3};
        const std::size_t K = 6, T = 3;
        FormModel m{"B, V: n = 2, p = 1, T = 3",
                    true,
                    3,
                    2,
                    1,
                    y,
                    var_regressors(3, 2, 1, y),
                    {},
                    {},
                    {},
                    {1.0, -0.5, 0.0, 1.0},
                    {0.0, 0.6, 1.0, 0.4, 0.0, 0.8, 0.5, 1.2},
                    {-0.5, 0.7, 0.1, 0.4, -0.2, 0.3},
                    covariance(6, 0.8, 0.05, 0.1),
                    4242};
        m.B.assign(K * K, 0.0);
        m.V.assign((T + 1) * K, 0.0);
        for (std::size_t j = 0; j < K; ++j)
            for (std::size_t i = 0; i < K; ++i)
                m.B[i + j * K] = (i == j ? 1.0 : 0.0) + 0.2 * std::sin(double(3 * i + j + 1));
        for (std::size_t k = 0; k < K; ++k)
            for (std::size_t t = 1; t <= T; ++t) m.V[t + k * (T + 1)] = 0.02 + 0.01 * double((t * 7 + k * 3) % 5);
        m.V[2 + 4 * (T + 1)] = 0.0;  // v_2(5): no innovation in that coefficient in period 2
        models.push_back(m);
    }
    return models;
}

// One draw of the form's routine with these inputs and deviates.
void smoother_draw(const FormModel& md, const std::vector<double>& Y, const std::vector<double>& Z,
                   DeviateSource& deviates, double* Bdraw) {
    IgnoreDiagnostics ignore;
    const std::vector<double> path = test::smoother_draw(md, deviates, ignore, &Y, &Z, false).Bdraw;
    std::copy(path.begin(), path.end(), Bdraw);
}

// The three ways of drawing, built from the routine alone (it is linear in
// the data and the deviates):
//   correct:      the routine;
//   wrong start:  x⁺ drawn with the prior mean b0 and y* smoothed with it
//                 too — which is the routine on y_t − Z_tᵀ·b0, plus b0;
//   no y⁺:        a draw from the prior (the routine with Z = 0, minus b0)
//                 plus the smoothed mean of y (the routine with zero
//                 deviates), as if y⁺ had been left out.
enum class Way { correct, wrong_start, no_yplus };

std::function<void(double*)> sampler(const FormModel& md, Way way, NormalStream& stream) {
    const std::size_t K = md.K(), n = md.n, T = md.T;
    switch (way) {
    case Way::correct: return [&md, &stream](double* out) { smoother_draw(md, md.Y, md.Z, stream, out); };
    case Way::wrong_start: {
        std::vector<double> shifted = md.Y;
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t k = 0; k < K; ++k) shifted[i + t * n] -= md.Z[k + i * K + t * K * n] * md.b0[k];
        return [&md, &stream, shifted, K](double* out) {
            smoother_draw(md, shifted, md.Z, stream, out);
            for (std::size_t a = 0; a < md.path_size(); ++a) out[a] += md.b0[a % K];
        };
    }
    case Way::no_yplus: {
        std::vector<double> mean(md.path_size());
        test::RecordedDeviates zeros(std::vector<double>(K + T * (K + n), 0.0));
        smoother_draw(md, md.Y, md.Z, zeros, mean.data());
        const std::vector<double> no_regressors(md.Z.size(), 0.0);
        return [&md, &stream, mean, no_regressors, K](double* out) {
            smoother_draw(md, md.Y, no_regressors, stream, out);
            for (std::size_t a = 0; a < md.path_size(); ++a) out[a] = (out[a] - md.b0[a % K]) + mean[a];
        };
    }
    }
    return {};
}

// The largest |z| of each model's statistics, printed, and every one
// checked against the Bonferroni bound of the whole set.
struct Verdict {
    double bound;
    std::vector<Statistic> worst;  // per model
};

Verdict judge(const std::vector<std::vector<Statistic>>& per_model) {
    std::size_t count = 0;
    for (const auto& s : per_model) count += s.size();
    Verdict v{test::two_sided_normal_bound(false_alarm / double(count)), {}};
    for (const auto& s : per_model) v.worst.push_back(test::worst(s));
    std::printf("%zu statistics, bound |z| <= %.3f\n", count, v.bound);
    return v;
}

// The exact moments are checked where the filter gives them too: the last
// period's smoothed moments are its filtered ones (which checks the
// rebuilt Q_t of the vexlo form as well).
TEST(SmootherDistribution, ExactMomentsOfTheLastPeriodAreTheFiltered) {
    for (const FormModel& md : form_models()) {
        SCOPED_TRACE(md.what);
        const std::size_t T = md.T, K = md.K(), KT = md.path_size();
        const test::FilterSeries f = test::filter_series(md);
        const std::vector<double>&Btt = f.Btt, &Ptt = f.Ptt;
        const PathMoments pm = test::path_moments(md.gaussian_path());
        const std::size_t last = (T - 1) * K;
        for (std::size_t i = 0; i < K; ++i) {
            EXPECT_NEAR(double(pm.mean[last + i]), Btt[last + i], 1e-12);
            for (std::size_t j = 0; j < K; ++j)
                EXPECT_NEAR(double(pm.cov[(last + i) + (last + j) * KT]), Ptt[i + j * K + (T - 1) * K * K], 1e-12);
        }
    }
}

// Means and covariances of the whole drawn path agree with the exact ones
// in both forms; the faulty ways of drawing, judged by the same bound, do
// not. (Bonferroni over correlated statistics is conservative; for the
// skewness of the covariance statistics see the backward sampler's test.)
TEST(SmootherDistribution, DrawsHaveTheSmoothedMomentsAndTheFaultsDoNot) {
    const std::vector<FormModel> models = form_models();
    std::vector<std::vector<Statistic>> correct, wrong_start, no_yplus;
    for (const FormModel& md : models) {
        const PathMoments pm = test::path_moments(md.gaussian_path());
        NormalStream stream(md.seed);
        correct.push_back(
            test::against_exact(pm, test::sum_draws(pm, draws, sampler(md, Way::correct, stream)), md.K()));
        wrong_start.push_back(
            test::against_exact(pm, test::sum_draws(pm, fault_draws, sampler(md, Way::wrong_start, stream)), md.K()));
        no_yplus.push_back(
            test::against_exact(pm, test::sum_draws(pm, fault_draws, sampler(md, Way::no_yplus, stream)), md.K()));
    }
    const Verdict ok = judge(correct);
    for (std::size_t m = 0; m < models.size(); ++m) {
        SCOPED_TRACE(models[m].what);
        for (const Statistic& s : correct[m]) EXPECT_LE(std::fabs(s.z), ok.bound) << s.what << ": z = " << s.z;
        const Statistic w1 = test::worst(wrong_start[m]), w2 = test::worst(no_yplus[m]);
        EXPECT_GT(std::fabs(w1.z), ok.bound) << "the initial state drawn with the prior mean passes";
        EXPECT_GT(std::fabs(w2.z), ok.bound) << "a draw without y+ passes";
        std::printf("%s: largest |z| %.3f (%s); prior mean in the initial draw %.1f (%s); no y+ %.1f (%s)\n",
                    models[m].what, std::fabs(ok.worst[m].z), ok.worst[m].what.c_str(), std::fabs(w1.z),
                    w1.what.c_str(), std::fabs(w2.z), w2.what.c_str());
    }
}

// The simulation smoother and the backward sampler, on the same inputs,
// draw from one distribution: their moments agree with each other within
// the two-sample bound.
TEST(SmootherDistribution, AgreesWithTheBackwardSampler) {
    const std::vector<FormModel> models = form_models();
    std::vector<std::vector<Statistic>> per_model;
    for (const FormModel& md : models) {
        const std::size_t K = md.K(), KT = md.path_size(), T = md.T;
        const PathMoments pm = test::path_moments(md.gaussian_path());
        const test::FilterSeries f = test::filter_series(md);
        std::vector<double> Jflag(T), Jval(T), rcond(T);
        IgnoreDiagnostics ignore;
        NormalStream smoother_stream(md.seed + 1), sampler_stream(md.seed + 2);
        const test::DrawSums smoothed = test::sum_draws(pm, paired_draws, sampler(md, Way::correct, smoother_stream));
        const test::DrawSums sampled = test::sum_draws(pm, paired_draws, [&](double* Bdraw) {
            QUORVEL(QuorvelInputs{f.Btt, f.Ptt, f.Ptt1}, md.T, md.n, md.p, sampler_stream,
                    QuorvelOutputs{Doubles(Bdraw, KT), Jflag, Jval, rcond}, ignore);
        });
        per_model.push_back(test::between(pm, smoothed, sampled, K));
    }
    const Verdict v = judge(per_model);
    for (std::size_t m = 0; m < models.size(); ++m) {
        SCOPED_TRACE(models[m].what);
        for (const Statistic& s : per_model[m]) EXPECT_LE(std::fabs(s.z), v.bound) << s.what << ": z = " << s.z;
        std::printf("%s: largest |z| %.3f (%s)\n", models[m].what, std::fabs(v.worst[m].z), v.worst[m].what.c_str());
    }
}

}  // namespace
}  // namespace tvp
