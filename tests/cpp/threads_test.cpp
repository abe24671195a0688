// The thread count's rule, and the pool: parts and pipelines run every item
// once, in the promised order, with failures coming back to the caller.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "numeric/failure.hpp"
#include "numeric/threads.hpp"

namespace tvp {
namespace {

TEST(ThreadCount, TheRuleOfTheSetting) {
    struct Case {
        const char* tvp;
        const char* omp;
        unsigned cores;
        unsigned count;
        const char* blamed;  // the variable a warning names, or null for none
    };
    const Case cases[] = {
        // Neither set (empty counts as not set): the cores, cut to max_threads.
        {nullptr, nullptr, 6, 6, nullptr},
        {"", "", 15, 15, nullptr},
        {nullptr, nullptr, 0, 1, nullptr},
        {nullptr, nullptr, 200, max_threads, nullptr},
        // TVP_THREADS first, whatever OMP_NUM_THREADS holds.
        {"4", "8", 15, 4, nullptr},
        {"4", "junk", 15, 4, nullptr},
        {"1", nullptr, 15, 1, nullptr},
        {"08", nullptr, 15, 8, nullptr},
        {"1000", nullptr, 15, max_threads, nullptr},
        {"99999999999999999999", nullptr, 15, max_threads, nullptr},
        // OMP_NUM_THREADS, also as OpenMP's list of levels.
        {nullptr, "3", 15, 3, nullptr},
        {"", "3", 15, 3, nullptr},
        {nullptr, "5,2,1", 15, 5, nullptr},
        // Bad values: one thread and a warning naming the variable.
        {"0", nullptr, 15, 1, "TVP_THREADS"},
        {"-2", nullptr, 15, 1, "TVP_THREADS"},
        {"+2", nullptr, 15, 1, "TVP_THREADS"},
        {" 2", nullptr, 15, 1, "TVP_THREADS"},
        {"2x", nullptr, 15, 1, "TVP_THREADS"},
        {"2,1", nullptr, 15, 1, "TVP_THREADS"},
        {"all", "4", 15, 1, "TVP_THREADS"},
        {nullptr, "0", 15, 1, "OMP_NUM_THREADS"},
        {nullptr, "four", 15, 1, "OMP_NUM_THREADS"},
        {nullptr, ",4", 15, 1, "OMP_NUM_THREADS"},
        {nullptr, "4,x", 15, 1, "OMP_NUM_THREADS"},
    };
    for (const Case& c : cases) {
        const ThreadSetting s = thread_setting(c.tvp, c.omp, c.cores);
        const std::string label = std::string("TVP_THREADS=") + (c.tvp ? c.tvp : "(unset)") +
                                  " OMP_NUM_THREADS=" + (c.omp ? c.omp : "(unset)") +
                                  " cores=" + std::to_string(c.cores);
        EXPECT_EQ(s.count, c.count) << label;
        if (c.blamed == nullptr) {
            EXPECT_TRUE(s.problem.empty()) << label << ": " << s.problem;
        } else {
            EXPECT_NE(s.problem.find(c.blamed), std::string::npos) << label << ": " << s.problem;
            EXPECT_NE(s.problem.find("one thread"), std::string::npos) << label << ": " << s.problem;
        }
    }
}

TEST(ThreadCount, CoresAndOverride) {
    EXPECT_GE(available_cores(), 1u);
    const unsigned from_environment = thread_count();
    EXPECT_GE(from_environment, 1u);
    set_thread_count(3);
    EXPECT_EQ(thread_count(), 3u);
    set_thread_count(1000);
    EXPECT_EQ(thread_count(), max_threads);
    set_thread_count(0);
    EXPECT_EQ(thread_count(), from_environment);
}

TEST(Pool, EveryPartRunsOnceOnSeveralThreads) {
    for (unsigned parts : {1u, 2u, 3u, 8u, 15u, 40u}) {
        std::vector<std::atomic<int>> ran(parts);
        std::mutex m;
        std::vector<std::thread::id> threads;
        run_parts(parts, [&](unsigned part) {
            ran[part].fetch_add(1);
            // Long enough for workers to join in.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard<std::mutex> lock(m);
            threads.push_back(std::this_thread::get_id());
        });
        for (unsigned p = 0; p < parts; ++p) EXPECT_EQ(ran[p].load(), 1) << "part " << p << " of " << parts;
        if (parts >= 3) {
            std::sort(threads.begin(), threads.end());
            EXPECT_GT(std::unique(threads.begin(), threads.end()) - threads.begin(), 1) << parts << " parts";
        }
    }
}

TEST(Pool, TheLowestFailingPartIsRethrownAsItWasThrown) {
    // Parts 2 and 5 fail; every other part still runs; part 2's Failure
    // reaches the caller with its kind and text.
    std::vector<std::atomic<int>> ran(8);
    try {
        run_parts(8, [&](unsigned part) {
            ran[part].fetch_add(1);
            if (part == 5) throw std::runtime_error("part 5");
            if (part == 2) throw Failure(FailureKind::SingularMatrix, "part 2");
        });
        FAIL() << "no exception came back";
    } catch (const Failure& e) {
        EXPECT_EQ(e.kind(), FailureKind::SingularMatrix);
        EXPECT_STREQ(e.what(), "part 2");
    }
    for (auto& r : ran) EXPECT_EQ(r.load(), 1);
}

TEST(Pool, WorkStartedInsideWorkRunsWhereItIs) {
    // Parts that split work of their own: the inner parts run on the thread
    // of the outer part, so nothing waits for a worker that is busy.
    std::atomic<int> inner{0};
    run_parts(6, [&](unsigned) {
        const std::thread::id here = std::this_thread::get_id();
        run_parts(4, [&](unsigned) {
            EXPECT_EQ(std::this_thread::get_id(), here);
            inner.fetch_add(1);
        });
        run_in_order(
            5, 2, 4, [&](std::size_t, unsigned) { EXPECT_EQ(std::this_thread::get_id(), here); },
            [&](std::size_t, unsigned) { inner.fetch_add(1); });
    });
    EXPECT_EQ(inner.load(), 6 * (4 + 5));
}

TEST(Pool, CallersOnSeveralThreadsAtOnce) {
    // The pool serves one job at a time; other callers do their work alone.
    std::vector<std::thread> callers;
    std::atomic<int> total{0};
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            for (int round = 0; round < 20; ++round) run_parts(5, [&](unsigned) { total.fetch_add(1); });
        });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(total.load(), 4 * 20 * 5);
}

TEST(Pool, StopsAndStartsAgain) {
    run_parts(4, [](unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    EXPECT_GE(pool_workers(), 1u);
    stop_thread_pool();
    EXPECT_EQ(pool_workers(), 0u);
    stop_thread_pool();  // twice is harmless
    std::atomic<int> ran{0};
    run_parts(4, [&](unsigned) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 4);
    EXPECT_GE(pool_workers(), 1u);
}

TEST(PeriodPipeline, ThreadsByOrderPeriodsAndWork) {
    constexpr PeriodSplit capped{21, min_thread_work, 3};  // a period: 3·K³ multiply-adds
    struct Case {
        const char* what;
        unsigned count;  // thread_count()
        std::size_t K, periods;
        PeriodSplit split;
        unsigned threads, slots;
    };
    const Case cases[] = {
        {"below min_order", 15, 20, 200, capped, 1, 1},
        {"one period", 15, 105, 1, capped, 1, 1},
        {"one thread", 1, 105, 200, capped, 1, 1},
        {"no cap: every thread", 15, 2, 90, every_order_split, 15, 32},
        {"no cap, fewer periods than threads", 15, 2, 6, every_order_split, 6, 6},
        // 200·3·21³ = 5 556 600 multiply-adds: 2 threads' worth of 2^21.
        {"capped by the work", 15, 21, 200, capped, 2, 6},
        {"less than two threads' worth", 15, 21, 60, capped, 1, 1},
        {"more work than threads", 15, 105, 200, capped, 15, 32},
        {"more work than threads, fewer periods", 15, 105, 5, capped, 5, 5},
        {"the count below the cap", 4, 105, 200, capped, 4, 10},
    };
    for (const Case& c : cases) {
        set_thread_count(c.count);
        const PeriodPipeline got = period_pipeline(c.K, c.periods, c.split);
        EXPECT_EQ(got.threads, c.threads) << c.what;
        EXPECT_EQ(got.slots, c.slots) << c.what;
    }
    set_thread_count(0);
}

// What the forked child of Pool.AForkedChildStartsAfresh found wrong, by
// its exit status (0: nothing).
enum ChildFault : int {
    inherited_workers = 1,  // the parent's workers counted as its own
    parts_lost,             // a job's parts did not all run
    pipeline_lost,          // a pipeline's items did not all run in order
    no_workers,             // its own pool did not start
    not_stopped,            // its pool did not stop
};

// The child's share: jobs on its own pool, a stop, a job that starts the
// pool again, then exit() with that pool running, so that the static
// destruction stops it as an unloaded plug-in would.
[[noreturn]] void forked_child() {
    auto exit_with = [](int status) {
        std::fflush(nullptr);
        std::_Exit(status);
    };
    if (pool_workers() != 0) exit_with(inherited_workers);
    for (int round = 0; round < 2; ++round) {
        std::atomic<int> ran{0};
        run_parts(4, [&](unsigned) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ran.fetch_add(1);
        });
        if (ran.load() != 4) exit_with(parts_lost);
        std::vector<std::size_t> consumed;
        run_in_order(
            40, 6, 4, [](std::size_t, unsigned) { std::this_thread::sleep_for(std::chrono::microseconds(200)); },
            [&](std::size_t item, unsigned) { consumed.push_back(item); });
        for (std::size_t i = 0; i < 40; ++i)
            if (consumed.size() != 40 || consumed[i] != i) exit_with(pipeline_lost);
        if (pool_workers() < 1) exit_with(no_workers);
        if (round == 0) {
            stop_thread_pool();
            if (pool_workers() != 0) exit_with(not_stopped);
        }
    }
    std::exit(0);
}

// ThreadSanitizer ends a child of a multi-threaded fork() that starts a
// thread, which is what the child must do here.
#if defined(__SANITIZE_THREAD__)
constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool under_thread_sanitizer = true;
#else
constexpr bool under_thread_sanitizer = false;
#endif
#else
constexpr bool under_thread_sanitizer = false;
#endif

TEST(Pool, AForkedChildStartsAfresh) {
    // fork() copies only the calling thread: a child must never join or wait
    // for the parent's workers (it crashed at exit when it did), but start
    // its own pool and stop it. The parent's pool goes on unchanged.
    if (under_thread_sanitizer) GTEST_SKIP() << "ThreadSanitizer does not let a forked child start threads";
    set_thread_count(4);
    run_parts(4, [](unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    const unsigned parent_workers = pool_workers();
    ASSERT_GE(parent_workers, 1u);
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = fork();
    ASSERT_NE(child, -1) << "fork failed";
    if (child == 0) forked_child();

    // At most 60 s for the child, then it is killed; either way it is reaped.
    int status = 0;
    pid_t reaped = 0;
    for (int waited_ms = 0; (reaped = waitpid(child, &status, WNOHANG)) == 0 && waited_ms < 60000; waited_ms += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (reaped == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the forked child did not end within 60 s";
    }
    EXPECT_TRUE(WIFEXITED(status)) << "the forked child ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the forked child's fault (ChildFault)";
    }

    EXPECT_EQ(pool_workers(), parent_workers);
    std::atomic<int> ran{0};
    run_parts(4, [&](unsigned) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 4);
    set_thread_count(0);
}

// A pipeline whose producers take a little time, with a record of what ran.
struct Trace {
    std::mutex m;
    std::vector<std::size_t> consumed;
    std::vector<int> produced;
    std::atomic<int> in_flight{0};  // produced, not yet consumed
    int most_in_flight = 0;
    std::vector<long> slot_item;  // the item each slot holds, −1 when free
};

TEST(Pipeline, ConsumesInOrderWithinItsSlots) {
    for (unsigned threads : {1u, 2u, 3u, 8u, 15u})
        for (unsigned slots : {1u, 3u, 6u}) {
            const std::size_t count = 40;
            Trace t;
            t.produced.assign(count, 0);
            t.slot_item.assign(slots, -1);
            run_in_order(
                count, slots, threads,
                [&](std::size_t item, unsigned slot) {
                    EXPECT_EQ(slot, item % slots);
                    {
                        std::lock_guard<std::mutex> lock(t.m);
                        EXPECT_EQ(t.slot_item[slot], -1) << "slot " << slot << " reused before it was consumed";
                        t.slot_item[slot] = static_cast<long>(item);
                        ++t.produced[item];
                        t.most_in_flight = std::max(t.most_in_flight, ++t.in_flight);
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200 + 50 * (item % 3)));
                },
                [&](std::size_t item, unsigned slot) {
                    std::lock_guard<std::mutex> lock(t.m);
                    EXPECT_EQ(t.slot_item[slot], static_cast<long>(item));
                    t.slot_item[slot] = -1;
                    --t.in_flight;
                    t.consumed.push_back(item);
                });
            const std::string label = std::to_string(threads) + " threads, " + std::to_string(slots) + " slots";
            ASSERT_EQ(t.consumed.size(), count) << label;
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(t.consumed[i], i) << label;
                EXPECT_EQ(t.produced[i], 1) << label << ", item " << i;
            }
            EXPECT_LE(t.most_in_flight, static_cast<int>(slots)) << label;
            if (threads == 1) {
                EXPECT_EQ(t.most_in_flight, 1) << "one thread is the serial loop";
            }
        }
}

TEST(Pipeline, AFailingItemStopsWhereTheSerialLoopStops) {
    // Item 13's producer fails: items 0..12 are consumed, no later item is
    // consumed, and the Failure reaches the caller as it was thrown. The
    // same for a failure of consume(13).
    for (bool in_consume : {false, true})
        for (unsigned threads : {1u, 2u, 8u, 15u}) {
            std::vector<std::size_t> consumed;
            std::atomic<int> producing{0};
            std::atomic<bool> overlap_after_return{false};
            const std::string label =
                std::to_string(threads) + (in_consume ? " threads, consume" : " threads, produce");
            try {
                run_in_order(
                    30, 4, threads,
                    [&](std::size_t item, unsigned) {
                        producing.fetch_add(1);
                        std::this_thread::sleep_for(std::chrono::microseconds(300));
                        producing.fetch_sub(1);
                        if (!in_consume && item == 13)
                            throw Failure(FailureKind::NotFactorisable, "item " + std::to_string(item));
                    },
                    [&](std::size_t item, unsigned) {
                        if (in_consume && item == 13)
                            throw Failure(FailureKind::NotFactorisable, "item " + std::to_string(item));
                        consumed.push_back(item);
                    });
                ADD_FAILURE() << label << ": no exception came back";
            } catch (const Failure& e) {
                EXPECT_EQ(e.kind(), FailureKind::NotFactorisable) << label;
                EXPECT_STREQ(e.what(), "item 13") << label;
            }
            // Every producer has ended before the exception came back.
            EXPECT_EQ(producing.load(), 0) << label;
            ASSERT_EQ(consumed.size(), 13u) << label;
            for (std::size_t i = 0; i < consumed.size(); ++i) EXPECT_EQ(consumed[i], i) << label;
        }
}

TEST(Pipeline, FinishesWithoutWorkers) {
    // The pool is held by another job the whole time: the caller produces
    // and consumes every item itself, in the serial order.
    std::atomic<bool> release{false};
    std::thread holder([&] {
        run_parts(2, [&](unsigned part) {
            if (part == 0)
                while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    while (pool_can_help()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<std::size_t> order;
    run_in_order(
        6, 2, 8, [&](std::size_t item, unsigned) { order.push_back(2 * item); },
        [&](std::size_t item, unsigned) { order.push_back(2 * item + 1); });
    release.store(true);
    holder.join();
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

}  // namespace
}  // namespace tvp
