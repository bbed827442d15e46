// SPDX-License-Identifier: MIT
#include "common/image/jpeg_reader.h"

#include "common/image/jpeg_support.h"
#include "common/platform/files.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace common {

namespace {

using detail::jpegAbort;
using detail::JpegErrorManager;
using detail::jpegErrorManagerOf;
using detail::jpegFail;

// libjpeg's own working memory (mostly the coefficient buffers of
// progressive and multi-scan files), in bytes. Without a backing store,
// libjpeg fails cleanly once a file needs more.
constexpr long kMaxWorkingMemory = 512L << 20;

// Each scan is a pass over the whole coefficient buffer; a few bytes per
// scan can otherwise keep the decoder busy for minutes. Real encoders write
// at most a few dozen.
constexpr int kMaxScans = 500;

constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;

[[noreturn]] void onErrorExit(j_common_ptr cinfo)
{
    switch (cinfo->err->msg_code) {
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE: {
        JpegErrorManager& err = jpegErrorManagerOf(cinfo);
        err.code = ErrorCode::TooLarge;
        std::snprintf(err.message, sizeof err.message, "image needs more than %ld MiB to decode",
            kMaxWorkingMemory >> 20);
        std::longjmp(err.jump, 1);
    }
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        jpegAbort(cinfo, ErrorCode::TooLarge);
    case JERR_INPUT_EMPTY:
        jpegAbort(cinfo, ErrorCode::Truncated);
    case JERR_BAD_PRECISION:
    case JERR_NOTIMPL:
    case JERR_FRACT_SAMPLE_NOTIMPL:
        jpegAbort(cinfo, ErrorCode::Unsupported);
    default:
        jpegAbort(cinfo, ErrorCode::BadFormat);
    }
}

// Warnings (level -1) are how libjpeg reports damaged data: it pads a
// premature end with gray and carries on over bad entropy codes. Both are
// errors here; only harmless header oddities pass.
void onMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
        return;
    case JWRN_JPEG_EOF:
        jpegAbort(cinfo, ErrorCode::Truncated);
    default:
        jpegAbort(cinfo, ErrorCode::BadFormat);
    }
}

void onProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor
        || reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans)
        return;
    JpegErrorManager& err = jpegErrorManagerOf(cinfo);
    err.code = ErrorCode::TooLarge;
    std::snprintf(err.message, sizeof err.message, "more than %d scans", kMaxScans);
    std::longjmp(err.jump, 1);
}

enum class Layout { Gray, Bgr, Cmyk };

// Owns the libjpeg decompressor and everything the decoding run fills in.
struct Decoder {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    jpeg_progress_mgr progress{};
    bool created = false;
    Layout layout = Layout::Bgr;
    std::optional<TNkDIB> image;
    std::vector<JSAMPLE> cmykRow;

    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

// Stored CMYK to B, G, R. Adobe files hold inverted ink (255 = no ink),
// others plain ink amounts; both multiply out with rounding.
void cmykToBgr(const JSAMPLE* cmyk, std::uint8_t* bgr, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned flip = inverted ? 0 : 255;
        const unsigned k = cmyk[3] ^ flip;
        bgr[0] = std::uint8_t(((cmyk[2] ^ flip) * k + 127) / 255);
        bgr[1] = std::uint8_t(((cmyk[1] ^ flip) * k + 127) / 255);
        bgr[2] = std::uint8_t(((cmyk[0] ^ flip) * k + 127) / 255);
    }
}

bool refuse(Decoder& d, ErrorCode code, const char* text)
{
    d.err.code = code;
    std::snprintf(d.err.message, sizeof d.err.message, "%s", text);
    return false;
}

// Picks the output colour space for the file's one; false for files that
// cannot become an image here.
bool chooseLayout(Decoder& d)
{
    jpeg_decompress_struct& c = d.cinfo;
    switch (c.jpeg_color_space) {
    case JCS_GRAYSCALE:
        c.out_color_space = JCS_GRAYSCALE;
        d.layout = Layout::Gray;
        return true;
    case JCS_YCbCr:
    case JCS_RGB:
        c.out_color_space = JCS_EXT_BGR;
        d.layout = Layout::Bgr;
        return true;
    case JCS_CMYK:
    case JCS_YCCK:
        c.out_color_space = JCS_CMYK;
        d.layout = Layout::Cmyk;
        return true;
    default:
        return refuse(d, ErrorCode::Unsupported, "unsupported colour space");
    }
}

// A Huffman-coded file codes the DC value of every block of at least one
// component in at least one bit, so shorter input cannot be complete. (An
// arithmetic coder can describe a blank image in a few bytes.)
std::uint64_t fewestHuffmanBits(const jpeg_decompress_struct& c)
{
    std::uint64_t fewest = UINT64_MAX;
    for (int i = 0; i < c.num_components; ++i)
        fewest = std::min(fewest, std::uint64_t(c.comp_info[i].width_in_blocks) * c.comp_info[i].height_in_blocks);
    return c.num_components > 0 ? fewest : 0;
}

// Arithmetic coding has no true minimum: a blank image codes each block
// in a tiny fraction of a bit and drops the trailing zero bytes, and a
// decoder that meets the end of the data decodes zeros. Declared sizes are
// taken as plausible up to this many blocks, then this many blocks per byte
// of scan data; beyond that a file is taken as cut short rather than
// padded out to, say, 185 million pixels of gray from 200 bytes.
constexpr std::uint64_t kFreeArithmeticBlocks = 1 << 16;
constexpr std::uint64_t kArithmeticBlocksPerByte = 1024;

std::uint64_t totalBlocks(const jpeg_decompress_struct& c)
{
    std::uint64_t total = 0;
    for (int i = 0; i < c.num_components; ++i)
        total += std::uint64_t(c.comp_info[i].width_in_blocks) * c.comp_info[i].height_in_blocks;
    return total;
}

// Runs libjpeg over the bytes into d.image. On false, d.err holds the
// reason. longjmp lands in this frame, so no local here has a destructor.
bool decode(Decoder& d, const std::uint8_t* data, std::size_t size)
{
    jpeg_decompress_struct& c = d.cinfo;
    c.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = onErrorExit;
    d.err.pub.emit_message = onMessage;
    if (setjmp(d.err.jump))
        return false;

    d.created = true;
    jpeg_create_decompress(&c);
    c.mem->max_memory_to_use = kMaxWorkingMemory;
    d.progress.progress_monitor = onProgress;
    c.progress = &d.progress;
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c, TRUE);

    if (c.image_width > unsigned(TNkDIB::kMaxSide) || c.image_height > unsigned(TNkDIB::kMaxSide)
        || std::int64_t(c.image_width) * c.image_height > TNkDIB::kMaxPixels)
        return refuse(d, ErrorCode::TooLarge, "image too large");
    if (!c.arith_code && std::uint64_t(size) * 8 < fewestHuffmanBits(c))
        return refuse(d, ErrorCode::Truncated, "data too short for the image size");
    // What follows the first scan header: its entropy-coded data and any
    // later scans.
    if (c.arith_code
        && totalBlocks(c) > kFreeArithmeticBlocks + std::uint64_t(c.src->bytes_in_buffer) * kArithmeticBlocksPerByte)
        return refuse(d, ErrorCode::Truncated, "arithmetic-coded data too short for the image size");
    if (!chooseLayout(d))
        return false;
    c.dct_method = JDCT_ISLOW;
    c.do_fancy_upsampling = TRUE;
    c.do_block_smoothing = FALSE;
    c.quantize_colors = FALSE;
    c.scale_num = 1;
    c.scale_denom = 1;

    jpeg_start_decompress(&c);
    const int width = int(c.output_width);
    const int height = int(c.output_height);
    const int components = d.layout == Layout::Gray ? 1 : d.layout == Layout::Bgr ? 3 : 4;
    if (c.output_width != c.image_width || c.output_height != c.image_height
        || c.output_components != components)
        return refuse(d, ErrorCode::BadFormat, "unexpected output format");

    d.image.emplace(width, height, d.layout == Layout::Gray ? 8 : 24);
    if (d.layout == Layout::Cmyk)
        d.cmykRow.resize(std::size_t(width) * 4);
    const bool inverted = c.saw_Adobe_marker;
    while (c.output_scanline < c.output_height) {
        const int y = int(c.output_scanline);
        JSAMPROW row = d.layout == Layout::Cmyk ? d.cmykRow.data() : d.image->scanLine(y);
        if (jpeg_read_scanlines(&c, &row, 1) != 1)
            return refuse(d, ErrorCode::Truncated, "premature end of data");
        if (d.layout == Layout::Cmyk)
            cmykToBgr(d.cmykRow.data(), d.image->scanLine(y), width, inverted);
    }
    jpeg_finish_decompress(&c);
    return true;
}

std::vector<std::uint32_t> grayRamp()
{
    std::vector<std::uint32_t> palette(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        palette[i] = i | i << 8 | i << 16;
    return palette;
}

} // namespace

Result<TNkDIB> readJpeg(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return jpegFail(ErrorCode::Truncated, "empty input");
    try {
        Decoder d;
        if (!decode(d, bytes.data(), bytes.size()))
            return jpegFail(d.err.code, d.err.message);
        if (d.layout == Layout::Gray)
            d.image->setPalette(grayRamp());
        return std::move(*d.image);
    } catch (const std::bad_alloc&) {
        return jpegFail(ErrorCode::TooLarge, "out of memory");
    }
}

Result<TNkDIB> readJpegFile(const std::string& path)
{
    auto bytes = readRegularFile(path, kMaxFileBytes);
    if (!bytes)
        return jpegFail(bytes.error().code, bytes.error().message);
    return readJpeg(*bytes);
}

} // namespace common
