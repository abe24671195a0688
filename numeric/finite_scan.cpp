#include "numeric/finite_scan.hpp"

#include <cmath>
#include <string>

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

}  // namespace

bool warn_first_non_finite(Diagnostics& diagnostics, const ModelDims& dims, std::initializer_list<ReadInput> inputs) {
    for (const ReadInput& in : inputs) {
        const ShapeSizes s = shape_sizes(dims, in.shape);
        const std::size_t rows = s.size[0], cols = s.size[1];
        const PeriodAxis axis = period_axis(in.shape);
        const std::size_t count = s.elements();
        const std::size_t per_period = axis == PeriodAxis::last ? count / static_cast<std::size_t>(dims.T) : count;
        // The element found first: for a (T+1)-row array the smallest row
        // over all its columns, else the first in column-major order.
        std::size_t found = count;
        for (std::size_t e = 0; e < count; ++e) {
            const std::size_t i = e % rows, j = (e / rows) % cols;
            // Row i+1 of a (T+1)-row array is period i; slice e / per_period
            // of a period-last array is period e / per_period + 1.
            const std::size_t period = axis == PeriodAxis::rows ? i : axis == PeriodAxis::last ? e / per_period + 1 : 0;
            if (axis != PeriodAxis::none && period < static_cast<std::size_t>(in.first_period)) continue;
            const bool last_slice = axis == PeriodAxis::none || period == static_cast<std::size_t>(dims.T);
            if (in.last_slice_upper_only && last_slice && i > j) continue;
            if (std::isfinite(in.view[e])) continue;
            if (found == count || (axis == PeriodAxis::rows && i < found % rows)) found = e;
            if (axis != PeriodAxis::rows) break;  // column-major order is period order
        }
        if (found == count) continue;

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
    return false;
}

}  // namespace tvp
