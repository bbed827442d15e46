// SPDX-License-Identifier: MIT
// VELA_ARC "input" width wunit height hunit method protect position "output":
// resizes an image into a 24-bit PNG by one of the ten resampling methods,
// optionally keeping one colour exact and marking it transparent (tRNS). A
// picture with other transparency is resampled with its alpha into an RGBA
// PNG. Input and output may be the same file; the output is replaced only
// when the whole new file has been written.

#include "common/platform/app_folders.h"
#include "common/version.h"
#include "common/image/nkdib.h"
#include "common/platform/file_names.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "common/image/rgba_image.h"
#include "common/platform/files.h"
#include "common/plugins/susie_loader.h"
#include "ops/resize_pipeline.h"
#include "ops/resize_size.h"
#include "common/image/image_loader.h"
#include "tools/tool_args.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <malloc.h>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace {

using tools::parseInt;
using tools::parseReal;

constexpr const char* kUsage =
    "usage: VELA_ARC \"input\" width wunit height hunit method protect position \"output\"\n"
    "       VELA_ARC --help | --version\n"
    "  input     image file (BMP, PNG, JPEG, GIF, JPEG 2000, PNM, or a plug-in format)\n"
    "  width     new width, a number 0 or above; 0 keeps the aspect ratio\n"
    "  wunit     unit of width: 0 pixels, 1 percent, 2 per mille\n"
    "  height    new height, a number 0 or above; 0 keeps the aspect ratio\n"
    "  hunit     unit of height: 0 pixels, 1 percent, 2 per mille\n"
    "            (width and height may not both be 0; sides end up in 1 to 32767)\n"
    "  method    0 nearest neighbour, 1 bilinear, 2 bicubic, 3 area average,\n"
    "            4 bilinear + integral, 5 spline, 6 Lanczos3EX, 7 Lanczos3EX2,\n"
    "            8 Lanczos8, 9 Lanczos16\n"
    "  protect   1 keeps the transparent colour exact and writes it as tRNS, 0 not\n"
    "  position  corner giving the transparent colour when the input has no tRNS:\n"
    "            -1 none, 0 left-top, 1 left-bottom, 2 right-top, 3 right-bottom\n"
    "  output    PNG file to write (may be the input file), 24-bit\n"
    "A PNG whose transparent pixels are more than its tRNS colour (an alpha plane,\n"
    "partly transparent or several clear palette entries) is resampled with its\n"
    "alpha, colours premultiplied, into an RGBA PNG; protect and position do not\n"
    "apply to it.\n";

int usageError(const std::string& message)
{
    std::fprintf(stderr, "VELA_ARC: %s\n", message.c_str());
    return 2;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "VELA_ARC: %s\n", message.c_str());
    return 1;
}

// The colour of a corner: 0 left-top, 1 left-bottom, 2 right-top, 3
// right-bottom.
ops::Rgb cornerColour(const common::TNkDIB& image, int position)
{
    const int x = position >= 2 ? image.width() - 1 : 0;
    const int y = position % 2 == 1 ? image.height() - 1 : 0;
    return ops::rgbOfImageColour(image.colorAt(x, y));
}

// The planes straight into the rows of a 24-bit PNG (blue, green, red per
// pixel, as the PNG object holds them), without an image in between; with
// an alpha plane, an RGBA PNG.
common::Result<void> planesToPng(const ops::ColourPlanes& planes, common::TPNGObject& png)
{
    if (auto header = png.setHeader(planes.width, planes.height, 24); !header)
        return header;
    if (!planes.alpha.empty())
        if (auto alpha = png.addAlphaPlane(); !alpha)
            return alpha;
    std::size_t i = 0;
    for (int y = 0; y < planes.height; ++y) {
        std::uint8_t* row = png.row(y);
        for (int x = 0; x < planes.width; ++x, ++i) {
            row[3 * x] = planes.blue[i];
            row[3 * x + 1] = planes.green[i];
            row[3 * x + 2] = planes.red[i];
        }
        if (!planes.alpha.empty())
            std::copy_n(planes.alpha.data() + i - std::size_t(planes.width), planes.width, png.alphaRow(y));
    }
    return {};
}

int run(const std::string& input, const ops::ResizeSide& width, const ops::ResizeSide& height,
        ops::ResampleMethod method, bool protect, int position, const std::string& output)
{
    common::SusieLoader plugIns;
    // spi/ beside the tool, then the install's and the user's plug-in folders.
    const std::string programDir = common::programDirectory();
    for (const std::string& folder :
         common::pluginSearchFolders(programDir + "spi/", programDir, "spi", common::userFoldersFromEnvironment()))
        plugIns.loadFolder(folder);
    auto loaded = common::LoadPictureFile(input, &plugIns);
    if (!loaded)
        return fail("cannot read " + input + ": " + loaded.error().message);
    const common::TNkDIB& source = loaded->image;
    if (source.empty())
        return fail("cannot read " + input + ": the image is empty");
    // Transparency that is just the tRNS colour goes the colour-key way
    // (kept exact with protect, else dropped); any other is resampled.
    const common::RgbaImage& rgba = loaded->rgba;
    const bool withAlpha =
        !rgba.empty() && !(loaded->trnsColour && common::IsColourKeyed(rgba, *loaded->trnsColour));

    ops::ResizeRequest request;
    request.method = method;
    std::tie(request.targetWidth, request.targetHeight) =
        ops::ResizeTargetSize(width, height, source.width(), source.height());
    if (std::int64_t(request.targetWidth) * request.targetHeight > common::TNkDIB::kMaxPixels)
        return fail("the new size " + std::to_string(request.targetWidth) + " x " +
                    std::to_string(request.targetHeight) + " has too many pixels");

    if (protect && !withAlpha) {
        if (loaded->trnsColour)
            request.keptColour = ops::rgbOfImageColour(*loaded->trnsColour);
        else if (position >= 0)
            request.keptColour = cornerColour(source, position);
    }

    const ops::ColourPlanes planes = withAlpha ? ops::ResampleRgbaByMethod(rgba, request, nullptr)
                                               : ops::ResampleByMethod(source, request, nullptr);
    if (planes.empty())
        return fail("resampling failed (method " + std::to_string(int(method)) + ")");
    common::TPNGObject png;
    if (auto converted = planesToPng(planes, png); !converted)
        return fail("cannot convert " + input + ": " + converted.error().message);
    // Fast deflate with per-row filters: the resized file is usually an
    // intermediate that later steps recompress, and large outputs would
    // otherwise spend most of their time in zlib.
    common::ApplyPngWriterSettings(&png, 1, true, false);
    if (const std::optional<ops::Rgb> kept = request.keptColour) {
        // RGB tRNS: red, green, blue as 16-bit big-endian samples.
        if (auto set = png.setTransparency({0, kept->red, 0, kept->green, 0, kept->blue}); !set)
            return fail("cannot mark the transparent colour: " + set.error().message);
    }
    if (auto saved = png.saveToFile(output); !saved)
        return fail("cannot write " + output + ": " + saved.error().message);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A stop leaves no hidden temporary file beside the output.
    common::removeTempFilesOnSignals();
    // Large buffers come and go one after another (file bytes, rows, planes);
    // keeping freed memory in the heap instead of returning it to the system
    // spares the page faults of mapping every buffer afresh.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("VELA_ARC %s\n", PAVONA_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 10) {
        std::fprintf(stderr, "VELA_ARC: 9 arguments are needed, not %d\n%s", argc - 1, kUsage);
        return 2;
    }
    ops::ResizeSide sides[2];
    const char* names[2] = {"width", "height"};
    for (int i = 0; i < 2; ++i) {
        const char* valueText = argv[2 + 2 * i];
        const char* unitText = argv[3 + 2 * i];
        if (!parseReal(valueText, sides[i].value) || sides[i].value < 0)
            return usageError(std::string(names[i]) + " must be a number 0 or above, not \"" + valueText + "\"");
        if (!parseInt(unitText, sides[i].unit) || sides[i].unit < 0 || sides[i].unit > 2)
            return usageError(std::string(names[i]) + " unit must be 0 (pixels), 1 (percent) or 2 (per mille), not \"" +
                              unitText + "\"");
    }
    if (sides[0].value == 0 && sides[1].value == 0)
        return usageError("width and height cannot both be 0");
    int methodNumber = 0;
    const std::optional<ops::ResampleMethod> method =
        parseInt(argv[6], methodNumber) ? ops::resampleMethodOf(methodNumber) : std::nullopt;
    if (!method)
        return usageError(std::string("method must be a whole number from 0 to 9, not \"") + argv[6] + "\"");
    int protect = 0;
    if (!parseInt(argv[7], protect) || protect < 0 || protect > 1)
        return usageError(std::string("protect must be 0 or 1, not \"") + argv[7] + "\"");
    int position = 0;
    if (!parseInt(argv[8], position) || position < -1 || position > 3)
        return usageError(std::string("position must be a whole number from -1 to 3, not \"") + argv[8] + "\"");

    try {
        return run(argv[1], sides[0], sides[1], *method, protect == 1, position, argv[9]);
    } catch (const std::exception& e) {
        return fail(std::string("cannot resize ") + argv[1] + ": " + e.what());
    }
}
