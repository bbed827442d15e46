// SPDX-License-Identifier: MIT
// The natural cubic spline with its regular segment search.

#include "ops/interpolate.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using ops::TInterpolate;

TEST(InterpolateSpline, KnownValuesForOneToFourKnots)
{
    struct Probe {
        double x;
        double expected;
    };
    struct Case {
        const char* name;
        std::vector<double> knots;
        std::vector<double> values;
        std::vector<Probe> probes;
    };
    // Longest first, so that the shorter set-ups run on grown tables.
    const Case cases[] = {
        // Hand-solved: c1 = -1.8, c2 = 1.2; beyond the ends the end cubics go on.
        {"four knots",
         {0, 1, 2, 3},
         {0, 1, 0, 0},
         {{0, 0}, {0.5, 0.725}, {1, 1}, {1.5, 0.575}, {2, 0}, {2.5, -0.15}, {3, 0}, {-1, -1.0}, {4, 0}}},
        // s(t) = 1.5 t - 0.5 t^3 on the first segment, mirrored on the second.
        {"three knots", {0, 1, 2}, {0, 1, 0}, {{0.5, 0.6875}, {1.5, 0.6875}, {1, 1}, {-1, -1.0}, {3, -1.0}}},
        {"two knots: straight line", {0.25, 0.75}, {0, 10}, {{0.375, 2.5}, {0.625, 7.5}, {0, -5}, {1, 15}}},
        {"one knot: constant", {0.5}, {42}, {{0, 42}, {0.5, 42}, {7, 42}}},
    };
    TInterpolate spline;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spline.SetupSpline(int(c.knots.size()), c.knots.data(), c.values.data());
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(p.x);
            EXPECT_NEAR(spline.EvaluateSpline(p.x), p.expected, 1e-12);
        }
    }
}

TEST(InterpolateSpline, ReproducesStraightLinesOnRegularKnots)
{
    std::vector<double> x, y;
    for (int i = 0; i < 9; ++i) {
        x.push_back((i + 0.5) / 9);
        y.push_back(3.0 - 20.0 * x.back());
    }
    TInterpolate spline;
    spline.SetupSpline(int(x.size()), x.data(), y.data());
    for (double at = -0.2; at < 1.2; at += 0.05)
        EXPECT_NEAR(spline.EvaluateSpline(at), 3.0 - 20.0 * at, 1e-9) << at;
}

TEST(InterpolateSpline, RefusesAnEmptyKnotList)
{
    TInterpolate spline;
    const double none[1] = {0};
    EXPECT_THROW(spline.SetupSpline(0, none, none), std::invalid_argument);
}
