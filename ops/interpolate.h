// SPDX-License-Identifier: MIT
#pragma once
// TInterpolate: the natural cubic spline (second derivative 0 at both ends)
// through n knots, set up once per row and evaluated many times.

#include <vector>

namespace ops {

class TInterpolate {
public:
    enum class TMethod { CSpline };
    // Regular: knots are evenly spaced, so the segment is found arithmetically.
    enum class TInterval { Regular };

    TMethod Method = TMethod::CSpline;
    TInterval Interval = TInterval::Regular;

    // Builds the spline through n knots x (ascending) with values y; n >= 1
    // (std::invalid_argument otherwise). One knot gives a constant, two a
    // straight line. The coefficient tables only grow.
    void SetupSpline(int n, const double* x, const double* y);
    // The spline's value at x; beyond the knots the end cubics are extended.
    double EvaluateSpline(double x) const;

private:
    int m_n = 0;
    double m_first = 0.0;
    double m_last = 0.0;
    std::vector<double> m_knot;
    // Per segment: value, first, second and third order coefficients.
    std::vector<double> m_a, m_b, m_c, m_d;
    std::vector<double> m_work;
};

} // namespace ops
