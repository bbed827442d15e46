#include "common/image/rgba_image.h"

#include "common/image/image_loader.h"
#include "common/image/png_conversions.h"
#include "common/platform/file_names.h"

#include <algorithm>
#include <cmath>

namespace common {

bool RgbaImage::hasTransparency() const
{
    return std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return alphaOf(p) != 255; });
}

std::optional<std::uint32_t> PngTransparentColour(const TPNGObject& png)
{
    const auto& trns = png.transparency();
    if (trns.empty())
        return std::nullopt;
    switch (png.header().colorType) {
    case TPNGObject::kColorPalette:
        for (std::size_t i = 0; i < trns.size() && i < png.palette().size(); ++i)
            if (trns[i] == 0)
                return png.palette()[i];
        return std::nullopt;
    case TPNGObject::kColorGray: {
        if (trns.size() < 2)
            return std::nullopt;
        unsigned level = unsigned(trns[0]) << 8 | trns[1];
        if (png.header().bitDepth == 16)
            level >>= 8;  // 16-bit gray is held as its high byte
        if (level >= png.palette().size())
            return std::nullopt;
        return png.palette()[level];
    }
    case TPNGObject::kColorRgb: {
        if (trns.size() < 6)
            return std::nullopt;
        // Samples of 16-bit files are held as their high byte; an 8-bit
        // file's tRNS value sits in the low byte.
        const bool wide = png.header().bitDepth == 16;
        const long double exponent =
            png.fileGamma() > 0 ? 1.0L / (static_cast<long double>(png.fileGamma()) / 100000 * 2.2L) : 1.0L;
        std::uint32_t colour = 0;
        for (int c = 0; c < 3; ++c) {
            const unsigned sample = wide ? trns[2 * c] : trns[2 * c + 1];
            long value = long(sample);
            if (png.fileGamma() > 0)
                value = std::clamp(std::lround(255 * std::pow(sample / 255.0L, exponent)), 0L, 255L);
            colour |= std::uint32_t(value) << (8 * c);
        }
        return colour;
    }
    default:
        return std::nullopt;
    }
}

Result<RgbaImage> PngToRgba(const TPNGObject& png)
{
    TNkDIB image;
    if (Result<void> converted = PngToImage(&png, &image); !converted)
        return converted.error();
    RgbaImage out = ImageToRgba(image);
    const int type = png.header().colorType;
    if (png.hasAlpha() && (type == TPNGObject::kColorRgba || type == TPNGObject::kColorGrayAlpha)) {
        for (int y = 0; y < out.height; ++y) {
            const std::uint8_t* alpha = png.alphaRow(y);
            std::uint32_t* row = out.pixels.data() + std::size_t(y) * std::size_t(out.width);
            for (int x = 0; x < out.width; ++x)
                row[x] = colourOf(row[x]) | std::uint32_t(alpha[x]) << 24;
        }
        return out;
    }
    const auto& trns = png.transparency();
    if (trns.empty())
        return out;
    if (type == TPNGObject::kColorPalette) {
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const std::uint32_t index = image.pixel(x, y);
                if (index < trns.size()) {
                    std::uint32_t& p = out.pixels[std::size_t(y) * std::size_t(out.width) + std::size_t(x)];
                    p = colourOf(p) | std::uint32_t(trns[index]) << 24;
                }
            }
        return out;
    }
    if (const std::optional<std::uint32_t> key = PngTransparentColour(png))
        for (std::uint32_t& p : out.pixels)
            if (colourOf(p) == *key)
                p = colourOf(p);
    return out;
}

RgbaImage ImageToRgba(const TNkDIB& image)
{
    RgbaImage out;
    out.width = image.width();
    out.height = image.height();
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    std::size_t i = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[i++] = (image.colorAt(x, y) & 0xFFFFFFu) | 0xFF000000u;
    return out;
}

TNkDIB RgbaColours(const RgbaImage& image)
{
    TNkDIB out(image.width, image.height, 24);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            out.setPixel(x, y, colourOf(image.at(x, y)));
    return out;
}

Result<RgbaImage> LoadRgbaImageFile(const std::string& path, const SusieLoader* plugIns)
{
    if (lowerExtension(path) == ".png") {
        TPNGObject png;
        if (Result<void> loaded = png.loadFromFile(path); !loaded)
            return loaded.error();
        return PngToRgba(png);
    }
    Result<LoadedImage> loaded = LoadImageFile(path, FallbackReader::PlugIns, plugIns);
    if (!loaded)
        return loaded.error();
    return ImageToRgba(loaded->image);
}

bool IsColourKeyed(const RgbaImage& image, std::uint32_t colour)
{
    return std::all_of(image.pixels.begin(), image.pixels.end(), [colour](std::uint32_t p) {
        return alphaOf(p) == (colourOf(p) == colour ? 0 : 255);
    });
}

Result<PictureFile> LoadPictureFile(const std::string& path, const SusieLoader* plugIns)
{
    PictureFile out;
    if (lowerExtension(path) != ".png") {
        Result<LoadedImage> loaded = LoadImageFile(path, FallbackReader::PlugIns, plugIns);
        if (!loaded)
            return loaded.error();
        out.image = std::move(loaded->image);
        return out;
    }
    TPNGObject png;
    if (Result<void> read = png.loadFromFile(path); !read)
        return read.error();
    out.trnsColour = PngTransparentColour(png);
    if (png.hasAlpha() || png.hasTransparency()) {
        Result<RgbaImage> rgba = PngToRgba(png);
        if (!rgba)
            return rgba.error();
        if (rgba->hasTransparency())
            out.rgba = std::move(rgba).value();
    }
    if (Result<void> converted = PngToImage(std::move(png), &out.image); !converted)
        return converted.error();
    return out;
}

} // namespace common
