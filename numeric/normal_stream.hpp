// Standard normal deviates whose values for a seed are fixed by this code.
//
// The engine is the 64-bit Mersenne Twister (the outputs of std::mt19937_64,
// which the C++ standard fixes for a seed; MersenneTwister64 below gives
// them a block at a time). Uniforms take the engine's top 53
// bits; normals come from the polar method with a logarithm written here
// from IEEE basic operations. No standard-library distribution is used:
// their algorithms differ between libraries, and a seed must give the same
// draws with every compiler and on every system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvp {

// Where a routine takes its deviates from. Tests hand in their own sources
// (all zeros, a recorded sequence); the plug-in hands in a NormalStream.
class DeviateSource {
public:
    virtual ~DeviateSource() = default;
    // out[0 .. count−1] ← the next count deviates, in order.
    virtual void fill(double* out, std::size_t count) = 0;
};

// The 64-bit Mersenne Twister with the standard's parameters and seeding:
// the outputs of std::mt19937_64 for the same seed, in the same order. The
// state is renewed and all of its 312 words tempered in one pass, which the
// compiler can run several words at a time (the library's engine tempers
// each output as it is taken).
class MersenneTwister64 {
public:
    explicit MersenneTwister64(std::uint64_t seed) { this->seed(seed); }
    void seed(std::uint64_t seed);
    std::uint64_t operator()() {
        if (next_ == words) refill();
        return out_[next_++];
    }
    // The coming outputs of the current block, at least one, without taking
    // them (available ← how many); skip(count), count ≤ available, takes the
    // first count of them, as count calls of operator() would.
    const std::uint64_t* upcoming(std::size_t& available) {
        if (next_ == words) refill();
        available = words - next_;
        return out_ + next_;
    }
    void skip(std::size_t count) { next_ += count; }

private:
    static constexpr std::size_t words = 312;
    void refill();

    std::uint64_t state_[words];
    std::uint64_t out_[words];  // the tempered words of the state, taken in order from next_
    std::size_t next_ = words;
};

class NormalStream final : public DeviateSource {
public:
    explicit NormalStream(std::uint64_t seed) : engine_(seed) {}

    // Starts the stream again from seed; a spare deviate held from the last
    // pair is discarded, so the next deviate is the first of that seed.
    void reseed(std::uint64_t seed);

    double next();
    void fill(double* out, std::size_t count) override;

private:
    // A uniform on [0, 1): the top 53 bits of one engine output times 2^-53.
    double uniform();

    MersenneTwister64 engine_;
    bool has_spare_ = false;
    double spare_ = 0.0;
};

// A seed that differs between processes started together and between loads
// of one process: a high-resolution clock, the process id, std::random_device
// and an address, mixed.
std::uint64_t fresh_seed();

// The seed of chain `chain` of a run seeded with `seed`: chain c draws from
// NormalStream(chain_seed(seed, c)), the same stream however many chains
// run beside it. mix(mix(seed) XOR chain), mix the splitmix64 finaliser (a
// bijection of 64-bit words): distinct chains of one seed always get
// distinct seeds, and nearby seeds or chains get unrelated ones.
std::uint64_t chain_seed(std::uint64_t seed, std::uint64_t chain);

// The stream of the plug-in that calls it: one per load (every plug-in links
// its own copy of the core), seeded from fresh_seed() at its first use and
// continued from call to call until the plug-in is unloaded. A child made
// by fork() starts it afresh, so children forked after a draw never share
// their deviates.
NormalStream& load_stream();

// The natural logarithm from IEEE basic operations (+ − × ÷ and bit access),
// so that it gives the same bits everywhere; within a few units in the last
// place of the exact value for positive finite x. 0 → −∞, +∞ → +∞, x < 0 and
// NaN → NaN.
double natural_log(double x);

// The exponential from IEEE basic operations (+ − × ÷, floor and bit
// access), so that it gives the same bits everywhere; within a unit in the
// last place of the exact value. NaN → NaN, x above ln(largest double) →
// +∞, x below ln of half the smallest subnormal → +0.0 (−∞ → +0.0).
double natural_exp(double x);

// out[i] ← natural_log(x[i]) for i < count, the same bits, several at a
// time. out may be x.
void natural_log_each(const double* x, double* out, std::size_t count);

// out[i] ← natural_exp(x[i]) for i < count, the same bits, several at a
// time: the polynomial's long chain of operations is what a single call
// waits on. out may be x.
void natural_exp_each(const double* x, double* out, std::size_t count);

}  // namespace tvp
