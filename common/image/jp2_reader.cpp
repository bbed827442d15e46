// SPDX-License-Identifier: MIT
// readJp2Family: format detection by content, JPEG 2000 decoding through
// OpenJPEG and the conversion of its components to a TNkDIB.

#include "common/image/jp2_reader.h"

#include "common/image/openjpeg_support.h"
#include "common/platform/files.h"
#include "common/image/pnm_reader.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

namespace common {

namespace {

using detail::CodecPtr;
using detail::ImagePtr;
using detail::StreamPtr;

constexpr std::array<std::uint8_t, 12> kJp2Signature{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                                     0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::array<std::uint8_t, 4> kCodestreamStart{0xFF, 0x4F, 0xFF, 0x51};

// Decoding work and memory grow with the number of samples (OpenJPEG holds
// 4 bytes per sample, palette channels included). Up to 2^24 samples are
// decoded whatever the data size; above that at most 1024 samples per byte
// of input, so a tiny file cannot claim a huge image. No image has more
// than 4 full-size components' worth of samples.
constexpr std::int64_t kFreeSamples = std::int64_t(1) << 24;
constexpr std::int64_t kSamplesPerByte = 1024;
constexpr std::int64_t kMaxSamples = 4 * TNkDIB::kMaxPixels;

// OpenJPEG sets up a few KiB for every component of every tile while it
// reads the header: allow 4096 tile-components, more only for images with
// on average at least 64 x 64 samples per tile-component.
constexpr std::int64_t kFreeTileComponents = 4096;
constexpr std::int64_t kSamplesPerTileComponent = 4096;

// Largest file readJp2FamilyFile loads: a 16-bit binary PPM of kMaxPixels
// is 1.5 GiB.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 31;

Error fail(ErrorCode code, const std::string& text)
{
    return makeError(code, "jp2: " + text);
}

bool startsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool isPnm(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6';
}

// OpenJPEG reads the input through these callbacks; position stays within
// 0..size.
struct MemoryInput {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    // A mapped file whose pages are given back behind the reading position
    // (the decoder keeps its own copy of what it read).
    MappedFile* mapped = nullptr;
};

OPJ_SIZE_T readInput(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* in = static_cast<MemoryInput*>(user);
    const std::size_t n = std::min<std::size_t>(count, in->bytes.size() - in->pos);
    if (n == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    std::memcpy(buffer, in->bytes.data() + in->pos, n);
    in->pos += n;
    if (in->mapped != nullptr)
        in->mapped->release(in->pos);
    return n;
}

OPJ_OFF_T skipInput(OPJ_OFF_T count, void* user)
{
    auto* in = static_cast<MemoryInput*>(user);
    if (count >= 0) {
        const std::size_t left = in->bytes.size() - in->pos;
        if (left == 0)
            return -1;
        const std::size_t n = std::min<std::uint64_t>(std::uint64_t(count), left);
        in->pos += n;
        return OPJ_OFF_T(n);
    }
    const std::size_t back = std::min<std::uint64_t>(std::uint64_t(-(count + 1)) + 1, in->pos);
    in->pos -= back;
    return -OPJ_OFF_T(back);
}

OPJ_BOOL seekInput(OPJ_OFF_T offset, void* user)
{
    auto* in = static_cast<MemoryInput*>(user);
    if (offset < 0 || std::uint64_t(offset) > in->bytes.size())
        return OPJ_FALSE;
    in->pos = std::size_t(offset);
    return OPJ_TRUE;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b)
{
    return (a + b - 1) / b;
}

std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) << 8 | b[at + 1];
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at)
{
    return be16(b, at) << 16 | be16(b, at + 2);
}

// What the main header asks of the decoder, counted before OpenJPEG sees it.
struct Demand {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t samples = 0;          // all components, palette channels included
    std::int64_t tileComponents = 0;
};

Result<void> checkDemand(const Demand& d, std::size_t inputSize)
{
    if (d.width > TNkDIB::kMaxSide || d.height > TNkDIB::kMaxSide || d.width * d.height > TNkDIB::kMaxPixels)
        return fail(ErrorCode::TooLarge,
                    "image too large (" + std::to_string(d.width) + " x " + std::to_string(d.height) + ")");
    if (d.samples > kMaxSamples)
        return fail(ErrorCode::TooLarge, "too many components");
    if (d.samples > kFreeSamples && d.samples / kSamplesPerByte > std::int64_t(inputSize))
        return fail(ErrorCode::TooLarge, "image too large for its data");
    if (d.tileComponents > kFreeTileComponents + d.samples / kSamplesPerTileComponent)
        return fail(ErrorCode::TooLarge, "too many tiles");
    return {};
}

// Number of samples of a component with the given subsampling between
// the image corners x0..x1 (one axis).
std::int64_t samplesAlong(std::int64_t x0, std::int64_t x1, std::int64_t step)
{
    return ceilDiv(x1, step) - ceilDiv(x0, step);
}

// The image and tile size marker that follows the start of a codestream.
Result<Demand> scanSiz(std::span<const std::uint8_t> cs, std::int64_t paletteChannels)
{
    if (cs.size() < 42 || !startsWith(cs, kCodestreamStart))
        return fail(ErrorCode::BadFormat, "no image size marker");
    const std::uint32_t components = be16(cs, 40);
    if (components == 0 || be16(cs, 4) != 38 + 3 * components || cs.size() < 42 + 3 * std::size_t(components))
        return fail(ErrorCode::BadFormat, "bad image size marker");
    const std::int64_t x1 = be32(cs, 8), y1 = be32(cs, 12), x0 = be32(cs, 16), y0 = be32(cs, 20);
    const std::int64_t tileW = be32(cs, 24), tileH = be32(cs, 28), tileX0 = be32(cs, 32), tileY0 = be32(cs, 36);
    if (x1 <= x0 || y1 <= y0 || tileW == 0 || tileH == 0 || tileX0 > x0 || tileY0 > y0 || tileX0 + tileW <= x0
        || tileY0 + tileH <= y0)
        return fail(ErrorCode::BadFormat, "bad image or tile size");

    Demand d;
    d.width = x1 - x0;
    d.height = y1 - y0;
    if (d.width > TNkDIB::kMaxSide || d.height > TNkDIB::kMaxSide)
        return d;  // refused by its size; the counts below could overflow
    for (std::size_t i = 0; i < components; ++i) {
        const std::int64_t dx = cs[42 + 3 * i + 1];
        const std::int64_t dy = cs[42 + 3 * i + 2];
        if (dx == 0 || dy == 0)
            return fail(ErrorCode::BadFormat, "bad component subsampling");
        d.samples += samplesAlong(x0, x1, dx) * samplesAlong(y0, y1, dy);
    }
    d.samples += paletteChannels * d.width * d.height;
    d.tileComponents = ceilDiv(x1 - tileX0, tileW) * ceilDiv(y1 - tileY0, tileH) * components;
    return d;
}

// A box of a JP2 file: its type and contents [content, end).
struct Box {
    std::uint32_t type = 0;
    std::size_t content = 0;
    std::size_t end = 0;
};

constexpr std::uint32_t boxType(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16
        | std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint8_t(name[3]);
}

// The box at pos, which must end by limit; nothing when it does not fit.
std::optional<Box> boxAt(std::span<const std::uint8_t> b, std::size_t pos, std::size_t limit)
{
    if (limit < pos || limit - pos < 8)
        return std::nullopt;
    std::uint64_t length = be32(b, pos);
    std::size_t header = 8;
    if (length == 1) {
        if (limit - pos < 16)
            return std::nullopt;
        length = std::uint64_t(be32(b, pos + 8)) << 32 | be32(b, pos + 12);
        header = 16;
    } else if (length == 0) {
        length = limit - pos;
    }
    if (length < header || length > limit - pos)
        return std::nullopt;
    return Box{be32(b, pos + 4), pos + header, pos + std::size_t(length)};
}

// Walks the top-level boxes up to the codestream, counting the channels a
// palette adds, then reads the codestream's size marker.
Result<Demand> scanJp2(std::span<const std::uint8_t> b)
{
    std::int64_t paletteChannels = 0;
    std::size_t pos = 0;
    while (pos < b.size()) {
        // The codestream box may claim more than the file holds; the
        // decoder finds out where the data really ends.
        std::optional<Box> box = boxAt(b, pos, b.size());
        if (!box && b.size() - pos >= 8 && be32(b, pos + 4) == boxType("jp2c") && be32(b, pos) >= 8)
            box = Box{boxType("jp2c"), pos + 8, b.size()};
        if (!box)
            return fail(ErrorCode::BadFormat, "damaged box structure");
        if (box->type == boxType("jp2c"))
            return scanSiz(b.subspan(box->content, box->end - box->content), paletteChannels);
        if (box->type == boxType("jp2h")) {
            for (std::size_t sub = box->content; sub < box->end;) {
                const std::optional<Box> inner = boxAt(b, sub, box->end);
                if (!inner)
                    return fail(ErrorCode::BadFormat, "damaged header box");
                if (inner->type == boxType("pclr") && inner->end - inner->content >= 3)
                    paletteChannels += b[inner->content + 2];
                sub = inner->end;
            }
        }
        pos = box->end;
    }
    return fail(ErrorCode::BadFormat, "no codestream");
}

enum class Family { Gray, Rgb, YCbCr };

Result<Family> familyOf(const opj_image_t& image)
{
    switch (image.color_space) {
    case OPJ_CLRSPC_GRAY:
        return Family::Gray;
    case OPJ_CLRSPC_SRGB:
        return Family::Rgb;
    case OPJ_CLRSPC_SYCC:
    case OPJ_CLRSPC_EYCC:
        return Family::YCbCr;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:
        // OpenJPEG marks a CIELab colour box by an ICC buffer of length 0.
        if (image.icc_profile_buf != nullptr && image.icc_profile_len == 0)
            return fail(ErrorCode::Unsupported, "unsupported colour space CIELab");
        return image.numcomps <= 2 ? Family::Gray : Family::Rgb;
    default:
        return fail(ErrorCode::Unsupported,
                    "unsupported colour space " + std::to_string(int(image.color_space)));
    }
}

// Sample value to byte: scaled from 0..maximum with rounding; an 8-bit
// sample is taken as it is.
std::uint8_t toByte(std::int64_t value, std::int64_t maximum)
{
    if (maximum == 255)
        return std::uint8_t(value);
    if (value <= 0)
        return 0;
    const std::int64_t scaled = (value * 255 + maximum / 2) / maximum;
    return std::uint8_t(std::min<std::int64_t>(scaled, 255));
}

// Writes one component into byte `channel` of every pixel (pixel size
// `step`: 1 or 3). Component sample (i, j) sits on the reference grid at
// ((comp.x0 + i) * dx, (comp.y0 + j) * dy) and fills dx columns and dy
// rows from there; image pixels before the first sample or past the last
// take the nearest one.
Result<void> placeComponent(const opj_image_t& image, const opj_image_comp_t& comp, TNkDIB& out,
                            int channel, int step)
{
    if (comp.data == nullptr || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0)
        return fail(ErrorCode::BadFormat, "component without samples");
    if (comp.prec > 32)
        return fail(ErrorCode::Unsupported, "component precision " + std::to_string(comp.prec));

    const std::int64_t maximum = comp.prec == 0 ? 1 : (std::int64_t(1) << comp.prec) - 1;
    // Signed samples are moved up by half the range: 0 becomes mid-gray.
    const std::int64_t offset = comp.sgnd && comp.prec > 0 ? std::int64_t(1) << (comp.prec - 1) : 0;

    const auto sampleIndex = [](std::int64_t imagePos, std::uint32_t step, std::uint32_t compOrigin,
                                std::uint32_t count) {
        const std::int64_t i = (imagePos / step) - compOrigin;
        return std::size_t(std::clamp<std::int64_t>(i, 0, std::int64_t(count) - 1));
    };

    std::vector<std::size_t> columns(std::size_t(out.width()));
    for (int x = 0; x < out.width(); ++x)
        columns[std::size_t(x)] = sampleIndex(std::int64_t(image.x0) + x, comp.dx, comp.x0, comp.w);

    for (int y = 0; y < out.height(); ++y) {
        const std::size_t row = sampleIndex(std::int64_t(image.y0) + y, comp.dy, comp.y0, comp.h);
        const OPJ_INT32* samples = comp.data + row * comp.w;
        std::uint8_t* dst = out.scanLine(y) + channel;
        for (int x = 0; x < out.width(); ++x, dst += step)
            *dst = toByte(std::int64_t(samples[columns[std::size_t(x)]]) + offset, maximum);
    }
    return {};
}

struct YccTables {
    std::array<int, 256> crToRed{};
    std::array<int, 256> cbToBlue{};
    std::array<int, 256> crToGreen{};
    std::array<int, 256> cbToGreen{};
};

// Built in single precision, halves rounded to even.
const YccTables& yccTables()
{
    static const YccTables tables = [] {
        YccTables t;
        for (int i = 0; i < 256; ++i) {
            const float x = float(i - 128);
            t.crToRed[std::size_t(i)] = int(std::nearbyint(1.402f * x));
            t.cbToBlue[std::size_t(i)] = int(std::nearbyint(1.772f * x));
            t.crToGreen[std::size_t(i)] = -int(std::nearbyint(0.71413624f * x));
            t.cbToGreen[std::size_t(i)] = -int(std::nearbyint(0.34413627f * x));
        }
        return t;
    }();
    return tables;
}

std::uint8_t clampByte(int value)
{
    return std::uint8_t(std::clamp(value, 0, 255));
}

// Pixels hold Y, Cb, Cr in bytes 0, 1, 2; they become blue, green, red.
void convertYCbCr(TNkDIB& image)
{
    const YccTables& t = yccTables();
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 3) {
            const int luma = p[0];
            const std::size_t cb = p[1];
            const std::size_t cr = p[2];
            p[0] = clampByte(luma + t.cbToBlue[cb]);
            p[1] = clampByte(luma + t.cbToGreen[cb] + t.crToGreen[cr]);
            p[2] = clampByte(luma + t.crToRed[cr]);
        }
    }
}

std::vector<std::uint32_t> grayPalette()
{
    std::vector<std::uint32_t> palette(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        palette[i] = i | i << 8 | i << 16;
    return palette;
}

// The first component marked as opacity (plain or premultiplied), or null.
const opj_image_comp_t* opacityComponent(const opj_image_t& image)
{
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i)
        if (image.comps[i].alpha != 0)
            return &image.comps[i];
    return nullptr;
}

// The opacity component as one byte a pixel, rows top first; empty when
// every pixel is opaque. Colours stored premultiplied (cdef type 2) are
// divided back out of the image.
Result<std::vector<std::uint8_t>> opacityPlane(const opj_image_t& image, const opj_image_comp_t& comp, TNkDIB& out)
{
    TNkDIB plane(out.width(), out.height(), 8);
    if (Result<void> placed = placeComponent(image, comp, plane, 0, 1); !placed)
        return placed.error();
    const std::size_t width = std::size_t(out.width());
    std::vector<std::uint8_t> alpha(width * std::size_t(out.height()));
    for (int y = 0; y < out.height(); ++y)
        std::copy(plane.scanLine(y), plane.scanLine(y) + width, alpha.begin() + std::ptrdiff_t(std::size_t(y) * width));
    if (std::all_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a == 255; }))
        return std::vector<std::uint8_t>();
    if (comp.alpha == 2) {
        const int step = out.bitCount() / 8;
        for (int y = 0; y < out.height(); ++y) {
            std::uint8_t* p = out.scanLine(y);
            const std::uint8_t* a = alpha.data() + std::size_t(y) * width;
            for (std::size_t x = 0; x < width * std::size_t(step); ++x)
                p[x] = a[x / std::size_t(step)] == 0
                           ? 0
                           : std::uint8_t(std::min(255u, (unsigned(p[x]) * 255 + a[x / std::size_t(step)] / 2) /
                                                             a[x / std::size_t(step)]));
        }
    }
    return alpha;
}

Result<Jp2Picture> withOpacity(const opj_image_t& image, TNkDIB out)
{
    Jp2Picture picture;
    if (const opj_image_comp_t* opacity = opacityComponent(image)) {
        Result<std::vector<std::uint8_t>> alpha = opacityPlane(image, *opacity, out);
        if (!alpha)
            return alpha.error();
        picture.alpha = std::move(alpha).value();
    }
    picture.image = std::move(out);
    return picture;
}

Result<Jp2Picture> toPicture(const opj_image_t& image)
{
    if (image.x1 <= image.x0 || image.y1 <= image.y0 || image.x1 - image.x0 > OPJ_UINT32(TNkDIB::kMaxSide)
        || image.y1 - image.y0 > OPJ_UINT32(TNkDIB::kMaxSide)
        || std::int64_t(image.x1 - image.x0) * (image.y1 - image.y0) > TNkDIB::kMaxPixels)
        return fail(ErrorCode::BadFormat, "decoded image size out of range");
    const Result<Family> family = familyOf(image);
    if (!family)
        return family.error();

    // Colour components in order; opacity and other marked channels skipped.
    std::vector<const opj_image_comp_t*> colour;
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i)
        if (image.comps[i].alpha == 0)
            colour.push_back(&image.comps[i]);
    const std::size_t needed = *family == Family::Gray ? 1 : 3;
    if (colour.size() < needed)
        return fail(ErrorCode::BadFormat, "missing colour components (" + std::to_string(colour.size())
                                              + " of " + std::to_string(needed) + ")");

    const int width = int(image.x1 - image.x0);
    const int height = int(image.y1 - image.y0);
    if (*family == Family::Gray) {
        TNkDIB out(width, height, 8);
        out.setPalette(grayPalette());
        if (Result<void> placed = placeComponent(image, *colour[0], out, 0, 1); !placed)
            return placed.error();
        return withOpacity(image, std::move(out));
    }

    TNkDIB out(width, height, 24);
    // RGB goes to bytes 2, 1, 0 (blue first in memory); Y, Cb, Cr to 0, 1, 2.
    const std::array<int, 3> channels = *family == Family::Rgb ? std::array<int, 3>{2, 1, 0}
                                                               : std::array<int, 3>{0, 1, 2};
    for (std::size_t c = 0; c < 3; ++c)
        if (Result<void> placed = placeComponent(image, *colour[c], out, channels[c], 3); !placed)
            return placed.error();
    if (*family == Family::YCbCr)
        convertYCbCr(out);
    return withOpacity(image, std::move(out));
}

// Above this many pixels a picture is decoded in bands of kBandRows rows:
// OpenJPEG keeps 4 bytes a sample of what it decodes, so a whole 4096^2
// colour picture would take four times the picture on top of it.
constexpr std::int64_t kBandedPixels = std::int64_t(4) << 20;
constexpr OPJ_UINT32 kBandRows = 128;

// One decoder over the codestream: the header read, then the whole picture
// or one area of it.
class Decoder {
public:
    Decoder(std::span<const std::uint8_t> bytes, OPJ_CODEC_FORMAT format, MappedFile* mapped)
        : m_input{bytes, 0, mapped}, m_format(format)
    {
        if (mapped != nullptr)
            mapped->rewind();
    }

    Result<void> readHeader()
    {
        m_codec.reset(opj_create_decompress(m_format));
        if (!m_codec)
            return fail(ErrorCode::Unsupported, "cannot create the decoder");
        detail::setOpenJpegHandlers(m_codec.get(), &m_firstError);
        // Palette (pclr) and channel definitions (cdef) are applied by the
        // library: colour channels come first, opacity is marked as alpha.
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(m_codec.get(), &parameters) || !opj_decoder_set_strict_mode(m_codec.get(), OPJ_TRUE))
            return fail(ErrorCode::Unsupported, "cannot set up the decoder");
        // Code-blocks are decoded on every core (a library without thread
        // support decodes on this one).
        (void)opj_codec_set_threads(m_codec.get(), int(std::max(1u, std::thread::hardware_concurrency())));
        m_stream.reset(opj_stream_create(64 * 1024, OPJ_TRUE));
        if (!m_stream)
            return fail(ErrorCode::Unsupported, "cannot create the input stream");
        opj_stream_set_user_data(m_stream.get(), &m_input, nullptr);
        opj_stream_set_user_data_length(m_stream.get(), m_input.bytes.size());
        opj_stream_set_read_function(m_stream.get(), readInput);
        opj_stream_set_skip_function(m_stream.get(), skipInput);
        opj_stream_set_seek_function(m_stream.get(), seekInput);
        opj_image_t* raw = nullptr;
        const bool headerRead = opj_read_header(m_stream.get(), m_codec.get(), &raw);
        m_image.reset(raw);
        if (!headerRead || !m_image)
            return failure("cannot read the header");
        return {};
    }

    // The whole picture.
    Result<void> decode()
    {
        if (!opj_decode(m_codec.get(), m_stream.get(), m_image.get()) ||
            !opj_end_decompress(m_codec.get(), m_stream.get()))
            return failure("cannot decode the image");
        return {};
    }

    // One band of a single-tile picture; the decoder keeps what it read for
    // the next band, and ends after the last.
    Result<void> decodeArea(OPJ_UINT32 top, OPJ_UINT32 bottom, bool last)
    {
        if (!opj_set_decode_area(m_codec.get(), m_image.get(), OPJ_INT32(m_image->x0), OPJ_INT32(top),
                                 OPJ_INT32(m_image->x1), OPJ_INT32(bottom)))
            return failure("cannot decode the image");
        if (!opj_decode(m_codec.get(), m_stream.get(), m_image.get()))
            return failure("cannot decode the image");
        if (last && !opj_end_decompress(m_codec.get(), m_stream.get()))
            return failure("cannot decode the image");
        return {};
    }

    const opj_image_t& image() const { return *m_image; }

    // Whether the codestream has one tile (bands are decoded only then).
    bool singleTile() const
    {
        opj_codestream_info_v2_t* info = opj_get_cstr_info(m_codec.get());
        if (info == nullptr)
            return false;
        const bool one = info->tw == 1 && info->th == 1;
        opj_destroy_cstr_info(&info);
        return one;
    }

private:
    Error failure(const char* what) const
    {
        return fail(ErrorCode::BadFormat, m_firstError.empty() ? std::string(what) : m_firstError);
    }

    MemoryInput m_input;
    OPJ_CODEC_FORMAT m_format;
    std::string m_firstError;
    CodecPtr m_codec;
    StreamPtr m_stream;
    ImagePtr m_image;
};

Result<Jp2Picture> decodeJpeg2000(std::span<const std::uint8_t> bytes, OPJ_CODEC_FORMAT format,
                                  MappedFile* mapped = nullptr)
{
    // OpenJPEG allocates for the whole header as it reads it: refuse
    // oversized images and tile grids first.
    const Result<Demand> demand = format == OPJ_CODEC_JP2 ? scanJp2(bytes) : scanSiz(bytes, 0);
    if (!demand)
        return demand.error();
    if (Result<void> fits = checkDemand(*demand, bytes.size()); !fits)
        return fits.error();

    Decoder whole(bytes, format, mapped);
    if (Result<void> header = whole.readHeader(); !header)
        return header.error();
    const opj_image_t& bounds = whole.image();
    const std::int64_t pixels = std::int64_t(bounds.x1 - bounds.x0) * std::int64_t(bounds.y1 - bounds.y0);
    if (bounds.x1 <= bounds.x0 || bounds.y1 <= bounds.y0 || pixels <= kBandedPixels ||
        bounds.y1 - bounds.y0 < 2 * kBandRows || !whole.singleTile()) {
        if (Result<void> decoded = whole.decode(); !decoded)
            return decoded.error();
        return toPicture(whole.image());
    }

    // Band by band into the whole picture: one decoder, which keeps the
    // codestream it read and decodes one area after the other.
    const OPJ_UINT32 top = bounds.y0;
    const OPJ_UINT32 bottom = bounds.y1;
    Jp2Picture out;
    bool anyAlpha = false;
    for (OPJ_UINT32 y = top; y < bottom; y += kBandRows) {
        const OPJ_UINT32 end = std::min<OPJ_UINT32>(bottom, y + kBandRows);
        if (Result<void> decoded = whole.decodeArea(y, end, end == bottom); !decoded)
            return decoded.error();
        Result<Jp2Picture> part = toPicture(whole.image());
        if (!part)
            return part.error();
        if (part->image.height() != int(end - y))
            return fail(ErrorCode::BadFormat, "decoded band of the wrong size");
        if (y == top) {
            out.image = TNkDIB(part->image.width(), int(bottom - top), part->image.bitCount());
            if (part->image.isIndexed())
                out.image.setPalette(part->image.palette());
        } else if (part->image.width() != out.image.width() || part->image.bitCount() != out.image.bitCount()) {
            return fail(ErrorCode::BadFormat, "decoded bands differ");
        }
        const std::size_t rowBytes = TNkDIB::rowBytesFor(out.image.width(), out.image.bitCount());
        for (int r = 0; r < part->image.height(); ++r)
            std::memcpy(out.image.scanLine(int(y - top) + r), part->image.scanLine(r), rowBytes);
        // Alpha: a band without any keeps 255 for its rows.
        const std::size_t width = std::size_t(out.image.width());
        if (!part->alpha.empty() && !anyAlpha) {
            out.alpha.assign(width * std::size_t(bottom - top), 255);
            anyAlpha = true;
        }
        if (!part->alpha.empty())
            std::copy(part->alpha.begin(), part->alpha.end(),
                      out.alpha.begin() + std::ptrdiff_t(std::size_t(y - top) * width));
    }
    return out;
}

} // namespace

Result<Jp2Picture> readJp2Picture(std::span<const std::uint8_t> bytes)
{
    return readJp2Picture(bytes, nullptr);
}

Result<Jp2Picture> readJp2Picture(std::span<const std::uint8_t> bytes, MappedFile* mapped)
{
    if (startsWith(bytes, kJp2Signature))
        return decodeJpeg2000(bytes, OPJ_CODEC_JP2, mapped);
    if (startsWith(bytes, kCodestreamStart))
        return decodeJpeg2000(bytes, OPJ_CODEC_J2K, mapped);
    if (isPnm(bytes)) {
        Result<TNkDIB> pnm = readPnm(bytes);
        if (!pnm)
            return pnm.error();
        return Jp2Picture{std::move(pnm).value(), {}};
    }
    return fail(ErrorCode::BadFormat, "not a JPEG 2000 or PNM image");
}

Result<Jp2Picture> readJp2PictureFile(const std::string& path)
{
    // Mapped, not read: a PNM raster (twice the picture at 16 bits, up to
    // four times in plain text) is given back as it is converted.
    Result<MappedFile> file = MappedFile::open(path, kMaxFileBytes);
    if (!file)
        return fail(file.error().code, file.error().message);
    const std::span<const std::uint8_t> bytes = file->bytes();
    if (isPnm(bytes)) {
        Result<TNkDIB> pnm = readPnm(bytes, [&file](std::size_t consumed) { file->release(consumed); });
        if (!pnm)
            return pnm.error();
        return Jp2Picture{std::move(pnm).value(), {}};
    }
    return readJp2Picture(bytes, &file.value());
}

Result<TNkDIB> readJp2Family(std::span<const std::uint8_t> bytes)
{
    Result<Jp2Picture> picture = readJp2Picture(bytes);
    if (!picture)
        return picture.error();
    return std::move(picture->image);
}

Result<TNkDIB> readJp2FamilyFile(const std::string& path)
{
    Result<Jp2Picture> picture = readJp2PictureFile(path);
    if (!picture)
        return picture.error();
    return std::move(picture->image);
}

} // namespace common
