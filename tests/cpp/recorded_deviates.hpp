// Deviate sources for the sampler tests: a recorded sequence that notes
// every request, and the deviates of a seeded stream as a vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "numeric/normal_stream.hpp"

namespace tvp::test {

// Hands out a recorded sequence in the order asked for and notes the size of
// every request. Beyond the recording it gives NaN, so a sampler that takes
// too many deviates shows it in its draw as well as in `taken`.
class RecordedDeviates final : public DeviateSource {
public:
    explicit RecordedDeviates(std::vector<double> values) : values_(std::move(values)) {}
    void fill(double* out, std::size_t count) override {
        blocks.push_back(count);
        for (std::size_t i = 0; i < count; ++i, ++taken)
            out[i] = taken < values_.size() ? values_[taken] : std::numeric_limits<double>::quiet_NaN();
    }
    std::size_t taken = 0;
    std::vector<std::size_t> blocks;

private:
    std::vector<double> values_;
};

inline std::vector<double> normal_deviates(std::size_t count, std::uint64_t seed) {
    NormalStream stream(seed);
    std::vector<double> v(count);
    stream.fill(v.data(), count);
    return v;
}

}  // namespace tvp::test
