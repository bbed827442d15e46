#pragma once
// The resize command's work, shared by the resize job and the console tool:
// resampling by one of the ten methods, free rotation through the engine,
// quarter turns, and the Lanczos tables the engine reads.

#include "common/image/nkdib.h"
#include "common/image/rgba_image.h"
#include "mosk/engine/kanso_engine.h"
#include "mosk/operations/interpolate.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace mosk {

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

// The 1024 x 1024 product table of the Lanczos kernel with the given lobes
// (3, 8 or 16): entry i * 1024 + j = round-half-even(L(i s) L(j s) 16384),
// s = lobes / 1024.
std::vector<std::int32_t> BuildLanczosTable(int lobes);
// The process-wide table for lobes, built by BuildLanczosTable on the first
// call and kept until the program ends. Safe to call from any thread; the
// resize job makes the first call on the GUI thread.
const std::int32_t* LanczosTable(int lobes);

// The engine code of a Lanczos method index (6 -> 6, 7 -> 9, 8 -> 7,
// 9 -> 8), or -1 for the built-in methods.
int EngineMethodCode(int method);
// The engine code of resize-then-rotate for a method index: 256 + 0, 1, 2
// for methods 0, 1, 2, 256 + 9 for method 7, 256 + 6 otherwise.
int RotateMethodCode(int method);

struct ResizeRequest {
    int method = 7;                       // 0..9
    int targetWidth = 0;
    int targetHeight = 0;
    bool keepTransparent = false;
    std::uint32_t transparentColor = 0;   // 0x00RRGGBB
};

// Resamples image to the target size: methods 0..5 by the built-in
// resamplers, 6..9 by the engine (tables from LanczosTable). progress takes
// percent and answers -1 to stop. interpolate, when given, serves the
// spline method. Empty planes when stopped or when the engine failed.
ColourPlanes ResampleByMethod(const common::TNkDIB& image, const ResizeRequest& request,
                              engine::ProgressProc progress, TInterpolate* interpolate = nullptr);

// Resamples a picture with transparency by the same methods in
// premultiplied form: the colours times alpha, and alpha as an image of its
// own, go through ResampleByMethod one after the other (progress runs twice);
// then the colours are divided by the new alpha, rounded half up and
// limited to 255. Where the new alpha is 255 the colours are exactly those
// resampled; where it is 0 the colour is 0 too. The request's transparent
// colour does not apply. The planes carry alpha; empty when stopped or when
// the engine failed.
ColourPlanes ResampleRgbaByMethod(const common::RgbaImage& image, const ResizeRequest& request,
                                  engine::ProgressProc progress, TInterpolate* interpolate = nullptr);

// The canvas that holds a width x height image turned by theta radians.
std::pair<int, int> RotatedCanvasSize(int width, int height, double theta);

// Resizes to the request's target size and turns by degrees ("Right" turns
// clockwise) through the engine; the planes have the canvas size.
ColourPlanes EngineRotate(const common::TNkDIB& image, const ResizeRequest& request, long double degrees,
                          bool right, engine::ProgressProc progress);

// The resize command's options, filled by the resize dialog on OK.
struct ResizeOptions {
    std::uint8_t method = 7;              // 0..9; other values resample by area average
    std::int32_t width = 0;               // target size in pixels
    std::int32_t height = 0;
    std::uint8_t keepTransparent = 0;
    std::uint32_t transparentColor = 0;   // 0x00RRGGBB
    std::uint8_t rotate = 0;
    long double angle = 0;                // degrees
    std::uint8_t direction = 1;           // 1 "Right", 0 "Left"
    std::uint8_t benchmark = 0;
};

enum class ResizePath {
    TurnOnly,      // same size, a whole multiple of 90 degrees
    FreeRotation,  // resize and turn by any angle through the engine
    Resample,      // resample by the method, then a quarter turn if asked
};
ResizePath ChooseResizePath(const ResizeOptions& options, int sourceWidth, int sourceHeight);

// The lobes of the Lanczos table the run will read, or 0 when it reads none.
int LanczosLobesNeeded(const ResizeOptions& options, int sourceWidth, int sourceHeight);

// The whole resize command on a copy of a document's image: the 24-bit
// result, or nothing when the run was stopped or the engine failed. A
// quarter turn of a same-size image does not observe the stop.
std::optional<common::TNkDIB> ResizeDocumentImage(const common::TNkDIB& image, const ResizeOptions& options,
                                                  engine::ProgressProc progress, TInterpolate* interpolate = nullptr);

// Turns by a multiple of 90 degrees: d degrees to the right, or to the left
// when right is false. Other values give an unchanged 24-bit copy.
common::TNkDIB TurnRightAngle(const common::TNkDIB& image, int d, bool right);

} // namespace mosk
