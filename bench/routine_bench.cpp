// The routines on the pool: a whole quorvel call (T = 200) and a whole
// filter call on 1, 2, 4, 8 and 15 threads, as time on one thread over
// time on t, and the small orders that decide from which K the periods are
// worked on several threads.
//
//   routine_bench                 (the thread tables)
//   routine_bench --threshold     (small orders, quorvel and vexlo)
//   routine_bench --threads 1,2   (the thread tables on these counts only,
//                                  for a run under taskset)
//
// The model is like bench/octave/bench_model.m: well conditioned, its
// series made by the filter itself. Every figure is the best of the calls
// that fit in a short budget, in each of three rounds taken one after the
// other, the best round kept. Prints ratios measured in this one run;
// nothing here passes or fails.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "numeric/diagnostics.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/threads.hpp"
#include "quorvel/quorvel.hpp"
#include "tramid/tramid.hpp"
#include "vexlo/vexlo.hpp"

namespace {

using namespace tvp;

struct Model {
    std::int32_t n, p, T;
    std::size_t K;
    std::vector<double> Y, Z, B, V, A, H, b0, P0, Q;
    std::vector<double> Btt, Ptt, Ptt1;
};

Model make_model(std::int32_t n, std::int32_t p, std::int32_t T) {
    Model m{n, p, T, static_cast<std::size_t>(n * (n * p + 1)), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    const std::size_t K = m.K, N = static_cast<std::size_t>(n), TT = static_cast<std::size_t>(T);
    std::mt19937_64 gen(1000 * n + 10 * p + T);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    m.Y.resize(N * TT);
    for (double& y : m.Y) y = normal(gen);
    m.Z.resize(K * N * TT);
    for (double& z : m.Z) z = normal(gen) / std::sqrt(static_cast<double>(K));
    m.B.assign(K * K, 0.0);
    for (std::size_t e = 0; e < K * K; ++e) m.B[e] = (e % (K + 1) == 0 ? 1.0 : 0.0) + 0.05 * normal(gen) / std::sqrt(K);
    m.V.resize((TT + 1) * K);
    for (double& v : m.V) v = 0.001 * (0.5 + uniform(gen));
    m.A.assign(N * N, 0.0);
    for (std::size_t j = 0; j < N; ++j)
        for (std::size_t i = 0; i < N; ++i) m.A[i + j * N] = i == j ? 1.0 : i > j ? 0.3 * normal(gen) : 0.0;
    m.H.resize((TT + 1) * N);
    for (double& h : m.H) h = 0.5 + uniform(gen);
    m.b0.assign(K, 0.0);
    m.P0.assign(K * K, 0.0);
    m.Q.assign(K * K, 0.0);
    for (std::size_t i = 0; i < K; ++i) m.P0[i + i * K] = 1.0, m.Q[i + i * K] = 0.001;
    m.Btt.resize(K * TT);
    m.Ptt.resize(K * K * TT);
    m.Ptt1.resize(K * K * TT);
    IgnoreDiagnostics ignore;
    VEXLO(VexloInputs{{m.Y, m.Z, m.A, m.H, m.b0, m.P0}, m.B, m.V}, T, n, p, FilterOutputs{m.Btt, m.Ptt, m.Ptt1, {}, {}},
          ignore);
    return m;
}

double seconds(const std::function<void()>& call, double budget) {
    call();
    double best = 1e300, spent = 0.0;
    for (int runs = 0; runs < 2 || (spent < budget && runs < 200); ++runs) {
        const auto t0 = std::chrono::steady_clock::now();
        call();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        spent += s;
    }
    return best;
}

enum class Routine { quorvel, vexlo, tramid };
const char* name(Routine r) { return r == Routine::quorvel ? "quorvel" : r == Routine::vexlo ? "vexlo" : "tramid"; }

struct Caller {
    Model& m;
    std::vector<double> Bdraw, Jflag, Jval, rcond, Btt, Ptt, Ptt1;
    NormalStream stream{7};
    IgnoreDiagnostics ignore;
    bool every_order = false;  // the periods on the pool whatever K

    explicit Caller(Model& model) : m(model) {
        const std::size_t T = static_cast<std::size_t>(m.T);
        Bdraw.resize(m.K * T), Jflag.resize(T), Jval.resize(T), rcond.resize(T);
        Btt.resize(m.K * T), Ptt.resize(m.K * m.K * T), Ptt1.resize(m.K * m.K * T);
    }
    void operator()(Routine r) {
        const MeasurementInputs meas{m.Y, m.Z, m.A, m.H, m.b0, m.P0};
        const FilterOutputs out{Btt, Ptt, Ptt1, {}, {}};
        switch (r) {
        case Routine::quorvel:
            QUORVEL(QuorvelInputs{m.Btt, m.Ptt, m.Ptt1}, m.T, m.n, m.p, stream,
                    QuorvelOutputs{Bdraw, Jflag, Jval, rcond}, ignore, every_order ? PeriodSplit{1} : quorvel_split);
            break;
        case Routine::vexlo:
            VEXLO(VexloInputs{meas, m.B, m.V}, m.T, m.n, m.p, out, ignore, every_order ? PeriodSplit{1} : vexlo_split);
            break;
        case Routine::tramid: TRAMID(TramidInputs{meas, m.Q}, m.T, m.n, m.p, out, ignore); break;
        }
    }
};

// Time on one thread and the ratio to it on each count, the best of three
// rounds over the counts in turn.
void thread_row(Caller& call, Routine r, const std::vector<unsigned>& counts, double budget) {
    std::vector<double> best(counts.size(), 1e300);
    for (int round = 0; round < 3; ++round)
        for (std::size_t c = 0; c < counts.size(); ++c) {
            set_thread_count(counts[c]);
            best[c] = std::min(best[c], seconds([&] { call(r); }, budget));
        }
    set_thread_count(0);
    std::printf("%5zu %-8s %12.3f", call.m.K, name(r), best[0] * 1e3);
    for (std::size_t c = 1; c < counts.size(); ++c) std::printf(" %8.2f", best[0] / best[c]);
    std::printf("\n");
    std::fflush(stdout);
}

std::vector<unsigned> parse_counts(const char* text) {
    std::vector<unsigned> counts;
    for (const char* c = text; *c != '\0';) {
        counts.push_back(static_cast<unsigned>(std::strtoul(c, nullptr, 10)));
        c = std::strchr(c, ',');
        if (c == nullptr) break;
        ++c;
    }
    return counts;
}

void header(const std::vector<unsigned>& counts, const char* first) {
    std::printf("%5s %-8s %12s", "K", "routine", first);
    for (std::size_t c = 1; c < counts.size(); ++c) std::printf("   t = %-2u", counts[c]);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const bool threshold = argc > 1 && std::strcmp(argv[1], "--threshold") == 0;
    std::vector<unsigned> counts = {1, 2, 4, 8, 15};
    if (argc > 2 && std::strcmp(argv[1], "--threads") == 0) counts = parse_counts(argv[2]);
    const double budget = 0.3;

    if (threshold) {
        // (n, p): K = 2, 3, 6, 10, 14, 21, 30, 36, 39.
        const std::int32_t sizes[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}, {4, 2}, {3, 4}};
        std::printf("Small orders, T = 200: one thread [ms], then time on 1 thread / time on t threads\n");
        std::printf("(the periods on the pool whatever K)\n");
        header(counts, "1 thr [ms]");
        for (const auto& s : sizes) {
            Model m = make_model(s[0], s[1], 200);
            Caller call(m);
            call.every_order = true;
            for (Routine r : {Routine::quorvel, Routine::vexlo}) thread_row(call, r, counts, budget);
        }
        return 0;
    }

    std::printf("The routines on t threads, T = 200: one thread [ms], then time on 1 thread / time on t threads\n");
    std::printf("(%u cores available to this process)\n", available_cores());
    header(counts, "1 thr [ms]");
    const std::int32_t sizes[][2] = {{3, 2}, {3, 4}, {5, 4}, {7, 4}};  // K = 21, 39, 105, 203
    for (const auto& s : sizes) {
        Model m = make_model(s[0], s[1], 200);
        Caller call(m);
        for (Routine r : {Routine::quorvel, Routine::vexlo, Routine::tramid}) thread_row(call, r, counts, budget);
    }
    return 0;
}
