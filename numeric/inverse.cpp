#include "numeric/inverse.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "numeric/failure.hpp"
#include "numeric/products.hpp"

namespace tvp {
namespace {

// How the steps of inverse.hpp are grouped; none of these changes a bit.
//
// Up to small_max the steps run two at a time over the whole matrix, in
// plain loops. Above it, panels of panel_width steps: each panel worked
// through on its own columns in blocks of `block` steps, then brought to
// every other column with the path's column-step kernel, the pivot rows of
// `group` columns at a time.
constexpr std::size_t small_max = 48;
constexpr std::size_t panel_width = 32;
constexpr std::size_t block = 4;
constexpr std::size_t group = 32;
constexpr std::size_t row_block = 64;  // rows per call of the column step: 64 × 32 multipliers stay in L1

// Step 1 and 2 of inverse.hpp on column x: the pivot row among k..n−1, or a
// Failure for a singular matrix. A NaN compares as no larger than anything.
std::size_t pivot_search(const double* x, std::size_t k, std::size_t n) {
    std::size_t p = k;
    double largest = std::fabs(x[k]);
    for (std::size_t i = k + 1; i < n; ++i) {
        const double v = std::fabs(x[i]);
        if (v > largest) {
            largest = v;
            p = i;
        }
    }
    if (largest <= singular_pivot_bound) throw Failure(FailureKind::SingularMatrix, messages::singular);
    return p;
}

// Rows a and b of the n × n column-major W exchanged in every column.
void exchange_rows(std::size_t n, double* W, std::size_t a, std::size_t b) {
    if (a == b) return;
    for (std::size_t j = 0; j < n; ++j) std::swap(W[a + j * n], W[b + j * n]);
}

// The steps exactly as inverse.hpp writes them, one at a time over the
// whole matrix: the reference path, which the tests hold every faster form
// to. m: n doubles of scratch.
void eliminate_plain(std::size_t n, double* W, std::int32_t* pivot_row, double* pivot, double* m) {
    for (std::size_t k = 0; k < n; ++k) {
        double* wk = W + k * n;  // column k starts at k·n
        const std::size_t p = pivot_search(wk, k, n);
        pivot_row[k] = static_cast<std::int32_t>(p);
        exchange_rows(n, W, k, p);
        pivot[k] = wk[k];
        const double d = 1.0 / wk[k];
        for (std::size_t i = 0; i < n; ++i) m[i] = wk[i];
        for (std::size_t j = 0; j < n; ++j) {
            if (j == k) continue;
            double* x = W + j * n;
            const double r = x[k] * d;
            for (std::size_t i = 0; i < n; ++i) {
                if (i == k) continue;
                const double product = m[i] * r;
                x[i] = x[i] - product;
            }
            x[k] = r;
        }
        for (std::size_t i = 0; i < n; ++i) wk[i] = -(m[i] * d);
        wk[k] = d;
    }
}

// x(i) ← x(i) − m(i)·r for every row, then x(k) ← r: step k on a column
// j ≠ k whose r is known (row k comes out of the loop wrong and is set).
void step_column(std::size_t n, double* __restrict x, const double* __restrict m, double r, std::size_t k) {
    for (std::size_t i = 0; i < n; ++i) {
        const double product = m[i] * r;
        x[i] = x[i] - product;
    }
    x[k] = r;
}

// Columns x0 and x1 (neither k nor k + 1, in the state after step k − 1)
// through steps k and k + 1 in one pass. Row k + 1 has been exchanged for
// step k + 1 already: it is the same as exchanging it after step k, since
// step k changes rows k + 1 and p_(k+1) only through their own m0, which is
// exchanged with them. a: row k after step k; b: row k + 1 after step k,
// then scaled; every row through both steps; row k through step k + 1.
void two_steps_on_columns(std::size_t n, double* __restrict x0, double* __restrict x1, const double* __restrict m0,
                          const double* __restrict m1, double d0, double d1, std::size_t k) {
    const double a0 = x0[k] * d0;
    const double a1 = x1[k] * d0;
    const double b0 = (x0[k + 1] - m0[k + 1] * a0) * d1;
    const double b1 = (x1[k + 1] - m0[k + 1] * a1) * d1;
    for (std::size_t i = 0; i < n; ++i) {
        const double p00 = m0[i] * a0, p01 = m0[i] * a1;
        const double v0 = x0[i] - p00, v1 = x1[i] - p01;
        const double p10 = m1[i] * b0, p11 = m1[i] * b1;
        x0[i] = v0 - p10;
        x1[i] = v1 - p11;
    }
    x0[k] = a0 - m1[k] * b0;
    x1[k] = a1 - m1[k] * b1;
    x0[k + 1] = b0;
    x1[k + 1] = b1;
}

// The same for one column.
void two_steps_on_column(std::size_t n, double* __restrict x, const double* __restrict m0, const double* __restrict m1,
                         double d0, double d1, std::size_t k) {
    const double a = x[k] * d0;
    const double b = (x[k + 1] - m0[k + 1] * a) * d1;
    for (std::size_t i = 0; i < n; ++i) {
        const double p0 = m0[i] * a;
        const double v = x[i] - p0;
        const double p1 = m1[i] * b;
        x[i] = v - p1;
    }
    x[k] = a - m1[k] * b;
    x[k + 1] = b;
}

// The steps of inverse.hpp two at a time: steps k and k + 1 are both
// pivoted first (column k + 1 brought through step k for its pivot), then
// every other column takes both in one pass, two columns at a time, so that
// each value is loaded and stored once per two steps and each m once per
// two columns. Columns k and k + 1 are their steps' m until the others are
// done, and only then take their own new values. An odd last step runs
// alone.
void eliminate_in_pairs(std::size_t n, double* W, std::int32_t* pivot_row, double* pivot) {
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
        double* m0 = W + k * n;  // column k starts at k·n
        double* m1 = m0 + n;
        const std::size_t p0 = pivot_search(m0, k, n);
        pivot_row[k] = static_cast<std::int32_t>(p0);
        exchange_rows(n, W, k, p0);
        pivot[k] = m0[k];
        const double d0 = 1.0 / m0[k];
        step_column(n, m1, m0, m1[k] * d0, k);

        const std::size_t p1 = pivot_search(m1, k + 1, n);
        pivot_row[k + 1] = static_cast<std::int32_t>(p1);
        exchange_rows(n, W, k + 1, p1);
        pivot[k + 1] = m1[k + 1];
        const double d1 = 1.0 / m1[k + 1];

        double* held = nullptr;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == k || j == k + 1) continue;
            double* x = W + j * n;
            if (held == nullptr) {
                held = x;
            } else {
                two_steps_on_columns(n, held, x, m0, m1, d0, d1, k);
                held = nullptr;
            }
        }
        if (held != nullptr) two_steps_on_column(n, held, m0, m1, d0, d1, k);

        // Column k: its own step, then step k + 1 (m1 still column k + 1);
        // then column k + 1: its own step.
        for (std::size_t i = 0; i < n; ++i) m0[i] = -(m0[i] * d0);
        m0[k] = d0;
        step_column(n, m0, m1, m0[k + 1] * d1, k + 1);
        for (std::size_t i = 0; i < n; ++i) m1[i] = -(m1[i] * d1);
        m1[k + 1] = d1;
    }
    if (k < n) {  // the last step of an odd order
        double* m = W + k * n;
        const std::size_t p = pivot_search(m, k, n);
        pivot_row[k] = static_cast<std::int32_t>(p);
        exchange_rows(n, W, k, p);
        pivot[k] = m[k];
        const double d = 1.0 / m[k];
        for (std::size_t j = 0; j < n; ++j)
            if (j != k) step_column(n, W + j * n, m, W[k + j * n] * d, k);
        for (std::size_t i = 0; i < n; ++i) m[i] = -(m[i] * d);
        m[k] = d;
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
    const std::size_t p = pivot_search(x, s, n);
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
        for (std::size_t c = 0; c < NC; ++c) {
            double v = xc[c][i];
            for (std::size_t t = 0; t < S; ++t) {
                const double product = mt[t][i] * rt[c][t];
                v = v - product;
            }
            xc[c][i] = v;
        }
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

// Columns j[0..NC), each in the state after panel step from − 1, brought
// through panel steps from..to−1 (to − from ≤ block) in one pass: the
// exchanges; the values r of their pivot rows after their own steps (the
// row of step t is first taken through the steps before t, then scaled by
// d); every row through all the steps at once; then each pivot row through
// the steps after its own. Every value gets the operations of the plain
// steps, in their order; the columns are independent and interleaved.
template <std::size_t NC>
void apply_steps(const Panel& e, const std::size_t* j, std::size_t from, std::size_t to) {
    if (from >= to) return;
    const std::size_t c = to - from;
    const std::size_t first = e.k0 + from;  // pivot row of the first of these steps
    double* x[NC];
    for (std::size_t q = 0; q < NC; ++q) x[q] = e.column(j[q]);
    for (std::size_t t = 0; t < c; ++t) {
        const std::size_t p = static_cast<std::size_t>(e.pivot_row[first + t]);
        for (std::size_t q = 0; q < NC; ++q) std::swap(x[q][first + t], x[q][p]);
    }
    const double* m[block];
    double r[NC][block];
    for (std::size_t t = 0; t < c; ++t) m[t] = e.m(from + t);
    for (std::size_t t = 0; t < c; ++t) {
        for (std::size_t q = 0; q < NC; ++q) {
            double v = x[q][first + t];
            for (std::size_t u = 0; u < t; ++u) {
                const double product = m[u][first + t] * r[q][u];
                v = v - product;
            }
            r[q][t] = v * e.d[first + t];
        }
    }
    // The pivot rows come out of this wrong and are set just below.
    subtract_steps<NC>(c, e.n, x, m, r);
    for (std::size_t t = 0; t < c; ++t) {
        for (std::size_t q = 0; q < NC; ++q) {
            double v = r[q][t];
            for (std::size_t u = t + 1; u < c; ++u) {
                const double product = m[u][first + t] * r[q][u];
                v = v - product;
            }
            x[q][first + t] = v;
        }
    }
}

void apply_steps(const Panel& e, std::size_t j, std::size_t from, std::size_t to) { apply_steps<1>(e, &j, from, to); }

// The panel's steps on the panel's own columns, in blocks: each column of a
// block is brought through the block's earlier steps and takes its own;
// then every other column of the panel, and the block's columns through
// the block's later steps.
void eliminate_panel(const Panel& e) {
    for (std::size_t s0 = 0; s0 < e.width; s0 += block) {
        const std::size_t s1 = std::min(e.width, s0 + block);
        for (std::size_t u = s0; u < s1; ++u) {
            apply_steps(e, e.k0 + u, s0, u);
            pivot_step(e, u);
        }
        // The other columns of the panel, two at a time.
        std::size_t pair[2], held = 0;
        for (std::size_t u = 0; u < e.width; ++u) {
            if (u >= s0 && u < s1) continue;
            pair[held++] = e.k0 + u;
            if (held == 2) {
                apply_steps<2>(e, pair, s0, s1);
                held = 0;
            }
        }
        if (held == 1) apply_steps<1>(e, pair, s0, s1);
        for (std::size_t u = s0; u < s1; ++u) apply_steps(e, e.k0 + u, u + 1, s1);
    }
}

// The panel's steps brought to every column outside it, as apply_steps does
// for one column, group columns at a time, with the path's column step
// (s ← s − Σ r(k)·X(:, k) over k descending, numeric/products.hpp).
//
// R (width × group): row (width − 1 − u) holds pivot row k0 + u of the
// group's columns, so that the steps run in increasing order where the
// column step descends. The values r of the pivot rows: row u less the
// rows of the earlier steps times their m in row k0 + u, scaled by d, for
// all columns of the group at once; every row of the columns through all
// the panel's steps, against the m; then each pivot row through the later
// steps, in place (row u is not read again once its own is done).
void update_outside(const Panel& e, const KernelPath& path, double* R) {
    const std::size_t n = e.n, w = e.width, k0 = e.k0;
    const std::ptrdiff_t ldm = static_cast<std::ptrdiff_t>(n);
    const std::ptrdiff_t ldr = static_cast<std::ptrdiff_t>(group);
    auto row_of = [&](std::size_t u) { return R + (w - 1 - u) * group; };
    auto run = [&](std::size_t j0, std::size_t j1) {
        for (std::size_t g0 = j0; g0 < j1; g0 += group) {
            const std::size_t cols = std::min(group, j1 - g0);
            for (std::size_t jj = 0; jj < cols; ++jj) {
                double* x = e.column(g0 + jj);
                for (std::size_t u = 0; u < w; ++u) std::swap(x[k0 + u], x[e.pivot_row[k0 + u]]);
                for (std::size_t u = 0; u < w; ++u) row_of(u)[jj] = x[k0 + u];
            }
            for (std::size_t u = 0; u < w; ++u) {
                double* row = row_of(u);
                // Earlier steps u − 1..0 are rows w − u..w − 1 of R; their m in
                // row k0 + u are columns w − u..w − 1 of M.
                if (u > 0)
                    subtract_products_descending_on(path, cols, u, e.M + (k0 + u) + (w - u) * n, ldm, row_of(u - 1),
                                                    ldr, row);
                const double d = e.d[k0 + u];
                for (std::size_t jj = 0; jj < cols; ++jj) row[jj] = row[jj] * d;
            }
            // Column k of M and row k of R both belong to step w − 1 − k. The
            // pivot rows come out of this wrong and are set below.
            for (std::size_t i0 = 0; i0 < n; i0 += row_block) {
                const std::size_t rows = std::min(row_block, n - i0);
                for (std::size_t jj = 0; jj < cols; ++jj)
                    subtract_products_descending_on(path, rows, w, R + jj, ldr, e.M + i0, ldm, e.column(g0 + jj) + i0);
            }
            // Later steps w − 1..u + 1 are rows 0..w − 2 − u of R, their m in
            // row k0 + u columns 0..w − 2 − u of M.
            for (std::size_t u = 0; u + 1 < w; ++u)
                subtract_products_descending_on(path, cols, w - 1 - u, e.M + (k0 + u), ldm, R, ldr, row_of(u));
            for (std::size_t jj = 0; jj < cols; ++jj) {
                double* x = e.column(g0 + jj);
                for (std::size_t u = 0; u < w; ++u) x[k0 + u] = row_of(u)[jj];
            }
        }
    };
    run(0, k0);
    run(k0 + w, n);
}

// ‖X‖₁: the largest column sum of |x|, each summed down its column in
// increasing row order from +0.0; NaN once any column sum is NaN. Four
// columns at a time, so that four sums are in flight.
double norm1(std::size_t n, const double* X) {
    double largest = 0.0;
    auto keep = [&](double s) {
        if (s > largest || std::isnan(s)) largest = std::isnan(largest) ? largest : s;
    };
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const double* x0 = X + j * n;
        const double* x1 = x0 + n;
        const double* x2 = x1 + n;
        const double* x3 = x2 + n;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            s0 = s0 + std::fabs(x0[i]);
            s1 = s1 + std::fabs(x1[i]);
            s2 = s2 + std::fabs(x2[i]);
            s3 = s3 + std::fabs(x3[i]);
        }
        keep(s0);
        keep(s1);
        keep(s2);
        keep(s3);
    }
    for (; j < n; ++j) {
        const double* x = X + j * n;
        double s = 0.0;
        for (std::size_t i = 0; i < n; ++i) s = s + std::fabs(x[i]);
        keep(s);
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
    if (&path == &reference_path()) {
        multipliers_.resize(n);
    } else if (n > small_max) {
        multipliers_.resize(n * panel_width);
        pivot_rows_.resize(panel_width * group);
    }
}

double GeneralInverse::invert(const double* A, double* Ainv) {
    const std::size_t n = static_cast<std::size_t>(order_);
    const double anorm = norm1(n, A);
    std::memcpy(Ainv, A, n * n * sizeof(double));

    if (path_ == &reference_path()) {
        eliminate_plain(n, Ainv, pivot_row_.data(), pivot_.data(), multipliers_.data());
    } else if (n <= small_max) {
        eliminate_in_pairs(n, Ainv, pivot_row_.data(), pivot_.data());
    } else {
        Panel e{n, Ainv, pivot_row_.data(), pivot_.data(), reciprocal_.data(), multipliers_.data(), 0, n};
        {
            for (std::size_t k0 = 0; k0 < n; k0 += panel_width) {
                e.k0 = k0;
                e.width = std::min(panel_width, n - k0);
                eliminate_panel(e);
                update_outside(e, *path_, pivot_rows_.data());
            }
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
// taken only when asked for.
double GeneralInverse::log_abs_determinant() const {
    double sum = 0.0;
    for (const double u : pivot_) sum = sum + std::log(std::fabs(u));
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

double invert_reported(GeneralInverse& inverse, const double* A, double* Ainv, const MatrixSite& site,
                       Diagnostics& diagnostics) {
    const double rcond = inverse.invert(A, Ainv);
    diagnostics.inverted(site, rcond);
    if (is_ill_conditioned(rcond)) diagnostics.warn(WarningKind::IllConditioned, messages::ill_conditioned(rcond));
    return rcond;
}

}  // namespace tvp
