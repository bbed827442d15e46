// SPDX-License-Identifier: MIT
#include "common/image/jpeg_writer.h"

#include "common/image/jpeg_support.h"
#include "common/platform/files.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <new>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace common {

namespace {

using detail::jpegAbort;
using detail::jpegFail;
using detail::JpegErrorManager;

// Growth step of the output buffer, and its first size.
constexpr std::size_t kOutputChunk = 64 * 1024;

[[noreturn]] void onErrorExit(j_common_ptr cinfo)
{
    const int code = cinfo->err->msg_code;
    jpegAbort(cinfo, code == JERR_OUT_OF_MEMORY || code == JERR_IMAGE_TOO_BIG ? ErrorCode::TooLarge
                                                                             : ErrorCode::InvalidArgument);
}

void ignoreMessage(j_common_ptr, int) {}

// Owns the libjpeg compressor and the bytes it writes. The output lives in
// a vector rather than jpeg_mem_dest's buffer: after an error that buffer
// may already have been replaced by a larger one the caller cannot see.
struct Encoder {
    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};
    jpeg_destination_mgr dest{};
    std::vector<std::uint8_t> out;  // holds the written bytes and the free space after them
    bool created = false;

    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
    }
};

Encoder& encoderOf(j_compress_ptr cinfo)
{
    return *static_cast<Encoder*>(cinfo->client_data);
}

// Grows out by `by` bytes; false when memory runs out. No exception leaves.
bool growOutput(Encoder& e, std::size_t by) noexcept
{
    try {
        e.out.resize(e.out.size() + by);
        return true;
    } catch (...) {
        return false;
    }
}

void initDestination(j_compress_ptr cinfo)
{
    Encoder& e = encoderOf(cinfo);
    e.out.clear();
    if (!growOutput(e, kOutputChunk))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    e.dest.next_output_byte = e.out.data();
    e.dest.free_in_buffer = e.out.size();
}

// Called when the whole buffer is full: it grows by half its size at least.
boolean emptyOutput(j_compress_ptr cinfo)
{
    Encoder& e = encoderOf(cinfo);
    const std::size_t used = e.out.size();
    if (!growOutput(e, std::max(kOutputChunk, used / 2)))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    e.dest.next_output_byte = e.out.data() + used;
    e.dest.free_in_buffer = e.out.size() - used;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    Encoder& e = encoderOf(cinfo);
    e.out.resize(e.out.size() - e.dest.free_in_buffer);
}

// Runs libjpeg over the 24-bit image into e.out. On false, e.err holds the
// reason. longjmp lands in this frame, so no local here has a destructor.
bool encode(Encoder& e, const TNkDIB& image, const JpegWriteOptions& options)
{
    jpeg_compress_struct& c = e.cinfo;
    c.err = jpeg_std_error(&e.err.pub);
    e.err.pub.error_exit = onErrorExit;
    e.err.pub.emit_message = ignoreMessage;
    if (setjmp(e.err.jump))
        return false;

    e.created = true;
    jpeg_create_compress(&c);
    c.client_data = &e;
    e.dest.init_destination = initDestination;
    e.dest.empty_output_buffer = emptyOutput;
    e.dest.term_destination = termDestination;
    c.dest = &e.dest;

    c.image_width = JDIMENSION(image.width());
    c.image_height = JDIMENSION(image.height());
    // libjpeg-turbo reads the rows as they are stored: blue, green, red.
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, std::clamp(options.quality, 0, 100), TRUE);
    if (options.progressive)
        jpeg_simple_progression(&c);

    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // libjpeg only reads the row, whatever the pointer type says.
        JSAMPROW row = const_cast<JSAMPLE*>(image.scanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

} // namespace

Result<std::vector<std::uint8_t>> encodeJpeg(const TNkDIB& image, const JpegWriteOptions& options)
{
    if (image.empty())
        return jpegFail(ErrorCode::InvalidArgument, "empty image");
    try {
        const TNkDIB full = image.isIndexed() ? image.toFullColor() : TNkDIB();
        Encoder e;
        if (!encode(e, image.isIndexed() ? full : image, options))
            return jpegFail(e.err.code, e.err.message);
        return std::move(e.out);
    } catch (const std::bad_alloc&) {
        return jpegFail(ErrorCode::TooLarge, "out of memory");
    }
}

Result<void> writeJpegFile(const std::string& path, const TNkDIB& image, const JpegWriteOptions& options)
{
    return writeBytesAtomically(path, encodeJpeg(image, options), "jpeg: ");
}

} // namespace common
