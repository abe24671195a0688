// TVPFORECAST: the same bits twice, on every kernel path, and for a draw
// whatever draws run beside it; its refusals by identifier; the order of
// summation of the conditional mean. The distribution of its paths is
// tested against the analytic predictive in tests/toolbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bits.hpp"
#include "forecast/forecast.hpp"
#include "numeric/cancellation.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/failure.hpp"
#include "numeric/kernel_paths.hpp"

namespace tvp {
namespace {

using test::bit_patterns;

// A model of n variables and p lags, N draws, with every array the routine
// may read; the numbers are irregular so that another order of summation or
// a fused multiply-add would change bits.
struct Model {
    ForecastDims dims;
    std::vector<double> beta, Q, S, logh, W, lags;

    Model(ForecastModel model, std::int32_t n, std::int32_t p, std::int32_t N, std::int32_t h, std::int32_t M,
          bool hold) {
        dims = ForecastDims{n, p, N, h, M, model, hold};
        const std::size_t un = static_cast<std::size_t>(n), up = static_cast<std::size_t>(p),
                          uN = static_cast<std::size_t>(N), k = un * up + 1, K = un * k;
        beta.resize(K * uN);
        Q.assign(K * K * uN, 0.0);
        S.assign(un * un * uN, 0.0);
        logh.resize(un * uN);
        W.resize(un * uN);
        lags.resize(un * up);
        for (std::size_t e = 0; e < lags.size(); ++e) lags[e] = std::sin(1.7 * static_cast<double>(e) + 0.3);
        for (std::size_t j = 0; j < uN; ++j) {
            for (std::size_t r = 0; r < K; ++r) {
                const bool own_lag = r % k == 1 + (r / k);  // equation i's coefficient on y_i at lag 1
                beta[r + j * K] = (own_lag ? 0.5 : 0.0) + 0.05 * std::cos(0.9 * static_cast<double>(r + 7 * j));
                for (std::size_t c = 0; c < K; ++c)
                    Q[r + c * K + j * K * K] =
                        (r == c ? 1e-3 : 0.0) + 1e-5 * std::cos(static_cast<double>(r * c + j) + 0.1);
            }
            for (std::size_t i = 0; i < un; ++i) {
                for (std::size_t c = 0; c < un; ++c) {
                    const double off = 0.3 * std::sin(static_cast<double>(i + 3 * c + j));
                    if (model == ForecastModel::StochasticVolatility)
                        S[i + c * un + j * un * un] = i == c ? 1.0 : (i > c ? off : 0.0);  // A, unit lower
                    else
                        S[i + c * un + j * un * un] = (i == c ? 1.0 : 0.0) + 0.1 * off * off;  // Σ
                }
                logh[i + j * un] = 0.2 * std::cos(static_cast<double>(i + j));
                W[i + j * un] = 0.01 + 0.001 * static_cast<double>(i);
            }
        }
    }
    ForecastInputs inputs() const { return {beta, Q, S, logh, W, lags}; }
    std::size_t count() const { return forecast_output_count(dims); }
};

struct Paths {
    std::vector<double> Y, mean, logh;
};

Paths run(const Model& m, std::uint64_t seed) {
    Paths r{std::vector<double>(m.count()), std::vector<double>(m.count()), std::vector<double>(m.count())};
    IgnoreDiagnostics quiet;
    TVPFORECAST(m.inputs(), m.dims, seed, {r.Y.data(), r.mean.data(), r.logh.data()}, quiet);
    return r;
}

// Restores the default kernel path when a test ends.
struct DefaultPath {
    ~DefaultPath() { set_default_path(nullptr); }
};

struct Case {
    const char* label;
    ForecastModel model;
    bool hold;
};

const Case cases[] = {
    {"homoskedastic, drifting", ForecastModel::Homoskedastic, false},
    {"homoskedastic, held", ForecastModel::Homoskedastic, true},
    {"stochastic volatility, drifting", ForecastModel::StochasticVolatility, false},
    {"stochastic volatility, held", ForecastModel::StochasticVolatility, true},
};

TEST(Forecast, SameBitsTwiceAndOnEveryKernelPath) {
    DefaultPath restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Model m(c.model, 5, 2, 3, 4, 2, c.hold);  // K = 55
        set_default_path(&reference_path());
        const Paths reference = run(m, 42);
        const Paths again = run(m, 42);
        EXPECT_EQ(bit_patterns(again.Y), bit_patterns(reference.Y));
        for (const KernelPath* path : usable_paths()) {
            SCOPED_TRACE(path->name);
            set_default_path(path);
            const Paths r = run(m, 42);
            EXPECT_EQ(bit_patterns(r.Y), bit_patterns(reference.Y));
            EXPECT_EQ(bit_patterns(r.mean), bit_patterns(reference.mean));
            EXPECT_EQ(bit_patterns(r.logh), bit_patterns(reference.logh));
        }
        set_default_path(nullptr);
        const Paths other = run(m, 43);
        EXPECT_NE(bit_patterns(other.Y), bit_patterns(reference.Y));
    }
}

TEST(Forecast, ADrawsPathsDoNotDependOnTheDrawsBesideIt) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Model three(c.model, 2, 1, 3, 5, 2, c.hold);
        Model one = three;
        one.dims.N = 1;
        const Paths all = run(three, 9), first = run(one, 9);
        const std::size_t slice = 2 * 5;
        for (std::size_t m = 0; m < 2; ++m)  // path m of draw 0 is slice 0 + N·m
            EXPECT_EQ(bit_patterns(first.Y.data() + m * slice, slice),
                      bit_patterns(all.Y.data() + 3 * m * slice, slice));
    }
}

TEST(Forecast, TheMeanSumsInIncreasingOrderFromZero) {
    // Equation 1: intercept 1e16, then 1 and −1e16 on y_1 and y_2 at lag 1,
    // both lags 1: ((0 + 1e16) + 1) + (−1e16) is 0; any other order gives 1
    // or −1e16 + 1e16 + 1.
    Model m(ForecastModel::Homoskedastic, 2, 1, 1, 1, 1, true);
    m.beta = {1e16, 1.0, -1e16, 0.0, 0.5, 0.5};
    m.lags = {1.0, 1.0};
    const Paths r = run(m, 1);
    EXPECT_EQ(test::bits(r.mean[0]), test::bits(0.0));
    EXPECT_EQ(test::bits(r.mean[1]), test::bits(1.0));
}

TEST(Forecast, RefusalsByIdentifier) {
    struct Refusal {
        const char* label;
        std::function<void(Model&)> change;
        const char* mnemonic;
    };
    const Refusal refusals[] = {
        {"n = 0", [](Model& m) { m.dims.n = 0; }, "badDimension"},
        {"p = -1", [](Model& m) { m.dims.p = -1; }, "badDimension"},
        {"N = 0", [](Model& m) { m.dims.N = 0; }, "badDimension"},
        {"h = 0", [](Model& m) { m.dims.h = 0; }, "badDimension"},
        {"M = 0", [](Model& m) { m.dims.M = 0; }, "badDimension"},
        {"beta short", [](Model& m) { m.beta.pop_back(); }, "tooFewElements"},
        {"Q short", [](Model& m) { m.Q.pop_back(); }, "tooFewElements"},
        {"A short", [](Model& m) { m.S.pop_back(); }, "tooFewElements"},
        {"logh short", [](Model& m) { m.logh.pop_back(); }, "tooFewElements"},
        {"W short", [](Model& m) { m.W.pop_back(); }, "tooFewElements"},
        {"lags short", [](Model& m) { m.lags.pop_back(); }, "tooFewElements"},
        {"W negative", [](Model& m) { m.W[3] = -1e-9; }, "negativeVariance"},
        {"A singular", [](Model& m) { std::fill(m.S.begin() + 4, m.S.end(), 0.0); }, "singularMatrix"},
        {"Q NaN", [](Model& m) { m.Q[0] = NAN; }, "notFactorisable"},
        {"n*p beyond K", [](Model& m) { m.dims.n = 50000; }, "sizeOverflow"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.label);
        Model m(ForecastModel::StochasticVolatility, 2, 1, 2, 3, 2, false);
        refusal.change(m);
        std::vector<double> Y(64);
        IgnoreDiagnostics quiet;
        try {
            TVPFORECAST(m.inputs(), m.dims, 1, {Y.data(), nullptr, nullptr}, quiet);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_STREQ(f.mnemonic(), refusal.mnemonic) << f.what();
        }
    }
    // Held, Q and W are not read; homoskedastic, logh and W are not.
    Model held(ForecastModel::StochasticVolatility, 2, 1, 2, 3, 2, true);
    held.Q.clear();
    held.W.clear();
    EXPECT_NO_THROW(run(held, 1));
    Model homoskedastic(ForecastModel::Homoskedastic, 2, 1, 2, 3, 2, false);
    homoskedastic.logh.clear();
    homoskedastic.W.clear();
    EXPECT_NO_THROW(run(homoskedastic, 1));
}

TEST(Forecast, ARequestedCancellationStopsTheCall) {
    const Model m(ForecastModel::StochasticVolatility, 2, 1, 3, 4, 2, false);
    Cancellation cancellation;
    CancellationScope scope(cancellation);
    cancellation.request();
    try {
        run(m, 1);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), FailureKind::Cancelled);
    }
}

}  // namespace
}  // namespace tvp
