// SPDX-License-Identifier: MIT
#include "common/image/png_conversions.h"

#include "common/image/bmp_codec.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace common {

namespace {

Error fail(ErrorCode code, const std::string& text)
{
    return makeError(code, "png: " + text);
}

// Row bytes without padding: (w-1) div 8 + 1 for 1 bit, (w-1) div 2 + 1 for
// 4 bits, w for 8 and 3w for 24.
std::size_t packedRowBytes(int width, int bitCount)
{
    // Rounds the bit count up to whole bytes, so width 10 at 4 bits gives (40 + 7) / 8 = 5 bytes
    // and width 10 at 1 bit gives 2.
    return (std::size_t(width) * std::size_t(bitCount) + 7) / 8;
}

// One alpha byte per pixel, top row first.
Result<std::vector<std::uint8_t>> alphaPlane(const TNkDIB& image, const TNkDIB& alphaSource, bool invert)
{
    // The mask must match the image exactly. The result is width × height bytes in row order, and
    // BuildAlphaPng relies on that when it slices row y at y × width. With invert, 0 becomes 255
    // and 200 becomes 55.
    if (alphaSource.bitCount() != 8 || alphaSource.width() != image.width()
        || alphaSource.height() != image.height())
        return fail(ErrorCode::InvalidArgument,
                    "the alpha source must be an 8-bit image of " + std::to_string(image.width()) + " x "
                        + std::to_string(image.height()) + " pixels");
    std::vector<std::uint8_t> alpha;
    alpha.reserve(std::size_t(image.width()) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* source = alphaSource.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            alpha.push_back(invert ? std::uint8_t(255 - source[x]) : source[x]);
    }
    return alpha;
}

} // namespace

int PngImageBitCount(const TPNGObject* png)
{
    if (png == nullptr)
        return -1;
    const PngHeader& header = png->header();
    switch (header.colorType) {
    case TPNGObject::kColorGray:
    case TPNGObject::kColorPalette:
        // Gray and palette depths of 1, 4 and 8 pass through unchanged; 16 maps to 8 and 2 to 4.
        // Gray with alpha keeps only one 8-bit channel, and every other colour type gives 24.
        return header.bitDepth == 16 ? 8 : header.bitDepth == 2 ? 4 : header.bitDepth;
    case TPNGObject::kColorGrayAlpha:
        return 8;
    default:
        return 24;
    }
}

Result<void> PngToImage(const TPNGObject* png, TNkDIB* image)
{
    if (png == nullptr || image == nullptr)
        return {};
    if (png->empty())
        return fail(ErrorCode::InvalidArgument, "no image in the PNG object");
    const int bitCount = PngImageBitCount(png);
    // The bytes each image row needs at the target bit count. If the PNG's stored rows are
    // shorter, the call fails rather than read past them; for example, width 10 at 4 bits needs 5
    // bytes per row.
    const std::size_t count = packedRowBytes(png->width(), bitCount);
    if (count > png->rowBytes())
        return fail(ErrorCode::InvalidArgument, "PNG rows are shorter than the image rows");
    // Rows are appended as they are, padding added, in a single pass.
    const std::size_t stride = TNkDIB::rowBytesFor(png->width(), bitCount);
    std::vector<std::uint8_t> bits;
    bits.reserve(stride * std::size_t(png->height()));
    for (int y = 0; y < png->height(); ++y) {
        bits.insert(bits.end(), png->row(y), png->row(y) + count);
        bits.insert(bits.end(), stride - count, std::uint8_t(0));
    }
    TNkDIB result(png->width(), png->height(), bitCount, std::move(bits));
    if (result.isIndexed()) {
        const std::vector<std::uint32_t>& palette = png->palette();
        // Extra palette entries beyond 2^bitCount are cut, so 300 entries at 8 bits keep 256. A
        // shorter palette is passed on as it is.
        const std::size_t entries = std::min(palette.size(), std::size_t(1) << bitCount);
        result.setPalette(std::vector<std::uint32_t>(palette.begin(), palette.begin() + std::ptrdiff_t(entries)));
    }
    *image = std::move(result);
    return {};
}

Result<void> PngToImage(TPNGObject&& png, TNkDIB* image)
{
    if (image == nullptr)
        return {};
    if (png.empty())
        return fail(ErrorCode::InvalidArgument, "no image in the PNG object");
    const int bitCount = PngImageBitCount(&png);
    // Rows are taken over only when the object's pixel size and row stride already equal the image
    // layout. Otherwise the copying overload does the work through a const pointer.
    if (png.pixelBitCount() != bitCount || png.rowStride() != TNkDIB::rowBytesFor(png.width(), bitCount))
        return PngToImage(&png, image);
    const int width = png.width();
    const int height = png.height();
    std::vector<std::uint32_t> palette;
    if (bitCount != 24) {
        const std::vector<std::uint32_t>& all = png.palette();
        // The palette is copied before takeRows, while png is still whole.
        palette.assign(all.begin(), all.begin() + std::ptrdiff_t(std::min(all.size(), std::size_t(1) << bitCount)));
    }
    TNkDIB result(width, height, bitCount, png.takeRows());
    if (bitCount != 24)
        result.setPalette(std::move(palette));
    *image = std::move(result);
    return {};
}

Result<void> ImageToPng(const TNkDIB* image, TPNGObject* png)
{
    if (image == nullptr || png == nullptr)
        return {};
    // A header the object refuses ends the call before any row or palette is written.
    if (Result<void> header = png->setHeader(image->width(), image->height(), image->bitCount()); !header)
        return header;
    if (image->isIndexed()) {
        if (Result<void> palette = png->setPalette(image->palette()); !palette)
            return palette;
    }
    // Only the packed bytes of each row are copied, so the image's padding never reaches the PNG
    // rows.
    const std::size_t count = packedRowBytes(image->width(), image->bitCount());
    for (int y = 0; y < image->height(); ++y)
        std::memcpy(png->row(y), image->scanLine(y), count);
    return {};
}

void ApplyPngWriterSettings(TPNGObject* png, int deflateItem, bool filter, bool interlace)
{
    if (png == nullptr)
        return;
    PngWriterSettings settings = png->writerSettings();
    // Negative items fall through to level 9, like any value above 2.
    settings.deflateLevel = deflateItem == 0 ? 0 : deflateItem == 1 ? 1 : deflateItem == 2 ? 6 : 9;
    settings.filters = filter ? PngFilterSet::All : PngFilterSet::Empty;
    settings.interlace = interlace;
    png->setWriterSettings(settings);
}

void AddTransparentColor(TPNGObject* png, std::uint32_t colour)
{
    // Other colour types return at once and keep whatever tRNS they have.
    if (png == nullptr || png->header().colorType != TPNGObject::kColorPalette)
        return;
    const std::vector<std::uint32_t>& palette = png->palette();
    const auto match = std::find_if(palette.begin(), palette.end(), [colour](std::uint32_t entry) {
        // Only the low 24 bits are compared, so the top byte of the entry and of colour is
        // ignored.
        return (entry & 0x00FFFFFFu) == (colour & 0x00FFFFFFu);
    });
    if (match == palette.end()) {
        // Clearing here also drops any tRNS set earlier.
        png->clearTransparency();
        return;
    }
    // A match at index 2 gives {255, 255, 0}. Entries past the table count as opaque in PNG.
    std::vector<std::uint8_t> table(std::size_t(match - palette.begin()) + 1, 255);
    table.back() = 0;
    // Fits: the table is never longer than the palette.
    (void)png->setTransparency(std::move(table));
}

Result<TPNGObject> BuildAlphaPng(const TNkDIB& image, const TNkDIB& alphaSource, bool invert)
{
    // The mask is checked and read first, so a size mismatch fails before any conversion work.
    Result<std::vector<std::uint8_t>> alpha = alphaPlane(image, alphaSource, invert);
    if (!alpha)
        return alpha.error();
    // Converting to full colour makes ImageToPng build an RGB PNG rather than a palette one, and
    // the alpha plane is added to that.
    const TNkDIB full = image.toFullColor();
    TPNGObject png;
    if (Result<void> made = ImageToPng(&full, &png); !made)
        return made.error();
    if (Result<void> added = png.addAlphaPlane(); !added)
        return added.error();
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(png.alphaRow(y), alpha->data() + std::size_t(y) * std::size_t(image.width()),
                    std::size_t(image.width()));
    return png;
}

Result<std::vector<std::uint8_t>> BuildAlphaBmp(const TNkDIB& image, const TNkDIB& alphaSource, bool invert)
{
    Result<std::vector<std::uint8_t>> alpha = alphaPlane(image, alphaSource, invert);
    if (!alpha)
        return alpha.error();
    // The same top-down alpha plane is passed with the original image.
    return writeBmp32(image, *alpha);
}

} // namespace common
