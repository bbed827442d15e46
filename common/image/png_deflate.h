// SPDX-License-Identifier: MIT
#pragma once
// The PNG encoder the console tools share: row filtering, the zlib stream of
// the image data (libdeflate, or zopfli for a maximum effort) and the chunks
// around it.
//
// libdeflate at its high levels makes streams a few percent smaller than
// zlib at level 9 in about the same time; zopfli takes tens of times longer
// for a little more. Both write whole buffers, so the filtered rows are held
// in memory while they are compressed.

#include "common/image/png_object.h"
#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace common {

// Filter types of PNG's filter method 0.
enum class PngRowFilter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// How the zlib stream of the image data is made.
struct DeflateEffort {
    // libdeflate's level, 1 (fastest) to 12 (smallest).
    int level = 12;
    // When above 0, zopfli with this many iterations in place of libdeflate.
    int zopfliIterations = 0;
};

// The level to deflate dataBytes of image data at when asked for `asked`:
// libdeflate's best levels parse near-optimally, which costs far more time on
// some data than on other (from 40 MB/s down to under 3 MB/s in a trial on a
// 16384 x 16384 gray photo, against 50 MB/s at level 6), so past 8 MiB the
// level steps down to 8, and past 48 MiB to 6, keeping time in proportion.
int DeflateLevelFor(std::size_t dataBytes, int asked);

// A zlib stream (RFC 1950) of the data.
Result<std::vector<std::uint8_t>> ZlibCompress(std::span<const std::uint8_t> data, const DeflateEffort& effort);

// The data of a zlib stream, refused when it does not decode or would be
// longer than limit bytes.
Result<std::vector<std::uint8_t>> ZlibInflate(std::span<const std::uint8_t> stream, std::size_t limit);

// Bytes of a PNG's image data once inflated (filter type bytes included),
// for the 13 data bytes of its IHDR; 0 when PNG does not allow the values.
std::uint64_t PngImageDataSize(std::span<const std::uint8_t> ihdr);

// The same image data as the zlib stream holds, deflated anew at effort
// (its level stepped down for large data by DeflateLevelFor), when that is
// shorter than the stream; nothing when it is not or when the stream does
// not decode to exactly dataSize bytes.
std::optional<std::vector<std::uint8_t>> RecompressedImageData(std::span<const std::uint8_t> stream,
                                                                std::uint64_t dataSize, const DeflateEffort& effort);

// Writes row filtered by type into out (rowBytes bytes, without the type
// byte). prior is the row above, nullptr for the first row; bytesPerPixel
// is that of the file's pixels, 1 for depths below 8.
void FilterRow(PngRowFilter type, const std::uint8_t* row, const std::uint8_t* prior, std::size_t rowBytes,
               int bytesPerPixel, std::uint8_t* out);

// Rows in the file's layout (rowBytes each, rowBytes apart, top first) as
// the image data before compression: each row behind its filter type byte.
// Sub, Up, Average and Paeth filter every row alike, All picks per row the
// type whose bytes, read as signed, sum smallest, Empty leaves every row
// unfiltered.
std::vector<std::uint8_t> FilterRows(std::span<const std::uint8_t> rows, std::size_t rowBytes, int bytesPerPixel,
                                     PngFilterSet filters);

// The fields of a file to be assembled. Palette colours are 0x00BBGGRR.
struct PngFileParts {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colorType = TPNGObject::kColorPalette;
    std::span<const std::uint32_t> palette;   // PLTE, colour type 3 only
    std::span<const std::uint8_t> transparency;  // tRNS data as in the file; empty: none
    std::span<const std::uint8_t> imageData;  // the zlib stream, split into IDAT chunks
};

// A non-interlaced PNG file: signature, IHDR, PLTE when given, tRNS when
// given, IDAT chunks of at most TPNGObject::kMaxIdatBytes, IEND.
std::vector<std::uint8_t> AssemblePngFile(const PngFileParts& parts);

// The picture of a PNG object of colour type 2, 3, 4 or 6 as a file written
// by this encoder: the object's colour type, depth (8 for types 2, 4, 6),
// palette and tRNS, never interlaced; filters as given. The same pixels as
// TPNGObject::saveToBytes writes.
Result<std::vector<std::uint8_t>> EncodePng(const TPNGObject& png, PngFilterSet filters, const DeflateEffort& effort);

} // namespace common
