// The resampling kernels, defined once for the engine and for the library
// above it that resamples by the same kernels (C++ only, header only; not a
// part of the C interface).
#ifndef KANSO_KERNELS_HPP
#define KANSO_KERNELS_HPP

#include <cmath>
#include <numbers>

namespace kanso::kernels {

// The cubic convolution kernel with a = -1, reaching two pixels each way.
inline double bicubic(double x)
{
    const double a = std::fabs(x);
    if (a < 1.0)
        return 1.0 - 2.0 * a * a + a * a * a;
    if (a < 2.0)
        return 4.0 - 8.0 * a + 5.0 * a * a - a * a * a;
    return 0.0;
}

// The Lanczos kernel of the given lobes, 0 from lobes on.
inline double lanczos(double x, int lobes)
{
    const double a = std::fabs(x);
    if (a >= lobes)
        return 0.0;
    if (a == 0.0)
        return 1.0;
    const double pi = std::numbers::pi;
    return lobes * std::sin(pi * a) * std::sin(pi * a / lobes) / (pi * pi * a * a);
}

} // namespace kanso::kernels

#endif
