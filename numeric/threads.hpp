// Threads: how many the process may use, and the pool that runs work on them.
//
// The count is read once per load of the plug-in, at its first call:
// TVP_THREADS if it is set, else OMP_NUM_THREADS (the variable users already
// set for their BLAS), else the cores this process may run on (its affinity
// mask). A value that is not a positive whole number gives one thread and a
// warning, which the host raises once (take_thread_count_warning()).
//
// The pool's workers are started on first use and kept until the host
// unloads the plug-in (stop_thread_pool()). A child made by fork() has none
// of the parent's workers: it starts with an empty pool of its own, whose
// workers start at its first use, and never waits for or joins the
// parent's; the parent's pool is unchanged. The pool holds no data of a
// call: a job lives on its caller's stack, its storage belongs to the call,
// and a worker only ever runs code the caller handed it, never the host's.
// Waiting is sleeping on a condition variable after a spin of a few
// microseconds, never a longer busy loop.
//
// The count never changes a result: work is divided so that every element is
// computed by the same code, in the same order, on whichever thread runs it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tvp {

// Largest count any setting or caller can ask for.
inline constexpr unsigned max_threads = 64;

// The count and, for a bad value, the warning the host raises.
struct ThreadSetting {
    unsigned count = 1;
    std::string problem;  // empty for a good setting
};

// The rule of the setting, on the variables' values (null: not set; an
// empty value counts as not set) and the cores the process may use.
// TVP_THREADS is a positive decimal integer, OMP_NUM_THREADS the same or a
// comma-separated list of them (OpenMP's levels; the first is the count).
// Values above max_threads are cut to it; 0, signs, blanks and anything
// else give count 1 and a problem that names the variable and its value.
ThreadSetting thread_setting(const char* tvp_threads, const char* omp_num_threads, unsigned cores);

// The cores this process may run on: its affinity mask where the system has
// one, else the processors the system reports; at least 1.
unsigned available_cores();

// The process's count: set_thread_count()'s value if one is set, else the
// setting read from the environment at the first call.
unsigned thread_count();

// Sets the count for the whole process (0: back to the environment's). For
// tests and benchmarks; not to be called while work runs on the pool.
void set_thread_count(unsigned count);

// The warning of a bad setting, the first time it is asked for after the
// environment was read; empty every other time and for a good setting.
std::string take_thread_count_warning();

// Runs body(0), …, body(parts − 1) on the calling thread and up to
// parts − 1 workers of the pool, and returns when all have finished. Parts
// are taken in turn by whichever thread is free, so the caller alone
// finishes them when no worker can be had (the pool busy with another job,
// a call from inside a worker, a worker that cannot be started). Every
// exception a part throws is caught; the one of the lowest part is rethrown
// on the calling thread after every part has ended.
void run_parts(unsigned parts, const std::function<void(unsigned)>& body);

// A pipeline of `count` items, 0, 1, …, count − 1: produce(i, slot) may run
// on any thread, at most `slots` items ahead of the consumer, and
// consume(i, slot) runs on the calling thread in increasing order of i, after
// produce(i, slot) has returned. Item i has slot i mod slots, so a routine
// keeps its per-item storage in `slots` places, O(slots) memory however many
// items there are; a slot is produced into again only after its previous item
// was consumed. Up to threads − 1 workers produce; one that finds every
// slot full for more than a few microseconds, while the consumer is not
// producing an item itself, leaves the pipeline, so that no more of them
// stay than the consumer keeps busy. The caller, whenever
// it would wait, produces the items no one has taken that have a free slot
// (the one it waits for first), so the pipeline finishes without any worker
// and with threads = 1 is the serial loop produce(0), consume(0),
// produce(1), consume(1), ….
//
// Stops: an exception from produce(i) is held until the consumer reaches
// item i, so items 0..i−1 are consumed exactly as in the serial loop and
// then it is rethrown; an exception from consume(i) is rethrown at once. In
// both cases no further item is started, the items in flight are waited
// for, and produce() of items after i may or may not have run (never
// consume()). The same holds for the serial loop, where none has run.
void run_in_order(std::size_t count, unsigned slots, unsigned threads,
                  const std::function<void(std::size_t item, unsigned slot)>& produce,
                  const std::function<void(std::size_t item, unsigned slot)>& consume);

// When and how widely a routine works its periods on the pool. From order
// K = min_order on (below it the hand-over of a period costs more than its
// work), and with no more threads than bring thread_work multiply-adds of
// period work each, a period's work on the pool counting as `products`
// K × K × K products: a call's every extra thread must repay waking it and
// the cores it takes from the host's other work many times over, on a
// slow machine or a busy one as on a quiet one. thread_work = 0 sets no
// such cap. Each routine has its own values (docs/performance.md); tests
// and benchmarks pass others.
struct PeriodSplit {
    std::size_t min_order;
    std::size_t thread_work;
    std::size_t products;
};

// The work each thread of a split job brings at least, a routine's periods
// or a product's columns: 2^21 multiply-adds, tens of microseconds of one
// core at the fastest kernels' speed and more on a slower one, several
// times what waking a sleeping worker costs (docs/performance.md).
inline constexpr std::size_t min_thread_work = std::size_t(1) << 21;

// The periods on the pool at every order and every size of call (tests and
// benchmarks).
inline constexpr PeriodSplit every_order_split{1, 0, 1};

// The pipeline of a call over `periods` periods of order K: from
// split.min_order on, thread_count() threads, at most one a period and at
// most periods·products·K³ / thread_work (at least 1); else 1. Slots:
// 2·threads + 2, so that every thread finds a free slot while the caller
// consumes (at most one slot a period; 1 on one thread).
struct PeriodPipeline {
    unsigned threads, slots;
};
PeriodPipeline period_pipeline(std::size_t K, std::size_t periods, const PeriodSplit& split);

// Whether work started now could have help: false on a worker of the pool
// and while the pool runs a job (advice only: the pool may be taken a moment
// later, and run_parts() then does the work alone).
bool pool_can_help();

// Workers the pool is running (for tests).
unsigned pool_workers();

// Stops the pool's workers and waits for them to end; the pool starts again
// at its next use. The host calls it when it unloads the plug-in; never
// while work runs on the pool.
void stop_thread_pool() noexcept;

}  // namespace tvp
