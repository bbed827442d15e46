// SPDX-License-Identifier: MIT
#include "ops/gray_scale.h"

#include "common/image/bmp_codec.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace ops {

namespace {

inline int red(std::int32_t v) { return (v >> 16) & 0xFF; }
inline int green(std::int32_t v) { return (v >> 8) & 0xFF; }
inline int blue(std::int32_t v) { return v & 0xFF; }

// Halves away from zero, for the non-negative values that occur.
inline std::int32_t nearest(long double x) { return static_cast<std::int32_t>(x + 0.5L); }

// Reads a little-endian 32-bit value. The caller must make sure at+3 lies inside b.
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

// The methods, each a map from 0x00RRGGBB to a level 0..255.

struct MiddleValue {
    // Takes the mean of the largest and smallest channel, truncated: (200,100,50) gives (200+50)/2
    // = 125.
    int operator()(std::int32_t v) const
    {
        const int r = red(v), g = green(v), b = blue(v);
        return (std::max({r, g, b}) + std::min({r, g, b})) / 2;
    }
};

struct Ntsc {
    int operator()(std::int32_t v) const
    {
        // The weights add up to 1.000001, so white gives 255.000255, which rounds to 255. The min
        // keeps any result within 255.
        const double y = 0.298912 * red(v) + 0.586611 * green(v) + 0.114478 * blue(v);
        return std::min(nearest(y), 255);
    }
};

inline long double power(long double base, long double exponent)
{
    // A zero base yields 0 for every exponent, including 0, where std::pow would return 1.
    return base == 0 ? 0.0L : std::pow(base, exponent);
}

// (c / 255)^gamma for c = 0..255: the same values the ITU method would
// raise per pixel.
std::array<long double, 256> ituPowers(long double gamma)
{
    std::array<long double, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[std::size_t(c)] = power(c / 255.0L, gamma);
    return table;
}

// Holds a reference to the table, so the table must outlive this object. The weights add up to
// exactly 1, so white gives a sum of 1 and a level of 255. Raising the sum to 1/gamma undoes the
// per-channel powers.
struct Itu {
    const std::array<long double, 256>& powers;  // from ituPowers(gamma)
    long double gamma;
    int operator()(std::int32_t v) const
    {
        const long double sum = 0.222015L * powers[std::size_t(red(v))] + 0.706655L * powers[std::size_t(green(v))] +
                                0.07133L * powers[std::size_t(blue(v))];
        return std::min(nearest(255.0L * power(sum, 1.0L / gamma)), 255);
    }
};

struct SimpleMean {
    // Takes the truncated mean: (255,255,254) gives 764/3 = 254.
    int operator()(std::int32_t v) const { return (red(v) + green(v) + blue(v)) / 3; }
};

struct Median {
    int operator()(std::int32_t v) const
    {
        const int r = red(v), g = green(v), b = blue(v);
        // Picks the middle channel of the three: for (10,200,90), min(r,g)=10, max(r,g)=200 and
        // min(200,90)=90, so the result is max(10,90) = 90.
        return std::max(std::min(r, g), std::min(std::max(r, g), b));
    }
};

// Calls body with the map of a method.
template <class Body>
void withMethod(GrayMethod method, const std::array<long double, 256>& powers, long double gamma, Body&& body)
{
    // Choosing the method once per call lets body instantiate its loop for each map type, instead
    // of switching on every pixel. A value outside these cases calls body not at all.
    switch (method) {
    case GrayMethod::MiddleValue: body(MiddleValue{}); break;
    case GrayMethod::Itu: body(Itu{powers, gamma}); break;
    case GrayMethod::SimpleMean: body(SimpleMean{}); break;
    case GrayMethod::RedChannel: body([](std::int32_t v) { return red(v); }); break;
    case GrayMethod::GreenChannel: body([](std::int32_t v) { return green(v); }); break;
    case GrayMethod::BlueChannel: body([](std::int32_t v) { return blue(v); }); break;
    case GrayMethod::Median: body(Median{}); break;
    case GrayMethod::Ntsc: body(Ntsc{}); break;
    }
}

// 0x00BBGGRR (image colour values) to 0x00RRGGBB.
inline std::int32_t rgbOf(std::uint32_t colour)
{
    // Swaps the low and high bytes and keeps the middle byte: 0x00112233 becomes 0x00332211.
    return std::int32_t((colour & 0xFFu) << 16 | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu));
}

} // namespace

template <class F>
void TGrayScale::convertEach(F gray)
{
    // The output has one level per input value, in the same order.
    m_output.resize(m_input.size());
    std::transform(m_input.begin(), m_input.end(), m_output.begin(), gray);
}

void TGrayScale_middlevalue::Convert()
{
    convertEach(MiddleValue{});
}

void TGrayScale_NTSC::Convert()
{
    convertEach(Ntsc{});
}

void TGrayScale_HDTV::Convert()
{
    // The table is rebuilt on each Convert call and only needs to live until convertEach returns.
    const std::array<long double, 256> power = ituPowers(m_gamma);
    convertEach(Itu{power, m_gamma});
}

void TGrayScale_simple::Convert()
{
    convertEach(SimpleMean{});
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
    convertEach(Median{});
}

std::unique_ptr<TGrayScale> makeGrayScale(GrayMethod method, const std::vector<std::int32_t>& input,
                                          long double gamma)
{
    switch (method) {
    case GrayMethod::MiddleValue: return std::make_unique<TGrayScale_middlevalue>(input);
    case GrayMethod::Itu: return std::make_unique<TGrayScale_HDTV>(input, gamma);
    case GrayMethod::SimpleMean: return std::make_unique<TGrayScale_simple>(input);
    case GrayMethod::RedChannel: return std::make_unique<TGrayScale_RChannel>(input);
    case GrayMethod::GreenChannel: return std::make_unique<TGrayScale_GChannel>(input);
    case GrayMethod::BlueChannel: return std::make_unique<TGrayScale_BChannel>(input);
    case GrayMethod::Median: return std::make_unique<TGrayScale_median>(input);
    // Ntsc, and any value not listed above, produce the NTSC converter.
    case GrayMethod::Ntsc: break;
    }
    return std::make_unique<TGrayScale_NTSC>(input);
}

// Returns 0, leaving the members unchanged, when the header is under 54 bytes, the info header
// size is not 40, a dimension is not positive, or the pixel count exceeds kMaxPixels. Otherwise it
// returns 1 with pixels as 0x00RRGGBB, top row first, even when the pixel data itself could not be
// decoded.
int TGraphArray::ReadBitmap()
{
    const std::vector<std::uint8_t>& b = m_source;
    if (b.size() < 54 || readU32(b, 14) != 40)
        return 0;
    const std::int32_t w = std::int32_t(readU32(b, 18));
    const std::int32_t rawHeight = std::int32_t(readU32(b, 22));
    const int bits = b[28] | (b[29] << 8);
    const std::uint32_t compression = readU32(b, 30);
    const std::uint32_t offset = readU32(b, 10);
    const bool bottomUp = rawHeight > 0;
    // A positive height means rows are stored bottom-up. The negation is done in 64 bits so the
    // most negative 32-bit height does not overflow.
    const std::int64_t h = bottomUp ? rawHeight : -std::int64_t(rawHeight);
    if (w <= 0 || h <= 0 || std::int64_t(w) * h > common::TNkDIB::kMaxPixels)
        return 0;
    width = w;
    height = std::int32_t(h);
    bitCount = 24;
    pixels.assign(std::size_t(w) * std::size_t(h), 0);
    // Only uncompressed bitmaps of 1, 4, 8 or 24 bits are decoded; other
    // pixels stay 0.
    if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return 1;
    // Rows are padded to a multiple of 4 bytes: width 5 at 4 bits is 20 bits, (20+31)/32*4 = 4
    // bytes.
    const std::size_t stride = (std::size_t(w) * bits + 31) / 32 * 4;
    if (offset > b.size() || b.size() - offset < stride * std::size_t(h))
        return 1;
    // Palette entries are counted from the gap between the 54-byte headers and the pixel data.
    // Table slots beyond that count stay black.
    const std::size_t tableEntries = bits == 24 ? 0 : (offset - 54) / 4;
    std::vector<std::int32_t> table(std::size_t(1) << (bits == 24 ? 0 : bits), 0);
    for (std::size_t i = 0; i < table.size() && i < tableEntries; ++i) {
        const std::uint32_t q = readU32(b, 54 + 4 * i);  // blue, green, red, reserved
        table[i] = std::int32_t(((q >> 16) & 0xFF) << 16 | ((q >> 8) & 0xFF) << 8 | (q & 0xFF));
    }
    for (std::int64_t y = 0; y < h; ++y) {
        // For a bottom-up file, output row y reads file row h-1-y.
        const std::uint8_t* row = b.data() + offset + stride * std::size_t(bottomUp ? h - 1 - y : y);
        std::int32_t* out = pixels.data() + std::size_t(y) * std::size_t(w);
        for (std::int32_t x = 0; x < w; ++x) {
            switch (bits) {
            // At 1 bit the leftmost pixel is the high bit of its byte; at 4 bits it is the high
            // nibble.
            case 1: out[x] = table[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: out[x] = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]; break;
            case 8: out[x] = table[row[x]]; break;
            default: out[x] = std::int32_t(row[3 * x + 2]) << 16 | std::int32_t(row[3 * x + 1]) << 8 | row[3 * x];
            }
        }
    }
    return 1;
}

void TGraphArray::WriteBitmap()
{
    // More than 16 palette colours need 8 bits a pixel; otherwise 4 bits are used. palette must
    // then have 16 or 256 entries, and every pixel value is an index into it.
    const int bits = paletteCount > 16 ? 8 : 4;
    const int entries = 1 << bits;
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    const std::size_t offset = 54 + 4 * std::size_t(entries);
    const std::size_t imageSize = stride * std::size_t(height);
    // The buffer must start zeroed because 4-bit pixels are ORed into their bytes.
    std::vector<std::uint8_t> b(offset + imageSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    putU32(b, 2, std::uint32_t(b.size()));
    putU32(b, 10, std::uint32_t(offset));
    putU32(b, 14, 40);
    putU32(b, 18, std::uint32_t(width));
    // Height is written positive, so rows are stored bottom-up and output row y goes to file row
    // height-1-y.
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
        for (std::int32_t x = 0; x < width; ++x) {
            if (bits == 8)
                row[x] = std::uint8_t(in[x]);
            else
                row[x >> 1] |= std::uint8_t((in[x] & 0x0F) << ((x & 1) ? 0 : 4));
        }
    }
    m_result = std::move(b);
}

// Keeps a pointer to source, which must outlive the converter. For an indexed image, the level of
// every possible index is computed once here. Indexes past the end of the palette get the level of
// black.
GrayConverter::GrayConverter(const common::TNkDIB& source, const GrayRequest& options)
    : m_image(&source), m_width(source.width()), m_height(source.height())
{
    prepare(options);
    if (!source.isIndexed())
        return;
    const std::vector<std::uint32_t>& palette = source.palette();
    const std::size_t entries = std::size_t(1) << source.bitCount();
    withMethod(m_method, m_power, m_gamma, [&](auto gray) {
        for (std::size_t i = 0; i < entries; ++i)
            m_levels[i] = std::uint8_t(gray(i < palette.size() ? rgbOf(palette[i]) : 0));
    });
}

GrayConverter::GrayConverter(const common::RgbaImage& source, const GrayRequest& options)
    : m_rgba(&source), m_width(source.width), m_height(source.height)
{
    prepare(options);
}

// The ITU power table is built only for the Itu method; the other methods never read it.
void GrayConverter::prepare(const GrayRequest& options)
{
    m_method = options.method;
    m_gamma = options.gamma;
    if (m_method == GrayMethod::Itu)
        m_power = ituPowers(m_gamma);
}

// Writes m_width levels to out. RGBA pixels and 24-bit rows go through the method per pixel. 1-,
// 4- and 8-bit rows only look up the levels prepared in the constructor. Any other bit count is
// read as 3-byte blue, green, red.
void GrayConverter::convertRow(int y, std::uint8_t* out) const
{
    assert(y >= 0 && y < m_height);
    const std::size_t width = std::size_t(m_width);
    if (m_rgba != nullptr) {
        const std::uint32_t* in = m_rgba->pixels.data() + std::size_t(y) * width;
        withMethod(m_method, m_power, m_gamma, [&](auto gray) {
            for (std::size_t x = 0; x < width; ++x)
                out[x] = std::uint8_t(gray(rgbOf(common::colourOf(in[x]))));
        });
        return;
    }
    const std::uint8_t* in = m_image->scanLine(y);
    switch (m_image->bitCount()) {
    case 1:
        for (std::size_t x = 0; x < width; ++x)
            out[x] = m_levels[(in[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case 4:
        for (std::size_t x = 0; x < width; ++x)
            out[x] = m_levels[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
        break;
    case 8:
        for (std::size_t x = 0; x < width; ++x)
            out[x] = m_levels[in[x]];
        break;
    default:
        withMethod(m_method, m_power, m_gamma, [&](auto gray) {
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t* p = in + 3 * x;  // blue, green, red
                out[x] = std::uint8_t(gray(std::int32_t(p[2]) << 16 | std::int32_t(p[1]) << 8 | p[0]));
            }
        });
    }
}

std::vector<std::uint32_t> grayRamp()
{
    std::vector<std::uint32_t> ramp(256);
    // Entry i repeats i in all three channels, so 128 gives 0x808080 and a pixel byte equals its
    // gray level.
    for (std::uint32_t i = 0; i < 256; ++i)
        ramp[i] = i * 0x010101u;
    return ramp;
}

common::Result<common::TNkDIB> grayScaleImage(const common::TNkDIB& source, const GrayRequest& options)
{
    // Returns an InvalidArgument error for an empty source; otherwise the result is always 8 bits
    // with the gray ramp palette and has the source's size.
    if (source.empty())
        return common::makeError(common::ErrorCode::InvalidArgument, "gray: empty image");
    // Straight from the source's rows into the result's: the result is the
    // only image made, one byte a pixel.
    const GrayConverter converter(source, options);
    common::TNkDIB gray(source.width(), source.height(), 8);
    gray.setPalette(grayRamp());
    for (int y = 0; y < source.height(); ++y)
        converter.convertRow(y, gray.scanLine(y));
    return gray;
}

} // namespace ops
