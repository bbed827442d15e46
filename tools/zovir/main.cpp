// SPDX-License-Identifier: MIT
// ZOVIR "input" "output" -P -W -D -L -Y -C -G -O -I -A -R -B -Z ["-Fpalette.bmp"]
// [--quality MIN-MAX]: reduces an image to an indexed PNG through the
// engine, keeping a PNG's transparency in the palette's tRNS. Input and
// output may be the same file; the output is replaced only when the whole
// new file has been written.

#include "common/platform/app_folders.h"
#include "common/version.h"
#include "common/image/png_compact.h"
#include "common/image/quality_target.h"
#include "common/image/rgba_image.h"
#include "common/platform/files.h"
#include "common/plugins/susie_loader.h"
#include "ops/quantize.h"
#include "ops/quantize_png.h"
#include "tools/tool_args.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr const char* kUsage =
    "usage: ZOVIR \"input\" \"output\" [-Pn] [-Wn] [-Dn] [-Ln] [-Yn] [-Cn] [-Gn] [-On] [-In] [-An] [-Rn] [-Bn]\n"
    "             [-Zn] [\"-Fpalette.bmp\"] [--quality MIN-MAX]\n"
    "       ZOVIR --help | --version\n"
    "  -P  colours, 2 to 256 (256)          -W  1 adds the 16 fixed colours (0)\n"
    "  -D  dither (the windows' names in brackets): 0 none, 1 Riemersma [gPeanos],\n"
    "      2 Floyd-Steinberg [error diffusion], 3 Jarvis-Judice-Ninke [mean error],\n"
    "      4 ordered, Bayer [animation-like] (2)\n"
    "  -L  dither level 0 to 10 (8)         -Y -C -G  blue-yellow, red-cyan, green-magenta 0 to 20 (10)\n"
    "  -O  output level: 0 Web, 1 332, 2 333, 3 444, 4 555, 5 565, 6 666, 7 777, 8 888 (8)\n"
    "  -I  input bits 5 to 8 (8)\n"
    "  -A  transparent corner: 0 none, 1 left-top, 2 left-bottom, 3 right-top, 4 right-bottom (0);\n"
    "      the corner colour's palette entry is written as transparent\n"
    "  A PNG's alpha is kept: every fully transparent pixel shares one entry, and the\n"
    "  entries' alpha is written as tRNS (translucent entries first).\n"
    "  -R -B  0 or 1; accepted for compatibility and without effect (1)\n"
    "  -F  palette bitmap (8 bits or fewer): its colours are the palette\n"
    "  -Z  1 deflates the file once more with zopfli: a little smaller, many times slower (0)\n"
    "  --quality MIN-MAX  quality 0 to 100 (MIN may be left out: 0): the fewest colours, up to -P,\n"
    "      that reach MAX are used; when even -P colours stay below MIN nothing is written and\n"
    "      the exit code is 99. Quality follows the PSNR of source and result laid over white\n"
    "      and over black after a blur of radius 1: 28 dB is 0, 38 dB 52, 42 dB 78, 52 dB 100.\n"
    "Exit codes: 0 written, 1 failed, 2 bad arguments, 99 quality below MIN.\n";

struct Option {
    int low;
    int high;
    int value;
};

int usageError(const std::string& message)
{
    std::fprintf(stderr, "ZOVIR: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Exit code when the quality asked for cannot be reached.
constexpr int kQualityTooLow = 99;

int fail(const std::string& message)
{
    std::fprintf(stderr, "ZOVIR: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // A stop leaves no hidden temporary file beside the output.
    common::removeTempFilesOnSignals();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ZOVIR %s\n", PAVONA_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3)
        return usageError("an input and an output file are needed");
    const std::string input = argv[1];
    const std::string output = argv[2];
    std::map<char, Option> options = {
        {'P', {2, 256, 256}}, {'W', {0, 1, 0}},  {'D', {0, 4, 2}},  {'L', {0, 10, 8}}, {'Y', {0, 20, 10}},
        {'C', {0, 20, 10}},   {'G', {0, 20, 10}}, {'O', {0, 8, 8}},  {'I', {5, 8, 8}},  {'A', {0, 4, 0}},
        {'R', {0, 1, 1}},     {'B', {0, 1, 1}},   {'Z', {0, 1, 0}}};
    std::string paletteFile;
    std::optional<common::QualityRange> quality;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quality" || arg.rfind("--quality=", 0) == 0) {
            std::string text;
            if (arg == "--quality") {
                if (i + 1 >= argc)
                    return usageError("--quality needs MIN-MAX");
                text = argv[++i];
            } else {
                text = arg.substr(10);
            }
            quality = common::ParseQualityRange(text);
            if (!quality)
                return usageError("--quality takes MIN-MAX with 0 <= MIN <= MAX <= 100, not \"" + text + "\"");
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-')
            return usageError("unexpected argument \"" + arg + "\"");
        if (arg[1] == 'F') {
            paletteFile = arg.substr(2);
            continue;
        }
        auto found = options.find(arg[1]);
        int value = 0;
        if (found == options.end() || !tools::parseInt(arg.c_str() + 2, value, -100000, 100000))
            return usageError("unknown or malformed option \"" + arg + "\"");
        if (value < found->second.low || value > found->second.high)
            return usageError("option -" + std::string(1, arg[1]) + " must lie in " +
                              std::to_string(found->second.low) + " to " + std::to_string(found->second.high));
        found->second.value = value;
    }

    // The options are checked against their ranges above; the numbers of
    // -D, -O and -A follow the enumerations' order.
    ops::QuantizeRequest request;
    request.colours = options['P'].value;
    if (options['W'].value == 1)
        request.presets.assign(ops::kFixedColours.begin(), ops::kFixedColours.end());
    request.dither = ops::Dither(options['D'].value);
    request.ditherLevel = options['L'].value;
    request.blueYellow = options['Y'].value;
    request.redCyan = options['C'].value;
    request.greenMagenta = options['G'].value;
    request.outputLevels = ops::OutputLevels(options['O'].value);
    request.inputBits = options['I'].value;
    if (options['A'].value > 0)
        request.transparentCorner = ops::Corner(options['A'].value - 1);
    if (!paletteFile.empty()) {
        auto loaded = ops::loadPaletteFile(paletteFile);
        if (!loaded)
            return fail("cannot use " + paletteFile + " as a palette: " + loaded.error().message);
        if (loaded->empty())
            return fail("cannot use " + paletteFile + " as a palette: it has no colours");
        // The file's colours are the palette: its size and its presets.
        const std::size_t n = std::min<std::size_t>(loaded->size(), 256);
        request.colours = int(n);
        request.presets.assign(loaded->begin(), loaded->begin() + std::ptrdiff_t(n));
    }
    const bool fromFile = !paletteFile.empty();
    auto quantizeAt = [&](common::RgbaImage picture, int colours) {
        ops::QuantizeRequest asked = request;
        if (!fromFile)
            asked.colours = colours;
        return ops::quantizeToPng(std::move(picture), asked, nullptr);
    };

    common::SusieLoader plugIns;
    // spi/ beside the tool, then the install's and the user's plug-in folders.
    const std::string programDir = common::programDirectory();
    for (const std::string& folder :
         common::pluginSearchFolders(programDir + "spi/", programDir, "spi", common::userFoldersFromEnvironment()))
        plugIns.loadFolder(folder);
    auto loaded = common::LoadRgbaImageFile(input, &plugIns);
    if (!loaded)
        return fail("cannot read " + input + ": " + loaded.error().message);
    common::Result<common::TPNGObject> png = common::TPNGObject{};
    if (quality) {
        // A palette from a file has nothing to search: it is only checked.
        const common::QualityRange range =
            !fromFile ? *quality : common::QualityRange{quality->min, 101};
        auto chosen = common::ChooseColoursForQuality(*loaded, options['P'].value, range,
                                                      [&](int colours) { return quantizeAt(*loaded, colours); });
        if (!chosen)
            return fail("cannot reduce " + input + ": " + chosen.error().message);
        if (!chosen->reachesMin) {
            std::fprintf(stderr, "ZOVIR: %s: quality %d with %d colours is below the minimum %d; nothing written\n",
                         input.c_str(), chosen->quality, chosen->colours, quality->min);
            return kQualityTooLow;
        }
        png = std::move(chosen->png);
    } else {
        png = quantizeAt(std::move(*loaded), request.colours);
    }
    if (!png)
        return fail("cannot reduce " + input + ": " + png.error().message);
    // The smallest encoding of exactly these pixels: palette order, depth,
    // filters chosen by trial, deflated by libdeflate (and zopfli with -Z1).
    // A palette from a file is written whole and in its own order, as the
    // user gave it.
    common::DeflateEffort effort;
    if (options['Z'].value == 1)
        effort.zopfliIterations = 15;
    const common::Result<void> saved =
        paletteFile.empty() ? common::writeBytesAtomically(output, common::EncodeIndexedPngCompact(*png, effort))
                            : png->saveToFile(output);
    if (!saved)
        return fail("cannot write " + output + ": " + saved.error().message);
    return 0;
}
