// Whole routine calls on 1, 2, 3, 8 and 15 threads and on every kernel path
// against one thread on the reference loops: the outputs, the reports (every
// warning and every estimate, in order), a stop (kind, identifier, text),
// the deviates taken and where the stream is left, all the same bits (a NaN
// of another sign or payload on another path counts as the same NaN). The
// periods go to the pool at every order here, so that small models put many
// periods in flight at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bits.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/failure.hpp"
#include "numeric/kernel_paths.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/threads.hpp"
#include "quorvel/quorvel.hpp"
#include "routine_model.hpp"
#include "vexlo/vexlo.hpp"

namespace tvp {
namespace {

using test::bit_patterns;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Every report of a call as one line, in the order made; an estimate by its
// bits.
class ReportLog final : public Diagnostics {
public:
    void warn(WarningKind kind, const std::string& text) override {
        lines.push_back(std::string(mnemonic(kind)) + ": " + text);
    }
    void inverted(const MatrixSite& site, double rcond) override {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(test::bits(rcond)));
        lines.push_back(describe(site) + " inverted, estimate " + hex);
    }
    std::vector<std::string> lines;
};

// A normal stream that counts what it hands out.
class CountedStream final : public DeviateSource {
public:
    explicit CountedStream(std::uint64_t seed) : stream(seed) {}
    void fill(double* out, std::size_t count) override {
        stream.fill(out, count);
        taken += count;
    }
    NormalStream stream;
    std::size_t taken = 0;
};

using Model = test::RoutineModel;

// What one call left behind, every double by its bits.
struct Result {
    std::vector<std::vector<std::uint64_t>> outputs;
    std::vector<std::string> reports;
    std::string stop;  // "" when the call returned; else kind, identifier, text
    std::size_t taken = 0;
    std::vector<std::uint64_t> next;  // the stream's next deviates after the call
};

Result run_quorvel(const Model& m) {
    const std::size_t T = static_cast<std::size_t>(m.T);
    // Outputs start as a value the routine never writes, so that an element
    // written on one thread count and not another shows.
    std::vector<double> Bdraw(m.K * T, -7.0), Jflag(T, -7.0), Jval(T, -7.0), rcond(T, -7.0);
    ReportLog log;
    CountedStream deviates(20260);
    Result r;
    try {
        QUORVEL(QuorvelInputs{m.Btt, m.Ptt, m.Ptt1}, m.T, m.n, m.p, deviates, QuorvelOutputs{Bdraw, Jflag, Jval, rcond},
                log, every_order_split);
    } catch (const Failure& f) {
        r.stop = std::string(f.mnemonic()) + ": " + f.what();
    }
    r.outputs = {bit_patterns(Bdraw), bit_patterns(Jflag), bit_patterns(Jval), bit_patterns(rcond)};
    r.reports = log.lines;
    r.taken = deviates.taken;
    std::vector<double> next(3);
    deviates.stream.fill(next.data(), next.size());
    r.next = bit_patterns(next);
    return r;
}

Result run_vexlo(const Model& m) {
    const std::size_t T = static_cast<std::size_t>(m.T);
    std::vector<double> Btt(m.K * T, -7.0), Ptt(m.K * m.K * T, -7.0), Ptt1(m.K * m.K * T, -7.0), rcondF(T, -7.0),
        loglik(T, -7.0);
    ReportLog log;
    Result r;
    try {
        VEXLO(VexloInputs{m.measurement(), m.B, m.V}, m.T, m.n, m.p, FilterOutputs{Btt, Ptt, Ptt1, rcondF, loglik}, log,
              every_order_split);
    } catch (const Failure& f) {
        r.stop = std::string(f.mnemonic()) + ": " + f.what();
    }
    r.outputs = {bit_patterns(Btt), bit_patterns(Ptt), bit_patterns(Ptt1), bit_patterns(rcondF), bit_patterns(loglik)};
    r.reports = log.lines;
    return r;
}

// Sets the thread count and the kernel path for one scope.
class Setting {
public:
    Setting(unsigned threads, const KernelPath* path) {
        set_thread_count(threads);
        set_default_path(path);
    }
    ~Setting() {
        set_default_path(nullptr);
        set_thread_count(0);
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;
};

enum class Routine { quorvel, vexlo };

struct Case {
    const char* what;
    Routine routine;
    std::int32_t n, p, T;
    // What `stop` must begin with ("" for a call that returns), so that a
    // case that no longer reaches its fault shows.
    const char* stop;
    std::size_t blocks;  // of deviates, K each, that the call takes (quorvel)
    std::function<void(Model&)> fault;
};

TEST(RoutineThreads, SameBitsOnEveryThreadCountAndKernelPath) {
    const auto none = [](Model&) {};
    const Case cases[] = {
        {"quorvel, K = 21", Routine::quorvel, 3, 2, 12, "", 12, none},
        {"quorvel, K = 2, many more periods than slots", Routine::quorvel, 1, 1, 90, "", 90, none},
        {"quorvel, K = 10, no state noise: every V_t is rounding, jittered, warned of", Routine::quorvel, 2, 2, 10, "",
         10,
         [](Model& m) {
             for (std::size_t t = 1; t < static_cast<std::size_t>(m.T); ++t)
                 for (std::size_t e = 0; e < m.K * m.K; ++e) m.slice(m.Ptt1, t + 1)[e] = m.slice(m.Ptt, t)[e];
         }},
        {"quorvel, K = 10, Ptt1 of periods 8 and 4 ill-conditioned, the call goes on", Routine::quorvel, 2, 2, 10, "",
         10,
         [](Model& m) {
             // Row and column 1 scaled by 1e-10: the estimate falls below
             // 2^-52 while the inverse stays finite.
             for (std::size_t t : {8u, 4u}) {
                 double* X = m.slice(m.Ptt1, t);
                 for (std::size_t i = 0; i < m.K; ++i) X[i] *= 1e-10, X[i * m.K] *= 1e-10;
             }
         }},
        {"quorvel, K = 21, Ptt1 of period 7 singular: stops before block 6", Routine::quorvel, 3, 2, 12,
         "singularMatrix", 6,
         [](Model& m) {
             for (std::size_t e = 0; e < m.K * m.K; ++e) m.slice(m.Ptt1, 7)[e] = 0.0;
         }},
        {"quorvel, K = 21, Ptt1 of period 5 ill-conditioned, of period 4 singular", Routine::quorvel, 3, 2, 12,
         "singularMatrix", 9,
         [](Model& m) {
             double* X = m.slice(m.Ptt1, 5);
             for (std::size_t i = 0; i < m.K; ++i) X[i] *= 1e-10, X[i * m.K] *= 1e-10;
             for (std::size_t e = 0; e < m.K * m.K; ++e) m.slice(m.Ptt1, 4)[e] = 0.0;
         }},
        {"quorvel, K = 10, period 5 cannot be factorised: stops after block 5", Routine::quorvel, 2, 2, 30,
         "notFactorisable", 26, [](Model& m) { m.slice(m.Ptt, 5)[0] = nan; }},
        {"quorvel, K = 10, period T cannot be factorised: stops after the first block", Routine::quorvel, 2, 2, 30,
         "notFactorisable", 1, [](Model& m) { m.slice(m.Ptt, 30)[m.K * m.K - 1] = -1e308; }},
        {"vexlo, K = 21", Routine::vexlo, 3, 2, 12, "", 0, none},
        {"vexlo, K = 2, many more periods than slots", Routine::vexlo, 1, 1, 90, "", 0, none},
        {"vexlo, K = 10, an Inf in V at period 4: every later F not finite, warned of once", Routine::vexlo, 2, 2, 12,
         "", 0, [](Model& m) { m.V[4 + 3 * (m.T + 1)] = std::numeric_limits<double>::infinity(); }},
        {"vexlo, K = 21, F of period 7 singular: stops there", Routine::vexlo, 3, 2, 12, "singularMatrix", 0,
         [](Model& m) {
             // Z_7 = 0 and h_7 = 0 make F_7 = 0: slice 7 of Z starts at 6·K·n,
             // period 7 is row 8 of H.
             for (std::size_t e = 0; e < m.K * 3; ++e) m.Z[6 * m.K * 3 + e] = 0.0;
             for (std::size_t c = 0; c < 3; ++c) m.H[7 + c * (m.T + 1)] = 0.0;
         }},
    };
    const std::vector<const KernelPath*> paths = usable_paths();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m = test::routine_model(c.n, c.p, c.T, 1000 * c.n + 10 * c.p + c.T);
        c.fault(m);
        auto run = [&] { return c.routine == Routine::quorvel ? run_quorvel(m) : run_vexlo(m); };
        Result expected;
        {
            const Setting one(1, &reference_path());
            expected = run();
        }
        EXPECT_EQ(expected.stop.substr(0, std::string(c.stop).size()), c.stop) << expected.stop;
        if (*c.stop == '\0') {
            EXPECT_EQ(expected.stop, "");
        }
        if (c.routine == Routine::quorvel) {
            EXPECT_EQ(expected.taken, c.blocks * m.K);
        }
        for (const KernelPath* path : paths) {
            // One thread on this path against the reference loops, then
            // every thread count on this path against its one thread, NaN
            // payloads included.
            Result one;
            for (unsigned threads : {1u, 2u, 3u, 8u, 15u}) {
                SCOPED_TRACE(std::string(path->name) + " path, " + std::to_string(threads) + " threads");
                Result got;
                {
                    const Setting setting(threads, path);
                    got = run();
                }
                if (threads == 1) {
                    one = got;
                    EXPECT_EQ(got.stop, expected.stop);
                    EXPECT_EQ(got.reports, expected.reports);
                    EXPECT_EQ(got.taken, expected.taken);
                    EXPECT_EQ(got.next, expected.next);
                    ASSERT_EQ(got.outputs.size(), expected.outputs.size());
                    for (std::size_t o = 0; o < got.outputs.size(); ++o)
                        EXPECT_EQ(test::with_one_nan(got.outputs[o]), test::with_one_nan(expected.outputs[o]))
                            << "output " << o + 1;
                    continue;
                }
                EXPECT_EQ(got.stop, one.stop);
                EXPECT_EQ(got.reports, one.reports);
                EXPECT_EQ(got.taken, one.taken);
                EXPECT_EQ(got.next, one.next);
                EXPECT_EQ(got.outputs, one.outputs);
            }
        }
    }
}

}  // namespace
}  // namespace tvp
