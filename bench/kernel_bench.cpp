// Product kernel speed: GFLOPS of every path against single-threaded
// OpenBLAS dgemm (loaded at run time where installed) and against the
// machine's multiply-then-add peak, then the gain from threads, then the
// general inverse against OpenBLAS dgetrf + dgecon + dgetri, then where one
// backward period of quorvel spends its time.
//
//   kernel_bench [--quick]
//   kernel_bench --threads     (the thread table alone)
//   kernel_bench --peak        (the peak alone: "peak <GFLOPS>")
//
// Prints ratios measured in this one run; nothing here is a pass/fail test.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/products.hpp"
#include "numeric/threads.hpp"
#include "peak.hpp"

namespace {

using namespace tvp;

using dgemm_fn = void (*)(const char*, const char*, const int*, const int*, const int*, const double*, const double*,
                          const int*, const double*, const int*, const double*, double*, const int*, std::size_t,
                          std::size_t);
using dgetrf_fn = void (*)(const int*, const int*, double*, const int*, int*, int*);
using dgetri_fn = void (*)(const int*, double*, const int*, const int*, double*, const int*, int*);
using dgecon_fn = void (*)(const char*, const int*, const double*, const int*, const double*, double*, double*, int*,
                           int*, std::size_t);

struct OpenBlas {
    dgemm_fn dgemm = nullptr;
    dgetrf_fn dgetrf = nullptr;
    dgetri_fn dgetri = nullptr;
    dgecon_fn dgecon = nullptr;
    void (*set_threads)(int) = nullptr;
    // The core type whose kernels OpenBLAS runs: its own choice for this
    // processor unless the environment pins one (OPENBLAS_CORETYPE).
    const char* (*corename)() = nullptr;
    bool loaded() const { return dgemm != nullptr; }
    bool has_inverse() const { return dgetrf != nullptr && dgetri != nullptr && dgecon != nullptr; }
};

OpenBlas load_openblas() {
    OpenBlas ob;
    for (const char* name : {"libopenblas.so.0", "libopenblas.so", "libopenblas.dylib"}) {
        void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) continue;
        ob.dgemm = reinterpret_cast<dgemm_fn>(dlsym(h, "dgemm_"));
        ob.dgetrf = reinterpret_cast<dgetrf_fn>(dlsym(h, "dgetrf_"));
        ob.dgetri = reinterpret_cast<dgetri_fn>(dlsym(h, "dgetri_"));
        ob.dgecon = reinterpret_cast<dgecon_fn>(dlsym(h, "dgecon_"));
        ob.set_threads = reinterpret_cast<void (*)(int)>(dlsym(h, "openblas_set_num_threads"));
        ob.corename = reinterpret_cast<const char* (*)()>(dlsym(h, "openblas_get_corename"));
        if (ob.dgemm != nullptr) break;
    }
    return ob;
}

// Seconds per call: the best of `trials` timings of enough calls to fill
// about `budget` seconds.
double seconds_per_call(const std::function<void()>& call, double budget, int trials) {
    call();
    auto t0 = std::chrono::steady_clock::now();
    call();
    double once = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long reps = std::max<long>(1, static_cast<long>(budget / std::max(once, 1e-9)));
    double best = 1e300;
    for (int t = 0; t < trials; ++t) {
        t0 = std::chrono::steady_clock::now();
        for (long r = 0; r < reps; ++r) call();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
        best = std::min(best, s);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--peak") == 0) {
        std::printf("peak %.2f\n", bench::peak_gflops());
        return 0;
    }
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool only_threads = argc > 1 && std::strcmp(argv[1], "--threads") == 0;
    const double budget = quick ? 0.03 : 0.1;
    const int trials = quick ? 3 : 5;
    const int rounds = quick ? 1 : 3;

    // As in the routines: one packing space for every product of the run.
    ProductWorkspace product_panels;
    // The peak is measured before the product table, in every round of it
    // and after it, and the largest kept: a core that is still clocking up,
    // or a busy neighbour, lowers some of them.
    double peak = bench::peak_gflops();
    OpenBlas ob = load_openblas();
    if (ob.set_threads) ob.set_threads(1);
    // One column per usable kernel path, in registry order (the reference
    // loops first), then OpenBLAS dgemm. A path whose products are a later
    // path's (lanes4 takes the portable ones) adds no column.
    const std::vector<const KernelPath*> usable_here = usable_paths();
    std::vector<const KernelPath*> paths;
    for (std::size_t i = 0; i < usable_here.size(); ++i) {
        const kernels::KernelSet* set = usable_here[i]->kernels();
        bool shared = false;
        for (std::size_t j = i + 1; j < usable_here.size(); ++j)
            if (set != nullptr && usable_here[j]->kernels()->micro == set->micro) shared = true;
        if (!shared) paths.push_back(usable_here[i]);
    }
    struct Row {
        int n;
        std::vector<double> path;  // GFLOPS per path
        double blas;
    };
    std::vector<Row> rows;

    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    if (!only_threads) {
        for (int n : {21, 39, 105, 203, 300}) {
            const std::size_t N = static_cast<std::size_t>(n);
            std::vector<double> A(N * N), B(N * N), C(N * N);
            for (double& x : A) x = u(gen);
            for (double& x : B) x = u(gen);
            const double flops = 2.0 * n * n * n;
            auto rate = [&](const KernelPath& p) {
                return flops /
                       seconds_per_call(
                           [&] {
                               multiply_on(p, 1, N, N, N, col_major(A.data(), n), col_major(B.data(), n),
                                           col_major(C.data(), n));
                           },
                           budget, trials) *
                       1e-9;
            };
            // Rounds over the paths in turn, the best of each kept: a slow spell
            // of the machine then costs one round of one path, not the ratio.
            // The reference loops are slow and steady: one round.
            Row row{n, std::vector<double>(paths.size(), 0.0), 0.0};
            row.path[0] = rate(*paths[0]);
            for (int round = 0; round < rounds; ++round) {
                peak = std::max(peak, bench::peak_gflops());
                for (std::size_t i = 1; i < paths.size(); ++i) row.path[i] = std::max(row.path[i], rate(*paths[i]));
                if (ob.loaded()) {
                    const double one = 1.0, zero = 0.0;
                    row.blas = std::max(row.blas, flops /
                                                      seconds_per_call(
                                                          [&] {
                                                              ob.dgemm("N", "N", &n, &n, &n, &one, A.data(), &n,
                                                                       B.data(), &n, &zero, C.data(), &n, 1, 1);
                                                          },
                                                          budget, trials) *
                                                      1e-9);
                }
            }
            rows.push_back(row);
        }
        peak = std::max(peak, bench::peak_gflops());

        std::printf("Product kernels, one thread (GFLOPS = 2·n³ / time; best of %d runs in each of %d rounds)\n",
                    trials, rounds);
        std::printf("multiply-then-add peak of one core: %.1f GFLOPS\n", peak);
        std::printf("default path: %s%s\n", default_path().name,
                    ob.loaded() ? "" : "   (OpenBLAS not found: no dgemm column)");
        if (ob.corename != nullptr) std::printf("OpenBLAS dgemm and inverse: %s kernels\n", ob.corename());
        std::printf("\n");
        std::printf("%5s", "n");
        for (const KernelPath* p : paths) std::printf(" %10s", p->name);
        std::printf(" %10s %14s %14s\n", "dgemm", "best/dgemm", "best/peak");
        for (const Row& r : rows) {
            double best = 0.0;
            std::printf("%5d", r.n);
            for (double g : r.path) {
                std::printf(" %10.2f", g);
                best = std::max(best, g);
            }
            std::printf(" %10.2f %14.2f %14.2f\n", r.blas, r.blas > 0 ? best / r.blas : 0.0,
                        peak > 0 ? best / peak : 0.0);
        }
    }

    // What splitting one product across the pool gains at each size, with
    // multiply_on's own split (whole tiles of columns per part, the panels
    // of every part from one workspace) forced on whatever the size: the
    // figures that decide product_split. The pool is started before the
    // first timing, as it is in a plug-in after its first call.
    std::printf("\nThreads on the default path, every product split: time on 1 thread / time on t threads\n");
    const unsigned counts[] = {2, 3, 4, 8, 15};
    std::printf("%5s %12s", "n", "1 thread [us]");
    for (unsigned t : counts) std::printf(" %7s%-2u", "t=", t);
    std::printf("\n");
    const ProductSplit always{0, 0};
    for (int n : {40, 50, 60, 70, 80, 90, 105, 140, 203, 300, 500}) {
        const std::size_t N = static_cast<std::size_t>(n);
        std::vector<double> A(N * N, 0.5), B(N * N, 0.25), C(N * N);
        auto time_on = [&](unsigned t) {
            return seconds_per_call(
                [&] {
                    multiply_on(default_path(), t, N, N, N, col_major(A.data(), n), col_major(B.data(), n),
                                col_major(C.data(), n), always);
                },
                budget, trials);
        };
        time_on(15);  // every worker started and every part's panels obtained
        double one = 1e300;
        std::vector<double> on(std::size(counts), 1e300);
        for (int round = 0; round < rounds; ++round) {
            one = std::min(one, time_on(1));
            for (std::size_t i = 0; i < std::size(counts); ++i) on[i] = std::min(on[i], time_on(counts[i]));
        }
        std::printf("%5d %12.1f", n, one * 1e6);
        for (double t : on) std::printf(" %9.2f", one / t);
        std::printf("\n");
    }
    std::printf("(multiply splits only products of at least %zu multiply-adds, in parts of at least %zu)\n",
                product_split.min_work, product_split.min_share);

    if (only_threads) return 0;

    // The general inverse against what the plug-ins called before they had
    // their own: OpenBLAS dgetrf, dgecon (from the L1 norm of the matrix) and
    // dgetri, on one thread, the matrix copied first as the inverse copies
    // it. Each order timed in rounds, the three in turn, the best kept; the
    // product n × n × n on the default path gives the rate 2n³ is held to.
    std::printf("\nGeneral inverse, one thread (microseconds; best of %d runs in each of %d rounds)\n", trials, rounds);
    if (!ob.has_inverse()) std::printf("(OpenBLAS not found: no dgetrf + dgecon + dgetri column)\n");
    std::printf("%5s %10s %16s %14s %14s %18s\n", "n", "ours", "OpenBLAS 3 calls", "OpenBLAS/ours", "product GFLOPS",
                "ours/(2n^3 at it)");
    for (int n : {3, 7, 21, 39, 105, 203}) {
        const std::size_t N = static_cast<std::size_t>(n);
        std::vector<double> A(N * N), X(N * N), W(N * N), C(N * N);
        for (double& x : A) x = u(gen);
        GeneralInverse inverse(n);
        std::vector<int> ipiv(N), iwork(N);
        std::vector<double> work(4 * N);
        if (ob.has_inverse()) {  // dgetri's preferred workspace, asked once
            double query = 0.0;
            int lwork = -1, info = 0;
            ob.dgetri(&n, W.data(), &n, ipiv.data(), &query, &lwork, &info);
            work.resize(std::max(work.size(), static_cast<std::size_t>(query)));
        }
        auto openblas = [&] {
            double anorm = 0.0;
            for (std::size_t j = 0; j < N; ++j) {
                double column = 0.0;
                for (std::size_t i = 0; i < N; ++i) column += std::fabs(A[i + j * N]);
                anorm = std::max(anorm, column);
            }
            std::memcpy(W.data(), A.data(), N * N * sizeof(double));
            int info = 0;
            const int lwork = static_cast<int>(work.size());
            double rcond = 0.0;
            ob.dgetrf(&n, &n, W.data(), &n, ipiv.data(), &info);
            ob.dgecon("1", &n, W.data(), &n, &anorm, &rcond, work.data(), iwork.data(), &info, 1);
            ob.dgetri(&n, W.data(), &n, ipiv.data(), work.data(), &lwork, &info);
        };
        double t_ours = 1e300, t_ob = 1e300, t_mul = 1e300;
        for (int round = 0; round < rounds; ++round) {
            t_ours = std::min(t_ours, seconds_per_call([&] { inverse.invert(A.data(), X.data()); }, budget, trials));
            if (ob.has_inverse()) t_ob = std::min(t_ob, seconds_per_call(openblas, budget, trials));
            t_mul = std::min(
                t_mul,
                seconds_per_call(
                    [&] { multiply(N, N, N, col_major(A.data(), n), col_major(X.data(), n), col_major(C.data(), n)); },
                    budget, trials));
        }
        const double flops = 2.0 * n * n * n;
        std::printf("%5d %10.2f %16.2f %14.2f %14.2f %18.2f\n", n, t_ours * 1e6, ob.has_inverse() ? t_ob * 1e6 : 0.0,
                    ob.has_inverse() ? t_ob / t_ours : 0.0, flops / t_mul * 1e-9, t_ours / t_mul);
    }

    // Where a backward period of quorvel goes: the inverse of order K, the
    // two K × K products, one jittered factorisation pass, against 6.3·K³
    // flops at the peak.
    std::printf("\nOne backward period of quorvel, one thread (microseconds; best of %d runs in each of %d rounds)\n",
                trials, rounds);
    std::printf("%5s %10s %10s %10s %10s %12s %12s\n", "K", "inverse", "2 products", "factorise", "sum", "6.3K^3/peak",
                "sum/ideal");
    for (int K : {21, 39, 105, 203}) {
        const std::size_t N = static_cast<std::size_t>(K);
        std::vector<double> A(N * N), P(N * N), C(N * N);
        for (double& x : A) x = u(gen);
        // A symmetric positive definite P = A·Aᵀ/K + I, as a covariance.
        multiply(N, N, N, col_major(A.data(), K), transposed(col_major(A.data(), K)), col_major(P.data(), K));
        for (std::size_t e = 0; e < N * N; ++e) P[e] = P[e] / K;
        for (std::size_t i = 0; i < N; ++i) P[i + i * N] = P[i + i * N] + 1.0;
        GeneralInverse inverse(K);
        JitteredCholesky cholesky(N);
        double t_inv = 1e300, t_mul = 1e300, t_chol = 1e300;
        for (int round = 0; round < rounds; ++round) {
            t_inv = std::min(t_inv, seconds_per_call([&] { inverse.invert(P.data(), C.data()); }, budget, trials));
            t_mul = std::min(
                t_mul,
                seconds_per_call(
                    [&] { multiply(N, N, N, col_major(P.data(), K), col_major(A.data(), K), col_major(C.data(), K)); },
                    budget, trials));
            t_chol =
                std::min(t_chol, seconds_per_call([&] { cholesky.factorise(P.data(), C.data()); }, budget, trials));
        }
        const double sum = t_inv + 2 * t_mul + t_chol;
        const double ideal = peak > 0 ? 6.3 * K * K * K / (peak * 1e9) : 0.0;
        std::printf("%5d %10.1f %10.1f %10.1f %10.1f %12.1f %12.2f\n", K, t_inv * 1e6, 2 * t_mul * 1e6, t_chol * 1e6,
                    sum * 1e6, ideal * 1e6, ideal > 0 ? sum / ideal : 0.0);
    }
    return 0;
}
