// SPDX-License-Identifier: MIT
#pragma once
// The resize command's work, shared by the resize job and the console tool:
// resampling by one of the ten methods, free rotation through the engine and
// quarter turns.

#include "common/image/nkdib.h"
#include "common/image/rgba_image.h"
#include "ops/kanso_door.h"
#include "ops/interpolate.h"
#include "ops/picture.h"
#include "ops/requests.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ops {

// Three byte planes of one image (red, green, blue; row-major from the
// top), and an alpha plane for a picture with transparency (empty when
// opaque). Empty planes stand for a stopped or failed run.
struct ColourPlanes {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> red, green, blue;
    std::vector<std::uint8_t> alpha;
    bool empty() const { return red.empty(); }
};

// Splits an image of any depth into planes: red, green and blue are the
// low, middle and high byte of each 0x00BBGGRR colour value.
ColourPlanes SplitPlanes(const common::TNkDIB& image);
// A 24-bit image whose pixel (x, y) is red | green << 8 | blue << 16.
common::TNkDIB PlanesToImage(const ColourPlanes& planes);

struct ResizeRequest {
    ResampleMethod method = ResampleMethod::Lanczos3Ex2;
    int targetWidth = 0;
    int targetHeight = 0;
    std::optional<Rgb> keptColour;        // a transparent colour kept exact
};

// Resamples image to the target size: this library's methods by
// makeResize, the Lanczos methods by the engine. progress takes percent.
// interpolate, when given, serves the spline method. Empty planes when
// stopped or when the engine failed.
ColourPlanes ResampleByMethod(const common::TNkDIB& image, const ResizeRequest& request,
                              const Progress& progress, TInterpolate* interpolate = nullptr);

// Resamples a picture with transparency by the same methods in
// premultiplied form: the colours times alpha, and alpha as an image of its
// own, go through ResampleByMethod one after the other (progress runs twice);
// then the colours are divided by the new alpha, rounded half up and
// limited to 255. Where the new alpha is 255 the colours are exactly those
// resampled; where it is 0 the colour is 0 too. The request's kept colour
// does not apply. The planes carry alpha; empty when stopped or when the
// engine failed.
ColourPlanes ResampleRgbaByMethod(const common::RgbaImage& image, const ResizeRequest& request,
                                  const Progress& progress, TInterpolate* interpolate = nullptr);

// The canvas that holds a width x height image turned by theta radians.
std::pair<int, int> RotatedCanvasSize(int width, int height, double theta);

// Resizes to the request's target size and turns by degrees ("Right" turns
// clockwise) through the engine; the planes have the canvas size.
ColourPlanes EngineRotate(const common::TNkDIB& image, const ResizeRequest& request, long double degrees,
                          bool right, const Progress& progress);

// The resize command: a resize, and a turn when asked for.
struct ResizeOptions {
    ResizeRequest resize;                 // method, target size in pixels, kept colour
    bool rotate = false;
    long double angle = 0;                // degrees
    bool right = true;                    // "Right" turns clockwise, "Left" counter-clockwise
};

enum class ResizePath {
    TurnOnly,      // same size, a whole multiple of 90 degrees
    FreeRotation,  // resize and turn by any angle through the engine
    Resample,      // resample by the method, then a quarter turn if asked
};
ResizePath ChooseResizePath(const ResizeOptions& options, int sourceWidth, int sourceHeight);

// The whole resize command on a copy of a document's image: the 24-bit
// result, or nothing when the run was stopped or the engine failed. A
// quarter turn of a same-size image does not observe the stop.
std::optional<common::TNkDIB> ResizeDocumentImage(const common::TNkDIB& image, const ResizeOptions& options,
                                                  const Progress& progress, TInterpolate* interpolate = nullptr);

// The resize command on a document's picture: as ResizeDocumentImage for
// an opaque one; with alpha, resampled and turned premultiplied (the
// corners a free rotation uncovers are clear), quarter turns moving alpha
// with the colours. A picture whose result is all opaque has no alpha.
std::optional<Picture> ResizeDocumentPicture(const Picture& picture, const ResizeOptions& options,
                                             const Progress& progress, TInterpolate* interpolate = nullptr);

// Turns by a multiple of 90 degrees: d degrees to the right, or to the left
// when right is false. Other values give an unchanged 24-bit copy.
common::TNkDIB TurnRightAngle(const common::TNkDIB& image, int d, bool right);

} // namespace ops
