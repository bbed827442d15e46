// SPDX-License-Identifier: MIT
#include "ops/resize_pipeline.h"

#include "common/text/text.h"

#include "ops/picture.h"
#include "ops/resize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace ops {

namespace {

// Each plane gets width * height zero bytes, with the product taken in std::size_t so that two
// sides up to 32767 do not overflow int; alpha stays empty, which marks the planes as opaque.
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

// A view of the three planes for the engine. The pointers stay valid only while p lives and its
// vectors are not resized.
engine::PlaneRefs sourceRefs(const ColourPlanes& p)
{
    return {p.red.data(), p.green.data(), p.blue.data(), p.width, p.height};
}

// The writable counterpart of sourceRefs; the engine fills the planes in place through these
// pointers.
engine::MutablePlaneRefs targetRefs(ColourPlanes& p)
{
    return {p.red.data(), p.green.data(), p.blue.data(), p.width, p.height};
}

// Colour times alpha / 255, rounded to nearest (255 has no halves): alpha
// 255 keeps the colour, alpha 0 gives 0.
std::uint8_t premultiply(unsigned colour, unsigned alpha)
{
    // For example, colour 200 with alpha 128 gives (25600 + 127) / 255 = 100, and colour 255 with
    // alpha 255 gives 65152 / 255 = 255.
    return std::uint8_t((colour * alpha + 127) / 255);
}

// Back from premultiplied: half up, at most 255, as a kernel's ringing can
// leave a colour above its alpha. alpha is 1..254.
std::uint8_t unpremultiply(unsigned colour, unsigned alpha)
{
    // For example, colour 100 with alpha 128 gives (25500 + 64) / 128 = 199. Colour 140 with alpha
    // 128 would give 279, which is limited to 255. Callers skip alpha 0, so the division never
    // sees 0.
    return std::uint8_t(std::min(255u, (colour * 255 + alpha / 2) / alpha));
}

} // namespace

ColourPlanes SplitPlanes(const common::TNkDIB& image)
{
    ColourPlanes p = allocatePlanes(image.width(), image.height());
    // An indexed image is expanded through its palette, so the loop always reads three bytes per
    // pixel. The copy lives in a named local so that src can refer to it for the whole loop.
    const common::TNkDIB full = image.isIndexed() ? image.toFullColor() : common::TNkDIB();
    const common::TNkDIB& src = image.isIndexed() ? full : image;
    // i runs on across rows, so the plane index is y * width + x, while scanLine gives the start
    // of each row.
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

common::TNkDIB PlanesToImage(const ColourPlanes& planes)
{
    // Bytes are written in the same blue, green, red order that SplitPlanes reads, so a split
    // followed by this call gives the same pixels back; alpha is not used.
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

ColourPlanes ResampleByMethod(const common::TNkDIB& image, const ResizeRequest& request, const Progress& progress,
                              TInterpolate* interpolate)
{
    // The check comes first so that both paths reject the same requests before any planes are
    // allocated.
    if (image.empty() || request.targetWidth < 1 || request.targetHeight < 1)
        throw std::invalid_argument("resize: empty source or target");
    if (!isEngineMethod(request.method)) {
        std::unique_ptr<TLmSResize> r;
        // makeResize takes no interpolate argument, so a spline with the caller's component is
        // built here and run by hand. Every other method comes back from makeResize already run.
        if (request.method == ResampleMethod::Spline && interpolate) {
            r = std::make_unique<TLmSResize_PSpline>(request.keptColour, progress, request.targetHeight,
                                                     request.targetWidth, interpolate);
            r->Run(image);
        } else {
            r = makeResize(request.method, image, request.keptColour, progress, request.targetHeight,
                           request.targetWidth);
        }
        ColourPlanes out;
        // A stopped run returns planes of size 0 x 0 with empty vectors, which is what empty()
        // tests.
        if (r->Stopped())
            return out;
        out.width = request.targetWidth;
        out.height = request.targetHeight;
        // The outputs are copied, since the resampler is destroyed when this function returns.
        out.red = r->OutputRed();
        out.green = r->OutputGreen();
        out.blue = r->OutputBlue();
        return out;
    }
    // Engine path: the source is split into planes, and the engine writes into a zeroed target of
    // the requested size. A false result, whether from a stop or a failure, becomes empty planes.
    const ColourPlanes src = SplitPlanes(image);
    ColourPlanes dst = allocatePlanes(request.targetWidth, request.targetHeight);
    if (!engine::resample(sourceRefs(src), targetRefs(dst), request.method, request.keptColour, progress))
        return {};
    return dst;
}

namespace {

// A picture with alpha as two 24-bit images (blue, green, red per pixel):
// the colours times alpha, and alpha in all three samples, so that every
// method and the engine see ordinary images.
std::pair<common::TNkDIB, common::TNkDIB> premultipliedImages(const common::RgbaImage& image)
{
    // Bits 16–23 of each pixel go to the first byte of a triple and bits 0–7 to the third, each
    // multiplied by the pixel's alpha. Alpha itself is written as a grey pixel.
    common::TNkDIB colours(image.width, image.height, 24);
    common::TNkDIB alpha(image.width, image.height, 24);
    for (int y = 0; y < image.height; ++y) {
        const std::uint32_t* from = image.pixels.data() + std::size_t(y) * std::size_t(image.width);
        std::uint8_t* colourRow = colours.scanLine(y);
        std::uint8_t* alphaRow = alpha.scanLine(y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = from[x];
            const unsigned a = common::alphaOf(p);
            colourRow[3 * x] = premultiply(p >> 16 & 0xFF, a);
            colourRow[3 * x + 1] = premultiply(p >> 8 & 0xFF, a);
            colourRow[3 * x + 2] = premultiply(p & 0xFF, a);
            alphaRow[3 * x] = alphaRow[3 * x + 1] = alphaRow[3 * x + 2] = std::uint8_t(a);
        }
    }
    return {std::move(colours), std::move(alpha)};
}

// Premultiplied planes and their alpha planes back to colours with alpha.
ColourPlanes unpremultiplied(ColourPlanes colours, ColourPlanes&& alpha)
{
    // Only the red plane of the resampled alpha image is read. Where alpha is 255, dividing would
    // give the colour back unchanged, so the division is skipped; alpha 0 forces black and avoids
    // dividing by zero.
    colours.alpha = std::move(alpha.red);
    for (std::size_t i = 0; i < colours.alpha.size(); ++i) {
        const unsigned a = colours.alpha[i];
        if (a == 255)
            continue;
        if (a == 0) {
            colours.red[i] = colours.green[i] = colours.blue[i] = 0;
            continue;
        }
        colours.red[i] = unpremultiply(colours.red[i], a);
        colours.green[i] = unpremultiply(colours.green[i], a);
        colours.blue[i] = unpremultiply(colours.blue[i], a);
    }
    return colours;
}

} // namespace

ColourPlanes ResampleRgbaByMethod(const common::RgbaImage& image, const ResizeRequest& request,
                                  const Progress& progress, TInterpolate* interpolate)
{
    // The check is repeated here so that an empty image throws before the two 24-bit images are
    // built.
    if (image.empty() || request.targetWidth < 1 || request.targetHeight < 1)
        throw std::invalid_argument("resize: empty source or target");
    const auto [colours, alpha] = premultipliedImages(image);
    ResizeRequest plain = request;
    // The planes hold premultiplied values and grey alpha rather than the picture's colours, so a
    // kept colour could not match them.
    plain.keptColour.reset();
    ColourPlanes out = ResampleByMethod(colours, plain, progress, interpolate);
    // A stop during the colour pass skips the alpha pass entirely.
    if (out.empty())
        return out;
    ColourPlanes alphaPlanes = ResampleByMethod(alpha, plain, progress, interpolate);
    if (alphaPlanes.empty())
        return {};
    return unpremultiplied(std::move(out), std::move(alphaPlanes));
}

// The four corners of one quadrant, from the centre to (width/2, height/2), are rotated, and their
// extent is doubled. The quadrant's extent is half that of the whole rectangle. For theta 0 and a
// size of 100 x 50, X runs 0..50 and Y runs 0..25, giving 100 x 50.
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
    // Each half is rounded up before doubling, so both canvas sides are even and never smaller
    // than the exact rotated extent.
    return {2 * int(std::ceil(maxX - minX)), 2 * int(std::ceil(maxY - minY))};
}

ColourPlanes EngineRotate(const common::TNkDIB& image, const ResizeRequest& request, long double degrees, bool right,
                          const Progress& progress)
{
    if (image.empty() || request.targetWidth < 1 || request.targetHeight < 1)
        throw std::invalid_argument("rotate: empty source or target");
    // Degrees are converted to radians in long double, then narrowed for the trigonometry.
    const double theta = double(degrees * std::numbers::pi_v<long double> / 180.0L);
    // The canvas is sized from the target size, not the source size, because the engine resizes
    // and turns in a single call.
    const auto [canvasWidth, canvasHeight] = RotatedCanvasSize(request.targetWidth, request.targetHeight, theta);
    const ColourPlanes src = SplitPlanes(image);
    ColourPlanes dst = allocatePlanes(canvasWidth, canvasHeight);
    if (!engine::rotate(sourceRefs(src), request.targetWidth, request.targetHeight, targetRefs(dst),
                        right ? theta : -theta, request.method, request.keptColour, progress))
        return {};
    return dst;
}

namespace {

using common::roundHalfEven;

} // namespace

ResizePath ChooseResizePath(const ResizeOptions& options, int sourceWidth, int sourceHeight)
{
    if (!options.rotate)
        return ResizePath::Resample;
    // A quarter turn needs a whole angle whose value is a multiple of 90. For example, 180 counts
    // and -90 counts (fmod gives -0), while 90.5 goes to FreeRotation.
    const long double d = roundHalfEven(options.angle);
    const bool whole = options.angle == std::trunc(options.angle);
    const bool quarter = std::fmod(d, 90.0L) == 0 && whole;
    if (!quarter)
        return ResizePath::FreeRotation;
    // With rotate set and an angle of 0 or 360, the path is TurnOnly when the size is unchanged;
    // otherwise it is Resample with no turn.
    if (options.resize.targetWidth == sourceWidth && options.resize.targetHeight == sourceHeight)
        return ResizePath::TurnOnly;
    return ResizePath::Resample;
}

std::optional<common::TNkDIB> ResizeDocumentImage(const common::TNkDIB& image, const ResizeOptions& options,
                                                  const Progress& progress, TInterpolate* interpolate)
{
    const bool right = options.right;
    const ResizeRequest& request = options.resize;
    // fmod keeps the sign, so d lies in -359..359; for example, 450 becomes 90 and -90 stays -90.
    // TurnRightAngle accepts both signs.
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
    // The target size is the size before the turn. After a 90-degree turn, the result's width is
    // the request's targetHeight.
    ColourPlanes planes = ResampleByMethod(image, request, progress, interpolate);
    if (planes.empty())
        return std::nullopt;
    common::TNkDIB result = PlanesToImage(planes);
    if (options.rotate && d % 360 != 0)
        return TurnRightAngle(result, d, right);
    return result;
}

namespace {

// Planes with alpha as a picture; alpha dropped when all opaque.
Picture planesToPicture(const ColourPlanes& planes)
{
    Picture out;
    out.image = PlanesToImage(planes);
    // any_of on an empty alpha plane is false, so opaque input and all-opaque results both end up
    // without alpha.
    if (std::any_of(planes.alpha.begin(), planes.alpha.end(), [](std::uint8_t a) { return a < 255; }))
        out.alpha = planes.alpha;
    return out;
}

// An alpha plane as a 24-bit image and back, for the quarter turns.
common::TNkDIB alphaImage(const std::vector<std::uint8_t>& alpha, int width, int height)
{
    // Alpha is written as a grey image so that TurnRightAngle, which copies all three bytes, moves
    // it exactly like the colours; alphaOfImage reads it back from the first byte.
    common::TNkDIB image(width, height, 24);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    return image;
}

std::vector<std::uint8_t> alphaOfImage(const common::TNkDIB& image)
{
    std::vector<std::uint8_t> alpha(std::size_t(image.width()) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            alpha[std::size_t(y) * std::size_t(image.width()) + std::size_t(x)] = row[3 * x];
    }
    return alpha;
}

Picture turnPicture(const Picture& picture, int d, bool right)
{
    Picture out;
    out.image = TurnRightAngle(picture.image, d, right);
    // The picture's image size is used for the alpha plane, so alpha must hold width * height
    // bytes.
    out.alpha = alphaOfImage(
        TurnRightAngle(alphaImage(picture.alpha, picture.image.width(), picture.image.height()), d, right));
    return out;
}

} // namespace

std::optional<Picture> ResizeDocumentPicture(const Picture& picture, const ResizeOptions& options,
                                             const Progress& progress, TInterpolate* interpolate)
{
    // An opaque picture keeps the request's kept colour; with alpha, it is dropped below for the
    // same reason as in ResampleRgbaByMethod.
    if (!picture.hasAlpha()) {
        std::optional<common::TNkDIB> image = ResizeDocumentImage(picture.image, options, progress, interpolate);
        if (!image)
            return std::nullopt;
        return Picture{std::move(*image), {}};
    }
    const bool right = options.right;
    const int d = int(std::fmod(roundHalfEven(options.angle), 360.0L));
    ResizeRequest plain = options.resize;
    plain.keptColour.reset();
    switch (ChooseResizePath(options, picture.image.width(), picture.image.height())) {
    case ResizePath::TurnOnly:
        return turnPicture(picture, d, right);
    case ResizePath::FreeRotation: {
        // Colours premultiplied and alpha turn apart. The engine fills the
        // corners the turn uncovers with white: alpha turns inverted, so
        // that white there comes back as alpha 0, clear.
        auto [colours, alpha] = premultipliedImages(PictureToRgba(picture));
        // Each sample becomes 255 - a. For example, opaque 255 turns into 0, and the white the
        // engine fills in later flips back to 0. unpremultiplied then zeroes the colour there as
        // well.
        for (int y = 0; y < alpha.height(); ++y) {
            std::uint8_t* row = alpha.scanLine(y);
            for (int x = 0; x < 3 * alpha.width(); ++x)
                row[x] = std::uint8_t(255 - row[x]);
        }
        ColourPlanes turned = EngineRotate(colours, plain, options.angle, right, progress);
        if (turned.empty())
            return std::nullopt;
        ColourPlanes turnedAlpha = EngineRotate(alpha, plain, options.angle, right, progress);
        if (turnedAlpha.empty())
            return std::nullopt;
        // Only the red plane is flipped back, because unpremultiplied reads alpha from red alone.
        for (std::uint8_t& a : turnedAlpha.red)
            a = std::uint8_t(255 - a);
        return planesToPicture(unpremultiplied(std::move(turned), std::move(turnedAlpha)));
    }
    case ResizePath::Resample:
        break;
    }
    const ColourPlanes planes = ResampleRgbaByMethod(PictureToRgba(picture), plain, progress, interpolate);
    if (planes.empty())
        return std::nullopt;
    Picture out = planesToPicture(planes);
    // When every pixel ends up opaque, planesToPicture leaves no alpha, and only the image is
    // turned below.
    if (options.rotate && d % 360 != 0 && out.hasAlpha())
        return turnPicture(out, d, right);
    if (options.rotate && d % 360 != 0)
        out.image = TurnRightAngle(out.image, d, right);
    return out;
}

common::TNkDIB TurnRightAngle(const common::TNkDIB& image, int d, bool right)
{
    const common::TNkDIB src = image.isIndexed() ? image.toFullColor() : image;
    // A left turn becomes a negative angle. For example, d = 90 with right false gives -90, which
    // takes the 270 branch.
    const int s = (right ? d : -d) % 360;
    const int w = src.width();
    const int h = src.height();
    auto copyPixel = [&](common::TNkDIB& dst, int dx, int dy, int sx, int sy) {
        const std::uint8_t* from = src.scanLine(sy) + 3 * sx;
        std::uint8_t* to = dst.scanLine(dy) + 3 * dx;
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    };
    // The target is h wide and w high. For a 3 x 2 source, target (0, 0) takes source (0, 1): the
    // bottom-left pixel moves to the top-left, which is a clockwise quarter turn.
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
    // An angle of 0, or anything that is not a quarter turn, returns src: the same pixels,
    // expanded to full colour when the source was indexed.
    return src;
}

} // namespace ops
