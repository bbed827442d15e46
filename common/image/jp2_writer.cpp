// SPDX-License-Identifier: MIT
#include "common/image/jp2_writer.h"

#include "common/image/openjpeg_support.h"
#include "common/platform/files.h"

#include <openjpeg.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace common {

namespace {

using detail::CodecPtr;
using detail::ImagePtr;
using detail::StreamPtr;

using Bytes = std::vector<std::uint8_t>;

// Caps the level count resolutionsFor returns: a shorter side of 32 or more already reaches 6
// levels (32, 16, 8, 4, 2, 1).
constexpr int kMaxResolutions = 6;  // OpenJPEG's default

// Every error raised in this file goes through here, so each message starts with the same "jp2: "
// prefix that writeJp2File also passes on.
Error fail(ErrorCode code, const std::string& text)
{
    return makeError(code, "jp2: " + text);
}

// The output stream: bytes so far and the write position. The JP2 writer
// seeks back to fill in box lengths, and may skip ahead; a gap reads as 0.
struct MemoryOutput {
    Bytes bytes;
    std::size_t pos = 0;
};

// Grows the vector to cover pos + count; resize zero-fills any gap left by an earlier skip or seek
// past the end. For example, size 10, pos 12 and count 4 gives size 16 with bytes 10 and 11 at 0.
// A failed allocation returns (OPJ_SIZE_T)-1, OpenJPEG's write-error value.
OPJ_SIZE_T writeOutput(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* out = static_cast<MemoryOutput*>(user);
    try {
        if (out->bytes.size() < out->pos + count)
            out->bytes.resize(out->pos + count);
    } catch (...) {
        return static_cast<OPJ_SIZE_T>(-1);
    }
    std::memcpy(out->bytes.data() + out->pos, buffer, count);
    out->pos += count;
    return count;
}

// Moves pos relative to itself and refuses only moves to before the start (pos 5, count -8 gives
// -1). A forward move past the end does not grow the vector; the next write fills the gap.
OPJ_OFF_T skipOutput(OPJ_OFF_T count, void* user)
{
    auto* out = static_cast<MemoryOutput*>(user);
    if (count < 0 && std::uint64_t(-count) > out->pos)
        return -1;
    out->pos = std::size_t(OPJ_OFF_T(out->pos) + count);
    return count;
}

// Absolute move. Only negative offsets are refused; a position past the end is allowed, as in
// skipOutput.
OPJ_BOOL seekOutput(OPJ_OFF_T offset, void* user)
{
    auto* out = static_cast<MemoryOutput*>(user);
    if (offset < 0)
        return OPJ_FALSE;
    out->pos = std::size_t(offset);
    return OPJ_TRUE;
}

// Whether an 8-bit image's pixel bytes are its gray levels: the palette is
// the full 256-step ramp, entry i being red = green = blue = i.
bool isGrayRamp(const TNkDIB& image)
{
    const std::vector<std::uint32_t>& palette = image.palette();
    if (image.bitCount() != 8 || palette.size() != 256)
        return false;
    for (std::uint32_t i = 0; i < 256; ++i)
        if (palette[i] != i * 0x010101u)
            return false;
    return true;
}

// One gray component of the pixel bytes of an 8-bit gray-ramp image, or R, G,
// B of a 24-bit image; then the opacity component when alpha is given.
ImagePtr makeImage(const TNkDIB& image, std::span<const std::uint8_t> alpha)
{
    const bool gray = image.bitCount() == 8;
    const int colours = gray ? 1 : 3;
    const int components = colours + (alpha.empty() ? 0 : 1);
    opj_image_cmptparm_t params[4];
    std::memset(params, 0, sizeof params);
    for (int c = 0; c < components; ++c) {
        params[c].dx = 1;
        params[c].dy = 1;
        params[c].w = OPJ_UINT32(image.width());
        params[c].h = OPJ_UINT32(image.height());
        params[c].prec = 8;
        params[c].sgnd = 0;
    }
    ImagePtr out(opj_image_create(OPJ_UINT32(components), params, gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!out)
        return out;
    // The image area starts at the origin, so with dx = dy = 1 each component holds exactly width
    // * height samples.
    out->x0 = 0;
    out->y0 = 0;
    out->x1 = OPJ_UINT32(image.width());
    out->y1 = OPJ_UINT32(image.height());

    const std::size_t width = std::size_t(image.width());
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.scanLine(y);
        // Samples go in row by row, top first, at y * width, the same order the alpha plane uses.
        const std::size_t at = std::size_t(y) * width;
        if (gray) {
            std::copy(row, row + width, out->comps[0].data + at);
            continue;
        }
        // Stored blue, green, red; the components are red, green, blue.
        for (std::size_t x = 0; x < width; ++x, row += 3) {
            out->comps[0].data[at + x] = row[2];
            out->comps[1].data[at + x] = row[1];
            out->comps[2].data[at + x] = row[0];
        }
    }
    if (!alpha.empty()) {
        // Marked as plain (not premultiplied) opacity: the library writes the
        // channel definition box for it.
        opj_image_comp_t& opacity = out->comps[colours];
        opacity.alpha = 1;
        std::copy(alpha.begin(), alpha.end(), opacity.data);
    }
    return out;
}

// Every resolution level halves the image; the smallest must keep a pixel.
int resolutionsFor(int width, int height)
{
    // Halves the shorter side until it reaches 1. For 10 x 7: 7 gives 2 levels (side 3), then 3
    // gives 3 levels (side 1), so 3 levels and the smallest level still has a pixel.
    int levels = 1;
    for (int side = std::min(width, height); side > 1 && levels < kMaxResolutions; side /= 2)
        ++levels;
    return levels;
}

Result<Bytes> encode(const TNkDIB& image, std::span<const std::uint8_t> alpha, double rate)
{
    const ImagePtr raw = makeImage(image, alpha);
    if (!raw)
        return fail(ErrorCode::TooLarge, "out of memory");

    std::string firstError;
    const CodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
    if (!codec)
        return fail(ErrorCode::Unsupported, "cannot create the encoder");
    detail::setOpenJpegHandlers(codec.get(), &firstError);

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    // One quality layer with distortion allocation by rate, so tcp_rates[0] alone decides the
    // target size.
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.numresolution = resolutionsFor(image.width(), image.height());
    // The colour transform works on the first three components.
    parameters.tcp_mct = raw->numcomps >= 3 ? 1 : 0;
    if (rate >= 1.0) {
        parameters.irreversible = 0;
        parameters.tcp_rates[0] = 0;  // one lossless layer
    } else {
        // OpenJPEG takes the compression ratio: raw bytes over wanted bytes.
        parameters.irreversible = 1;
        // For example, rate 0.25 becomes a ratio of 4, aiming at a quarter of the raw sample
        // bytes.
        parameters.tcp_rates[0] = float(1.0 / rate);
    }

    // Prefers the first message the library reported through setOpenJpegHandlers over the generic
    // text.
    const auto failure = [&firstError](const char* what) {
        return fail(ErrorCode::InvalidArgument, firstError.empty() ? std::string(what) : firstError);
    };
    if (!opj_setup_encoder(codec.get(), &parameters, raw.get()))
        return failure("cannot set up the encoder");

    MemoryOutput output;
    // The stream uses 64 KiB chunks; OPJ_FALSE makes it an output stream. output is declared first
    // so it outlives the stream, and the null free function leaves it unowned.
    const StreamPtr stream(opj_stream_create(64 * 1024, OPJ_FALSE));
    if (!stream)
        return fail(ErrorCode::TooLarge, "cannot create the output stream");
    opj_stream_set_user_data(stream.get(), &output, nullptr);
    opj_stream_set_write_function(stream.get(), writeOutput);
    opj_stream_set_skip_function(stream.get(), skipOutput);
    opj_stream_set_seek_function(stream.get(), seekOutput);

    // Start, encode and end must run in this order; on any failure the holders free the stream and
    // codec.
    if (!opj_start_compress(codec.get(), raw.get(), stream.get()) || !opj_encode(codec.get(), stream.get())
        || !opj_end_compress(codec.get(), stream.get()))
        return failure("cannot encode the image");
    return std::move(output.bytes);
}

} // namespace

float clampJp2Rate(float rate)
{
    // std::clamp passes NaN through unchanged, because both of its comparisons are false, so NaN
    // is caught first.
    if (std::isnan(rate))
        return 0.0f;
    return std::clamp(rate, 0.0f, 1.0f);
}

double jp2EffectiveRate(float rate, int width, int height, int components)
{
    // After clampJp2Rate, only rates from 0 to 0.0001 take the automatic path.
    if (std::fabs(rate) > 0.0001f)
        return rate;
    // Example: a 100 x 100 RGB image gives rawBytes 10000 * 3 * 3 = 90000 and header 834, so
    // 0.4444 + 0.0093 ≈ 0.454. A gray image of the same size gives 0.4444 + 550 / 10000 ≈ 0.499.
    const double pixels = double(width) * double(height);
    // Up to 2500 pixels, such as 50 x 50, is always lossless.
    if (pixels <= 2500)
        return 1.0;
    const double bytesPerPixel = components == 1 ? 1.0 : 3.0;
    const double rawBytes = pixels * bytesPerPixel * components;
    const double header = 550.0 + 142.0 * (components - 1);
    return 100.0 / 225.0 + header / rawBytes;
}

Result<std::vector<std::uint8_t>> encodeJp2(const TNkDIB& image, float rate, std::span<const std::uint8_t> alpha)
{
    if (image.empty())
        return fail(ErrorCode::InvalidArgument, "empty image");
    if (!alpha.empty() && alpha.size() != std::size_t(image.width()) * std::size_t(image.height()))
        return fail(ErrorCode::InvalidArgument, "alpha plane of the wrong size");
    // Decided by the palette, not the bit count: an 8-bit image with a colour palette is written
    // as 3 components.
    const int components = isGrayRamp(image) ? 1 : 3;
    const int written = components + (alpha.empty() ? 0 : 1);
    // The 64-bit product cannot overflow. For example, 20000 x 20000 RGB needs 4.8e9 bytes and is
    // refused.
    if (std::int64_t(image.width()) * image.height() * written * 4 > INT_MAX)
        return fail(ErrorCode::TooLarge, "image too large for JPEG 2000 (" + std::to_string(image.width()) + " x "
                                             + std::to_string(image.height()) + ")");
    const double effective = jp2EffectiveRate(clampJp2Rate(rate), image.width(), image.height(), components);
    try {
        // Indexed colour images are expanded to 24 bits so that makeImage sees three bytes a
        // pixel.
        if (components == 3 && image.isIndexed())
            return encode(image.toFullColor(), alpha, effective);
        return encode(image, alpha, effective);
    } catch (const std::bad_alloc&) {
        return fail(ErrorCode::TooLarge, "out of memory");
    }
}

Result<void> writeJp2File(const std::string& path, const TNkDIB& image, float rate)
{
    return writeBytesAtomically(path, encodeJp2(image, rate), "jp2: ");
}

} // namespace common
