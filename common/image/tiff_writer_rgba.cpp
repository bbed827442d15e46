// SPDX-License-Identifier: MIT
#include "common/image/tiff_writer_rgba.h"

#include "common/image/tiff_options.h"
#include "common/platform/files.h"

#include <tiffio.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace common {

namespace {

// Maps the public enum to libtiff's compression tag values.
std::uint16_t compressionTag(TiffRgbaCompression compression)
{
    switch (compression) {
    case TiffRgbaCompression::None: return COMPRESSION_NONE;
    case TiffRgbaCompression::PackBits: return COMPRESSION_PACKBITS;
    case TiffRgbaCompression::Lzw: return COMPRESSION_LZW;
    case TiffRgbaCompression::Deflate: return COMPRESSION_ADOBE_DEFLATE;
    }
    // Reached only for a value outside the enum's four cases.
    return COMPRESSION_NONE;
}

// Returns false on the first libtiff failure. The caller's descriptor fd is never closed here;
// only the copy made below is handed to libtiff.
bool writeTo(int fd, const RgbaImage& picture, TiffRgbaCompression compression, int deflateLevel)
{
    const TiffOptions opts = tiffOptions();
    if (!opts)
        return false;
    // libtiff closes the descriptor it is given: it gets a copy.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Without a copy nothing is written, because libtiff would close the caller's descriptor.
    if (copy < 0)
        return false;
    // The name serves libtiff only as a label for the handle.
    TIFF* tif = TIFFFdOpenExt(copy, "picture.tif", "w", opts.get());
    if (tif == nullptr) {
        ::close(copy);
        // libtiff never took the copy, so it is closed here.
        return false;
    }
    const std::uint32_t width = std::uint32_t(picture.width);
    const std::uint32_t height = std::uint32_t(picture.height);
    const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    // Strips of about 64 KiB. Width 1000 gives 4000 bytes a row and 16 rows a strip. Widths above
    // 16384 give 0, which is raised to 1.
    const std::uint32_t rowsPerStrip = std::max<std::uint32_t>(1, 65536 / (width * 4));
    // The && chain stops at the first field libtiff refuses.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) == 1 && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) == 1 &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) == 1 && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4) == 1 &&
              TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra) == 1 &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) == 1 &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, compressionTag(compression)) == 1;
    // The zip level is clamped, so 0 becomes 1 and 12 becomes 9.
    if (ok && compression == TiffRgbaCompression::Deflate)
        ok = TIFFSetField(tif, TIFFTAG_ZIPQUALITY, std::clamp(deflateLevel, 1, 9)) == 1;
    // The horizontal predictor stores differences between neighbouring samples. It is set only for
    // LZW and Deflate, never for None or PackBits.
    if (ok && (compression == TiffRgbaCompression::Lzw || compression == TiffRgbaCompression::Deflate))
        ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
    // One row buffer serves every scanline.
    std::vector<std::uint8_t> row(std::size_t(width) * 4);
    for (std::uint32_t y = 0; ok && y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = picture.pixels[std::size_t(y) * width + x];  // 0xAABBGGRR
            // Bytes in R, G, B, A order, matching four contiguous 8-bit samples with the alpha
            // sample last.
            row[4 * x] = std::uint8_t(p);
            row[4 * x + 1] = std::uint8_t(p >> 8);
            row[4 * x + 2] = std::uint8_t(p >> 16);
            row[4 * x + 3] = std::uint8_t(p >> 24);
        }
        // A failed scanline clears ok, and that ends the row loop.
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    // Flushing before close lets a failure in the final strip write reach the result.
    ok = ok && TIFFFlush(tif) == 1;
    // Closes the handle and with it the descriptor copy, on success and on failure alike.
    TIFFClose(tif);
    return ok;
}

} // namespace

Result<void> writeTiffRgba(const RgbaImage& picture, TiffRgbaCompression compression, int deflateLevel,
                           const std::string& path)
{
    // An empty picture is refused before the file helper runs.
    if (picture.empty())
        return makeError(ErrorCode::InvalidArgument, "TIFF: empty picture");
    return writeFileAtomicallyBy(path, [&](int fd) { return writeTo(fd, picture, compression, deflateLevel); });
}

} // namespace common
