// The two forward filters, VEXLO (Q_t rebuilt from B and row t+1 of V) and
// TRAMID (fixed Q): a scalar model worked by hand, every bit against a plain
// transcription of the recursion, the cases where the recursion must give
// exact equalities, and the calls that must stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bits.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/failure.hpp"
#include "numeric/inverse.hpp"
#include "recorders.hpp"
#include "tramid/tramid.hpp"
#include "vexlo/vexlo.hpp"

namespace tvp {
namespace {

using test::bit_patterns;
using test::bits;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Every array of one call of either filter, at exactly the counts the
// routines read. Z is K × n × T, V is (T+1) × K, H is (T+1) × n.
struct Model {
    std::int32_t T = 0, n = 0, p = 0;
    std::size_t K = 0;
    std::vector<double> Y, Z, B, V, Q, A, H, b0, P0;

    std::size_t rows() const { return static_cast<std::size_t>(T) + 1; }
    // 1-based element (r, c) of the (T+1)-row arrays.
    double& V_at(std::size_t r, std::size_t c) { return V[(r - 1) + (c - 1) * rows()]; }
    double& H_at(std::size_t r, std::size_t c) { return H[(r - 1) + (c - 1) * rows()]; }
    // Z_t, t 1-based.
    double* Z_slice(std::size_t t) { return Z.data() + (t - 1) * K * static_cast<std::size_t>(n); }
};

// The estimates of every inversion of a call, as its diagnostics reported
// them: of B (NaN for TRAMID, which inverts none), of A, and one per period
// once A is inverted; NaN for an inversion the call did not reach.
struct FilterHealth {
    double rcond_B = nan;
    double rcond_A = nan;
    std::vector<double> rcond_F;
};

class HealthRecorder final : public Diagnostics {
public:
    HealthRecorder(FilterHealth& health, std::int32_t T) : health_(health), T_(T) {}
    void inverted(const MatrixSite& site, double rcond) override {
        const std::string name = site.name;
        if (name == "B") health_.rcond_B = rcond;
        if (name == "A") {
            health_.rcond_A = rcond;
            health_.rcond_F.assign(static_cast<std::size_t>(T_), nan);
        }
        if (name == "F") health_.rcond_F.at(static_cast<std::size_t>(site.period) - 1) = rcond;
    }
    void warn(WarningKind kind, const std::string&) override {
        EXPECT_EQ(kind, WarningKind::IllConditioned);
        ++warnings;
    }
    int warnings = 0;

private:
    FilterHealth& health_;
    std::int32_t T_;
};

struct Series {
    std::vector<double> Btt, Ptt, Ptt1;
    FilterHealth health;
    int warnings = 0;

    // Slice t (1-based) of Btt and of the K × K × T arrays.
    const double* btt(std::size_t t, std::size_t K) const { return Btt.data() + (t - 1) * K; }
    const double* ptt(std::size_t t, std::size_t K) const { return Ptt.data() + (t - 1) * K * K; }
    const double* ptt1(std::size_t t, std::size_t K) const { return Ptt1.data() + (t - 1) * K * K; }
};

enum class Filter { vexlo, tramid };
const char* filter_name(Filter f) { return f == Filter::vexlo ? "VEXLO" : "TRAMID"; }

// A value no computation produces, so that an element left unwritten shows.
double sentinel() { return test::from_bits(0x7ff8dead0000beefULL); }

Series run(Filter filter, const Model& m) {
    Series s;
    const std::size_t T = static_cast<std::size_t>(m.T);
    s.Btt.assign(m.K * T, sentinel());
    s.Ptt.assign(m.K * m.K * T, sentinel());
    s.Ptt1.assign(m.K * m.K * T, sentinel());
    std::vector<double> rcondF(T, sentinel());
    const MeasurementInputs measurement{m.Y, m.Z, m.A, m.H, m.b0, m.P0};
    const FilterOutputs out{s.Btt, s.Ptt, s.Ptt1, rcondF, {}};
    HealthRecorder recorder(s.health, m.T);
    if (filter == Filter::vexlo)
        VEXLO(VexloInputs{measurement, m.B, m.V}, m.T, m.n, m.p, out, recorder);
    else
        TRAMID(TramidInputs{measurement, m.Q}, m.T, m.n, m.p, out, recorder);
    s.warnings = recorder.warnings;
    // The fourth output holds what the diagnostics were told, period by period.
    EXPECT_EQ(bit_patterns(rcondF), bit_patterns(s.health.rcond_F)) << "rcondF";
    return s;
}

void expect_same_bits(const Series& got, const Series& want) {
    EXPECT_EQ(bit_patterns(got.Btt), bit_patterns(want.Btt)) << "Btt";
    EXPECT_EQ(bit_patterns(got.Ptt), bit_patterns(want.Ptt)) << "Ptt";
    EXPECT_EQ(bit_patterns(got.Ptt1), bit_patterns(want.Ptt1)) << "Ptt1";
    EXPECT_EQ(bit_patterns(got.health.rcond_F), bit_patterns(want.health.rcond_F)) << "rcond_F";
}

bool same_bits(const Series& a, const Series& b) {
    return bit_patterns(a.Btt) == bit_patterns(b.Btt) && bit_patterns(a.Ptt) == bit_patterns(b.Ptt) &&
           bit_patterns(a.Ptt1) == bit_patterns(b.Ptt1);
}

// A well-posed random model: A and B diagonally dominant and not symmetric,
// positive variances, P0 and Q positive definite but not symmetric, rows 1 of V
// and H holding values that would spoil every output if they were read.
Model random_model(std::int32_t T, std::int32_t n, std::int32_t p, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    Model m;
    m.T = T;
    m.n = n;
    m.p = p;
    m.K = static_cast<std::size_t>(n) * (static_cast<std::size_t>(n) * p + 1);
    const std::size_t K = m.K, N = static_cast<std::size_t>(n), TT = static_cast<std::size_t>(T);
    auto fill = [&](std::vector<double>& a, std::size_t count, double scale) {
        a.resize(count);
        for (double& x : a) x = scale * normal(rng);
    };
    auto dominant = [&](std::vector<double>& a, std::size_t order) {
        fill(a, order * order, 0.3);
        for (std::size_t i = 0; i < order; ++i) a[i + i * order] += 1.0 + 0.1 * double(i);
    };
    auto spd = [&](std::vector<double>& a, std::size_t order, double scale) {
        std::vector<double> L;
        fill(L, order * order, 1.0);
        a.assign(order * order, 0.0);
        for (std::size_t i = 0; i < order; ++i)
            for (std::size_t j = 0; j < order; ++j) {
                double s = 0.0;
                for (std::size_t k = 0; k < order; ++k) s += L[i + k * order] * L[j + k * order];
                a[i + j * order] = scale * (s + (i == j ? double(order) : 0.0));
            }
    };
    fill(m.Y, N * TT, 2.0);
    fill(m.Z, K * N * TT, 1.0);
    dominant(m.A, N);
    dominant(m.B, K);
    spd(m.P0, K, 0.5);
    spd(m.Q, K, 0.01);
    // Neither is quite symmetric: each must enter as given, never mirrored.
    for (double& x : m.P0) x += 0.01 * normal(rng);
    for (double& x : m.Q) x += 0.0002 * normal(rng);
    fill(m.b0, K, 1.0);
    m.V.resize(m.rows() * K);
    m.H.resize(m.rows() * N);
    for (double& x : m.V) x = 0.05 * std::exp(normal(rng));
    for (double& x : m.H) x = 0.5 * std::exp(normal(rng));
    for (std::size_t c = 1; c <= K; ++c) m.V_at(1, c) = nan;
    for (std::size_t c = 1; c <= N; ++c) m.H_at(1, c) = nan;
    return m;
}

// ---------------------------------------------------------------------------
// The recursion transcribed literally: 1-based matrices, every product a
// triple loop, every bracketed product formed first. `order` selects how the
// inner sums run; the system's way is increasing from 0.0 with a rounded
// product and a rounded sum per step. The other two ways exist to show that
// the comparison can tell them apart.

enum class SumOrder { increasing, decreasing, fused };

struct Mat {
    std::size_t rows = 0, cols = 0;
    std::vector<double> a;
    Mat(std::size_t r, std::size_t c) : rows(r), cols(c), a(r * c, 0.0) {}
    double& operator()(std::size_t i, std::size_t j) { return a[(i - 1) + (j - 1) * rows]; }
    double operator()(std::size_t i, std::size_t j) const { return a[(i - 1) + (j - 1) * rows]; }
};

Mat from(const double* data, std::size_t r, std::size_t c) {
    Mat m(r, c);
    for (std::size_t i = 0; i < r * c; ++i) m.a[i] = data[i];
    return m;
}

Mat transpose(const Mat& X) {
    Mat Y(X.cols, X.rows);
    for (std::size_t i = 1; i <= X.rows; ++i)
        for (std::size_t j = 1; j <= X.cols; ++j) Y(j, i) = X(i, j);
    return Y;
}

Mat times(const Mat& X, const Mat& Y, SumOrder order) {
    Mat C(X.rows, Y.cols);
    const std::size_t m = X.cols;
    for (std::size_t i = 1; i <= X.rows; ++i)
        for (std::size_t j = 1; j <= Y.cols; ++j) {
            double s = 0.0;
            if (order == SumOrder::increasing)
                for (std::size_t k = 1; k <= m; ++k) s = s + X(i, k) * Y(k, j);
            else if (order == SumOrder::decreasing)
                for (std::size_t k = m; k >= 1; --k) s = s + X(i, k) * Y(k, j);
            else
                for (std::size_t k = 1; k <= m; ++k) s = std::fma(X(i, k), Y(k, j), s);
            C(i, j) = s;
        }
    return C;
}

Mat plus(const Mat& X, const Mat& Y) {
    Mat C(X.rows, X.cols);
    for (std::size_t i = 0; i < C.a.size(); ++i) C.a[i] = X.a[i] + Y.a[i];
    return C;
}

Mat minus(const Mat& X, const Mat& Y) {
    Mat C(X.rows, X.cols);
    for (std::size_t i = 0; i < C.a.size(); ++i) C.a[i] = X.a[i] - Y.a[i];
    return C;
}

Mat inverse(const Mat& X, double& rcond) {
    Mat Xinv(X.rows, X.cols);
    GeneralInverse inv(static_cast<std::int32_t>(X.rows));
    rcond = inv.invert(X.a.data(), Xinv.a.data());
    return Xinv;
}

Series reference(Filter filter, const Model& md, SumOrder order) {
    const std::size_t T = static_cast<std::size_t>(md.T), n = static_cast<std::size_t>(md.n), K = md.K;
    const std::size_t rows = T + 1;
    auto V = [&](std::size_t r, std::size_t c) { return md.V[(r - 1) + (c - 1) * rows]; };
    auto H = [&](std::size_t r, std::size_t c) { return md.H[(r - 1) + (c - 1) * rows]; };
    Series s;
    s.Btt.assign(K * T, 0.0);
    s.Ptt.assign(K * K * T, 0.0);
    s.Ptt1.assign(K * K * T, 0.0);

    double rcond = 0.0;
    Mat Binv(K, K);
    if (filter == Filter::vexlo) Binv = inverse(from(md.B.data(), K, K), rcond);
    s.health.rcond_B = filter == Filter::vexlo ? rcond : nan;
    const Mat Ainv = inverse(from(md.A.data(), n, n), s.health.rcond_A);

    Mat bprev = from(md.b0.data(), K, 1);
    Mat Pprev = from(md.P0.data(), K, K);
    for (std::size_t t = 1; t <= T; ++t) {
        const Mat Zt = from(md.Z.data() + (t - 1) * K * n, K, n);
        const Mat yt = from(md.Y.data() + (t - 1) * n, n, 1);

        Mat Hm(n, n);
        for (std::size_t i = 1; i <= n; ++i) Hm(i, i) = H(t + 1, i);
        const Mat R = times(Ainv, times(Hm, transpose(Ainv), order), order);

        Mat Qt = from(md.Q.data(), K, K);
        if (filter == Filter::vexlo) {
            Mat Vm(K, K);
            for (std::size_t k = 1; k <= K; ++k) Vm(k, k) = V(t + 1, k);
            Qt = times(Binv, times(Vm, transpose(Binv), order), order);
        }

        const Mat Ptt1 = plus(Pprev, Qt);
        const Mat F = plus(times(transpose(Zt), times(Ptt1, Zt, order), order), R);
        double rcondF = 0.0;
        const Mat Finv = inverse(F, rcondF);
        s.health.rcond_F.push_back(rcondF);
        const Mat G = times(Ptt1, times(Zt, Finv, order), order);
        const Mat Ptt = minus(Ptt1, times(G, times(transpose(Zt), Ptt1, order), order));
        const Mat e = minus(yt, times(transpose(Zt), bprev, order));
        const Mat Btt = plus(bprev, times(G, e, order));

        std::copy(Btt.a.begin(), Btt.a.end(), s.Btt.begin() + (t - 1) * K);
        std::copy(Ptt.a.begin(), Ptt.a.end(), s.Ptt.begin() + (t - 1) * K * K);
        std::copy(Ptt1.a.begin(), Ptt1.a.end(), s.Ptt1.begin() + (t - 1) * K * K);
        bprev = Btt;
        Pprev = Ptt;
    }
    return s;
}

// ---------------------------------------------------------------------------

// n = 1, p = 0 (K = 1), T = 2, every step exact in binary:
//   A = 2, h = 4 ⇒ R = 0.5·(4·0.5) = 1;  B = 2, v = 4 ⇒ Q = 1 (or Q given as 1)
//   t = 1: Ptt1 = 2 + 1 = 3, F = 1·3·1 + 1 = 4, G = 3·(1/4) = 0.75,
//          Ptt = 3 − 0.75·3 = 0.75, Btt = 0 + 0.75·(4 − 0) = 3
//   t = 2: Ptt1 = 0.75 + 1 = 1.75, Z = 2, F = 2·3.5 + 1 = 8, G = 1.75·0.25 = 0.4375,
//          Ptt = 1.75 − 0.4375·3.5 = 0.21875, Btt = 3 + 0.4375·(10 − 6) = 4.75
// Row 1 of V and H is NaN: it must not be read.
TEST(ForwardFilter, ScalarModelWorkedByHand) {
    Model m;
    m.T = 2;
    m.n = 1;
    m.p = 0;
    m.K = 1;
    m.Y = {4, 10};
    m.Z = {1, 2};
    m.A = {2};
    m.H = {nan, 4, 4};
    m.B = {2};
    m.V = {nan, 4, 4};
    m.Q = {1};
    m.b0 = {0};
    m.P0 = {2};
    for (Filter f : {Filter::vexlo, Filter::tramid}) {
        SCOPED_TRACE(filter_name(f));
        const Series s = run(f, m);
        EXPECT_EQ(s.Btt, (std::vector<double>{3, 4.75}));
        EXPECT_EQ(s.Ptt, (std::vector<double>{0.75, 0.21875}));
        EXPECT_EQ(s.Ptt1, (std::vector<double>{3, 1.75}));
        EXPECT_EQ(s.health.rcond_A, 1.0);
        EXPECT_EQ(s.health.rcond_F, (std::vector<double>{1.0, 1.0}));
        if (f == Filter::vexlo) {
            EXPECT_EQ(s.health.rcond_B, 1.0);
        } else {
            EXPECT_TRUE(std::isnan(s.health.rcond_B));
        }
    }
}

// Every output bit, every condition estimate and the untouched inputs, over
// shapes that include p = 0 (K = n), n = 1 and several lags.
TEST(ForwardFilter, MatchesThePlainRecursionBitForBit) {
    struct Shape {
        std::int32_t T, n, p;
    };
    const std::vector<Shape> shapes = {{5, 2, 1}, {3, 1, 0}, {2, 3, 0}, {3, 1, 2}, {3, 2, 2}, {1, 3, 1}};
    std::uint64_t seed = 100;
    for (const Shape& sh : shapes) {
        const Model m = random_model(sh.T, sh.n, sh.p, ++seed);
        for (Filter f : {Filter::vexlo, Filter::tramid}) {
            SCOPED_TRACE(std::string(filter_name(f)) + " T=" + std::to_string(sh.T) + " n=" + std::to_string(sh.n) +
                         " p=" + std::to_string(sh.p));
            const Model before = m;
            const Series got = run(f, m);
            const Series want = reference(f, m, SumOrder::increasing);
            expect_same_bits(got, want);
            EXPECT_EQ(bits(got.health.rcond_A), bits(want.health.rcond_A));
            EXPECT_EQ(bits(got.health.rcond_B), bits(want.health.rcond_B));
            using Pair = std::pair<const std::vector<double>*, const std::vector<double>*>;
            const std::vector<Pair> inputs = {{&m.Y, &before.Y}, {&m.Z, &before.Z},   {&m.B, &before.B},
                                              {&m.V, &before.V}, {&m.Q, &before.Q},   {&m.A, &before.A},
                                              {&m.H, &before.H}, {&m.b0, &before.b0}, {&m.P0, &before.P0}};
            for (const auto& [a, b] : inputs) EXPECT_EQ(bit_patterns(*a), bit_patterns(*b));
        }
    }
}

// The comparison above means something only if a different order of the
// inner sums, or a fused multiply-add, would give other bits on its model.
TEST(ForwardFilter, TheBitComparisonCanTellOtherSummations) {
    const Model m = random_model(5, 2, 1, 101);
    for (Filter f : {Filter::vexlo, Filter::tramid}) {
        SCOPED_TRACE(filter_name(f));
        const Series got = run(f, m);
        EXPECT_FALSE(same_bits(got, reference(f, m, SumOrder::decreasing)));
        EXPECT_FALSE(same_bits(got, reference(f, m, SumOrder::fused)));
    }
}

// Exact equalities the recursion must give. Each case changes the base model
// and checks the run of the changed model, against itself, the base run, or
// another run it makes.
TEST(ForwardFilter, ExactEqualities) {
    using Runner = std::function<Series(const Model&)>;
    struct Case {
        const char* name;
        std::vector<Filter> filters;
        std::function<void(Model&)> change;
        std::function<void(const Model& m, const Series& base, const Series& s, const Runner& again)> check;
    };
    const Model base_model = random_model(3, 2, 1, 7);
    const std::size_t K = base_model.K;
    const std::size_t KK = K * K;
    const std::vector<Filter> both = {Filter::vexlo, Filter::tramid};

    auto same = [](const double* a, const double* b, std::size_t count, const char* what) {
        EXPECT_EQ(bit_patterns(a, count), bit_patterns(b, count)) << what;
    };

    const std::vector<Case> cases = {
        {"Z_2 zero: no gain, period 2 keeps its prediction", both,
         [](Model& m) { std::fill(m.Z_slice(2), m.Z_slice(3), 0.0); },
         [&](const Model&, const Series&, const Series& s, const Runner&) {
             same(s.ptt(2, K), s.ptt1(2, K), KK, "Ptt(:,:,2) = Ptt1(:,:,2)");
             same(s.btt(2, K), s.btt(1, K), K, "Btt(:,2) = Btt(:,1)");
         }},
        {"rows 2 and 3 of V zero: Q_1 = Q_2 = 0",
         {Filter::vexlo},
         [](Model& m) {
             for (std::size_t c = 1; c <= m.K; ++c) m.V_at(2, c) = m.V_at(3, c) = 0.0;
         },
         [&](const Model& m, const Series&, const Series& s, const Runner&) {
             same(s.ptt1(1, K), m.P0.data(), KK, "Ptt1(:,:,1) = P0");
             same(s.ptt1(2, K), s.ptt(1, K), KK, "Ptt1(:,:,2) = Ptt(:,:,1)");
         }},
        {"Q zero",
         {Filter::tramid},
         [](Model& m) { std::fill(m.Q.begin(), m.Q.end(), 0.0); },
         [&](const Model& m, const Series&, const Series& s, const Runner&) {
             same(s.ptt1(1, K), m.P0.data(), KK, "Ptt1(:,:,1) = P0");
             for (std::size_t t = 2; t <= 3; ++t) same(s.ptt1(t, K), s.ptt(t - 1, K), KK, "Ptt1(:,:,t) = Ptt(:,:,t-1)");
         }},
        {"B identity: Q_t = diag(V(t+1,:))",
         {Filter::vexlo},
         [](Model& m) {
             std::fill(m.B.begin(), m.B.end(), 0.0);
             for (std::size_t i = 0; i < m.K; ++i) m.B[i + i * m.K] = 1.0;
         },
         [&](const Model& m, const Series&, const Series& s, const Runner&) {
             Model mm = m;
             for (std::size_t t = 1; t <= 3; ++t) {
                 const double* prev = t == 1 ? m.P0.data() : s.ptt(t - 1, K);
                 std::vector<double> want(KK);
                 for (std::size_t j = 0; j < K; ++j)
                     for (std::size_t i = 0; i < K; ++i)
                         want[i + j * K] = prev[i + j * K] + (i == j ? mm.V_at(t + 1, i + 1) : 0.0);
                 same(s.ptt1(t, K), want.data(), KK, "Ptt1(:,:,t) = Ptt(:,:,t-1) + diag(v_t)");
             }
         }},
        {"A identity: R_t = diag(H(t+1,:)), the same as A swapping the variables with H's columns swapped", both,
         [](Model& m) {
             m.A = {1, 0, 0, 1};
         },
         [&](const Model& m, const Series&, const Series& s, const Runner& again) {
             Model swapped = m;
             swapped.A = {0, 1, 1, 0};
             for (std::size_t r = 1; r <= m.rows(); ++r) std::swap(swapped.H_at(r, 1), swapped.H_at(r, 2));
             EXPECT_TRUE(same_bits(again(swapped), s));
         }},
        {"row 1 of V and H has no effect", both,
         [](Model& m) {
             for (std::size_t c = 1; c <= m.K; ++c) m.V_at(1, c) = 1e300;
             for (std::size_t c = 1; c <= static_cast<std::size_t>(m.n); ++c) m.H_at(1, c) = -7.0;
         },
         [&](const Model&, const Series& base, const Series& s, const Runner&) { expect_same_bits(s, base); }},
        {"T = 1 and T = 2 give the first periods of T = 3", both, [](Model&) {},
         [&](const Model& m, const Series& base, const Series&, const Runner& again) {
             for (std::int32_t T = 1; T <= 2; ++T) {
                 SCOPED_TRACE(T);
                 // The (T+1)-row arrays are laid out again for the shorter run.
                 Model short_run = m;
                 short_run.T = T;
                 const std::size_t rows = static_cast<std::size_t>(T) + 1;
                 short_run.Y.resize(m.Y.size() / 3 * T);
                 short_run.Z.resize(m.Z.size() / 3 * T);
                 short_run.V.assign(rows * K, 0.0);
                 short_run.H.assign(rows * 2, 0.0);
                 Model full = m;
                 for (std::size_t r = 1; r <= rows; ++r) {
                     for (std::size_t c = 1; c <= K; ++c) short_run.V_at(r, c) = full.V_at(r, c);
                     for (std::size_t c = 1; c <= 2; ++c) short_run.H_at(r, c) = full.H_at(r, c);
                 }
                 const Series s = again(short_run);
                 same(s.Btt.data(), base.Btt.data(), K * T, "Btt");
                 same(s.Ptt.data(), base.Ptt.data(), KK * T, "Ptt");
                 same(s.Ptt1.data(), base.Ptt1.data(), KK * T, "Ptt1");
             }
         }},
        {"T = 1 with Q given: Ptt1 = P0 + Q",
         {Filter::tramid},
         [](Model& m) {
             m.T = 1;
             m.Y.resize(2);
             m.Z.resize(m.K * 2);
             m.H = {nan, 0.5, nan, 2.0};  // (T+1) × n, column-major
         },
         [&](const Model& m, const Series&, const Series& s, const Runner&) {
             std::vector<double> want(KK);
             for (std::size_t i = 0; i < KK; ++i) want[i] = m.P0[i] + m.Q[i];
             same(s.Ptt1.data(), want.data(), KK, "Ptt1 = P0 + Q");
             EXPECT_EQ(s.Btt.size(), K);
         }},
    };

    for (Filter f : both) {
        const Runner again = [f](const Model& m) { return run(f, m); };
        const Series base = run(f, base_model);
        for (const Case& c : cases) {
            if (std::find(c.filters.begin(), c.filters.end(), f) == c.filters.end()) continue;
            SCOPED_TRACE(std::string(filter_name(f)) + ": " + c.name);
            Model m = base_model;
            c.change(m);
            const Series s = run(f, m);
            // Every case also agrees with the transcription to the last bit.
            expect_same_bits(s, reference(f, m, SumOrder::increasing));
            c.check(m, base, s, again);
        }
    }
}

// A nearly singular F warns through its condition estimate and the filter
// goes on with the inverse it got.
TEST(ForwardFilter, NearlySingularFIsReportedAndTheFilterGoesOn) {
    for (Filter f : {Filter::vexlo, Filter::tramid}) {
        SCOPED_TRACE(filter_name(f));
        Model m = random_model(3, 2, 1, 11);
        // Period 2: Z_2 = 0 and A = I make F = R = diag(1, 1e-20) exactly.
        m.A = {1, 0, 0, 1};
        std::fill(m.Z_slice(2), m.Z_slice(3), 0.0);
        m.H_at(3, 1) = 1.0;
        m.H_at(3, 2) = 1e-20;
        const Series s = run(f, m);
        ASSERT_EQ(s.health.rcond_F.size(), 3u);
        EXPECT_EQ(s.warnings, 1);
        EXPECT_EQ(s.health.rcond_F[1], 1e-20);
        EXPECT_TRUE(is_ill_conditioned(s.health.rcond_F[1]));
        EXPECT_FALSE(is_ill_conditioned(s.health.rcond_F[0]));
        EXPECT_FALSE(is_ill_conditioned(s.health.rcond_F[2]));
        for (double x : s.Btt) EXPECT_TRUE(std::isfinite(x));
        for (double x : s.Ptt) EXPECT_TRUE(std::isfinite(x));
        expect_same_bits(s, reference(f, m, SumOrder::increasing));
    }
}

TEST(ForwardFilter, CallsThatStop) {
    struct Case {
        const char* name;
        std::vector<Filter> filters;
        std::function<void(Model&)> change;
        FailureKind kind;
        const char* message;  // nullptr: not checked
    };
    // The system's text, then the matrix it concerns.
    const std::string singular =
        "The input matrix is singular.  Some of the diagonal elements of the upper triangular matrix U of the "
        "LU factorization are close to zero.";
    const std::string singular_B = singular + " (B)", singular_A = singular + " (A)",
                      singular_F2 = singular + " (F of period 2)";
    const std::vector<Filter> both = {Filter::vexlo, Filter::tramid};
    const std::vector<Case> cases = {
        {"B with a zero row",
         {Filter::vexlo},
         [](Model& m) {
             for (std::size_t c = 0; c < m.K; ++c) m.B[2 + c * m.K] = 0.0;
         },
         FailureKind::SingularMatrix,
         singular_B.c_str()},
        {"A with a zero row", both, [](Model& m) { m.A[1] = m.A[3] = 0.0; }, FailureKind::SingularMatrix,
         singular_A.c_str()},
        {"F of period 2 zero (Z_2 = 0, h_2 = 0)", both,
         [](Model& m) {
             std::fill(m.Z_slice(2), m.Z_slice(3), 0.0);
             m.H_at(3, 1) = m.H_at(3, 2) = 0.0;
         },
         FailureKind::SingularMatrix, singular_F2.c_str()},
        {"n = 0", both, [](Model& m) { m.n = 0; }, FailureKind::BadOrder,
         "The order of the matrix must be positive while N = 0 is given."},
        {"n = -2", both, [](Model& m) { m.n = -2; }, FailureKind::BadOrder,
         "The order of the matrix must be positive while N = -2 is given."},
        {"T = 0", both, [](Model& m) { m.T = 0; }, FailureKind::InvalidArgument, nullptr},
        {"p = -1", both, [](Model& m) { m.p = -1; }, FailureKind::InvalidArgument, nullptr},
        {"K beyond 32 bits", both, [](Model& m) { m.n = 50000; }, FailureKind::SizeOverflow, nullptr},
        {"Y one short", both, [](Model& m) { m.Y.pop_back(); }, FailureKind::InvalidArgument, nullptr},
        {"Z one short", both, [](Model& m) { m.Z.pop_back(); }, FailureKind::InvalidArgument, nullptr},
        {"A one short", both, [](Model& m) { m.A.pop_back(); }, FailureKind::InvalidArgument, nullptr},
        {"H one short", both, [](Model& m) { m.H.pop_back(); }, FailureKind::InvalidArgument, nullptr},
        {"b0 one short", both, [](Model& m) { m.b0.pop_back(); }, FailureKind::InvalidArgument, nullptr},
        {"P0 one short", both, [](Model& m) { m.P0.pop_back(); }, FailureKind::InvalidArgument, nullptr},
        {"B one short", {Filter::vexlo}, [](Model& m) { m.B.pop_back(); }, FailureKind::InvalidArgument, nullptr},
        {"V one short", {Filter::vexlo}, [](Model& m) { m.V.pop_back(); }, FailureKind::InvalidArgument, nullptr},
        {"Q one short", {Filter::tramid}, [](Model& m) { m.Q.pop_back(); }, FailureKind::InvalidArgument, nullptr},
    };
    for (Filter f : both)
        for (const Case& c : cases) {
            if (std::find(c.filters.begin(), c.filters.end(), f) == c.filters.end()) continue;
            SCOPED_TRACE(std::string(filter_name(f)) + ": " + c.name);
            Model m = random_model(3, 2, 1, 5);
            c.change(m);
            try {
                run(f, m);
                ADD_FAILURE() << "no failure";
            } catch (const Failure& e) {
                EXPECT_EQ(e.kind(), c.kind) << e.what();
                if (c.message != nullptr) {
                    EXPECT_STREQ(e.what(), c.message);
                }
            }
        }
}

// A call that stops leaves the estimates of the inversions done before the
// stop in the caller's health, and NaN for those not reached, so that the
// host can still raise the warnings met on the way.
TEST(ForwardFilter, HealthOfAStoppedCallHoldsWhatWasMet) {
    struct Case {
        const char* name;
        std::vector<Filter> filters;
        std::function<void(Model&)> change;
        double rcond_B, rcond_A;      // of VEXLO; NaN: not reached. TRAMID's rcond_B is always NaN
        std::vector<double> rcond_F;  // NaN: not reached
    };
    const double B_small = 1e-20;
    const std::vector<Case> cases = {
        {"B nearly singular, A singular",
         {Filter::vexlo},
         [&](Model& m) {
             std::fill(m.B.begin(), m.B.end(), 0.0);
             for (std::size_t i = 0; i < m.K; ++i) m.B[i + i * m.K] = i + 1 == m.K ? 1 / B_small : 1.0;
             m.A = {0, 0, 0, 0};
         },
         B_small,
         nan,
         {}},
        {"A = B = I, F_1 nearly singular, F_2 singular",
         {Filter::vexlo, Filter::tramid},
         [](Model& m) {
             std::fill(m.B.begin(), m.B.end(), 0.0);
             for (std::size_t i = 0; i < m.K; ++i) m.B[i + i * m.K] = 1.0;
             m.A = {1, 0, 0, 1};
             std::fill(m.Z_slice(1), m.Z_slice(3), 0.0);
             m.H_at(2, 1) = 1.0;
             m.H_at(2, 2) = 1e-20;
             m.H_at(3, 1) = m.H_at(3, 2) = 0.0;
         },
         1.0,
         1.0,
         {1e-20, nan, nan}},
    };
    for (const Case& c : cases)
        for (Filter f : c.filters) {
            SCOPED_TRACE(std::string(filter_name(f)) + ": " + c.name);
            Model m = random_model(3, 2, 1, 9);
            c.change(m);
            std::vector<double> Btt(m.K * 3), Ptt(m.K * m.K * 3), Ptt1(m.K * m.K * 3);
            const MeasurementInputs measurement{m.Y, m.Z, m.A, m.H, m.b0, m.P0};
            const FilterOutputs out{Btt, Ptt, Ptt1, {}, {}};
            FilterHealth health;
            HealthRecorder recorder(health, m.T);
            try {
                if (f == Filter::vexlo)
                    VEXLO(VexloInputs{measurement, m.B, m.V}, m.T, m.n, m.p, out, recorder);
                else
                    TRAMID(TramidInputs{measurement, m.Q}, m.T, m.n, m.p, out, recorder);
                ADD_FAILURE() << "no failure";
            } catch (const Failure& e) {
                EXPECT_EQ(e.kind(), FailureKind::SingularMatrix);
            }
            const double want_B = f == Filter::vexlo ? c.rcond_B : nan;
            auto expect_estimate = [](double got, double want, const char* what) {
                if (std::isnan(want)) {
                    EXPECT_TRUE(std::isnan(got)) << what << " " << got;
                } else {
                    EXPECT_DOUBLE_EQ(got, want) << what;
                }
            };
            expect_estimate(health.rcond_B, want_B, "rcond_B");
            expect_estimate(health.rcond_A, c.rcond_A, "rcond_A");
            ASSERT_EQ(health.rcond_F.size(), c.rcond_F.size());
            for (std::size_t t = 0; t < c.rcond_F.size(); ++t)
                expect_estimate(health.rcond_F[t], c.rcond_F[t], "rcond_F");
        }
}

// Outputs shorter than the call needs are refused before anything is
// written through them.
TEST(ForwardFilter, ShortOutputsAreRefused) {
    const Model m = random_model(3, 2, 1, 5);
    const MeasurementInputs measurement{m.Y, m.Z, m.A, m.H, m.b0, m.P0};
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        std::vector<double> Btt(m.K * 3), Ptt(m.K * m.K * 3), Ptt1(m.K * m.K * 3);
        std::vector<double>* shortened = which == 0 ? &Btt : which == 1 ? &Ptt : &Ptt1;
        shortened->pop_back();
        const FilterOutputs out{Btt, Ptt, Ptt1, {}, {}};
        IgnoreDiagnostics ignore;
        try {
            TRAMID(TramidInputs{measurement, m.Q}, m.T, m.n, m.p, out, ignore);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& e) {
            EXPECT_EQ(e.kind(), FailureKind::InvalidArgument);
        }
        for (double x : *shortened) EXPECT_EQ(x, 0.0);
    }
}

}  // namespace
}  // namespace tvp

namespace tvp {
namespace {

using test::WarningRecorder;

struct Call {
    std::vector<double> Btt, Ptt, Ptt1, rcondF, loglik;
    WarningRecorder recorder;
};

// The filter with the outputs chosen by `want` ("Btt" always; "Ptt",
// "Ptt1", "rcondF", "loglik" when named), the others handed over empty.
void filter(Filter f, const Model& m, Call& c, const std::string& want = "Ptt Ptt1 rcondF loglik") {
    const std::size_t T = static_cast<std::size_t>(m.T), K = m.K;
    auto wanted = [&](const std::string& name) {
        std::istringstream words(want);
        std::string w;
        while (words >> w)
            if (w == name) return true;
        return false;
    };
    c.Btt.assign(K * T, sentinel());
    c.Ptt.assign(wanted("Ptt") ? K * K * T : 0, sentinel());
    c.Ptt1.assign(wanted("Ptt1") ? K * K * T : 0, sentinel());
    c.rcondF.assign(wanted("rcondF") ? T : 0, sentinel());
    c.loglik.assign(wanted("loglik") ? T : 0, sentinel());
    const MeasurementInputs measurement{m.Y, m.Z, m.A, m.H, m.b0, m.P0};
    const FilterOutputs out{c.Btt, c.Ptt, c.Ptt1, c.rcondF, c.loglik};
    if (f == Filter::vexlo)
        VEXLO(VexloInputs{measurement, m.B, m.V}, m.T, m.n, m.p, out, c.recorder);
    else
        TRAMID(TramidInputs{measurement, m.Q}, m.T, m.n, m.p, out, c.recorder);
}

using Real = long double;

// log N(y; μ, Σ) of a dense Σ, by a Cholesky factor in long double.
Real log_normal_density(const std::vector<Real>& y, const std::vector<Real>& mu, std::vector<Real> S) {
    const std::size_t d = y.size();
    Real logdet = 0, quad = 0;
    for (std::size_t j = 0; j < d; ++j) {
        for (std::size_t k = 0; k < j; ++k) S[j + j * d] -= S[j + k * d] * S[j + k * d];
        S[j + j * d] = std::sqrt(S[j + j * d]);
        logdet += 2 * std::log(S[j + j * d]);
        for (std::size_t i = j + 1; i < d; ++i) {
            for (std::size_t k = 0; k < j; ++k) S[i + j * d] -= S[i + k * d] * S[j + k * d];
            S[i + j * d] /= S[j + j * d];
        }
    }
    std::vector<Real> z(d);
    for (std::size_t i = 0; i < d; ++i) {
        Real s = y[i] - mu[i];
        for (std::size_t k = 0; k < i; ++k) s -= S[i + k * d] * z[k];
        z[i] = s / S[i + i * d];
        quad += z[i] * z[i];
    }
    const Real pi = 3.141592653589793238462643383279502884L;
    return -0.5L * (Real(d) * std::log(2 * pi) + logdet + quad);
}

// The sum of the filter's log densities is the joint density of the
// stacked observations y = (y_1, …, y_T), computed directly: with
// β_t = β_0 + u_1 + … + u_t, β_0 ~ N(b0, P0), E y_t = Z_tᵀ·b0 and
// cov(y_s, y_t) = Z_sᵀ·(P0 + Q_1 + … + Q_min(s,t))·Z_t + [s = t]·R_t.
TEST(ForwardFilter, LogLikelihoodIsTheDensityOfTheStackedObservations) {
    for (Filter f : {Filter::vexlo, Filter::tramid}) {
        SCOPED_TRACE(filter_name(f));
        Model m = random_model(5, 2, 1, 211);
        // A density needs symmetric covariances: P0 and Q made so.
        for (std::vector<double>* M : {&m.P0, &m.Q})
            for (std::size_t j = 0; j < m.K; ++j)
                for (std::size_t i = 0; i < j; ++i) (*M)[j + i * m.K] = (*M)[i + j * m.K];
        const std::size_t T = 5, n = 2, K = m.K, d = n * T;
        Call c;
        filter(f, m, c);

        // Q_t and R_t in long double from the model's definitions.
        auto inverse_of = [](const std::vector<double>& A, std::size_t order) {
            std::vector<double> inv(order * order);
            GeneralInverse g(static_cast<std::int32_t>(order));
            g.invert(A.data(), inv.data());
            return inv;
        };
        const std::vector<double> Ainv = inverse_of(m.A, n), Binv = inverse_of(m.B, K);
        auto Q = [&](std::size_t t, std::size_t i, std::size_t j) -> Real {  // t 1-based
            if (f == Filter::tramid) return m.Q[i + j * K];
            Real s = 0;
            for (std::size_t k = 0; k < K; ++k) s += Real(Binv[i + k * K]) * m.V[t + k * (T + 1)] * Binv[j + k * K];
            return s;
        };
        auto R = [&](std::size_t t, std::size_t i, std::size_t j) -> Real {
            Real s = 0;
            for (std::size_t k = 0; k < n; ++k) s += Real(Ainv[i + k * n]) * m.H[t + k * (T + 1)] * Ainv[j + k * n];
            return s;
        };
        auto Z = [&](std::size_t t, std::size_t k, std::size_t i) -> Real { return m.Z[k + i * K + (t - 1) * K * n]; };
        std::vector<Real> y(d), mu(d), S(d * d);
        for (std::size_t t = 1; t <= T; ++t)
            for (std::size_t i = 0; i < n; ++i) {
                y[(t - 1) * n + i] = m.Y[i + (t - 1) * n];
                Real s = 0;
                for (std::size_t k = 0; k < K; ++k) s += Z(t, k, i) * m.b0[k];
                mu[(t - 1) * n + i] = s;
            }
        for (std::size_t s = 1; s <= T; ++s)
            for (std::size_t t = 1; t <= T; ++t) {
                std::vector<Real> C(K * K);  // P0 + Q_1 + … + Q_min(s,t)
                for (std::size_t e = 0; e < K * K; ++e) C[e] = m.P0[e];
                for (std::size_t r = 1; r <= std::min(s, t); ++r)
                    for (std::size_t j = 0; j < K; ++j)
                        for (std::size_t i = 0; i < K; ++i) C[i + j * K] += Q(r, i, j);
                for (std::size_t a = 0; a < n; ++a)
                    for (std::size_t b = 0; b < n; ++b) {
                        Real v = s == t ? R(t, a, b) : 0;
                        for (std::size_t k = 0; k < K; ++k)
                            for (std::size_t l = 0; l < K; ++l) v += Z(s, k, a) * C[k + l * K] * Z(t, l, b);
                        S[(s - 1) * n + a + ((t - 1) * n + b) * d] = v;
                    }
            }
        const Real want = log_normal_density(y, mu, S);
        Real got = 0;
        for (double l : c.loglik) got += l;
        EXPECT_LT(std::fabs(double((got - want) / want)), 1e-10) << double(got) << " against " << double(want);
    }
}

// Outputs not asked for are not made and change no bit of the others: the
// filter keeps one period's covariances in place of the series.
TEST(ForwardFilter, OutputsNotAskedForChangeNoOtherBit) {
    const Model m = random_model(6, 2, 1, 223);
    for (Filter f : {Filter::vexlo, Filter::tramid}) {
        SCOPED_TRACE(filter_name(f));
        Call all;
        filter(f, m, all);
        for (const char* want : {"", "Ptt", "Ptt1", "rcondF", "loglik", "Ptt Ptt1", "rcondF loglik"}) {
            SCOPED_TRACE(std::string("asked for: Btt ") + want);
            Call some;
            filter(f, m, some, want);
            EXPECT_EQ(bit_patterns(some.Btt), bit_patterns(all.Btt));
            if (!some.Ptt.empty()) {
                EXPECT_EQ(bit_patterns(some.Ptt), bit_patterns(all.Ptt));
            }
            if (!some.Ptt1.empty()) {
                EXPECT_EQ(bit_patterns(some.Ptt1), bit_patterns(all.Ptt1));
            }
            if (!some.rcondF.empty()) {
                EXPECT_EQ(bit_patterns(some.rcondF), bit_patterns(all.rcondF));
            }
            if (!some.loglik.empty()) {
                EXPECT_EQ(bit_patterns(some.loglik), bit_patterns(all.loglik));
            }
        }
    }
}

// A NaN or Inf where an input is read is named once, before the filter
// runs: the first argument in slot order that holds one, its first period
// and the element; row 1 of V and H (never read) stays silent. A NaN in Z
// then makes every later F NaN, and that is warned of once, not per period.
TEST(ForwardFilter, NonFiniteInputsAreNamedOnce) {
    struct Case {
        const char* what;
        std::vector<Filter> filters;
        std::function<void(Model&)> change;
        const char* named;  // nullptr: no nonFinite warning
    };
    const std::vector<Filter> both = {Filter::vexlo, Filter::tramid};
    const std::vector<Case> cases = {
        {"valid (row 1 of V and H holds NaN)", both, [](Model&) {}, nullptr},
        {"Y(2, 3) NaN", both, [](Model& m) { m.Y[1 + 2 * 2] = nan; }, "Y holds a NaN in period 3, at Y(2, 3);"},
        {"Z(1, 2, 2) Inf", both, [&](Model& m) { m.Z_slice(2)[0 + 1 * m.K] = inf; },
         "Z holds an Inf in period 2, at Z(1, 2, 2);"},
        {"V(4, 3) -Inf and V(3, 5) NaN: period 2 first",
         {Filter::vexlo},
         [&](Model& m) {
             m.V_at(4, 3) = -inf;
             m.V_at(3, 5) = nan;
         },
         "V holds a NaN in period 2, at V(3, 5);"},
        {"H(2, 2) NaN", both, [](Model& m) { m.H_at(2, 2) = nan; }, "H holds a NaN in period 1, at H(2, 2);"},
        {"P0(2, 1) NaN", both, [](Model& m) { m.P0[1] = nan; }, "P0 holds a NaN, at P0(2, 1);"},
        {"A and B both: B comes first in vexlo",
         {Filter::vexlo},
         [](Model& m) {
             m.A[0] = nan;
             m.B[3] = inf;
         },
         "B holds an Inf, at B(4, 1);"},
        {"Q(1, 1) -Inf", {Filter::tramid}, [&](Model& m) { m.Q[0] = -inf; }, "Q holds a -Inf, at Q(1, 1);"},
    };
    for (Filter f : both)
        for (const Case& c : cases) {
            if (std::find(c.filters.begin(), c.filters.end(), f) == c.filters.end()) continue;
            SCOPED_TRACE(std::string(filter_name(f)) + ": " + c.what);
            Model m = random_model(4, 2, 1, 227);
            c.change(m);
            Call call;
            filter(f, m, call);
            int non_finite = 0;
            for (const auto& w : call.recorder.warnings)
                if (w.first == WarningKind::NonFinite) {
                    ++non_finite;
                    if (c.named != nullptr) {
                        EXPECT_EQ(w.second.find(c.named), 0u) << w.second;
                    }
                }
            EXPECT_EQ(non_finite, c.named != nullptr ? 1 : 0);
        }

    // Z NaN in period 2: every F from period 2 on is NaN, one warning says so.
    for (Filter f : both) {
        SCOPED_TRACE(filter_name(f));
        Model m = random_model(6, 2, 1, 229);
        m.Z_slice(2)[0] = nan;
        Call call;
        filter(f, m, call);
        int ill = 0;
        for (const auto& w : call.recorder.warnings)
            if (w.first == WarningKind::IllConditioned) {
                ++ill;
                EXPECT_NE(w.second.find("(F of period 2, not finite; later such matrices"), std::string::npos)
                    << w.second;
            }
        EXPECT_EQ(ill, 1);
        EXPECT_FALSE(is_ill_conditioned(call.rcondF[0]));
        for (std::size_t t = 1; t < 6; ++t) EXPECT_TRUE(is_ill_conditioned(call.rcondF[t])) << "period " << t + 1;
    }
}

}  // namespace
}  // namespace tvp
