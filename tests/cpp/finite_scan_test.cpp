// The scan for non-finite inputs on arrays large enough for its blocks and
// its parts on several threads: the element it names is the one an
// element-by-element walk in the scan's order finds, wherever the NaNs and
// Infs sit against the block and part boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "filter/forward_filter.hpp"
#include "numeric/finite_scan.hpp"
#include "numeric/threads.hpp"
#include "quorvel/quorvel.hpp"
#include "recorders.hpp"
#include "vexlo/vexlo.hpp"

namespace tvp {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The element an element-by-element walk finds, as "X(i, j, k)" (1-based),
// or "" for none: column-major order, skipping periods before
// first_period and, with upper_only, the strict lower triangle of the last
// slice; for a (T+1)-row array the smallest row over all columns, the
// lowest column on a tie.
std::string walk(const std::vector<double>& x, const ArrayShape& shape, std::size_t rows, std::size_t cols,
                 std::size_t T, std::size_t first_period, bool upper_only) {
    const bool by_rows = shape.rows == Extent::T_plus_1;
    const bool period_last =
        !by_rows && (shape.slices == Extent::T || (shape.slices == Extent::none && shape.cols == Extent::T));
    const std::size_t per_period = period_last ? x.size() / T : x.size();
    std::size_t found = x.size();
    for (std::size_t e = 0; e < x.size(); ++e) {
        const std::size_t i = e % rows, j = (e / rows) % cols;
        const std::size_t period = by_rows ? i : period_last ? e / per_period + 1 : 0;
        if ((by_rows || period_last) && period < first_period) continue;
        if (upper_only && period == T && i > j) continue;
        if (std::isfinite(x[e])) continue;
        if (found == x.size() || (by_rows && i < found % rows)) found = e;
        if (!by_rows) break;
    }
    if (found == x.size()) return "";
    std::string where = std::string(shape.name) + "(" + std::to_string(found % rows + 1);
    if (shape.cols != Extent::one && shape.cols != Extent::none)
        where += ", " + std::to_string(found / rows % cols + 1);
    if (shape.slices != Extent::none) where += ", " + std::to_string(found / (rows * cols) + 1);
    return where + ")";
}

TEST(FiniteScan, NamesTheElementAWalkFindsOnLargeArrays) {
    // K = 105, T = 60: a K × K × T array holds 661,500 elements, several
    // parts of the scan and many of its blocks of 512.
    const ModelDims dims = model_dims(60, 5, 4);
    const std::size_t K = 105, T = 60, KK = K * K;
    struct Case {
        const char* what;
        const ArrayShape& shape;
        std::int32_t first_period;
        bool upper_only;
        std::vector<std::pair<std::size_t, double>> put;  // element, value
    };
    const Case cases[] = {
        {"all finite", shapes::Ptt, 1, false, {}},
        {"the first element", shapes::Ptt, 1, false, {{0, nan}}},
        {"the last element of a block, and a later one", shapes::Ptt, 1, false, {{511, inf}, {600000, nan}}},
        {"the first element of a block", shapes::Ptt, 1, false, {{512 * 300, -inf}}},
        {"late in a later part, with one earlier in the same part",
         shapes::Ptt,
         1,
         false,
         {{450000, nan}, {660000, inf}}},
        {"the last element", shapes::Ptt, 1, false, {{60 * KK - 1, inf}}},
        {"period 1 skipped: the one of period 2 is named", shapes::Ptt1, 2, false, {{5, nan}, {KK + 7, inf}}},
        {"below the last slice's diagonal skipped, on it named",
         shapes::Ptt,
         1,
         true,
         {{59 * KK + 1, nan}, {59 * KK + 3 * K + 3, inf}}},
        {"only below the last slice's diagonal: none", shapes::Ptt, 1, true, {{59 * KK + 1, nan}, {60 * KK - 2, nan}}},
        {"rows: the smallest row wins over an earlier column",
         shapes::V,
         2,
         false,
         {{5 * 61 + 40, nan}, {90 * 61 + 3, inf}, {100 * 61 + 3, nan}}},
        {"rows: row 1 is never read", shapes::V, 2, false, {{0, nan}, {61 * 104, inf}}},
        {"a whole-call array", shapes::P0, 1, false, {{K * 50 + 17, nan}, {K * 80, inf}}},
    };
    for (unsigned threads : {1u, 8u}) {
        set_thread_count(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            const ShapeSizes s = shape_sizes(dims, c.shape);
            std::vector<double> x(s.elements(), 0.25);
            for (const auto& [e, v] : c.put) x[e] = v;
            const std::string expected =
                walk(x, c.shape, s.size[0], s.size[1], T, static_cast<std::size_t>(c.first_period), c.upper_only);
            test::WarningRecorder recorder;
            const bool warned =
                warn_first_non_finite(recorder, dims, {{ConstDoubles(x), c.shape, c.first_period, c.upper_only}});
            EXPECT_EQ(warned, !expected.empty());
            ASSERT_EQ(recorder.warnings.size(), expected.empty() ? 0u : 1u);
            if (!expected.empty()) {
                EXPECT_NE(recorder.warnings[0].second.find("at " + expected + ";"), std::string::npos)
                    << recorder.warnings[0].second << " instead of " << expected;
            }
        }
    }
    set_thread_count(0);
}

}  // namespace
}  // namespace tvp
