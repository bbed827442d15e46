// SPDX-License-Identifier: MIT
// readPnm: header fields, then the plain (ASCII) or raw raster.

#include "common/image/pnm_reader.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace common {

namespace {

// Largest maxval accepted. Raw samples take two bytes once maxval is above 255, and 65535 is the
// largest value two bytes hold.
constexpr std::uint32_t kMaxMaxval = 65535;

Error fail(ErrorCode code, const std::string& text)
{
    return makeError(code, "pnm: " + text);
}

bool isSpace(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Reading position over the whole file. peek() does not check bounds, so every loop tests atEnd()
// before it peeks.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes, std::size_t pos) : m_bytes(bytes), m_pos(pos) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    std::uint8_t peek() const { return m_bytes[m_pos]; }
    std::size_t pos() const { return m_pos; }
    std::size_t left() const { return m_bytes.size() - m_pos; }
    void advance(std::size_t n) { m_pos += n; }

    // Skips whitespace and comments ('#' to the end of the line); tells
    // whether there was any.
    bool skipSeparators()
    {
        const std::size_t start = m_pos;
        while (!atEnd()) {
            if (isSpace(peek())) {
                ++m_pos;
            } else if (peek() == '#') {
                // A comment ends at a newline or carriage return without consuming it; the outer
                // loop then skips that byte as whitespace. So "# note\n5" is skipped up to the 5.
                while (!atEnd() && peek() != '\n' && peek() != '\r')
                    ++m_pos;
            } else {
                break;
            }
        }
        // A comment alone counts as a separator, because the '#' itself moves the position.
        return m_pos != start;
    }

    // A decimal number, saturated at 2^32 - 1.
    Result<std::uint32_t> number(const char* what)
    {
        if (atEnd())
            return fail(ErrorCode::Truncated, std::string("data ends before the ") + what);
        if (!isDigit(peek()))
            return fail(ErrorCode::BadFormat, std::string("bad ") + what);
        std::uint64_t value = 0;
        while (!atEnd() && isDigit(peek())) {
            // The clamp at each step keeps value at most 2^32 - 1, so value * 10 + 9 always fits
            // in 64 bits. For example, "99999999999" yields 4294967295, which the later width and
            // maxval range checks then reject.
            value = std::min<std::uint64_t>(value * 10 + (peek() - '0'), std::numeric_limits<std::uint32_t>::max());
            ++m_pos;
        }
        return std::uint32_t(value);
    }

    // A header field: separators first, then the number.
    Result<std::uint32_t> field(const char* what)
    {
        // A field must be preceded by a separator. At the end of the data the missing separator is
        // not reported, so number() reports Truncated instead. Because the cursor starts right
        // after the magic, "P54 4" fails as missing whitespace.
        if (!skipSeparators() && !atEnd())
            return fail(ErrorCode::BadFormat, std::string("missing whitespace before the ") + what);
        return number(what);
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos;
};

struct Header {
    // From the accessors below: 1 to 3 are plain and 4 to 6 raw; 1 and 4 are bitmaps, 3 and 6 have
    // three channels, and 2 and 5 have one.
    int kind = 0;  // 1..6 from the magic number
    int width = 0;
    int height = 0;
    // Bitmaps have no maxval field and keep this value of 1.
    std::uint32_t maxval = 1;

    bool plain() const { return kind <= 3; }
    bool bitmap() const { return kind == 1 || kind == 4; }
    int channels() const { return kind == 3 || kind == 6 ? 3 : 1; }
};

Result<Header> readHeader(Cursor& in, std::span<const std::uint8_t> bytes)
{
    // The magic is checked on the raw bytes; the cursor already starts at offset 2.
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6')
        return fail(ErrorCode::BadFormat, "not a PNM image");
    Header h;
    h.kind = bytes[1] - '0';

    const Result<std::uint32_t> width = in.field("width");
    if (!width)
        return width.error();
    const Result<std::uint32_t> height = in.field("height");
    if (!height)
        return height.error();
    if (*width == 0 || *height == 0)
        return fail(ErrorCode::BadFormat, "empty image");
    // The product is taken in 64 bits, so two sides each up to 2^32 - 1 cannot wrap.
    if (*width > std::uint32_t(TNkDIB::kMaxSide) || *height > std::uint32_t(TNkDIB::kMaxSide)
        || std::int64_t(*width) * *height > TNkDIB::kMaxPixels)
        return fail(ErrorCode::TooLarge,
                    "image too large (" + std::to_string(*width) + " x " + std::to_string(*height) + ")");
    h.width = int(*width);
    h.height = int(*height);

    if (!h.bitmap()) {
        const Result<std::uint32_t> maxval = in.field("maxval");
        if (!maxval)
            return maxval.error();
        if (*maxval == 0 || *maxval > kMaxMaxval)
            return fail(ErrorCode::BadFormat, "maxval " + std::to_string(*maxval) + " out of range");
        h.maxval = *maxval;
    }

    // One whitespace byte ends the header; a raw raster starts right after.
    if (in.atEnd())
        return fail(ErrorCode::Truncated, "data ends after the header");
    // Exactly one byte is consumed here. A raw raster whose first sample happens to be a
    // whitespace value, such as 10, keeps that byte as data.
    if (!isSpace(in.peek()))
        return fail(ErrorCode::BadFormat, "missing whitespace after the header");
    in.advance(1);
    return h;
}

// Byte for every sample value 0..maxval: (v * 255 + maxval / 2) / maxval.
std::vector<std::uint8_t> scaleTable(std::uint32_t maxval)
{
    // The table is indexed by sample value. With maxval 15, v = 7 gives (1785 + 7) / 15 = 119 and
    // v = 15 gives 3832 / 15 = 255.
    std::vector<std::uint8_t> table(std::size_t(maxval) + 1);
    for (std::uint32_t v = 0; v <= maxval; ++v)
        table[v] = std::uint8_t((std::uint64_t(v) * 255 + maxval / 2) / maxval);
    return table;
}

std::vector<std::uint32_t> grayPalette()
{
    // Entries are 0x00iiiiii. Gray and bitmap images both store an 8-bit index into this ramp.
    std::vector<std::uint32_t> palette(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        palette[i] = i | i << 8 | i << 16;
    return palette;
}

// Bitmaps also become 8-bit gray, holding only 0 or 255.
TNkDIB makeImage(const Header& h)
{
    if (h.channels() == 3)
        return TNkDIB(h.width, h.height, 24);
    TNkDIB image(h.width, h.height, 8);
    image.setPalette(grayPalette());
    return image;
}

// Byte offset of each channel within a pixel: one gray byte, or red, green,
// blue stored as bytes 2, 1, 0.
constexpr int kChannelOffset[3] = {2, 1, 0};

using Consumed = std::function<void(std::size_t)>;

// The raw raster is read in place from in.pos() onward, with rows back to back; the cursor is not
// advanced. The size checks divide the bytes left by rowBytes, so rowBytes * height is never
// formed and cannot overflow.
Result<TNkDIB> readRaw(Cursor& in, const Header& h, std::span<const std::uint8_t> bytes, const Consumed& consumed)
{
    const std::size_t width = std::size_t(h.width);
    const std::size_t height = std::size_t(h.height);
    if (h.bitmap()) {
        // Each bitmap row is padded to whole bytes: width 10 takes 2 bytes, and the last 6 bits
        // are ignored.
        const std::size_t rowBytes = (width + 7) / 8;
        if (in.left() / rowBytes < height)
            return fail(ErrorCode::Truncated, "truncated raster");
        TNkDIB image = makeImage(h);
        for (std::size_t y = 0; y < height; ++y) {
            const std::uint8_t* src = bytes.data() + in.pos() + y * rowBytes;
            std::uint8_t* dst = image.scanLine(int(y));
            for (std::size_t x = 0; x < width; ++x)
                dst[x] = (src[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            if (consumed)
                consumed(in.pos() + y * rowBytes);
        }
        return image;
    }

    const std::size_t channels = std::size_t(h.channels());
    // Two-byte samples are big-endian: bytes 0x01 0x00 read as 256.
    const std::size_t sampleBytes = h.maxval > 255 ? 2 : 1;
    const std::size_t rowBytes = width * channels * sampleBytes;
    if (in.left() / rowBytes < height)
        return fail(ErrorCode::Truncated, "truncated raster");
    const std::vector<std::uint8_t> scale = scaleTable(h.maxval);
    TNkDIB image = makeImage(h);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* src = bytes.data() + in.pos() + y * rowBytes;
        std::uint8_t* dst = image.scanLine(int(y));
        for (std::size_t x = 0; x < width; ++x) {
            for (std::size_t c = 0; c < channels; ++c, src += sampleBytes) {
                const std::uint32_t v = sampleBytes == 2 ? std::uint32_t(src[0]) << 8 | src[1] : src[0];
                // The check against maxval must come first, because scale has only maxval + 1
                // entries.
                if (v > h.maxval)
                    return fail(ErrorCode::BadFormat, "sample above maxval");
                // A gray sample lands at x. RGB channel c lands at offset kChannelOffset[c], so
                // file order red, green, blue is stored as blue, green, red.
                dst[channels == 3 ? x * 3 + std::size_t(kChannelOffset[c]) : x] = scale[v];
            }
        }
        // The callback receives the offset of row y's first byte.
        if (consumed)
            consumed(in.pos() + y * rowBytes);
    }
    return image;
}

Result<TNkDIB> readPlain(Cursor& in, const Header& h, const Consumed& consumed)
{
    const std::size_t width = std::size_t(h.width);
    const std::size_t channels = std::size_t(h.channels());
    const std::uint64_t samples = std::uint64_t(width) * std::size_t(h.height) * channels;
    // Bitmap digits may touch; numbers need a separator between them.
    const std::uint64_t leastBytes = h.bitmap() ? samples : 2 * samples - 1;
    if (in.left() < leastBytes)
        return fail(ErrorCode::Truncated, "truncated raster");

    const std::vector<std::uint8_t> scale = scaleTable(h.maxval);
    TNkDIB image = makeImage(h);
    for (int y = 0; y < h.height; ++y) {
        std::uint8_t* dst = image.scanLine(y);
        for (std::size_t x = 0; x < width; ++x) {
            for (std::size_t c = 0; c < channels; ++c) {
                // A separator before a sample is optional here, unlike before header fields, so
                // the first sample may follow the header's whitespace byte directly. Adjacent
                // digits are read as one number.
                in.skipSeparators();
                if (in.atEnd())
                    return fail(ErrorCode::Truncated, "truncated raster");
                std::uint8_t value = 0;
                if (h.bitmap()) {
                    const std::uint8_t digit = in.peek();
                    if (digit != '0' && digit != '1')
                        return fail(ErrorCode::BadFormat, "bad bitmap digit");
                    in.advance(1);
                    // Each bitmap digit is one pixel, so "0110" gives four pixels.
                    value = digit == '1' ? 0 : 255;
                } else {
                    const Result<std::uint32_t> v = in.number("sample");
                    if (!v)
                        return v.error();
                    if (*v > h.maxval)
                        return fail(ErrorCode::BadFormat, "sample above maxval");
                    value = scale[*v];
                }
                dst[channels == 3 ? x * 3 + std::size_t(kChannelOffset[c]) : x] = value;
            }
        }
        // The callback receives the cursor position just after the row's last sample.
        if (consumed)
            consumed(in.pos());
    }
    return image;
}

} // namespace

Result<TNkDIB> readPnm(std::span<const std::uint8_t> bytes, const std::function<void(std::size_t)>& consumed)
{
    // The start is clamped so input of 0 or 1 bytes does not place the cursor past the end;
    // readHeader then rejects it.
    Cursor in(bytes, std::min<std::size_t>(bytes.size(), 2));
    const Result<Header> header = readHeader(in, bytes);
    if (!header)
        return header.error();
    // Kinds 1 to 3 take the ASCII path and 4 to 6 the raw path.
    return header->plain() ? readPlain(in, *header, consumed) : readRaw(in, *header, bytes, consumed);
}

} // namespace common
