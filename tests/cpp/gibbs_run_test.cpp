// A whole run of the sampler (sampler/gibbs_run.hpp): the kept draws are
// the states of the sweeps the settings name, chain c's from its own
// stream, the same bits on every thread count and whatever chains run beside
// it; progress on the calling thread at the sweeps it names; the refusals;
// a stop named by its chain and sweep; a cancellation before the next sweep
// of every chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bits.hpp"
#include "numeric/cancellation.hpp"
#include "numeric/failure.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/threads.hpp"
#include "sampler/gibbs_run.hpp"

namespace tvp {
namespace {

using test::bit_patterns;

// A VAR of n = 3, p = 1 (K = 12), T = 10 on fixed data, with a prior of
// every field any model reads (and with drifting A_t, S_A and nu_A).
struct Fixture {
    explicit Fixture(MeasurementModel measurement, std::int32_t T = 10,
                     StateCovariance covariance = StateCovariance::constant, PathDraw path = PathDraw::smoother,
                     bool drifting_A = false) {
        const std::int32_t n = 3, p = 1;
        dims = model_dims(T, n, p);
        const std::size_t N = 3, K = static_cast<std::size_t>(dims.K), k = K / N, TT = static_cast<std::size_t>(T);
        Y.resize(N * TT);
        for (std::size_t e = 0; e < Y.size(); ++e) Y[e] = std::sin(0.7 * static_cast<double>(e) + 0.2);
        Z.assign(K * N * TT, 0.0);
        for (std::size_t t = 0; t < TT; ++t)
            for (std::size_t i = 0; i < N; ++i) {
                double* x = Z.data() + i * k + i * K + t * K * N;  // equation i's block of column i of slice t
                x[0] = 1.0;
                for (std::size_t v = 0; v < N; ++v) x[1 + v] = t >= 1 ? Y[v + (t - 1) * N] : 0.0;
            }
        b0.assign(K, 0.0);
        P0.assign(K * K, 0.0);
        S_Q.assign(K * K, 0.0);
        for (std::size_t e = 0; e < K; ++e) {
            P0[e + e * K] = 1.0;
            S_Q[e + e * K] = 0.01;
        }
        S_S = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5};
        a0 = {0.1, 0.0, 0.1};
        Va0 = {1.0, 1.0, 0.0, 0.0, 1.0};
        logh_mean = {-1.0, -1.0, -1.0};
        logh_var = {1.0, 1.0, 1.0};
        S_W = {0.02, 0.02, 0.02};
        B.assign(K * K, 0.0);
        for (std::size_t e = 0; e < K; ++e) {
            B[e + e * K] = 1.0;
            if (e > 0) B[e + (e - 1) * K] = -0.3;  // unit lower triangular
        }
        logv_mean.assign(K, std::log(0.01 / static_cast<double>(K + 2)));
        logv_var.assign(K, 1.0);
        S_Wv.assign(K, 0.02);
        model.dims = dims;
        model.measurement = measurement;
        model.state_covariance = covariance;
        model.path = path;
        model.Y = Y;
        model.Z = Z;
        model.prior.b0 = b0;
        model.prior.P0 = P0;
        model.prior.S_Q = S_Q;
        model.prior.nu_Q = static_cast<double>(K) + 2;
        model.prior.S_Sigma = S_S;
        model.prior.nu_Sigma = 5;
        model.prior.a0 = a0;
        model.prior.Va0 = Va0;
        model.prior.logh_mean = logh_mean;
        model.prior.logh_var = logh_var;
        model.prior.S_W = S_W;
        model.prior.nu_W = 2;
        model.prior.B = B;
        model.prior.logv_mean = logv_mean;
        model.prior.logv_var = logv_var;
        model.prior.S_Wv = S_Wv;
        model.prior.nu_Wv = 2;
        S_A = {0.01, 0.01, 0.0, 0.0, 0.01};
        nu_A = {1.0, 2.0, 3.0};
        model.prior.S_A = S_A;
        model.prior.nu_A = nu_A;
        model.drifting_A = drifting_A;
    }
    ModelDims dims;
    std::vector<double> Y, Z, b0, P0, S_Q, S_S, a0, Va0, logh_mean, logh_var, S_W, B, logv_mean, logv_var, S_Wv, S_A,
        nu_A;
    SweepModel model;
};

// The arrays of every quantity the model has, sized for the settings (the
// paths beta, logh and logv for kept_path_draws()).
struct Kept {
    Kept(const SweepModel& m, const RunSettings& s) {
        const std::size_t T = static_cast<std::size_t>(m.dims.T), n = static_cast<std::size_t>(m.dims.n),
                          K = static_cast<std::size_t>(m.dims.K), NC = kept_draws(s) * s.chains,
                          NPC = kept_path_draws(s) * s.chains;
        const bool sv = m.measurement == MeasurementModel::stochastic_volatility;
        const bool dq = m.state_covariance == StateCovariance::drifting;
        beta.resize(K * T * NPC);
        beta0.resize(K * NC);
        if (dq) {
            logv.resize(K * T * NPC);
            logv0.resize(K * NC);
            Wv.resize(K * NC);
        } else {
            Q.resize(K * K * NC);
        }
        (sv ? A : Sigma).resize(n * n * NC * (m.drifting_A ? T : 1));
        if (m.drifting_A) S.resize(packed_block_start(n) * NC);
        if (sv) {
            logh.resize(n * T * NPC);
            logh0.resize(n * NC);
            W.resize(n * NC);
        }
        jittered.resize(s.chains);
        jitter_max.resize(s.chains);
    }
    RunDraws draws() { return {beta, beta0, Q, Sigma, A, logh, logh0, W, S, jittered, jitter_max, logv, logv0, Wv}; }
    std::vector<double> beta, beta0, Q, Sigma, A, logh, logh0, W, S, jittered, jitter_max, logv, logv0, Wv;
};

// The kept draws by hand: each chain's sweeps from its own stream, the
// states after the sweeps burnin + j·thin (the paths' after every
// thin_path-th of those), appended chain after chain.
Kept by_hand(const SweepModel& m, const RunSettings& s) {
    Kept k(m, s);
    std::vector<double>* out[] = {&k.beta,  &k.beta0, &k.Q, &k.Sigma, &k.A,     &k.logh,
                                  &k.logh0, &k.W,     &k.S, &k.logv,  &k.logv0, &k.Wv};
    std::vector<double> SweepState::*field[] = {&SweepState::beta,  &SweepState::beta0, &SweepState::Q,
                                                &SweepState::Sigma, &SweepState::A,     &SweepState::logh,
                                                &SweepState::logh0, &SweepState::W,     &SweepState::S,
                                                &SweepState::logv,  &SweepState::logv0, &SweepState::Wv};
    const bool path[] = {true, false, false, false, false, true, false, false, false, true, false, false};
    std::size_t at[12] = {};
    for (std::size_t c = 0; c < s.chains; ++c) {
        SweepWorkspace work(m);
        SweepState state(m);
        NormalStream stream(chain_seed(s.seed, s.first_chain + c));
        IgnoreDiagnostics ignore;
        std::size_t kept = 0;
        for (std::size_t sweep = 1; sweep <= s.sweeps; ++sweep) {
            gibbs_sweep(m, state, work, stream, ignore);
            if (sweep <= s.burnin || (sweep - s.burnin) % s.thin != 0) continue;
            ++kept;
            for (int q = 0; q < 12; ++q) {
                if (path[q] && kept % s.thin_path != 0) continue;
                const std::vector<double>& v = state.*field[q];
                for (std::size_t e = 0; e < v.size(); ++e) (*out[q])[at[q]++] = v[e];
            }
        }
        k.jittered[c] = static_cast<double>(state.jittered);
        k.jitter_max[c] = state.jitter_max;
    }
    return k;
}

void expect_same_bits(const Kept& a, const Kept& b, const std::string& what) {
    const std::vector<double> Kept::*fields[] = {
        &Kept::beta, &Kept::beta0, &Kept::Q,        &Kept::Sigma,      &Kept::A,    &Kept::logh,  &Kept::logh0,
        &Kept::W,    &Kept::S,     &Kept::jittered, &Kept::jitter_max, &Kept::logv, &Kept::logv0, &Kept::Wv};
    for (auto f : fields) EXPECT_EQ(bit_patterns(a.*f), bit_patterns(b.*f)) << what;
}

class ThreadCount {
public:
    explicit ThreadCount(unsigned count) { set_thread_count(count); }
    ~ThreadCount() { set_thread_count(0); }
};

TEST(GibbsRun, KeepsTheSweepsItsSettingsNameChainByChainOnEveryThreadCount) {
    struct Case {
        MeasurementModel measurement;
        RunSettings settings;
        StateCovariance covariance = StateCovariance::constant;
        PathDraw path = PathDraw::smoother;
        bool drifting_A = false;
    };
    auto settings = [](std::size_t sweeps, std::size_t burnin, std::size_t thin, std::size_t chains,
                       std::uint64_t first, std::size_t thin_path = 1) {
        RunSettings s;
        s.sweeps = sweeps;
        s.burnin = burnin;
        s.thin = thin;
        s.chains = chains;
        s.first_chain = first;
        s.seed = 2031;
        s.thin_path = thin_path;
        return s;
    };
    constexpr auto sv = MeasurementModel::stochastic_volatility, homo = MeasurementModel::homoskedastic;
    constexpr auto drifting = StateCovariance::drifting, constant = StateCovariance::constant;
    const Case cases[] = {
        {sv, settings(12, 3, 2, 3, 0)},
        {sv, settings(12, 3, 2, 1, 2)},  // chain 2 alone
        {sv, settings(70, 0, 1, 2, 5)},  // rounds of max_round_sweeps
        {homo, settings(9, 4, 1, 4, 0)},
        {homo, settings(9, 8, 5, 2, 1)},                            // no draw kept
        {sv, settings(12, 3, 1, 3, 0, 4), constant},                // the paths of every fourth kept draw
        {sv, settings(12, 3, 2, 3, 0), drifting},                   // a drifting Q
        {sv, settings(12, 2, 1, 1, 1, 3), drifting},                // chain 1 alone, paths thinned
        {homo, settings(9, 4, 1, 2, 0), drifting},                  // a drifting Q, one Σ
        {sv, settings(8, 2, 1, 3, 0), constant, PathDraw::filter},  // the path by the filter
        {homo, settings(8, 2, 2, 2, 1), drifting, PathDraw::filter},
        {sv, settings(12, 3, 2, 3, 0), constant, PathDraw::smoother, true},  // drifting A_t
        {sv, settings(12, 3, 2, 1, 2), constant, PathDraw::smoother, true},  // chain 2 alone
        // drifting A_t with a drifting Q, paths thinned (A_t is not)
        {sv, settings(12, 3, 1, 2, 0, 2), drifting, PathDraw::smoother, true},
        {sv, settings(8, 2, 1, 2, 1), drifting, PathDraw::filter, true},
    };
    for (const Case& c : cases) {
        const Fixture f(c.measurement, 10, c.covariance, c.path, c.drifting_A);
        const Kept expected = by_hand(f.model, c.settings);
        for (unsigned threads : {1u, 2u, 4u}) {
            ThreadCount count(threads);
            Kept got(f.model, c.settings);
            IgnoreDiagnostics ignore;
            gibbs_run(f.model, c.settings, got.draws(), ignore);
            expect_same_bits(got, expected,
                             "chains " + std::to_string(c.settings.chains) + " from " +
                                 std::to_string(c.settings.first_chain) + ", " + std::to_string(threads) + " threads");
        }
    }
}

TEST(GibbsRun, ChainCAloneIsChainCAmongOthers) {
    for (const bool drifting_A : {false, true}) {
        SCOPED_TRACE(drifting_A ? "drifting A_t" : "one A");
        const Fixture f(MeasurementModel::stochastic_volatility, 10, StateCovariance::constant, PathDraw::smoother,
                        drifting_A);
        RunSettings s;
        s.sweeps = 8;
        s.burnin = 2;
        s.seed = 17;
        s.chains = 4;
        ThreadCount count(4);
        Kept four(f.model, s);
        IgnoreDiagnostics ignore;
        gibbs_run(f.model, s, four.draws(), ignore);
        const std::size_t per_chain = four.beta.size() / 4;
        for (std::uint64_t c = 0; c < 4; ++c) {
            RunSettings one = s;
            one.chains = 1;
            one.first_chain = c;
            Kept alone(f.model, one);
            gibbs_run(f.model, one, alone.draws(), ignore);
            const std::vector<double> slice(four.beta.begin() + static_cast<std::ptrdiff_t>(c * per_chain),
                                            four.beta.begin() + static_cast<std::ptrdiff_t>((c + 1) * per_chain));
            EXPECT_EQ(bit_patterns(alone.beta), bit_patterns(slice)) << "chain " << c;
        }
        EXPECT_NE(bit_patterns(std::vector<double>(four.beta.begin(), four.beta.begin() + per_chain)),
                  bit_patterns(std::vector<double>(four.beta.begin() + per_chain, four.beta.begin() + 2 * per_chain)));
        if (drifting_A) {
            const std::size_t A_per_chain = four.A.size() / 4;
            RunSettings one = s;
            one.chains = 1;
            one.first_chain = 3;
            Kept alone(f.model, one);
            gibbs_run(f.model, one, alone.draws(), ignore);
            EXPECT_EQ(bit_patterns(alone.A),
                      bit_patterns(std::vector<double>(four.A.begin() + 3 * A_per_chain, four.A.end())));
            EXPECT_EQ(bit_patterns(alone.S),
                      bit_patterns(std::vector<double>(four.S.begin() + 3 * (four.S.size() / 4), four.S.end())));
        }
    }
}

TEST(GibbsRun, ReportsProgressOnTheCallingThreadAtTheSweepsItNames) {
    const Fixture f(MeasurementModel::homoskedastic);
    RunSettings s;
    s.sweeps = 23;
    s.burnin = 5;
    s.every = 10;
    s.chains = 3;
    ThreadCount count(4);
    Kept k(f.model, s);
    IgnoreDiagnostics ignore;
    std::vector<std::pair<std::size_t, bool>> reports;
    bool elsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    gibbs_run(f.model, s, k.draws(), ignore, [&](const RunProgress& r) {
        reports.emplace_back(r.sweep, r.burnin_ended);
        elsewhere = elsewhere || std::this_thread::get_id() != caller || r.sweeps != 23 || !(r.seconds >= 0.0) ||
                    !(r.seconds_to_go >= 0.0);
    });
    const std::vector<std::pair<std::size_t, bool>> expected = {{5, true}, {10, false}, {20, false}, {23, false}};
    EXPECT_EQ(reports, expected);
    EXPECT_FALSE(elsewhere);
}

TEST(GibbsRun, RefusesWhatItsSettingsAndArraysDoNotDescribe) {
    const Fixture sv(MeasurementModel::stochastic_volatility), homo(MeasurementModel::homoskedastic);
    const Fixture drift(MeasurementModel::stochastic_volatility, 10, StateCovariance::drifting);
    const Fixture drifting(MeasurementModel::stochastic_volatility, 10, StateCovariance::constant, PathDraw::smoother,
                           true);
    RunSettings good;
    good.sweeps = 4;
    good.burnin = 1;
    struct Case {
        const char* what;
        const SweepModel* model;
        RunSettings settings;
        int shorten;  // which array of Kept to make one element short: -1 none
        int foreign;  // an array the model lacks: 0 none, 1 Sigma, 2 S
        std::string rule;
        bool swap_Q_and_logv = false;  // keep Q for a drifting Q, logv for a constant one
    };
    auto with = [&](auto change) {
        RunSettings s = good;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"no sweep", &sv.model, with([](RunSettings& s) { s.sweeps = 0, s.burnin = 0; }), -1, 0, "badSettings"},
        {"burn-in = sweeps", &sv.model, with([](RunSettings& s) { s.burnin = 4; }), -1, 0, "badSettings"},
        {"thin 0", &sv.model, with([](RunSettings& s) { s.thin = 0; }), -1, 0, "badSettings"},
        {"thin_path 0", &sv.model, with([](RunSettings& s) { s.thin_path = 0; }), -1, 0, "badSettings"},
        {"no chain", &homo.model, with([](RunSettings& s) { s.chains = 0; }), -1, 0, "badSettings"},
        {"beta short", &sv.model, good, 0, 0, "tooFewElements"},
        {"W short", &sv.model, good, 7, 0, "tooFewElements"},
        {"Sigma of SV", &sv.model, good, -1, 1, "badStore"},
        {"S of one A", &sv.model, good, -1, 2, "badStore"},
        {"A_t short", &drifting.model, good, 4, 0, "tooFewElements"},
        {"S short", &drifting.model, good, 8, 0, "tooFewElements"},
        {"Q of a drifting Q", &drift.model, good, -1, 0, "badStore", true},
        {"logv of a constant Q", &sv.model, good, -1, 0, "badStore", true},
        {"logv short", &drift.model, good, 9, 0, "tooFewElements"},
    };
    for (const Case& c : cases) {
        RunSettings sized = c.settings;
        if (sized.chains == 0 || sized.thin == 0 || sized.sweeps == 0 || sized.thin_path == 0) sized = good;
        Kept k(*c.model, sized);
        std::vector<double>* arrays[] = {&k.beta, &k.beta0, &k.Q, &k.Sigma, &k.A,
                                         &k.logh, &k.logh0, &k.W, &k.S,     &k.logv};
        if (c.shorten >= 0) arrays[c.shorten]->pop_back();
        if (c.swap_Q_and_logv) std::swap(k.Q, k.logv);
        if (c.foreign == 1) k.Sigma.resize(9 * kept_draws(sized));
        if (c.foreign == 2) k.S.resize(5 * kept_draws(sized));
        IgnoreDiagnostics ignore;
        try {
            gibbs_run(*c.model, c.settings, k.draws(), ignore);
            ADD_FAILURE() << c.what << ": no refusal";
        } catch (const Failure& e) {
            EXPECT_EQ(std::string(e.mnemonic()), c.rule) << c.what << ": " << e.what();
        }
    }
}

TEST(GibbsRun, AStopNamesItsChainAndSweep) {
    Fixture f(MeasurementModel::stochastic_volatility);
    for (double& x : f.P0) x = std::nan("");
    RunSettings s;
    s.sweeps = 4;
    s.chains = 2;
    s.first_chain = 6;
    Kept k(f.model, s);
    IgnoreDiagnostics ignore;
    try {
        gibbs_run(f.model, s, k.draws(), ignore);
        ADD_FAILURE() << "no stop";
    } catch (const Failure& e) {
        EXPECT_EQ(e.kind(), FailureKind::NotFactorisable);
        EXPECT_NE(std::string(e.what()).find("(chain 6, sweep 1)"), std::string::npos) << e.what();
    }
}

TEST(GibbsRun, ACancellationStopsEveryChainBeforeItsNextSweep) {
    // Requested at the report of sweep 5: no chain, on the caller or on a
    // worker, starts sweep 6, so draws 6.. of every chain stay unwritten.
    const Fixture f(MeasurementModel::homoskedastic);
    RunSettings s;
    s.sweeps = 40;
    s.every = 5;
    s.chains = 4;
    for (unsigned threads : {1u, 4u}) {
        ThreadCount count(threads);
        Kept k(f.model, s);
        std::fill(k.beta0.begin(), k.beta0.end(), std::nan(""));
        IgnoreDiagnostics ignore;
        Cancellation cancellation;
        CancellationScope scope(cancellation);
        try {
            gibbs_run(f.model, s, k.draws(), ignore, [&](const RunProgress& r) {
                if (r.sweep == 5) cancellation.request();
            });
            ADD_FAILURE() << "no stop, " << threads << " threads";
        } catch (const Failure& e) {
            EXPECT_EQ(e.kind(), FailureKind::Cancelled) << e.what();
        }
        const std::size_t K = static_cast<std::size_t>(f.dims.K), N = kept_draws(s);
        for (std::size_t c = 0; c < s.chains; ++c)
            for (std::size_t j = 0; j < N; ++j)
                EXPECT_EQ(std::isnan(k.beta0[K * (j + N * c)]), j >= 5)
                    << "draw " << j << " of chain " << c << ", " << threads << " threads";
    }
}

}  // namespace
}  // namespace tvp
