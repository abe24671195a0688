// One sweep of the Gibbs sampler of the TVP-VAR, host-free: the model with
// one measurement covariance Σ (homoskedastic) and the model with stochastic
// volatility and a constant A (or drifting A_t), each with a constant state covariance Q or
// a drifting one, Q_t = B⁻¹·diag(v_t)·B⁻ᵀ (sampler/coefficient_volatility.hpp).
//
// The model (periods t = 1..T, K = n·(n·p + 1) coefficients):
//     y_t = Z_tᵀ·β_t + e_t,       β_t = β_(t−1) + u_t,  u_t ~ N(0, Q),
//     β_0 ~ N(b0, P0),            Q ~ IW(S_Q, ν_Q),
// and either e_t ~ N(0, Σ), Σ ~ IW(S_Σ, ν_Σ) (homoskedastic), or
// A·e_t = ε_t, ε_it ~ N(0, h_it), A unit lower triangular with its free
// row a_i = A(i, 0..i−1) ~ N(a0_i, Va0_i), and for each series i
//     log h_it = log h_i(t−1) + η_it,  η_it ~ N(0, W_i),
//     log h_i0 ~ N(μ_i, V_i),           W_i ~ IG(ν_W/2, S_W,i/2)
// (W_i = S_W,i / χ²(ν_W)). IW(S, ν) has density ∝ |X|^(−(ν+m+1)/2)·
// e^(−tr(S·X⁻¹)/2) (sampler/deviates.hpp). With SweepModel::drifting_A the
// stochastic-volatility model's A is A_t, each free row a random walk with
// its own covariance S_i (sampler/drifting_relations.hpp).
//
// A sweep draws each block from its conditional given the others, in the
// order of the toolbox's engine (toolbox/tvp_var_settings.m):
//   homoskedastic: path, β_0, Q, Σ
//   stochastic volatility: path, β_0, Q, A, the mixture indicators, the
//       log-volatilities (paths, log h_0, W)
//   drifting A_t: path, β_0, Q, A_t's rows (each row's path, A_0, S_i), the
//       mixture indicators, the log-volatilities (Del Negro and Primiceri
//       2015)
// with the drifting Q's step (its indicators, then log v, log v_0, Wv) in
// place of Q's in any of them; a drifting Q and drifting A_t together take
// the path of drifting A_t's transformed data with the drifting Q's form.
// The path is drawn with β_0 integrated out, then β_0 given β_1, so that the
// increments β_t − β_(t−1), t = 1..T, are exactly those of the model for the
// draws of Q. The indicators are drawn from the residuals of the current β
// and A right before the log-volatilities (Del Negro and Primiceri 2015),
// each log-volatility path given them under the normal mixture for
// log χ²(1) (sampler/mixture_indicators.hpp).
//
// Every deviate comes from one DeviateSource, in the order of the steps
// and, within each, in the order its function states. Every product is
// multiply() or multiply_diagonal() (numeric/products.hpp), every inverse
// the core's GeneralInverse, every factor the core's JitteredCholesky, every
// logarithm and exponential natural_log and natural_exp: a seed fixes every
// draw to the last bit on every kernel path.
//
// Arrays are column-major. The layouts:
//   Y      n × T        column t−1 is y_t
//   Z      K × n × T    slice t−1 (from (t−1)·K·n) is Z_t
//   beta   K × T        column t−1 is β_t
//   logh   n × T        element (i, t−1), at i + (t−1)·n, is log h_it
//   indicators n × T    the same layout, component numbers from 0
//   a0     the free rows of A, row i (0-based, i = 1..n−1) from i(i−1)/2,
//          i elements
//   Va0    their prior covariances, row i's i × i block from
//          (i−1)i(2i−1)/6 (the blocks of rows 1..i−1 before it)
//   A      n × n, or with drifting A_t n × n × T: slice t−1 (from
//          (t−1)·n²) is A_t
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "numeric/array.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/inverse.hpp"
#include "numeric/jittered_cholesky.hpp"
#include "numeric/model_dims.hpp"
#include "numeric/normal_stream.hpp"
#include "numeric/products.hpp"
#include "sampler/coefficient_volatility.hpp"
#include "sampler/deviates.hpp"
#include "sampler/filter_path.hpp"
#include "sampler/mixture_indicators.hpp"
#include "smoother/fixed_covariance_form.hpp"
#include "smoother/simulation_smoother.hpp"

namespace tvp {

// Where row i (0-based, i ≥ 1) of A's free elements starts in a0's
// layout, and its i × i block in Va0's (the rows before it).
inline std::size_t packed_row_start(std::size_t i) { return i * (i - 1) / 2; }
inline std::size_t packed_block_start(std::size_t i) { return i == 0 ? 0 : (i - 1) * i * (2 * i - 1) / 6; }

struct DriftingRelationsWork;

enum class MeasurementModel { homoskedastic, stochastic_volatility };
// The state covariance: one Q, or Q_t = B⁻¹·diag(v_t)·B⁻ᵀ with random-walk
// log v_kt.
enum class StateCovariance { constant, drifting };
// How the path is drawn: by the simulation smoother, or by the forward
// filter (TRAMID, VEXLO) and the backward sampler QUORVEL (sampler/
// filter_path.hpp).
enum class PathDraw { smoother, filter };

// The prior's arrays (layouts above) and degrees of freedom. Only the
// fields of the model are read: S_Q, nu_Q for a constant Q; B, logv_mean,
// logv_var, S_Wv, nu_Wv for a drifting one; S_Sigma, nu_Sigma for
// homoskedastic; a0, Va0, logh_mean (μ), logh_var (V), S_W, nu_W for
// stochastic volatility.
struct SweepPrior {
    ConstDoubles b0, P0;  // K; K × K
    ConstDoubles S_Q;     // K × K
    double nu_Q = 0.0;
    ConstDoubles B;                          // K × K
    ConstDoubles logv_mean, logv_var, S_Wv;  // K each
    double nu_Wv = 0.0;
    ConstDoubles S_Sigma;  // n × n
    double nu_Sigma = 0.0;
    ConstDoubles a0, Va0;                   // packed rows of A
    ConstDoubles logh_mean, logh_var, S_W;  // n each
    double nu_W = 0.0;
    ConstDoubles S_A, nu_A;  // drifting A_t: S_i's scales packed as Va0; n (element 0 unread)
};

// What stays fixed through a run: the dimensions (filter_dims(T, n, p)), the
// data, the prior, and for stochastic volatility the mixture and the offset
// c: y*_it = log(ε_it² + c·e^(μ_i)), c ≥ 0 relative to the prior's typical
// variance of series i (toolbox/tvp_draw_logvol.m).
struct SweepModel {
    ModelDims dims;
    MeasurementModel measurement = MeasurementModel::stochastic_volatility;
    StateCovariance state_covariance = StateCovariance::constant;
    PathDraw path = PathDraw::smoother;
    ConstDoubles Y, Z;
    SweepPrior prior;
    const LogChiSquareMixture* mixture = &omori_mixture;
    double offset = 1e-6;
    bool drifting_A = false;  // stochastic volatility only: A_t drifts (sampler/drifting_relations.hpp)
};

// The current draws, owned; the fields the model does not have stay empty.
// jittered counts the factorisations that needed a jitter (of Q, P0, Σ,
// β_0's covariance, a row of A's covariance) over the state's life, and
// jitter_max keeps the largest jitter.
struct SweepState {
    // The starting values of the toolbox (toolbox/tvp_var_start.m): the path
    // and β_0 at b0, Q at S_Q / max(ν_Q − K − 1, 1), Σ at S_Σ / max(ν_Σ − n
    // − 1, 1); A with the prior means a0, log h_0 and every log h_t at μ, W
    // at S_W / max(ν_W − 2, 1); indicators 0; for a drifting Q, log v_0 and
    // every log v_t at logv_mean and Wv at S_Wv / max(ν_Wv − 2, 1) in
    // place of Q. Refuses what check_sweep_model() refuses.
    explicit SweepState(const SweepModel& model);

    std::vector<double> beta;          // K × T
    std::vector<double> beta0;         // K
    std::vector<double> Q;             // K × K
    std::vector<double> Sigma;         // n × n (homoskedastic)
    std::vector<double> A;             // n × n, unit lower triangular (stochastic volatility); n × n × T drifting
    std::vector<double> A_initial, S;  // drifting A_t: A_0's rows packed as a0; S_i packed as Va0
    std::vector<double> logh;          // n × T
    std::vector<double> logh0;         // n
    std::vector<double> W;             // n
    std::vector<std::int32_t> indicators;  // n × T
    std::size_t jittered = 0;
    double jitter_max = 0.0;

    // A drifting Q's, in place of Q (which stays empty).
    std::vector<double> logv;                          // K × T, as logh
    std::vector<double> logv0, Wv;                     // K each
    std::vector<std::int32_t> coefficient_indicators;  // K × T
};

// The model's arrays against their sizes (Failure InvalidArgument
// "tooFewElements", naming the array), a mixture given, and an offset that is
// at least 0 and finite ("badOffset"). The sweep applies it; the draws of
// the steps refuse what their own deviates refuse (a ν too small for its
// inverse-Wishart, a scale not positive definite).
void check_sweep_model(const SweepModel& model);

// The working storage of a run, obtained once (Failure OutOfMemory or
// SizeOverflow when it cannot be), with that of a drifting Q
// (CoefficientVolatilityWork) and of the filter's path (FilterPathWork:
// the filter's K × K × T series, the one exception) where the model has
// them: the simulation smoother's
// (SmootherWorkspace: K·n·T for its gains, K·T, 3·n·T), a K × T array of
// increments, fourteen K × K arrays (six of the steps', four of the
// inverse-Wishart draw's, two of the form's, two of the smoother's) and the
// inverse's and the factor's of order K, 3·n·T for the residuals, the
// structural residuals and the log squared residuals, (T+1)·n for the
// variances, 2·T·(n − 1) for A's regressors, 5·T doubles and T indicators
// for the log-volatilities, and small arrays of orders n and n − 1:
// O(K·n·T + K²), no K × K × T array; with drifting A_t also
// DriftingRelationsWork's (O(K·n·T + n²·T)). It holds a ProductWorkspace
// (numeric/products.hpp), which every sweep puts in use on its thread, so it
// follows that class's rule: destroyed on the thread that made it, in
// reverse order of creation among workspaces.
class SweepWorkspace {
public:
    explicit SweepWorkspace(const SweepModel& model);
    ~SweepWorkspace();
    SweepWorkspace(const SweepWorkspace&) = delete;
    SweepWorkspace& operator=(const SweepWorkspace&) = delete;

    // Made for a model of these dimensions and this measurement model.
    bool fits(const SweepModel& model) const;

private:
    friend struct SweepSteps;
    friend void gibbs_sweep(const SweepModel&, SweepState&, SweepWorkspace&, DeviateSource&, Diagnostics&);
    ModelDims dims_;
    MeasurementModel measurement_;
    ProductWorkspace products_;
    SmootherWorkspace smoother_;
    FixedCovarianceForm form_;
    InverseWishart iw_K_, iw_n_;
    JitteredCholesky cholesky_K_, cholesky_n_;
    GeneralInverse inverse_K_, inverse_n_;
    std::vector<JitteredCholesky> cholesky_rows_;  // order i for row i of A: element i − 1
    std::vector<GeneralInverse> inverse_rows_;
    std::unique_ptr<MixtureIndicators> indicators_;
    std::unique_ptr<CoefficientVolatilityWork> drifting_Q_;  // a drifting Q
    std::unique_ptr<FilterPathWork> filter_path_;            // the path by the filter
    std::vector<double> increments_;                         // K × T
    std::vector<double> scale_K_, sum_K_, inverse_of_sum_K_, gain_K_, covariance_K_, factor_K_;  // K × K
    std::vector<double> mean_K_, shift_K_, deviates_K_;                                          // K
    std::vector<double> residuals_, structural_, log_squared_;                                   // n × T
    std::vector<double> variances_;                                                              // (T+1) × n
    std::vector<double> scale_n_, factor_n_, unit_lower_, A_meas_;                               // n × n
    std::vector<double> regressors_, weighted_;                                                  // T × (n − 1)
    std::vector<double> row_a_, row_b_, row_c_, row_d_;  // (n − 1) × (n − 1)
    std::vector<double> row_v_, row_w_, row_x_;          // n − 1
    std::vector<double> fitted_;                         // n
    std::vector<double> filter_mean_, filter_variance_, observed_, observed_variance_, path_deviates_;  // T
    std::vector<std::int32_t> series_indicators_;                                                       // T
    std::unique_ptr<DriftingRelationsWork> drifting_A_;  // drifting A_t only
};

// The steps of a sweep, each drawing its block of `state` from its
// conditional given the rest of `state` and the data. They take the model
// and the state as check_sweep_model() and gibbs_sweep() accept them, and
// are public so that a test can compose a sweep with one of them changed.
// Each states the deviates it takes, in order.
struct SweepSteps {
    // The residuals e_t = y_t − Z_tᵀ·β_t of the current path, n × T, into
    // the workspace (for the steps that follow). Takes no deviate.
    static void residuals(const SweepModel& model, const SweepState& state, SweepWorkspace& work);

    // β_1..β_T given Q and the measurement covariances, β_0 ~ N(b0, P0)
    // integrated out, by the simulation smoother (smoother/
    // simulation_smoother.hpp) with x_t = β_t (x_t = B·β_t for a drifting
    // Q, v_kt = e^(log v_kt)): Σ given to it as
    // Σ = A⁻¹·diag(h)·A⁻ᵀ from its Cholesky factor C (A = (C·diag(C)⁻¹)⁻¹,
    // h_i = C(i, i)²), or A and h_it = e^(log h_it), or with drifting A_t
    // the data A_t·y_t, Z_t·A_tᵀ, A = I and those h_it. Takes
    // smoother_deviate_count() deviates (K + T·(K + n)) in the smoother's
    // order. Failure NotFactorisable when no jitter factorises Q or P0.
    // With model.path = filter, the same inputs go to TRAMID (VEXLO) and
    // QUORVEL draws the path (sampler/filter_path.hpp: K·T deviates), each
    // period whose factor needed the jitter counted in the state.
    static void path(const SweepModel& model, SweepState& state, SweepWorkspace& work, DeviateSource& deviates,
                     Diagnostics& diagnostics);

    // β_0 given β_1: normal with G = P0·(P0 + Q)⁻¹, mean b0 + G·(β_1 − b0),
    // covariance V = P0 − G·P0, drawn as mean + L_V·ξ with L_V the jittered
    // factor of V's upper triangle; Q_1 in place of Q for a drifting Q
    // (CoefficientVolatilityWork::first_period_covariance). Takes K normals ξ.
    static void initial_coefficients(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                     DeviateSource& deviates);

    // Q given β_0..β_T: IW(S_Q + D·Dᵀ, ν_Q + T), D = [β_1 − β_0, …, β_T −
    // β_(T−1)]; takes what InverseWishart::draw of order K takes.
    static void state_covariance(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                 DeviateSource& deviates);

    // For a drifting Q, in place of state_covariance(): the rotated steps
    // z_t = B·(β_t − β_(t−1)), t = 1..T, z_kt ~ N(0, v_kt), are the
    // log-volatility model of K series (sampler/log_volatility.hpp), with
    // the prior logv_mean, logv_var, S_Wv, nu_Wv and the model's mixture and
    // offset: the indicators of every series (series k = 0..K−1 in turn,
    // t = 1..T, one uniform each), then the paths log v_k, log v_k0 and Wv_k
    // in the order draw_log_volatility_paths() states. Defined in
    // sampler/coefficient_volatility.cpp.
    static void coefficient_volatilities(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                         DeviateSource& deviates);

    // Σ given the path: IW(S_Σ + E·Eᵀ, ν_Σ + T), E the residuals y_t −
    // Z_tᵀ·β_t; takes what InverseWishart::draw of order n takes.
    static void measurement_covariance(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                       DeviateSource& deviates);

    // A's free rows given the path and log h, row by row (i = 1..n−1,
    // 0-based), each a regression of e_i on x_t = −(e_0t, …, e_(i−1)t) with
    // known variances h_it: with P = Va0_i⁻¹, w_t = e^(−log h_it),
    //     V_i = (P + Σ_t w_t·x_t·x_tᵀ)⁻¹,
    //     a_i ~ N(V_i·(P·a0_i + Σ_t w_t·x_t·e_it), V_i),
    // drawn as mean + L·ξ, L the jittered factor of V_i's upper triangle.
    // Takes i normals for row i, rows in increasing i.
    static void contemporaneous_relations(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                          DeviateSource& deviates);

    // With drifting A_t, in place of contemporaneous_relations(): the rows
    // of A_t, A_0 and S given the residuals of the current path and log h
    // (draw_drifting_rows(), sampler/drifting_relations.hpp, and its
    // deviates).
    static void drifting_relations(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                   DeviateSource& deviates);

    // Forms ε = A·E (ε_t = A_t·e_t with drifting A_t) from the current path and A, y*_it = log(ε_it² +
    // c·e^(μ_i)), and draws every indicator s_it given y*_it and log h_it
    // (MixtureIndicators::draw): series i = 0..n−1 in turn, each over
    // t = 1..T, one uniform (two normals) each. Keeps y* for
    // log_volatilities(), which must follow with no change of β or A.
    static void mixture_indicators(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                   DeviateSource& deviates);

    // Given the indicators and the y* of mixture_indicators(), for each
    // series i in turn: the path log h_i1..log h_iT from the linear Gaussian
    // model y*_it − m_(s_it) = log h_it + N(0, v_(s_it)), log h_i0 ~ N(μ_i,
    // V_i) integrated out, by a scalar forward filter and backward sampler
    // (T normals, the one of period t the t-th, drawn from period T down);
    // then for i in turn log h_i0 given log h_i1 and W_i, normal with
    // variance (1/V_i + 1/W_i)⁻¹ (one normal each); then for i in turn
    // W_i = (S_W,i + Σ_t (log h_it − log h_i(t−1))²) / χ²(ν_W + T) (what
    // chi_square_deviate takes, each).
    static void log_volatilities(const SweepModel& model, SweepState& state, SweepWorkspace& work,
                                 DeviateSource& deviates);
};

// One whole sweep: check_sweep_model(), the state's and the workspace's
// sizes against the model (Failure InvalidArgument), then the steps in the
// order above, with the workspace's ProductWorkspace in use. The deviates
// of a sweep are those of its steps in that order. Diagnostics receive the
// smoother's warnings and every inversion's estimate.
void gibbs_sweep(const SweepModel& model, SweepState& state, SweepWorkspace& work, DeviateSource& deviates,
                 Diagnostics& diagnostics);

}  // namespace tvp
