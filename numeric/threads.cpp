#include "numeric/threads.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace tvp {
namespace {

std::atomic<unsigned> chosen_count{0};

unsigned environment_count() {
    static const unsigned count = parse_thread_count(std::getenv("TVP_THREADS"));
    return count;
}

}  // namespace

unsigned parse_thread_count(const char* text) {
    if (text == nullptr || *text == '\0') return 1;
    unsigned long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 1;
        value = value * 10 + static_cast<unsigned long>(*c - '0');
        if (value > max_product_threads) value = max_product_threads;
    }
    return value == 0 ? 1 : static_cast<unsigned>(value);
}

unsigned product_threads() {
    const unsigned chosen = chosen_count.load(std::memory_order_relaxed);
    return chosen != 0 ? chosen : environment_count();
}

void set_product_threads(unsigned count) {
    chosen_count.store(count > max_product_threads ? max_product_threads : count, std::memory_order_relaxed);
}

void run_parts(unsigned parts, const std::function<void(unsigned)>& body) {
    if (parts <= 1) {
        if (parts == 1) body(0);
        return;
    }
    std::vector<std::exception_ptr> errors(parts);
    auto guarded = [&](unsigned part) {
        try {
            body(part);
        } catch (...) {
            errors[part] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    std::vector<unsigned> left_over;
    workers.reserve(parts - 1);
    left_over.reserve(parts - 1);  // nothing below may fail while threads run
    for (unsigned part = 1; part < parts; ++part) {
        try {
            workers.emplace_back(guarded, part);
        } catch (const std::system_error&) {
            left_over.push_back(part);
        }
    }
    guarded(0);
    for (unsigned part : left_over) guarded(part);
    for (std::thread& w : workers) w.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace tvp
