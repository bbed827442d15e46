// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the PNG reader. Whatever it accepts must convert
// to an image that survives ImageToPng, a write and a second read unchanged;
// an object that can be saved as it is must read back with the same rows.
// Each input is tried as it is and with its chunk CRCs repaired, so that
// mutations get past the CRC check into the chunk and image data.

#include "common/image/png_conversions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include <zlib.h>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// ImageToPng pads the palette to 2^bitCount entries with black.
void checkSameImage(const common::TNkDIB& original, const common::TNkDIB& again)
{
    check(again.width() == original.width() && again.height() == original.height());
    check(again.bitCount() == original.bitCount());
    check(again.bits() == original.bits());
    if (!original.isIndexed())
        return;
    const std::vector<std::uint32_t>& before = original.palette();
    const std::vector<std::uint32_t>& after = again.palette();
    check(after.size() == std::size_t(1) << original.bitCount());
    check(std::equal(before.begin(), before.end(), after.begin()));
    check(std::all_of(after.begin() + std::ptrdiff_t(before.size()), after.end(),
                      [](std::uint32_t c) { return c == 0; }));
}

void checkImageRoundTrip(const common::TPNGObject& png, std::uint8_t options)
{
    common::TNkDIB image;
    check(common::PngToImage(&png, &image).ok());
    check(image.bitCount() == common::PngImageBitCount(&png));

    common::TPNGObject written;
    check(common::ImageToPng(&image, &written).ok());
    common::ApplyPngWriterSettings(&written, options & 3, (options & 4) != 0, (options & 8) != 0);
    const common::Result<std::vector<std::uint8_t>> bytes = written.saveToBytes();
    check(bytes.ok());

    common::TPNGObject reread;
    check(reread.loadFromBytes(*bytes).ok());
    common::TNkDIB again;
    check(common::PngToImage(&reread, &again).ok());
    checkSameImage(image, again);
}

// Types 2, 3 and 6 can be written back as read; a palette index beyond a
// short PLTE makes libpng refuse, which is an error, not a failure.
void checkObjectRoundTrip(const common::TPNGObject& png)
{
    const common::Result<std::vector<std::uint8_t>> bytes = png.saveToBytes();
    if (!bytes)
        return;
    common::TPNGObject reread;
    check(reread.loadFromBytes(*bytes).ok());
    check(reread.pixelBitCount() == png.pixelBitCount() && reread.rowBytes() == png.rowBytes());
    if (png.header().colorType == common::TPNGObject::kColorGrayAlpha) {
        // Gray is held as levels of a ramp that carries the file's gamma;
        // the written file holds the ramp's levels, so compare what shows.
        auto shown = [](const common::TPNGObject& object, std::uint8_t index) {
            return index < object.palette().size() ? std::uint8_t(object.palette()[index]) : index;
        };
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x)
                check(shown(png, png.row(y)[x]) == shown(reread, reread.row(y)[x]));
    } else {
        for (int y = 0; y < png.height(); ++y)
            check(std::equal(png.row(y), png.row(y) + png.rowBytes(), reread.row(y)));
        check(reread.palette() == png.palette());
    }
    check(reread.alpha() == png.alpha());
    check(reread.transparency() == png.transparency());
}

// The input with the CRC of every whole chunk after the signature recomputed.
std::vector<std::uint8_t> withRepairedCrcs(std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    std::size_t at = 8;
    while (out.size() >= at + 12) {
        const std::size_t length = std::size_t(out[at]) << 24 | std::size_t(out[at + 1]) << 16
            | std::size_t(out[at + 2]) << 8 | out[at + 3];
        if (out.size() - at - 12 < length)
            break;
        const auto crc = std::uint32_t(crc32(0, out.data() + at + 4, uInt(length + 4)));
        for (int i = 0; i < 4; ++i)
            out[at + 8 + length + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
        at += length + 12;
    }
    return out;
}

void checkInput(std::span<const std::uint8_t> bytes)
{
    common::TPNGObject png;
    if (!png.loadFromBytes(bytes))
        return;
    checkImageRoundTrip(png, bytes.empty() ? 0 : bytes.back());
    checkObjectRoundTrip(png);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    checkInput(bytes);
    checkInput(withRepairedCrcs(bytes));
    return 0;
}
