#include "numeric/threads.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <signal.h>
#endif

namespace tvp {

// ---------------------------------------------------------------------------
// The count

namespace {

// A positive decimal integer, cut to max_threads; `list` also takes the
// first entry of a comma-separated list. 0 for anything else.
unsigned parse_count(const char* text, bool list) {
    unsigned long value = 0;
    const char* c = text;
    for (; *c >= '0' && *c <= '9'; ++c) {
        value = value * 10 + static_cast<unsigned long>(*c - '0');
        if (value > max_threads) value = max_threads;  // no overflow however long the number
    }
    if (c == text) return 0;
    if (*c == ',' && list) {
        for (const char* rest = c + 1; *rest != '\0'; ++rest)
            if (!((*rest >= '0' && *rest <= '9') || *rest == ',')) return 0;
    } else if (*c != '\0') {
        return 0;
    }
    return static_cast<unsigned>(value);
}

bool set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

ThreadSetting thread_setting(const char* tvp_threads, const char* omp_num_threads, unsigned cores) {
    ThreadSetting s;
    const bool from_tvp = set(tvp_threads);
    if (!from_tvp && !set(omp_num_threads)) {
        s.count = cores < 1 ? 1 : cores > max_threads ? max_threads : cores;
        return s;
    }
    const char* name = from_tvp ? "TVP_THREADS" : "OMP_NUM_THREADS";
    const char* value = from_tvp ? tvp_threads : omp_num_threads;
    const unsigned count = parse_count(value, !from_tvp);
    if (count == 0) {
        s.count = 1;
        s.problem = std::string(name) + " = \"" + value +
                    "\" is not a positive whole number of threads; the plug-in runs on one thread.";
        return s;
    }
    s.count = count;
    return s;
}

unsigned available_cores() {
#if defined(__linux__)
    // The mask may be larger than a cpu_set_t (machines of over 1024
    // processors): grow it until the system accepts its size.
    for (int size = 1024; size <= (1 << 16); size *= 2) {
        cpu_set_t* mask = CPU_ALLOC(size);
        if (mask == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        const int rc = sched_getaffinity(0, bytes, mask);
        const int count = rc == 0 ? CPU_COUNT_S(bytes, mask) : 0;
        CPU_FREE(mask);
        if (rc == 0) return count > 0 ? static_cast<unsigned>(count) : 1;
        if (errno != EINVAL) break;
    }
#endif
    const unsigned reported = std::thread::hardware_concurrency();
    return reported > 0 ? reported : 1;
}

namespace {

struct EnvironmentSetting {
    ThreadSetting setting;
    std::atomic<bool> warned{false};
    EnvironmentSetting()
        : setting(thread_setting(std::getenv("TVP_THREADS"), std::getenv("OMP_NUM_THREADS"), available_cores())) {}
};

EnvironmentSetting& environment() {
    static EnvironmentSetting e;
    return e;
}

std::atomic<unsigned> chosen_count{0};

}  // namespace

unsigned thread_count() {
    const unsigned chosen = chosen_count.load(std::memory_order_relaxed);
    return chosen != 0 ? chosen : environment().setting.count;
}

void set_thread_count(unsigned count) {
    chosen_count.store(count > max_threads ? max_threads : count, std::memory_order_relaxed);
}

std::string take_thread_count_warning() {
    EnvironmentSetting& e = environment();
    if (e.setting.problem.empty() || e.warned.exchange(true)) return std::string();
    return e.setting.problem;
}

// ---------------------------------------------------------------------------
// Waiting

namespace {

// How long a thread that waits checks its condition before it sleeps: long
// enough to catch work that follows at once, short enough to cost nothing
// when none does.
constexpr std::chrono::nanoseconds spin_limit = std::chrono::microseconds(5);

inline void relax() {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    __builtin_ia32_pause();
#endif
}

// Checks ready() for up to spin_limit; true as soon as it holds.
template <class Ready>
bool spin_for(Ready ready) {
    if (ready()) return true;
    const auto until = std::chrono::steady_clock::now() + spin_limit;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            relax();
            if (ready()) return true;
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
    }
}

// ---------------------------------------------------------------------------
// The pool

// Work that helpers join: help() does one helper's share and returns when
// the helper finds nothing more to do. It must not throw.
class Job {
public:
    virtual void help() noexcept = 0;

protected:
    ~Job() = default;
};

// Set on the pool's own workers: work they start runs where they are.
thread_local bool on_worker = false;

class Pool {
public:
    ~Pool() { stop(); }

    // Takes the pool for one job on the calling thread: false when another
    // job holds it or the caller is one of its workers (the work then runs
    // on the caller alone).
    bool acquire() {
        if (on_worker) return false;
        bool expected = false;
        return busy_.compare_exchange_strong(expected, true, std::memory_order_acquire);
    }

    // Offers `job` to up to `helpers` workers, starting workers if fewer
    // are running. Requires acquire().
    void post(Job& job, unsigned helpers) {
        std::unique_lock<std::mutex> lock(mutex_);
        grow(helpers);
        if (workers_.empty()) return;
        job_ = &job;
        wanted_ = helpers;
        posted_.fetch_add(1, std::memory_order_release);
        const bool sleepers = sleeping_ > 0;
        lock.unlock();
        // One wake-up here; each worker that joins wakes the next (work()),
        // so the caller starts its own share after one system call, not one
        // per helper.
        if (sleepers) wake_.notify_one();
    }

    // Withdraws the job, waits until every helper has left it, and releases
    // the pool. After it, nothing of the job is touched by any worker.
    void finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = nullptr;
        wanted_ = 0;
        if (inside_.load(std::memory_order_relaxed) != 0) {
            lock.unlock();
            spin_for([&] { return inside_.load(std::memory_order_acquire) == 0; });
            lock.lock();
            left_.wait(lock, [&] { return inside_.load(std::memory_order_relaxed) == 0; });
        }
        lock.unlock();
        busy_.store(false, std::memory_order_release);
    }

    bool busy() const { return busy_.load(std::memory_order_relaxed); }

    unsigned workers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<unsigned>(workers_.size());
    }

    void stop() noexcept {
        std::vector<std::thread> ending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            ending.swap(workers_);
        }
        wake_.notify_all();
        for (std::thread& w : ending)
            if (w.joinable()) w.join();
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }

private:
    // Starts workers until `wanted` run (never more than max_threads − 1);
    // a worker that cannot be started leaves the pool smaller. Holds mutex_.
    void grow(unsigned wanted) {
        if (wanted > max_threads - 1) wanted = max_threads - 1;
        if (workers_.size() >= wanted) return;
        try {
            workers_.reserve(wanted);
        } catch (const std::bad_alloc&) {
            return;
        }
#if defined(__unix__) || defined(__APPLE__)
        // Workers block every signal, so that the host's signals reach the
        // host's own threads; the mask is inherited from this thread.
        sigset_t all, old;
        sigfillset(&all);
        const bool masked = pthread_sigmask(SIG_SETMASK, &all, &old) == 0;
#endif
        while (workers_.size() < wanted) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
#if defined(__unix__) || defined(__APPLE__)
        if (masked) pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
    }

    void work() {
        on_worker = true;
        std::uint64_t seen = posted_.load(std::memory_order_acquire);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!stopping_ && !(job_ != nullptr && wanted_ > 0)) {
                // A job posted right after the last one ended is caught by
                // the spin; otherwise sleep.
                lock.unlock();
                spin_for([&] { return posted_.load(std::memory_order_acquire) != seen; });
                lock.lock();
                ++sleeping_;
                wake_.wait(lock, [&] { return stopping_ || (job_ != nullptr && wanted_ > 0); });
                --sleeping_;
            }
            if (stopping_) return;
            seen = posted_.load(std::memory_order_relaxed);
            Job* job = job_;
            --wanted_;
            inside_.fetch_add(1, std::memory_order_relaxed);
            const bool more = wanted_ > 0 && sleeping_ > 0;
            lock.unlock();
            if (more) wake_.notify_one();
            job->help();
            lock.lock();
            if (inside_.fetch_sub(1, std::memory_order_release) == 1) left_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // workers wait here for a job
    std::condition_variable left_;  // finish() waits here for the helpers to leave
    std::vector<std::thread> workers_;
    Job* job_ = nullptr;
    unsigned wanted_ = 0;    // helpers the posted job still takes
    unsigned sleeping_ = 0;  // workers waiting on wake_
    bool stopping_ = false;
    std::atomic<unsigned> inside_{0};       // helpers inside job_->help()
    std::atomic<std::uint64_t> posted_{0};  // jobs posted so far
    std::atomic<bool> busy_{false};         // a job holds the pool
};

// The process's pool. A child made by fork() has only the thread that
// called fork(): the parent's workers do not exist there, and the pool's
// lock and condition variables hold what those threads left in them (a
// lock held, waiters that will never wake). The child therefore sets the
// parent's pool aside, never stopped, joined or destroyed (a joinable
// std::thread may not be destroyed), and takes a new one, whose workers
// start at its first use; the parent's own pool goes on as it was. Where
// no memory is left for a pool, work runs on its calling threads alone.
class PoolOwner {
public:
    PoolOwner() : pool_(new (std::nothrow) Pool) {
#if defined(__unix__) || defined(__APPLE__)
        // Registered for this plug-in: glibc drops the handler when the
        // plug-in is unloaded.
        pthread_atfork(nullptr, nullptr, in_child);
#endif
        owner_.store(this, std::memory_order_release);
    }
    ~PoolOwner() {
        owner_.store(nullptr, std::memory_order_release);
        delete pool_;  // stops its workers
    }
    PoolOwner(const PoolOwner&) = delete;
    PoolOwner& operator=(const PoolOwner&) = delete;

    Pool* pool() const { return pool_; }

private:
    // In the child, on its one thread, before fork() returns there.
    static void in_child() {
        PoolOwner* owner = owner_.load(std::memory_order_acquire);
        if (owner != nullptr) owner->pool_ = new (std::nothrow) Pool;  // the parent's is left as it is
    }

    Pool* pool_;
    static std::atomic<PoolOwner*> owner_;
};

std::atomic<PoolOwner*> PoolOwner::owner_{nullptr};

// Null only where no memory was left for a pool.
Pool* pool() {
    static PoolOwner owner;
    return owner.pool();
}

// Holds the pool for one job; releases it on every path out.
class PoolJob {
public:
    PoolJob() : pool_(pool()), acquired_(pool_ != nullptr && pool_->acquire()) {}
    ~PoolJob() {
        if (acquired_) pool_->finish();
    }
    PoolJob(const PoolJob&) = delete;
    PoolJob& operator=(const PoolJob&) = delete;
    bool acquired() const { return acquired_; }
    // Offers the job to up to `helpers` workers. Requires acquired().
    void post(Job& job, unsigned helpers) { pool_->post(job, helpers); }
    // Waits for the helpers to leave; the job may then be destroyed.
    void finish() {
        if (acquired_) pool_->finish();
        acquired_ = false;
    }

private:
    Pool* const pool_;
    bool acquired_;
};

// ---------------------------------------------------------------------------
// Parts

class Parts final : public Job {
public:
    Parts(unsigned parts, const std::function<void(unsigned)>& body) : parts_(parts), body_(body), errors_(parts) {}

    void help() noexcept override {
        for (unsigned part; (part = next_.fetch_add(1, std::memory_order_relaxed)) < parts_;) {
            try {
                body_(part);
            } catch (...) {
                errors_[part] = std::current_exception();
            }
        }
    }

    // After every helper has left.
    void rethrow_first() const {
        for (const std::exception_ptr& e : errors_)
            if (e) std::rethrow_exception(e);
    }

private:
    const unsigned parts_;
    const std::function<void(unsigned)>& body_;
    std::atomic<unsigned> next_{0};
    std::vector<std::exception_ptr> errors_;  // each written only by the thread that ran its part
};

// ---------------------------------------------------------------------------
// The pipeline

class Pipeline final : public Job {
public:
    using Step = std::function<void(std::size_t, unsigned)>;

    Pipeline(std::size_t count, unsigned slots, const Step& produce)
        : count_(count), slots_(slots), produce_(produce), ready_(slots), errors_(slots) {
        for (auto& r : ready_) r.store(0, std::memory_order_relaxed);
    }

    void help() noexcept override {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stopped_.load(std::memory_order_relaxed) || next_ >= count_) return;
            if (next_ >= consumed_.load(std::memory_order_relaxed) + slots_) {
                // Every slot is full. While the consumer produces an item
                // itself (it does when this helper or another fell behind,
                // as on a busy machine), a slot is freed soon after it is
                // done: the helper sleeps until then, and the consumer wakes
                // it (this only). Otherwise the producers are ahead of the
                // recursion, and unless the consumer frees a slot within a
                // few microseconds this helper is not needed and leaves the
                // job: the consumer never wakes a helper for a slot, and a
                // call whose recursion is most of its period keeps only the
                // helpers that recursion can use. The consumer produces
                // whatever the helpers leave (wait_ready()).
                const std::size_t wanted = next_;
                const auto freed = [&] {
                    return stopped_.load(std::memory_order_acquire) ||
                           wanted < consumed_.load(std::memory_order_acquire) + slots_;
                };
                lock.unlock();
                const bool was_freed = spin_for(freed);
                lock.lock();
                if (!was_freed && !freed()) {
                    if (!consumer_producing_) return;
                    ++producing_waiters_;
                    space_.wait(lock, [&] { return !consumer_producing_ || freed(); });
                    --producing_waiters_;
                }
                continue;
            }
            produce_locked(lock, take_next());
        }
    }

    // The consumer's side: runs consume(i) for every item in order.
    void consume_all(const Step& consume) {
        for (std::size_t item = 0; item < count_; ++item) {
            const unsigned slot = static_cast<unsigned>(item % slots_);
            wait_ready(item, slot);
            if (errors_[slot]) stop_and_rethrow(errors_[slot]);
            try {
                consume(item, slot);
            } catch (...) {
                stop_and_rethrow(std::current_exception());
            }
            std::lock_guard<std::mutex> lock(mutex_);
            ready_[slot].store(0, std::memory_order_relaxed);
            consumed_.store(item + 1, std::memory_order_release);
        }
    }

private:
    // The next item to produce, with the lock held.
    std::size_t take_next() { return next_++; }

    // Produces `item` with the lock released, then marks its slot ready.
    void produce_locked(std::unique_lock<std::mutex>& lock, std::size_t item) {
        const unsigned slot = static_cast<unsigned>(item % slots_);
        ++producing_;
        lock.unlock();
        std::exception_ptr error;
        try {
            produce_(item, slot);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        errors_[slot] = error;
        ready_[slot].store(item + 1, std::memory_order_release);
        --producing_;
        if (waiting_) done_.notify_all();
    }

    // Until `item` is produced. Meanwhile the consumer produces items no one
    // has taken that have a free slot, `item` first if it is one of them:
    // it is a producer too whenever it would otherwise wait.
    void wait_ready(std::size_t item, unsigned slot) {
        auto is_ready = [&] { return ready_[slot].load(std::memory_order_acquire) == item + 1; };
        if (is_ready()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        consumer_producing_ = true;
        while (!is_ready() && next_ < count_ && next_ < item + slots_) produce_locked(lock, take_next());
        consumer_producing_ = false;
        if (producing_waiters_ > 0) space_.notify_all();
        if (is_ready()) return;
        lock.unlock();
        if (spin_for(is_ready)) return;
        lock.lock();
        waiting_ = true;
        done_.wait(lock, is_ready);
        waiting_ = false;
    }

    // No item is started any more; the ones in flight end first.
    [[noreturn]] void stop_and_rethrow(std::exception_ptr error) {
        std::unique_lock<std::mutex> lock(mutex_);
        stopped_.store(true, std::memory_order_release);
        waiting_ = true;
        done_.wait(lock, [&] { return producing_ == 0; });
        waiting_ = false;
        lock.unlock();
        std::rethrow_exception(error);
    }

    const std::size_t count_;
    const unsigned slots_;
    const Step& produce_;
    std::mutex mutex_;
    std::condition_variable done_;                 // the consumer waits here for an item
    std::condition_variable space_;                // helpers wait here while the consumer produces
    std::vector<std::atomic<std::size_t>> ready_;  // per slot: 1 + the item produced into it, 0 when free
    std::vector<std::exception_ptr> errors_;       // per slot: what its produce() threw
    std::size_t next_ = 0;                         // the next item to produce
    std::atomic<std::size_t> consumed_{0};         // items consumed; written under mutex_
    unsigned producing_ = 0;                       // produce() calls in flight
    std::atomic<bool> stopped_{false};             // written under mutex_
    bool consumer_producing_ = false;              // the consumer produces items itself (wait_ready())
    unsigned producing_waiters_ = 0;               // helpers sleeping on space_ meanwhile
    bool waiting_ = false;                         // the consumer sleeps on done_
};

}  // namespace

void run_parts(unsigned parts, const std::function<void(unsigned)>& body) {
    if (parts == 0) return;
    if (parts == 1) {
        body(0);
        return;
    }
    Parts job(parts, body);
    PoolJob held;  // after the job: it ends first, and every helper with it
    if (held.acquired()) held.post(job, parts - 1);
    job.help();
    held.finish();
    job.rethrow_first();
}

void run_in_order(std::size_t count, unsigned slots, unsigned threads, const Pipeline::Step& produce,
                  const Pipeline::Step& consume) {
    if (slots == 0) slots = 1;
    // The job before the hold on the pool: the hold ends first, and with it
    // every helper's use of the job, on every path out.
    Pipeline job(count, slots, produce);
    PoolJob held;
    if (count <= 1 || threads <= 1 || !held.acquired()) {
        held.finish();
        for (std::size_t item = 0; item < count; ++item) {
            const unsigned slot = static_cast<unsigned>(item % slots);
            produce(item, slot);
            consume(item, slot);
        }
        return;
    }
    held.post(job, threads - 1);
    job.consume_all(consume);
}

PeriodPipeline period_pipeline(std::size_t K, std::size_t periods, const PeriodSplit& split) {
    if (K < split.min_order || periods <= 1) return {1, 1};
    // No more threads than periods: a helper without a period would only
    // be woken for nothing. The work is counted in long double, which
    // holds K³ of any order exactly enough and never overflows.
    std::size_t threads = std::min<std::size_t>(thread_count(), periods);
    if (split.thread_work > 0) {
        const long double work = static_cast<long double>(periods) * static_cast<long double>(split.products) *
                                 static_cast<long double>(K) * static_cast<long double>(K) *
                                 static_cast<long double>(K);
        const long double worth = work / static_cast<long double>(split.thread_work);
        if (worth < static_cast<long double>(threads)) threads = worth < 1.0L ? 1 : static_cast<std::size_t>(worth);
    }
    if (threads <= 1) return {1, 1};
    const std::size_t slots = std::min<std::size_t>(periods, 2 * threads + 2);
    return {static_cast<unsigned>(threads), static_cast<unsigned>(slots)};
}

bool pool_can_help() {
    const Pool* p = pool();
    return !on_worker && p != nullptr && !p->busy();
}

unsigned pool_workers() {
    Pool* p = pool();
    return p != nullptr ? p->workers() : 0;
}

void stop_thread_pool() noexcept {
    if (Pool* p = pool()) p->stop();
}

}  // namespace tvp
