// SPDX-License-Identifier: MIT
// Opening a large PNG and a large JPEG the way MOSK does, against decoding
// the same files with libpng and libjpeg-turbo alone (to 8-bit RGB rows),
// in one run.
//
//   bench_open [repetitions]
//
// Prints the medians and the ratios ours / library; the goal is at most 1.2.

#include "bench_util.h"

#include "common/image/image_loader.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const std::string kPng = std::string(PAVONA_TESTDATA_DIR) + "/synthetic/allcolors_4096.png";

// libpng alone: every colour type expanded to 8-bit RGB rows.
bool decodePngPlain(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // Any libpng error longjmps back here; the read struct and the file are released and false
    // returned.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Together these transforms turn every colour type into 8-bit RGB: palette and low-bit gray
    // are expanded, 16-bit samples cut, alpha dropped and gray copied to three channels.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // With interlace handling on, png_read_image runs all Adam7 passes into the full rows.
    png_set_interlace_handling(png);
    // Updating the info makes png_get_rowbytes report the transformed rows: 3 bytes per pixel,
    // 12288 for a 4096-pixel row.
    png_read_update_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // The pixels are decoded into one buffer and then dropped; only the time of the call matters.
    std::vector<png_byte> pixels(rowBytes * h);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// manager is the first member, so the pointer libjpeg holds in c->err can be cast to the whole
// JpegError to reach jump.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

bool decodeJpegPlain(const std::vector<unsigned char>& bytes)
{
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    // The default error_exit would end the process; this one jumps back to the setjmp below so the
    // decoder is destroyed and false returned.
    error.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // Decoding from memory keeps file reading out of this function; the timed lambda in main reads
    // the file first.
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&cinfo);
    const std::size_t rowBytes = std::size_t(cinfo.output_width) * cinfo.output_components;
    std::vector<unsigned char> pixels(rowBytes * cinfo.output_height);
    // One scanline at a time, each written at its own offset in pixels, until output_scanline
    // reaches the height.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// A large JPEG made from the PNG's pixels (quality 90, 4:2:0).
std::vector<unsigned char> makeJpeg(const common::TNkDIB& image)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 3;
    // JCS_EXT_BGR, a libjpeg-turbo colour space, lets each image row be passed as it is; it is set
    // before jpeg_set_defaults, which picks its defaults from the input colour space.
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.scanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // jpeg_mem_dest allocated buffer with malloc; its bytes are copied out and it is freed here.
    std::vector<unsigned char> bytes(buffer, buffer + size);
    std::free(buffer);
    jpeg_destroy_compress(&cinfo);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!bench::haveInput(kPng))
        return 1;

    // This load is untimed; it only supplies the pixels for the JPEG.
    auto png = common::LoadImageFile(kPng, common::FallbackReader::Bitmap, nullptr);
    if (!png) {
        std::fprintf(stderr, "cannot read %s: %s\n", kPng.c_str(), png.error().message.c_str());
        return 1;
    }
    const std::vector<unsigned char> jpeg = makeJpeg(png->image);
    const std::string jpegPath = "/tmp/pavona_bench_open.jpg";
    // A JPEG that cannot be written is not reported here; the timed JPEG runs then fail to open it
    // and abort.
    if (FILE* f = std::fopen(jpegPath.c_str(), "wb")) {
        std::fwrite(jpeg.data(), 1, jpeg.size(), f);
        std::fclose(f);
    }

    const double pngOurs = bench::timeMedian(repetitions, [&] {
        // Any failed open aborts, so no median ever includes a failed run.
        if (!common::LoadImageFile(kPng, common::FallbackReader::Bitmap, nullptr))
            std::abort();
    });
    const double pngPlain = bench::timeMedian(repetitions, [&] {
        if (!decodePngPlain(kPng))
            std::abort();
    });
    const double jpegOurs = bench::timeMedian(repetitions, [&] {
        if (!common::LoadImageFile(jpegPath, common::FallbackReader::Bitmap, nullptr))
            std::abort();
    });
    const double jpegPlain = bench::timeMedian(repetitions, [&] {
        // The plain JPEG time includes reading the file into memory, as LoadImageFile also reads
        // it from disk.
        FILE* f = std::fopen(jpegPath.c_str(), "rb");
        std::vector<unsigned char> bytes(jpeg.size());
        if (f == nullptr || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            std::abort();
        std::fclose(f);
        if (!decodeJpegPlain(bytes))
            std::abort();
    });
    std::remove(jpegPath.c_str());

    // Ratios are ours / library, so lower is better: 0.66 s against 0.60 s gives 1.10, within the
    // 1.20 goal.
    std::printf("open 4096x4096 PNG:  ours %.3f s, libpng alone %.3f s, ratio %.2f\n", pngOurs, pngPlain,
                pngOurs / pngPlain);
    std::printf("open 4096x4096 JPEG: ours %.3f s, libjpeg-turbo alone %.3f s, ratio %.2f\n", jpegOurs, jpegPlain,
                jpegOurs / jpegPlain);
    std::printf("goal: each ratio at most 1.20\n");
    return 0;
}
