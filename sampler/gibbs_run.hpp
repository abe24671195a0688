// A whole run of the Gibbs sampler, host-free: C chains of gibbs_sweep()
// (sampler/gibbs_sweep.hpp), each with its burn-in and thinning, the kept
// draws of the quantities asked for written into the caller's arrays.
//
// Chains. Chain c (c = first_chain, …, first_chain + chains − 1) draws every
// deviate from NormalStream(chain_seed(seed, c)) and has its own SweepState
// and SweepWorkspace, so its draws are the same bits whatever the thread
// count and whatever chains run beside it: chain c alone is chain c among C.
// The chains run as the parts of run_parts() (numeric/threads.hpp), in
// rounds: every chain does the sweeps of a round, then the caller hands
// over the round's warnings and reports progress, so that nothing a worker
// runs reaches the caller's Diagnostics or the progress callback. A round
// ends at a progress line, at the end of the burn-in, at the end, and after
// at most max_round_sweeps sweeps.
//
// Kept draws. After `burnin` sweeps, every thin-th sweep is kept:
// kept_draws() = ⌊(sweeps − burnin) / thin⌋ draws per chain. A quantity of
// E elements a draw (beta: K·T, beta0: K, Q: K·K, Sigma and A: n·n, A with
// drifting A_t: n·n·T, S: the blocks of S_i, (n−1)n(2n−1)/6, logh: n·T,
// logh0 and W: n, logv: K·T, logv0 and Wv: K) is kept as an E × N × C
// array, N the kept draws a chain: kept draw j (0-based) of chain c
// (0-based among the run's chains) starts at E·(j + N·c), so that the
// chains' draws follow each other along the draw index, the draw index
// last. The paths (beta, logh, logv: K·T or n·T a draw) keep every
// thin_path-th of those draws, N = kept_path_draws() =
// ⌊kept_draws() / thin_path⌋: kept draw j is path draw (j + 1)/thin_path − 1
// where thin_path divides j + 1. Drifting A_t (n·n·T, small beside the
// path) is kept at every kept draw, as S is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"
#include "sampler/gibbs_sweep.hpp"

namespace tvp {

struct RunSettings {
    std::size_t sweeps = 1;  // sweeps in all, burn-in included (≥ 1)
    std::size_t burnin = 0;  // sweeps discarded first (< sweeps)
    std::size_t thin = 1;    // every thin-th sweep after the burn-in is kept (≥ 1)
    std::size_t chains = 1;  // chains of the run (≥ 1)
    std::uint64_t first_chain = 0;
    std::uint64_t seed = 0;
    std::size_t every = 0;      // a progress report every so many sweeps; 0: none
    std::size_t thin_path = 1;  // the paths keep every thin_path-th kept draw (≥ 1)
};

// Kept draws per chain, of the paths per chain.
std::size_t kept_draws(const RunSettings& settings);
std::size_t kept_path_draws(const RunSettings& settings);

// Where the kept draws go: each an E × N × C array (layout above), or empty
// for a quantity not kept. Sigma only for the homoskedastic model; A, logh,
// logh0 and W only for stochastic volatility; S only with drifting A_t; Q
// only for a constant Q, logv, logv0 and Wv only for a drifting one.
struct RunDraws {
    Doubles beta, beta0, Q, Sigma, A, logh, logh0, W, S;
    // Per chain, at the end of the run: the factorisations that needed a
    // jitter, and the largest jitter (SweepState's jittered, jitter_max).
    // C elements each, or empty.
    Doubles jittered, jitter_max;
    Doubles logv, logv0, Wv;
};

// What a progress report says: the sweeps every chain has done, of how
// many; the seconds since the first sweep and an estimate of those to go;
// and whether this report marks the end of the burn-in (its sweep is the
// burn-in's last, after which draws are kept).
struct RunProgress {
    std::size_t sweep = 0, sweeps = 0;
    double seconds = 0.0, seconds_to_go = 0.0;
    bool burnin_ended = false;
};

// Called on the calling thread only, between rounds: progress at every
// multiple of `every`, at the last sweep, and at the end of the burn-in (a
// report with burnin_ended; a sweep that is both gets the progress report
// first).
using RunProgressReport = std::function<void(const RunProgress&)>;

// The most sweeps of one round.
inline constexpr std::size_t max_round_sweeps = 64;

// Refuses a run the settings do not describe (Failure InvalidArgument
// "badSettings": sweeps < 1, burnin ≥ sweeps, thin < 1, thin_path < 1,
// chains < 1 or more than an unsigned int holds), and a non-empty draws
// array with fewer than E·N·C elements ("tooFewElements") or of a quantity the model lacks
// ("badStore"), naming it. Then obtains every chain's state and workspace on
// the caller (check_sweep_model()'s refusals, OutOfMemory) before any sweep,
// and runs the chains. Warnings of the chains reach `diagnostics` round by
// round, chain by chain in increasing c, each chain's in the order its
// sweeps met them. A failure of a chain ends the run with the failure of the
// lowest such chain of the round, extended with " (chain c, sweep s)", after
// every warning recorded before it. A cancellation of the caller's
// (numeric/cancellation.hpp) requested meanwhile stops every chain before
// its next sweep, so the run ends with Failure Cancelled within a sweep.
void gibbs_run(const SweepModel& model, const RunSettings& settings, const RunDraws& draws, Diagnostics& diagnostics,
               const RunProgressReport& progress = {});

}  // namespace tvp
