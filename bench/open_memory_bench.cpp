// SPDX-License-Identifier: MIT
// Peak memory and wall time of opening large PNGs the way MOSK does
// (LoadImageFile), against the decoded document's size and against libpng
// decoding the same file alone into one buffer; then the same for GLINT
// converting each file to gray (method 1, gamma 2.2) as a whole process.
// A second table opens 4096 x 4096 pictures of the other heavy kinds: a
// JPEG 2000 file (lossless, three components), an interlaced 16-bit RGB PNG
// with tRNS, a 16-bit binary PPM and a plain (ASCII) PGM.
//
//   bench_open_memory [runs]
//
// Makes a 16384 x 16384 8-bit gray PNG, an 8192 x 8192 16-bit RGBA PNG and
// an 8192 x 8192 8-bit RGB PNG in a temporary folder. Each open runs in a
// process of its own (this program again, with --open or --libpng) under GNU
// time; the medians of `runs` runs (3 by default) are printed. The goal is a
// peak of at most about 2.2 times the document for the open, and about 2.2
// to 3 times for GLINT.

#include "bench_util.h"

#include "common/image/image_loader.h"
#include "common/image/jp2_writer.h"
#include "common/image/nkdib.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Input {
    const char* label;
    int width;
    int height;
    int bitDepth;
    int colorType;
    int documentBits;  // bits per pixel of the image MOSK makes of it
    bool grain;        // a little noise on the ramp, for a photo's compressed size
};

const Input kInputs[] = {
    {"gray8 16384^2", 16384, 16384, 8, PNG_COLOR_TYPE_GRAY, 8, false},
    {"rgba16 8192^2", 8192, 8192, 16, PNG_COLOR_TYPE_RGB_ALPHA, 24, false},
    {"rgb8 8192^2", 8192, 8192, 8, PNG_COLOR_TYPE_RGB, 24, true},
};

const std::string kGlint = std::string(PAVONA_BIN_DIR) + "/GLINT";

struct Medians {
    double peakMiB = 0;
    double seconds = 0;
};

// Rows of a smooth ramp, each the one above shifted: Up filtering makes
// them small, so the files stay a few megabytes and are written quickly.
// With grain, each sample gets 0..3 added from a hash of its place.
bool writeInput(const Input& input, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const int channels = input.colorType == PNG_COLOR_TYPE_GRAY ? 1 : input.colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    const std::size_t sampleBytes = std::size_t(input.bitDepth / 8);
    std::vector<png_byte> row(std::size_t(input.width) * std::size_t(channels) * sampleBytes);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, png_uint_32(input.width), png_uint_32(input.height), input.bitDepth, input.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < input.height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::size_t ramp = (i / sampleBytes + std::size_t(y)) * 7 / 64;
            const std::uint32_t hash = std::uint32_t(i) * 2654435761u ^ std::uint32_t(y) * 40503u;
            row[i] = png_byte(ramp + (input.grain ? (hash * 2246822519u) >> 30 : 0));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The grain ramp of writeInput as 24-bit pixels.
common::TNkDIB rampImage(int width, int height)
{
    common::TNkDIB image(width, height, 24);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (std::size_t i = 0; i < std::size_t(width) * 3; ++i) {
            const std::uint32_t hash = std::uint32_t(i) * 2654435761u ^ std::uint32_t(y) * 40503u;
            row[i] = std::uint8_t((i + std::size_t(y)) * 7 / 64 + ((hash * 2246822519u) >> 30));
        }
    }
    return image;
}

// The other kinds: "jp2", "png16i" (interlaced 16-bit RGB with tRNS),
// "ppm16", "pgmplain"; side x side pixels of the grain ramp.
bool writeOther(const std::string& kind, int side, const std::string& path)
{
    const common::TNkDIB ramp = rampImage(side, side);
    if (kind == "jp2")
        return common::writeJp2File(path, ramp, 1.0f).ok();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = true;
    if (kind == "ppm16" || kind == "pgmplain") {
        const bool plain = kind == "pgmplain";
        std::fprintf(file, "%s\n%d %d\n%d\n", plain ? "P2" : "P6", side, side, plain ? 255 : 65535);
        std::vector<unsigned char> row;
        for (int y = 0; y < side; ++y) {
            row.clear();
            const std::uint8_t* src = ramp.scanLine(y);
            for (int x = 0; x < side; ++x) {
                if (plain) {
                    char text[8];
                    const int n = std::snprintf(text, sizeof text, "%u%c", unsigned(src[3 * x]),
                                                x + 1 == side ? '\n' : ' ');
                    row.insert(row.end(), text, text + n);
                } else {
                    for (int c = 2; c >= 0; --c) {
                        row.push_back(src[3 * x + c]);
                        row.push_back(std::uint8_t(x));
                    }
                }
            }
            ok = ok && std::fwrite(row.data(), 1, row.size(), file) == row.size();
        }
        return std::fclose(file) == 0 && ok;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> pixels(std::size_t(side) * std::size_t(side) * 6);
    std::vector<png_bytep> rows(static_cast<std::size_t>(side));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    for (int y = 0; y < side; ++y) {
        rows[std::size_t(y)] = pixels.data() + std::size_t(y) * std::size_t(side) * 6;
        const std::uint8_t* src = ramp.scanLine(y);
        for (int x = 0; x < side * 3; ++x) {
            rows[std::size_t(y)][2 * x] = src[x];
            rows[std::size_t(y)][2 * x + 1] = png_byte(x);
        }
    }
    png_init_io(png, file);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color_16 key{};
    key.red = key.green = key.blue = 0x0101;
    png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

int openAsMosk(const std::string& path)
{
    auto loaded = common::LoadImageFile(path, common::FallbackReader::Bitmap, nullptr);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
        return 1;
    }
    return loaded->image.empty() ? 1 : 0;
}

// libpng alone: 16-bit samples cut to 8, every row into one buffer.
int openWithLibpng(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return 1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return 1;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    pixels.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0)
        return openAsMosk(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--libpng") == 0)
        return openWithLibpng(argv[2]);
    if (!bench::haveProgram(bench::kGnuTime) || !bench::haveProgram(kGlint))
        return 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pavona_open_memory_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string stats = (dir / "time.txt").string();
    const std::string grayOut = (dir / "gray.png").string();

    int status = 0;
    // Medians over the runs of one command; zeros when a run fails.
    const auto measure = [&](const std::vector<std::string>& command) {
        std::vector<double> peaks, seconds;
        for (int i = 0; i < runs; ++i) {
            const bench::ProcessRun run = bench::runMeasured(command, stats);
            if (run.exitCode != 0) {
                std::fprintf(stderr, "%s failed on %s\n", command[1].c_str(), command[2].c_str());
                status = 1;
                return Medians{};
            }
            peaks.push_back(double(run.peakKiB) / 1024.0);
            seconds.push_back(run.seconds);
        }
        return Medians{bench::median(peaks), bench::median(seconds)};
    };

    std::printf("%-14s %9s %10s %10s %7s %9s %9s %9s %10s %7s %9s\n", "input", "file KiB", "doc MiB", "peak MiB",
                "peak/doc", "seconds", "libpng MiB", "libpng s", "GLINT MiB", "/doc", "GLINT s");
    for (const Input& input : kInputs) {
        const std::string path = (dir / (std::string(input.label).substr(0, 6) + ".png")).string();
        if (!writeInput(input, path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            status = 1;
            continue;
        }
        const double documentMiB = double(common::TNkDIB::rowBytesFor(input.width, input.documentBits))
                                   * input.height / (1024.0 * 1024.0);
        const Medians open = measure({self, "--open", path});
        const Medians libpng = measure({self, "--libpng", path});
        const Medians glint = measure({kGlint, path, "1", "2.2", grayOut});
        std::printf("%-14s %9.0f %10.1f %10.1f %7.2fx %9.2f %9.1f %9.2f %10.1f %6.2fx %9.2f\n", input.label,
                    double(std::filesystem::file_size(path)) / 1024.0, documentMiB, open.peakMiB,
                    open.peakMiB / documentMiB, open.seconds, libpng.peakMiB, libpng.seconds, glint.peakMiB,
                    glint.peakMiB / documentMiB, glint.seconds);
        std::filesystem::remove(path);
        std::filesystem::remove(grayOut);
    }

    constexpr int kSide = 4096;
    std::printf("\n%-14s %9s %10s %10s %7s %9s\n", "input", "file KiB", "doc MiB", "peak MiB", "peak/doc",
                "seconds");
    const struct {
        const char* kind;
        const char* label;
        const char* extension;
        int documentBits;
    } others[] = {
        {"jp2", "jp2 4096^2", ".jp2", 24},
        {"png16i", "png16i+tRNS", ".png", 24},
        {"ppm16", "ppm16 4096^2", ".ppm", 24},
        {"pgmplain", "P2 4096^2", ".pgm", 8},
    };
    for (const auto& other : others) {
        const std::string path = (dir / (std::string(other.kind) + other.extension)).string();
        if (!writeOther(other.kind, kSide, path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            status = 1;
            continue;
        }
        const double documentMiB =
            double(common::TNkDIB::rowBytesFor(kSide, other.documentBits)) * kSide / (1024.0 * 1024.0);
        const Medians open = measure({self, "--open", path});
        std::printf("%-14s %9.0f %10.1f %10.1f %7.2fx %9.2f\n", other.label,
                    double(std::filesystem::file_size(path)) / 1024.0, documentMiB, open.peakMiB,
                    open.peakMiB / documentMiB, open.seconds);
        std::filesystem::remove(path);
    }
    std::filesystem::remove_all(dir);
    return status;
}
