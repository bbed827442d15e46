/*
 * Wraps the engine's C entry points. Each function prepares buffers that the caller owns, passes
 * them to the engine together with the options and the progress callback, and turns the engine's
 * integer answer into a bool, where nonzero means success. Palette and count reach the QuantOutput
 * only after a successful call.
 */
#include "mosk/engine/kanso_engine.h"

#include <algorithm>
#include <iterator>

namespace mosk::engine {

EngineInfo engineInfo()
{
    char name[256] = {};
    char version[256] = {};
    yakinikukarubidon(name, sizeof name, version, sizeof version);
    // The last byte is forced to zero so that each std::string stops inside its buffer even if the
    // engine fills all 256 bytes.
    name[sizeof name - 1] = '\0';
    version[sizeof version - 1] = '\0';
    return EngineInfo{name, version};
}

bool quantize(int width, int height, const std::vector<std::int32_t>& pixels, const QuantOptions& options,
              ProgressProc progress, QuantOutput& out)
{
    // The indices are sized to one byte per pixel and zeroed before the call because the engine
    // writes into this storage. After a failure they stay zero, while palette and count keep their
    // old values.
    out.indices.assign(pixels.size(), 0);
    std::int32_t palette[256] = {};
    std::int32_t count = 0;
    if (gyudon(width, height, pixels.data(), out.indices.data(), palette, &count, &options, progress, 0) == 0)
        return false;
    out.count = count;
    for (int i = 0; i < 256; ++i)
        out.palette[std::size_t(i)] = std::uint32_t(palette[i]);
    return true;
}

bool quantizeRgba(int width, int height, std::span<const std::uint32_t> pixels, const QuantOptions& options,
                  ProgressProc progress, QuantOutput& out)
{
    out.indices.assign(pixels.size(), 0);
    std::uint32_t palette[256] = {};
    std::int32_t count = 0;
    if (gyudon_rgba(width, height, pixels.data(), out.indices.data(), palette, &count, &options, progress, 0) == 0)
        return false;
    out.count = count;
    // The 0xAABBGGRR entries are copied unchanged, whereas quantize converts each signed entry.
    std::copy(std::begin(palette), std::end(palette), out.palette.begin());
    return true;
}

bool resample(const PlaneRefs& src, const MutablePlaneRefs& dst, bool keepTransparent,
              std::uint32_t transparentColor, ProgressProc progress, int method, const void* params)
{
    // keepTransparent is passed as -1 or 0, and the colour's top byte is cleared so only 24 colour
    // bits are passed on.
    return torikaradon(src.red, src.green, src.blue, src.width, src.height, dst.red, dst.green, dst.blue, dst.width,
                       dst.height, keepTransparent ? -1 : 0, std::int32_t(transparentColor & 0xFFFFFF), progress,
                       method, params) != 0;
}

bool writeTiff(const std::uint8_t* pixels, int width, int height, const std::vector<std::int32_t>& palette,
               int paletteCount, int bitsPerPixel, int compression, int quality, const std::string& fileName)
{
    // An empty palette, as used for 24-bit images, is passed as a null pointer.
    return kakiagedon(pixels, width, height, palette.empty() ? nullptr : palette.data(), paletteCount, bitsPerPixel,
                      compression, quality, fileName.c_str(), 0) != 0;
}

} // namespace mosk::engine
