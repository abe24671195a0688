#include "numeric/normal_stream.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(_WIN32)
#include <process.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace tvp {

namespace {

std::uint64_t to_bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double from_bits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// ln 2 split so that e·ln2_hi is exact for every binary exponent e.
constexpr double ln2_hi = 6.93147180369123816490e-01;  // bits 0x3FE62E42FEE00000
constexpr double ln2_lo = 1.9082149292705877e-10;      // ln 2 − ln2_hi, rounded
constexpr double sqrt2 = 1.4142135623730951;

// The splitmix64 finaliser: every input bit moves about half the output bits.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// x = 2^e·m with m in (√2/2, √2]; ln x = e·ln 2 + ln m, and with f = m − 1
// (exact) and s = f / (2 + f), ln m = 2·atanh(s) = f − s·(f − R) where
// R = Σ_{k≥1} 2·s^(2k)/(2k+1). |s| ≤ 0.1716, so eleven terms of R leave a
// truncation below 2^-60 of the result. Evaluation order is as written; the
// build forbids contracting the products into fused multiply-adds.
double natural_log(double x) {
    if (!(x > 0.0))
        return x == 0.0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    if (x == std::numeric_limits<double>::infinity()) return x;

    int e = 0;
    std::uint64_t b = to_bits(x);
    if ((b >> 52) == 0) {  // subnormal: scale into the normal range first
        x = x * 0x1p54;
        b = to_bits(x);
        e = -54;
    }
    e += static_cast<int>((b >> 52) & 0x7FF) - 1023;
    double m = from_bits((b & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);  // [1, 2)
    if (m > sqrt2) {
        m = m * 0.5;
        e += 1;
    }

    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    constexpr double c1 = 2.0 / 3.0, c2 = 2.0 / 5.0, c3 = 2.0 / 7.0, c4 = 2.0 / 9.0, c5 = 2.0 / 11.0, c6 = 2.0 / 13.0,
                     c7 = 2.0 / 15.0, c8 = 2.0 / 17.0, c9 = 2.0 / 19.0, c10 = 2.0 / 21.0, c11 = 2.0 / 23.0;
    const double R =
        z *
        (c1 +
         z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * (c6 + z * (c7 + z * (c8 + z * (c9 + z * (c10 + z * c11))))))))));
    const double dk = static_cast<double>(e);
    const double hi = dk * ln2_hi;
    const double lo = dk * ln2_lo;
    return hi + (f - (s * (f - R) - lo));
}

// natural_log's steps, four lanes at a time where every x of the four is
// positive, finite and normal (the rest, and the last count mod 4, one at a
// time): e and m from the bits as there, then f, s, z, R and the sum with
// the very operations of natural_log in their order.
void natural_log_each(const double* x, double* out, std::size_t count) {
    std::size_t i = 0;
#if defined(__GNUC__) || defined(__clang__)
    typedef double lanes __attribute__((vector_size(32)));
    typedef std::uint64_t words __attribute__((vector_size(32)));
    constexpr double c1 = 2.0 / 3.0, c2 = 2.0 / 5.0, c3 = 2.0 / 7.0, c4 = 2.0 / 9.0, c5 = 2.0 / 11.0, c6 = 2.0 / 13.0,
                     c7 = 2.0 / 15.0, c8 = 2.0 / 17.0, c9 = 2.0 / 19.0, c10 = 2.0 / 21.0, c11 = 2.0 / 23.0;
    for (; i + 4 <= count; i += 4) {
        bool ordinary = true;
        for (int l = 0; l < 4; ++l) {
            const double v = x[i + l];
            ordinary = ordinary && v > 0.0 && v != std::numeric_limits<double>::infinity() && (to_bits(v) >> 52) != 0;
        }
        if (!ordinary) {
            for (int l = 0; l < 4; ++l) out[i + l] = natural_log(x[i + l]);
            continue;
        }
        // e and m from the bits four at a time: the exponent field less the
        // bias, the mantissa with the exponent of 1, halved (and e raised by
        // one) above √2; e made a double exactly by the 2^52 + 2^51 trick
        // (every integer below 2^51 in magnitude is exact).
        words b;
        std::memcpy(&b, x + i, sizeof b);
        const words e0 = ((b >> 52) & 0x7FF) - 1023;
        const words mb = (b & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
        lanes m1;
        std::memcpy(&m1, &mb, sizeof m1);  // [1, 2)
        const words above = m1 > sqrt2;    // all ones where m > √2
        const lanes m = above ? m1 * 0.5 : m1;
        const words e = e0 - above;  // e0 + 1 where above
        const words biased = e + 0x4338000000000000ull;
        lanes dk;
        std::memcpy(&dk, &biased, sizeof dk);
        dk = dk - 6755399441055744.0;  // 2^52 + 2^51
        const lanes f = m - 1.0;
        const lanes s = f / (2.0 + f);
        const lanes z = s * s;
        const lanes R =
            z *
            (c1 +
             z * (c2 +
                  z * (c3 + z * (c4 + z * (c5 + z * (c6 + z * (c7 + z * (c8 + z * (c9 + z * (c10 + z * c11))))))))));
        const lanes hi = dk * ln2_hi;
        const lanes lo = dk * ln2_lo;
        const lanes result = hi + (f - (s * (f - R) - lo));
        std::memcpy(out + i, &result, sizeof result);
    }
#endif
    for (; i < count; ++i) out[i] = natural_log(x[i]);
}

// x = k·ln 2 + r with k the nearest integer to x / ln 2 and |r| ≤ ln 2 / 2
// (Cody–Waite: k·ln2_hi is exact for |k| < 2^21, and so is x − k·ln2_hi);
// e^r by its Taylor series to r^13/13!, whose truncation is below 2^-57 of
// the result, in Horner form as written: e^r = 1 + (r + r²·p(r)) with
// p(r) = 1/2! + r/3! + … + r^11/13!. Then e^x = e^r·2^k, with 2^k built
// from its bits; a subnormal result is scaled in two steps so that only
// the last one rounds.
double natural_exp(double x) {
    constexpr double inv_ln2 = 1.4426950408889634;  // 1 / ln 2, rounded
    constexpr double overflow_bound = 709.782712893384;
    constexpr double underflow_bound = -745.1332191019412;
    if (x != x) return x;
    if (x > overflow_bound) return std::numeric_limits<double>::infinity();
    if (x < underflow_bound) return 0.0;

    const double k = std::floor(x * inv_ln2 + 0.5);
    const double r = (x - k * ln2_hi) - k * ln2_lo;
    constexpr double c2 = 1.0 / 2, c3 = c2 / 3, c4 = c3 / 4, c5 = c4 / 5, c6 = c5 / 6, c7 = c6 / 7, c8 = c7 / 8,
                     c9 = c8 / 9, c10 = c9 / 10, c11 = c10 / 11, c12 = c11 / 12, c13 = c12 / 13;
    const double p =
        c2 +
        r * (c3 +
             r * (c4 +
                  r * (c5 + r * (c6 + r * (c7 + r * (c8 + r * (c9 + r * (c10 + r * (c11 + r * (c12 + r * c13))))))))));
    const double er = 1.0 + (r + (r * r) * p);

    const int e = static_cast<int>(k);
    auto power_of_two = [](int n) { return from_bits(static_cast<std::uint64_t>(n + 1023) << 52); };
    if (e > 1023) return (er * 2.0) * power_of_two(e - 1);
    if (e < -1022) return (er * power_of_two(e + 60)) * 0x1p-60;
    return er * power_of_two(e);
}

// natural_exp's steps, four lanes at a time where every x of the four is
// finite and inside the bounds (the rest, and the last count mod 4, one at
// a time): k, r, p and e^r lane by lane with the very operations of
// natural_exp in their order, then e^r·2^k assembled per lane as there.
void natural_exp_each(const double* x, double* out, std::size_t count) {
    std::size_t i = 0;
#if defined(__GNUC__) || defined(__clang__)
    typedef double lanes __attribute__((vector_size(32)));
    typedef long long masks __attribute__((vector_size(32)));
    constexpr double inv_ln2 = 1.4426950408889634;
    constexpr double overflow_bound = 709.782712893384;
    constexpr double underflow_bound = -745.1332191019412;
    constexpr double c2 = 1.0 / 2, c3 = c2 / 3, c4 = c3 / 4, c5 = c4 / 5, c6 = c5 / 6, c7 = c6 / 7, c8 = c7 / 8,
                     c9 = c8 / 9, c10 = c9 / 10, c11 = c10 / 11, c12 = c11 / 12, c13 = c12 / 13;
    for (; i + 4 <= count; i += 4) {
        lanes v;
        std::memcpy(&v, x + i, sizeof v);
        bool inside = true;
        for (int l = 0; l < 4; ++l) inside = inside && v[l] >= underflow_bound && v[l] <= overflow_bound;
        if (!inside) {
            for (int l = 0; l < 4; ++l) out[i + l] = natural_exp(v[l]);
            continue;
        }
        const lanes y = v * inv_ln2 + 0.5;
        // k = floor(y) four at a time: y rounded to an integer by adding and
        // taking away 2^52 + 2^51 (exact for |y| < 2^51, as every y is here),
        // less one where that rounded up: floor is exact, so this is its value.
        const lanes nearest = (y + 6755399441055744.0) - 6755399441055744.0;
        const masks up = nearest > y;  // −1 where the rounding went up, else 0
        lanes one = {1.0, 1.0, 1.0, 1.0};
        masks one_bits;
        std::memcpy(&one_bits, &one, sizeof one_bits);
        const masks minus_bits = up & one_bits;  // 1.0 where up, +0.0 elsewhere
        lanes minus;
        std::memcpy(&minus, &minus_bits, sizeof minus);
        const lanes k = nearest - minus;  // x − 0.0 is x for every integer x here
        const lanes r = (v - k * ln2_hi) - k * ln2_lo;
        const lanes p =
            c2 +
            r * (c3 +
                 r * (c4 +
                      r * (c5 +
                           r * (c6 + r * (c7 + r * (c8 + r * (c9 + r * (c10 + r * (c11 + r * (c12 + r * c13))))))))));
        const lanes er = 1.0 + (r + (r * r) * p);
        // e = k as an integer, from the bits of k + 2^52 + 2^51; 2^e built
        // from its bits where −1022 ≤ e ≤ 1023 in every lane (k in that range
        // as a double), the rare others one at a time as natural_exp does.
        if (k[0] >= -1022.0 && k[0] <= 1023.0 && k[1] >= -1022.0 && k[1] <= 1023.0 && k[2] >= -1022.0 &&
            k[2] <= 1023.0 && k[3] >= -1022.0 && k[3] <= 1023.0) {
            const lanes k_shifted = k + 6755399441055744.0;
            masks kb;
            std::memcpy(&kb, &k_shifted, sizeof kb);
            const masks pb = (kb - 0x4338000000000000ll + 1023) << 52;
            lanes p2;
            std::memcpy(&p2, &pb, sizeof p2);
            const lanes result = er * p2;
            std::memcpy(out + i, &result, sizeof result);
            continue;
        }
        for (int l = 0; l < 4; ++l) {
            const int e = static_cast<int>(k[l]);
            auto power_of_two = [](int n) { return from_bits(static_cast<std::uint64_t>(n + 1023) << 52); };
            if (e > 1023) {
                out[i + l] = (er[l] * 2.0) * power_of_two(e - 1);
            } else if (e < -1022) {
                out[i + l] = (er[l] * power_of_two(e + 60)) * 0x1p-60;
            } else {
                out[i + l] = er[l] * power_of_two(e);
            }
        }
    }
#endif
    for (; i < count; ++i) out[i] = natural_exp(x[i]);
}

// The standard's seeding: x_0 = seed, x_i = f·(x_(i−1) ⊕ (x_(i−1) >> 62)) + i
// modulo 2^64 with f = 6364136223846793005; the first output comes after a
// renewal of the whole state.
void MersenneTwister64::seed(std::uint64_t seed) {
    state_[0] = seed;
    for (std::size_t i = 1; i < words; ++i)
        state_[i] = 6364136223846793005ull * (state_[i - 1] ^ (state_[i - 1] >> 62)) + i;
    next_ = words;
}

// The renewal of the state (n = 312, m = 156, r = 31, a = 0xB5026F5AA96619E9):
// word i becomes word i + m (modulo n, the new one where it is already
// renewed) ⊕ twist(upper 33 bits of word i | lower 31 bits of word i + 1),
// in increasing i; then every word tempered (u = 29, d = 0x5555555555555555,
// s = 17, b = 0x71D67FFFEDA60000, t = 37, c = 0xFFF7EEE000000000, l = 43).
// Words i < n − m read only old words, the others only words renewed by the
// first run, so each run has no chain from one word to the next.
void MersenneTwister64::refill() {
    constexpr std::size_t n = words, m = 156;
    constexpr std::uint64_t upper = ~std::uint64_t(0) << 31, lower = ~upper, a = 0xB5026F5AA96619E9ull;
    std::uint64_t* x = state_;
    auto twist = [](std::uint64_t y) { return (y >> 1) ^ ((0 - (y & 1)) & a); };
    for (std::size_t i = 0; i < n - m; ++i) x[i] = x[i + m] ^ twist((x[i] & upper) | (x[i + 1] & lower));
    for (std::size_t i = n - m; i < n - 1; ++i) x[i] = x[i + m - n] ^ twist((x[i] & upper) | (x[i + 1] & lower));
    x[n - 1] = x[m - 1] ^ twist((x[n - 1] & upper) | (x[0] & lower));
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t y = x[i];
        y ^= (y >> 29) & 0x5555555555555555ull;
        y ^= (y << 17) & 0x71D67FFFEDA60000ull;
        y ^= (y << 37) & 0xFFF7EEE000000000ull;
        y ^= y >> 43;
        out_[i] = y;
    }
    next_ = 0;
}

void NormalStream::reseed(std::uint64_t seed) {
    engine_.seed(seed);
    has_spare_ = false;
    spare_ = 0.0;
}

double NormalStream::uniform() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }

// The polar method: (v1, v2) uniform on the square [−1, 1)², kept when
// inside the unit disc (and not the centre); both coordinates scaled by
// √(−2·ln s / s) are independent standard normals. The second is held as
// the spare and returned next.
double NormalStream::next() {
    if (has_spare_) {
        has_spare_ = false;
        return spare_;
    }
    for (;;) {
        const double v1 = 2.0 * uniform() - 1.0;
        const double v2 = 2.0 * uniform() - 1.0;
        const double s = v1 * v1 + v2 * v2;
        if (s < 1.0 && s > 0.0) {
            const double scale = std::sqrt(-2.0 * natural_log(s) / s);
            spare_ = v2 * scale;
            has_spare_ = true;
            return v1 * scale;
        }
    }
}

// Fills of at most this many deviates take them from next() one at a time.
constexpr std::size_t few_deviates = 8;

// The deviates next() would give, count of them, in its order: the spare
// first if one is held, then pairs, the second of a last unpaired one kept
// as the spare. The pairs are drawn a batch at a time: first the accepted
// points (v1, v2) and their s, taking the engine's outputs exactly as next()
// does, then their scales, each √(−2·ln s / s) as next() computes it. The
// scales of a batch do not wait on each other or on the engine, so their
// long chains of operations overlap, with no rejection branch between them.
void NormalStream::fill(double* out, std::size_t count) {
    if (count <= few_deviates) {  // a batch would cost more than it overlaps
        for (std::size_t i = 0; i < count; ++i) out[i] = next();
        return;
    }
    std::size_t i = 0;
    if (count > 0 && has_spare_) {
        has_spare_ = false;
        out[i++] = spare_;
    }
    constexpr std::size_t batch = 64;
    double v1[batch], v2[batch], s[batch];
    while (i < count) {
        const std::size_t pairs = std::min(batch, (count - i + 1) / 2);
        // The candidate points straight from the engine's block, two
        // outputs each, as uniform() forms them; a point whose two outputs
        // would straddle two blocks takes them through uniform().
        for (std::size_t q = 0; q < pairs;) {
            std::size_t available = 0;
            const std::uint64_t* w = engine_.upcoming(available);
            std::size_t used = 0;
            if (available < 2) {
                const double a = 2.0 * uniform() - 1.0;
                const double b = 2.0 * uniform() - 1.0;
                const double r = a * a + b * b;
                if (r < 1.0 && r > 0.0) {
                    v1[q] = a;
                    v2[q] = b;
                    s[q++] = r;
                }
                continue;
            }
            // Every candidate is written at q, which moves on only past an
            // accepted one: no branch on the acceptance to mispredict.
            for (; q < pairs && used + 2 <= available; used += 2) {
                const double a = 2.0 * (static_cast<double>(w[used] >> 11) * 0x1p-53) - 1.0;
                const double b = 2.0 * (static_cast<double>(w[used + 1] >> 11) * 0x1p-53) - 1.0;
                const double r = a * a + b * b;
                v1[q] = a;
                v2[q] = b;
                s[q] = r;
                q += static_cast<std::size_t>(r < 1.0) & static_cast<std::size_t>(r > 0.0);
            }
            engine_.skip(used);
        }
        double log_s[batch];
        natural_log_each(s, log_s, pairs);
        for (std::size_t q = 0; q < pairs; ++q) log_s[q] = -2.0 * log_s[q] / s[q];
        std::size_t root = 0;
#if defined(__SSE2__)
        // Two correctly rounded square roots at a time: std::sqrt's values.
        for (; root + 2 <= pairs; root += 2) _mm_storeu_pd(s + root, _mm_sqrt_pd(_mm_loadu_pd(log_s + root)));
#endif
        for (; root < pairs; ++root) s[root] = std::sqrt(log_s[root]);
        for (std::size_t q = 0; q < pairs; ++q) {
            out[i++] = v1[q] * s[q];
            if (i == count) {
                spare_ = v2[q] * s[q];
                has_spare_ = true;
                break;
            }
            out[i++] = v2[q] * s[q];
        }
    }
}

std::uint64_t fresh_seed() {
    std::uint64_t h = 0;
    auto take = [&h](std::uint64_t x) { h = mix(h ^ x); };

    take(static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    take(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
#if defined(_WIN32)
    take(static_cast<std::uint64_t>(_getpid()));
#else
    take(static_cast<std::uint64_t>(getpid()));
#endif
    try {
        std::random_device device;
        take((static_cast<std::uint64_t>(device()) << 32) ^ device());
    } catch (...) {
        // No entropy source on this system: the clock and the process id remain.
    }
    int local = 0;
    take(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&local)));
    return h;
}

std::uint64_t chain_seed(std::uint64_t seed, std::uint64_t chain) { return mix(mix(seed) ^ chain); }

namespace {

// A forked child starts the load's stream afresh, before fork() returns
// there: otherwise every child forked after a draw (the parallel package
// forks its workers) would continue the parent's stream and draw the very
// deviates of its siblings. Only the clock and the process id are mixed in
// here, nothing that may take a lock. A seed passed to a call reseeds the
// stream as before, so seeded calls in a child give their seed's bits.
#if defined(__unix__) || defined(__APPLE__)
void reseed_in_child() {
    std::uint64_t h = mix(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    h = mix(h ^ static_cast<std::uint64_t>(getpid()));
    load_stream().reseed(h);
}
#endif

NormalStream& make_load_stream() {
    static NormalStream stream(fresh_seed());
#if defined(__unix__) || defined(__APPLE__)
    // Registered for this plug-in: glibc drops the handler when the plug-in
    // is unloaded.
    pthread_atfork(nullptr, nullptr, reseed_in_child);
#endif
    return stream;
}

}  // namespace

NormalStream& load_stream() {
    static NormalStream& stream = make_load_stream();
    return stream;
}

}  // namespace tvp
