// What the routines say of their covariance inputs and of the numbers in
// their messages: the semidefinite check of P0 and Q (which matrices pass,
// which fail and where, and that each of the four routines warns once per
// matrix without changing a bit), the numbers of messages in their shortest
// %g form, and quorvel's hint when its inputs hold more than K implies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "numeric/failure.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "quorvel/quorvel.hpp"
#include "recorded_deviates.hpp"
#include "recorders.hpp"
#include "smoother/simulation_smoother.hpp"
#include "smoother_models.hpp"

namespace tvp {
namespace {

using test::FormModel;
using test::normal_deviates;
using test::RecordedDeviates;
using test::WarningRecorder;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::vector<double> scaled_identity(std::size_t K, double d) {
    std::vector<double> X(K * K, 0.0);
    for (std::size_t i = 0; i < K; ++i) X[i + i * K] = d;
    return X;
}

// G·Gᵀ for a K × rank G of uniform entries, summed in increasing order: a
// semidefinite matrix of rank `rank` as a program would form it, with the
// rounding of its sums (its least eigenvalues are zero only to rounding).
std::vector<double> gram(std::size_t K, std::size_t rank, double scale, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::vector<double> G(K * rank);
    for (double& g : G) g = scale * (static_cast<double>(gen() >> 11) * 0x1p-53 - 0.5);
    std::vector<double> X(K * K);
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t i = 0; i < K; ++i) {
            double s = 0.0;
            for (std::size_t l = 0; l < rank; ++l) s = s + G[i + l * K] * G[j + l * K];
            X[i + j * K] = s;
        }
    return X;
}

std::vector<double> minus_identity(std::vector<double> X, std::size_t K, double d) {
    for (std::size_t i = 0; i < K; ++i) X[i + i * K] = X[i + i * K] - d;
    return X;
}

double largest_diagonal(const std::vector<double>& X, std::size_t K) {
    double m = 0.0;
    for (std::size_t i = 0; i < K; ++i) m = std::fmax(m, std::fabs(X[i + i * K]));
    return m;
}

// Matrices whose answer is known: semidefinite ones of every kind pass
// (zero, singular, of huge and tiny scale, failing a plain factorisation
// only by rounding), indefinite ones fail at the row their factorisation
// shows it, with the pivot there in the matrix's own units.
TEST(SemidefiniteCheck, KnownMatrices) {
    struct Case {
        const char* what;
        std::size_t K;
        std::vector<double> X;
        bool semidefinite;
        std::size_t row;  // where it fails (1-based)
        double pivot;     // about; 0 where no pivot is reported
    };
    const Case cases[] = {
        {"zeros(2)", 2, {0, 0, 0, 0}, true, 0, 0},
        {"-0 everywhere", 2, {-0.0, -0.0, -0.0, -0.0}, true, 0, 0},
        {"ones(2): singular", 2, {1, 1, 1, 1}, true, 0, 0},
        {"ones(3) less 1e-15 on the diagonal: rounding", 3, minus_identity(std::vector<double>(9, 1.0), 3, 1e-15), true,
         0, 0},
        {"eye(3)", 3, scaled_identity(3, 1.0), true, 0, 0},
        {"1e308 * eye(2)", 2, scaled_identity(2, 1e308), true, 0, 0},
        {"1e308 * ones(2)", 2, {1e308, 1e308, 1e308, 1e308}, true, 0, 0},
        {"1e-300 * ones(2)", 2, {1e-300, 1e-300, 1e-300, 1e-300}, true, 0, 0},
        {"diag(1, 0)", 2, {1, 0, 0, 0}, true, 0, 0},
        {"lower triangle never read", 2, {4, -100, 2, 9}, true, 0, 0},
        {"-4 * eye(2)", 2, scaled_identity(2, -4.0), false, 1, -4.0},
        {"-1e308 * eye(2)", 2, scaled_identity(2, -1e308), false, 1, -1e308},
        {"[1 2; 2 1]", 2, {1, 2, 2, 1}, false, 2, -3.0},
        {"diag(1, 1, -1e-3)", 3, {1, 0, 0, 0, 1, 0, 0, 0, -1e-3}, false, 3, -1e-3},
        {"ones(3) less 1e-6 on the diagonal", 3, minus_identity(std::vector<double>(9, 1.0), 3, 1e-6), false, 2, 0},
        {"zero diagonal, 1 off it", 2, {0, 1, 1, 0}, false, 2, 0},
        {"off-diagonal far beyond the diagonal", 2, {1, 1e300, 1e300, 1}, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SemidefiniteCheck check = check_semidefinite(c.X.data(), c.K);
        EXPECT_EQ(check.semidefinite, c.semidefinite);
        if (c.semidefinite) continue;
        EXPECT_EQ(check.row, c.row);
        if (c.pivot != 0.0) {
            EXPECT_NEAR(check.pivot / c.pivot, 1.0, 1e-6) << check.pivot;
        }
    }
}

// Products G·Gᵀ of rank below their order, as a program forms them, pass
// at every order (their factorisation without a shift fails on rounding);
// the same less 1e-15 of their scale on the diagonal still pass, less 1e-6
// of it they fail.
TEST(SemidefiniteCheck, RoundingPassesAndRealNegativeEigenvaluesDoNot) {
    int plain_failures = 0, matrices = 0;
    for (std::size_t K : {2u, 5u, 21u, 60u, 203u}) {
        for (double scale : {1e-150, 1.0, 1e150}) {
            SCOPED_TRACE("K = " + std::to_string(K) + ", scale " + std::to_string(std::log10(scale)));
            const std::vector<double> X = gram(K, K / 2, scale, 31 + K);  // rank K/2: singular
            const double m = largest_diagonal(X, K);
            EXPECT_TRUE(check_semidefinite(X.data(), K).semidefinite);
            std::vector<double> L(K * K);
            plain_failures += JitteredCholesky(K).factorise(X.data(), L.data()).jittered() ? 1 : 0;
            EXPECT_TRUE(check_semidefinite(minus_identity(X, K, 1e-15 * m).data(), K).semidefinite);
            EXPECT_FALSE(check_semidefinite(minus_identity(X, K, 1e-6 * m).data(), K).semidefinite);
            ++matrices;
        }
    }
    // Most of them fail a factorisation of their own: what the shift is for.
    EXPECT_GT(2 * plain_failures, matrices) << plain_failures << " of " << matrices;
}

TEST(SemidefiniteCheck, WarningNamesTheMatrixAndIsSilentOnWhatIsNotFinite) {
    struct Case {
        const char* what;
        std::vector<double> X;
        const char* text;  // nullptr: silent
    };
    const Case cases[] = {
        {"-4 * eye(2)", scaled_identity(2, -4.0),
         "P0 is not positive semidefinite: its Cholesky factorisation meets pivot -4 at row 1, beyond what rounding "
         "explains. A covariance must be positive semidefinite; it goes on."},
        {"[0 1; 1 0]",
         {0, 1, 1, 0},
         "P0 is not positive semidefinite: its Cholesky factorisation fails at row 2, beyond what rounding explains. A "
         "covariance must be positive semidefinite; it goes on."},
        {"-4 * eye(2) with a NaN above the diagonal: the nonFinite warning's", {-4, 0, nan, -4}, nullptr},
        {"-4 * eye(2) with an Inf on the diagonal", {-inf, 0, 0, -4}, nullptr},
        {"-4 * eye(2) with a NaN below the diagonal, never read",
         {-4, nan, 0, -4},
         "P0 is not positive semidefinite: its Cholesky factorisation meets pivot -4 at row 1"},
        {"ones(2)", {1, 1, 1, 1}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WarningRecorder recorder;
        warn_if_not_semidefinite("P0", c.X.data(), 2, "it goes on.", recorder);
        if (c.text == nullptr) {
            EXPECT_TRUE(recorder.warnings.empty());
            continue;
        }
        ASSERT_EQ(recorder.warnings.size(), 1u);
        EXPECT_EQ(recorder.warnings[0].first, WarningKind::NotPositiveDefinite);
        EXPECT_EQ(recorder.warnings[0].second.rfind(c.text, 0), 0u) << recorder.warnings[0].second;
    }
    EXPECT_STREQ(mnemonic(WarningKind::NotPositiveDefinite), "notPositiveDefinite");
}

// The outputs of the four routines, written where a test can compare them.
struct Outputs {
    std::vector<double> a, b, c, d, e;
};

enum class Routine { vexlo, tramid, vexsim, tramsim };
const char* routine_name(Routine r) {
    switch (r) {
    case Routine::vexlo: return "VEXLO";
    case Routine::tramid: return "TRAMID";
    case Routine::vexsim: return "VEXSIM";
    case Routine::tramsim: return "TRAMSIM";
    }
    return "";
}
bool takes_B_and_V(Routine r) { return r == Routine::vexlo || r == Routine::vexsim; }

Outputs run(Routine r, const FormModel& md, Diagnostics& diagnostics) {
    const std::size_t K = md.K(), T = static_cast<std::size_t>(md.T);
    Outputs o{std::vector<double>(K * T), std::vector<double>(K * K * T), std::vector<double>(K * K * T),
              std::vector<double>(T), std::vector<double>(T)};
    std::vector<double> jitterP0(1), jitterQ(1);
    RecordedDeviates xi(normal_deviates(md.deviates(), 5));
    try {
        switch (r) {
        case Routine::vexlo:
            VEXLO(VexloInputs{md.measurement(), md.B, md.V}, md.T, md.n, md.p, FilterOutputs{o.a, o.b, o.c, o.d, o.e},
                  diagnostics);
            break;
        case Routine::tramid:
            TRAMID(TramidInputs{md.measurement(), md.Q}, md.T, md.n, md.p, FilterOutputs{o.a, o.b, o.c, o.d, o.e},
                   diagnostics);
            break;
        case Routine::vexsim:
            VEXSIM(VexloInputs{md.measurement(), md.B, md.V}, md.T, md.n, md.p, xi,
                   SmootherOutputs{o.a, o.d, o.e, jitterP0}, diagnostics);
            break;
        case Routine::tramsim:
            TRAMSIM(TramidInputs{md.measurement(), md.Q}, md.T, md.n, md.p, xi,
                    TramsimOutputs{SmootherOutputs{o.a, o.d, o.e, jitterP0}, jitterQ}, diagnostics);
            break;
        }
    } catch (const Failure& f) {
        ADD_FAILURE() << f.what();
    }
    return o;
}

// Each routine checks the covariances it takes (P0 in all four, Q in
// TRAMID and TRAMSIM), in the order of their slots, once per call; the
// outputs are those of the same call whose diagnostics nobody reads.
TEST(SemidefiniteCheck, EveryRoutineWarnsOncePerMatrix) {
    struct Case {
        const char* what;
        void (*spoil)(FormModel&);
        std::vector<std::string> named;         // by VEXLO and VEXSIM
        std::vector<std::string> named_with_Q;  // by TRAMID and TRAMSIM
    };
    const Case cases[] = {
        {"valid", [](FormModel&) {}, {}, {}},
        {"P0 = 0, Q = 0.01 * ones: semidefinite",
         [](FormModel& m) {
             std::fill(m.P0.begin(), m.P0.end(), 0.0);
             std::fill(m.Q.begin(), m.Q.end(), 0.01);
         },
         {},
         {}},
        {"P0 = -4 I", [](FormModel& m) { m.P0 = scaled_identity(m.K(), -4.0); }, {"P0"}, {"P0"}},
        {"Q = -4 I", [](FormModel& m) { m.Q = scaled_identity(m.K(), -4.0); }, {}, {"Q"}},
        {"both: Q first",
         [](FormModel& m) {
             m.Q = scaled_identity(m.K(), -4.0);
             m.P0[1 * m.K()] = 10.0;  // above the diagonal: (1, 2) far beyond √(P0(1,1)·P0(2,2))
         },
         {"P0"},
         {"Q", "P0"}},
    };
    for (Routine r : {Routine::vexlo, Routine::tramid, Routine::vexsim, Routine::tramsim})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(routine_name(r)) + ": " + c.what);
            FormModel md = test::random_model("T = 4, n = 2, p = 1", takes_B_and_V(r), 4, 2, 1, 41);
            if (md.Q.empty()) md.Q = test::covariance(md.K(), 0.02, 0.001, 0.002);
            c.spoil(md);
            WarningRecorder recorder;
            const Outputs warned = run(r, md, recorder);
            const std::vector<std::string>& named = takes_B_and_V(r) ? c.named : c.named_with_Q;
            const auto found = recorder.of(WarningKind::NotPositiveDefinite);
            ASSERT_EQ(found.size(), named.size());
            for (std::size_t i = 0; i < named.size(); ++i)
                EXPECT_EQ(found[i].second.rfind(named[i] + " is not positive semidefinite", 0), 0u) << found[i].second;
            IgnoreDiagnostics ignore;
            const Outputs quiet = run(r, md, ignore);
            EXPECT_EQ(test::bit_patterns(warned.a), test::bit_patterns(quiet.a));
            EXPECT_EQ(test::bit_patterns(warned.b), test::bit_patterns(quiet.b));
            EXPECT_EQ(test::bit_patterns(warned.e), test::bit_patterns(quiet.e));
        }
}

// Values in messages: the shortest %g form that reads back as the value.
TEST(MessageNumbers, ShortestFormThatReadsBack) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {-1e-7, "-1e-07"},
        {-1e308, "-1e+308"},
        {-0.5, "-0.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-123456789.0, "-123456789"},
        {5e-324, "5e-324"},
        {-0.0, "-0"},
        {nan, "NaN"},
        {inf, "Inf"},
        {-inf, "-Inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messages::number(c.value), c.text);
        if (std::isfinite(c.value)) {
            EXPECT_EQ(test::bits(std::strtod(messages::number(c.value).c_str(), nullptr)), test::bits(c.value));
        }
    }
    EXPECT_EQ(messages::approximate_number(-3.99999999998), "-4");
    EXPECT_EQ(messages::approximate_number(-3.456789e-9), "-3.46e-09");
}

// The negativeVariance stop prints the value so.
TEST(MessageNumbers, NegativeVarianceNamesTheValue) {
    struct Case {
        double value;
        const char* says;
    };
    const Case cases[] = {{-1e-7, "H(3, 1) is negative (-1e-07);"},
                          {-1e308, "H(3, 1) is negative (-1e+308);"},
                          {-0.25, "H(3, 1) is negative (-0.25);"},
                          {-inf, "H(3, 1) is negative (-Inf);"}};
    for (const Case& c : cases) {
        std::vector<double> H(4, 1.0);  // (T+1) × 1, T = 3
        H[2] = c.value;
        try {
            require_variances(H, 3, 1, "H");
            ADD_FAILURE() << "accepted " << c.value;
        } catch (const Failure& f) {
            EXPECT_STREQ(f.mnemonic(), "negativeVariance");
            EXPECT_EQ(std::string(f.what()).rfind(c.says, 0), 0u) << f.what();
        }
    }
}

// quorvel given the series of a larger model than n and p describe (a p
// one too small): its jitter warning and its singular stop say what the
// inputs' sizes imply. With the sizes K and T need, no such words.
TEST(QuorvelSizesHint, SaysWhatTheInputsImply) {
    FormModel md = test::random_model("T = 30, n = 2, p = 2", false, 30, 2, 2, 43);
    const test::FilterSeries f = test::filter_series(md);
    const std::size_t T = 30;
    struct Case {
        const char* what;
        std::int32_t p;
        std::size_t K;
        const char* hint;  // nullptr: none
    };
    const Case cases[] = {
        {"p as filtered", 2, 10, nullptr},
        {"p one too small", 1, 6,
         " Btt holds 300 elements (10 x 30), where K = 6 from n = 2, p = 1 and T = 30 imply 180 (6 x 30): check n, p "
         "and T."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> Bdraw(c.K * T), Jflag(T), Jval(T), rcond(T);
        RecordedDeviates xi(normal_deviates(c.K * T, 7));
        WarningRecorder recorder;
        std::string stop;
        try {
            QUORVEL(QuorvelInputs{f.Btt, f.Ptt, f.Ptt1}, md.T, md.n, c.p, xi, QuorvelOutputs{Bdraw, Jflag, Jval, rcond},
                    recorder);
        } catch (const Failure& e) {
            stop = e.what();
            EXPECT_EQ(e.kind(), FailureKind::SingularMatrix);
        }
        std::vector<std::string> texts;
        for (const auto& w : recorder.of(WarningKind::LargeJitter)) texts.push_back(w.second);
        if (!stop.empty()) texts.push_back(stop);
        if (c.hint == nullptr) {
            for (const std::string& t : texts) EXPECT_EQ(t.find("check n, p"), std::string::npos) << t;
            continue;
        }
        ASSERT_FALSE(texts.empty());
        for (const std::string& t : texts) {
            const std::string hint = c.hint;
            ASSERT_GE(t.size(), hint.size());
            EXPECT_EQ(t.substr(t.size() - hint.size()), hint) << t;
        }
    }
}

// The hint names the first input that is larger, with its K per period
// where its size is whole periods of one; an extra element or two, as
// padding, shows the count alone.
TEST(QuorvelSizesHint, NamesTheFirstLargerInput) {
    struct Case {
        const char* what;
        std::size_t Btt, Ptt, Ptt1;  // element counts, for K = 2 (n = 1, p = 1), T = 3
        const char* hint;
    };
    const Case cases[] = {
        {"Ptt of K = 3", 6, 27, 27,
         " Ptt holds 27 elements (3 x 3 x 3), where K = 2 from n = 1, p = 1 and T = 3 imply 12 (2 x 2 x 3)"},
        {"Ptt1 padded", 6, 12, 13,
         " Ptt1 holds 13 elements, where K = 2 from n = 1, p = 1 and T = 3 imply 12 (2 x 2 x 3)"},
        {"Btt first", 9, 27, 27, " Btt holds 9 elements (3 x 3), where K = 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every covariance zero: Ptt1 singular at the first backward step,
        // after the jitter of period T.
        std::vector<double> Btt(c.Btt, 0.0), Ptt(c.Ptt, 0.0), Ptt1(c.Ptt1, 0.0);
        std::vector<double> Bdraw(6), Jflag(3), Jval(3), rcond(3);
        RecordedDeviates xi(normal_deviates(6, 9));
        WarningRecorder recorder;
        try {
            QUORVEL(QuorvelInputs{Btt, Ptt, Ptt1}, 3, 1, 1, xi, QuorvelOutputs{Bdraw, Jflag, Jval, rcond}, recorder);
            ADD_FAILURE() << "no stop";
        } catch (const Failure& e) {
            EXPECT_EQ(e.kind(), FailureKind::SingularMatrix);
            EXPECT_NE(std::string(e.what()).find(c.hint), std::string::npos) << e.what();
        }
        const auto jitter = recorder.of(WarningKind::LargeJitter);
        ASSERT_EQ(jitter.size(), 1u);
        EXPECT_NE(jitter[0].second.find(c.hint), std::string::npos) << jitter[0].second;
    }
}

}  // namespace
}  // namespace tvp
