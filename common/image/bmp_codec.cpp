// SPDX-License-Identifier: MIT
// BMP writers and the file wrappers; the reader is in bmp_reader.cpp.

#include "common/image/bmp_codec.h"

#include "common/platform/files.h"

#include <filesystem>
#include <fstream>

namespace common {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dpi
// Largest file readBmpFile loads: a 32-bit image of kMaxPixels plus room
// for headers and trailing bytes.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(TNkDIB::kMaxPixels) * 4 + (1u << 20);

void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putFileHeader(std::vector<std::uint8_t>& out, std::uint32_t fileSize, std::uint32_t pixelOffset)
{
    out.push_back('B');
    out.push_back('M');
    put32(out, fileSize);
    put32(out, 0);  // two reserved 16-bit fields
    put32(out, pixelOffset);
}

void putInfoHeader(std::vector<std::uint8_t>& out, const TNkDIB& image, int bitCount,
                   std::uint32_t imageBytes, std::uint32_t colours)
{
    put32(out, kInfoHeaderSize);
    put32(out, std::uint32_t(image.width()));
    put32(out, std::uint32_t(image.height()));  // positive: bottom-up rows
    put16(out, 1);                               // planes
    put16(out, std::uint32_t(bitCount));
    put32(out, 0);  // BI_RGB
    put32(out, imageBytes);
    put32(out, kPixelsPerMetre);
    put32(out, kPixelsPerMetre);
    put32(out, colours);
    put32(out, 0);  // all colours important
}

// The palette as written: exactly the image's entries, but at least one so
// that biClrUsed 0 never reads as "2^bitCount entries".
std::vector<std::uint32_t> paletteToWrite(const TNkDIB& image)
{
    if (!image.isIndexed())
        return {};
    std::vector<std::uint32_t> palette = image.palette();
    if (palette.empty())
        palette.push_back(0);
    return palette;
}

// Info header, colour table and pixels; with a file header in front when
// fileHeader is set. Sizes fit 32 bits: kMaxPixels * 3 bytes < 2^32.
std::vector<std::uint8_t> encode(const TNkDIB& image, bool fileHeader)
{
    const std::vector<std::uint32_t> palette = paletteToWrite(image);
    const std::uint32_t imageBytes = std::uint32_t(image.rowBytes() * std::size_t(image.height()));
    const std::uint32_t pixelOffset = (fileHeader ? kFileHeaderSize : 0) + kInfoHeaderSize
        + 4 * std::uint32_t(palette.size());

    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(pixelOffset) + imageBytes);
    if (fileHeader)
        putFileHeader(out, pixelOffset + imageBytes, pixelOffset);
    putInfoHeader(out, image, image.bitCount(), imageBytes, std::uint32_t(palette.size()));
    for (std::uint32_t colour : palette) {
        out.push_back(std::uint8_t(colour >> 16));  // blue, green, red, reserved
        out.push_back(std::uint8_t(colour >> 8));
        out.push_back(std::uint8_t(colour));
        out.push_back(0);
    }
    for (int y = image.height() - 1; y >= 0; --y) {
        const std::uint8_t* row = image.scanLine(y);
        out.insert(out.end(), row, row + image.rowBytes());
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> writeBmp(const TNkDIB& image)
{
    return encode(image, true);
}

std::vector<std::uint8_t> writeDib(const TNkDIB& image)
{
    return encode(image, false);
}

Result<std::vector<std::uint8_t>> writeBmp32(const TNkDIB& image, std::span<const std::uint8_t> alpha)
{
    const std::size_t pixels = std::size_t(image.width()) * std::size_t(image.height());
    if (alpha.size() != pixels)
        return makeError(ErrorCode::InvalidArgument,
                         "bmp: " + std::to_string(alpha.size()) + " alpha values for "
                             + std::to_string(pixels) + " pixels");
    // Sizes fit 32 bits: kMaxPixels * 4 bytes = 2^30.
    const std::uint32_t imageBytes = std::uint32_t(pixels * 4);
    const std::uint32_t pixelOffset = kFileHeaderSize + kInfoHeaderSize;

    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(pixelOffset) + imageBytes);
    putFileHeader(out, pixelOffset + imageBytes, pixelOffset);
    putInfoHeader(out, image, 32, imageBytes, 0);
    for (int y = image.height() - 1; y >= 0; --y) {
        const std::uint8_t* a = alpha.data() + std::size_t(y) * std::size_t(image.width());
        for (int x = 0; x < image.width(); ++x) {
            const std::uint32_t colour = image.colorAt(x, y);
            out.push_back(std::uint8_t(colour >> 16));
            out.push_back(std::uint8_t(colour >> 8));
            out.push_back(std::uint8_t(colour));
            out.push_back(a[x]);
        }
    }
    return out;
}

Result<TNkDIB> readBmpFile(const std::string& path)
{
    // Opened once and checked on the open file: a FIFO or device swapped in
    // after a check by name cannot block or feed the reader.
    Result<std::vector<std::uint8_t>> bytes = readRegularFile(path, kMaxFileBytes);
    if (!bytes) {
        if (bytes.error().code == ErrorCode::TooLarge)
            return makeError(ErrorCode::TooLarge, "bmp: " + path + " is too large");
        return makeError(ErrorCode::IoError, "bmp: " + bytes.error().message);
    }
    return readBmp(*bytes);
}

Result<void> writeBmpFile(const TNkDIB& image, const std::string& path)
{
    if (image.empty())
        return makeError(ErrorCode::InvalidArgument, "bmp: cannot write an empty image");
    const std::vector<std::uint8_t> bytes = writeBmp(image);
    if (Result<void> written = writeFileAtomically(path, bytes.data(), bytes.size()); !written)
        return makeError(written.error().code, "bmp: " + written.error().message);
    return {};
}

} // namespace common
