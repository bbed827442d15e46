#pragma once
// The one door to the engine library: every Kanso_Core call of MOSK and the
// console tools goes through these functions. The engine's records and the
// progress callback type are used as they are; buffers are owned by the
// callers here, never by the engine.

#include "kanso_core.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mosk::engine {

using QuantOptions = KansoQuantOptions;
using LanczosParams = KansoLanczosParams;
using RotateParams = KansoRotateParams;
// Per mille (quantize) or percent (resample); answers -1 to stop, else 0.
using ProgressProc = KansoProgressProc;

struct EngineInfo {
    std::string name;
    std::string version;
};

// The engine's name and version (two zero-filled 256-byte buffers, each
// taken up to its first zero byte).
EngineInfo engineInfo();

struct QuantOutput {
    std::vector<std::uint8_t> indices;         // one palette index per pixel
    std::array<std::uint32_t, 256> palette{};  // 0x00BBGGRR; 0xAABBGGRR from quantizeRgba
    int count = 0;                             // as the engine reports it (not checked here)
};

// Quantizes width x height colour values (0x00BBGGRR, rows top first).
// False when the engine gives no result (also after a stop).
bool quantize(int width, int height, const std::vector<std::int32_t>& pixels, const QuantOptions& options,
              ProgressProc progress, QuantOutput& out);

// Quantizes width x height pixels with alpha (0xAABBGGRR, rows top first;
// pixels.size() must be width * height) through the alpha-aware entry: every
// fully transparent pixel shares one entry of alpha 0, and an opaque picture
// gives quantize's result with alpha 255 on each entry. False when the
// engine gives no result (also after a stop).
bool quantizeRgba(int width, int height, std::span<const std::uint32_t> pixels, const QuantOptions& options,
                  ProgressProc progress, QuantOutput& out);

// One image as three byte planes of equal size, row-major from the top.
struct PlaneRefs {
    const std::uint8_t* red;
    const std::uint8_t* green;
    const std::uint8_t* blue;
    int width;
    int height;
};
struct MutablePlaneRefs {
    std::uint8_t* red;
    std::uint8_t* green;
    std::uint8_t* blue;
    int width;
    int height;
};

// Resamples (methods below 256) or resizes and turns (256 + k) the planes
// of src into dst. keepTransparent keeps transparentColor (0x00RRGGBB)
// exact. params is the method's record (LanczosParams, RotateParams) or null.
bool resample(const PlaneRefs& src, const MutablePlaneRefs& dst, bool keepTransparent,
              std::uint32_t transparentColor, ProgressProc progress, int method, const void* params);

// Writes a TIFF file; palette empty for 24 bits. See kakiagedon for the
// codes.
bool writeTiff(const std::uint8_t* pixels, int width, int height, const std::vector<std::int32_t>& palette,
               int paletteCount, int bitsPerPixel, int compression, int quality, const std::string& fileName);

} // namespace mosk::engine
