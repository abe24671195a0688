// The cancellation hook of the period loops: a request stops the call at the
// next period with FailureKind::Cancelled (the periods already done are done,
// no later one starts), and a scope whose cancellation is never requested
// changes no bit of any output.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bits.hpp"
#include "numeric/cancellation.hpp"
#include "numeric/failure.hpp"
#include "numeric/normal_stream.hpp"
#include "quorvel/quorvel.hpp"
#include "smoother_models.hpp"
#include "tramid/tramid.hpp"
#include "vexlo/vexlo.hpp"

namespace tvp {
namespace {

using test::bit_patterns;

// Requests the cancellation at the report of a period's inversion number
// `at` (1-based, in report order), and counts the periods' reports.
class RequestAt final : public Diagnostics {
public:
    RequestAt(Cancellation& c, int at) : cancellation_(c), at_(at) {}
    void warn(WarningKind, const std::string&) override {}
    void inverted(const MatrixSite& site, double) override {
        if (site.period == 0) return;
        if (++periods == at_) cancellation_.request();
    }
    int periods = 0;

private:
    Cancellation& cancellation_;
    int at_;
};

// One routine's call on a model: every output into `out`, reports to `d`.
using Call = std::function<void(const test::FormModel&, Diagnostics& d, std::vector<std::vector<double>>& out)>;

struct Routine {
    const char* name;
    bool rebuilt;  // the model's form: B and V, or Q
    Call call;
};

void filter_call(const test::FormModel& m, Diagnostics& d, std::vector<std::vector<double>>& out) {
    const std::size_t K = m.K(), T = static_cast<std::size_t>(m.T);
    out = {std::vector<double>(K * T), std::vector<double>(K * K * T), std::vector<double>(K * K * T),
           std::vector<double>(T), std::vector<double>(T)};
    const FilterOutputs o{out[0], out[1], out[2], out[3], out[4]};
    if (m.rebuilt)
        VEXLO(VexloInputs{m.measurement(), m.B, m.V}, m.T, m.n, m.p, o, d, every_order_split);
    else
        TRAMID(TramidInputs{m.measurement(), m.Q}, m.T, m.n, m.p, o, d);
}

void smoother_call(const test::FormModel& m, Diagnostics& d, std::vector<std::vector<double>>& out) {
    NormalStream deviates(m.seed);
    const test::SmootherDraw draw = test::smoother_draw(m, deviates, d);
    out = {draw.Bdraw, draw.loglik, draw.rcondF, draw.jitterP0, draw.jitterQ};
}

void quorvel_call(const test::FormModel& m, Diagnostics& d, std::vector<std::vector<double>>& out) {
    const test::FilterSeries f = test::filter_series(m);
    const std::size_t T = static_cast<std::size_t>(m.T);
    out = {std::vector<double>(m.K() * T), std::vector<double>(T), std::vector<double>(T), std::vector<double>(T)};
    NormalStream deviates(m.seed);
    QUORVEL(QuorvelInputs{f.Btt, f.Ptt, f.Ptt1}, m.T, m.n, m.p, deviates,
            QuorvelOutputs{out[0], out[1], out[2], out[3]}, d, every_order_split);
}

const Routine routines[] = {
    {"vexlo", true, filter_call},      {"tramid", false, filter_call},  {"vexsim", true, smoother_call},
    {"tramsim", false, smoother_call}, {"quorvel", true, quorvel_call},
};

TEST(Cancellation, StopsAtTheNextPeriod) {
    for (const Routine& r : routines) {
        SCOPED_TRACE(r.name);
        const test::FormModel m = test::random_model(r.name, r.rebuilt, 40, 2, 1, 77);
        for (int at : {1, 7, 30}) {
            Cancellation c;
            CancellationScope scope(c);
            RequestAt d(c, at);
            std::vector<std::vector<double>> out;
            try {
                r.call(m, d, out);
                ADD_FAILURE() << "not cancelled at " << at;
            } catch (const Failure& f) {
                EXPECT_EQ(f.kind(), FailureKind::Cancelled);
                EXPECT_STREQ(f.mnemonic(), "interrupted");
            }
            EXPECT_EQ(d.periods, at);  // the period of the request ends; no later one starts
        }
    }
}

TEST(Cancellation, UnrequestedChangesNoBit) {
    for (const Routine& r : routines) {
        SCOPED_TRACE(r.name);
        const test::FormModel m = test::random_model(r.name, r.rebuilt, 30, 2, 2, 78);
        IgnoreDiagnostics ignore;
        std::vector<std::vector<double>> plain, watched;
        r.call(m, ignore, plain);
        {
            Cancellation c;
            CancellationScope scope(c);
            r.call(m, ignore, watched);
        }
        ASSERT_EQ(plain.size(), watched.size());
        for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(bit_patterns(plain[i]), bit_patterns(watched[i]));
    }
}

TEST(Cancellation, ScopeRestoresTheOneBefore) {
    Cancellation outer, inner;
    outer.request();
    CancellationScope a(outer);
    {
        CancellationScope b(inner);
        EXPECT_NO_THROW(poll_cancellation());
    }
    EXPECT_THROW(poll_cancellation(), Failure);
}

}  // namespace
}  // namespace tvp
