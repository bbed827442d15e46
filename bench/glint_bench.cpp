// SPDX-License-Identifier: MIT
// GLINT against ImageMagick's gray conversion (`convert in -colorspace Gray
// out`) on a large photo, PNG in and PNG out, in one run.
//
//   bench_glint [repetitions]
//
// The photo is a 3072 x 2048 mosaic of the Kodak set. Prints the medians and
// the ratio ImageMagick / GLINT (above 1 means GLINT is faster).

#include "bench_util.h"

#include "common/image/image_loader.h"
#include "common/image/png_conversions.h"
#include "common/image/png_object.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string kKodak = std::string(PAVONA_TESTDATA_DIR) + "/kodak/";
const std::string kGlint = std::string(PAVONA_BIN_DIR) + "/GLINT";

// Tile 0 gives kodim01.png and tile 15 kodim16.png; the mod 24 keeps any tile number within the 24
// photos.
std::string tileName(int tile)
{
    return kKodak + bench::kodakName(tile % 24 + 1);
}

bool makeMosaic(const std::string& path)
{
    // Sixteen cells of 768 x 512 in a 4 x 4 grid fill the 3072 x 2048 picture; each photo's
    // top-left part is copied into its cell, and a smaller photo leaves the rest of its cell
    // unwritten.
    common::TNkDIB mosaic(3072, 2048, 24);
    int tile = 0;
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx, ++tile) {
            auto photo = common::LoadImageFile(tileName(tile), common::FallbackReader::Bitmap, nullptr);
            if (!photo) {
                std::fprintf(stderr, "cannot read %s: %s\n", tileName(tile).c_str(), photo.error().message.c_str());
                return false;
            }
            const common::TNkDIB& p = photo->image;
            for (int y = 0; y < 512 && y < p.height(); ++y)
                for (int x = 0; x < 768 && x < p.width(); ++x)
                    mosaic.setPixel(tx * 768 + x, ty * 512 + y, p.pixel(x, y));
        }
    common::TPNGObject png;
    // Saving runs only when the conversion succeeded; either failing makes main stop with exit 1.
    return common::ImageToPng(&mosaic, &png).ok() && png.saveToFile(path).ok();
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // Every tile makeMosaic reads is checked first, so a missing photo is named before any work.
    for (int tile = 0; tile < 16; ++tile)
        if (!bench::haveInput(tileName(tile)))
            return 1;
    const std::string input = "/tmp/pavona_bench_photo.png";
    const std::string ours = "/tmp/pavona_bench_glint.png";
    const std::string theirs = "/tmp/pavona_bench_magick.png";
    if (!makeMosaic(input)) {
        std::fprintf(stderr, "cannot build the test photo\n");
        return 1;
    }
    int glintStatus = 0;
    int magickStatus = 0;
    const double glint = bench::timeMedian(repetitions, [&] {
        // Exit codes are ORed over the runs, so one non-zero run, or -1 when a tool did not start
        // or exit normally, keeps the status non-zero; each timed run includes starting the
        // process.
        glintStatus |= bench::runQuietly({kGlint, input, "1", "2.2", ours});
    });
    const double magick = bench::timeMedian(repetitions, [&] {
        magickStatus |= bench::runQuietly({"convert", input, "-colorspace", "Gray", theirs});
    });
    // The files go before the status check, so a failed tool leaves none of them behind in /tmp.
    for (const std::string& f : {input, ours, theirs})
        std::remove(f.c_str());
    if (glintStatus != 0 || magickStatus != 0) {
        std::fprintf(stderr, "a tool failed (GLINT %d, convert %d)\n", glintStatus, magickStatus);
        return 1;
    }
    // GLINT at 0.5 s and ImageMagick at 1.5 s print ratio 3.00.
    std::printf("gray-scale 3072x2048 PNG: GLINT %.3f s, ImageMagick %.3f s, ratio %.2f (above 1: GLINT faster)\n",
                glint, magick, magick / glint);
    return 0;
}
