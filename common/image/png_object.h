// SPDX-License-Identifier: MIT
#pragma once
// TPNGObject: a PNG image held in the layout of a Windows bitmap, read and
// written through libpng.
//
// Pixels: rows top first, packed without padding (rowBytes() per row).
// Colour types 0, 3 and 4 hold one palette or gray index per pixel at 1, 4
// or 8 bits, first pixel in the highest bits (2-bit files are held at 4 bits,
// 16-bit gray as its high byte; unused low bits of a row's last byte are 0).
// Colour types 2 and 6 hold three bytes per pixel: blue, green, red (16-bit
// samples as their high byte). Alpha of types 4 and 6 is a separate plane.
//
// Reading applies the file's gAMA to every colour value (RGB samples, PLTE
// entries, the gray ramp) but never to indices or alpha: with gAMA g (units
// of 1/100000, g > 0), v becomes 255 * (v/255)^(1 / (g/100000 * 2.2))
// rounded to nearest. Writing applies no gamma and writes only IHDR, PLTE,
// tRNS, IDAT and IEND; a gray level is written as the gray-ramp entry its
// index names, so a file read with gAMA keeps the levels it was read as.

#include "common/image/nkdib.h"
#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace common {

// Largest PNG file read: every pixel stored, uncompressed, at 16-bit RGBA.
inline constexpr std::uint64_t kMaxPngFileBytes = std::uint64_t(TNkDIB::kMaxPixels) * 8 + (std::uint64_t(1) << 20);

struct PngHeader {
    int width = 0;
    int height = 0;
    int bitDepth = 0;         // as in the file: 1, 2, 4, 8 or 16
    int colorType = 0;        // 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA
    int interlaceMethod = 0;  // 0 none, 1 Adam7
};

// Filters tried per row when writing.
enum class PngFilterSet {
    Sub,      // Sub on every row
    All,      // None, Sub, Up, Average and Paeth, chosen per row by libpng
    Empty,    // no filtering: filter type None on every row
    Up,       // Up on every row
    Average,  // Average on every row
    Paeth,    // Paeth on every row
};

// zlib strategy for the image data.
enum class PngDeflateStrategy {
    Automatic,  // libpng's choice: Filtered when rows are filtered, Default when not
    Default,
    Filtered,
    HuffmanOnly,
    Rle,
};

struct PngWriterSettings {
    int deflateLevel = 7;  // 0..9
    PngFilterSet filters = PngFilterSet::Sub;
    bool interlace = false;  // Adam7 when set
    PngDeflateStrategy strategy = PngDeflateStrategy::Automatic;
    // 1..9, zlib's memLevel: sets the hash table size and the deflate block
    // length (2^(memLevel + 6) symbols share one set of Huffman codes).
    int deflateMemLevel = 8;
};

class TPNGObject {
public:
    static constexpr int kColorGray = 0;
    static constexpr int kColorRgb = 2;
    static constexpr int kColorPalette = 3;
    static constexpr int kColorGrayAlpha = 4;
    static constexpr int kColorRgba = 6;

    // Largest IDAT chunk written, in data bytes.
    static constexpr std::size_t kMaxIdatBytes = 65535;

    // An empty object (width and height 0); nothing to save.
    TPNGObject() = default;

    // Replace the whole content with a decoded PNG. On failure the object is
    // left as it was.
    Result<void> loadFromBytes(std::span<const std::uint8_t> bytes);
    Result<void> loadFromFile(const std::string& path);

    // Colour types 2, 3, 4 and 6 only. Type 3 is written at its header
    // depth, types 2, 4 and 6 at 8 bits.
    Result<std::vector<std::uint8_t>> saveToBytes() const;
    // The same with the given settings in place of the object's own; calls
    // on one object may run side by side.
    Result<std::vector<std::uint8_t>> saveToBytes(const PngWriterSettings& settings) const;
    // saveToBytes written to path; the file is replaced atomically.
    Result<void> saveToFile(const std::string& path) const;

    const PngHeader& header() const { return m_header; }
    int width() const { return m_header.width; }
    int height() const { return m_header.height; }
    bool empty() const { return m_header.width == 0 || m_header.height == 0; }

    // Bits per held pixel: 1, 4 or 8 for types 0, 3 and 4; 24 for 2 and 6.
    int pixelBitCount() const { return m_pixelBits; }
    std::size_t rowBytes() const { return m_rowBytes; }
    // Bytes from one row to the next (rowBytes padded to 4, as in TNkDIB).
    std::size_t rowStride() const { return m_stride; }
    // Hands over the rows (rowStride() apart) and leaves the object empty.
    std::vector<std::uint8_t> takeRows();
    // Bytes of one row as a file of the object's colour type holds it (8-bit
    // samples in file order, red first, for types 2, 4 and 6, packed pixels
    // at the header depth for type 3), and row y in that layout, written to
    // out.
    std::size_t fileRowSize() const;
    void fileRow(int y, std::uint8_t* out) const;
    // Row y (0 = top); y must be inside the image (asserted).
    std::uint8_t* row(int y);
    const std::uint8_t* row(int y) const;

    // gAMA of the file read, in 1/100000; 0 when there was none.
    std::uint32_t fileGamma() const { return m_fileGamma; }

    // Colour values 0x00BBGGRR: PLTE entries for type 3 (as many as the file
    // has, or 2^depth after setHeader), a gray ramp of 2^depth entries for
    // types 0 and 4 (256 for 16 bits), empty for types 2 and 6.
    const std::vector<std::uint32_t>& palette() const { return m_palette; }
    // Type 3 only: PLTE becomes exactly 2^depth entries, these first and
    // black after them. More entries than that is an error.
    Result<void> setPalette(std::span<const std::uint32_t> colours);
    // Type 3 only: PLTE becomes exactly these entries, 1 to 2^depth of them.
    // Every pixel's index must lie below their count (not checked here); a
    // longer tRNS is cut to the same length.
    Result<void> setPaletteEntries(std::span<const std::uint32_t> colours);

    // tRNS chunk data as in the file: one alpha byte per palette entry for
    // type 3, a 16-bit big-endian gray (2 bytes) for type 0 or red, green,
    // blue (6 bytes) for type 2. Empty: no tRNS.
    const std::vector<std::uint8_t>& transparency() const { return m_transparency; }
    bool hasTransparency() const { return !m_transparency.empty(); }
    // Replaces any earlier table; the length must suit the colour type (for
    // type 3 at most the palette size). An empty table removes tRNS.
    Result<void> setTransparency(std::vector<std::uint8_t> table);
    void clearTransparency()
    {
        m_transparency.clear();
        m_keyed.clear();
    }
    // Gray and RGB files read with a tRNS colour: one byte a pixel (width per
    // row, top row first), 1 where the pixel's samples equal the tRNS value
    // at the file's depth, before gamma and before 16-bit samples lose their
    // low byte. Empty otherwise, and once the tRNS is changed.
    const std::vector<std::uint8_t>& keyedPixels() const { return m_keyed; }

    // Alpha plane of types 4 and 6: width * height bytes, top row first.
    bool hasAlpha() const { return !m_alpha.empty(); }
    const std::vector<std::uint8_t>& alpha() const { return m_alpha; }
    std::uint8_t* alphaRow(int y);
    const std::uint8_t* alphaRow(int y) const;
    // Type 2 becomes type 6 with every alpha 255; type 6 stays as it is.
    Result<void> addAlphaPlane();

    // Starts a new image for writing, zero-filled, keeping the writer
    // settings: bitCount 1, 4 or 8 gives type 3 at that depth with a PLTE of
    // 2^depth black entries, 24 gives type 2 at 8 bits. No tRNS, no alpha.
    // An indexed object held at 4 bits whose indices all lie below 4 is
    // written at 2 bits with a 4-entry PLTE; fails for any other object.
    Result<void> useTwoBitDepth();
    Result<void> setHeader(int width, int height, int bitCount);
    // Starts a new 8-bit gray image with an alpha plane (type 4), keeping the
    // writer settings: one gray level a byte, all 0, the 256-entry gray ramp
    // as palette, every alpha 255.
    Result<void> setGrayAlphaHeader(int width, int height);

    const PngWriterSettings& writerSettings() const { return m_settings; }
    void setWriterSettings(const PngWriterSettings& settings) { m_settings = settings; }

private:
    PngHeader m_header;
    int m_pixelBits = 0;
    std::size_t m_rowBytes = 0;
    std::size_t m_stride = 0;  // rows lie this far apart: the image buffer's 4-byte padded rows
    std::vector<std::uint8_t> m_pixels;
    std::vector<std::uint32_t> m_palette;
    std::vector<std::uint8_t> m_transparency;
    std::vector<std::uint8_t> m_alpha;
    std::vector<std::uint8_t> m_keyed;
    std::uint32_t m_fileGamma = 0;
    PngWriterSettings m_settings;
};

} // namespace common
