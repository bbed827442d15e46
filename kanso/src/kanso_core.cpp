// SPDX-License-Identifier: MIT
// The exported entry points. Each checks its arguments, runs inside a
// catch-all so that no exception crosses the C interface, and reports
// failure with 0.

#include "kanso_core.h"
#include "quant_internal.h"
#include "resample_internal.h"
#include "tiff_writer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kEngineName = "Kanso_Core";
constexpr const char* kEngineVersion = "1.0.0";

// Copies at most size - 1 characters and always ends them with '\0'; size 4 turns "Kanso_Core"
// into "Kan". A null buffer or a size of zero or less is left untouched.
void copyText(char* out, int32_t size, const char* text)
{
    if (out == nullptr || size <= 0)
        return;
    const std::size_t n = std::min<std::size_t>(std::strlen(text), static_cast<std::size_t>(size) - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

} // namespace

extern "C" {

// Any invalid argument or option record gives 0 before any work starts. Every exception also gives
// 0, including Stopped, which a stop request raises through the progress callback.
KANSO_API int32_t gyudon(int32_t width, int32_t height, const int32_t* pixels, uint8_t* indices,
                         int32_t* palette, int32_t* count, const KansoQuantOptions* options,
                         KansoProgressProc progress, int32_t /*reserved*/)
{
    try {
        if (width <= 0 || height <= 0 || pixels == nullptr || indices == nullptr || palette == nullptr ||
            count == nullptr || options == nullptr || !kanso::quant::validOptions(*options))
            return 0;
        // It returns 1 only when quantize comes back without throwing.
        kanso::quant::quantize(width, height, pixels, indices, palette, count, *options, progress);
        return 1;
    } catch (...) {
        return 0;
    }
}

// The checks are the same as in gyudon. Only the pixel and palette types differ, which is why
// quantizeRgba is called.
KANSO_API int32_t gyudon_rgba(int32_t width, int32_t height, const uint32_t* pixels, uint8_t* indices,
                              uint32_t* palette, int32_t* count, const KansoQuantOptions* options,
                              KansoProgressProc progress, int32_t /*reserved*/)
{
    try {
        if (width <= 0 || height <= 0 || pixels == nullptr || indices == nullptr || palette == nullptr ||
            count == nullptr || options == nullptr || !kanso::quant::validOptions(*options))
            return 0;
        kanso::quant::quantizeRgba(width, height, pixels, indices, palette, count, *options, progress);
        return 1;
    } catch (...) {
        return 0;
    }
}

KANSO_API int32_t torikaradon(const uint8_t* srcRed, const uint8_t* srcGreen, const uint8_t* srcBlue,
                              int32_t srcWidth, int32_t srcHeight, uint8_t* dstRed, uint8_t* dstGreen,
                              uint8_t* dstBlue, int32_t dstWidth, int32_t dstHeight, int32_t transparentFlag,
                              int32_t transparentColor, KansoProgressProc progress, int32_t method,
                              const void* params)
{
    // No arguments are checked here, so the result is whatever kanso::resample::run returns; only
    // a thrown exception is turned into 0 at this level.
    try {
        return kanso::resample::run(srcRed, srcGreen, srcBlue, srcWidth, srcHeight, dstRed, dstGreen, dstBlue,
                                    dstWidth, dstHeight, transparentFlag, transparentColor, progress, method,
                                    params);
    } catch (...) {
        return 0;
    }
}

KANSO_API int32_t kakiagedon(const uint8_t* pixels, int32_t width, int32_t height, const int32_t* palette,
                             int32_t paletteCount, int32_t bitsPerPixel, int32_t compression, int32_t quality,
                             const char* fileName, int32_t /*reserved*/)
{
    // The TIFF arguments are passed through unchecked, and the result of kanso::tiff::write is
    // returned as it is.
    try {
        return kanso::tiff::write(pixels, width, height, palette, paletteCount, bitsPerPixel, compression, quality,
                                  fileName);
    } catch (...) {
        return 0;
    }
}

KANSO_API int32_t yakinikukarubidon(char* name, int32_t nameSize, char* version, int32_t versionSize)
{
    // Each buffer is filled on its own: a null or zero-size name buffer is skipped while the
    // version is still written, and 1 comes back either way.
    try {
        copyText(name, nameSize, kEngineName);
        copyText(version, versionSize, kEngineVersion);
        return 1;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
