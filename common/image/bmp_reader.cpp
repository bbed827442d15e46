// SPDX-License-Identifier: MIT
// readBmp and readDib: header checks, colour table, uncompressed and
// bit-field pixels. Run-length data goes to bmp_rle_decoder.

#include "common/image/bmp_codec.h"
#include "common/image/bmp_rle_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

namespace common {

namespace {

// The four values of the compression field that this reader knows; checkHeader rejects any other
// value as Unsupported.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

// The file header is 14 bytes long. readBmp takes bfOffBits from its last four bytes (offset 10),
// and the DIB header begins right after it.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;

// Run-length data can describe large blank areas in a few bytes, but not
// arbitrarily large ones in practice: accept up to 2^24 pixels whatever the
// data size, above that at most 1024 pixels per compressed byte. This keeps
// a tiny file from allocating hundreds of MiB.
constexpr std::int64_t kRleFreePixels = std::int64_t(1) << 24;
// Example: a 10000 x 10000 run-length image has 10^8 pixels, which is above 2^24. It therefore
// needs at least 10^8 / 1024 (about 97,657) bytes of data, or decode refuses it before allocating
// anything.
constexpr std::int64_t kRlePixelsPerByte = 1024;

// Little-endian reads. The caller must already have checked that 2 or 4 bytes are available at p.
std::uint32_t le16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

// Every error from this reader carries the "bmp: " prefix, the same prefix decodeBmpRle uses.
Error fail(ErrorCode code, const std::string& text)
{
    return makeError(code, "bmp: " + text);
}

// Width and height are widened to signed 64 bits. Both come from fields of at most 32 bits, so
// checkHeader can form their product without overflow.
struct DibHeader {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows stored top first
    std::uint32_t planes = 0;
    int bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colorsUsed = 0;
    std::array<std::uint32_t, 3> masks{};  // red, green, blue
    // Offsets here count from the start of the DIB header; decode adds dibStart.
    std::size_t tableOffset = 0;           // colour table, after any masks
};

// Only these six sizes are accepted. Any other size is Unsupported, even a larger one.
bool isKnownHeaderSize(std::uint32_t size)
{
    return size == kCoreHeaderSize || size == 40 || size == 52 || size == 56 || size == 108
        || size == 124;
}

// dib starts at the DIB header and runs to the end of the input.
Result<DibHeader> parseHeader(std::span<const std::uint8_t> dib)
{
    // The first four bytes give the header size, and that size decides how much more input must be
    // present.
    if (dib.size() < 4)
        return fail(ErrorCode::Truncated, "truncated info header");
    DibHeader h;
    h.headerSize = le32(dib.data());
    if (!isKnownHeaderSize(h.headerSize))
        return fail(ErrorCode::Unsupported, "unsupported header size " + std::to_string(h.headerSize));
    if (dib.size() < h.headerSize)
        return fail(ErrorCode::Truncated, "truncated info header");

    const std::uint8_t* p = dib.data();
    // The core header holds 16-bit unsigned width and height, so both are non-negative and rows
    // are always bottom-up. It has no compression or colour-count field, so those stay BI_RGB and
    // 0.
    if (h.headerSize == kCoreHeaderSize) {
        h.width = le16(p + 4);
        h.height = le16(p + 6);
        h.planes = le16(p + 8);
        h.bitCount = int(le16(p + 10));
        h.tableOffset = kCoreHeaderSize;
        return h;
    }
    // Info headers hold signed 32-bit width and height. The sign of the height is kept so that
    // checkHeader and decode can recognise top-down rows.
    h.width = std::int32_t(le32(p + 4));
    h.height = std::int32_t(le32(p + 8));
    h.planes = le16(p + 12);
    h.bitCount = int(le16(p + 14));
    h.compression = le32(p + 16);
    h.colorsUsed = le32(p + 32);
    h.tableOffset = h.headerSize;
    if (h.compression == kBiBitfields) {
        // A 40-byte header is followed by the three masks; larger headers
        // hold them at the same place inside.
        if (h.headerSize == kInfoHeaderSize) {
            if (dib.size() < kInfoHeaderSize + 12)
                return fail(ErrorCode::Truncated, "truncated colour masks");
            h.tableOffset = kInfoHeaderSize + 12;
        }
        // Bytes 40 to 51 are in range here. For a 40-byte header this was checked just above, and
        // every larger accepted header is at least 52 bytes long.
        for (std::size_t i = 0; i < 3; ++i)
            h.masks[i] = le32(p + 40 + 4 * i);
    }
    return h;
}

// Returns the first rule the header breaks. decode allocates nothing until this check passes.
Result<void> checkHeader(const DibHeader& h)
{
    if (h.planes != 1)
        return fail(ErrorCode::BadFormat, "plane count " + std::to_string(h.planes) + " (must be 1)");
    switch (h.bitCount) {
    case 1: case 4: case 8: case 24:
        break;
    // 16 and 32 bits need an info header. With a core header these depths fall through to the
    // Unsupported error.
    case 16: case 32:
        if (h.headerSize != kCoreHeaderSize)
            break;
        [[fallthrough]];
    default:
        return fail(ErrorCode::Unsupported, "unsupported bit count " + std::to_string(h.bitCount));
    }
    // Allowed pairs: BI_RGB at any depth, RLE8 only at 8 bits, RLE4 only at 4 bits, and bit fields
    // only at 16 or 32 bits. For example, 24 bits with BI_BITFIELDS is Unsupported.
    const bool fits = h.compression == kBiRgb
        || (h.compression == kBiRle8 && h.bitCount == 8)
        || (h.compression == kBiRle4 && h.bitCount == 4)
        || (h.compression == kBiBitfields && (h.bitCount == 16 || h.bitCount == 32));
    if (!fits)
        return fail(ErrorCode::Unsupported, "unsupported compression " + std::to_string(h.compression)
                                                + " for " + std::to_string(h.bitCount) + " bits");
    if (h.width <= 0)
        return fail(ErrorCode::BadFormat, "width " + std::to_string(h.width));
    if (h.height == 0)
        return fail(ErrorCode::BadFormat, "height 0");
    // The height came from at most 32 bits, so negating it in 64 bits cannot overflow.
    const std::int64_t height = h.height < 0 ? -h.height : h.height;
    if (h.width > TNkDIB::kMaxSide || height > TNkDIB::kMaxSide || h.width * height > TNkDIB::kMaxPixels)
        return fail(ErrorCode::TooLarge, "image of " + std::to_string(h.width) + " x "
                                             + std::to_string(height) + " pixels is too large");
    // decodeBmpRle always fills rows from the bottom, so run-length data declared top-down is
    // refused.
    if (h.height < 0 && (h.compression == kBiRle8 || h.compression == kBiRle4))
        return fail(ErrorCode::BadFormat, "run-length data with top-down rows");
    // A count larger than the index range is refused rather than clipped. For example, 300 colours
    // at 8 bits exceeds the limit of 256.
    if (h.bitCount <= 8 && h.colorsUsed > (1u << h.bitCount))
        return fail(ErrorCode::BadFormat, "absurd palette of " + std::to_string(h.colorsUsed)
                                              + " colours for " + std::to_string(h.bitCount) + " bits");
    return {};
}

// Entries in the colour table as the header declares them. For 16 to 32
// bits a table is optional and only skipped.
std::uint64_t declaredColours(const DibHeader& h)
{
    // Core headers have no colour count, so an indexed image always has a full table: 2, 16 or 256
    // entries for 1, 4 or 8 bits.
    if (h.headerSize == kCoreHeaderSize)
        return h.bitCount <= 8 ? std::uint64_t(1) << h.bitCount : 0;
    // A nonzero count wins at any depth. A 24-bit file that declares a count therefore has a
    // table, which decode steps over.
    if (h.colorsUsed != 0)
        return h.colorsUsed;
    return h.bitCount <= 8 ? std::uint64_t(1) << h.bitCount : 0;
}

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;  // largest value of the field; 0 for no mask

    // Scales the masked field to 0..255 with rounding.
    std::uint8_t from(std::uint32_t pixel) const
    {
        // A channel without a mask always reads as 0.
        if (max == 0)
            return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        // Example with a 5-bit field (max 31): value 16 gives (16*255+15)/31 = 132, and value 31
        // gives 255.
        return std::uint8_t((v * 255 + max / 2) / max);
    }
};

// Returns the red, green and blue channels. Without BI_BITFIELDS it uses the default layout: 5
// bits per colour in 16-bit pixels, with the top bit unused, and 8 bits per colour in 32-bit
// pixels, with the top byte unused.
Result<std::array<Channel, 3>> makeChannels(const DibHeader& h)
{
    std::array<std::uint32_t, 3> masks = h.masks;
    if (h.compression != kBiBitfields) {
        masks = h.bitCount == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                 : std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
    }
    std::array<Channel, 3> channels;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint32_t mask = masks[i];
        // A zero mask leaves the channel at max 0, so that colour reads as 0.
        if (mask == 0)
            continue;
        const int shift = std::countr_zero(mask);
        const std::uint64_t field = std::uint64_t(mask) >> shift;
        // field & (field+1) is zero only when the field is one unbroken run of ones. Mask 0x7C00
        // has shift 10 and field 0x1F, and 0x1F & 0x20 = 0, so it passes. Mask 0x5 has field 5,
        // and 5 & 6 = 4, so it is rejected.
        if ((field & (field + 1)) != 0)
            return fail(ErrorCode::BadFormat, "colour mask with gaps");
        // le16 reads only the low 16 bits of a 16-bit pixel, so a mask reaching higher would
        // select bits that are never read.
        if (h.bitCount == 16 && mask > 0xFFFF)
            return fail(ErrorCode::BadFormat, "colour mask wider than the pixel");
        channels[i] = Channel{mask, shift, field};
    }
    return channels;
}

// Copies one packed row with the leftmost pixel in the high bits. Example: width 3 at 4 bits is 12
// bits, so 2 bytes are copied and the last byte is ANDed with 0xF0, which makes the unused nibble
// read as zero.
void copyIndexedRow(const std::uint8_t* src, std::uint8_t* dst, int width, int bitCount)
{
    const std::size_t bits = std::size_t(width) * std::size_t(bitCount);
    const std::size_t bytes = (bits + 7) / 8;
    std::memcpy(dst, src, bytes);
    if (bits % 8 != 0)  // clear the unused low bits of the last byte
        dst[bytes - 1] &= std::uint8_t(0xFF << (8 - bits % 8));
}

// Destination pixels are stored as blue, green, red bytes, the same order as 24-bit BMP data, so
// 24-bit rows are copied whole.
void copyDirectRow(const std::uint8_t* src, TNkDIB& image, int y, int bitCount,
                   const std::array<Channel, 3>& channels)
{
    std::uint8_t* dst = image.scanLine(y);
    const int width = image.width();
    if (bitCount == 24) {
        std::memcpy(dst, src, std::size_t(width) * 3);
        return;
    }
    // 16- and 32-bit pixels are 2 or 4 little-endian bytes. Blue (channels[2]) goes to byte 0 and
    // red to byte 2.
    const std::size_t step = std::size_t(bitCount) / 8;
    for (int x = 0; x < width; ++x, src += step, dst += 3) {
        const std::uint32_t v = bitCount == 16 ? le16(src) : le32(src);
        dst[0] = channels[2].from(v);
        dst[1] = channels[1].from(v);
        dst[2] = channels[0].from(v);
    }
}

// bytes: the whole input; dibStart: where the DIB header begins;
// pixelOffset: where the file header puts the pixels, if there is one.
Result<TNkDIB> decode(std::span<const std::uint8_t> bytes, std::size_t dibStart,
                      std::optional<std::uint64_t> pixelOffset)
{
    // The subspan is in range: readDib starts at 0, and readBmp has checked that at least 14 bytes
    // exist.
    Result<DibHeader> parsed = parseHeader(bytes.subspan(dibStart));
    if (!parsed)
        return parsed.error();
    const DibHeader& h = *parsed;
    if (Result<void> checked = checkHeader(h); !checked)
        return checked.error();

    const bool indexed = h.bitCount <= 8;
    const std::uint64_t tableStart = dibStart + h.tableOffset;
    // Core tables use 3-byte entries; info tables use 4-byte entries with one unused byte.
    const std::uint64_t entrySize = h.headerSize == kCoreHeaderSize ? 3 : 4;
    std::uint64_t colours = declaredColours(h);
    std::uint64_t pixelStart = 0;
    // With a file header, the offset decides where the pixels start. Example: 8 bits, 40-byte
    // header, bfOffBits 118. Then tableStart is 54, so only (118-54)/4 = 16 entries are read,
    // although the header implies 256.
    if (pixelOffset) {
        if (*pixelOffset < tableStart)
            return fail(ErrorCode::BadFormat, "pixel data offset inside the header");
        if (*pixelOffset > bytes.size())
            return fail(ErrorCode::Truncated, "pixel data offset beyond the end of the file");
        pixelStart = *pixelOffset;
        // Trust the offset over the colour count: a table that would run
        // into the pixels is cut short.
        colours = std::min(colours, (pixelStart - tableStart) / entrySize);
    } else {
        // A packed DIB has no offset, so the pixels follow the full declared table. Example: 8
        // bits, 40-byte header, colorsUsed 0 gives 40 + 256*4 = 1064.
        pixelStart = tableStart + colours * entrySize;
        if (pixelStart > bytes.size())
            return fail(ErrorCode::Truncated, "truncated colour table");
    }
    // This also catches a table that the file's pixel offset cut down to nothing.
    if (indexed && colours == 0)
        return fail(ErrorCode::BadFormat, "missing colour table");

    // Channels are used only for 16- and 32-bit pixels. 24-bit rows are copied as they are, and
    // indexed rows keep their indices.
    std::array<Channel, 3> channels{};
    if (h.bitCount == 16 || h.bitCount == 32) {
        Result<std::array<Channel, 3>> made = makeChannels(h);
        if (!made)
            return made.error();
        channels = *made;
    }

    const int width = int(h.width);
    const int height = int(h.height < 0 ? -h.height : h.height);
    const std::span<const std::uint8_t> data = bytes.subspan(std::size_t(pixelStart));
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    // Rows are padded to 4 bytes. Width 3 at 24 bits is 72 bits, and (72+31)/32*4 gives 12 bytes.
    const std::uint64_t srcRowBytes = (std::uint64_t(width) * std::uint64_t(h.bitCount) + 31) / 32 * 4;
    // Both size checks run before the image is allocated. Run-length data has no fixed row size,
    // so it gets the pixel budget instead. Uncompressed data must hold every padded row; bytes
    // beyond them are ignored.
    if (rle) {
        const std::int64_t pixels = std::int64_t(width) * height;
        if (pixels > std::max(kRleFreePixels, kRlePixelsPerByte * std::int64_t(data.size())))
            return fail(ErrorCode::TooLarge, "run-length data too short for " + std::to_string(width)
                                                 + " x " + std::to_string(height) + " pixels");
    } else if (srcRowBytes * std::uint64_t(height) > data.size()) {
        return fail(ErrorCode::Truncated, "truncated pixel data");
    }

    // 16- and 32-bit sources become 24-bit images, while indexed sources keep their depth.
    TNkDIB image(width, height, indexed ? h.bitCount : 24);
    if (indexed) {
        std::vector<std::uint32_t> palette(static_cast<std::size_t>(colours));
        const std::uint8_t* entry = bytes.data() + tableStart;
        for (std::uint32_t& colour : palette) {
            // BMP table entries are blue, green, red; the palette keeps red in the low byte.
            colour = std::uint32_t(entry[2]) | std::uint32_t(entry[1]) << 8 | std::uint32_t(entry[0]) << 16;
            entry += entrySize;
        }
        image.setPalette(std::move(palette));
    }

    // Run-length images return here. The loop below handles only uncompressed and bit-field rows.
    if (rle) {
        if (Result<void> decoded = decodeBmpRle(data, image); !decoded)
            return decoded.error();
        image.setRleSource(true);
        return image;
    }

    // Bottom-up data stores the bottom row first, so source row 0 goes to y = height-1.
    const bool topDown = h.height < 0;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* src = data.data() + std::size_t(row) * srcRowBytes;
        const int y = topDown ? row : height - 1 - row;
        if (indexed)
            copyIndexedRow(src, image.scanLine(y), width, h.bitCount);
        else
            copyDirectRow(src, image, y, h.bitCount, channels);
    }
    return image;
}

} // namespace

// Requires the 14-byte file header and the "BM" signature. It then decodes with the DIB header at
// offset 14, using bfOffBits from offset 10 as the pixel position.
Result<TNkDIB> readBmp(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kFileHeaderSize)
        return fail(ErrorCode::Truncated, "truncated file header");
    if (bytes[0] != 'B' || bytes[1] != 'M')
        return fail(ErrorCode::BadFormat, "not a BMP file");
    // bfSize is often wrong in files seen in the wild and is not needed.
    return decode(bytes, kFileHeaderSize, le32(bytes.data() + 10));
}

// The clipboard form has no file header. The DIB header is at offset 0, and the pixel position is
// computed from the declared colour table.
Result<TNkDIB> readDib(std::span<const std::uint8_t> bytes)
{
    return decode(bytes, 0, std::nullopt);
}

} // namespace common
