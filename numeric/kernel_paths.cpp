#include "numeric/kernel_paths.hpp"

#include <atomic>
#include <cstring>
#include <string>

#include "numeric/failure.hpp"

namespace tvp {
namespace {

const kernels::KernelSet* no_kernels() { return nullptr; }
bool everywhere() { return true; }

// The registry: reference first, then in order of speed, fastest last.
// lanes8, the AVX-512 source built for any processor, and lanes4, the AVX2
// path's Gauss–Jordan steps built for any processor, come before the
// portable kernels so that they are never the default.
const KernelPath paths[] = {
    {"reference", no_kernels, everywhere},
    {"lanes8", kernels::lanes8_kernels, everywhere},
    {"lanes4", kernels::lanes4_kernels, everywhere},
    {"portable", kernels::portable_kernels, everywhere},
    {"avx2", kernels::avx2_kernels, kernels::cpu_has_avx2},
    {"avx512", kernels::avx512_kernels, kernels::cpu_has_avx512},
};
constexpr std::size_t path_count = sizeof paths / sizeof paths[0];

// Whether each path runs here, asked once (cpuid is slow under a
// hypervisor): built in, supported by the processor, and giving the
// reference bits here. A path that fails its check is never used, so a
// kernel wrong on some processor costs speed there, never a result.
struct Usability {
    bool usable[path_count];
    Usability() {
        for (std::size_t i = 0; i < path_count; ++i) {
            const kernels::KernelSet* set = paths[i].kernels();
            usable[i] = i == 0 || (set != nullptr && paths[i].cpu_supports() && kernels::gives_reference_bits(*set));
        }
    }
};

const Usability& usability() {
    static const Usability u;
    return u;
}

}  // namespace

Span<const KernelPath> kernel_paths() { return Span<const KernelPath>(paths, path_count); }

const KernelPath& reference_path() { return paths[0]; }

bool usable(const KernelPath& path) {
    const std::size_t i = static_cast<std::size_t>(&path - paths);
    return i < path_count && usability().usable[i];
}

std::vector<const KernelPath*> usable_paths() {
    std::vector<const KernelPath*> out;
    for (const KernelPath& p : paths)
        if (usable(p)) out.push_back(&p);
    return out;
}

namespace {

const KernelPath& chosen_path() {
#ifdef TVP_REFERENCE_KERNELS
    return reference_path();
#else
    static const KernelPath& chosen = *usable_paths().back();
    return chosen;
#endif
}

// set_default_path()'s choice; null for chosen_path(). Read by every
// product, on any thread.
std::atomic<const KernelPath*> path_override{nullptr};

}  // namespace

const KernelPath& default_path() {
    const KernelPath* path = path_override.load(std::memory_order_relaxed);
    return path != nullptr ? *path : chosen_path();
}

void set_default_path(const KernelPath* path) {
    if (path != nullptr && !usable(*path))
        throw Failure(FailureKind::InvalidArgument,
                      std::string("the ") + path->name + " product kernels do not run on this machine.");
    path_override.store(path, std::memory_order_relaxed);
}

const KernelPath* find_path(const char* name) {
    for (const KernelPath& p : paths)
        if (std::strcmp(p.name, name) == 0) return &p;
    return nullptr;
}

}  // namespace tvp
