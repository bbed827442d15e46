/*
 * Turns an image into an 8-bit gray image by a BMP round trip. grayScaleImage writes the source as
 * a BMP, TGraphArray::ReadBitmap decodes it into one 0x00RRGGBB value per pixel, and a TGrayScale
 * subclass chosen by makeGrayScale maps each value to a level from 0 to 255. WriteBitmap then
 * stores those levels as indices into a 256-entry gray palette, and the resulting bytes are read
 * back as the new image. The steps must run in this order because WriteBitmap reads the pixels,
 * palette and count that the earlier steps fill.
 */
#include "mosk/operations/gray_scale.h"

#include "common/image/bmp_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mosk {

namespace {

// Pixel values have the layout 0x00RRGGBB, which is how ReadBitmap builds them.
inline int red(std::int32_t v) { return (v >> 16) & 0xFF; }
inline int green(std::int32_t v) { return (v >> 8) & 0xFF; }
inline int blue(std::int32_t v) { return v & 0xFF; }

// Halves away from zero, for the non-negative values that occur.
inline std::int32_t nearest(long double x) { return static_cast<std::int32_t>(x + 0.5L); }

// Little-endian access, the byte order of BMP header fields.
std::uint32_t readU32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

void putU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

} // namespace

template <class F>
void TGrayScale::convertEach(F gray)
{
    // The output is resized to match the input so that transform can write one gray level per
    // input pixel.
    m_output.resize(m_input.size());
    std::transform(m_input.begin(), m_input.end(), m_output.begin(), gray);
}

void TGrayScale_middlevalue::Convert()
{
    convertEach([](std::int32_t v) {
        const int r = red(v), g = green(v), b = blue(v);
        // Mean of the largest and smallest channel, truncated: (200, 100, 50) gives (200 + 50) / 2
        // = 125.
        return (std::max({r, g, b}) + std::min({r, g, b})) / 2;
    });
}

void TGrayScale_NTSC::Convert()
{
    convertEach([](std::int32_t v) {
        // The weights add up to 1.000001, so white gives just over 255, which nearest and the min
        // bring back to 255.
        const double y = 0.298912 * red(v) + 0.586611 * green(v) + 0.114478 * blue(v);
        return std::min(nearest(y), 255);
    });
}

void TGrayScale_HDTV::Convert()
{
    const long double gamma = m_gamma;
    const auto power = [](long double base, long double exponent) {
        // A zero base gives 0 directly, so a black channel or a zero sum contributes 0 whatever
        // the exponent.
        return base == 0 ? 0.0L : std::pow(base, exponent);
    };
    convertEach([&](std::int32_t v) {
        // Each channel is raised to gamma and weighted, with weights adding up to 1, and the sum
        // is raised to 1/gamma, so white maps to 255 and black to 0.
        const long double sum = 0.222015L * power(red(v) / 255.0L, gamma) +
                                0.706655L * power(green(v) / 255.0L, gamma) +
                                0.07133L * power(blue(v) / 255.0L, gamma);
        return std::min(nearest(255.0L * power(sum, 1.0L / gamma)), 255);
    });
}

void TGrayScale_simple::Convert()
{
    convertEach([](std::int32_t v) { return (red(v) + green(v) + blue(v)) / 3; });
}

void TGrayScale_RChannel::Convert()
{
    convertEach([](std::int32_t v) { return red(v); });
}

void TGrayScale_GChannel::Convert()
{
    convertEach([](std::int32_t v) { return green(v); });
}

void TGrayScale_BChannel::Convert()
{
    convertEach([](std::int32_t v) { return blue(v); });
}

void TGrayScale_median::Convert()
{
    convertEach([](std::int32_t v) {
        const int r = red(v), g = green(v), b = blue(v);
        // Median of three: (200, 100, 50) gives max(100, min(200, 50)) = 100.
        return std::max(std::min(r, g), std::min(std::max(r, g), b));
    });
}

std::unique_ptr<TGrayScale> makeGrayScale(std::int32_t method, const std::vector<std::int32_t>& input,
                                          long double gamma)
{
    // Method 1 and every value not listed fall through to the NTSC weights.
    switch (method) {
    case 0: return std::make_unique<TGrayScale_middlevalue>(input);
    case 2: return std::make_unique<TGrayScale_HDTV>(input, gamma);
    case 3: return std::make_unique<TGrayScale_simple>(input);
    case 4: return std::make_unique<TGrayScale_RChannel>(input);
    case 5: return std::make_unique<TGrayScale_GChannel>(input);
    case 6: return std::make_unique<TGrayScale_BChannel>(input);
    case 7: return std::make_unique<TGrayScale_median>(input);
    default: return std::make_unique<TGrayScale_NTSC>(input);
    }
}

int TGraphArray::ReadBitmap()
{
    const std::vector<std::uint8_t>& b = m_source;
    // Rejects with 0 anything shorter than the 14-byte file header plus the 40-byte info header,
    // or with another info header size.
    if (b.size() < 54 || readU32(b, 14) != 40)
        return 0;
    const std::int32_t w = std::int32_t(readU32(b, 18));
    const std::int32_t rawHeight = std::int32_t(readU32(b, 22));
    const int bits = b[28] | (b[29] << 8);
    const std::uint32_t compression = readU32(b, 30);
    const std::uint32_t offset = readU32(b, 10);
    // A positive height marks rows stored bottom first. The height is negated in 64 bits so that
    // even the lowest 32-bit value cannot overflow.
    const bool bottomUp = rawHeight > 0;
    const std::int64_t h = bottomUp ? rawHeight : -std::int64_t(rawHeight);
    if (w <= 0 || h <= 0 || std::int64_t(w) * h > common::TNkDIB::kMaxPixels)
        return 0;
    width = w;
    height = std::int32_t(h);
    bitCount = 24;
    // From here on the result is 1 and the size is set; pixels that cannot be decoded stay black
    // (0).
    pixels.assign(std::size_t(w) * std::size_t(h), 0);
    // Only uncompressed bitmaps of 1, 4, 8 or 24 bits are decoded; other
    // pixels stay 0.
    if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return 1;
    // Rows are padded to a multiple of 4 bytes: 10 pixels of 4 bits take 8 bytes, and 10 pixels of
    // 24 bits take 32.
    const std::size_t stride = (std::size_t(w) * bits + 31) / 32 * 4;
    if (offset > b.size() || b.size() - offset < stride * std::size_t(h))
        return 1;
    // The palette is whatever lies between the headers and the pixel data, 4 bytes per entry. The
    // table always has 2^bits slots, so an index beyond the stored entries reads black; a 24-bit
    // image gets one unused slot.
    const std::size_t tableEntries = bits == 24 ? 0 : (offset - 54) / 4;
    std::vector<std::int32_t> table(std::size_t(1) << (bits == 24 ? 0 : bits), 0);
    for (std::size_t i = 0; i < table.size() && i < tableEntries; ++i) {
        const std::uint32_t q = readU32(b, 54 + 4 * i);  // blue, green, red, reserved
        // Read little-endian, the stored bytes already put red in bits 16 to 23; the mask drops
        // the reserved byte.
        table[i] = std::int32_t(((q >> 16) & 0xFF) << 16 | ((q >> 8) & 0xFF) << 8 | (q & 0xFF));
    }
    for (std::int64_t y = 0; y < h; ++y) {
        // Bottom-up files store the last image row first, so output row y reads file row h - 1 -
        // y.
        const std::uint8_t* row = b.data() + offset + stride * std::size_t(bottomUp ? h - 1 - y : y);
        std::int32_t* out = pixels.data() + std::size_t(y) * std::size_t(w);
        for (std::int32_t x = 0; x < w; ++x) {
            switch (bits) {
            // One bit per pixel, most significant bit first.
            case 1: out[x] = table[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
            // Two pixels per byte, with the even pixel in the high nibble.
            case 4: out[x] = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]; break;
            case 8: out[x] = table[row[x]]; break;
            // 24-bit pixels are stored blue, green, red.
            default: out[x] = std::int32_t(row[3 * x + 2]) << 16 | std::int32_t(row[3 * x + 1]) << 8 | row[3 * x];
            }
        }
    }
    return 1;
}

void TGraphArray::WriteBitmap()
{
    // More than 16 palette entries need 8 bits per index, otherwise 4 are enough; gray output sets
    // 256 and so writes 8 bits.
    const int bits = paletteCount > 16 ? 8 : 4;
    const int entries = 1 << bits;
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    // Pixel data starts after the headers and 4 bytes per palette slot: 54 + 4 * 256 = 1078 for 8
    // bits.
    const std::size_t offset = 54 + 4 * std::size_t(entries);
    const std::size_t imageSize = stride * std::size_t(height);
    std::vector<std::uint8_t> b(offset + imageSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    putU32(b, 2, std::uint32_t(b.size()));
    putU32(b, 10, std::uint32_t(offset));
    putU32(b, 14, 40);
    putU32(b, 18, std::uint32_t(width));
    // A positive height declares bottom-up rows, which matches the row loop below; compression at
    // offset 30 stays 0.
    putU32(b, 22, std::uint32_t(height));
    putU16(b, 26, 1);
    putU16(b, 28, std::uint16_t(bits));
    putU32(b, 34, std::uint32_t(imageSize));
    putU32(b, 46, std::uint32_t(entries));
    for (int i = 0; i < entries; ++i)
        putU32(b, 54 + 4 * std::size_t(i), std::uint32_t(palette[std::size_t(i)]) & 0xFFFFFF);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = b.data() + offset + stride * std::size_t(height - 1 - y);
        const std::int32_t* in = pixels.data() + std::size_t(y) * std::size_t(width);
        // At 4 bits each index is ORed into the zero-filled row, the even pixel in the high
        // nibble, as ReadBitmap expects.
        for (std::int32_t x = 0; x < width; ++x) {
            if (bits == 8)
                row[x] = std::uint8_t(in[x]);
            else
                row[x >> 1] |= std::uint8_t((in[x] & 0x0F) << ((x & 1) ? 0 : 4));
        }
    }
    m_result = std::move(b);
}

common::Result<common::TNkDIB> grayScaleImage(const common::TNkDIB& source, const GrayOptions& options)
{
    if (source.empty())
        return common::makeError(common::ErrorCode::InvalidArgument, "gray: empty image");
    // The bitmap written here is always uncompressed, so a source read from
    // a run-length compressed file converts like any other.
    TGraphArray array;
    array.SetImage(common::writeBmp(source));
    // ReadBitmap answers 0 only for a bad header, a bad size or too many pixels.
    if (array.ReadBitmap() == 0)
        return common::makeError(common::ErrorCode::BadFormat, "gray: the source bitmap cannot be read");
    const std::unique_ptr<TGrayScale> method = makeGrayScale(options.method, array.pixels, options.gamma);
    method->Convert();
    array.paletteCount = 256;
    for (int i = 0; i < 256; ++i)
        array.palette[std::size_t(i)] = i * 65793;
    // The gray levels are used directly as palette indices, so index i shows gray i.
    array.pixels = method->GetResult();
    array.WriteBitmap();
    const std::vector<std::uint8_t> file = array.takeResult();
    return common::readBmp(file);
}

} // namespace mosk
