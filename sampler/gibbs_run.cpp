/*
 * Runs several independent chains of gibbs_sweep() side by side and copies the kept draws into
 * arrays the caller owns. Settings, model and output sizes are checked first, then the chains are
 * built, and only then does the loop over rounds begin. Within a round a worker touches its own
 * Chain and its own stretch of each output array, so no lock is taken. Between rounds the calling
 * thread alone passes on warnings, rethrows a stored failure and reports progress.
 */
#include "sampler/gibbs_run.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "numeric/cancellation.hpp"
#include "numeric/failure.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/sizes.hpp"
#include "numeric/threads.hpp"

namespace tvp {

namespace {

std::size_t size_of(std::int32_t d) { return static_cast<std::size_t>(d); }

// A chain's warnings of one round, kept on the thread that runs the chain
// and handed to the caller's Diagnostics on the caller.
class RecordedWarnings final : public Diagnostics {
public:
    void warn(WarningKind kind, const std::string& text) override { entries_.emplace_back(kind, text); }
    // Clears the list after passing it on, so that the next round's hand-over doesn't repeat these
    // warnings.
    void hand_over(Diagnostics& to) {
        for (const auto& [kind, text] : entries_) to.warn(kind, text);
        entries_.clear();
    }

private:
    std::vector<std::pair<WarningKind, std::string>> entries_;
};

// One kept quantity: where it goes, how many elements a draw, where the
// state holds it, whether the model has it and whether it is a path (kept
// at every thin_path-th kept draw).
struct KeptQuantity {
    const char* name;
    Doubles out;
    std::size_t elements;
    // A pointer to member, so that one table serves all chains: chain.state.*field picks the
    // vector out of whichever chain is copying.
    const std::vector<double> SweepState::*field;
    bool has;
    bool path;
};

// Everything one chain owns. The workspace holds a ProductWorkspace, so the
// chains are made in increasing c and destroyed in reverse on the caller.
struct Chain {
    Chain(const SweepModel& model, std::uint64_t seed) : state(model), work(model), stream(seed) {}
    SweepState state;
    SweepWorkspace work;
    NormalStream stream;
    RecordedWarnings warnings;
    std::exception_ptr failure;
    std::size_t failed_sweep = 0;
};

class Chains {
public:
    Chains(const SweepModel& model, const RunSettings& settings) {
        chains_.reserve(settings.chains);
        // When a constructor throws, the object's destructor doesn't run, so the chains already
        // made are released here before the exception goes on.
        try {
            for (std::size_t c = 0; c < settings.chains; ++c)
                chains_.push_back(std::make_unique<Chain>(model, chain_seed(settings.seed, settings.first_chain + c)));
        } catch (...) {
            destroy_in_reverse();  // a vector destroys its elements first to last
            throw;
        }
    }
    ~Chains() { destroy_in_reverse(); }
    Chains(const Chains&) = delete;
    Chains& operator=(const Chains&) = delete;
    Chain& operator[](std::size_t c) { return *chains_[c]; }

private:
    void destroy_in_reverse() noexcept {
        while (!chains_.empty()) chains_.pop_back();
    }
    std::vector<std::unique_ptr<Chain>> chains_;
};

void refuse_settings(const char* text) { throw Failure(FailureKind::InvalidArgument, "badSettings", text); }

// Runs before anything else in gibbs_run() because later code divides by thin and thin_path and
// subtracts burnin from sweeps in unsigned arithmetic.
void check_settings(const RunSettings& s) {
    if (s.sweeps < 1) refuse_settings("The run needs at least one sweep.");
    if (s.burnin >= s.sweeps) refuse_settings("The burn-in must be shorter than the run.");
    if (s.thin < 1) refuse_settings("The thinning must be at least 1.");
    if (s.thin_path < 1) refuse_settings("The thinning of the paths must be at least 1.");
    // The upper bound keeps the cast of the chain count to unsigned in gibbs_run() from losing
    // bits.
    if (s.chains < 1 || s.chains > std::numeric_limits<unsigned>::max())
        refuse_settings("The run needs at least one chain.");
}

// The round that starts after sweep `done` (sweeps counted from 1) ends at
// the first of: a multiple of `every`, the end of the burn-in, the end,
// done + max_round_sweeps.
std::size_t round_end(const RunSettings& s, std::size_t done) {
    // With every = 100, burnin = 150 and sweeps = 1000 the rounds end at 64, 100, 150, 200, 264
    // and so on. Each candidate exceeds done, so a round holds at least one sweep and the loop in
    // gibbs_run() ends.
    std::size_t end = std::min(s.sweeps, done + max_round_sweeps);
    if (s.every > 0) end = std::min(end, (done / s.every + 1) * s.every);
    if (done < s.burnin) end = std::min(end, s.burnin);
    return end;
}

}  // namespace

// The guard avoids a division by zero and an unsigned wrap. With sweeps = 1000, burnin = 200 and
// thin = 3 the result is 266; the last two sweeps are run but not kept.
std::size_t kept_draws(const RunSettings& settings) {
    if (settings.thin < 1 || settings.burnin >= settings.sweeps) return 0;
    return (settings.sweeps - settings.burnin) / settings.thin;
}

std::size_t kept_path_draws(const RunSettings& settings) {
    return settings.thin_path < 1 ? 0 : kept_draws(settings) / settings.thin_path;
}

void gibbs_run(const SweepModel& model, const RunSettings& settings, const RunDraws& draws, Diagnostics& diagnostics,
               const RunProgressReport& progress) {
    check_settings(settings);
    check_sweep_model(model);
    const bool sv = model.measurement == MeasurementModel::stochastic_volatility;
    const bool dq = model.state_covariance == StateCovariance::drifting;
    const std::size_t T = size_of(model.dims.T), n = size_of(model.dims.n), K = size_of(model.dims.K);
    const std::size_t kept = kept_draws(settings), kept_paths = kept_path_draws(settings), C = settings.chains;

    const KeptQuantity quantities[] = {
        {"beta", draws.beta, K * T, &SweepState::beta, true, true},
        {"beta0", draws.beta0, K, &SweepState::beta0, true, false},
        {"Q", draws.Q, K * K, &SweepState::Q, !dq, false},
        {"Sigma", draws.Sigma, n * n, &SweepState::Sigma, !sv, false},
        {"A", draws.A, n * n * (model.drifting_A ? T : 1), &SweepState::A, sv, false},
        {"logh", draws.logh, n * T, &SweepState::logh, sv, true},
        {"logh0", draws.logh0, n, &SweepState::logh0, sv, false},
        {"W", draws.W, n, &SweepState::W, sv, false},
        {"S", draws.S, packed_block_start(n), &SweepState::S, model.drifting_A, false},
        {"logv", draws.logv, K * T, &SweepState::logv, dq, true},
        {"logv0", draws.logv0, K, &SweepState::logv0, dq, false},
        {"Wv", draws.Wv, K, &SweepState::Wv, dq, false},
    };
    std::vector<const KeptQuantity*> stored;
    for (const KeptQuantity& q : quantities) {
        // An empty view means not asked for, and it is skipped before the model is consulted; only
        // a quantity that is both asked for and absent from the model is refused.
        if (q.out.size == 0) continue;
        if (!q.has)
            throw Failure(FailureKind::InvalidArgument, "badStore",
                          std::string("This model has no ") + q.name + " to keep.");
        // The count covers all chains: 6 elements a draw, 100 kept draws and 4 chains need 2400.
        // The copies in the rounds rely on this check and make none of their own.
        require_elements(q.out.size, checked_count(checked_count(q.elements, q.path ? kept_paths : kept), C), q.name,
                         "E*N*C");
        // The pointers lead into the local table quantities, which outlives the rounds.
        stored.push_back(&q);
    }
    for (const Doubles* per_chain : {&draws.jittered, &draws.jitter_max})
        if (per_chain->size != 0) require_elements(per_chain->size, C, "jitter", "C");

    Chains chains(model, settings);
    // The caller's cancellation, polled before each sweep by the thread that
    // runs the chain: it reads no draw, so it changes no bit.
    const Cancellation* const cancellation = current_cancellation();
    const auto started = std::chrono::steady_clock::now();
    std::size_t done = 0;
    while (done < settings.sweeps) {
        const std::size_t end = round_end(settings, done);
        run_parts(static_cast<unsigned>(C), [&](unsigned c) {
            Chain& chain = chains[c];
            std::size_t s = done;
            try {
                while (s < end) {
                    poll_cancellation(cancellation);
                    // Raised after the poll and before the sweep, so a failing sweep is reported
                    // under its own number counted from 1, while a cancellation carries the number
                    // of the last sweep done.
                    ++s;
                    gibbs_sweep(model, chain.state, chain.work, chain.stream, chain.warnings);
                    if (s > settings.burnin && (s - settings.burnin) % settings.thin == 0) {
                        const std::size_t j = (s - settings.burnin) / settings.thin - 1;  // kept draw j, 0-based
                        const bool path_kept = (j + 1) % settings.thin_path == 0;
                        // With burnin = 100, thin = 5 and thin_path = 2, sweep 105 is j = 0 and
                        // stores no path; sweep 110 is j = 1 and jp = 0. Where j + 1 is below
                        // thin_path the subtraction wraps, but jp is then not read, because paths
                        // are skipped.
                        const std::size_t jp = (j + 1) / settings.thin_path - 1;  // path draw jp, where kept
                        for (const KeptQuantity* q : stored) {
                            if (q->path && !path_kept) continue;
                            const std::vector<double>& from = chain.state.*(q->field);
                            const std::size_t at = q->path ? jp + kept_paths * c : j + kept * c;
                            // Copies the whole state vector, so its length must equal q->elements;
                            // gibbs_sweep() refuses a state of other sizes.
                            std::copy(from.begin(), from.end(), q->out.data + q->elements * at);
                        }
                    }
                }
            } catch (...) {
                // Held until the round is over, so the other chains still do their sweeps of it.
                chain.failure = std::current_exception();
                chain.failed_sweep = s;
            }
        });
        // In increasing c, so the lowest failed chain decides the exception whichever thread
        // failed first. Warnings of chains after it are not handed over.
        for (std::size_t c = 0; c < C; ++c) {
            chains[c].warnings.hand_over(diagnostics);
            if (!chains[c].failure) continue;
            const std::string where = " (chain " + std::to_string(settings.first_chain + c) + ", sweep " +
                                      std::to_string(chains[c].failed_sweep) + ")";
            // Only a Failure gets the chain and sweep added; an exception of another type leaves
            // gibbs_run() unchanged.
            try {
                std::rethrow_exception(chains[c].failure);
            } catch (const Failure& f) {
                throw f.extended(where);
            }
        }
        done = end;
        if (progress && settings.every > 0) {
            RunProgress report;
            report.sweep = done;
            report.sweeps = settings.sweeps;
            report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // Linear extrapolation: 30 seconds for 200 of 1000 sweeps leave 30 / 200 · 800 = 120
            // seconds. done is at least 1 here.
            report.seconds_to_go =
                report.seconds / static_cast<double>(done) * static_cast<double>(settings.sweeps - done);
            if (done % settings.every == 0 || done == settings.sweeps) progress(report);
            report.burnin_ended = true;
            // With burnin = 0 this never holds, so no burn-in report is made.
            if (done == settings.burnin) progress(report);
        }
    }
    // The counters build up over the whole run, burn-in included.
    for (std::size_t c = 0; c < C; ++c) {
        if (draws.jittered.size != 0) draws.jittered[c] = static_cast<double>(chains[c].state.jittered);
        if (draws.jitter_max.size != 0) draws.jitter_max[c] = chains[c].state.jitter_max;
    }
}

}  // namespace tvp
