// SPDX-License-Identifier: MIT
// readJp2Family on JPEG 2000 images written here with OpenJPEG's encoder
// (lossless, so the decoded samples are the ones written), and the
// dispatch by content.

#include "common/image/jp2_reader.h"
#include "common/image/pnm_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using common::ErrorCode;
using common::TNkDIB;

// ---- writing JPEG 2000 in memory ----

struct Component {
    // Subsampling step along x on the reference grid; 1 means full resolution.
    int dx = 1;
    int dy = 1;
    // Bits per sample. fill keeps every sample among 2^prec values.
    int prec = 8;
    // Signed samples lie in [-2^(prec-1), 2^(prec-1)).
    bool sgnd = false;
    // Copied into the encoded component's alpha flag to mark it as opacity.
    bool alpha = false;
    std::vector<int> samples;  // row-major, filled by Picture::fill
    // Set by fill from the image area and dx/dy.
    int w = 0;
    int h = 0;
};

// Division rounded up for non-negative a and positive b, for example ceilDiv(7, 2) = 4. It gives
// the reference-grid component bounds used by fill, at and encode.
int ceilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

struct Picture {
    // Image origin on the reference grid; non-zero only in some subsampling cases.
    int x0 = 0;
    int y0 = 0;
    int width = 0;
    int height = 0;
    int tile = 0;  // square tiles of this size; 0 for one tile
    OPJ_COLOR_SPACE space = OPJ_CLRSPC_UNSPECIFIED;
    std::vector<Component> comps;

    // Gives every component its size and distinct samples that cover its
    // whole range.
    void fill()
    {
        // Needs width, height, origin and each component's dx, dy, prec and sgnd set first; encode
        // reads w, h and samples from here.
        for (std::size_t k = 0; k < comps.size(); ++k) {
            Component& c = comps[k];
            // A component spans columns ceil(x0/dx) up to ceil((x0+width)/dx). Width 7 at x0 = 1
            // with dx = 2 gives ceilDiv(8, 2) - ceilDiv(1, 2) = 4 - 1 = 3.
            c.w = ceilDiv(x0 + width, c.dx) - ceilDiv(x0, c.dx);
            c.h = ceilDiv(y0 + height, c.dy) - ceilDiv(y0, c.dy);
            const long long range = 1LL << c.prec;
            const long long low = c.sgnd ? -(range / 2) : 0;
            c.samples.resize(std::size_t(c.w) * std::size_t(c.h));
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    // Builds a fixed pattern taken modulo range so every value fits the precision.
                    // Component 0 at (0, 0) with prec 8 gives 7 * 977 % 256 = 183.
                    const long long v = (x * 53LL + y * 97LL + static_cast<long long>(k) * 61 + 7) * 977 % range;
                    // low moves the value into the signed range: with prec 8 signed, 183 becomes
                    // -128 + 183 = 55.
                    c.samples[std::size_t(y * c.w + x)] = int(low + v);
                }
        }
    }

    // Sample of component k that covers image pixel (x, y): the one at or
    // left/above of the pixel on the reference grid, else the first.
    int at(std::size_t k, int x, int y) const
    {
        const Component& c = comps[k];
        // The reference-grid coordinate divided by dx, minus the component's first index, gives
        // the sample. Clamping covers a floor that falls before the first sample: with x0 = 1, x =
        // 0 and dx = 2, 1/2 - 1 = -1 becomes 0.
        const int i = std::clamp((x0 + x) / c.dx - ceilDiv(x0, c.dx), 0, c.w - 1);
        const int j = std::clamp((y0 + y) / c.dy - ceilDiv(y0, c.dy), 0, c.h - 1);
        return c.samples[std::size_t(j * c.w + i)];
    }
};

// Growable in-memory target for the encoder. pos is the write cursor, and seek may move it back
// over bytes already written.
struct Sink {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
};

// Copies n bytes at pos, growing the buffer only when the write runs past its end, so a write
// after a backward seek overwrites earlier bytes. Always reports all n bytes written.
OPJ_SIZE_T sinkWrite(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* s = static_cast<Sink*>(user);
    if (s->bytes.size() < s->pos + n)
        s->bytes.resize(s->pos + n);
    std::memcpy(s->bytes.data() + s->pos, buffer, n);
    s->pos += n;
    return n;
}

// Moves pos by n. When pos passes the end, the buffer is resized and the gap is zero-filled, so
// skipped bytes still exist in the output.
OPJ_OFF_T sinkSkip(OPJ_OFF_T n, void* user)
{
    auto* s = static_cast<Sink*>(user);
    s->pos = std::size_t(OPJ_OFF_T(s->pos) + n);
    if (s->bytes.size() < s->pos)
        s->bytes.resize(s->pos);
    return n;
}

// Sets the absolute position only; any growth happens on the next write or skip.
OPJ_BOOL sinkSeek(OPJ_OFF_T n, void* user)
{
    static_cast<Sink*>(user)->pos = std::size_t(n);
    return OPJ_TRUE;
}

// Turns a filled Picture into an OpenJPEG image and encodes it losslessly as a JP2 file or a bare
// codestream. Any failure returns an empty vector, which the tests check before use.
std::vector<std::uint8_t> encode(const Picture& p, OPJ_CODEC_FORMAT format)
{
    std::vector<opj_image_cmptparm_t> params(p.comps.size());
    for (std::size_t k = 0; k < p.comps.size(); ++k) {
        const Component& c = p.comps[k];
        params[k].dx = OPJ_UINT32(c.dx);
        params[k].dy = OPJ_UINT32(c.dy);
        params[k].w = OPJ_UINT32(c.w);
        params[k].h = OPJ_UINT32(c.h);
        // The component origin is the image origin divided by the step and rounded up, matching
        // the sizes fill computed.
        params[k].x0 = OPJ_UINT32(ceilDiv(p.x0, c.dx));
        params[k].y0 = OPJ_UINT32(ceilDiv(p.y0, c.dy));
        params[k].prec = OPJ_UINT32(c.prec);
        params[k].sgnd = c.sgnd ? 1 : 0;
    }
    std::unique_ptr<opj_image_t, decltype(&opj_image_destroy)> image(
        opj_image_create(OPJ_UINT32(params.size()), params.data(), p.space), opj_image_destroy);
    if (!image)
        return {};
    // The image area is set after creation to x0..x0+width by y0..y0+height.
    image->x0 = OPJ_UINT32(p.x0);
    image->y0 = OPJ_UINT32(p.y0);
    image->x1 = OPJ_UINT32(p.x0 + p.width);
    image->y1 = OPJ_UINT32(p.y0 + p.height);
    bool sameSize = true;
    for (std::size_t k = 0; k < p.comps.size(); ++k) {
        // Samples go straight into the buffers opj_image_create allocated from each component's w
        // * h.
        std::copy(p.comps[k].samples.begin(), p.comps[k].samples.end(), image->comps[k].data);
        image->comps[k].alpha = p.comps[k].alpha ? 1 : 0;
        // Stays true only while no component is subsampled.
        sameSize = sameSize && p.comps[k].dx == 1 && p.comps[k].dy == 1;
    }

    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.numresolution = 2;
    cp.tcp_numlayers = 1;
    cp.tcp_rates[0] = 0;  // lossless
    cp.cp_disto_alloc = 1;
    // The component transform is requested only for at least three components, none of them
    // subsampled.
    cp.tcp_mct = p.comps.size() >= 3 && sameSize ? 1 : 0;
    // tile > 0 splits the image into square tiles; 0 leaves a single tile.
    if (p.tile > 0) {
        cp.tile_size_on = OPJ_TRUE;
        cp.cp_tdx = p.tile;
        cp.cp_tdy = p.tile;
    }

    std::unique_ptr<opj_codec_t, decltype(&opj_destroy_codec)> codec(opj_create_compress(format),
                                                                     opj_destroy_codec);
    Sink sink;
    // OPJ_FALSE makes this an output stream. The user data has no free function because the Sink
    // lives on this stack frame.
    std::unique_ptr<opj_stream_t, decltype(&opj_stream_destroy)> stream(
        opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE), opj_stream_destroy);
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), sinkWrite);
    opj_stream_set_skip_function(stream.get(), sinkSkip);
    opj_stream_set_seek_function(stream.get(), sinkSeek);
    // Short-circuiting stops at the first failing stage and returns empty.
    if (!opj_setup_encoder(codec.get(), &cp, image.get())
        || !opj_start_compress(codec.get(), image.get(), stream.get())
        || !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
        return {};
    // Returns the whole buffer, wherever pos was left.
    return sink.bytes;
}

// Offset of a box's contents in a JP2 file (searched by type), or 0.
std::size_t findBox(const std::vector<std::uint8_t>& jp2, const char* type)
{
    // Searches the raw bytes for the first occurrence of the four type bytes, without walking the
    // box structure. Adding 4 steps over the type to the contents, since the box length sits
    // before the type. Returns 0 when the type is absent.
    const auto it = std::search(jp2.begin(), jp2.end(), type, type + 4);
    return it == jp2.end() ? 0 : std::size_t(it - jp2.begin()) + 4;
}

// Stores value big-endian in size bytes at at: 0x0102 with size 2 becomes 01 02. at() throws
// rather than writing past the end.
void putBe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.at(at + std::size_t(i)) = std::uint8_t(value >> (8 * (size - 1 - i)));
}

// Rewrites the enumerated colour space of the colour box.
void setEnumCs(std::vector<std::uint8_t>& jp2, std::uint32_t enumcs)
{
    const std::size_t colr = findBox(jp2, "colr");
    ASSERT_NE(colr, 0u);
    // The first content byte is the method. After it come the precedence and approximation bytes,
    // which puts the four-byte colour space at +3.
    ASSERT_EQ(jp2.at(colr), 1) << "enumerated method";
    putBe(jp2, colr + 3, enumcs, 4);
}

// Adds a palette box (8-bit entries, one value per channel) and the
// component mapping that sends component 0 through it to the header box.
void addPalette(std::vector<std::uint8_t>& jp2, const std::vector<std::vector<std::uint8_t>>& entries)
{
    // The number of bytes in each palette row; every row needs that same count.
    const std::size_t channels = entries.at(0).size();
    // pclr starts with a length placeholder and the type, then a two-byte entry count whose high
    // byte is 0 (so at most 255 entries), then the channel count.
    std::vector<std::uint8_t> boxes = {0, 0, 0, 0, 'p', 'c', 'l', 'r', 0, std::uint8_t(entries.size()),
                                       std::uint8_t(channels)};
    // One depth byte per channel, where 7 means unsigned 8-bit, since depth is stored minus one.
    boxes.insert(boxes.end(), channels, 7);
    for (const auto& entry : entries)
        boxes.insert(boxes.end(), entry.begin(), entry.end());
    // The length is patched once the box is complete.
    putBe(boxes, 0, std::uint32_t(boxes.size()), 4);
    const std::size_t cmap = boxes.size();
    // cmap holds one four-byte entry per channel: component 0, mapping type 1 (through the
    // palette), and palette column i.
    boxes.insert(boxes.end(), {0, 0, 0, 0, 'c', 'm', 'a', 'p'});
    for (std::size_t i = 0; i < channels; ++i)
        boxes.insert(boxes.end(), {0, 0, 1, std::uint8_t(i)});
    putBe(boxes, cmap, std::uint32_t(boxes.size() - cmap), 4);

    // findBox returns the contents offset, so subtracting 8 goes back over the header box's length
    // and type. If jp2h were absent, the subtraction would wrap around and ASSERT_LT catches it.
    const std::size_t header = findBox(jp2, "jp2h") - 8;
    ASSERT_LT(header, jp2.size());
    const std::uint32_t length = std::uint32_t(jp2.at(header)) << 24 | std::uint32_t(jp2.at(header + 1)) << 16
        | std::uint32_t(jp2.at(header + 2)) << 8 | jp2.at(header + 3);
    // Both new boxes go at the end of the header box, and its length grows by their size.
    jp2.insert(jp2.begin() + std::ptrdiff_t(header + length), boxes.begin(), boxes.end());
    putBe(jp2, header, length + std::uint32_t(boxes.size()), 4);
}

// Rewrites the image and tile size of the codestream starting at `at`.
void setSize(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t width, std::uint32_t height,
             std::uint32_t tileWidth, std::uint32_t tileHeight)
{
    // at must be the start of the codestream: a two-byte start marker, then the size marker, whose
    // fields sit at fixed offsets from it.
    ASSERT_EQ(bytes.at(at + 3), 0x51) << "image size marker";
    putBe(bytes, at + 8, width, 4);        // Xsiz
    putBe(bytes, at + 12, height, 4);      // Ysiz
    putBe(bytes, at + 24, tileWidth, 4);   // XTsiz
    putBe(bytes, at + 28, tileHeight, 4);  // YTsiz
}

// ---- expected colours ----

std::uint8_t expectedByte(const Component& c, int sample)
{
    // Signed samples are shifted up by half the range first, so prec 8 signed -1 becomes 127.
    const long long v = c.sgnd ? sample + (1LL << (c.prec - 1)) : sample;
    const long long max = (1LL << c.prec) - 1;
    // Scales 0..max to 0..255, rounded to nearest. With prec 12: 2047 → (2047*255 + 2047) / 4095 =
    // 127, and 2048 → 128.
    return std::uint8_t(std::clamp((v * 255 + max / 2) / max, 0LL, 255LL));
}

std::uint32_t rgb(int r, int g, int b)
{
    const auto clamp = [](int v) { return std::uint32_t(std::clamp(v, 0, 255)); };
    // Packs red into the low byte and blue into the third, the layout compared against colorAt.
    return clamp(r) | clamp(g) << 8 | clamp(b) << 16;
}

// YCbCr to RGB with each weighted product rounded on its own before summing. rgb clamps the sums.
std::uint32_t fromYcc(int y, int cb, int cr)
{
    const auto round = [](float f) { return int(std::nearbyint(f)); };
    const float u = float(cb - 128);
    const float v = float(cr - 128);
    return rgb(y + round(1.402f * v), y - round(0.34413627f * u) - round(0.71413624f * v),
               y + round(1.772f * u));
}

// Fails means decoding must return an error.
enum class Family { Gray, Rgb, Ycc, Fails };

// What the image should look like given the three (or one) colour
// components picked in `order`.
void expectPixels(const TNkDIB& image, const Picture& p, Family family, const std::vector<std::size_t>& order)
{
    ASSERT_EQ(image.width(), p.width);
    ASSERT_EQ(image.height(), p.height);
    if (family == Family::Gray) {
        ASSERT_EQ(image.bitCount(), 8);
        // Gray output is 8-bit with an identity palette: entry i repeats i in all three bytes.
        ASSERT_EQ(image.palette().size(), 256u);
        for (std::uint32_t i = 0; i < 256; ++i)
            ASSERT_EQ(image.palette()[i], i * 0x010101u);
    } else {
        ASSERT_EQ(image.bitCount(), 24);
    }
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            const auto byte = [&](std::size_t i) {
                return int(expectedByte(p.comps[order[i]], p.at(order[i], x, y)));
            };
            // Gray compares the stored index, while the colour families compare colorAt.
            if (family == Family::Gray)
                ASSERT_EQ(image.pixel(x, y), std::uint32_t(byte(0)));
            else if (family == Family::Rgb)
                ASSERT_EQ(image.colorAt(x, y), rgb(byte(0), byte(1), byte(2)));
            else
                ASSERT_EQ(image.colorAt(x, y), fromYcc(byte(0), byte(1), byte(2)));
        }
}

// Components keep their defaults (8-bit, unsigned, full size). At most one component is marked as
// opacity.
Picture picture(int width, int height, OPJ_COLOR_SPACE space, int comps, int alphaIndex = -1)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.space = space;
    p.comps.resize(std::size_t(comps));
    if (alphaIndex >= 0)
        p.comps[std::size_t(alphaIndex)].alpha = true;
    p.fill();
    return p;
}

// ---- colour families ----

struct FamilyCase {
    const char* name;
    OPJ_CODEC_FORMAT format;
    OPJ_COLOR_SPACE space;
    int comps;
    int alphaIndex;
    std::uint32_t enumcs;  // colour box rewritten to this when not 0
    Family family;
    // Square tile size; 0 for a single tile.
    int tile = 0;
};

class Jp2Family : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(Jp2Family, DecodesLosslessImageWithItsColours)
{
    const FamilyCase& c = GetParam();
    // 9 x 7 is not a multiple of the 4-pixel tiles used by the tiled case, so partial tiles get
    // decoded too.
    Picture p = picture(9, 7, c.space, c.comps, c.alphaIndex);
    p.tile = c.tile;
    std::vector<std::uint8_t> bytes = encode(p, c.format);
    ASSERT_FALSE(bytes.empty());
    if (c.enumcs != 0)
        setEnumCs(bytes, c.enumcs);

    const auto image = common::readJp2Family(bytes);
    // A failing case only needs an error whose message starts with "jp2: "; rfind(..., 0) == 0
    // tests for that prefix.
    if (c.family == Family::Fails) {
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().message.rfind("jp2: ", 0), 0u) << image.error().message;
        return;
    }
    ASSERT_TRUE(image) << image.error().message;
    // Colours come from the first three components, and any fourth (opacity) component is not
    // compared.
    expectPixels(*image, p, c.family, {0, 1, 2});
}

// Codestreams have no colour box, so they are judged by component count: one or two read as gray,
// three or four as RGB. A JP2 file whose stated colour space needs more components than it holds
// must fail.
INSTANTIATE_TEST_SUITE_P(
    Jp2Reader, Jp2Family,
    ::testing::Values(
        FamilyCase{"Jp2Gray", OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, 1, -1, 0, Family::Gray},
        FamilyCase{"Jp2GrayWithOpacity", OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, 2, 1, 0, Family::Gray},
        FamilyCase{"Jp2Rgb", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 3, -1, 0, Family::Rgb},
        FamilyCase{"Jp2RgbWithOpacity", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 4, 3, 0, Family::Rgb},
        FamilyCase{"Jp2RgbInTiles", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 3, -1, 0, Family::Rgb, 4},
        FamilyCase{"Jp2Sycc", OPJ_CODEC_JP2, OPJ_CLRSPC_SYCC, 3, -1, 0, Family::Ycc},
        FamilyCase{"Jp2SyccWithOpacity", OPJ_CODEC_JP2, OPJ_CLRSPC_SYCC, 4, 3, 0, Family::Ycc},
        FamilyCase{"Jp2Eycc", OPJ_CODEC_JP2, OPJ_CLRSPC_SYCC, 3, -1, 24, Family::Ycc},
        FamilyCase{"Jp2Cmyk", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 4, -1, 12, Family::Fails},
        FamilyCase{"Jp2CieLab", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 3, -1, 14, Family::Fails},
        FamilyCase{"Jp2RgbWithTwoComponents", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 2, -1, 0, Family::Fails},
        FamilyCase{"Jp2SyccWithTwoComponents", OPJ_CODEC_JP2, OPJ_CLRSPC_SYCC, 2, -1, 0, Family::Fails},
        FamilyCase{"CodestreamOne", OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, 1, -1, 0, Family::Gray},
        FamilyCase{"CodestreamTwo", OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, 2, -1, 0, Family::Gray},
        FamilyCase{"CodestreamThree", OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, 3, -1, 0, Family::Rgb},
        FamilyCase{"CodestreamFour", OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, 4, -1, 0, Family::Rgb}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

// Channel definitions that put the colours in another order than the
// codestream's components; the library reorders them.
struct CdefCase {
    const char* name;
    std::vector<std::uint16_t> entries;  // channel, type, association
    std::vector<std::size_t> order;      // written components read as Y, Cb, Cr
};

class Jp2ChannelDefinitions : public ::testing::TestWithParam<CdefCase> {};

TEST_P(Jp2ChannelDefinitions, PickColoursInTheirDefinedOrder)
{
    const CdefCase& c = GetParam();
    // Four SYCC components, with the fourth marked as opacity, make the encoder write a cdef box
    // with four entries.
    const Picture p = picture(6, 5, OPJ_CLRSPC_SYCC, 4, 3);
    std::vector<std::uint8_t> bytes = encode(p, OPJ_CODEC_JP2);
    const std::size_t cdef = findBox(bytes, "cdef");
    ASSERT_NE(cdef, 0u);
    // cdef contents start with a two-byte count, so +1 is its low byte.
    ASSERT_EQ(bytes.at(cdef + 1), 4) << "four channel definitions";
    // Overwrites every entry after the count, each field two bytes big-endian.
    for (std::size_t i = 0; i < c.entries.size(); ++i)
        putBe(bytes, cdef + 2 + 2 * i, c.entries[i], 2);

    const auto image = common::readJp2Family(bytes);
    ASSERT_TRUE(image) << image.error().message;
    expectPixels(*image, p, Family::Ycc, c.order);
}

// In LumaSecond, channel 0 is associated with Cb, channel 1 with Y and channel 2 with Cr, so Y, Cb
// and Cr are components 1, 0 and 2. In OpacityFirst, channel 0 is opacity and the colours are 1, 2
// and 3.
INSTANTIATE_TEST_SUITE_P(
    Jp2Reader, Jp2ChannelDefinitions,
    ::testing::Values(CdefCase{"LumaSecond", {0, 0, 2, 1, 0, 1, 2, 0, 3, 3, 1, 0}, {1, 0, 2}},
                      CdefCase{"OpacityFirst", {0, 1, 0, 1, 0, 1, 2, 0, 2, 3, 0, 3}, {1, 2, 3}}),
    [](const ::testing::TestParamInfo<CdefCase>& info) { return std::string(info.param.name); });

// A palette (pclr) with a component mapping (cmap) turns one index
// component into three colour components.
TEST(Jp2Reader, PaletteIndexesBecomeColours)
{
    const std::vector<std::vector<std::uint8_t>> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
    Picture p = picture(5, 3, OPJ_CLRSPC_SRGB, 1);
    // Indexes cycle through the four palette entries as i * 7 % 4: 0, 3, 2, 1, ...
    for (std::size_t i = 0; i < p.comps[0].samples.size(); ++i)
        p.comps[0].samples[i] = int(i * 7 % palette.size());
    std::vector<std::uint8_t> bytes = encode(p, OPJ_CODEC_JP2);
    addPalette(bytes, palette);

    const auto image = common::readJp2Family(bytes);
    ASSERT_TRUE(image) << image.error().message;
    ASSERT_EQ(image->bitCount(), 24);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto& c = palette[std::size_t(p.at(0, x, y))];
            EXPECT_EQ(image->colorAt(x, y), rgb(c[0], c[1], c[2])) << "pixel " << x << "," << y;
        }
}

// Worked by hand from the weights; Cb 253 and 3 give 1.772 * +-125 =
// +-221.5 exactly, rounded to +-222.
TEST(Jp2Reader, YccWeightsAreRoundedProducts)
{
    // Second triple: u = 125 and v = 0, so R = 10, G = 10 - round(43.02) = -33, clamped to 0, and
    // B = 10 + 222 = 232.
    const std::vector<std::array<int, 3>> ycc = {{128, 128, 128}, {10, 253, 128}, {250, 3, 128}, {100, 128, 255}};
    const std::vector<std::uint32_t> expected = {rgb(128, 128, 128), rgb(10, 0, 232), rgb(250, 255, 28),
                                                 rgb(255, 9, 100)};
    // 2 x 2, so the four sample indexes map to the pixels in row order.
    Picture p = picture(2, 2, OPJ_CLRSPC_SYCC, 3);
    for (std::size_t i = 0; i < ycc.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
            p.comps[k].samples[i] = ycc[i][k];
    const auto image = common::readJp2Family(encode(p, OPJ_CODEC_JP2));
    ASSERT_TRUE(image) << image.error().message;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(image->colorAt(i % 2, i / 2), expected[std::size_t(i)]) << "pixel " << i;
}

// ---- subsampled chroma ----

struct SubsamplingCase {
    const char* name;
    int width, height, x0, y0, dx, dy;
};

class Jp2Subsampling : public ::testing::TestWithParam<SubsamplingCase> {};

TEST_P(Jp2Subsampling, WidensChromaByRepetition)
{
    const SubsamplingCase& c = GetParam();
    // Only Cb and Cr are subsampled; Y stays full size.
    Picture p;
    p.x0 = c.x0;
    p.y0 = c.y0;
    p.width = c.width;
    p.height = c.height;
    p.space = OPJ_CLRSPC_SYCC;
    p.comps.resize(3);
    for (std::size_t k = 1; k < 3; ++k) {
        p.comps[k].dx = c.dx;
        p.comps[k].dy = c.dy;
    }
    p.fill();
    const auto image = common::readJp2Family(encode(p, OPJ_CODEC_JP2));
    ASSERT_TRUE(image) << image.error().message;
    // expectPixels fetches the covering chroma sample through Picture::at, so each chroma sample
    // must repeat over its dx by dy block.
    expectPixels(*image, p, Family::Ycc, {0, 1, 2});
}

// Odd sizes leave a partial last block, and odd origins shift which pixels share a chroma sample.
INSTANTIATE_TEST_SUITE_P(Jp2Reader, Jp2Subsampling,
                         ::testing::Values(SubsamplingCase{"Even420", 8, 6, 0, 0, 2, 2},
                                           SubsamplingCase{"Odd420", 7, 5, 0, 0, 2, 2},
                                           SubsamplingCase{"Odd420AtOddOrigin", 7, 5, 1, 1, 2, 2},
                                           SubsamplingCase{"ThreeByTwoAtOrigin4x3", 8, 7, 4, 3, 3, 2}),
                         [](const ::testing::TestParamInfo<SubsamplingCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- precision ----

struct PrecisionCase {
    const char* name;
    int prec;
    bool sgnd;
    std::vector<int> samples;
    std::vector<int> bytes;
};

class Jp2Precision : public ::testing::TestWithParam<PrecisionCase> {};

TEST_P(Jp2Precision, ScalesSamplesToBytesWithRounding)
{
    const PrecisionCase& c = GetParam();
    // Row 0 holds the samples and row 1 the same samples reversed, so each value is checked at two
    // positions.
    Picture p = picture(int(c.samples.size()), 2, OPJ_CLRSPC_GRAY, 1);
    p.comps[0].prec = c.prec;
    p.comps[0].sgnd = c.sgnd;
    p.comps[0].samples = c.samples;
    p.comps[0].samples.insert(p.comps[0].samples.end(), c.samples.rbegin(), c.samples.rend());
    const auto image = common::readJp2Family(encode(p, OPJ_CODEC_JP2));
    ASSERT_TRUE(image) << image.error().message;
    const int n = int(c.bytes.size());
    for (int x = 0; x < n; ++x) {
        EXPECT_EQ(image->pixel(x, 0), std::uint32_t(c.bytes[std::size_t(x)])) << "sample " << c.samples[std::size_t(x)];
        EXPECT_EQ(image->pixel(n - 1 - x, 1), std::uint32_t(c.bytes[std::size_t(x)]));
    }
}

// The expected bytes follow expectedByte's rounding. For 12-bit, 8 → 4087/4095 = 0 and 9 →
// 4342/4095 = 1. For 16-bit, 128 gives 0 and 129 gives 1.
INSTANTIATE_TEST_SUITE_P(
    Jp2Reader, Jp2Precision,
    ::testing::Values(
        PrecisionCase{"OneBit", 1, false, {0, 1}, {0, 255}},
        PrecisionCase{"EightBitSigned", 8, true, {-128, -1, 0, 127}, {0, 127, 128, 255}},
        PrecisionCase{"TwelveBit", 12, false, {0, 1, 8, 9, 2047, 2048, 4094, 4095}, {0, 0, 0, 1, 127, 128, 255, 255}},
        PrecisionCase{"TwelveBitSigned", 12, true, {-2048, -1, 0, 2047}, {0, 127, 128, 255}},
        PrecisionCase{"SixteenBit", 16, false, {0, 128, 129, 32768, 65535}, {0, 0, 1, 128, 255}}),
    [](const ::testing::TestParamInfo<PrecisionCase>& info) { return std::string(info.param.name); });

// ---- limits and damage ----

struct SizeCase {
    const char* name;
    std::uint32_t width, height, tileWidth, tileHeight;
};

class Jp2Oversized : public ::testing::TestWithParam<SizeCase> {};

// The codestream's size fields claim a huge image or tile grid; it must be
// refused from the header, before the decoder sets anything up.
TEST_P(Jp2Oversized, IsRefusedFromTheHeader)
{
    const SizeCase& c = GetParam();
    // A 4 x 4 codestream whose size fields are overwritten, leaving the coded data for the old
    // size.
    std::vector<std::uint8_t> bytes = encode(picture(4, 4, OPJ_CLRSPC_UNSPECIFIED, 1), OPJ_CODEC_J2K);
    setSize(bytes, 0, c.width, c.height, c.tileWidth, c.tileHeight);
    const auto image = common::readJp2Family(bytes);
    ASSERT_FALSE(image);
    // The error must be TooLarge, not a generic decode failure.
    EXPECT_EQ(image.error().code, ErrorCode::TooLarge) << image.error().message;
}

// The tile-grid case asks for 1 x 1 tiles over 2000 x 30, which is 60000 tiles. The last case uses
// sizes whose product overflows 32 bits.
INSTANTIATE_TEST_SUITE_P(Jp2Reader, Jp2Oversized,
                         ::testing::Values(SizeCase{"Wide", 70000, 4, 70000, 4}, SizeCase{"Tall", 4, 70000, 4, 70000},
                                           SizeCase{"ManyPixels", 20000, 20000, 20000, 20000},
                                           SizeCase{"LargeForItsData", 8192, 8192, 8192, 8192},
                                           SizeCase{"HugeTileGridSetUpWhileReadingHeader", 2000, 30, 1, 1},
                                           SizeCase{"SizesNear4GOverflowSampleCount", 0xF6000000, 0xA3000000,
                                                    0xF6000000, 0xA3000000}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// Each palette channel is a full-size component once decoded: 1024 x 1024
// indexes through 255 channels are 2^28 samples, far too many for the data.
TEST(Jp2Reader, PaletteChannelsCountTowardsTheLimit)
{
    std::vector<std::uint8_t> bytes = encode(picture(4, 4, OPJ_CLRSPC_SRGB, 1), OPJ_CODEC_JP2);
    // 255 channels, with a single palette entry of all zeros.
    addPalette(bytes, {std::vector<std::uint8_t>(255, 0)});
    ASSERT_TRUE(common::readJp2Family(bytes)) << "the palette itself is fine";
    // Only the codestream's stated size changes; findBox("jp2c") points at the start of the
    // codestream.
    setSize(bytes, findBox(bytes, "jp2c"), 1024, 1024, 1024, 1024);
    const auto image = common::readJp2Family(bytes);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().code, ErrorCode::TooLarge) << image.error().message;
}

TEST(Jp2Reader, TruncatedFilesFail)
{
    for (const OPJ_CODEC_FORMAT format : {OPJ_CODEC_JP2, OPJ_CODEC_J2K}) {
        const std::vector<std::uint8_t> bytes = encode(picture(9, 7, OPJ_CLRSPC_SRGB, 3), format);
        ASSERT_FALSE(bytes.empty());
        // Cuts start at 4 bytes and step by 7, always short of the full length, so every input is
        // a strict prefix of the file.
        for (std::size_t cut = 4; cut < bytes.size(); cut += 7) {
            SCOPED_TRACE("format " + std::to_string(int(format)) + ", first " + std::to_string(cut) + " bytes");
            const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
            EXPECT_FALSE(common::readJp2Family(part));
        }
    }
}

// ---- dispatch by content ----

TEST(Jp2Reader, KindIsToldByContentNotByName)
{
    testsupport::TempDir dir;
    const Picture p = picture(5, 3, OPJ_CLRSPC_SRGB, 3);
    const std::vector<std::uint8_t> jp2 = encode(p, OPJ_CODEC_JP2);
    const std::vector<std::uint8_t> j2k = encode(p, OPJ_CODEC_J2K);
    // A binary PGM, 2 x 1 pixels at maxval 255.
    const std::string pgm = "P5 2 1 255\n\x10\x20";
    struct Named {
        std::string name;
        std::string bytes;
        int bitCount;
    };
    // Names and contents are mismatched: JP2 and codestream bytes under each other's and foreign
    // extensions, and the PGM under JPEG 2000 extensions. The colour files must decode to the
    // picture, and the PGM must equal readPnm's result.
    const std::vector<Named> files = {
        {"a.ras", std::string(jp2.begin(), jp2.end()), 24}, {"b.mis", std::string(j2k.begin(), j2k.end()), 24},
        {"c.jp2", std::string(j2k.begin(), j2k.end()), 24}, {"d.jpc", std::string(jp2.begin(), jp2.end()), 24},
        {"e.jpc", pgm, 8},                                 {"f.ras", pgm, 8},
    };
    for (const Named& f : files) {
        SCOPED_TRACE(f.name);
        dir.write(f.name, f.bytes);
        const auto image = common::readJp2FamilyFile(dir.file(f.name));
        ASSERT_TRUE(image) << image.error().message;
        EXPECT_EQ(image->bitCount(), f.bitCount);
        if (f.bitCount == 24)
            expectPixels(*image, p, Family::Rgb, {0, 1, 2});
        else
            EXPECT_EQ(*image, *common::readPnm(std::span(reinterpret_cast<const std::uint8_t*>(pgm.data()), pgm.size())));
    }
}

TEST(Jp2Reader, OtherContentFails)
{
    testsupport::TempDir dir;
    // A Sun raster header: magic, 2 x 2, 8 bits, 4 bytes of data, standard
    // type, no colour map.
    const std::string sunRaster("\x59\xA6\x6A\x95\0\0\0\x02\0\0\0\x02\0\0\0\x08\0\0\0\x04\0\0\0\x01\0\0\0\0\0\0\0\0"
                                "\x01\x02\x00\x00",
                                36);
    // None of these is JPEG 2000 or PNM by content, and each must fail with a "jp2: " message.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"sun.ras", sunRaster},
        {"empty.jp2", ""},
        {"short.jp2", "\0\0\0\x0C\x6A\x50"s},
        {"box.jpc", "\0\0\0\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0B"s},
        {"text.pnm", "hello"},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        dir.write(name, bytes);
        const auto image = common::readJp2FamilyFile(dir.file(name));
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().message.rfind("jp2: ", 0), 0u) << image.error().message;
    }
    // A missing file gives IoError rather than a format error.
    const auto missing = common::readJp2FamilyFile(dir.file("missing.jp2"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::IoError);
}

} // namespace
