// A caller's way to stop a long call between periods.
//
// A host that lets its user interrupt a call (the Python host and the MEX
// host, on Ctrl-C) makes a Cancellation the calling thread's for the call's
// duration (CancellationScope) and requests it from wherever the interrupt
// arrives (request() is one lock-free atomic store, safe in a signal
// handler), or has it follow the host's own interrupt count. The
// routines poll it once per period of their recursions, on the thread that
// called them (the sampler's chains, on whichever thread runs them, between
// sweeps), and stop with a Failure of kind Cancelled, which unwinds like
// any other stop. A call without one (the core's own tests) pays one
// thread-local load per period. Polling reads no data of the call, so it changes no bit.
#pragma once

#include <atomic>
#include <csignal>

namespace tvp {

class Cancellation {
public:
    void request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    void clear() noexcept { requested_.store(false, std::memory_order_relaxed); }
    // A host that keeps an interrupt count of its own, raised by its own
    // signal handling, has the cancellation follow it: requested while the
    // count is above 0 too.
    void follow(const volatile std::sig_atomic_t* host_count) noexcept { host_count_ = host_count; }
    bool requested() const noexcept {
        return requested_.load(std::memory_order_relaxed) || (host_count_ != nullptr && *host_count_ > 0);
    }

private:
    std::atomic<bool> requested_{false};
    const volatile std::sig_atomic_t* host_count_ = nullptr;
    static_assert(std::atomic<bool>::is_always_lock_free, "request() must be safe in a signal handler");
};

namespace detail {
extern thread_local const Cancellation* current_cancellation;
[[noreturn]] void throw_cancelled();
}  // namespace detail

// Makes `c` the calling thread's cancellation while it lives; the one it
// replaced comes back after.
class CancellationScope {
public:
    explicit CancellationScope(const Cancellation& c) noexcept : previous_(detail::current_cancellation) {
        detail::current_cancellation = &c;
    }
    ~CancellationScope() { detail::current_cancellation = previous_; }
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;

private:
    const Cancellation* previous_;
};

// Throws Failure(FailureKind::Cancelled) when the calling thread's
// cancellation has been requested; nothing otherwise. Called once per period
// by the recursions, on the calling thread (a pool worker has none).
inline void poll_cancellation() {
    const Cancellation* c = detail::current_cancellation;
    if (c != nullptr && c->requested()) detail::throw_cancelled();
}

// The calling thread's cancellation, or null without one: for work the
// caller hands to the pool, whose parts poll it with poll_cancellation(c)
// between their items (the sampler's chains, between sweeps).
inline const Cancellation* current_cancellation() noexcept { return detail::current_cancellation; }
inline void poll_cancellation(const Cancellation* c) {
    if (c != nullptr && c->requested()) detail::throw_cancelled();
}

}  // namespace tvp
