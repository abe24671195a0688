// Advice to the operating system about large arrays.
#pragma once

#include <cstddef>

namespace tvp {

// Arrays of at least this many bytes are worth backing with huge pages:
// they span at least one whole, aligned huge page (2 MiB on x86-64).
inline constexpr std::size_t huge_page_min_bytes = std::size_t(4) << 20;

// Asks the system to back the whole pages inside [data, data + bytes) with
// huge pages (Linux's transparent huge pages, madvise MADV_HUGEPAGE), so
// that writing a large array takes one page fault per huge page instead of
// one per small page. Nothing for smaller arrays or where the system has no
// such advice; never fails, never changes a value.
void advise_huge_pages(void* data, std::size_t bytes) noexcept;

}  // namespace tvp
