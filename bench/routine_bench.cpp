// The routines on the pool: whole calls (T = 200) of quorvel and the
// filters on 1, 2, 4, 8 and 15 threads, as time on one thread over time on
// t; the small orders that decide from which K the periods are worked on
// several threads; and every routine's default against one thread.
//
//   routine_bench                 (the thread tables)
//   routine_bench --threshold     (small orders, quorvel and vexlo, the
//                                  periods on the pool whatever K)
//   routine_bench --default       (time on the default thread count over
//                                  time on one thread, every routine)
//   --threads 1,2                 (any table on these counts only, for a
//                                  run under taskset)
//   --orders 14,36                (any table at these orders K)
//   --from 36                     (the periods on the pool from this K on,
//                                  the routines' caps kept: to try other
//                                  split points)
//
// The model is tests/cpp/routine_model.hpp's, the one the thread tests
// use. Every figure is the best of the calls that fit in a short budget,
// in each of three rounds over the counts in turn, the best round kept.
// Prints ratios measured in this one run; nothing here passes or fails.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "numeric/diagnostics.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/threads.hpp"
#include "quorvel/quorvel.hpp"
#include "tests/cpp/routine_model.hpp"
#include "tramid/tramid.hpp"
#include "tramsim/tramsim.hpp"
#include "vexlo/vexlo.hpp"
#include "vexsim/vexsim.hpp"

namespace {

using namespace tvp;
using test::RoutineModel;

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

enum class Routine { quorvel, vexlo, tramid, vexsim, tramsim };
const char* name(Routine r) {
    switch (r) {
    case Routine::quorvel: return "quorvel";
    case Routine::vexlo: return "vexlo";
    case Routine::tramid: return "tramid";
    case Routine::vexsim: return "vexsim";
    case Routine::tramsim: return "tramsim";
    }
    return "";
}

struct Caller {
    RoutineModel m;
    std::vector<double> Bdraw, Jflag, Jval, rcond, Btt, Ptt, Ptt1, jitter;
    NormalStream stream{7};
    IgnoreDiagnostics ignore;
    bool every_order = false;    // the periods on the pool whatever K and however few
    std::size_t from_order = 0;  // else, from this K on (0: the routine's own), the cap kept

    PeriodSplit split(PeriodSplit own) const {
        if (every_order) return every_order_split;
        if (from_order != 0) own.min_order = from_order;
        return own;
    }

    Caller(std::int32_t n, std::int32_t p, std::int32_t T) : m(test::routine_model(n, p, T, 1000 * n + 10 * p + T)) {
        const std::size_t TT = static_cast<std::size_t>(T);
        Bdraw.resize(m.K * TT), Jflag.resize(TT), Jval.resize(TT), rcond.resize(TT);
        Btt.resize(m.K * TT), Ptt.resize(m.K * m.K * TT), Ptt1.resize(m.K * m.K * TT), jitter.resize(1);
    }
    void operator()(Routine r) {
        const FilterOutputs out{Btt, Ptt, Ptt1, {}, {}};
        const SmootherOutputs draw{Bdraw, {}, {}, jitter};
        switch (r) {
        case Routine::quorvel:
            QUORVEL(QuorvelInputs{m.Btt, m.Ptt, m.Ptt1}, m.T, m.n, m.p, stream,
                    QuorvelOutputs{Bdraw, Jflag, Jval, rcond}, ignore, split(quorvel_split));
            break;
        case Routine::vexlo:
            VEXLO(VexloInputs{m.measurement(), m.B, m.V}, m.T, m.n, m.p, out, ignore, split(vexlo_split));
            break;
        case Routine::tramid: TRAMID(TramidInputs{m.measurement(), m.Q}, m.T, m.n, m.p, out, ignore); break;
        case Routine::vexsim:
            VEXSIM(VexloInputs{m.measurement(), m.B, m.V}, m.T, m.n, m.p, stream, draw, ignore);
            break;
        case Routine::tramsim:
            TRAMSIM(TramidInputs{m.measurement(), m.Q}, m.T, m.n, m.p, stream, TramsimOutputs{draw, {}}, ignore);
            break;
        }
    }
};

// The best time of a call on each count (0: the default count), three
// rounds over the counts in turn.
std::vector<double> best_times(Caller& call, Routine r, const std::vector<unsigned>& counts, double budget) {
    std::vector<double> best(counts.size(), 1e300);
    for (int round = 0; round < 3; ++round)
        for (std::size_t c = 0; c < counts.size(); ++c) {
            set_thread_count(counts[c]);
            best[c] = std::min(best[c], seconds([&] { call(r); }, budget));
        }
    set_thread_count(0);
    return best;
}

// Time on one thread and the ratio to it on each count.
void thread_row(Caller& call, Routine r, const std::vector<unsigned>& counts, double budget) {
    const std::vector<double> best = best_times(call, r, counts, budget);
    std::printf("%5zu %-8s %12.3f", call.m.K, name(r), best[0] * 1e3);
    for (std::size_t c = 1; c < counts.size(); ++c) std::printf(" %8.2f", best[0] / best[c]);
    std::printf("\n");
    std::fflush(stdout);
}

// Time on one thread, the threads the routine's periods take by default
// ("-": it has no periods on the pool), and time on the default count over
// time on one thread.
void default_row(Caller& call, Routine r, double budget) {
    const std::vector<double> best = best_times(call, r, {1, 0}, budget);
    const std::size_t T = static_cast<std::size_t>(call.m.T);
    const std::string periods =
        r == Routine::quorvel ? std::to_string(period_pipeline(call.m.K, T, call.split(quorvel_split)).threads)
        : r == Routine::vexlo ? std::to_string(period_pipeline(call.m.K, T, call.split(vexlo_split)).threads)
                              : std::string("-");
    std::printf("%5zu %-8s %12.3f %8s %10.2f\n", call.m.K, name(r), best[0] * 1e3, periods.c_str(), best[1] / best[0]);
    std::fflush(stdout);
}

std::vector<unsigned> parse_list(const char* text) {
    std::vector<unsigned> list;
    for (const char* c = text; *c != '\0';) {
        list.push_back(static_cast<unsigned>(std::strtoul(c, nullptr, 10)));
        c = std::strchr(c, ',');
        if (c == nullptr) break;
        ++c;
    }
    return list;
}

void header(const std::vector<unsigned>& counts, const char* first) {
    std::printf("%5s %-8s %12s", "K", "routine", first);
    for (std::size_t c = 1; c < counts.size(); ++c) std::printf("   t = %-2u", counts[c]);
    std::printf("\n");
}

// (n, p) of each order the tables can take: K = n·(n·p + 1).
struct Size {
    std::int32_t n, p;
    std::size_t K() const { return static_cast<std::size_t>(n * (n * p + 1)); }
};
constexpr Size sizes[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}, {4, 2}, {3, 4},
                          {6, 1}, {4, 3}, {7, 1}, {5, 3}, {5, 4}, {6, 4}, {7, 4}, {8, 4}};

std::vector<Size> sizes_of(const std::vector<unsigned>& orders) {
    std::vector<Size> chosen;
    for (unsigned K : orders) {
        const Size* s = std::find_if(std::begin(sizes), std::end(sizes), [&](const Size& z) { return z.K() == K; });
        if (s == std::end(sizes)) {
            std::fprintf(stderr, "routine_bench: no model of order K = %u here\n", K);
            std::exit(2);
        }
        chosen.push_back(*s);
    }
    return chosen;
}

}  // namespace

int main(int argc, char** argv) {
    enum class Table { threads, threshold, by_default } table = Table::threads;
    std::vector<unsigned> counts = {1, 2, 4, 8, 15};
    std::vector<unsigned> orders;
    std::size_t from_order = 0;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--threshold") == 0) {
            table = Table::threshold;
        } else if (std::strcmp(argv[a], "--default") == 0) {
            table = Table::by_default;
        } else if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) {
            counts = parse_list(argv[++a]);
        } else if (std::strcmp(argv[a], "--orders") == 0 && a + 1 < argc) {
            orders = parse_list(argv[++a]);
        } else if (std::strcmp(argv[a], "--from") == 0 && a + 1 < argc) {
            from_order = std::strtoul(argv[++a], nullptr, 10);
        } else {
            std::fprintf(
                stderr, "usage: routine_bench [--threshold | --default] [--threads 1,2] [--orders 14,36] [--from K]\n");
            return 2;
        }
    }
    const double budget = 0.3;
    const std::int32_t T = 200;

    switch (table) {
    case Table::threshold: {
        if (orders.empty()) orders = {2, 3, 6, 10, 14, 21, 30, 36, 39};
        std::printf("Small orders, T = 200: one thread [ms], then time on 1 thread / time on t threads\n");
        std::printf("(the periods on the pool whatever K)\n");
        header(counts, "1 thr [ms]");
        for (const Size& s : sizes_of(orders)) {
            Caller call(s.n, s.p, T);
            call.every_order = true;
            for (Routine r : {Routine::quorvel, Routine::vexlo}) thread_row(call, r, counts, budget);
        }
        return 0;
    }
    case Table::by_default: {
        if (orders.empty()) orders = {14, 36, 42, 56, 105};
        std::printf("Every routine by default, T = 200, on the %u threads the process's %u cores give:\n",
                    thread_count(), available_cores());
        std::printf("one thread [ms], the threads its periods take, time by default / time on one thread\n");
        std::printf("%5s %-8s %12s %8s %10s\n", "K", "routine", "1 thr [ms]", "periods", "default/1");
        for (const Size& s : sizes_of(orders)) {
            Caller call(s.n, s.p, T);
            call.from_order = from_order;
            for (Routine r : {Routine::quorvel, Routine::vexlo, Routine::tramid, Routine::vexsim, Routine::tramsim})
                default_row(call, r, budget);
        }
        return 0;
    }
    case Table::threads: break;
    }

    if (orders.empty()) orders = {21, 39, 105, 203};
    std::printf("The routines on t threads, T = 200: one thread [ms], then time on 1 thread / time on t threads\n");
    std::printf("(%u cores available to this process)\n", available_cores());
    header(counts, "1 thr [ms]");
    for (const Size& s : sizes_of(orders)) {
        Caller call(s.n, s.p, T);
        call.from_order = from_order;
        for (Routine r : {Routine::quorvel, Routine::vexlo, Routine::tramid}) thread_row(call, r, counts, budget);
    }
    return 0;
}
