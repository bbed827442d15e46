// SPDX-License-Identifier: MIT
// The compact indexed PNG encoder on the 24 Kodak photos, at 256 and 16
// colours, against the files it starts from.
//
//   bench_png_compact [photo count] [--optipng]
//
// For every photo and palette size: the file ZOVIR writes (`-Pn`, its
// defaults otherwise), that file's picture re-encoded by EncodeIndexedPngCompact,
// pngquant's file (`--force n`, dithered) and its picture re-encoded the same
// way. --optipng adds `optipng -o2` run on ZOVIR's file. Every re-encoded file is decoded and
// compared pixel by pixel (colour and alpha) with the file it came from.
// Prints total bytes and the encoder's median and slowest processor time per
// photo (processor time, as the machine may be busy with other work).

#include "bench_util.h"

#include "common/image/png_compact.h"
#include "common/image/png_object.h"

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string kKodak = std::string(PAVONA_TESTDATA_DIR) + "/kodak/";

std::string photoPath(int k)
{
    return kKodak + bench::kodakName(k);
}

common::TPNGObject readPng(const std::string& path)
{
    common::TPNGObject png;
    if (auto loaded = png.loadFromFile(path); !loaded) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), loaded.error().message.c_str());
        std::exit(1);
    }
    return png;
}

// Colour 0x00BBGGRR and alpha << 24 of every pixel of a palette PNG.
std::vector<std::uint32_t> decodedPixels(const common::TPNGObject& png)
{
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x) {
            const std::uint8_t* row = png.row(y);
            const unsigned index = png.pixelBitCount() == 8 ? row[x]
                : png.pixelBitCount() == 4                  ? (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15u
                                                            : (row[x / 8] >> (7 - x % 8)) & 1u;
            const std::uint32_t alpha = index < png.transparency().size() ? png.transparency()[index] : 255;
            pixels.push_back(png.palette().at(index) | alpha << 24);
        }
    return pixels;
}

std::uint64_t fileSize(const std::string& path)
{
    return std::filesystem::file_size(path);
}

struct Re {
    std::uint64_t bytes = 0;
    std::vector<double> seconds;
};

// Re-encodes the file at path; exits when the picture does not survive.
std::uint64_t reencode(const std::string& path, Re& total)
{
    const common::TPNGObject source = readPng(path);
    std::vector<std::uint8_t> bytes;
    // Processor time of this process: the machine may be shared.
    std::vector<double> seconds;
    for (int i = 0; i < 3; ++i) {
        const std::clock_t start = std::clock();
        auto encoded = common::EncodeIndexedPngCompact(source);
        seconds.push_back(double(std::clock() - start) / CLOCKS_PER_SEC);
        if (!encoded) {
            std::fprintf(stderr, "encoding %s failed: %s\n", path.c_str(), encoded.error().message.c_str());
            std::exit(1);
        }
        bytes = std::move(*encoded);
    }
    total.seconds.push_back(bench::median(seconds));
    common::TPNGObject again;
    if (auto loaded = again.loadFromBytes(bytes); !loaded || decodedPixels(again) != decodedPixels(source)) {
        std::fprintf(stderr, "the re-encoded %s does not decode to its picture\n", path.c_str());
        std::exit(1);
    }
    total.bytes += bytes.size();
    return bytes.size();
}

bool run(const std::vector<std::string>& argv)
{
    const int status = bench::runQuietly(argv);
    if (status != 0)
        std::fprintf(stderr, "%s failed (%d); is it installed?\n", argv[0].c_str(), status);
    return status == 0;
}

} // namespace

int main(int argc, char** argv)
{
    int photos = 24;
    bool optipng = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--optipng") == 0)
            optipng = true;
        else
            photos = std::clamp(std::atoi(argv[i]), 1, 24);
    }
    for (int k = 1; k <= photos; ++k)
        if (!bench::haveInput(photoPath(k)))
            return 1;

    const std::string zovirOut = "/tmp/pavona_bench_compact_z.png";
    const std::string quantOut = "/tmp/pavona_bench_compact_q.png";
    const std::string optiOut = "/tmp/pavona_bench_compact_o.png";
    for (int colours : {256, 16}) {
        const std::string n = std::to_string(colours);
        std::uint64_t zovirBytes = 0;
        std::uint64_t quantBytes = 0;
        std::uint64_t optiBytes = 0;
        Re ours;
        Re oursOnQuant;
        for (int k = 1; k <= photos; ++k) {
            const std::string path = photoPath(k);
            if (!run({std::string(PAVONA_BIN_DIR) + "/ZOVIR", path, zovirOut, "-P" + n})
                || !run({"pngquant", "--force", "--output", quantOut, n, path}))
                return 1;
            zovirBytes += fileSize(zovirOut);
            quantBytes += fileSize(quantOut);
            const std::uint64_t compact = reencode(zovirOut, ours);
            std::printf("  kodim%02d  %3d colours: ZOVIR %7llu  compact %7llu", k, colours,
                        static_cast<unsigned long long>(fileSize(zovirOut)), static_cast<unsigned long long>(compact));
            if (optipng) {
                if (!run({"optipng", "-quiet", "-o2", "-clobber", "-out", optiOut, zovirOut}))
                    return 1;
                optiBytes += fileSize(optiOut);
                std::printf("  optipng %7llu", static_cast<unsigned long long>(fileSize(optiOut)));
            }
            const std::uint64_t onQuant = reencode(quantOut, oursOnQuant);
            std::printf("  pngquant %7llu  compact %7llu  (%.0f ms)\n",
                        static_cast<unsigned long long>(fileSize(quantOut)), static_cast<unsigned long long>(onQuant),
                        ours.seconds.back() * 1000);
        }
        std::remove(zovirOut.c_str());
        std::remove(quantOut.c_str());
        std::remove(optiOut.c_str());

        auto line = [&](const char* label, std::uint64_t bytes, const Re* timed) {
            std::printf("  %-34s %9llu bytes  %+6.1f %% of ZOVIR", label, static_cast<unsigned long long>(bytes),
                        100.0 * (double(bytes) - double(zovirBytes)) / double(zovirBytes));
            if (timed != nullptr && !timed->seconds.empty())
                std::printf("   median %5.0f ms, slowest %5.0f ms", bench::median(timed->seconds) * 1000,
                            *std::max_element(timed->seconds.begin(), timed->seconds.end()) * 1000);
            std::printf("\n");
        };
        std::printf("%d colours, %d photos:\n", colours, photos);
        line("ZOVIR as written", zovirBytes, nullptr);
        line("ZOVIR's pixels, compact", ours.bytes, &ours);
        if (optipng)
            line("ZOVIR's pixels, optipng -o2", optiBytes, nullptr);
        line("pngquant", quantBytes, nullptr);
        line("pngquant's pixels, compact", oursOnQuant.bytes, &oursOnQuant);
    }
    return 0;
}
