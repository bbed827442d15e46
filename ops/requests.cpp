// SPDX-License-Identifier: MIT
#include "ops/requests.h"

namespace ops {

const std::array<Rgb, 16> kFixedColours = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x80}, {0x00, 0x80, 0x00}, {0x00, 0x80, 0x80},
    {0x80, 0x00, 0x00}, {0x80, 0x00, 0x80}, {0x80, 0x80, 0x00}, {0x80, 0x80, 0x80},
    {0xC0, 0xC0, 0xC0}, {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF},
}};

std::vector<Rgb> fixed210Colours()
{
    // Level values per channel; 5 × 7 × 6 = 210 colours, which the reserve sizes exactly.
    static const std::uint8_t red[] = {0, 64, 128, 192, 255};
    static const std::uint8_t green[] = {0, 43, 85, 128, 171, 214, 255};
    static const std::uint8_t blue[] = {0, 51, 102, 153, 204, 255};
    std::vector<Rgb> colours;
    colours.reserve(210);
    // Red varies fastest: entry (g × 6 + b) × 5 + r, so green level 1 with blue and red at 0 is
    // entry 30, colour {0, 43, 0}.
    for (std::uint8_t g : green)
        for (std::uint8_t b : blue)
            for (std::uint8_t r : red)
                colours.push_back({r, g, b});
    return colours;
}

std::optional<ResampleMethod> resampleMethodOf(int n)
{
    // Checked before the cast so that no int outside the ten named values becomes a
    // ResampleMethod.
    if (n < 0 || n >= kResampleMethodCount)
        return std::nullopt;
    return ResampleMethod(n);
}

const char* ditherName(Dither dither)
{
    switch (dither) {
    case Dither::None: return "no dithering";
    case Dither::Riemersma: return "Riemersma";
    case Dither::FloydSteinberg: return "Floyd-Steinberg";
    case Dither::JarvisJudiceNinke: return "Jarvis-Judice-Ninke";
    case Dither::Ordered: return "ordered dithering";
    }
    // Reached only for a value outside the five enumerators.
    return "";
}

const char* resampleMethodName(ResampleMethod method)
{
    static const char* const names[kResampleMethodCount] = {
        "nearest neighbour", "bilinear", "bicubic", "area average", "bilinear + integral",
        "spline", "Lanczos3EX", "Lanczos3EX2", "Lanczos8", "Lanczos16"};
    // The names follow the enumerators' order, so the table must change with the enum; method must
    // be one of the ten.
    return names[int(method)];
}

const char* grayMethodName(GrayMethod method)
{
    static const char* const names[kGrayMethodCount] = {"middle value", "NTSC",      "ITU",       "simple mean",
                                                        "R channel",    "G channel", "B channel", "median value"};
    return names[int(method)];
}

bool isEngineMethod(ResampleMethod method)
{
    // Relies on the engine's Lanczos methods being the last four enumerators.
    return method >= ResampleMethod::Lanczos3Ex;
}

} // namespace ops
