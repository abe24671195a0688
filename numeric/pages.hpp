// Advice to the operating system about large arrays.
#pragma once

#include <cstddef>

namespace tvp {

// Arrays of at least this many bytes are advised huge pages: the largest
// block glibc's allocator ever serves from its heap on 64-bit systems. A
// smaller array may lie in the heap, whose pages go on serving other
// allocations once the array is freed, and the advice would go on with them
// (a small allocation there would then take a whole huge page); a larger one
// is a mapping of its own, and the advice ends with it.
inline constexpr std::size_t huge_page_min_bytes = std::size_t(32) << 20;

// Asks the system to back the whole pages inside [data, data + bytes) with
// huge pages (Linux's transparent huge pages, madvise MADV_HUGEPAGE), so
// that writing a large array takes one page fault per huge page instead of
// one per small page. Nothing for smaller arrays or where the system has no
// such advice; never fails, never changes a value.
void advise_huge_pages(void* data, std::size_t bytes) noexcept;

}  // namespace tvp
