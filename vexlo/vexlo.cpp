#include "vexlo/vexlo.hpp"

#include <memory>
#include <vector>

#include "numeric/finite_scan.hpp"
#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/products.hpp"
#include "numeric/threads.hpp"
#include "numeric/working_storage.hpp"

namespace tvp {
namespace {

// Q_t = Binv·(Vm·Binvᵀ) with Vm = diag(v_t), every product with the bits of
// the full dense one: the zeros of Vm take part, so the sign of zero and
// 0·∞ come out as in the dense formula. Vm·Binvᵀ is formed by
// multiply_diagonal() straight from row t+1 of V and a copy of Binvᵀ made
// once per call (one K² pass by columns where the dense product is K³, same
// bits); Vm itself is never stored.
//
// Q_t reads only B and V, so from split.min_order on the Q_t of coming
// periods are formed on the pool (run_in_order), each in its slot, while
// the calling thread runs the filter's recursion in period order; one
// thread is the plain loop. Every slot's storage is obtained here, before
// the recursion's own, so that the recursion's packing space is the calling
// thread's.
class RebuiltInnovation final : public StateInnovation {
public:
    RebuiltInnovation(const ModelDims& dims, ConstDoubles B, ConstDoubles V, InversionReports& inversions,
                      const PeriodSplit& split)
        : K_(static_cast<std::size_t>(dims.K)),
          rowsV_(static_cast<std::size_t>(dims.T) + 1),
          V_(V),
          Binv_(working_storage(K_ * K_, "Binv")),
          BinvT_(working_storage(K_ * K_, "BinvT")),
          pipeline_(period_pipeline(K_, static_cast<std::size_t>(dims.T), split)) {
        GeneralInverse inverse(dims.K);
        inversions.invert(inverse, B.data, Binv_.data(), MatrixSite{"B"});
        // Binvᵀ stored once, so that every period reads it by columns:
        // element (i, j) of Binvᵀ is Binv[j + i·K].
        for (std::size_t j = 0; j < K_; ++j)
            for (std::size_t i = 0; i < K_; ++i) BinvT_[i + j * K_] = Binv_[j + i * K_];
        slots_.reserve(pipeline_.slots);
        for (unsigned s = 0; s < pipeline_.slots; ++s) slots_.push_back(std::make_unique<Slot>(K_));
    }
    ~RebuiltInnovation() override {
        while (!slots_.empty()) slots_.pop_back();  // workspaces end in reverse order of creation
    }
    RebuiltInnovation(const RebuiltInnovation&) = delete;
    RebuiltInnovation& operator=(const RebuiltInnovation&) = delete;

    const double* covariance(std::int32_t t) override {
        Slot& s = *slots_[0];
        form(static_cast<std::size_t>(t), s);
        return s.Q.data();
    }

    void each_period(std::size_t T, const Step& step) override {
        run_in_order(
            T, pipeline_.slots, pipeline_.threads, [&](std::size_t t, unsigned slot) { form(t, *slots_[slot]); },
            [&](std::size_t t, unsigned slot) { step(t, slots_[slot]->Q.data()); });
    }

private:
    struct Slot {
        explicit Slot(std::size_t K) : VB(working_storage(K * K, "VB")), Q(working_storage(K * K, "Q")) {}
        std::vector<double> VB, Q;
        ProductWorkspace panels;  // the packing space of this slot's products
    };

    // Q_t of period t+1 (t 0-based) into the slot, on any thread.
    void form(std::size_t t, Slot& s) const {
        ProductWorkspace::Use use(s.panels);
        // Period t+1 reads row t+2 (1-based) of the (T+1) × K array V:
        // v(k) = V[(t+1) + k·(T+1)].
        const std::size_t row = t + 1;
        const std::ptrdiff_t ld = static_cast<std::ptrdiff_t>(K_);
        multiply_diagonal(K_, K_, V_.data + row, static_cast<std::ptrdiff_t>(rowsV_), col_major(BinvT_.data(), ld),
                          col_major(s.VB.data(), ld));
        multiply(K_, K_, K_, col_major(Binv_.data(), ld), col_major(s.VB.data(), ld), col_major(s.Q.data(), ld));
    }

    std::size_t K_;
    std::size_t rowsV_;
    ConstDoubles V_;
    std::vector<double> Binv_, BinvT_;
    PeriodPipeline pipeline_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace

void VEXLO(const VexloInputs& in, std::int32_t T, std::int32_t n, std::int32_t p, const FilterOutputs& out,
           Diagnostics& diagnostics, const PeriodSplit& split) {
    const ModelDims dims = filter_dims(T, n, p);
    require_elements(in.B, dims, shapes::B);
    require_elements(in.V, dims, shapes::V);
    check_filter_arrays(dims, in.measurement, out);
    const MeasurementInputs& m = in.measurement;
    warn_first_non_finite(diagnostics, dims, in, vexlo_scan);
    warn_if_not_semidefinite("P0", m.P0.data, static_cast<std::size_t>(dims.K), "the filter runs with it as given.",
                             diagnostics);

    InversionReports inversions(diagnostics);
    RebuiltInnovation innovation(dims, in.B, in.V, inversions, split);  // B is inverted first
    run_forward_filter(dims, in.measurement, innovation, out, inversions);
}

}  // namespace tvp
