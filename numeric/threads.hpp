// Threads for large products.
//
// One thread by default: users commonly run several chains side by side, one
// per core, and extra threads would only compete with them. The environment
// variable TVP_THREADS, read once at the first product of a process, raises
// the count (a positive integer; anything else leaves 1). Products below
// parallel_min_work run on the calling thread whatever the setting.
//
// The count never changes a result: the output is split into blocks of whole
// columns, and every element is computed by the same kernel, in the same
// order, on whichever thread holds its block.
#pragma once

#include <cstddef>
#include <functional>

namespace tvp {

// Smallest m·n·k for which a product is split across threads, and the
// least share of it each thread must get. Threads are started for each
// product, and below these the start is not repaid (kernel_bench's thread
// table measures it; docs/performance.md has the figures behind these).
inline constexpr std::size_t parallel_min_work = std::size_t(300) * 300 * 300;
inline constexpr std::size_t parallel_min_share = std::size_t(150) * 150 * 150;

// Largest count TVP_THREADS or set_product_threads() can ask for.
inline constexpr unsigned max_product_threads = 64;

// The current count: set_product_threads()'s value if set, else TVP_THREADS,
// else 1.
unsigned product_threads();

// Sets the count for the whole process (0: back to TVP_THREADS or 1). Values
// above max_product_threads are cut to it. For tests and benchmarks; not
// safe to call while products run on other threads.
void set_product_threads(unsigned count);

// Parses a TVP_THREADS value: a positive decimal integer (cut to
// max_product_threads), anything else (null, empty, 0, signs, garbage) 1.
unsigned parse_thread_count(const char* text);

// Runs body(0), …, body(parts − 1), part 0 on the calling thread and the
// others on threads of their own, and returns when all have finished. A part
// whose thread cannot be started runs on the calling thread instead. The
// first exception any part threw is rethrown after every part has ended.
void run_parts(unsigned parts, const std::function<void(unsigned)>& body);

}  // namespace tvp
