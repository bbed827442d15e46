// SPDX-License-Identifier: MIT
#include "common/image/rgba_image.h"

#include "common/image/gif_reader.h"
#include "common/image/image_loader.h"
#include "common/image/png_conversions.h"
#include "common/image/tiff_reader.h"
#include "common/platform/file_names.h"
#include "common/platform/files.h"

#include <algorithm>
#include <cmath>

namespace common {

bool RgbaImage::hasTransparency() const
{
    // An empty picture has no transparency.
    return std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return alphaOf(p) != 255; });
}

std::optional<std::uint32_t> PngTransparentColour(const TPNGObject& png)
{
    const auto& trns = png.transparency();
    if (trns.empty())
        return std::nullopt;
    switch (png.header().colorType) {
    case TPNGObject::kColorPalette:
        // Only an entry with alpha exactly 0 counts. tRNS entries past the palette are ignored.
        for (std::size_t i = 0; i < trns.size() && i < png.palette().size(); ++i)
            if (trns[i] == 0)
                return png.palette()[i];
        return std::nullopt;
    case TPNGObject::kColorGray: {
        if (trns.size() < 2)
            return std::nullopt;
        // Gray tRNS is one 2-byte big-endian sample, used as an index into the held gray ramp. For
        // example, 00 80 at 8 bits gives palette[128].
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
        // fileGamma is in 1/100000 units, so a gAMA of 45455 gives 0.45455 × 2.2 ≈ 1 and an
        // exponent near 1. Without gAMA the raw byte is used.
        const long double exponent =
            png.fileGamma() > 0 ? 1.0L / (static_cast<long double>(png.fileGamma()) / 100000 * 2.2L) : 1.0L;
        std::uint32_t colour = 0;
        for (int c = 0; c < 3; ++c) {
            const unsigned sample = wide ? trns[2 * c] : trns[2 * c + 1];
            long value = long(sample);
            if (png.fileGamma() > 0)
                value = std::clamp(std::lround(255 * std::pow(sample / 255.0L, exponent)), 0L, 255L);
            // Channel c goes to shift 8·c, the first tRNS channel in the low byte, giving
            // 0x00BBGGRR.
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
    if (png.empty())
        return makeError(ErrorCode::InvalidArgument, "png: no image in the PNG object");
    // The held rows are read directly (no image buffer in between): colour
    // values for 24 bits, else indices into the palette or gray ramp, of
    // which an image of that bit count would keep 2^bits entries.
    const int bits = png.pixelBitCount();
    // This keeps every packed-index or 3-byte read inside the held row.
    if (std::size_t(png.width()) * std::size_t(bits) > png.rowBytes() * 8)
        return makeError(ErrorCode::InvalidArgument, "png: PNG rows are shorter than the image rows");
    const int type = png.header().colorType;
    const std::vector<std::uint32_t>& palette = png.palette();
    // 24-bit pixels need no palette. Otherwise an index at or beyond entries reads as black.
    const std::size_t entries = bits == 24 ? 0 : std::min(palette.size(), std::size_t(1) << bits);
    const bool alphaPlane = png.hasAlpha() && (type == TPNGObject::kColorRgba || type == TPNGObject::kColorGrayAlpha);
    const std::vector<std::uint8_t>& trns = png.transparency();
    const bool indexAlpha = !alphaPlane && type == TPNGObject::kColorPalette && !trns.empty();
    // A file's tRNS colour was matched on its own samples while it was read;
    // an object built in memory holds its samples as they are written.
    const std::vector<std::uint8_t>& keyed = png.keyedPixels();
    // keyedPixels counts only as a mask when it has exactly one byte per pixel. A nonzero byte
    // means transparent.
    const bool byMask = !alphaPlane && !indexAlpha && keyed.size() == std::size_t(png.width()) * std::size_t(png.height());
    // The colour key is used only when no alpha plane, palette alpha or mask applies.
    const std::optional<std::uint32_t> key =
        alphaPlane || indexAlpha || byMask ? std::nullopt : PngTransparentColour(png);

    RgbaImage out;
    out.width = png.width();
    out.height = png.height();
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    // For example, 4 bits gives a mask of 0xF.
    const unsigned mask = bits == 24 ? 0 : (1u << bits) - 1;
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* row = png.row(y);
        const std::uint8_t* alpha = alphaPlane ? png.alphaRow(y) : nullptr;
        const std::uint8_t* keyedRow = byMask ? keyed.data() + std::size_t(y) * std::size_t(out.width) : nullptr;
        std::uint32_t* dst = out.pixels.data() + std::size_t(y) * std::size_t(out.width);
        for (int x = 0; x < out.width; ++x) {
            std::uint32_t colour = 0;
            std::uint32_t a = 255;
            if (bits == 24) {
                const std::uint8_t* p = row + std::size_t(x) * 3;  // blue, green, red
                colour = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            } else {
                // First pixel in the highest bits.
                const std::size_t bit = std::size_t(x) * std::size_t(bits);
                // For example, at 2 bits and x = 5 the bit offset is 10, so the index is byte 1
                // shifted right by 8 − 2 − 2 = 4.
                const unsigned index = (row[bit / 8] >> (8 - bits - int(bit % 8))) & mask;
                colour = index < entries ? palette[index] & 0xFFFFFFu : 0;
                // Palette entries beyond the tRNS list stay opaque.
                if (indexAlpha && index < trns.size())
                    a = trns[index];
            }
            // Precedence: alpha plane, then mask, then colour key. Palette alpha holds only when
            // none of these apply.
            if (alpha != nullptr)
                a = alpha[x];
            else if (keyedRow != nullptr)
                a = keyedRow[x] != 0 ? 0 : 255;
            else if (key && colour == *key)
                a = 0;
            dst[x] = colour | a << 24;
        }
    }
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
    // Only a lowercased ".png" extension goes through TPNGObject and keeps transparency.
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
        // Alpha must be exactly 0 for the key colour and exactly 255 elsewhere. An empty picture
        // passes.
        return alphaOf(p) == (colourOf(p) == colour ? 0 : 255);
    });
}

namespace {

std::uint32_t le32At(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Little-endian. Callers must leave four bytes at at.
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// The alpha of a 32-bit BMP whose header names an alpha mask (a 56-byte or
// longer info header with BI_RGB or BI_BITFIELDS), or the fourth byte of a
// plain 40-byte BI_RGB one: one value a pixel, rows
// top first; nothing for any other file, and nothing when every pixel's
// alpha is 0 (files that leave the byte unused) or 255.
std::vector<std::uint8_t> bmpAlphaPlane(const std::string& path, int width, int height)
{
    // At most the pixels of a 2^28-pixel picture and its headers.
    const Result<std::vector<std::uint8_t>> read =
        readRegularFile(path, std::uint64_t(TNkDIB::kMaxPixels) * 4 + (std::uint64_t(1) << 20));
    // 14 file-header bytes plus 56 is required, so a file shorter than 70 bytes gives nothing even
    // with a 40-byte header.
    if (!read || read->size() < 14 + 56)
        return {};
    const std::vector<std::uint8_t>& b = *read;
    const std::uint32_t offBits = le32At(b, 10);
    const std::uint32_t headerSize = le32At(b, 14);
    const std::int32_t fileWidth = std::int32_t(le32At(b, 18));
    const std::int32_t fileHeight = std::int32_t(le32At(b, 22));
    const unsigned bits = unsigned(b[28]) | unsigned(b[29]) << 8;
    const std::uint32_t compression = le32At(b, 30);
    // A negative height marks top-down rows. Either sign must match the loaded size.
    if (bits != 32 || (compression != 0 && compression != 3) || fileWidth != width ||
        (fileHeight != height && fileHeight != -height))
        return {};
    // A plain 40-byte header has no mask: its fourth byte is alpha when it
    // is used at all (the all-0 and all-255 cases below), as MOSK's own
    // alpha BMP and many other writers store it.
    std::uint32_t mask = 0;
    if (headerSize >= 56)
        mask = le32At(b, 14 + 52);
    else if (headerSize == 40 && compression == 0)
        mask = 0xFF000000u;
    if (mask == 0)
        return {};
    unsigned shift = 0;
    // mask is nonzero here, so the scan reaches its lowest set bit.
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    // top is the mask's full value. For example, 0xF000 gives shift 12 and top 15, and v = 8
    // scales to (2040 + 7) / 15 = 136.
    const std::uint32_t top = mask >> shift;
    // 32-bit rows need no padding, so rows are exactly width × 4 bytes.
    const std::size_t rowBytes = std::size_t(width) * 4;
    // offBits is tested first so the subtraction cannot wrap.
    if (offBits > b.size() || b.size() - offBits < rowBytes * std::size_t(height))
        return {};
    std::vector<std::uint8_t> alpha(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        // With a positive height the file stores rows bottom first.
        const int fileRow = fileHeight > 0 ? height - 1 - y : y;
        const std::uint8_t* row = b.data() + offBits + std::size_t(fileRow) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = (le32At(b, std::size_t(row - b.data()) + 4 * std::size_t(x)) & mask) >> shift;
            alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint8_t((v * 255 + top / 2) / top);
        }
    }
    const bool allClear = std::all_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a == 0; });
    const bool allOpaque = std::all_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a == 255; });
    if (allClear || allOpaque)
        return {};
    return alpha;
}

} // namespace

Result<PictureFile> LoadPictureFile(const std::string& path, const SusieLoader* plugIns)
{
    PictureFile out;
    const std::string extension = lowerExtension(path);
    if (extension == ".tif" || extension == ".tiff") {
        Result<RgbaImage> tiff = readTiffFile(path);
        if (!tiff)
            return tiff.error();
        // The image always takes the colours; rgba is kept only if some pixel has alpha below 255.
        out.image = RgbaColours(*tiff);
        if (tiff->hasTransparency())
            out.rgba = std::move(tiff).value();
        return out;
    }
    if (extension == ".gif") {
        Result<GifImage> gif = readGifFile(path);
        if (!gif)
            return gif.error();
        out.sourceBitDepth = gif->bitsPerPixel;
        const std::size_t index = std::size_t(gif->transparentIndex);
        // The GIF gets an alpha picture only if its transparent index is in the palette and at
        // least one pixel is clear.
        if (gif->transparentIndex >= 0 && index < gif->image.palette().size() &&
            std::find(gif->clear.begin(), gif->clear.end(), 1) != gif->clear.end()) {
            RgbaImage rgba;
            rgba.width = gif->image.width();
            rgba.height = gif->image.height();
            rgba.pixels.reserve(gif->clear.size());
            std::size_t i = 0;
            for (int y = 0; y < rgba.height; ++y)
                for (int x = 0; x < rgba.width; ++x, ++i) {
                    // Clear pixels are set back to the transparent index before their colour is
                    // read, so image and alpha follow one palette entry. Opaque pixels get alpha
                    // 255.
                    if (gif->clear[i] != 0)
                        gif->image.setPixel(x, y, std::uint32_t(index));
                    const std::uint32_t colour = gif->image.colorAt(x, y);
                    rgba.pixels.push_back(gif->clear[i] != 0 ? colour : (colour | 0xFF000000u));
                }
            out.rgba = std::move(rgba);
        }
        out.image = std::move(gif->image);
        return out;
    }
    if (extension != ".png") {
        Result<LoadedImage> loaded = LoadImageFile(path, FallbackReader::PlugIns, plugIns);
        if (!loaded)
            return loaded.error();
        out.image = std::move(loaded->image);
        // A loader's alpha is one value a pixel and replaces the opaque alpha.
        if (!loaded->alpha.empty()) {
            out.rgba = ImageToRgba(out.image);
            for (std::size_t i = 0; i < loaded->alpha.size(); ++i)
                out.rgba.pixels[i] = colourOf(out.rgba.pixels[i]) | std::uint32_t(loaded->alpha[i]) << 24;
        } else if (extension == ".bmp" && out.image.bitCount() == 24) {
            const std::vector<std::uint8_t> alpha = bmpAlphaPlane(path, out.image.width(), out.image.height());
            if (!alpha.empty()) {
                out.rgba = ImageToRgba(out.image);
                for (std::size_t i = 0; i < alpha.size(); ++i)
                    out.rgba.pixels[i] = colourOf(out.rgba.pixels[i]) | std::uint32_t(alpha[i]) << 24;
            }
        }
        return out;
    }
    TPNGObject png;
    if (Result<void> read = png.loadFromFile(path); !read)
        return read.error();
    // trnsColour is set whether or not any pixel ends up transparent.
    out.trnsColour = PngTransparentColour(png);
    // RGBA is decoded only with an alpha plane or tRNS, and kept only if some pixel really has
    // alpha below 255.
    if (png.hasAlpha() || png.hasTransparency()) {
        Result<RgbaImage> rgba = PngToRgba(png);
        if (!rgba)
            return rgba.error();
        if (rgba->hasTransparency())
            out.rgba = std::move(rgba).value();
    }
    // png is moved only after PngToRgba has read it.
    if (Result<void> converted = PngToImage(std::move(png), &out.image); !converted)
        return converted.error();
    return out;
}

} // namespace common
