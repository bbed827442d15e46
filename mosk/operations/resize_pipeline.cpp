/*
 * Carries out the resize command in one of three ways, chosen by ChooseResizePath: a quarter turn
 * done by copying pixels, a free rotation through the engine, or resampling by method index
 * followed by an optional quarter turn. Methods without an engine code go to the built-in
 * TLmSResize resamplers. The other methods split the image into red, green and blue planes and
 * pass them to engine::resample together with a Lanczos table or parameters. PlanesToImage then
 * joins the planes back into a 24-bit image. Lanczos tables are built once per lobe count and
 * shared through a mutex-guarded static cache. Pictures with alpha are resampled premultiplied, in
 * two passes.
 */
#include "mosk/operations/resize_pipeline.h"

#include "common/text/text.h"

#include "mosk/operations/resize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace mosk {

namespace {

// Number of kernel samples per axis. They cover x from 0 up to just below lobes, in steps of lobes
// / 1024.
constexpr int kTableSide = 1024;

// Windowed sinc: lobes sin(pi x) sin(pi x / lobes) / (pi^2 x^2). At x = 0 the formula is 0/0, so
// its limit of 1 is returned directly.
double lanczos(double x, int lobes)
{
    if (x == 0.0)
        return 1.0;
    const double pi = std::numbers::pi;
    return lobes * std::sin(pi * x) * std::sin(pi * x / lobes) / (pi * pi * x * x);
}

// Maps each supported lobe count to its cache slot. Any other count gives -1, and both callers
// throw on -1.
int tableSlot(int lobes)
{
    switch (lobes) {
    case 3:
        return 0;
    case 8:
        return 1;
    case 16:
        return 2;
    default:
        return -1;
    }
}

// Each plane gets width * height zeroed bytes. The product is taken in size_t so that two large
// ints cannot overflow int.
ColourPlanes allocatePlanes(int width, int height)
{
    ColourPlanes p;
    p.width = width;
    p.height = height;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    p.red.assign(n, 0);
    p.green.assign(n, 0);
    p.blue.assign(n, 0);
    return p;
}

// The destination refs carry the request's target size whatever size dst was allocated with; a
// rotation passes its canvas size through params instead. The result is 1 when the engine succeeds
// and 0 otherwise.
int callEngine(const ColourPlanes& src, ColourPlanes& dst, const ResizeRequest& request, engine::ProgressProc progress,
               int code, const void* params)
{
    const engine::PlaneRefs from{src.red.data(), src.green.data(), src.blue.data(), src.width, src.height};
    const engine::MutablePlaneRefs to{dst.red.data(), dst.green.data(), dst.blue.data(), request.targetWidth,
                                      request.targetHeight};
    return engine::resample(from, to, request.keepTransparent, request.transparentColor, progress, code, params) ? 1
                                                                                                                : 0;
}

// Colour times alpha / 255, rounded to nearest (255 has no halves): alpha
// 255 keeps the colour, alpha 0 gives 0.
std::uint8_t premultiply(unsigned colour, unsigned alpha)
{
    // Example: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    return std::uint8_t((colour * alpha + 127) / 255);
}

// Back from premultiplied: half up, at most 255, as a kernel's ringing can
// leave a colour above its alpha. alpha is 1..254.
std::uint8_t unpremultiply(unsigned colour, unsigned alpha)
{
    // Example: colour 100 at alpha 128 gives (25500 + 64) / 128 = 199, so 200 premultiplied and
    // brought back becomes 199.
    return std::uint8_t(std::min(255u, (colour * 255 + alpha / 2) / alpha));
}

} // namespace

// The loop reads three bytes per pixel in blue, green, red order. Indexed sources are therefore
// expanded with toFullColor first, and any other source must already have that layout.
ColourPlanes SplitPlanes(const common::TNkDIB& image)
{
    ColourPlanes p = allocatePlanes(image.width(), image.height());
    // For a non-indexed input, full stays an empty image, so only indexed images pay for the
    // conversion. src binds to whichever image holds the pixels, and full is a local that lives
    // until the loop ends.
    const common::TNkDIB full = image.isIndexed() ? image.toFullColor() : common::TNkDIB();
    const common::TNkDIB& src = image.isIndexed() ? full : image;
    // i runs on across rows without resetting, which gives the row-major, top-first order that
    // allocatePlanes sized the planes for.
    std::size_t i = 0;
    for (int y = 0; y < src.height(); ++y) {
        const std::uint8_t* row = src.scanLine(y); // blue, green, red
        for (int x = 0; x < src.width(); ++x, ++i) {
            p.blue[i] = row[3 * x];
            p.green[i] = row[3 * x + 1];
            p.red[i] = row[3 * x + 2];
        }
    }
    return p;
}

// This is the inverse of SplitPlanes. Each plane must hold width * height bytes in the same
// row-major order.
common::TNkDIB PlanesToImage(const ColourPlanes& planes)
{
    common::TNkDIB image(planes.width, planes.height, 24);
    std::size_t i = 0;
    for (int y = 0; y < planes.height; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < planes.width; ++x, ++i) {
            row[3 * x] = planes.blue[i];
            row[3 * x + 1] = planes.green[i];
            row[3 * x + 2] = planes.red[i];
        }
    }
    return image;
}

// Outer product of the sampled kernel in fixed point scaled by 16384. nearbyint in the default
// rounding mode rounds half to even. Example: entry (0, 0) is 1 * 1 * 16384 = 16384. The table has
// 1048576 entries.
std::vector<std::int32_t> BuildLanczosTable(int lobes)
{
    if (tableSlot(lobes) < 0)
        throw std::invalid_argument("Lanczos table: lobes must be 3, 8 or 16");
    // For 3 lobes the step is 3/1024, so the last sample, i = 1023, lies at about 2.997, just
    // inside the kernel's edge.
    const double step = double(lobes) / kTableSide;
    std::array<double, kTableSide> l{};
    for (int i = 0; i < kTableSide; ++i)
        l[i] = lanczos(i * step, lobes);
    std::vector<std::int32_t> table(std::size_t(kTableSide) * kTableSide);
    for (int i = 0; i < kTableSide; ++i)
        for (int j = 0; j < kTableSide; ++j)
            table[std::size_t(i) * kTableSide + j] = std::int32_t(std::nearbyint(l[i] * l[j] * 16384.0));
    return table;
}

// The lock is held while a table is built, so two threads asking for the same lobes build it only
// once. The returned pointer stays valid because a filled slot is never replaced or freed.
const std::int32_t* LanczosTable(int lobes)
{
    static std::mutex mutex;
    static std::array<std::unique_ptr<std::vector<std::int32_t>>, 3> tables;
    // A bad lobe count throws before the mutex is touched.
    const int slot = tableSlot(lobes);
    if (slot < 0)
        throw std::invalid_argument("Lanczos table: lobes must be 3, 8 or 16");
    std::lock_guard lock(mutex);
    if (!tables[slot])
        tables[slot] = std::make_unique<std::vector<std::int32_t>>(BuildLanczosTable(lobes));
    return tables[slot]->data();
}

// ResampleByMethod and LanczosLobesNeeded both treat -1 as meaning the built-in, non-engine path.
int EngineMethodCode(int method)
{
    switch (method) {
    case 6:
        return 6;
    case 7:
        return 9;
    case 8:
        return 7;
    case 9:
        return 8;
    default:
        return -1;
    }
}

// The default case covers methods 3, 4, 5, 6, 8 and 9, as well as any value outside 0..9.
int RotateMethodCode(int method)
{
    switch (method) {
    case 0:
    case 1:
    case 2:
        return 256 + method;
    case 7:
        return 256 + 9;
    default:
        return 256 + 6;
    }
}

// Method indices with an engine code go through the split planes and engine::resample. All the
// others go through a TLmSResize object, whose output planes are copied out.
ColourPlanes ResampleByMethod(const common::TNkDIB& image, const ResizeRequest& request, engine::ProgressProc progress,
                              TInterpolate* interpolate)
{
    // Bad input throws rather than returning empty planes, because empty planes already mean a
    // stop or an engine failure.
    if (image.empty() || request.targetWidth < 1 || request.targetHeight < 1)
        throw std::invalid_argument("resize: empty source or target");
    const int code = EngineMethodCode(request.method);
    if (code < 0) {
        // Adapts the engine's progress callback to the resizer's signature. With no callback,
        // every report answers 0, so the resize never stops.
        ResizeProgressFn fn = [progress](int percent) { return progress ? int(progress(percent)) : 0; };
        std::unique_ptr<TLmSResize> r;
        // The spline method with an interpolator uses the P-spline resizer, which is constructed
        // first and then run on the image. Every other case, including spline without an
        // interpolator, is built by makeResize, which receives the image directly.
        if (request.method == 5 && interpolate) {
            r = std::make_unique<TLmSResize_PSpline>(request.transparentColor, request.keepTransparent, fn,
                                                     request.targetHeight, request.targetWidth, interpolate);
            r->Run(image);
        } else {
            r = makeResize(request.method, image, request.transparentColor, request.keepTransparent, fn,
                           request.targetHeight, request.targetWidth);
        }
        ColourPlanes out;
        // A stopped resizer leaves out empty, and empty planes are the stop signal for callers.
        if (r->Stopped())
            return out;
        out.width = request.targetWidth;
        out.height = request.targetHeight;
        out.red = r->OutputRed();
        out.green = r->OutputGreen();
        out.blue = r->OutputBlue();
        return out;
    }
    const ColourPlanes src = SplitPlanes(image);
    ColourPlanes dst = allocatePlanes(request.targetWidth, request.targetHeight);
    int ok = 0;
    // Codes 6 and 9 (methods 6 and 7) pass the 3-lobe table pointer itself as the engine
    // parameters. Codes 7 and 8 pass a LanczosParams that wraps a larger table.
    if (code == 6 || code == 9) {
        ok = callEngine(src, dst, request, progress, code, LanczosTable(3));
    } else {
        // Code 7 comes from method 8 and uses 8 lobes. Code 8 comes from method 9 and uses 16
        // lobes.
        const int lobes = code == 7 ? 8 : 16;
        const engine::LanczosParams params{lobes, 10, LanczosTable(lobes)};
        ok = callEngine(src, dst, request, progress, code, &params);
    }
    if (!ok)
        return {};
    return dst;
}

ColourPlanes ResampleRgbaByMethod(const common::RgbaImage& image, const ResizeRequest& request,
                                  engine::ProgressProc progress, TInterpolate* interpolate)
{
    if (image.empty() || request.targetWidth < 1 || request.targetHeight < 1)
        throw std::invalid_argument("resize: empty source or target");
    // Both as 24-bit images (blue, green, red per pixel); alpha fills all
    // three samples, so every method sees an ordinary image.
    common::TNkDIB colours(image.width, image.height, 24);
    common::TNkDIB alpha(image.width, image.height, 24);
    for (int y = 0; y < image.height; ++y) {
        const std::uint32_t* from = image.pixels.data() + std::size_t(y) * std::size_t(image.width);
        std::uint8_t* colourRow = colours.scanLine(y);
        std::uint8_t* alphaRow = alpha.scanLine(y);
        for (int x = 0; x < image.width; ++x) {
            // The bits 16..23 of p go to the first byte, which is blue in this layout, and bits
            // 0..7 go to red.
            const std::uint32_t p = from[x];
            const unsigned a = common::alphaOf(p);
            colourRow[3 * x] = premultiply(p >> 16 & 0xFF, a);
            colourRow[3 * x + 1] = premultiply(p >> 8 & 0xFF, a);
            colourRow[3 * x + 2] = premultiply(p & 0xFF, a);
            alphaRow[3 * x] = alphaRow[3 * x + 1] = alphaRow[3 * x + 2] = std::uint8_t(a);
        }
    }
    // Both passes run with transparent-colour keying off. Transparency is carried by the alpha
    // image instead, and a keyed colour would distort the premultiplied values.
    ResizeRequest plain = request;
    plain.keepTransparent = false;
    plain.transparentColor = 0;
    ColourPlanes out = ResampleByMethod(colours, plain, progress, interpolate);
    // If the colour pass was stopped or failed, the alpha pass is not run at all.
    if (out.empty())
        return out;
    ColourPlanes alphaPlanes = ResampleByMethod(alpha, plain, progress, interpolate);
    if (alphaPlanes.empty())
        return {};
    // The three alpha samples were equal on input, so the red plane alone is taken as the new
    // alpha.
    out.alpha = std::move(alphaPlanes.red);
    // Example: a resampled colour of 100 under a new alpha of 128 becomes 199. Alpha 255 is
    // skipped because dividing by it would change nothing.
    for (std::size_t i = 0; i < out.alpha.size(); ++i) {
        const unsigned a = out.alpha[i];
        if (a == 255)
            continue;
        if (a == 0) {
            out.red[i] = out.green[i] = out.blue[i] = 0;
            continue;
        }
        out.red[i] = unpremultiply(out.red[i], a);
        out.green[i] = unpremultiply(out.green[i], a);
        out.blue[i] = unpremultiply(out.blue[i], a);
    }
    return out;
}

// Rotates four points of one quadrant about the image centre: the centre, the half-width point,
// the half-height point and the corner. The spread of the results is then doubled. Example: 101 x
// 50 at theta 0 gives 2 * ceil(50.5) = 102 by 2 * ceil(25) = 50.
std::pair<int, int> RotatedCanvasSize(int width, int height, double theta)
{
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const std::array<std::pair<double, double>, 4> points{
        {{0.0, 0.0}, {width / 2.0, 0.0}, {0.0, height / 2.0}, {width / 2.0, height / 2.0}}};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (const auto& [x, y] : points) {
        const double rx = x * c - y * s;
        const double ry = x * s + y * c;
        if (first) {
            minX = maxX = rx;
            minY = maxY = ry;
            first = false;
        }
        minX = std::min(minX, rx);
        maxX = std::max(maxX, rx);
        minY = std::min(minY, ry);
        maxY = std::max(maxY, ry);
    }
    return {2 * int(std::ceil(maxX - minX)), 2 * int(std::ceil(maxY - minY))};
}

ColourPlanes EngineRotate(const common::TNkDIB& image, const ResizeRequest& request, long double degrees, bool right,
                          engine::ProgressProc progress)
{
    if (image.empty() || request.targetWidth < 1 || request.targetHeight < 1)
        throw std::invalid_argument("rotate: empty source or target");
    // Degrees are converted to radians in long double and then narrowed to double for the engine.
    const double theta = double(degrees * std::numbers::pi_v<long double> / 180.0L);
    const auto [canvasWidth, canvasHeight] = RotatedCanvasSize(request.targetWidth, request.targetHeight, theta);
    const ColourPlanes src = SplitPlanes(image);
    ColourPlanes dst = allocatePlanes(canvasWidth, canvasHeight);
    // The angle's sign encodes the direction: positive for "Right", negated for "Left". The canvas
    // size is passed here because the destination refs carry the target size.
    const engine::RotateParams params{LanczosTable(3), canvasWidth, canvasHeight, 0, right ? theta : -theta};
    const int ok = callEngine(src, dst, request, progress, RotateMethodCode(request.method), &params);
    if (!ok)
        return {};
    return dst;
}

namespace {

using common::roundHalfEven;

} // namespace

// Example: with rotate set, 180 is whole and a multiple of 90, so it is a quarter turn; 90.5 and
// 45 both give FreeRotation. A quarter turn that keeps the source size is a pure turn. A quarter
// turn that changes the size resamples first and turns afterwards.
ResizePath ChooseResizePath(const ResizeOptions& options, int sourceWidth, int sourceHeight)
{
    if (options.rotate == 0)
        return ResizePath::Resample;
    const long double d = roundHalfEven(options.angle);
    // The whole-number test uses the raw angle, so rounding alone cannot make 89.6 count as a
    // quarter turn.
    const bool whole = options.angle == std::trunc(options.angle);
    const bool quarter = std::fmod(d, 90.0L) == 0 && whole;
    if (!quarter)
        return ResizePath::FreeRotation;
    if (options.width == sourceWidth && options.height == sourceHeight)
        return ResizePath::TurnOnly;
    return ResizePath::Resample;
}

// Follows the same paths as ResizeDocumentImage, so the count returned is exactly the one that run
// later passes to LanczosTable. This lets a caller build the table ahead of time.
int LanczosLobesNeeded(const ResizeOptions& options, int sourceWidth, int sourceHeight)
{
    switch (ChooseResizePath(options, sourceWidth, sourceHeight)) {
    case ResizePath::TurnOnly:
        return 0;
    case ResizePath::FreeRotation:
        return 3;
    case ResizePath::Resample:
        break;
    }
    switch (EngineMethodCode(options.method)) {
    case 6:
    case 9:
        return 3;
    case 7:
        return 8;
    case 8:
        return 16;
    default:
        return 0;
    }
}

std::optional<common::TNkDIB> ResizeDocumentImage(const common::TNkDIB& image, const ResizeOptions& options,
                                                  engine::ProgressProc progress, TInterpolate* interpolate)
{
    // Any nonzero direction counts as right.
    const bool right = options.direction != 0;
    const ResizeRequest request{options.method, options.width, options.height, options.keepTransparent != 0,
                                options.transparentColor};
    // The rounded angle is reduced modulo 360. For example, 360 gives 0 and 450 gives 90.
    const int d = int(std::fmod(roundHalfEven(options.angle), 360.0L));
    switch (ChooseResizePath(options, image.width(), image.height())) {
    case ResizePath::TurnOnly:
        return TurnRightAngle(image, d, right);
    case ResizePath::FreeRotation: {
        ColourPlanes planes = EngineRotate(image, request, options.angle, right, progress);
        if (planes.empty())
            return std::nullopt;
        return PlanesToImage(planes);
    }
    case ResizePath::Resample:
        break;
    }
    ColourPlanes planes = ResampleByMethod(image, request, progress, interpolate);
    if (planes.empty())
        return std::nullopt;
    common::TNkDIB result = PlanesToImage(planes);
    // Only quarter turns can reach this point, because free angles took the FreeRotation path. A
    // multiple of 360 leaves the result as it is.
    if (options.rotate != 0 && d % 360 != 0)
        return TurnRightAngle(result, d, right);
    return result;
}

// A left turn is negated, and % keeps the sign, so left 90 gives -90 and is handled like right
// 270. In that case dst(x, y) = src(w - 1 - y, x).
common::TNkDIB TurnRightAngle(const common::TNkDIB& image, int d, bool right)
{
    const common::TNkDIB src = image.isIndexed() ? image.toFullColor() : image;
    const int s = (right ? d : -d) % 360;
    const int w = src.width();
    const int h = src.height();
    // Copies three bytes per pixel, so src must have the 24-bit layout that toFullColor or the
    // caller supplies.
    auto copyPixel = [&](common::TNkDIB& dst, int dx, int dy, int sx, int sy) {
        const std::uint8_t* from = src.scanLine(sy) + 3 * sx;
        std::uint8_t* to = dst.scanLine(dy) + 3 * dx;
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    };
    // The destination is h wide and w tall, with dst(x, y) = src(y, h - 1 - x). The source's
    // bottom-left pixel therefore lands at the top-left, which turns the image clockwise.
    if (s == 90 || s == -270) {
        common::TNkDIB dst(h, w, 24);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < h; ++x)
                copyPixel(dst, x, y, y, h - 1 - x);
        return dst;
    }
    if (s == 180 || s == -180) {
        common::TNkDIB dst(w, h, 24);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                copyPixel(dst, x, y, w - 1 - x, h - 1 - y);
        return dst;
    }
    if (s == 270 || s == -90) {
        common::TNkDIB dst(h, w, 24);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < h; ++x)
                copyPixel(dst, x, y, w - 1 - y, x);
        return dst;
    }
    // s = 0, and any s that is not a multiple of 90, returns the possibly expanded copy unturned.
    return src;
}

} // namespace mosk
