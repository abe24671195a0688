// The 8-lane kernels of numeric/kernels_lanes8.hpp compiled for any
// processor, with no target: the compiler lowers each 8-lane operation to
// what the baseline has. This is the AVX-512 path's own source, so that the
// tests check it, bit for bit, on machines without AVX-512; as a path it is
// usable everywhere but registered before the portable kernels, so it is
// never the default.
#include "numeric/kernels.hpp"

#if defined(__GNUC__) || defined(__clang__)
#define TVP_HAVE_LANES8_KERNELS 1
#endif

namespace tvp::kernels {

#ifdef TVP_HAVE_LANES8_KERNELS
namespace {
namespace lanes8_baseline {

#define TVP_LANES8_TARGET
#include "numeric/kernels_lanes8.hpp"
#undef TVP_LANES8_TARGET

constexpr KernelSet set = lanes8_set("lanes8");

}  // namespace lanes8_baseline
}  // namespace

const KernelSet* lanes8_kernels() { return &lanes8_baseline::set; }

#else

const KernelSet* lanes8_kernels() { return nullptr; }

#endif

}  // namespace tvp::kernels
