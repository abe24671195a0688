#include "numeric/pages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tvp {

void advise_huge_pages(void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (data == nullptr || bytes < huge_page_min_bytes) return;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    // madvise takes whole pages: the part of the array from its first page
    // boundary to its last.
    const std::uintptr_t size = static_cast<std::uintptr_t>(page);
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + size - 1) / size * size;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(data) + bytes) / size * size;
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // advice: failure is harmless
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace tvp
