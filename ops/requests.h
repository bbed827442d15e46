// SPDX-License-Identifier: MIT
#pragma once
// The operations' requests, typed: what a dialog or a command line asks of
// quantizing, resampling, rotation, gray-scale and TIFF output, each option
// under one name from where it is chosen to the inner loop. Only the engine
// door (kanso_door.cpp) knows how the engine numbers and packs them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ops {

// Progress of one operation: per mille while quantizing, percent while
// resampling. Answers true to ask for a stop.
using Progress = std::function<bool(int value)>;

// One colour.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The colour of an image colour value (common::TNkDIB's 0x00BBGGRR) and back.
constexpr Rgb rgbOfImageColour(std::uint32_t value)
{
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16)};
}
constexpr std::uint32_t imageColourOf(Rgb c)
{
    return std::uint32_t(c.red) | std::uint32_t(c.green) << 8 | std::uint32_t(c.blue) << 16;
}

// ---------------------------------------------------------------- quantize

// How the remaining error of each pixel is spread.
enum class Dither {
    None,
    Riemersma,          // along a Hilbert curve over 64 x 64 blocks
    FloydSteinberg,
    JarvisJudiceNinke,
    Ordered,            // Bayer matrix
};
inline constexpr int kDitherCount = 5;

// The precision of the palette's colours.
enum class OutputLevels { Web, Rgb332, Rgb333, Rgb444, Rgb555, Rgb565, Rgb666, Rgb777, Rgb888 };
inline constexpr int kOutputLevelsCount = 9;

// A corner of the picture.
enum class Corner { LeftTop, LeftBottom, RightTop, RightBottom };

struct QuantizeRequest {
    int colours = 256;                  // 2..256
    std::vector<Rgb> presets;           // entries the palette must hold; at most 256
    Dither dither = Dither::FloydSteinberg;
    int ditherLevel = 8;                // 0..10; 0 maps without dithering
    int blueYellow = 10;                // colour weights 0..20, neutral 10
    int redCyan = 10;
    int greenMagenta = 10;
    OutputLevels outputLevels = OutputLevels::Rgb888;
    int inputBits = 8;                  // 5..8
    std::optional<Corner> transparentCorner;  // its pixel's colour gets an entry of its own
};

// The sixteen fixed colours in the order they are added as presets.
extern const std::array<Rgb, 16> kFixedColours;
// The 210 fixed colours: red 5 levels, green 7, blue 6; green outermost,
// then blue, red innermost.
std::vector<Rgb> fixed210Colours();

// The names a user reads, e.g. in a document's history.
const char* ditherName(Dither dither);

// ---------------------------------------------------------------- resample

// The ten resampling methods, in the order the dialog, the settings file and
// VELA_ARC number them. The first six are this library's own; the Lanczos
// methods run in the engine.
enum class ResampleMethod {
    Nearest,
    Bilinear,
    Bicubic,
    AreaAverage,
    BilinearIntegral,   // mean of the bilinear surface over each target pixel
    Spline,             // separable natural cubic spline
    Lanczos3Ex,         // Lanczos 3, in the pixels' own values
    Lanczos3Ex2,        // Lanczos 3, in linear light
    Lanczos8,
    Lanczos16,
};
inline constexpr int kResampleMethodCount = 10;

// The method numbered n (0..9), or nothing.
std::optional<ResampleMethod> resampleMethodOf(int n);
// True for the methods the engine runs.
bool isEngineMethod(ResampleMethod method);
const char* resampleMethodName(ResampleMethod method);

// ---------------------------------------------------------------- gray

enum class GrayMethod {
    MiddleValue,    // (max + min) div 2
    Ntsc,           // 0.298912 R + 0.586611 G + 0.114478 B
    Itu,            // ITU-R BT.709 weights on gamma-expanded values
    SimpleMean,     // (R + G + B) div 3
    RedChannel,
    GreenChannel,
    BlueChannel,
    Median,         // the middle one of R, G, B
};
inline constexpr int kGrayMethodCount = 8;

const char* grayMethodName(GrayMethod method);

struct GrayRequest {
    GrayMethod method = GrayMethod::Ntsc;
    long double gamma = 2.2L;           // for the ITU method
};

// ---------------------------------------------------------------- TIFF

enum class TiffCompression { None, PackBits, Lzw, Jpeg, Deflate };

} // namespace ops
