// The simulation smoother with injected deviates, in both forms: the draw
// is linear in its deviates, so all-zero deviates give the smoothed mean
// and the responses to single unit deviates give, summed as outer
// products, the smoothed covariance of the whole path; both checked against
// the exact moments. Then the order of the deviate blocks, the bits across
// thread counts, the log density of y, the jitter, the parts of the inputs
// never read, and the calls that end in a Failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "bits.hpp"
#include "numeric/failure.hpp"
#include "numeric/kernel_paths.hpp"
#include "numeric/threads.hpp"
#include "plindor/plindor.hpp"
#include "recorded_deviates.hpp"
#include "recorders.hpp"
#include "reference_factor.hpp"
#include "smoother_models.hpp"

namespace tvp {
namespace {

using test::bit_patterns;
using test::FormModel;
using test::normal_deviates;
using test::random_model;
using test::RecordedDeviates;
using test::SmootherDraw;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

SmootherDraw draw_with(const FormModel& md, const std::vector<double>& xi) {
    RecordedDeviates deviates(xi);
    IgnoreDiagnostics ignore;
    return test::smoother_draw(md, deviates, ignore);
}

// Models of both forms across the sizes that matter: one period, an
// intercept only, the sweep's blocks of 32 columns crossed, and p = 0 with
// n = 7 (more measurements than a tile has columns).
std::vector<FormModel> models() {
    std::vector<FormModel> m;
    for (bool rebuilt : {false, true}) {
        m.push_back(
            random_model(rebuilt ? "B, V: T = 1, n = 1, p = 1" : "Q: T = 1, n = 1, p = 1", rebuilt, 1, 1, 1, 3));
        m.push_back(
            random_model(rebuilt ? "B, V: T = 5, n = 1, p = 0" : "Q: T = 5, n = 1, p = 0", rebuilt, 5, 1, 0, 4));
        m.push_back(
            random_model(rebuilt ? "B, V: T = 4, n = 2, p = 1" : "Q: T = 4, n = 2, p = 1", rebuilt, 4, 2, 1, 5));
        m.push_back(
            random_model(rebuilt ? "B, V: T = 3, n = 7, p = 0" : "Q: T = 3, n = 7, p = 0", rebuilt, 3, 7, 0, 6));
        m.push_back(random_model(rebuilt ? "B, V: T = 3, n = 4, p = 2 (K = 36)" : "Q: T = 3, n = 4, p = 2 (K = 36)",
                                 rebuilt, 3, 4, 2, 7));
    }
    return m;
}

// The largest |a − b| over the largest |b|.
double relative_gap(const std::vector<double>& a, const std::vector<test::Real>& b) {
    double gap = 0.0, size = 0.0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        gap = std::max(gap, std::fabs(a[i] - double(b[i])));
        size = std::max(size, std::fabs(double(b[i])));
    }
    return gap / size;
}

// Zero deviates give E[β | Y], the smoothed mean with the prior mean b0
// (an initial state drawn with the prior mean would move it); the call
// takes its deviates in three blocks, K + K·T + n·T.
TEST(SimulationSmoother, ZeroDeviatesGiveTheSmoothedMean) {
    for (const FormModel& md : models()) {
        SCOPED_TRACE(md.what);
        const std::size_t K = md.K(), T = md.T, n = md.n;
        RecordedDeviates zeros(std::vector<double>(md.deviates(), 0.0));
        IgnoreDiagnostics ignore;
        const SmootherDraw d = test::smoother_draw(md, zeros, ignore);
        const test::PathMoments pm = test::path_moments(md.gaussian_path());
        EXPECT_LT(relative_gap(d.Bdraw, pm.mean), 1e-11);
        EXPECT_EQ(zeros.taken, md.deviates());
        EXPECT_EQ(zeros.blocks, (std::vector<std::size_t>{K, K * T, n * T}));
    }
}

// The draw is the smoothed mean plus a linear map of the deviates, so the
// outer products of the responses to each unit deviate add up to the
// covariance of the draw. It must be the smoothed covariance of the whole
// path, every period with every other: drawing with the wrong covariance
// anywhere (leaving y⁺ out, a wrong square root of Q_t, a deviate used
// twice) shows here exactly, without sampling.
TEST(SimulationSmoother, UnitDeviatesAddUpToTheSmoothedCovariance) {
    for (const FormModel& md : models()) {
        SCOPED_TRACE(md.what);
        const std::size_t KT = md.path_size();
        const std::vector<double> mean = draw_with(md, std::vector<double>(md.deviates(), 0.0)).Bdraw;
        std::vector<double> cov(KT * KT, 0.0);
        for (std::size_t j = 0; j < md.deviates(); ++j) {
            std::vector<double> xi(md.deviates(), 0.0);
            xi[j] = 1.0;
            std::vector<double> c = draw_with(md, xi).Bdraw;
            for (std::size_t a = 0; a < KT; ++a) c[a] -= mean[a];
            for (std::size_t b = 0; b < KT; ++b)
                for (std::size_t a = 0; a < KT; ++a) cov[a + b * KT] += c[a] * c[b];
        }
        const test::PathMoments pm = test::path_moments(md.gaussian_path());
        EXPECT_LT(relative_gap(cov, pm.cov), 1e-10);
    }
}

// The blocks in their order: with Z = 0 the data say nothing, and the draw
// is b0 plus a draw from the prior: the initial state's factor times the
// first K deviates, then per period a square root of Q_t times the next K
// (L_Q·ξ, or B⁻¹·(√v_t·ξ)), summed over the periods; the n·T deviates of
// the measurement errors, last, change nothing.
TEST(SimulationSmoother, DeviateBlocksAreTheInitialStateTheInnovationsAndTheErrors) {
    for (const FormModel& model : models()) {
        SCOPED_TRACE(model.what);
        FormModel md = model;
        std::fill(md.Z.begin(), md.Z.end(), 0.0);
        const std::size_t K = md.K(), T = md.T;
        std::vector<double> xi = normal_deviates(md.deviates(), 90 + K);
        const std::vector<double> got = draw_with(md, xi).Bdraw;

        std::vector<test::Real> expected(md.path_size());
        const test::Reference L0 = test::reference_factor(md.P0, K);
        std::vector<test::Real> beta(K);
        for (std::size_t i = 0; i < K; ++i) {
            beta[i] = md.b0[i];
            for (std::size_t k = 0; k < K; ++k) beta[i] += test::Real(L0.W[i + k * K]) * xi[k];
        }
        const std::vector<test::Real> Binv = md.rebuilt
                                                 ? test::inverse(std::vector<test::Real>(md.B.begin(), md.B.end()), K)
                                                 : std::vector<test::Real>();
        const test::Reference LQ = md.rebuilt ? test::Reference{} : test::reference_factor(md.Q, K);
        for (std::size_t t = 0; t < T; ++t) {
            const double* z = xi.data() + K + t * K;  // the innovation block of period t+1
            for (std::size_t i = 0; i < K; ++i)
                for (std::size_t k = 0; k < K; ++k)
                    beta[i] += md.rebuilt ? Binv[i + k * K] * std::sqrt(test::Real(md.V[(t + 1) + k * (T + 1)])) * z[k]
                                          : test::Real(LQ.W[i + k * K]) * z[k];
            for (std::size_t i = 0; i < K; ++i) expected[i + t * K] = beta[i];
        }
        EXPECT_LT(relative_gap(got, expected), 1e-12);

        for (std::size_t e = K + K * T; e < xi.size(); ++e) xi[e] = 100.0;
        EXPECT_EQ(bit_patterns(draw_with(md, xi).Bdraw), bit_patterns(got));
    }
}

// A seed fixes every bit of the draw, whatever the kernel path and the
// thread count: each whole call runs on every usable path of the registry
// and on 1, 2 and 5 threads, against the call on the reference loops and
// one thread. At K = 300 the products of whole K × K matrices (the change
// of coordinates, B's inverse, L_Q with the K × T innovations) are split
// across threads; each element is still the one sum.
TEST(SimulationSmoother, SameBitsOnEveryKernelPathAndThreadCount) {
    for (bool rebuilt : {false, true}) {
        const FormModel md =
            random_model(rebuilt ? "B, V: K = 300, T = 3" : "Q: K = 300, T = 40", rebuilt, rebuilt ? 3 : 40, 3, 33, 8);
        SCOPED_TRACE(md.what);
        const std::vector<double> xi = normal_deviates(md.deviates(), 17);
        set_thread_count(1);
        set_default_path(&reference_path());
        const SmootherDraw want = draw_with(md, xi);
        for (const KernelPath* path : usable_paths())
            for (unsigned threads : {1u, 2u, 5u}) {
                SCOPED_TRACE(std::string(path->name) + ", " + std::to_string(threads) + " threads");
                set_thread_count(threads);
                set_default_path(path);
                const SmootherDraw got = draw_with(md, xi);
                EXPECT_EQ(bit_patterns(got.Bdraw), bit_patterns(want.Bdraw));
                EXPECT_EQ(bit_patterns(got.loglik), bit_patterns(want.loglik));
                EXPECT_EQ(bit_patterns(got.rcondF), bit_patterns(want.rcondF));
            }
        set_default_path(nullptr);
        set_thread_count(0);
    }
}

// The log density of each y_t given the past, as the filters define it,
// against the density of the stacked y computed directly from its joint
// Gaussian and against the filter's own fifth output; and the condition
// estimates, those of the filter's own F.
TEST(SimulationSmoother, LogDensityOfYAndConditionEstimatesAreTheFilters) {
    for (const FormModel& md : models()) {
        SCOPED_TRACE(md.what);
        const std::size_t T = md.T, n = md.n;
        const SmootherDraw d = draw_with(md, normal_deviates(md.deviates(), 5));
        const test::PathMoments pm = test::path_moments(md.gaussian_path());
        test::Real before = 0.0L;
        for (std::size_t t = 1; t <= T; ++t) {
            const test::Real upto = test::log_density_of_first(pm, n, t);
            EXPECT_NEAR(d.loglik[t - 1], double(upto - before), 1e-10 * std::fabs(double(upto - before)))
                << "period " << t;
            before = upto;
        }
        const test::FilterSeries f = test::filter_series(md);
        for (std::size_t t = 0; t < T; ++t) {
            EXPECT_NEAR(d.rcondF[t], f.rcondF[t], 1e-8 * f.rcondF[t]) << "period " << t + 1;
            EXPECT_NEAR(d.loglik[t], f.loglik[t], 1e-10 * std::fabs(f.loglik[t])) << "period " << t + 1;
        }
    }
}

// One code forms R_t and F_t from P_t·Z_t, inverts F_t and takes its
// estimate and log density in the filters and the smoothers; only the
// recursions that give P_t·Z_t differ. Where they coincide, in period 1 of
// a fixed Q with P0 and Q exactly symmetric and K within one block of the
// sweep (32 columns), rcondF and loglik are the filter's to the bit. Data
// and prior mean of 1e8 and a prior of 1e3 make any other order of a sum
// or a fused multiply-add show in those bits; the later periods, where the
// recursions differ, show that the comparison can tell.
TEST(SimulationSmoother, PeriodOneOfAFixedQIsTheFiltersToTheBit) {
    std::size_t later_differ = 0;
    for (const auto& [T, n, p] : {std::tuple{4, 1, 1}, {3, 2, 1}, {3, 3, 2}, {3, 7, 0}, {2, 2, 3}}) {
        FormModel md = random_model("Q", false, T, n, p, 40 + n + p);
        for (double& y : md.Y) y = 1e8 * y;
        for (double& b : md.b0) b = 1e8 * b;
        for (double& x : md.P0) x = 1e3 * x;
        SCOPED_TRACE("T = " + std::to_string(T) + ", n = " + std::to_string(n) + ", p = " + std::to_string(p));
        const SmootherDraw d = draw_with(md, normal_deviates(md.deviates(), 9));
        const test::FilterSeries f = test::filter_series(md);
        EXPECT_EQ(test::bits(d.rcondF[0]), test::bits(f.rcondF[0]));
        EXPECT_EQ(test::bits(d.loglik[0]), test::bits(f.loglik[0]));
        for (std::size_t t = 1; t < static_cast<std::size_t>(T); ++t) {
            EXPECT_NEAR(d.loglik[t], f.loglik[t], 1e-9 * std::fabs(f.loglik[t])) << "period " << t + 1;
            later_differ += test::bits(d.loglik[t]) != test::bits(f.loglik[t]);
        }
    }
    EXPECT_GT(later_differ, 0u);
}

// Q and P0 are factorised as plindor factorises them, with the jitter they
// need reported; the draw then is of the model with that jitter.
TEST(SimulationSmoother, JitterOfQAndP0IsReported) {
    struct Case {
        const char* what;
        void (*spoil)(FormModel&, std::size_t K);
    };
    const Case cases[] = {
        {"positive definite: no jitter", [](FormModel&, std::size_t) {}},
        {"P0 = 0", [](FormModel& m, std::size_t) { std::fill(m.P0.begin(), m.P0.end(), 0.0); }},
        {"P0 = -I",
         [](FormModel& m, std::size_t K) {
             for (std::size_t e = 0; e < K * K; ++e) m.P0[e] = e % (K + 1) == 0 ? -1.0 : 0.0;
         }},
        {"Q = 0.01 * ones: semidefinite", [](FormModel& m, std::size_t) { std::fill(m.Q.begin(), m.Q.end(), 0.01); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormModel md = random_model("Q: T = 4, n = 2, p = 1", false, 4, 2, 1, 11);
        const std::size_t K = md.K();
        c.spoil(md, K);
        std::vector<double> W(K * K);
        IgnoreDiagnostics ignore;
        const double P0_jitter = PLINDOR(md.P0, static_cast<std::int32_t>(K), W, ignore).jitter;
        const double Q_jitter = PLINDOR(md.Q, static_cast<std::int32_t>(K), W, ignore).jitter;
        const SmootherDraw d = draw_with(md, normal_deviates(md.deviates(), 3));
        EXPECT_EQ(test::bits(d.jitterP0[0]), test::bits(P0_jitter));
        EXPECT_EQ(test::bits(d.jitterQ[0]), test::bits(Q_jitter));
        for (double b : d.Bdraw) EXPECT_TRUE(std::isfinite(b));
    }
}

// What the routines never read: the strict lower triangles of Q and P0 (the
// matrices drawn from are those of their upper triangles, as factorised),
// and row 1 of H and V.
TEST(SimulationSmoother, UnreadPartsOfTheInputsChangeNothing) {
    for (const FormModel& model : models()) {
        SCOPED_TRACE(model.what);
        const std::vector<double> xi = normal_deviates(model.deviates(), 21);
        const SmootherDraw clean = draw_with(model, xi);
        FormModel md = model;
        const std::size_t K = md.K(), T = md.T;
        for (std::size_t j = 0; j < K; ++j)
            for (std::size_t i = j + 1; i < K; ++i) {
                md.P0[i + j * K] = nan;
                if (!md.rebuilt) md.Q[i + j * K] = 1e300;
            }
        for (std::size_t c = 0; c < static_cast<std::size_t>(md.n); ++c) md.H[c * (T + 1)] = -1.0;
        for (std::size_t k = 0; k < md.V.size() / (T + 1); ++k) md.V[k * (T + 1)] = nan;
        const SmootherDraw garbled = draw_with(md, xi);
        EXPECT_EQ(bit_patterns(garbled.Bdraw), bit_patterns(clean.Bdraw));
        EXPECT_EQ(bit_patterns(garbled.loglik), bit_patterns(clean.loglik));
    }
}

// Records every inversion and warning, in order.
class Recorder final : public Diagnostics {
public:
    void warn(WarningKind, const std::string& text) override { warnings.push_back(text); }
    void inverted(const MatrixSite& site, double) override {
        sites.push_back(std::string(site.name) + (site.period > 0 ? std::to_string(site.period) : ""));
    }
    std::vector<std::string> warnings, sites;
};

// The inversions in their order (B first in the vexlo form, then A, then the
// F of each period), and a nearly singular F warned of while the draw goes
// on.
TEST(SimulationSmoother, InversionsAreReportedInTheirOrder) {
    for (bool rebuilt : {false, true}) {
        FormModel md = random_model("T = 3, n = 2, p = 0", rebuilt, 3, 2, 0, 12);
        SCOPED_TRACE(rebuilt ? "B, V" : "Q");
        // Period 2: Z_2 = 0 and h_2 = (1, 1e-30) make F = R = diag(1, 1e-30).
        for (std::size_t e = 0; e < md.K() * 2; ++e) md.Z[e + md.K() * 2] = 0.0;
        md.A = {1.0, 0.0, 0.0, 1.0};
        md.H[2] = 1.0;
        md.H[2 + 4] = 1e-30;
        RecordedDeviates xi(normal_deviates(md.deviates(), 1));
        Recorder recorder;
        const SmootherDraw d = test::smoother_draw(md, xi, recorder);
        const std::vector<std::string> sites = rebuilt ? std::vector<std::string>{"B", "A", "F1", "F2", "F3"}
                                                       : std::vector<std::string>{"A", "F1", "F2", "F3"};
        EXPECT_EQ(recorder.sites, sites);
        ASSERT_EQ(recorder.warnings.size(), 1u);
        EXPECT_NE(recorder.warnings[0].find("ill-conditioned"), std::string::npos);
        EXPECT_LT(d.rcondF[1], 1e-16);
        for (double b : d.Bdraw) EXPECT_TRUE(std::isfinite(b));
    }
}

// The warnings of the filters, for the same inputs: the first non-finite
// input read (the texts the filter of the form gives; the strict lower
// triangles of Q and P0, which the smoothers never read, raise nothing),
// and a jitter large against the diagonal of Q or P0, named.
TEST(SimulationSmoother, WarnsOfWhatTheFiltersWarnOf) {
    struct Case {
        const char* what;
        bool rebuilt;
        void (*spoil)(FormModel&);
        WarningKind kind;     // the one warning expected
        const char* subject;  // how its text starts; "" for no warning
        bool filter_same;     // the filter gives this very text
    };
    const Case cases[] = {
        {"NaN in Y(2, 3)", false, [](FormModel& m) { m.Y[1 + 2 * 2] = nan; }, WarningKind::NonFinite, "Y holds a NaN",
         true},
        {"Inf in Z of period 2", true,
         [](FormModel& m) { m.Z[m.K() * 2 + 1] = std::numeric_limits<double>::infinity(); }, WarningKind::NonFinite,
         "Z holds an Inf", true},
        {"NaN in B", true, [](FormModel& m) { m.B[1] = nan; }, WarningKind::NonFinite, "B holds a NaN", true},
        {"Inf in V of period 1", true, [](FormModel& m) { m.V[1] = std::numeric_limits<double>::infinity(); },
         WarningKind::NonFinite, "V holds an Inf", true},
        {"NaN in H of period 4", false, [](FormModel& m) { m.H[4] = nan; }, WarningKind::NonFinite, "H holds a NaN",
         true},
        {"NaN in b0", false, [](FormModel& m) { m.b0[2] = nan; }, WarningKind::NonFinite, "b0 holds a NaN", true},
        // These two then stop (notFactorisable), the warning raised first.
        {"NaN above the diagonal of P0", true, [](FormModel& m) { m.P0[m.K()] = nan; }, WarningKind::NonFinite,
         "P0 holds a NaN", true},
        {"NaN above the diagonal of Q", false, [](FormModel& m) { m.Q[m.K()] = nan; }, WarningKind::NonFinite,
         "Q holds a NaN", true},
        {"NaN below the diagonals of Q and P0: never read", false,
         [](FormModel& m) {
             m.Q[1] = nan;
             m.P0[1] = nan;
         },
         WarningKind::NonFinite, "", false},
        {"Q = 0: a jitter as large as anything on its diagonal", false,
         [](FormModel& m) { std::fill(m.Q.begin(), m.Q.end(), 0.0); }, WarningKind::LargeJitter, "Q needed a jitter",
         false},
        {"P0 = -I", true,
         [](FormModel& m) {
             const std::size_t K = m.K();
             for (std::size_t e = 0; e < K * K; ++e) m.P0[e] = e % (K + 1) == 0 ? -1.0 : 0.0;
         },
         WarningKind::LargeJitter, "P0 needed a jitter", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormModel md = random_model("T = 4, n = 2, p = 1", c.rebuilt, 4, 2, 1, 19);
        c.spoil(md);
        RecordedDeviates xi(normal_deviates(md.deviates(), 2));
        test::WarningRecorder recorder;
        try {
            test::smoother_draw(md, xi, recorder);
        } catch (const Failure& e) {
            EXPECT_EQ(e.kind(), FailureKind::NotFactorisable) << e.what();
        }
        const auto warned = recorder.of(c.kind);
        if (c.subject[0] == '\0') {
            EXPECT_TRUE(recorder.warnings.empty()) << recorder.warnings[0].second;
            continue;
        }
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(warned[0].second.rfind(c.subject, 0), 0u) << warned[0].second;
        if (!c.filter_same) continue;
        test::WarningRecorder filter;
        const std::size_t K = md.K(), T = static_cast<std::size_t>(md.T);
        std::vector<double> Btt(K * T);
        const FilterOutputs out{Btt, {}, {}, {}, {}};
        if (md.rebuilt)
            VEXLO(VexloInputs{md.measurement(), md.B, md.V}, md.T, md.n, md.p, out, filter);
        else
            TRAMID(TramidInputs{md.measurement(), md.Q}, md.T, md.n, md.p, out, filter);
        const auto filter_warned = filter.of(c.kind);
        ASSERT_EQ(filter_warned.size(), 1u);
        EXPECT_EQ(warned[0].second, filter_warned[0].second);
    }
}

// Every call that must end in a Failure: its kind, its identifier and what
// its message names; the condition estimates of the periods not reached
// are NaN.
TEST(SimulationSmoother, FailuresNameTheirCause) {
    struct Case {
        const char* what;
        bool rebuilt;
        void (*spoil)(FormModel&);
        FailureKind kind;
        const char* mnemonic;
        const char* says;
    };
    const Case cases[] = {
        {"A singular", false, [](FormModel& m) { std::fill(m.A.begin(), m.A.end(), 0.0); }, FailureKind::SingularMatrix,
         "singularMatrix", "singular"},
        {"B singular", true, [](FormModel& m) { std::fill(m.B.begin(), m.B.begin() + 6, 0.0); },
         FailureKind::SingularMatrix, "singularMatrix", "singular"},
        {"F of period 3 singular", false,
         [](FormModel& m) {
             std::fill(m.Z.begin() + 24, m.Z.end(), 0.0);  // Z_3 and Z_4: slice t starts at (t−1)·K·n
             m.H[3] = m.H[3 + 5] = 0.0;                    // h_3: row 4 of the 5 × 2 array H
         },
         FailureKind::SingularMatrix, "singularMatrix", "singular"},
        {"NaN in Q", false, [](FormModel& m) { m.Q[6] = nan; }, FailureKind::NotFactorisable, "notFactorisable", "Q "},
        {"NaN on the diagonal of P0", true, [](FormModel& m) { m.P0[7] = nan; }, FailureKind::NotFactorisable,
         "notFactorisable", "P0 "},
        {"H negative", false, [](FormModel& m) { m.H[2 + 5] = -0.5; }, FailureKind::InvalidArgument, "negativeVariance",
         "H(3, 2)"},
        {"V negative", true, [](FormModel& m) { m.V[4 + 5 * 3] = -1e-3; }, FailureKind::InvalidArgument,
         "negativeVariance", "V(5, 4)"},
        {"Y short", false, [](FormModel& m) { m.Y.pop_back(); }, FailureKind::InvalidArgument, "tooFewElements", "Y "},
        {"V short", true, [](FormModel& m) { m.V.pop_back(); }, FailureKind::InvalidArgument, "tooFewElements", "V "},
        {"Q short", false, [](FormModel& m) { m.Q.pop_back(); }, FailureKind::InvalidArgument, "tooFewElements", "Q "},
        {"P0 short", true, [](FormModel& m) { m.P0.pop_back(); }, FailureKind::InvalidArgument, "tooFewElements",
         "P0 "},
        {"n = 0", false, [](FormModel& m) { m.n = 0; }, FailureKind::BadOrder, "badOrder", "N = 0"},
        {"T = 0", true, [](FormModel& m) { m.T = 0; }, FailureKind::InvalidArgument, "badDimension", "T must be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormModel md = random_model("T = 4, n = 2, p = 1", c.rebuilt, 4, 2, 1, 13);
        c.spoil(md);
        RecordedDeviates xi(std::vector<double>(1000, 0.5));
        IgnoreDiagnostics ignore;
        const std::size_t T = 4;
        std::vector<double> Bdraw(6 * T), loglik(T), rcondF(T, -7.0), jitterP0(1), jitterQ(1);
        const MeasurementInputs in{md.Y, md.Z, md.A, md.H, md.b0, md.P0};
        const SmootherOutputs out{Bdraw, loglik, rcondF, jitterP0};
        try {
            if (md.rebuilt)
                VEXSIM(VexloInputs{in, md.B, md.V}, md.T, md.n, md.p, xi, out, ignore);
            else
                TRAMSIM(TramidInputs{in, md.Q}, md.T, md.n, md.p, xi, TramsimOutputs{out, jitterQ}, ignore);
            ADD_FAILURE() << "no Failure";
        } catch (const Failure& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_STREQ(e.mnemonic(), c.mnemonic);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        if (std::string(c.what) == "F of period 3 singular") {
            EXPECT_GT(rcondF[0], 0.0);
            EXPECT_GT(rcondF[1], 0.0);
            EXPECT_TRUE(std::isnan(rcondF[2]) && std::isnan(rcondF[3]));
        }
    }
}

// Outputs shorter than their shapes are refused before anything is drawn.
TEST(SimulationSmoother, ShortOutputsAreRefused) {
    const FormModel md = random_model("Q: T = 4, n = 2, p = 1", false, 4, 2, 1, 14);
    IgnoreDiagnostics ignore;
    struct Case {
        const char* what;
        std::size_t Bdraw, loglik, rcondF, jitterP0, jitterQ;
    };
    const Case cases[] = {{"Bdraw", 23, 4, 4, 1, 1}, {"loglik", 24, 3, 4, 1, 1}, {"rcondF", 24, 4, 3, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> Bdraw(c.Bdraw), loglik(c.loglik), rcondF(c.rcondF), jitterP0(c.jitterP0),
            jitterQ(c.jitterQ);
        RecordedDeviates xi(std::vector<double>(md.deviates(), 0.0));
        try {
            TRAMSIM(TramidInputs{md.measurement(), md.Q}, md.T, md.n, md.p, xi,
                    TramsimOutputs{{Bdraw, loglik, rcondF, jitterP0}, jitterQ}, ignore);
            ADD_FAILURE() << "no Failure";
        } catch (const Failure& e) {
            EXPECT_STREQ(e.mnemonic(), "tooFewElements");
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
        EXPECT_EQ(xi.taken, 0u);
    }
}

}  // namespace
}  // namespace tvp
