// SPDX-License-Identifier: MIT
#include "ops/interpolate.h"

#include "common/text/text.h"

#include <cmath>
#include <stdexcept>

namespace ops {

namespace {

} // namespace

// Rejects n < 1 before reading x[0] and x[n - 1], which would otherwise read past the arrays.
void TInterpolate::SetupSpline(int n, const double* x, const double* y)
{
    if (n < 1)
        throw std::invalid_argument("interpolate: a spline needs at least one knot");
    const std::size_t size = static_cast<std::size_t>(n);
    // Tables are resized only when n exceeds every earlier set-up, so a smaller spline reuses
    // them; m_work holds the two sweep arrays mu and z, n entries each.
    if (m_knot.size() < size) {
        m_knot.resize(size);
        m_a.resize(size);
        m_b.resize(size);
        m_c.resize(size);
        m_d.resize(size);
        m_work.resize(2 * size);
    }
    m_n = n;
    m_first = x[0];
    m_last = x[n - 1];
    for (int i = 0; i < n; ++i) {
        m_knot[i] = x[i];
        m_a[i] = y[i];
        m_b[i] = m_c[i] = m_d[i] = 0.0;
    }
    // With one knot, b, c and d stay 0, so EvaluateSpline's polynomial is the constant a[0].
    if (n == 1)
        return;

    // Second derivatives / 2 (the c coefficients) from the tridiagonal
    // system, solved by the Thomas algorithm; c[0] = c[n-1] = 0.
    double* mu = m_work.data();
    double* z = m_work.data() + size;
    mu[0] = 0.0;
    z[0] = 0.0;
    // Forward elimination over the interior knots: l is the pivot after removing the sub-diagonal,
    // mu the scaled super-diagonal and z the scaled right-hand side; with n == 2 the loop does not
    // run and the spline is a straight line.
    for (int i = 1; i < n - 1; ++i) {
        const double h0 = x[i] - x[i - 1];
        const double h1 = x[i + 1] - x[i];
        const double alpha = 3.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
        const double l = 2.0 * (x[i + 1] - x[i - 1]) - h0 * mu[i - 1];
        mu[i] = h1 / l;
        z[i] = (alpha - h0 * z[i - 1]) / l;
    }
    m_c[n - 1] = 0.0;
    // Back substitution from the right end, with c forced to 0 at both ends for the natural
    // spline; b and d of each segment follow from its two c values.
    for (int i = n - 2; i >= 0; --i) {
        const double h = x[i + 1] - x[i];
        m_c[i] = (i == 0) ? 0.0 : z[i] - mu[i] * m_c[i + 1];
        m_b[i] = (y[i + 1] - y[i]) / h - h * (m_c[i + 1] + 2.0 * m_c[i]) / 3.0;
        m_d[i] = (m_c[i + 1] - m_c[i]) / (3.0 * h);
    }
}

double TInterpolate::EvaluateSpline(double x) const
{
    if (m_n < 1)
        throw std::logic_error("interpolate: spline evaluated before set-up");
    if (m_n == 1)
        return m_a[0];
    const int n = m_n;
    // Picks the segment by assuming evenly spaced knots; e.g. n = 5 on 0..4 and x = 2.3 gives 2.3
    // - 0.5 = 1.8, rounded to 2, so k = 3 and segment s = 2 covers 2..3.
    double k = common::roundHalfEven((x - m_first) * (n - 1) / (m_last - m_first) - 0.5) + 1.0;
    // The negated test also sends NaN to the first segment; together with the next check it clamps
    // k to 1..n-1.
    if (!(k >= 1.0))
        k = 1.0;
    if (k > n - 1)
        k = n - 1;
    const int s = static_cast<int>(k) - 1;
    const double t = x - m_knot[s];
    // Horner evaluation of a + b t + c t^2 + d t^3, with t measured from the segment's left knot.
    return m_a[s] + t * (m_b[s] + t * (m_c[s] + t * m_d[s]));
}

} // namespace ops
