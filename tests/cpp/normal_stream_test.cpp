// The normal stream: fixed bits for a seed, reseeding, the logarithm it is
// built on, and the distribution of its deviates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "bits.hpp"
#include "numeric/normal_stream.hpp"

namespace tvp {
namespace {

using test::bits;

// Distance in units in the last place between two finite doubles.
std::uint64_t ulps(double a, double b) {
    auto key = [](double x) {
        const std::int64_t i = static_cast<std::int64_t>(bits(x));
        return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
    };
    const std::int64_t d = key(a) - key(b);
    return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

TEST(NaturalLog, FixedBitsAndSpecialValues) {
    // The correctly rounded values, which this logarithm gives too; any
    // change of its evaluation (a fused multiply-add, another split of ln 2)
    // shows here first.
    struct Case {
        double x;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {1.0, 0x0000000000000000ull},
        {0.5, 0xbfe62e42fefa39efull},
        {0.1, 0xc0026bb1bbb55515ull},
        {0.75, 0xbfd269621134db92ull},
        {1e-300, 0xc085963447f87fb5ull},
        {4.9406564584124654e-324, 0xc0874385446d71c3ull},
        {0x1.fffffffffffffp-1, 0xbca0000000000000ull},
        {0x1.0000000000001p0, 0x3cafffffffffffffull},
        {1e300, 0x4085963447f87fb5ull},
    };
    for (const Case& c : cases) EXPECT_EQ(bits(natural_log(c.x)), c.expected) << c.x;

    EXPECT_EQ(natural_log(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(natural_log(-0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(natural_log(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(natural_log(-1.0)));
    EXPECT_TRUE(std::isnan(natural_log(std::numeric_limits<double>::quiet_NaN())));
}

TEST(NaturalLog, WithinOneUlpOfTheLibraryLog) {
    // Uniforms on [0.5, 1.5), where the polar method takes most logarithms,
    // and values spread over every binary exponent, subnormals included.
    std::mt19937_64 gen(7);
    std::uint64_t worst = 0;
    for (int i = 0; i < 400000; ++i) {
        const double u = static_cast<double>(gen() >> 11) * 0x1p-53;
        const double x = i % 2 ? std::ldexp(u + 0.5, -static_cast<int>(gen() % 1100) + 60) : u + 0.5;
        worst = std::max(worst, ulps(natural_log(x), std::log(x)));
    }
    EXPECT_LE(worst, 1u);
}

TEST(NaturalExp, FixedBitsAndSpecialValues) {
    // The correctly rounded values (from a 50-digit decimal exponential),
    // which this exponential gives too, but for e itself: one ulp above
    // (…769 rounded). A change of its evaluation (a fused multiply-add,
    // another reduction) shows here first. The last ones are near the
    // overflow bound, in the subnormal range and at an argument whose result
    // is 1 + a few ulps.
    struct Case {
        double x;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {1.0, 0x4005bf0a8b14576aull},    {-1.0, 0x3fd78b56362cef38ull},   {0.5, 0x3ffa61298e1e069cull},
        {-0.1, 0x3fecf46d99d52b3aull},   {10.0, 0x40d5829dcf950560ull},   {-4.0, 0x3f92c155b8213cf4ull},
        {700.0, 0x7f0d945df4f8ec8eull},  {709.78, 0x7fefe9ce5c4c52b4ull}, {-708.5, 0x000e6cf6d08897acull},
        {-740.0, 0x0000000000000055ull}, {1e-10, 0x3ff000000006df38ull},
    };
    for (const Case& c : cases) EXPECT_EQ(bits(natural_exp(c.x)), c.expected) << c.x;

    EXPECT_EQ(bits(natural_exp(0.0)), bits(1.0));
    EXPECT_EQ(bits(natural_exp(-0.0)), bits(1.0));
    EXPECT_EQ(natural_exp(710.0), std::numeric_limits<double>::infinity());
    EXPECT_EQ(natural_exp(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_EQ(bits(natural_exp(-746.0)), bits(0.0));
    EXPECT_EQ(bits(natural_exp(-std::numeric_limits<double>::infinity())), bits(0.0));
    EXPECT_TRUE(std::isnan(natural_exp(std::numeric_limits<double>::quiet_NaN())));
}

TEST(NaturalExp, WithinOneUlpOfTheLibraryExp) {
    // Arguments where the sampler takes most exponentials (−40 to 1: the
    // uniforms and the mixture weights) and spread over the whole range,
    // subnormal results included.
    std::mt19937_64 gen(11);
    std::uint64_t worst = 0;
    for (int i = 0; i < 400000; ++i) {
        const double u = static_cast<double>(gen() >> 11) * 0x1p-53;
        const double x = i % 2 ? -1454.0 * u + 709.0 : -41.0 * u + 1.0;
        worst = std::max(worst, ulps(natural_exp(x), std::exp(x)));
    }
    EXPECT_LE(worst, 1u);
}

TEST(NaturalExp, ManyAtATimeGiveTheBitsOfOneAtATime) {
    // Runs of every length up to 11 (whole groups of four and the rest),
    // with the special values, the bounds and their neighbours, subnormal and
    // overflowing results among ordinary arguments, so that a group holding
    // one of them and groups without any both occur.
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0,
                               -0.0,
                               inf,
                               -inf,
                               std::numeric_limits<double>::quiet_NaN(),
                               709.782712893384,
                               std::nextafter(709.782712893384, inf),
                               -745.1332191019412,
                               std::nextafter(-745.1332191019412, -inf),
                               -708.5,
                               -740.0,
                               709.78,
                               1e-10};
    std::mt19937_64 gen(23);
    std::vector<double> x;
    for (int i = 0; i < 4000; ++i) {
        const double u = static_cast<double>(gen() >> 11) * 0x1p-53;
        x.push_back(i % 7 == 0 ? specials[(i / 7) % std::size(specials)] : i % 2 ? -1460.0 * u + 712.0 : -41.0 * u);
    }
    for (std::size_t length = 0; length <= 11; ++length)
        for (std::size_t start = 0; start + length <= x.size(); start += 13) {
            std::vector<double> out(length);
            natural_exp_each(x.data() + start, out.data(), length);
            for (std::size_t i = 0; i < length; ++i)
                ASSERT_EQ(bits(out[i]), bits(natural_exp(x[start + i]))) << "x = " << x[start + i];
        }
    std::vector<double> in_place(x);
    natural_exp_each(in_place.data(), in_place.data(), in_place.size());
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(bits(in_place[i]), bits(natural_exp(x[i]))) << x[i];
}

TEST(NaturalLog, ManyAtATimeGiveTheBitsOfOneAtATime) {
    // Runs of every length up to 11, with zeros, negatives, subnormals, the
    // largest and smallest normals, ∞ and NaN among ordinary arguments on
    // both sides of √2 in their binades, so that a group holding one of them
    // and groups without any both occur.
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0,
                               -0.0,
                               -1.0,
                               inf,
                               -inf,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::denorm_min(),
                               0x1p-1030,
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::max(),
                               1.0,
                               1.4142135623730951,
                               std::nextafter(1.4142135623730951, 2.0)};
    std::mt19937_64 gen(29);
    std::vector<double> x;
    for (int i = 0; i < 4000; ++i) {
        const double u = static_cast<double>(gen() >> 11) * 0x1p-53;
        x.push_back(i % 7 == 0 ? specials[(i / 7) % std::size(specials)]
                    : i % 2    ? std::ldexp(1.0 + u, static_cast<int>(gen() % 2000) - 1000)
                               : u);
    }
    for (std::size_t length = 0; length <= 11; ++length)
        for (std::size_t start = 0; start + length <= x.size(); start += 13) {
            std::vector<double> out(length);
            natural_log_each(x.data() + start, out.data(), length);
            for (std::size_t i = 0; i < length; ++i) {
                const double expected = natural_log(x[start + i]);
                ASSERT_TRUE(bits(out[i]) == bits(expected) || (std::isnan(out[i]) && std::isnan(expected)))
                    << "x = " << x[start + i];
            }
        }
}

TEST(MersenneTwister64, GivesTheOutputsOfTheStandardEngine) {
    // Several renewals of the state for seeds of every kind (zero, small,
    // the largest, chain seeds), and after a seed given again part-way
    // through a block.
    const std::uint64_t seeds[] = {
        0, 1, 42, 5489, ~std::uint64_t(0), chain_seed(2026, 0), chain_seed(2026, 7), 0x8000000000000000ull};
    for (const std::uint64_t seed : seeds) {
        MersenneTwister64 ours(seed);
        std::mt19937_64 standard(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(ours(), standard()) << "seed " << seed << ", output " << i;
        ours.seed(seed ^ 0x5DEECE66Dull);
        standard.seed(seed ^ 0x5DEECE66Dull);
        for (int i = 0; i < 700; ++i) ASSERT_EQ(ours(), standard()) << "seed given again, output " << i;
    }
}

TEST(NormalStream, ASeedFixesTheBits) {
    // The first deviates of seed 42, the same with every compiler and
    // standard library.
    const std::uint64_t expected[] = {0x3ff4b37d0b4daa8full, 0x3fe68f438d8aec29ull, 0x3fd978762f4a05dcull,
                                      0xbfe25efc127557c4ull, 0x3ff1e599fb914974ull, 0xbffe81c87dfcf307ull};
    NormalStream stream(42);
    for (std::uint64_t e : expected) EXPECT_EQ(bits(stream.next()), e);
}

TEST(NormalStream, ReseedDiscardsTheSpareAndFillContinues) {
    NormalStream fresh(9);
    std::vector<double> reference(7);
    fresh.fill(reference.data(), reference.size());

    NormalStream stream(1);
    std::vector<double> scratch(3);  // odd: a spare deviate is left over
    stream.fill(scratch.data(), scratch.size());
    stream.reseed(9);
    std::vector<double> got(7);
    stream.fill(got.data(), 2);  // blocks of any size continue one sequence
    stream.fill(got.data() + 2, 5);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(bits(got[i]), bits(reference[i])) << i;
}

TEST(NormalStream, FillsOfEverySizeAreTheDeviatesOfNextInTurn) {
    // Fills of every size around the one-at-a-time limit and the batch of 64
    // pairs, odd and even (a spare left over and taken up), with single
    // deviates between them: one sequence, the one next() alone gives.
    NormalStream filled(77), single(77);
    const std::size_t sizes[] = {0, 1, 2, 3, 7, 8, 9, 10, 63, 64, 65, 127, 128, 129, 130, 1001, 5};
    for (const std::size_t size : sizes) {
        std::vector<double> got(size);
        filled.fill(got.data(), size);
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(bits(got[i]), bits(single.next())) << "a fill of " << size << ", deviate " << i;
        ASSERT_EQ(bits(filled.next()), bits(single.next())) << "after a fill of " << size;
    }
}

TEST(NormalStream, DeviatesAreStandardNormal) {
    // 10^6 deviates: moments and tail frequencies within about 5 standard
    // errors (a fixed seed, so this either always passes or never does).
    const std::size_t N = 1000000;
    NormalStream stream(2026);
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    std::size_t below_m196 = 0, below_0 = 0, below_1 = 0, above_3 = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const double x = stream.next();
        s1 += x, s2 += x * x, s3 += x * x * x, s4 += x * x * x * x;
        below_m196 += x < -1.959963984540054;
        below_0 += x < 0.0;
        below_1 += x < 1.0;
        above_3 += x > 3.0;
    }
    const double n = static_cast<double>(N);
    EXPECT_NEAR(s1 / n, 0.0, 5 * std::sqrt(1.0 / n));
    EXPECT_NEAR(s2 / n, 1.0, 5 * std::sqrt(2.0 / n));
    EXPECT_NEAR(s3 / n, 0.0, 5 * std::sqrt(15.0 / n));
    EXPECT_NEAR(s4 / n, 3.0, 5 * std::sqrt(96.0 / n));
    auto expect_frequency = [&](std::size_t count, double p) {
        EXPECT_NEAR(static_cast<double>(count) / n, p, 5 * std::sqrt(p * (1 - p) / n)) << "p = " << p;
    };
    expect_frequency(below_m196, 0.025);
    expect_frequency(below_0, 0.5);
    expect_frequency(below_1, 0.8413447460685429);
    expect_frequency(above_3, 0.0013498980316301);

    // Successive deviates are uncorrelated (the two of a polar pair too).
    NormalStream pairs(77);
    double cross = 0;
    for (std::size_t i = 0; i < N / 2; ++i) cross += pairs.next() * pairs.next();
    EXPECT_NEAR(cross / (n / 2), 0.0, 5 * std::sqrt(2.0 / n));
}

TEST(NormalStream, ChainSeedsAreFixedDistinctAndUnrelated) {
    // Fixed: the seeds of the first chains of seed 42.
    const std::uint64_t expected[] = {0x57e1faba65107204ull, 0xf34fe9248c9342e5ull, 0x725395388690ae46ull};
    for (std::uint64_t c = 0; c < 3; ++c) EXPECT_EQ(chain_seed(42, c), expected[c]) << "chain " << c;

    // Distinct over 200 seeds × 200 chains.
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t s = 0; s < 200; ++s)
        for (std::uint64_t c = 0; c < 200; ++c) seeds.push_back(chain_seed(s, c));
    std::sort(seeds.begin(), seeds.end());
    EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end());

    // The streams of neighbouring chains, and of chain 0 of neighbouring
    // seeds, are uncorrelated: each correlation of 10^5 deviates within 4.5
    // standard errors (a false alarm of 6.8e-6 each).
    const std::size_t N = 100000;
    auto correlation = [N](std::uint64_t a, std::uint64_t b) {
        NormalStream x(a), y(b);
        double sxy = 0;
        for (std::size_t i = 0; i < N; ++i) sxy += x.next() * y.next();
        return sxy / static_cast<double>(N);
    };
    const double bound = 4.5 / std::sqrt(static_cast<double>(N));
    EXPECT_LT(std::fabs(correlation(chain_seed(7, 0), chain_seed(7, 1))), bound);
    EXPECT_LT(std::fabs(correlation(chain_seed(7, 1), chain_seed(7, 2))), bound);
    EXPECT_LT(std::fabs(correlation(chain_seed(7, 0), chain_seed(8, 0))), bound);
}

TEST(NormalStream, FreshSeedsDiffer) { EXPECT_NE(fresh_seed(), fresh_seed()); }

}  // namespace
}  // namespace tvp
