// The golden inverses: for a few dozen matrices built from seeds
// (test_matrices.hpp), the bits of the inverse and of its estimate as the
// elimination of numeric/inverse.hpp gives them, checked on every kernel
// path and thread count. A change of these bits must be deliberate: a new
// table, inverse_fixture.inc, written by the disabled test below, and a
// line in CHANGELOG.md:
//
//   core_tests --gtest_also_run_disabled_tests --gtest_filter=InverseFixture.DISABLED_Print
//     | grep '^    {' > tests/cpp/inverse_fixture.inc      (one command line)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bits.hpp"
#include "numeric/failure.hpp"
#include "numeric/inverse.hpp"
#include "numeric/kernel_paths.hpp"
#include "numeric/threads.hpp"
#include "test_matrices.hpp"

namespace tvp {
namespace {

using test::bits;

enum class Kind { random, spd, graded, near_singular };

struct Golden {
    Kind kind;
    std::size_t n;
    std::uint64_t seed;
    std::uint64_t digest;       // FNV-1a over the inverse's bit patterns, column-major
    std::uint64_t first, last;  // bits of A⁻¹(1, 1) and A⁻¹(n, n)
    std::uint64_t rcond;        // bits of the estimate
};

test::Square build(Kind kind, std::size_t n, std::uint64_t seed) {
    switch (kind) {
    case Kind::random: return test::random_matrix(n, seed);
    case Kind::spd: return test::spd_matrix(n, seed);
    case Kind::graded: return test::graded(n, 30, -20, seed);
    case Kind::near_singular: return test::near_singular(n, 1e-12, seed);
    }
    return {};
}

const char* name(Kind kind) {
    switch (kind) {
    case Kind::random: return "random";
    case Kind::spd: return "spd";
    case Kind::graded: return "graded";
    case Kind::near_singular: return "near_singular";
    }
    return "?";
}

// FNV-1a, 64 bits, over each pattern's eight bytes from the lowest up.
std::uint64_t digest(const std::vector<double>& x) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const double v : x) {
        std::uint64_t b = bits(v);
        for (int byte = 0; byte < 8; ++byte, b >>= 8) h = (h ^ (b & 0xff)) * 0x100000001b3ULL;
    }
    return h;
}

struct Result {
    std::uint64_t digest, first, last, rcond;
};

Result invert(Kind kind, std::size_t n, std::uint64_t seed, const KernelPath& path) {
    const test::Square A = build(kind, n, seed);
    GeneralInverse inverse(static_cast<std::int32_t>(n), path);
    std::vector<double> X(n * n);
    const double rcond = inverse.invert(A.data(), X.data());
    return {digest(X), bits(X.front()), bits(X.back()), bits(rcond)};
}

// Orders 1–40 and about the switches of grouping (48/49, panels of 32),
// 105 and 203; nonsymmetric, symmetric positive definite, graded rows and
// columns, near singular (the last two with estimates from 5e-14 down to
// below 2^-52).
const Golden golden[] = {
#include "inverse_fixture.inc"
};

TEST(InverseFixture, EveryPathAndThreadCountGivesTheGoldenBits) {
    ASSERT_GE(sizeof golden / sizeof golden[0], 30u);
    for (const Golden& g : golden) {
        SCOPED_TRACE(std::string(name(g.kind)) + ", order " + std::to_string(g.n));
        for (const KernelPath* path : usable_paths()) {
            for (unsigned threads : {1u, 3u, 8u}) {
                SCOPED_TRACE(std::string(path->name) + ", " + std::to_string(threads) + " threads");
                set_thread_count(threads);
                const Result r = invert(g.kind, g.n, g.seed, *path);
                EXPECT_EQ(r.first, g.first);
                EXPECT_EQ(r.last, g.last);
                EXPECT_EQ(r.rcond, g.rcond);
                EXPECT_EQ(r.digest, g.digest);
            }
        }
    }
    set_thread_count(0);
}

// Prints the table from the plain steps (the reference path).
TEST(InverseFixture, DISABLED_Print) {
    struct Spec {
        Kind kind;
        std::size_t n;
    };
    std::vector<Spec> specs;
    for (std::size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 16, 21, 24, 31, 33, 39, 40, 48, 49, 64, 105, 203})
        specs.push_back({Kind::random, n});
    for (std::size_t n : {3, 7, 21, 39, 105, 203}) specs.push_back({Kind::spd, n});
    for (std::size_t n : {5, 21, 40, 105}) specs.push_back({Kind::graded, n});
    for (std::size_t n : {3, 21, 40, 203}) specs.push_back({Kind::near_singular, n});
    for (const Spec& s : specs) {
        const std::uint64_t seed = 1000 + 10 * s.n + static_cast<std::uint64_t>(s.kind);
        const Result r = invert(s.kind, s.n, seed, reference_path());
        std::printf("    {Kind::%s, %zu, %llu, 0x%016llxULL, 0x%016llxULL, 0x%016llxULL, 0x%016llxULL},\n",
                    name(s.kind), s.n, static_cast<unsigned long long>(seed), static_cast<unsigned long long>(r.digest),
                    static_cast<unsigned long long>(r.first), static_cast<unsigned long long>(r.last),
                    static_cast<unsigned long long>(r.rcond));
    }
}

}  // namespace
}  // namespace tvp
