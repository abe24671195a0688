/*
 * Turns a stream of standard normals into exponential, uniform, gamma, chi-square, inverse-gamma
 * and inverse-Wishart draws. The gamma family meets in unit_gamma, which checks nothing itself, so
 * its callers validate the parameters first. InverseWishart::draw builds a random triangular
 * factor from chi-square and normal draws, inverts it and combines it with the Cholesky factor of
 * the scale. The position in the source is shared by all draws, so a change in the number or order
 * of normals taken shifts every later draw.
 */
#include "sampler/deviates.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "numeric/failure.hpp"
#include "numeric/matrix_view.hpp"
#include "numeric/products.hpp"

namespace tvp {

namespace {

// A NaN fails both comparisons and is refused along with zero, negatives and infinity.
bool positive_finite(double x) { return x > 0.0 && x < HUGE_VAL; }

std::string shown(double x) {
    char text[64];
    // Seventeen significant digits identify a double exactly, and the longest such text fits well
    // within 64 characters.
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

void require_shape(double shape, const char* draw) {
    if (!positive_finite(shape))
        throw Failure(
            FailureKind::InvalidArgument, deviate_rules::bad_shape,
            std::string("The shape of ") + draw + " must be positive and finite; " + shown(shape) + " is given.");
}

void require_scale(double scale, const char* draw) {
    if (!positive_finite(scale))
        throw Failure(
            FailureKind::InvalidArgument, deviate_rules::bad_scale,
            std::string("The scale of ") + draw + " must be positive and finite; " + shown(scale) + " is given.");
}

// The gamma draw of unit scale for a shape already checked.
double unit_gamma(DeviateSource& source, double shape) {
    const bool boosted = shape < 1.0;
    const double b = boosted ? shape + 1.0 : shape;
    // As b is at least 1, d is at least 2/3 and the root below is real. A shape of 0.5 gives b =
    // 1.5, d = 1.1667 and c = 0.3086.
    const double d = b - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    double g;
    for (;;) {
        const double x = standard_normal(source);
        double v = 1.0 + c * x;
        // This must come before the logarithm, which needs a positive v. With c = 0.3086 it
        // rejects x below about -3.24.
        if (v <= 0.0) continue;
        v = v * v * v;
        const double e = standard_exponential(source);
        // At x = 0, v is 1 and the right side is 0, so any positive e accepts.
        if (-e < (0.5 * x) * x + d * ((1.0 - v) + natural_log(v))) {
            g = d * v;
            break;
        }
    }
    // Brings the draw for shape + 1 back to the shape asked for. With shape 0.5 and an exponential
    // of 1, g is multiplied by e^-2, about 0.135.
    if (boosted) g = g * natural_exp(-standard_exponential(source) / shape);
    return g;
}

}  // namespace

double standard_normal(DeviateSource& source) {
    double z;
    source.fill(&z, 1);
    return z;
}

double standard_exponential(DeviateSource& source) {
    double z[2];
    source.fill(z, 2);
    // Normals 1 and 2 give 2.5.
    return (z[0] * z[0] + z[1] * z[1]) * 0.5;
}

double uniform_deviate(DeviateSource& source) { return natural_exp(-standard_exponential(source)); }

// Each −E from its two normals as standard_exponential takes and forms it,
// then all the exponentials by natural_exp_each.
void uniform_deviates(DeviateSource& source, double* out, std::size_t count) {
    // out holds the negated exponentials until the next line overwrites them in place, so no
    // second array is needed.
    for (std::size_t i = 0; i < count; ++i) out[i] = -standard_exponential(source);
    natural_exp_each(out, out, count);
}

double gamma_deviate(DeviateSource& source, double shape, double scale) {
    // Both checks precede the first normal, so a refused call leaves the source where it was.
    require_shape(shape, "a gamma draw");
    require_scale(scale, "a gamma draw");
    return unit_gamma(source, shape) * scale;
}

double chi_square_deviate(DeviateSource& source, double df) {
    if (!positive_finite(df))
        throw Failure(
            FailureKind::InvalidArgument, deviate_rules::bad_degrees_of_freedom,
            "The degrees of freedom of a chi-square draw must be positive and finite; " + shown(df) + " is given.");
    // Halving df makes the shape, so a df below 2 goes through the boosted branch of unit_gamma.
    return unit_gamma(source, df * 0.5) * 2.0;
}

double inverse_gamma_deviate(DeviateSource& source, double shape, double scale) {
    require_shape(shape, "an inverse-gamma draw");
    require_scale(scale, "an inverse-gamma draw");
    return scale / unit_gamma(source, shape);
}

// A non-positive order becomes size 0 for the Cholesky member instead of wrapping to a huge
// unsigned value. The inverse member gets the order as given and refuses it, before the body
// squares it.
InverseWishart::InverseWishart(std::int32_t order)
    : order_(order), cholesky_(order > 0 ? static_cast<std::size_t>(order) : 0), inverse_(order) {
    const std::size_t mm = static_cast<std::size_t>(order) * static_cast<std::size_t>(order);
    U_.resize(mm);
    A_.resize(mm);
    Ainv_.resize(mm);
    B_.resize(mm);
}

double InverseWishart::draw(DeviateSource& source, const double* S, double nu, double* X) {
    const std::size_t m = static_cast<std::size_t>(order_);
    const std::ptrdiff_t ld = order_;
    // The Bartlett diagonal's last degrees of freedom, ν − (m − 1), must be
    // positive: ν > m − 1.
    if (!(nu > static_cast<double>(m) - 1.0 && nu < HUGE_VAL))
        throw Failure(FailureKind::InvalidArgument, deviate_rules::bad_degrees_of_freedom,
                      "The degrees of freedom of an inverse-Wishart draw of order " + std::to_string(m) +
                          " must be finite and greater than " + std::to_string(m - 1) + "; " + shown(nu) +
                          " is given.");
    // Element (i, j) of an m × m column-major matrix is at i + j·m; the
    // upper triangle with the diagonal is i ≤ j.
    for (std::size_t j = 0; j < m; ++j)
        for (std::size_t i = 0; i <= j; ++i)
            if (!std::isfinite(S[i + j * m]))
                throw Failure(FailureKind::InvalidArgument, deviate_rules::non_finite_input,
                              "The scale matrix of an inverse-Wishart draw holds a NaN or an Inf.");
    const JitterOutcome outcome = cholesky_.factorise(S, U_.data());
    // A jittered factor belongs to a matrix other than S, so it is refused too.
    if (!outcome.done() || outcome.jittered())
        throw Failure(FailureKind::InvalidArgument, deviate_rules::not_positive_definite,
                      "The scale matrix of an inverse-Wishart draw is not positive definite.");

    for (std::size_t j = 0; j < m; ++j) {
        for (std::size_t i = 0; i < j; ++i) A_[i + j * m] = 0.0;
        // The check on nu keeps every nu - j positive. For m = 3 and nu = 5 the degrees of freedom
        // are 5, 4 and 3, followed by 2, 1 and 0 normals.
        A_[j + j * m] = std::sqrt(chi_square_deviate(source, nu - static_cast<double>(j)));
        for (std::size_t i = j + 1; i < m; ++i) A_[i + j * m] = standard_normal(source);
    }
    const double rcond = inverse_.invert(A_.data(), Ainv_.data());

    // For m = 1, S = 4 and a chi-square draw of 2, U is 2, A is √2, B is √2 and X is 2, which is S
    // divided by the draw.
    multiply(m, m, m, col_major(U_.data(), ld), transposed(col_major(Ainv_.data(), ld)), col_major(B_.data(), ld));
    const ConstMatrix B = col_major(B_.data(), ld);
    multiply(m, m, m, B, transposed(B), col_major(X, ld));
    return rcond;
}

}  // namespace tvp
