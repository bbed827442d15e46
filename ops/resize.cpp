// SPDX-License-Identifier: MIT
#include "ops/resize.h"

#include "common/text/text.h"
#include "kanso_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ops {

namespace {

// Halves away from zero.
std::uint8_t clampRound(double v)
{
    // Clamping before rounding keeps the cast in range: −3.2 gives 0, 300 gives 255, 127.5 gives
    // 128.
    return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0, 255.0)));
}

using kanso::kernels::bicubic;

} // namespace

// Takes the height before the width. Without a kept colour m_kept stays black, and it is only
// compared when m_transparent is set.
TLmSResize::TLmSResize(std::optional<Rgb> keptColour, Progress progress, int targetHeight, int targetWidth)
    : m_dstWidth(targetWidth), m_dstHeight(targetHeight), m_progress(std::move(progress)),
      m_transparent(keptColour.has_value()), m_kept(keptColour.value_or(Rgb{}))
{
}

void TLmSResize::Run(const common::TNkDIB& image)
{
    if (m_dstWidth < 1 || m_dstHeight < 1)
        throw std::invalid_argument("resize: target size below 1 pixel");
    ReportProgress(0);
    const std::size_t outSize = std::size_t(m_dstWidth) * std::size_t(m_dstHeight);
    // Output planes are sized and zeroed here for every path, ResampleImage included; size_t
    // products keep large targets from overflowing int.
    m_outR.assign(outSize, 0);
    m_outG.assign(outSize, 0);
    m_outB.assign(outSize, 0);
    if (image.empty())
        throw std::invalid_argument("resize: source without pixels");
    // The full-colour copy is what both paths read; its size, not the input's, sets the source
    // size.
    const common::TNkDIB copy = image.toFullColor();
    m_srcWidth = copy.width();
    m_srcHeight = copy.height();
    // When UsesImage answers true the copy goes straight to ResampleImage and the source planes
    // stay unfilled.
    if (UsesImage()) {
        ResampleImage(copy, m_dstWidth, m_dstHeight);
        return;
    }
    const std::size_t srcSize = std::size_t(m_srcWidth) * std::size_t(m_srcHeight);
    m_srcR.resize(srcSize);
    m_srcG.resize(srcSize);
    m_srcB.resize(srcSize);
    for (int y = 0; y < m_srcHeight; ++y) {
        for (int x = 0; x < m_srcWidth; ++x) {
            const std::uint32_t c = copy.colorAt(x, y); // 0x00BBGGRR
            const std::size_t i = std::size_t(y) * m_srcWidth + x;
            m_srcR[i] = std::uint8_t(c);
            m_srcG[i] = std::uint8_t(c >> 8);
            m_srcB[i] = std::uint8_t(c >> 16);
        }
        // Loading takes progress 0 to 49: with 100 rows, row 30 reports 15. A stop empties the
        // output and skips Resample.
        if (ReportProgress(y * 50 / m_srcHeight)) {
            ClearOutput();
            return;
        }
    }
    ReportProgress(50);
    Resample();
}

void TLmSResize::ResampleImage(const common::TNkDIB&, int, int) {}

void TLmSResize::ClearOutput()
{
    // Emptied rather than zeroed, so a stopped run leaves planes of size 0 instead of tw × th.
    m_outR = {};
    m_outG = {};
    m_outB = {};
}

bool TLmSResize::ReportProgress(int percent)
{
    return m_progress && m_progress(percent);
}

bool TLmSResize::RowDone(int y)
{
    // Rows map onto 50 to 99: with 200 target rows, row 100 reports 75.
    if (ReportProgress(50 + y * 50 / m_dstHeight)) {
        ClearOutput();
        return true;
    }
    return false;
}

bool TLmSResize::IsTransparent(std::size_t i) const
{
    return m_srcR[i] == m_kept.red && m_srcG[i] == m_kept.green && m_srcB[i] == m_kept.blue;
}

void TLmSResize::StoreWeighted(std::size_t o, double r, double g, double b, double t)
{
    // More than half the weight on the transparent colour keeps it; the
    // other pixels share the rest.
    if (m_transparent && t > 0.5) {
        m_outR[o] = m_kept.red;
        m_outG[o] = m_kept.green;
        m_outB[o] = m_kept.blue;
        return;
    }
    // t is at most 0.5 here, so the divisor is at least 0.5; with t = 0.25 and r = 90, red is 120.
    // Without a kept colour t is 0.
    m_outR[o] = clampRound(r / (1 - t));
    m_outG[o] = clampRound(g / (1 - t));
    m_outB[o] = clampRound(b / (1 - t));
}

void TLmSResize::AreaPixel(int x, int y)
{
    // Coordinates are fractions of an image taken as 1 × 1; int64 keeps x × sw from overflowing.
    const std::int64_t sw = m_srcWidth, sh = m_srcHeight, tw = m_dstWidth, th = m_dstHeight;
    // Source columns i with i / sw < (x + 1) / tw and (i + 1) / sw > x / tw;
    // found in integers so that touching edges never count.
    const std::int64_t i0 = x * sw / tw, i1 = std::min(sw - 1, ((x + 1) * sw - 1) / tw);
    const std::int64_t j0 = y * sh / th, j1 = std::min(sh - 1, ((y + 1) * sh - 1) / th);
    const double left = double(x) / double(tw), right = double(x + 1) / double(tw);
    const double top = double(y) / double(th), bottom = double(y + 1) / double(th);
    double sumR = 0.0, sumG = 0.0, sumB = 0.0, t = 0.0;
    for (std::int64_t j = j0; j <= j1; ++j) {
        // oy and ox are the overlaps of the source cell with the target pixel; column 2 above
        // overlaps by 0.3 − 0.25 = 0.05.
        const double oy = std::min(bottom, double(j + 1) / double(sh)) - std::max(top, double(j) / double(sh));
        for (std::int64_t i = i0; i <= i1; ++i) {
            const double ox = std::min(right, double(i + 1) / double(sw)) - std::max(left, double(i) / double(sw));
            const double area = ox * oy;
            const std::size_t s = std::size_t(j * sw + i);
            if (m_transparent && IsTransparent(s)) {
                t += area;
                continue;
            }
            sumR += area * m_srcR[s];
            sumG += area * m_srcG[s];
            sumB += area * m_srcB[s];
        }
    }
    const std::size_t o = std::size_t(y) * m_dstWidth + x;
    const double whole = 1.0 / double(tw * th);
    // The same rule as StoreWeighted in area units: more than half of the target pixel's area on
    // the kept colour keeps it.
    if (m_transparent && t > 1.0 / double(2 * tw * th)) {
        m_outR[o] = m_kept.red;
        m_outG[o] = m_kept.green;
        m_outB[o] = m_kept.blue;
        return;
    }
    // Dividing by the opaque area alone gives the mean of the other pixels; t is at most half of
    // whole here.
    const double divisor = whole - t;
    m_outR[o] = clampRound(sumR / divisor);
    m_outG[o] = clampRound(sumG / divisor);
    m_outB[o] = clampRound(sumB / divisor);
}

void TLmSResize_Nearest::Resample()
{
    for (int y = 0; y < m_dstHeight; ++y) {
        // Each target centre maps into the source and is truncated: sw = 3, tw = 2 gives columns 0
        // and 2. The clamp guards the edge against rounding; pixels are copied unchanged.
        const int sy = std::clamp(int(std::trunc((y + 0.5) * m_srcHeight / m_dstHeight)), 0, m_srcHeight - 1);
        for (int x = 0; x < m_dstWidth; ++x) {
            const int sx = std::clamp(int(std::trunc((x + 0.5) * m_srcWidth / m_dstWidth)), 0, m_srcWidth - 1);
            const std::size_t s = std::size_t(sy) * m_srcWidth + sx;
            const std::size_t o = std::size_t(y) * m_dstWidth + x;
            m_outR[o] = m_srcR[s];
            m_outG[o] = m_srcG[s];
            m_outB[o] = m_srcB[s];
        }
        if (RowDone(y))
            return;
    }
}

void TLmSResize_Bilinear::Resample()
{
    const double sx = double(m_srcWidth) / m_dstWidth;
    const double sy = double(m_srcHeight) / m_dstHeight;
    for (int y = 0; y < m_dstHeight; ++y) {
        // Centres are aligned, so fy can fall below 0: 2 rows scaled to 4 give fy = −0.25 at y =
        // 0, fy0 = −1, and both y0 and y1 clamp to row 0.
        const double fy = (y + 0.5) * sy - 0.5;
        const double fy0 = std::floor(fy);
        const double ty = fy - fy0;
        const int y0 = std::max(int(fy0), 0);
        const int y1 = std::min(int(fy0) + 1, m_srcHeight - 1);
        for (int x = 0; x < m_dstWidth; ++x) {
            const double fx = (x + 0.5) * sx - 0.5;
            const double fx0 = std::floor(fx);
            const double tx = fx - fx0;
            const int x0 = std::max(int(fx0), 0);
            const int x1 = std::min(int(fx0) + 1, m_srcWidth - 1);
            const std::size_t s[4] = {std::size_t(y0) * m_srcWidth + x0, std::size_t(y0) * m_srcWidth + x1,
                                      std::size_t(y1) * m_srcWidth + x0, std::size_t(y1) * m_srcWidth + x1};
            const double w[4] = {(1 - ty) * (1 - tx), (1 - ty) * tx, ty * (1 - tx), ty * tx};
            const std::size_t o = std::size_t(y) * m_dstWidth + x;
            // With no kept colour the four weights sum to 1 and the value is stored directly.
            if (!m_transparent) {
                auto value = [&](const std::vector<std::uint8_t>& p) {
                    return (1 - ty) * ((1 - tx) * p[s[0]] + tx * p[s[1]]) + ty * ((1 - tx) * p[s[2]] + tx * p[s[3]]);
                };
                m_outR[o] = clampRound(value(m_srcR));
                m_outG[o] = clampRound(value(m_srcG));
                m_outB[o] = clampRound(value(m_srcB));
                continue;
            }
            double t = 0.0, r = 0.0, g = 0.0, b = 0.0;
            for (int k = 0; k < 4; ++k) {
                if (IsTransparent(s[k])) {
                    t += w[k];
                } else {
                    r += w[k] * m_srcR[s[k]];
                    g += w[k] * m_srcG[s[k]];
                    b += w[k] * m_srcB[s[k]];
                }
            }
            StoreWeighted(o, r, g, b, t);
        }
        if (RowDone(y))
            return;
    }
}

void TLmSResize_BiCubic::Resample()
{
    const double sx = double(m_srcWidth) / m_dstWidth;
    const double sy = double(m_srcHeight) / m_dstHeight;
    for (int y = 0; y < m_dstHeight; ++y) {
        const double fy = (y + 0.5) * sy - 0.5;
        // h is the row at or above fy, v the column at or left of fx; rows h − 1 to h + 2 and
        // columns v − 1 to v + 2 form the 4 × 4 window.
        const int h = int(std::floor(fy));
        for (int x = 0; x < m_dstWidth; ++x) {
            const double fx = (x + 0.5) * sx - 0.5;
            const int v = int(std::floor(fx));
            double t = 0.0, r = 0.0, g = 0.0, b = 0.0;
            for (int row = h - 1; row <= h + 2; ++row) {
                const double wy = bicubic(fy - row);
                // Rows and columns outside the image clamp to the edge, so the edge pixel repeats
                // in the window.
                const int cr = std::clamp(row, 0, m_srcHeight - 1);
                for (int col = v - 1; col <= v + 2; ++col) {
                    const double w = bicubic(fx - col) * wy;
                    const std::size_t s = std::size_t(cr) * m_srcWidth + std::clamp(col, 0, m_srcWidth - 1);
                    if (m_transparent && IsTransparent(s)) {
                        t += w;
                        continue;
                    }
                    r += w * m_srcR[s];
                    g += w * m_srcG[s];
                    b += w * m_srcB[s];
                }
            }
            const std::size_t o = std::size_t(y) * m_dstWidth + x;
            StoreWeighted(o, r, g, b, t);
        }
        if (RowDone(y))
            return;
    }
}

void TLmSResize_AreaMean::Resample()
{
    for (int y = 0; y < m_dstHeight; ++y) {
        for (int x = 0; x < m_dstWidth; ++x)
            AreaPixel(x, y);
        if (RowDone(y))
            return;
    }
}

// Reads the full-colour copy directly, not the planes, and takes no account of the kept colour.
void TLmSResize_IntegralBiliniar::ResampleImage(const common::TNkDIB& image, int targetWidth, int targetHeight)
{
    const int sw = image.width(), sh = image.height();
    if (sw == 0 || sh == 0)
        throw std::invalid_argument("resize: source without pixels");
    const double sx = double(sw) / targetWidth;
    const double sy = double(sh) / targetHeight;
    // at clamps both coordinates, so cells beyond the edge repeat the edge pixel.
    auto at = [&](int c, int r) { return image.colorAt(std::clamp(c, 0, sw - 1), std::clamp(r, 0, sh - 1)); };
    for (int y = 0; y < targetHeight; ++y) {
        // Pixel centres on integers; the footprint ends 0.000001 short.
        const double yLow = y * sy - 0.5, yHigh = (y + 1) * sy - 0.500001;
        for (int x = 0; x < targetWidth; ++x) {
            const double xLow = x * sx - 0.5, xHigh = (x + 1) * sx - 0.500001;
            double total[3] = {0.0, 0.0, 0.0};
            // The footprint is cut at integer cells, cell i holding the bilinear patch between
            // samples i and i + 1; ending short keeps a footprint ending exactly on a sample, such
            // as 1.0 for sy = 1.5 at y = 0, out of a zero-width cell.
            for (int i = int(std::floor(yLow)); i <= int(std::floor(yHigh)); ++i) {
                const double lo = std::max(yLow, double(i)), hi = std::min(yHigh, double(i + 1));
                const double wy = hi - lo, cy = (lo + hi) / 2 - i;
                for (int j = int(std::floor(xLow)); j <= int(std::floor(xHigh)); ++j) {
                    const double l = std::max(xLow, double(j)), r = std::min(xHigh, double(j + 1));
                    const double wx = r - l, cx = (l + r) / 2 - j;
                    const std::uint32_t p00 = at(j, i), p10 = at(j + 1, i), p01 = at(j, i + 1), p11 = at(j + 1, i + 1);
                    for (int k = 0; k < 3; ++k) { // red, green, blue from 0x00BBGGRR
                        const double a = (p00 >> (8 * k)) & 0xFF;
                        const double b0 = (p10 >> (8 * k)) & 0xFF;
                        const double c0 = (p01 >> (8 * k)) & 0xFF;
                        const double d0 = (p11 >> (8 * k)) & 0xFF;
                        // a, b, c and d are the patch's coefficients: it gives a at (0, 0), b0 at
                        // (1, 0), c0 at (0, 1) and d0 at (1, 1).
                        const double b = b0 - a, c = c0 - a, d = d0 - b0 - c0 + a;
                        // A bilinear patch's mean over a rectangle equals its value at the
                        // rectangle's centre, so area times that value is the exact integral.
                        total[k] += wx * wy * (a + b * cx + c * cy + d * cx * cy);
                    }
                }
            }
            const std::size_t o = std::size_t(y) * targetWidth + x;
            m_outR[o] = clampRound(total[0] / (sx * sy));
            m_outG[o] = clampRound(total[1] / (sx * sy));
            m_outB[o] = clampRound(total[2] / (sx * sy));
            // Reported per pixel, from 0 to 99 by row, not in the 50 to 100 range of Resample.
            if (ReportProgress(y * 100 / targetHeight)) {
                ClearOutput();
                return;
            }
        }
    }
}

TLmSResize_PSpline::TLmSResize_PSpline(std::optional<Rgb> keptColour, Progress progress, int targetHeight,
                                       int targetWidth, TInterpolate* interpolate)
    : TLmSResize(keptColour, std::move(progress), targetHeight, targetWidth),
      m_interpolate(interpolate != nullptr ? interpolate : &m_ownInterpolate)
{
}

void TLmSResize_PSpline::Resample()
{
    const int sw = m_srcWidth, sh = m_srcHeight, tw = m_dstWidth, th = m_dstHeight;
    // Knots sit at the source pixel centres in 0..1 coordinates, and targets are sampled at their
    // own centres; values is reused for rows and columns.
    std::vector<double> knotsX(sw), knotsY(sh), values(std::max(sw, sh));
    for (int i = 0; i < sw; ++i)
        knotsX[i] = (i + 0.5) / sw;
    for (int j = 0; j < sh; ++j)
        knotsY[j] = (j + 0.5) / sh;
    // buffer holds the horizontal pass: sh rows, each already resampled to tw columns.
    std::vector<double> buffer(std::size_t(sh) * tw);
    const std::vector<std::uint8_t>* sources[3] = {&m_srcR, &m_srcG, &m_srcB};
    std::vector<std::uint8_t>* outputs[3] = {&m_outR, &m_outG, &m_outB};
    // Progress bases per plane for the row pass and the column pass, each adding 0 to 7: red
    // reports 50 to 65, green 66 to 82, blue 83 to 98.
    const int bases[3][2] = {{50, 58}, {66, 75}, {83, 91}};
    TInterpolate& spline = *m_interpolate;
    for (int plane = 0; plane < 3; ++plane) {
        const std::vector<std::uint8_t>& src = *sources[plane];
        for (int j = 0; j < sh; ++j) {
            for (int i = 0; i < sw; ++i)
                values[i] = src[std::size_t(j) * sw + i];
            // Each row is set up anew before it is evaluated, so the one spline object serves
            // every row and column in turn.
            spline.SetupSpline(sw, knotsX.data(), values.data());
            for (int x = 0; x < tw; ++x)
                buffer[std::size_t(j) * tw + x] = spline.EvaluateSpline((x + 0.5) / tw);
            if (ReportProgress(bases[plane][0] + j * 8 / sh)) {
                ClearOutput();
                return;
            }
        }
        for (int x = 0; x < tw; ++x) {
            for (int j = 0; j < sh; ++j)
                values[j] = buffer[std::size_t(j) * tw + x];
            spline.SetupSpline(sh, knotsY.data(), values.data());
            std::vector<std::uint8_t>& out = *outputs[plane];
            for (int y = 0; y < th; ++y) {
                // Rounded by common::roundHalfEven, unlike clampRound, then clamped so the cast
                // stays in 0..255.
                const double v = common::roundHalfEven(spline.EvaluateSpline((y + 0.5) / th));
                out[std::size_t(y) * tw + x] = std::uint8_t(std::clamp(v, 0.0, 255.0));
            }
            if (ReportProgress(bases[plane][1] + x * 8 / tw)) {
                ClearOutput();
                return;
            }
        }
    }
    ReportProgress(100);
}

std::unique_ptr<TLmSResize> makeResize(ResampleMethod method, const common::TNkDIB& image,
                                       std::optional<Rgb> keptColour, Progress progress, int targetHeight,
                                       int targetWidth)
{
    std::unique_ptr<TLmSResize> r;
    auto args = [&]<class T>() { return std::make_unique<T>(keptColour, std::move(progress), targetHeight, targetWidth); };
    switch (method) {
    case ResampleMethod::Nearest:
        r = args.operator()<TLmSResize_Nearest>();
        break;
    case ResampleMethod::Bilinear:
        r = args.operator()<TLmSResize_Bilinear>();
        break;
    case ResampleMethod::Bicubic:
        r = args.operator()<TLmSResize_BiCubic>();
        break;
    case ResampleMethod::AreaAverage:
        r = args.operator()<TLmSResize_AreaMean>();
        break;
    case ResampleMethod::BilinearIntegral:
        r = args.operator()<TLmSResize_IntegralBiliniar>();
        break;
    case ResampleMethod::Spline:
        r = args.operator()<TLmSResize_PSpline>();
        break;
    // The engine's Lanczos methods, and any value beyond the ten, are refused here.
    default:
        throw std::invalid_argument("resize: the Lanczos methods run in the engine");
    }
    // Run happens before the object is returned, so the caller gets its output at once; exceptions
    // from Run reach the caller.
    r->Run(image);
    return r;
}

} // namespace ops
