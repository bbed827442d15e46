// The exported entry points. Each checks its arguments, runs inside a
// catch-all so that no exception crosses the C interface, and reports
// failure with 0.

#include "kanso_core.h"
#include "quant_internal.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kEngineName = "Kanso_Core";
constexpr const char* kEngineVersion = "1.0.0";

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

KANSO_API int32_t gyudon(int32_t width, int32_t height, const int32_t* pixels, uint8_t* indices,
                         int32_t* palette, int32_t* count, const KansoQuantOptions* options,
                         KansoProgressProc progress, int32_t /*reserved*/)
{
    try {
        if (width <= 0 || height <= 0 || pixels == nullptr || indices == nullptr || palette == nullptr ||
            count == nullptr || options == nullptr || !kanso::quant::validOptions(*options))
            return 0;
        kanso::quant::quantize(width, height, pixels, indices, palette, count, *options, progress);
        return 1;
    } catch (...) {
        return 0;
    }
}

KANSO_API int32_t torikaradon(const uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t,
                              uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t,
                              KansoProgressProc, int32_t, const void*)
{
    return 0;  // resampling is not available in this build
}

KANSO_API int32_t kakiagedon(const uint8_t*, int32_t, int32_t, const int32_t*, int32_t, int32_t,
                             int32_t, int32_t, const char*, int32_t)
{
    return 0;  // the TIFF writer is not available in this build
}

KANSO_API int32_t yakinikukarubidon(char* name, int32_t nameSize, char* version, int32_t versionSize)
{
    try {
        copyText(name, nameSize, kEngineName);
        copyText(version, versionSize, kEngineVersion);
        return 1;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
