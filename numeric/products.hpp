// Dense products with results fixed to the last bit.
//
// Every product in the system goes through these kernels, so that each
// element of a result is the same double on every machine and build:
//
//     C(i, j) = ((0.0 + A(i,0)·B(0,j)) + A(i,1)·B(1,j)) + … + A(i,k−1)·B(k−1,j)
//
// a sum over the inner index in increasing order, started from +0.0, each
// step a rounded product followed by a rounded sum. The kernels never fuse a
// multiply with an add, never reorder or split the sum, never skip a term
// (zeros included: they decide the sign of zero and give NaN for 0·∞), and
// never read the destination before writing it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "numeric/kernel_paths.hpp"
#include "numeric/matrix_view.hpp"
#include "numeric/threads.hpp"

namespace tvp {

class PanelSpace;

// Working storage for the packed panels of every product the calling thread
// runs while this object lives: a routine creates one at the start of a
// call and releases it with the call, so that its products reuse one
// space instead of each obtaining and releasing its own (returned after
// every product, the pages go back to the system and the next product
// faults them in again; docs/performance.md has what that cost). A product
// split across threads takes one space per part from it, obtained on the
// calling thread. Without one, each product obtains its own. Workspaces
// nest; each belongs to the thread that created it and must be destroyed on
// it, in reverse order of creation.
class ProductWorkspace {
public:
    ProductWorkspace();
    ~ProductWorkspace();
    ProductWorkspace(const ProductWorkspace&) = delete;
    ProductWorkspace& operator=(const ProductWorkspace&) = delete;

    // Makes a workspace of the call the one in use on the calling thread
    // while this object lives, as for work a call hands to another thread
    // (one workspace per slot of a pipeline, used by one thread at a time).
    // Nests like a workspace; destroyed on the thread that made it.
    class Use {
    public:
        explicit Use(ProductWorkspace& workspace);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        ProductWorkspace* outer_;
    };

    // For the products: room for `parts` spaces, and part p's space.
    void reserve_parts(std::size_t parts);
    PanelSpace& space(std::size_t part);

private:
    std::vector<std::unique_ptr<PanelSpace>> spaces_;
    ProductWorkspace* outer_;
};

// When a product is split across the pool's threads: from min_work
// multiply-adds (m·n·k) on, in parts of at least min_share each (0: any
// share). product_split: parts of min_thread_work (numeric/threads.hpp),
// so from two of them on (order 162 for a square product); below, the
// hand-over to the workers can cost more than the split saves on a busy
// machine (kernel_bench's thread table measures it; docs/performance.md
// has the figures behind these values).
struct ProductSplit {
    std::size_t min_work;
    std::size_t min_share;
};
inline constexpr ProductSplit product_split{2 * min_thread_work, min_thread_work};

// C ← A·B, with A m × k, B k × n, C m × n, all strided.
// Order of summation as above. C must not overlap A or B.
// k = 0 gives C = +0.0 everywhere.
void multiply(std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B, Matrix C);

// The plain reference of multiply(): three loops, nothing else. Tests compare
// every faster path with it bit for bit.
void multiply_reference(std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B, Matrix C);

// multiply() on a given path (numeric/kernel_paths.hpp) and at most
// `threads` threads, split as `split` says. Failure InvalidArgument for a
// path that is not usable here. For tests and benchmarks; multiply() is
// this with default_path(), thread_count() (numeric/threads.hpp) and
// product_split.
void multiply_on(const KernelPath& path, unsigned threads, std::size_t m, std::size_t n, std::size_t k, ConstMatrix A,
                 ConstMatrix B, Matrix C, const ProductSplit& split = product_split);

// C ← (C − A·B) + E element by element: each sum of A·B formed as multiply()
// forms it (one accumulator over the inner index in increasing order from
// +0.0), subtracted from C(i, j), the difference rounded, then E(i, j)
// added; E.data null adds nothing. The bits of multiply() into a temporary
// T followed by C(i, j) = (C(i, j) − T(i, j)) + E(i, j), without the
// temporary: the update of a covariance by a small product, in one pass. E
// is strided like any operand; C must not overlap A, B or E. On the calling
// thread.
void multiply_subtract(std::size_t m, std::size_t n, std::size_t k, ConstMatrix A, ConstMatrix B, Matrix C,
                       ConstMatrix E);
void multiply_subtract_on(const KernelPath& path, std::size_t m, std::size_t n, std::size_t k, ConstMatrix A,
                          ConstMatrix B, Matrix C, ConstMatrix E);

// multiply_on() on one thread with every product through the blocked
// driver, its packing and its tiles, whatever the shape: multiply_on()
// takes the path's direct or matrix-vector kernel for small or one-column
// products, so that the tiles' edges at small orders are tested through
// this. For tests.
void multiply_tiled_on(const KernelPath& path, std::size_t m, std::size_t n, std::size_t k, ConstMatrix A,
                       ConstMatrix B, Matrix C);

// C ← D·B with D = diag(d) the m × m diagonal matrix, d(i) = d[i·d_stride],
// exact +0.0 off its diagonal; B m × n, C m × n, strided; C must not
// overlap B or d.
//
// The result has the bits of multiply(m, n, m, D, B, C) with D stored in
// full, in m·n + (work on columns of B with a non-finite entry) instead of
// m²·n: with the rounding to nearest that the whole system assumes, the
// dense sum +0.0 + D(i,0)·B(0,j) + … + D(i,m−1)·B(m−1,j) is +0.0 +
// d(i)·B(i,j) exactly whenever every B(k, j), k ≠ i, is finite, because
// each of those terms is then ±0.0, +0.0 plus ±0.0 is +0.0, and x ± 0.0 is
// x for every x a sum can reach from +0.0 (never −0.0). Where some B(k, j),
// k ≠ i, is ±∞ or NaN its term is 0·∞ = NaN or NaN, so that element is
// summed in full, zeros included, as the dense product does.
//
// In a build with TVP_REFERENCE_KERNELS this is the dense plain loop, zeros
// and all: the baseline takes no shortcut.
void multiply_diagonal(std::size_t m, std::size_t n, const double* d, std::ptrdiff_t d_stride, ConstMatrix B, Matrix C);

// s(j) ← s(j) − r(k)·X(j, k) for k = count−1 down to 0, j = 0..m−1: each
// s(j) one running difference in descending k, each step a rounded product
// and then a rounded difference (never fused). r(k) = r[k·r_stride], X(j, k)
// = X[j + k·ldx]; s contiguous, not overlapping r or X. On the default
// path; every path gives the same bits (the rows are independent sums).
// The column step of the jittered Cholesky pass.
void subtract_products_descending(std::size_t m, std::size_t count, const double* r, std::ptrdiff_t r_stride,
                                  const double* X, std::ptrdiff_t ldx, double* s);
void subtract_products_descending_on(const KernelPath& path, std::size_t m, std::size_t count, const double* r,
                                     std::ptrdiff_t r_stride, const double* X, std::ptrdiff_t ldx, double* s);

}  // namespace tvp
