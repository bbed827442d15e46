// SPDX-License-Identifier: MIT
#pragma once
// The one door to the engine library: every Kanso_Core call of MOSK and the
// console tools goes through these functions, and only they know the
// engine's numeric codes, its colour byte orders and its records. Callers
// speak the typed requests of requests.h; buffers are owned by the callers,
// never by the engine.

#include "common/image/nkdib.h"
#include "ops/requests.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ops::engine {

// Each call carries its own progress (requests.h); the engine reports from
// the calling thread only.
using Progress = ops::Progress;

struct EngineInfo {
    std::string name;
    std::string version;
};

// The engine's name and version.
EngineInfo engineInfo();

struct QuantOutput {
    std::vector<std::uint8_t> indices;         // one palette index per pixel
    std::array<std::uint32_t, 256> palette{};  // image colour values; with alpha in the top byte from quantizeRgba
    int count = 0;                             // as the engine reports it (not checked here)
};

// Quantizes width x height image colour values (0x00BBGGRR, rows top
// first). False when the engine gives no result (also after a stop).
bool quantize(int width, int height, std::span<const std::uint32_t> pixels, const QuantizeRequest& request,
              const Progress& progress, QuantOutput& out);

// Quantizes width x height pixels with alpha (0xAABBGGRR, rows top first;
// pixels.size() must be width * height) through the alpha-aware entry: every
// fully transparent pixel shares one entry of alpha 0, and an opaque picture
// gives quantize's result with alpha 255 on each entry. False when the
// engine gives no result (also after a stop).
bool quantizeRgba(int width, int height, std::span<const std::uint32_t> pixels, const QuantizeRequest& request,
                  const Progress& progress, QuantOutput& out);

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

// Resamples src into dst by one of the engine's methods (isEngineMethod);
// keptColour, when given, stays exact. False for another method, when the
// engine fails or after a stop.
bool resample(const PlaneRefs& src, const MutablePlaneRefs& dst, ResampleMethod method,
              std::optional<Rgb> keptColour, const Progress& progress);

// Resizes src to targetWidth x targetHeight and turns it by angle radians
// (positive turns clockwise) onto canvas, centred. Nearest, bilinear and
// bicubic turn by their own kernel, Lanczos3Ex2 in linear light, every other
// method by Lanczos 3.
bool rotate(const PlaneRefs& src, int targetWidth, int targetHeight, const MutablePlaneRefs& canvas, double angle,
            ResampleMethod method, std::optional<Rgb> keptColour, const Progress& progress);

// Writes an image of 1, 4, 8 or 24 bits as a TIFF file (created or
// replaced; a failed write leaves an existing file as it was); palette
// images keep their indices. quality is the JPEG quality (0..100) for Jpeg
// and the deflate level (0..9) for Deflate, else unused.
bool writeTiff(const common::TNkDIB& image, TiffCompression compression, int quality, const std::string& fileName);

} // namespace ops::engine
