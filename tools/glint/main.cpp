// SPDX-License-Identifier: MIT
// GLINT "input" method gamma "output": converts an image to an 8-bit gray
// PNG with the gray-ramp palette, or a PNG with transparency to 8-bit gray
// with alpha. Input and output may be the same file; the output is replaced
// only when the whole new file has been written.

#include "common/platform/app_folders.h"
#include "common/version.h"
#include "common/image/png_object.h"
#include "common/image/rgba_image.h"
#include "common/platform/files.h"
#include "common/plugins/susie_loader.h"
#include "ops/gray_scale.h"
#include "tools/tool_args.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using tools::parseInt;
using tools::parseReal;

constexpr const char* kUsage =
    "usage: GLINT \"input\" method gamma \"output\"\n"
    "       GLINT --help | --version\n"
    "  input   image file (BMP, PNG, JPEG, GIF, JPEG 2000, PNM, or a plug-in format)\n"
    "  method  0 middle value, 1 NTSC, 2 ITU (uses gamma), 3 simple mean,\n"
    "          4 R channel, 5 G channel, 6 B channel, 7 median value\n"
    "  gamma   gamma of the ITU method, above 0 (2.2 is usual)\n"
    "  output  PNG file to write (may be the input file): 8-bit gray with a\n"
    "          palette, or gray with alpha when the input is a PNG with some\n"
    "          transparent pixels (alpha plane or tRNS)\n";

int fail(const std::string& message)
{
    std::fprintf(stderr, "GLINT: %s\n", message.c_str());
    return 1;
}

// The levels go straight into the PNG's rows, one byte a pixel; the source
// is the only other copy of the picture alive.
common::Result<void> grayToPng(const ops::GrayConverter& gray, common::TPNGObject& png)
{
    if (auto header = png.setHeader(gray.width(), gray.height(), 8); !header)
        return header;
    if (auto palette = png.setPalette(ops::grayRamp()); !palette)
        return palette;
    for (int y = 0; y < gray.height(); ++y)
        gray.convertRow(y, png.row(y));
    return {};
}

// The picture's levels with its alpha as a gray-with-alpha PNG.
common::Result<void> grayAlphaToPng(const common::RgbaImage& rgba, const ops::GrayRequest& options,
                                    common::TPNGObject& png)
{
    if (auto header = png.setGrayAlphaHeader(rgba.width, rgba.height); !header)
        return header;
    const ops::GrayConverter gray(rgba, options);
    for (int y = 0; y < rgba.height; ++y) {
        gray.convertRow(y, png.row(y));
        std::uint8_t* alpha = png.alphaRow(y);
        for (int x = 0; x < rgba.width; ++x)
            alpha[x] = common::alphaOf(rgba.at(x, y));
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    // A stop leaves no hidden temporary file beside the output.
    common::removeTempFilesOnSignals();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("GLINT %s\n", PAVONA_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 5) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    ops::GrayRequest options;
    int method = 0;
    if (!parseInt(argv[2], method) || method < 0 || method >= ops::kGrayMethodCount) {
        std::fprintf(stderr, "GLINT: method must be a whole number from 0 to 7, not \"%s\"\n", argv[2]);
        return 2;
    }
    options.method = ops::GrayMethod(method);
    if (!parseReal(argv[3], options.gamma) || options.gamma <= 0) {
        std::fprintf(stderr, "GLINT: gamma must be a number above 0, not \"%s\"\n", argv[3]);
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[4];

    common::SusieLoader plugIns;
    // spi/ beside the tool, then the install's and the user's plug-in folders.
    const std::string programDir = common::programDirectory();
    for (const std::string& folder :
         common::pluginSearchFolders(programDir + "spi/", programDir, "spi", common::userFoldersFromEnvironment()))
        plugIns.loadFolder(folder);
    auto loaded = common::LoadPictureFile(input, &plugIns);
    if (!loaded)
        return fail("cannot read " + input + ": " + loaded.error().message);

    if (loaded->image.empty())
        return fail("cannot convert " + input + ": gray: empty image");
    // Each copy is let go as soon as the next one is made, so that saving
    // runs beside the PNG's rows alone.
    common::TPNGObject png;
    common::Result<void> converted;
    if (loaded->rgba.empty()) {
        converted = grayToPng(ops::GrayConverter(loaded->image, options), png);
    } else {
        // The picture's colours are the image's colours: the image is not needed.
        loaded->image = common::TNkDIB();
        converted = grayAlphaToPng(loaded->rgba, options, png);
    }
    *loaded = common::PictureFile();
    if (!converted)
        return fail("cannot convert " + input + ": " + converted.error().message);
    if (auto saved = png.saveToFile(output); !saved)
        return fail("cannot write " + output + ": " + saved.error().message);
    return 0;
}
