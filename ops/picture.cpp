// SPDX-License-Identifier: MIT
#include "ops/picture.h"

#include "common/image/png_conversions.h"

#include <algorithm>

namespace ops {

// The result is empty when hasTransparency reports none, so a Picture built from it has hasAlpha
// false; otherwise it holds one byte per pixel, in the same order as rgba.pixels.
std::vector<std::uint8_t> AlphaPlane(const common::RgbaImage& rgba)
{
    if (!rgba.hasTransparency())
        return {};
    // Sized up front so that transform writes over existing elements rather than appending.
    std::vector<std::uint8_t> alpha(rgba.pixels.size());
    std::transform(rgba.pixels.begin(), rgba.pixels.end(), alpha.begin(),
                   [](std::uint32_t p) { return common::alphaOf(p); });
    return alpha;
}

common::RgbaImage PictureToRgba(const Picture& picture)
{
    common::RgbaImage rgba = common::ImageToRgba(picture.image);
    // The loop takes alpha[i] for rgba.pixels[i], so the alpha plane must hold the pixels in the
    // same order and number as ImageToRgba gives them; the colour bits are kept and only the top
    // byte is replaced.
    if (picture.hasAlpha())
        for (std::size_t i = 0; i < rgba.pixels.size(); ++i)
            rgba.pixels[i] = common::colourOf(rgba.pixels[i]) | std::uint32_t(picture.alpha[i]) << 24;
    return rgba;
}

Picture PictureFromRgba(const common::RgbaImage& rgba)
{
    return Picture{common::RgbaColours(rgba), AlphaPlane(rgba)};
}

std::optional<std::vector<std::uint8_t>> EntryAlpha(const Picture& picture)
{
    const common::TNkDIB& image = picture.image;
    if (!image.isIndexed())
        return std::nullopt;
    // Every entry starts opaque, so an entry that no pixel uses stays at 255, and a picture
    // without alpha gets all 255.
    std::vector<std::uint8_t> entries(image.palette().size(), 255);
    if (!picture.hasAlpha())
        return entries;
    std::vector<bool> seen(entries.size(), false);
    // i walks the alpha plane in step with the row-by-row scan of the pixels.
    std::size_t i = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x, ++i) {
            const std::uint32_t index = image.pixel(x, y);
            if (index >= entries.size())
                return std::nullopt;
            // The first pixel to use an index fixes that entry's alpha; any later pixel with the
            // same index must match. For example, index 3 met at alpha 0 and then at alpha 128
            // gives nothing.
            if (!seen[index]) {
                seen[index] = true;
                entries[index] = picture.alpha[i];
            } else if (entries[index] != picture.alpha[i]) {
                return std::nullopt;
            }
        }
    return entries;
}

int CaptionBitDepth(const Picture& picture)
{
    const int bits = picture.image.bitCount();
    // For full colour EntryAlpha always gives nothing, so alpha raises 24 bits to 32; for an
    // indexed image it adds bits only when the alpha does not follow the palette, and every depth
    // other than 24 then gives 16.
    if (!picture.hasAlpha() || EntryAlpha(picture))
        return bits;
    return bits == 24 ? 32 : 16;
}

common::TNkDIB CompositeOver(const Picture& picture, std::uint32_t background)
{
    if (!picture.hasAlpha())
        return picture.image;
    const common::TNkDIB& image = picture.image;
    // The output is always 24 bits, whatever the depth of the source.
    common::TNkDIB out(image.width(), image.height(), 24);
    std::size_t i = 0;
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* row = out.scanLine(y);  // blue, green, red
        for (int x = 0; x < image.width(); ++x, ++i) {
            const std::uint32_t c = image.colorAt(x, y);
            const unsigned a = picture.alpha[i];
            for (int k = 0; k < 3; ++k) {
                // Channel k is byte k of the colour counted from the low end, and it is written at
                // offset 2 - k of the triple, so the low byte lands third.
                const unsigned fore = (c >> (8 * k)) & 0xFF;
                const unsigned back = (background >> (8 * k)) & 0xFF;
                // The +127 rounds to nearest: fore 200 over back 0 at alpha 128 gives (25600 +
                // 127) / 255 = 100. Alpha 255 gives fore exactly and alpha 0 gives back exactly.
                row[3 * x + (2 - k)] = std::uint8_t((fore * a + back * (255 - a) + 127) / 255);
            }
        }
    }
    return out;
}

common::TNkDIB CompositePaletteOver(const Picture& picture, std::uint32_t background)
{
    const std::optional<std::vector<std::uint8_t>> entries = EntryAlpha(picture);
    if (!picture.hasAlpha() || !entries)
        return CompositeOver(picture, background);
    // Pixel indices are kept unchanged; only the palette colours are blended.
    common::TNkDIB out = picture.image;
    std::vector<std::uint32_t> palette = out.palette();
    for (std::size_t e = 0; e < palette.size() && e < entries->size(); ++e) {
        const unsigned a = (*entries)[e];
        std::uint32_t blended = 0;
        for (int k = 0; k < 3; ++k) {
            const unsigned fore = (palette[e] >> (8 * k)) & 0xFF;
            const unsigned back = (background >> (8 * k)) & 0xFF;
            blended |= std::uint32_t((fore * a + back * (255 - a) + 127) / 255) << (8 * k);
        }
        palette[e] = blended;
    }
    out.setPalette(palette);
    return out;
}

common::Result<common::TPNGObject> PictureToPng(const Picture& picture)
{
    common::TPNGObject png;
    if (!picture.hasAlpha()) {
        if (auto made = common::ImageToPng(&picture.image, &png); !made)
            return made.error();
        return png;
    }
    // This is the indexed route: the pixels are written as they stand, and the alpha goes into the
    // transparency entries.
    if (const std::optional<std::vector<std::uint8_t>> entries = EntryAlpha(picture)) {
        if (auto made = common::ImageToPng(&picture.image, &png); !made)
            return made.error();
        // tRNS ends at the last entry that is not opaque.
        const auto last = std::find_if(entries->rbegin(), entries->rend(), [](std::uint8_t a) { return a < 255; });
        if (last != entries->rend())
            if (auto set = png.setTransparency(std::vector<std::uint8_t>(entries->begin(), last.base())); !set)
                return set.error();
        return png;
    }
    // Alpha that varies inside one index needs full colour plus a separate alpha plane.
    const common::TNkDIB& image = picture.image;
    if (auto header = png.setHeader(image.width(), image.height(), 24); !header)
        return header.error();
    if (auto plane = png.addAlphaPlane(); !plane)
        return plane.error();
    std::size_t i = 0;
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* bgr = png.row(y);
        std::uint8_t* alpha = png.alphaRow(y);
        for (int x = 0; x < image.width(); ++x, ++i) {
            const std::uint32_t c = image.colorAt(x, y);
            // Bits 16 to 23 of the colour go first and the low byte goes last, the reverse of the
            // colour's own byte order.
            bgr[3 * x] = std::uint8_t(c >> 16);
            bgr[3 * x + 1] = std::uint8_t(c >> 8);
            bgr[3 * x + 2] = std::uint8_t(c);
            alpha[x] = picture.alpha[i];
        }
    }
    return png;
}

} // namespace ops
