// SPDX-License-Identifier: MIT
// Free rotation of the resized planes onto the canvas (methods 256 + k).

#include "resample_internal.h"

#include <algorithm>
#include <cmath>

namespace kanso::resample {

namespace {

// The kernel sampled every 1/1024 from 0 to its radius, read with linear
// interpolation (the rotation's phases differ from pixel to pixel).
class SampledKernel {
public:
    // radius_ is the kernel radius rounded up to whole pixels. operator() returns 0 at or beyond
    // it, so index i + 1 always stays inside the table.
    explicit SampledKernel(const Kernel& kernel) : radius_(static_cast<int>(std::ceil(kernel.radius())))
    {
        values_.resize(static_cast<std::size_t>(radius_) * kSteps + 2);
        for (std::size_t i = 0; i < values_.size(); ++i)
            values_[i] = kernel(static_cast<double>(i) / kSteps);
    }
    int radius() const { return radius_; }
    double operator()(double x) const
    {
        // Example: x = -1.2505 gives p = 1280.512, i = 1280 and f = 0.512, between two stored
        // samples.
        const double p = std::fabs(x) * kSteps;
        if (p >= static_cast<double>(radius_) * kSteps)
            return 0.0;
        const auto i = static_cast<std::size_t>(p);
        const double f = p - static_cast<double>(i);
        return values_[i] + (values_[i + 1] - values_[i]) * f;
    }

private:
    static constexpr int kSteps = 1024;
    int radius_;
    std::vector<double> values_;
};

} // namespace

// Each canvas pixel's centre is mapped back into the source. The pixel then either copies the
// nearest source pixel or sums a separable kernel window. Bands of canvas rows run through
// runBands.
bool rotate(const Planes& src, const OutPlanes& dst, double angle, const Kernel& kernel, const Light& light,
            const Transparency& tr, Progress& progress, int from, int to)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double canvasCx = dst.width / 2.0;
    const double canvasCy = dst.height / 2.0;
    const double imageCx = src.width / 2.0;
    const double imageCy = src.height / 2.0;
    const int w = src.width;
    const int h = src.height;
    const std::size_t sw = static_cast<std::size_t>(w);

    // A flag for each source pixel with the transparent colour, built once before the bands start
    // because all bands read it.
    std::vector<uint8_t> mask;
    if (tr.keep) {
        mask.resize(sw * static_cast<std::size_t>(h));
        for (std::size_t i = 0; i < mask.size(); ++i)
            mask[i] = src.red[i] == tr.red && src.green[i] == tr.green && src.blue[i] == tr.blue;
    }
    // The colour for canvas pixels the image does not cover: the transparent colour when kept,
    // white otherwise.
    const uint8_t fill[3] = {tr.keep ? tr.red : uint8_t(255), tr.keep ? tr.green : uint8_t(255),
                             tr.keep ? tr.blue : uint8_t(255)};
    // White in working units, used to blend window taps outside the image when transparency is not
    // kept.
    const float white = light.toWork(255);
    const float* table = light.table();
    const bool nearest = kernel.kind == KernelKind::Nearest;
    const SampledKernel k(kernel);
    // The window has 2r taps per axis, r on each side of the sample point; Nearest uses no window.
    const int r = nearest ? 0 : k.radius();
    const int taps = 2 * r;

    const std::size_t cw = static_cast<std::size_t>(dst.width);
    // Bands aim at about half a million window taps. Example: a 1000-wide canvas with 6 taps costs
    // 36000 per row, giving 14 rows per band.
    const long long perRow = static_cast<long long>(dst.width) * std::max(1, taps * taps);
    const int rows = static_cast<int>(std::clamp<long long>((1 << 19) / std::max(perRow, 1LL), 1, dst.height));
    const int bands = (dst.height + rows - 1) / rows;

    auto put = [&](std::size_t at, uint8_t red, uint8_t green, uint8_t blue) {
        dst.red[at] = red;
        dst.green[at] = green;
        dst.blue[at] = blue;
    };

    auto band = [&](int b, int /*slot*/) {
        double wx[64];
        double wy[64];
        const int yEnd = std::min(dst.height, (b + 1) * rows);
        for (int y = b * rows; y < yEnd; ++y) {
            const double dy = y + 0.5 - canvasCy;
            for (int x = 0; x < dst.width; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * cw + static_cast<std::size_t>(x);
                const double dx = x + 0.5 - canvasCx;
                // Inverse of the clockwise turn (y pointing down).
                const double sx = dx * c + dy * s + imageCx - 0.5;
                const double sy = -dx * s + dy * c + imageCy - 0.5;
                if (nearest) {
                    // Rounds to the nearest source pixel; centres past the image take the fill
                    // colour.
                    const double fx = std::floor(sx + 0.5);
                    const double fy = std::floor(sy + 0.5);
                    if (fx < 0 || fy < 0 || fx >= w || fy >= h) {
                        put(at, fill[0], fill[1], fill[2]);
                    } else {
                        const std::size_t i = static_cast<std::size_t>(fy) * sw + static_cast<std::size_t>(fx);
                        put(at, src.red[i], src.green[i], src.blue[i]);
                    }
                    continue;
                }
                // Beyond this range every window tap lies outside the image, so the pixel is
                // filled without sampling.
                if (sx <= -r || sy <= -r || sx >= w - 1 + r || sy >= h - 1 + r) {
                    put(at, fill[0], fill[1], fill[2]);
                    continue;
                }
                // The window starts r - 1 pixels left of floor(sx). Example: sx 10.3 with r 3
                // covers columns 8 to 13.
                const int x0 = static_cast<int>(std::floor(sx)) - r + 1;
                const int y0 = static_cast<int>(std::floor(sy)) - r + 1;
                double sumX = 0.0, sumY = 0.0;
                for (int i = 0; i < taps; ++i) {
                    wx[i] = k(x0 + i - sx);
                    wy[i] = k(y0 + i - sy);
                    sumX += wx[i];
                    sumY += wy[i];
                }
                // Window weights are not normalised, so each result is divided by total, the
                // product of the two axis sums.
                const double total = sumX * sumY;
                double out = 0.0;  // weight of outside and transparent pixels
                double cr = 0.0, cg = 0.0, cb = 0.0;
                for (int j = 0; j < taps; ++j) {
                    const int iy = y0 + j;
                    // A window row outside the image adds its whole row weight, wy[j] * sumX, to
                    // out.
                    if (iy < 0 || iy >= h) {
                        out += wy[j] * sumX;
                        continue;
                    }
                    const std::size_t line = static_cast<std::size_t>(iy) * sw;
                    for (int i = 0; i < taps; ++i) {
                        const int ix = x0 + i;
                        const double wt = wx[i] * wy[j];
                        if (ix < 0 || ix >= w) {
                            out += wt;
                            continue;
                        }
                        const std::size_t p = line + static_cast<std::size_t>(ix);
                        if (tr.keep && mask[p]) {
                            out += wt;
                            continue;
                        }
                        cr += wt * table[src.red[p]];
                        cg += wt * table[src.green[p]];
                        cb += wt * table[src.blue[p]];
                    }
                }
                // Outside and transparent taps are left out. If more than half the weight is such
                // taps, the pixel gets the fill colour. Otherwise colours are scaled by the opaque
                // weight, total * (1 - m).
                if (tr.keep) {
                    const double m = out / total;
                    if (m > 0.5) {
                        put(at, fill[0], fill[1], fill[2]);
                    } else {
                        const double scale = 1.0 / (total * (1.0 - m));
                        put(at, light.toByte(static_cast<float>(cr * scale)), light.toByte(static_cast<float>(cg * scale)),
                            light.toByte(static_cast<float>(cb * scale)));
                    }
                } else {
                    // Here out holds only weight from outside the image, which is blended in as
                    // white.
                    const double o = out * white;
                    put(at, light.toByte(static_cast<float>((cr + o) / total)),
                        light.toByte(static_cast<float>((cg + o) / total)),
                        light.toByte(static_cast<float>((cb + o) / total)));
                }
            }
        }
    };
    // Bands write disjoint canvas rows, and the slot is unused because each band keeps its weights
    // on its own stack.
    return runBands(bands, band, progress, from, to);
}

} // namespace kanso::resample
