#include "numeric/finite_scan.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "numeric/threads.hpp"

namespace tvp {
namespace {

// Where the period of an element sits in a shape: in its rows ((T+1) × c,
// row t+1 is period t), in its last extent (n × T, K × K × T: the last
// index + 1 is the period), or nowhere (an array of the whole call).
enum class PeriodAxis { none, rows, last };

PeriodAxis period_axis(const ArrayShape& shape) {
    if (shape.rows == Extent::T_plus_1) return PeriodAxis::rows;
    const Extent extents[3] = {shape.rows, shape.cols, shape.slices};
    Extent last = Extent::none;
    for (Extent e : extents)
        if (e != Extent::none) last = e;
    return last == Extent::T ? PeriodAxis::last : PeriodAxis::none;
}

const char* what_it_is(double x) { return std::isnan(x) ? "a NaN" : x > 0 ? "an Inf" : "a -Inf"; }

// Whether x[0, count) is all finite, count a multiple of 8: x − x is +0.0
// for a finite x and NaN for a NaN, an Inf or a -Inf, and a NaN stays in a
// sum. Eight independent sums, so that the compiler can keep them in
// vector registers: no branch per element, at the speed of reading x.
bool all_finite_8(const double* x, std::size_t count) {
    double sum[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (std::size_t e = 0; e < count; e += 8)
        for (std::size_t l = 0; l < 8; ++l) sum[l] = sum[l] + (x[e + l] - x[e + l]);
    double all = 0.0;
    for (double v : sum) all = all + v;
    return all == 0.0;
}

// The first element of x[begin, end) that is a NaN, an Inf or a -Inf, or
// end, on the calling thread: whole blocks are tested at once, and only a
// block that holds one is searched element by element.
std::size_t first_non_finite_here(const double* x, std::size_t begin, std::size_t end) {
    constexpr std::size_t block = 512;
    std::size_t b = begin;
    for (; end - b >= block; b += block)
        if (!all_finite_8(x + b, block)) break;
    for (; b < end; ++b)
        if (!std::isfinite(x[b])) return b;
    return end;
}

// The same, the range split into parts on the pool's threads when it is
// large enough to repay the hand-over (a part reads at least
// scan_part_elements); the lowest part that holds one decides.
constexpr std::size_t scan_part_elements = std::size_t(1) << 18;

std::size_t first_non_finite(const double* x, std::size_t begin, std::size_t end) {
    const std::size_t count = end - begin;
    const std::size_t parts = std::min<std::size_t>(thread_count(), count / scan_part_elements);
    if (parts <= 1 || !pool_can_help()) return first_non_finite_here(x, begin, end);
    const std::size_t share = (count + parts - 1) / parts;
    std::vector<std::size_t> found(parts, end);  // what part k found
    run_parts(static_cast<unsigned>(parts), [&](unsigned k) {
        const std::size_t from = begin + k * share, to = std::min(end, from + share);
        if (from >= to) return;
        const std::size_t e = first_non_finite_here(x, from, to);
        if (e < to) found[k] = e;  // `to` means none in this part
    });
    for (std::size_t e : found)
        if (e != end) return e;
    return end;
}

// The element of `in` found first (count when none): for a (T+1)-row array
// the smallest row over all its columns (the lowest column on a tie), else
// the first in column-major order, which is period order. Elements of
// periods before in.first_period are not read, nor, with
// last_slice_upper_only, those below the diagonal of the last period's
// slice (of the whole array, for an array of the whole call).
std::size_t first_found(const ReadInput& in, const ModelDims& dims, const ShapeSizes& s, PeriodAxis axis) {
    const std::size_t rows = s.size[0], cols = s.size[1];
    const std::size_t count = s.elements();
    const double* x = in.view.data;
    const std::size_t first = static_cast<std::size_t>(in.first_period);
    if (axis == PeriodAxis::rows) {
        // Row i+1 is period i: rows first..rows−1 of every column, each
        // column's rows contiguous; a later column can only win with a
        // smaller row.
        std::size_t best_row = rows, found = count;
        for (std::size_t c = 0; c < count / rows && best_row > first; ++c) {
            const std::size_t column = c * rows;
            const std::size_t e = first_non_finite(x, column + first, column + best_row);
            if (e < column + best_row) best_row = e - column, found = e;
        }
        return found;
    }
    if (axis == PeriodAxis::none && !in.last_slice_upper_only) return first_non_finite(x, 0, count);
    std::size_t last = 0;  // where the slice read by its upper triangle starts
    if (axis == PeriodAxis::last) {
        // Period t (1-based) is the t-th block of count / T elements.
        const std::size_t T = static_cast<std::size_t>(dims.T), per_period = count / T;
        if (first > T) return count;
        const std::size_t begin = (first - 1) * per_period;
        last = (T - 1) * per_period;
        if (!in.last_slice_upper_only) return first_non_finite(x, begin, count);
        const std::size_t e = first_non_finite(x, begin, last);
        if (e < last) return e;
    }
    // The last period's elements (for an array of the whole call, all of
    // them) by columns of `rows`: column j reads rows 0..j only (i ≤ j).
    for (std::size_t column = last; column < count; column += rows) {
        const std::size_t j = (column / rows) % cols;
        const std::size_t upper = column + (j + 1 < rows ? j + 1 : rows);
        const std::size_t found = first_non_finite(x, column, upper);
        if (found < upper) return found;
    }
    return count;
}

}  // namespace

bool warn_if_non_finite(Diagnostics& diagnostics, const ModelDims& dims, const ReadInput& in) {
    const ShapeSizes s = shape_sizes(dims, in.shape);
    const std::size_t rows = s.size[0], cols = s.size[1];
    const PeriodAxis axis = period_axis(in.shape);
    const std::size_t count = s.elements();
    const std::size_t per_period = axis == PeriodAxis::last ? count / static_cast<std::size_t>(dims.T) : count;
    const std::size_t found = first_found(in, dims, s, axis);
    if (found == count) return false;

    const std::size_t i = found % rows, j = (found / rows) % cols, k = found / (rows * cols);
    std::string where = std::string(in.shape.name) + "(" + std::to_string(i + 1);
    if (s.rank >= 2) where += ", " + std::to_string(j + 1);
    if (s.rank >= 3) where += ", " + std::to_string(k + 1);
    where += ")";
    std::string text = std::string(in.shape.name) + " holds " + what_it_is(in.view[found]);
    if (axis == PeriodAxis::rows) text += " in period " + std::to_string(i);  // row i+1 is period i
    if (axis == PeriodAxis::last) text += " in period " + std::to_string(found / per_period + 1);
    text += ", at " + where + "; the call goes on, and what depends on it will not be finite.";
    diagnostics.warn(WarningKind::NonFinite, text);
    return true;
}

bool warn_first_non_finite(Diagnostics& diagnostics, const ModelDims& dims, std::initializer_list<ReadInput> inputs) {
    for (const ReadInput& in : inputs)
        if (warn_if_non_finite(diagnostics, dims, in)) return true;
    return false;
}

}  // namespace tvp
