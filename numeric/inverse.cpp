#include "numeric/inverse.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "numeric/failure.hpp"
#include "numeric/kernels.hpp"
#include "numeric/normal_stream.hpp"

namespace tvp {
namespace {

// How the steps of inverse.hpp are grouped; none of these changes a bit.
//
// Up to plain_max the steps run one at a time, as written; up to small_max
// in blocks of steps_block over the whole matrix; in both, step 4 is the
// path's Gauss–Jordan steps (numeric/kernels.hpp), but below tiny_max,
// where no vector holds a column, the reference loops inlined. Above it,
// panels of panel_width steps: each panel worked through on its own columns
// (in halves down to leaf_width steps, in blocks of `block` below that),
// then brought to every other column with the path's column-step kernel,
// the pivot rows of `group` columns at a time. docs/performance.md has the
// measurements behind these.
constexpr std::size_t plain_max = 8;
constexpr std::size_t tiny_max = 8;
constexpr std::size_t small_max = 320;
constexpr std::size_t panel_width = 32;
constexpr std::size_t leaf_width = 16;
constexpr std::size_t block = 4;
constexpr std::size_t steps_block = 4;  // the most a path's Gauss–Jordan steps take at once (kernels.hpp)
constexpr std::size_t group = 32;
constexpr std::size_t row_block = 64;  // rows per call of the column step: 64 × 32 multipliers stay in L1

// Step 1 and 2 of inverse.hpp on column x: the pivot row among k..n−1, or a
// Failure for a singular matrix of finite elements (`finite`); a matrix
// with a NaN or an Inf never stops, its pivot taken however small. A NaN
// compares as no larger than anything.
std::size_t pivot_search(const double* x, std::size_t k, std::size_t n, bool finite) {
    std::size_t p = k;
    double largest = std::fabs(x[k]);
    for (std::size_t i = k + 1; i < n; ++i) {
        const double v = std::fabs(x[i]);
        if (v > largest) {
            largest = v;
            p = i;
        }
    }
    if (finite && largest <= singular_pivot_bound) throw Failure(FailureKind::SingularMatrix, messages::singular);
    return p;
}

// Rows a and b of the n × n column-major W exchanged in every column.
void exchange_rows(std::size_t n, double* W, std::size_t a, std::size_t b) {
    if (a == b) return;
    for (std::size_t j = 0; j < n; ++j) std::swap(W[a + j * n], W[b + j * n]);
}

// The steps exactly as inverse.hpp writes them, one at a time over the
// whole matrix, step 4 by `steps` (numeric/kernels.hpp) with column k as
// its m until step 5 sets it: with the plain loops of
// kernels::gauss_jordan_steps_reference, the reference path, which the
// tests hold every faster form to; with a path's own steps, the fastest
// form for the smallest orders.
template <typename Steps>
void eliminate_plain(std::size_t n, double* W, std::int32_t* pivot_row, double* pivot, Steps steps, bool finite) {
    for (std::size_t k = 0; k < n; ++k) {
        double* wk = W + k * n;  // column k starts at k·n
        const std::size_t p = pivot_search(wk, k, n, finite);
        pivot_row[k] = static_cast<std::int32_t>(p);
        exchange_rows(n, W, k, p);
        pivot[k] = wk[k];
        const double d = 1.0 / wk[k];
        steps(n, k, 1, &d, W, 0, n);
        for (std::size_t i = 0; i < n; ++i) wk[i] = -(wk[i] * d);
        wk[k] = d;
    }
}

// The steps of one panel, k0..k0+width−1, and what they need from W.
//
// A column of W is always in the state the plain steps leave after some
// step, and each pass below takes it through the next few steps in order.
// Row exchanges are made in a column when it is brought through their
// steps, so a column that waits is in the row order of the last step it
// has seen. The multipliers m of a step are kept with every later exchange
// of the panel made in them too, so they stand in the row order of the
// latest step taken.
struct Panel {
    std::size_t n;
    double* W;  // n × n, column-major: column j starts at j·n
    std::int32_t* pivot_row;
    double* pivot;
    double* d;
    double* M;  // n × width: column (width − 1 − u) holds the m of panel step u
    std::size_t k0;
    std::size_t width;
    bool finite;  // every element of the matrix finite: a zero pivot stops

    double* column(std::size_t j) const { return W + j * n; }
    // The m of panel step u (step k0 + u), in reverse order of steps so that
    // a descending run of the column step over the columns of M takes the
    // steps in increasing order.
    double* m(std::size_t u) const { return M + (width - 1 - u) * n; }
};

// Step k0 + u on its own column s = k0 + u, which has been brought through
// every earlier step: pivot, exchange (in the column and in the m of the
// panel's earlier steps), m, d, and the column's new values.
void pivot_step(const Panel& e, std::size_t u) {
    const std::size_t n = e.n, s = e.k0 + u;
    double* x = e.column(s);
    const std::size_t p = pivot_search(x, s, n, e.finite);
    e.pivot_row[s] = static_cast<std::int32_t>(p);
    if (p != s) {
        std::swap(x[s], x[p]);
        for (std::size_t v = 0; v < u; ++v) std::swap(e.m(v)[s], e.m(v)[p]);
    }
    e.pivot[s] = x[s];
    const double d = 1.0 / x[s];
    e.d[s] = d;
    double* m = e.m(u);
    for (std::size_t i = 0; i < n; ++i) m[i] = x[i];
    for (std::size_t i = 0; i < n; ++i) x[i] = -(m[i] * d);
    x[s] = d;
}

// x_c(i) ← x_c(i) − m_0(i)·r_c(0) − m_1(i)·r_c(1) − … − m_(S−1)(i)·r_c(S−1)
// for the NC columns x_c and i = 0..rows−1: each x_c(i) one running
// difference over the steps in increasing order, each term a rounded
// product then a rounded difference. Two columns share each load of m. The
// x do not overlap the m or each other.
template <std::size_t S, std::size_t NC>
void subtract_steps(std::size_t rows, double* const* x, const double* const* m, const double (*r)[block]) {
    const double* __restrict mt[S];
    double* __restrict xc[NC];
    double rt[NC][S];
    for (std::size_t t = 0; t < S; ++t) mt[t] = m[t];
    for (std::size_t c = 0; c < NC; ++c) {
        xc[c] = x[c];
        for (std::size_t t = 0; t < S; ++t) rt[c][t] = r[c][t];
    }
    for (std::size_t i = 0; i < rows; ++i) {
        double v[NC];
        for (std::size_t c = 0; c < NC; ++c) v[c] = xc[c][i];
        for (std::size_t t = 0; t < S; ++t) {
            const double mi = mt[t][i];  // loaded once for all the columns
            for (std::size_t c = 0; c < NC; ++c) {
                const double product = mi * rt[c][t];
                v[c] = v[c] - product;
            }
        }
        for (std::size_t c = 0; c < NC; ++c) xc[c][i] = v[c];
    }
}

template <std::size_t NC>
void subtract_steps(std::size_t steps, std::size_t rows, double* const* x, const double* const* m,
                    const double (*r)[block]) {
    static_assert(block == 4, "subtract_steps is instantiated for blocks of up to 4 steps");
    switch (steps) {
    case 1: subtract_steps<1, NC>(rows, x, m, r); break;
    case 2: subtract_steps<2, NC>(rows, x, m, r); break;
    case 3: subtract_steps<3, NC>(rows, x, m, r); break;
    default: subtract_steps<4, NC>(rows, x, m, r); break;
    }
}

// Columns x[0..cols), each in the state after the step before `first`,
// brought through steps first..first+count−1 (count ≤ block), m[t] and
// d[t] those of step first + t, every exchange of those steps already made
// in the columns and in the m; r: cols rows of scratch. First the values r
// of every column's pivot rows after their own steps (the row of step t
// taken through the steps before t, then scaled by d); then every row of
// every column through all the steps at once, two columns at a time; then
// each pivot row through the steps after its own. Every value gets the
// operations of the plain steps, in their order. The columns are taken
// phase by phase, so that the short chains of one column's pivot rows
// overlap with the next column's instead of holding up its long pass.
void take_steps(std::size_t n, double* const* x, std::size_t cols, const double* const* m, const double* d,
                std::size_t first, std::size_t count, double (*r)[block]) {
    if (count == 0) return;
    for (std::size_t q = 0; q < cols; ++q) {
        double rq[block] = {};  // a local array: no store to it can alias x or m
        for (std::size_t t = 0; t < count; ++t) {
            double v = x[q][first + t];
            for (std::size_t u = 0; u < t; ++u) {
                const double product = m[u][first + t] * rq[u];
                v = v - product;
            }
            rq[t] = v * d[t];
        }
        for (std::size_t t = 0; t < block; ++t) r[q][t] = rq[t];  // whole rows: moves, not a call
    }
    // The pivot rows come out of this wrong and are set just below.
    std::size_t q = 0;
    for (; q + 2 <= cols; q += 2) subtract_steps<2>(count, n, x + q, m, r + q);
    if (q < cols) subtract_steps<1>(count, n, x + q, m, r + q);
    for (q = 0; q < cols; ++q) {
        double rq[block];
        for (std::size_t t = 0; t < block; ++t) rq[t] = r[q][t];
        for (std::size_t t = 0; t < count; ++t) {
            double v = rq[t];
            for (std::size_t u = t + 1; u < count; ++u) {
                const double product = m[u][first + t] * rq[u];
                v = v - product;
            }
            x[q][first + t] = v;
        }
    }
}

// Columns j[0..cols) (cols ≤ leaf_width) of a panel, each in the state after
// panel step from − 1, brought through panel steps from..to−1 (to − from ≤
// block): their exchanges, then take_steps.
void apply_steps(const Panel& e, const std::size_t* j, std::size_t cols, std::size_t from, std::size_t to) {
    if (from >= to || cols == 0) return;
    const std::size_t first = e.k0 + from;  // pivot row of the first of these steps
    double* x[leaf_width];
    for (std::size_t q = 0; q < cols; ++q) x[q] = e.column(j[q]);
    for (std::size_t s = first; s < e.k0 + to; ++s) {
        const std::size_t p = static_cast<std::size_t>(e.pivot_row[s]);
        for (std::size_t q = 0; q < cols; ++q) std::swap(x[q][s], x[q][p]);
    }
    const double* m[block];
    for (std::size_t t = 0; t < to - from; ++t) m[t] = e.m(from + t);
    double r[leaf_width][block];
    take_steps(e.n, x, cols, m, e.d + first, first, to - from, r);
}

void apply_steps(const Panel& e, std::size_t j, std::size_t from, std::size_t to) { apply_steps(e, &j, 1, from, to); }

// The steps of inverse.hpp in blocks of steps_block over the whole matrix,
// every step 4 by the path's Gauss–Jordan steps: the block's own columns
// are each brought through the block's earlier steps and pivoted (rows
// exchanged across the whole matrix at once: a column waiting for a step
// takes it the same after a later exchange, which moves neither that
// step's pivot row nor anything but rows and their own m); then every
// other column takes the whole block in one pass; then the block's own
// columns, in order, take their own new values and the block's later
// steps. Until then each is its step's m.
void eliminate_in_blocks(std::size_t n, double* W, std::int32_t* pivot_row, double* pivot, double* d,
                         kernels::GaussJordanStepsFn steps, bool finite) {
    for (std::size_t k0 = 0; k0 < n; k0 += steps_block) {
        const std::size_t count = std::min(steps_block, n - k0);
        for (std::size_t t = 0; t < count; ++t) {
            const std::size_t s = k0 + t;
            double* x = W + s * n;  // column j starts at j·n
            if (t > 0) steps(n, k0, t, d + k0, W, s, s + 1);
            const std::size_t p = pivot_search(x, s, n, finite);
            pivot_row[s] = static_cast<std::int32_t>(p);
            exchange_rows(n, W, s, p);
            pivot[s] = x[s];
            d[s] = 1.0 / x[s];
        }
        steps(n, k0, count, d + k0, W, 0, n);
        for (std::size_t t = 0; t < count; ++t) {
            const std::size_t s = k0 + t;
            double* x = W + s * n;
            for (std::size_t i = 0; i < n; ++i) x[i] = -(x[i] * d[s]);
            x[s] = d[s];
            if (t + 1 < count) steps(n, s + 1, count - t - 1, d + s + 1, W, s, s + 1);
        }
    }
}

// Panel steps s0..s1−1 on their own columns k0 + s0..k0 + s1 − 1, each in
// the state after panel step s0 − 1, in blocks: each column of a block is
// brought through the block's earlier steps and takes its own; then the
// other columns of the range, and the block's columns through the block's
// later steps.
void factor_leaf(const Panel& e, std::size_t s0, std::size_t s1) {
    for (std::size_t b0 = s0; b0 < s1; b0 += block) {
        const std::size_t b1 = std::min(s1, b0 + block);
        for (std::size_t u = b0; u < b1; ++u) {
            apply_steps(e, e.k0 + u, b0, u);
            pivot_step(e, u);
        }
        std::size_t others[leaf_width], cols = 0;
        for (std::size_t u = s0; u < s1; ++u)
            if (u < b0 || u >= b1) others[cols++] = e.k0 + u;
        apply_steps(e, others, cols, b0, b1);
        for (std::size_t u = b0; u < b1; ++u) apply_steps(e, e.k0 + u, u + 1, b1);
    }
}

// Working storage of update_columns, for up to panel_width steps and group
// columns at a time.
struct Scratch {
    double* P;          // panel_width × panel_width
    double* R;          // panel_width × group
    double* C;          // group × panel_width
    double* gathered;   // 2 · panel_width
    std::int32_t* row;  // n, the identity between calls
};

// Panel steps s0..s1−1 brought to columns j0..j1−1 (none of them the steps'
// own), each in the state after panel step s0 − 1, as apply_steps does for
// one column, group columns at a time, with the path's column step
// (s ← s − Σ r(k)·X(:, k) over k descending, numeric/kernels.hpp). Every
// run of the column step reads its r from consecutive doubles: a scattered
// r costs a cache line per term.
//
// The steps' row exchanges are composed first into one permutation of the
// rows they touch (row[i]: the row whose value ends at i), so that each
// column is gathered once instead of exchanged in a chain.
// B = M's columns of these steps: column q of B is the m of step s1 − 1 − q.
// P (c × c, c = s1 − s0): P(t, q) = B(k0 + s0 + t, q), the m in the pivot
// row of step s0 + t. R (c × group): row (c − 1 − t) holds the group's
// pivot row of step s0 + t, so that the steps run in increasing order where
// the column step descends; C (group × c): the same values column by
// column. The values r of the pivot rows: row t less the rows of the
// earlier steps times their m in row k0 + s0 + t, scaled by d, for all
// columns of the group at once; every row of the columns through all these
// steps, against the m; then each pivot row through the later steps, in
// place (row t is not read again once its own is done).
void update_columns(const Panel& e, kernels::SubtractDescendingFn column_step, const Scratch& w, std::size_t s0,
                    std::size_t s1, std::size_t j0, std::size_t j1) {
    if (j0 >= j1) return;
    const std::size_t n = e.n, c = s1 - s0, first = e.k0 + s0;
    const std::ptrdiff_t ldm = static_cast<std::ptrdiff_t>(n);
    const std::ptrdiff_t ldr = static_cast<std::ptrdiff_t>(group);
    const double* B = e.m(s1 - 1);
    for (std::size_t q = 0; q < c; ++q)
        for (std::size_t t = 0; t < c; ++t) w.P[t * c + q] = B[(first + t) + q * n];
    // The touched rows: the pivot rows first + 0..c−1, then the others the
    // exchanges reach, each listed once.
    std::size_t touched[2 * panel_width], count = c;
    for (std::size_t t = 0; t < c; ++t) touched[t] = first + t;
    for (std::size_t s = first; s < first + c; ++s) {
        const std::size_t p = static_cast<std::size_t>(e.pivot_row[s]);
        if (p >= first + c && w.row[p] == static_cast<std::int32_t>(p)) touched[count++] = p;
        std::swap(w.row[s], w.row[p]);
    }
    std::int32_t source[2 * panel_width];
    for (std::size_t q = 0; q < count; ++q) source[q] = w.row[touched[q]];
    for (std::size_t q = 0; q < count; ++q) w.row[touched[q]] = static_cast<std::int32_t>(touched[q]);

    auto row_of = [&](std::size_t t) { return w.R + (c - 1 - t) * group; };
    for (std::size_t g0 = j0; g0 < j1; g0 += group) {
        const std::size_t cols = std::min(group, j1 - g0);
        for (std::size_t jj = 0; jj < cols; ++jj) {
            double* x = e.column(g0 + jj);
            for (std::size_t q = 0; q < count; ++q) w.gathered[q] = x[source[q]];
            for (std::size_t t = 0; t < c; ++t) row_of(t)[jj] = w.gathered[t];
            for (std::size_t q = c; q < count; ++q) x[touched[q]] = w.gathered[q];
        }
        for (std::size_t t = 0; t < c; ++t) {
            double* r = row_of(t);
            // Earlier steps t − 1..0 are rows c − t..c − 1 of R, and their m
            // in row first + t columns c − t..c − 1 of P.
            if (t > 0) column_step(cols, t, w.P + t * c + (c - t), 1, row_of(t - 1), ldr, r);
            const double d = e.d[first + t];
            for (std::size_t jj = 0; jj < cols; ++jj) r[jj] = r[jj] * d;
        }
        for (std::size_t jj = 0; jj < cols; ++jj)
            for (std::size_t q = 0; q < c; ++q) w.C[jj * c + q] = w.R[q * group + jj];
        // Column q of B and of C both belong to step s1 − 1 − q. The pivot
        // rows come out of this wrong and are set below.
        for (std::size_t i0 = 0; i0 < n; i0 += row_block) {
            const std::size_t rows = std::min(row_block, n - i0);
            for (std::size_t jj = 0; jj < cols; ++jj)
                column_step(rows, c, w.C + jj * c, 1, B + i0, ldm, e.column(g0 + jj) + i0);
        }
        // Later steps c − 1..t + 1 are rows 0..c − 2 − t of R, and their m
        // in row first + t columns 0..c − 2 − t of P.
        for (std::size_t t = 0; t + 1 < c; ++t) column_step(cols, c - 1 - t, w.P + t * c, 1, w.R, ldr, row_of(t));
        for (std::size_t jj = 0; jj < cols; ++jj) {
            double* x = e.column(g0 + jj);
            for (std::size_t t = 0; t < c; ++t) x[first + t] = row_of(t)[jj];
        }
    }
}

// Panel steps s0..s1−1 on their own columns: in blocks up to leaf_width
// steps, above it in halves, each half factored and then brought to the
// other half's columns.
void factor(const Panel& e, kernels::SubtractDescendingFn column_step, const Scratch& w, std::size_t s0,
            std::size_t s1) {
    if (s1 - s0 <= leaf_width) {
        factor_leaf(e, s0, s1);
        return;
    }
    const std::size_t h = s0 + (s1 - s0 + block) / 2 / block * block;
    factor(e, column_step, w, s0, h);
    update_columns(e, column_step, w, s0, h, e.k0 + h, e.k0 + s1);
    factor(e, column_step, w, h, s1);
    update_columns(e, column_step, w, h, s1, e.k0 + s0, e.k0 + h);
}

// ‖X‖₁ of an n × n column-major X: the largest column sum of |x|, each
// summed down its column in increasing row order from +0.0; NaN once any
// column sum is NaN. Eight columns at a time, so that eight sums are in
// flight.
double norm1(std::size_t n, const double* X) {
    constexpr std::size_t lanes = 8;
    double largest = 0.0;
    if (n < lanes) {  // one column at a time: the same sums, no empty lanes
        for (std::size_t j = 0; j < n; ++j) {
            double sum = 0.0;
            for (std::size_t i = 0; i < n; ++i) sum = sum + std::fabs(X[i + j * n]);
            if (!std::isnan(largest) && (sum > largest || std::isnan(sum))) largest = sum;
        }
        return largest;
    }
    for (std::size_t j0 = 0; j0 < n; j0 += lanes) {
        const std::size_t cols = std::min(lanes, n - j0);
        double sum[lanes] = {};
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < cols; ++c) sum[c] = sum[c] + std::fabs(X[i + (j0 + c) * n]);
        for (std::size_t c = 0; c < cols; ++c)
            if (!std::isnan(largest) && (sum[c] > largest || std::isnan(sum[c]))) largest = sum[c];
    }
    return largest;
}

}  // namespace

GeneralInverse::GeneralInverse(std::int32_t order) : GeneralInverse(order, default_path()) {}

GeneralInverse::GeneralInverse(std::int32_t order, const KernelPath& path) : order_(order), path_(&path) {
    if (order < 1) throw Failure(FailureKind::BadOrder, messages::bad_order(order));
    if (!usable(path))
        throw Failure(FailureKind::InvalidArgument,
                      std::string("the ") + path.name + " product kernels do not run on this machine.");
    const std::size_t n = static_cast<std::size_t>(order);
    pivot_row_.resize(n);
    pivot_.resize(n);
    reciprocal_.resize(n);
    if (&path != &reference_path() && n > small_max) {
        multipliers_.resize(n * panel_width);
        scratch_.resize(panel_width * (panel_width + 2 * group) + 2 * panel_width);
        rows_.resize(n);
        for (std::size_t i = 0; i < n; ++i) rows_[i] = static_cast<std::int32_t>(i);
    }
}

double GeneralInverse::invert(const double* A, double* Ainv) {
    const std::size_t n = static_cast<std::size_t>(order_);
    const double anorm = norm1(n, A);
    // A finite norm means finite elements; an Inf or NaN norm may also come
    // from finite elements whose column sum overflows, so the elements say.
    bool finite = std::isfinite(anorm);
    if (!finite) finite = std::all_of(A, A + n * n, [](double a) { return std::isfinite(a); });
    std::memcpy(Ainv, A, n * n * sizeof(double));

    if (path_ == &reference_path()) {
        eliminate_plain(n, Ainv, pivot_row_.data(), pivot_.data(), kernels::gauss_jordan_steps_reference, finite);
    } else if (n < tiny_max) {
        // No vector holds so few rows: every path's steps are these loops'
        // bits, run here without a call per step.
        eliminate_plain(
            n, Ainv, pivot_row_.data(), pivot_.data(),
            [](std::size_t order, std::size_t k, std::size_t count, const double* d, double* W, std::size_t j0,
               std::size_t j1) { kernels::gauss_jordan_steps_reference(order, k, count, d, W, j0, j1); },
            finite);
    } else if (n <= plain_max) {
        eliminate_plain(n, Ainv, pivot_row_.data(), pivot_.data(), path_->kernels()->gauss_jordan_steps, finite);
    } else if (n <= small_max) {
        eliminate_in_blocks(n, Ainv, pivot_row_.data(), pivot_.data(), reciprocal_.data(),
                            path_->kernels()->gauss_jordan_steps, finite);
    } else {
        Panel e{n, Ainv, pivot_row_.data(), pivot_.data(), reciprocal_.data(), multipliers_.data(), 0, n, finite};
        double* scratch = scratch_.data();
        // The path's column step (numeric/kernels.hpp), its kernels checked
        // usable when this object was made.
        const kernels::SubtractDescendingFn column_step = path_->kernels()->subtract_descending;
        const Scratch w{scratch, scratch + panel_width * panel_width, scratch + panel_width * (panel_width + group),
                        scratch + panel_width * (panel_width + 2 * group), rows_.data()};
        for (std::size_t k0 = 0; k0 < n; k0 += panel_width) {
            e.k0 = k0;
            e.width = std::min(panel_width, n - k0);
            factor(e, column_step, w, 0, e.width);
            update_columns(e, column_step, w, 0, e.width, 0, k0);
            update_columns(e, column_step, w, 0, e.width, k0 + e.width, n);
        }
    }
    // The column exchanges, last step first.
    for (std::size_t k = n; k-- > 0;) {
        const std::size_t p = static_cast<std::size_t>(pivot_row_[k]);
        if (p != k) std::swap_ranges(Ainv + k * n, Ainv + (k + 1) * n, Ainv + p * n);
    }

    // 1 / (‖A‖₁·‖A⁻¹‖₁); a NaN or ±∞ in either makes it NaN or 0, and NaN is
    // reported as 0: such a matrix has no useful condition number.
    const double product = anorm * norm1(n, Ainv);
    const double rcond = 1.0 / product;
    return std::isnan(rcond) ? 0.0 : rcond;
}

// det A = (−1)^(row exchanges) · Π pivots, from the pivots kept by the last
// inversion: the logarithms cost more than a small inverse, so they are
// taken only when asked for, with the system's own natural_log() so that
// the bits do not depend on the host's maths library.
double GeneralInverse::log_abs_determinant() const {
    double sum = 0.0;
    for (const double u : pivot_) sum = sum + natural_log(std::fabs(u));
    return sum;
}

int GeneralInverse::determinant_sign() const {
    int sign = 1;
    for (std::size_t k = 0; k < pivot_.size(); ++k) {
        if (pivot_[k] < 0.0) sign = -sign;
        if (static_cast<std::size_t>(pivot_row_[k]) != k) sign = -sign;
    }
    return sign;
}

double InversionReports::invert(GeneralInverse& inverse, const double* A, double* Ainv, const MatrixSite& site) {
    double rcond = 0.0;
    try {
        rcond = inverse.invert(A, Ainv);
    } catch (const Failure& f) {
        if (f.kind() != FailureKind::SingularMatrix) throw;
        throw Failure(FailureKind::SingularMatrix, std::string(f.what()) + " (" + describe(site) + ")");
    }
    diagnostics_.inverted(site, rcond);
    if (is_ill_conditioned(rcond)) {
        // A matrix with a NaN or an Inf (or whose estimate overflowed to
        // NaN) follows from one cause, which the later ones share.
        const std::size_t count = static_cast<std::size_t>(inverse.order()) * static_cast<std::size_t>(inverse.order());
        bool non_finite = std::isnan(rcond);
        for (std::size_t i = 0; i < count && !non_finite; ++i) non_finite = !std::isfinite(A[i]);
        if (!non_finite || !non_finite_warned_) {
            std::string text = messages::ill_conditioned(rcond) + " (" + describe(site);
            if (non_finite) text += ", not finite; later such matrices of this call are not warned of";
            diagnostics_.warn(WarningKind::IllConditioned, text + ")");
        }
        non_finite_warned_ = non_finite_warned_ || non_finite;
    }
    return rcond;
}

}  // namespace tvp
