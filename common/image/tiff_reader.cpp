// SPDX-License-Identifier: MIT
#include "common/image/tiff_reader.h"

#include "common/image/nkdib.h"
#include "common/image/tiff_options.h"
#include "common/platform/file_names.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace common {

namespace {

// libtiff's error messages go to the reading call.
int keepMessage(TIFF*, void* user, const char*, const char* format, va_list args)
{
    // user is the std::string that readTiffFile passes through tiffOptions. Only the first error
    // is kept, so later messages never overwrite it. vsnprintf cuts a longer message at 511
    // characters.
    auto* message = static_cast<std::string*>(user);
    if (message->empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        *message = text;
    }
    return 1;
}

// Deleter for the unique_ptr below, so every early return in readTiffFile closes the TIFF handle.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

} // namespace

Result<RgbaImage> readTiffFile(const std::string& path)
{
    std::string message;
    const TiffOptions opts = tiffOptions(keepMessage, &message);
    if (!opts)
        return makeError(ErrorCode::IoError, "TIFF: cannot set up the reader");
    // message and opts are declared before tif and so are destroyed after it; the handle's error
    // handler writes into message until TIFFClose has run.
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "r", opts.get()));
    if (!tif)
        return makeError(ErrorCode::BadFormat,
                         "TIFF: " + (message.empty() ? std::string("cannot open ") + fileNameOnly(path) : message));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // A missing size tag leaves the value at 0, and the check below turns that into an error.
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0)
        return makeError(ErrorCode::BadFormat, "TIFF: no image size");
    // The product is taken in 64 bits because 32 bits can overflow: 70000 x 70000 is 4.9e9, above
    // the uint32 range. Both limits are checked before pixels.resize takes memory.
    if (width > std::uint32_t(TNkDIB::kMaxSide) || height > std::uint32_t(TNkDIB::kMaxSide) ||
        std::int64_t(width) * height > TNkDIB::kMaxPixels)
        return makeError(ErrorCode::TooLarge, "TIFF: the picture is too large (" + std::to_string(width) + " x " +
                                                  std::to_string(height) + ")");
    // libtiff writes its refusal text here; the zero fill keeps the text terminated even when
    // nothing is written.
    char reason[1024] = {};
    if (TIFFRGBAImageOK(tif.get(), reason) != 1)
        return makeError(ErrorCode::Unsupported, std::string("TIFF: ") + reason);
    RgbaImage out;
    out.width = int(width);
    out.height = int(height);
    // One 32-bit value per pixel; the kMaxPixels check above bounds this size.
    out.pixels.resize(std::size_t(width) * height);
    // ABGR in a 32-bit value: red in the low byte, as our colour values.
    if (TIFFReadRGBAImageOriented(tif.get(), width, height, out.pixels.data(), ORIENTATION_TOPLEFT, 0) != 1)
        return makeError(ErrorCode::BadFormat,
                         "TIFF: " + (message.empty() ? std::string("damaged image data") : message));
    // libtiff gives alpha premultiplied (it multiplies unassociated alpha
    // in itself): back to plain colours, as the other readers give them.
    for (std::uint32_t& p : out.pixels) {
        // Alpha is the top byte. Opaque pixels are the same premultiplied or not, so they are
        // skipped.
        const std::uint32_t a = p >> 24;
        if (a == 255)
            continue;
        if (a == 0) {
            // With zero alpha no colour can be recovered, and dividing by a would fail, so the
            // pixel becomes all zero.
            p = 0;
            continue;
        }
        std::uint32_t plain = a << 24;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t c = (p >> (8 * k)) & 0xFF;
            // Un-premultiply with rounding: a = 128 and c = 64 give (16320 + 64) / 128 = 128. The
            // min caps at 255 a channel that exceeds its alpha in the file.
            plain |= std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) << (8 * k);
        }
        p = plain;
    }
    return out;
}

} // namespace common
