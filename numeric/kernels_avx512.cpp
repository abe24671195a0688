// AVX-512 kernels: the 8-lane source (numeric/kernels_lanes8.hpp) compiled
// with the avx512f target, eight doubles per zmm register, products and
// sums as separate instructions (vmulpd, then vaddpd or vsubpd).
//
// The functions carry the target themselves, so this file needs no special
// compiler flag and the rest of the program stays baseline x86-64; they run
// only after cpu_has_avx512() said yes, and the registry uses them only
// after they gave the bits of the reference loops on this processor
// (numeric/kernel_paths.cpp). The avx512f target may let a compiler use FMA
// instructions; the build forbids contraction, and a test reads this
// file's object code to make sure there are none.
#include "numeric/kernels.hpp"

// 64-bit x86 and a compiler with vector extensions (GCC, Clang) only.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define TVP_HAVE_AVX512_KERNELS 1
#include <cpuid.h>
#endif

namespace tvp::kernels {

#ifdef TVP_HAVE_AVX512_KERNELS
namespace {
namespace avx512 {

#define TVP_LANES8_TARGET __attribute__((target("avx512f")))
#include "numeric/kernels_lanes8.hpp"
#undef TVP_LANES8_TARGET

constexpr KernelSet set = lanes8_set("avx512");

}  // namespace avx512
}  // namespace

const KernelSet* avx512_kernels() { return &avx512::set; }

bool cpu_has_avx512() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    if ((c & (1u << 27)) == 0) return false;  // OSXSAVE: xgetbv may be used
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    // The operating system saves the xmm (bit 1) and ymm (bit 2) state and
    // the three AVX-512 states: opmask (5), upper halves of zmm0–15 (6),
    // zmm16–31 (7).
    const unsigned needed = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
    if ((xcr0_lo & needed) != needed) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 16)) != 0;  // AVX512F
}

#else

const KernelSet* avx512_kernels() { return nullptr; }
bool cpu_has_avx512() { return false; }

#endif

}  // namespace tvp::kernels
