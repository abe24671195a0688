// The 4-lane Gauss–Jordan steps and direct product of numeric/
// kernels_lanes4.hpp compiled for any processor, with no target: the
// compiler lowers each 4-lane operation to what the baseline has. They are
// the AVX2 path's own, so that the tests check that source, bit for bit, on
// machines without AVX2; the path takes the portable kernels for everything
// else. Usable everywhere but
// registered before the portable kernels, so it is never the default.
#include "numeric/kernels.hpp"

#if defined(__GNUC__) || defined(__clang__)
#define TVP_HAVE_LANES4_KERNELS 1
#endif

namespace tvp::kernels {

#ifdef TVP_HAVE_LANES4_KERNELS
namespace {
namespace lanes4_baseline {

#define TVP_LANES4_TARGET
#include "numeric/kernels_lanes4.hpp"
#undef TVP_LANES4_TARGET

}  // namespace lanes4_baseline
}  // namespace

const KernelSet* lanes4_kernels() {
    static const KernelSet set = [] {
        KernelSet s = *portable_kernels();
        s.name = "lanes4";
        s.gauss_jordan_steps = lanes4_baseline::gauss_jordan_steps;
        s.direct = lanes4_baseline::direct_product;
        s.direct_update = lanes4_baseline::direct_update;
        return s;
    }();
    return &set;
}

#else

const KernelSet* lanes4_kernels() { return nullptr; }

#endif

}  // namespace tvp::kernels
