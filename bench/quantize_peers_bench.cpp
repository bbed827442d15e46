// SPDX-License-Identifier: MIT
// ZOVIR against pngquant (and ImageMagick without dither) on the 24 Kodak
// photos, at 256 and 16 colours, in one run.
//
//   bench_quantize_peers [photo count] [--butteraugli-every N]
//
// Every tool runs as a whole process, PNG in and PNG out: ZOVIR with -D0 and
// with its default error diffusion (-D2 -L8), pngquant with --nofs and at its
// defaults (dithered, default speed), ImageMagick's `-colors N +dither`.
//
// Photos: total output size, mean PSNR (RGB), mean PSNR after a Gaussian
// blur of radius 1 on both images (what a viewer sees of dithering), mean
// butteraugli score, wall time summed over the files, and the largest peak
// resident set of a single tool process in the row (from GNU time). butteraugli
// scores every photo by default (its score is the worst spot of a picture,
// so a few photos give a noisy mean); --butteraugli-every 3 scores photos
// 1, 4, 7, ... for a quicker run, and the output names the photos it scored.
//
// Alpha set: each photo with a soft round mask as alpha (opaque in the
// middle, a smoothstep ramp to fully transparent, transparent corners),
// written as RGBA PNGs into a temporary folder. For ZOVIR and pngquant:
// total size, PSNR of source and result both composited over white and over
// black (8-bit, rounded), plain and after the blur, and the mean number of distinct alpha values per
// result. A tool that drops alpha shows it in the composited PSNR; one that
// fails on a file is counted, not fatal.
//
// Ends with the results as Markdown tables.

#include "bench_util.h"

#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "common/image/rgba_image.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kKodak = std::string(PAVONA_TESTDATA_DIR) + "/kodak/";
const std::string kZovir = std::string(PAVONA_BIN_DIR) + "/ZOVIR";
constexpr int kColourCounts[] = {256, 16};
constexpr int kDefaultButteraugliStep = 1;

using Plane = std::vector<double>;  // w * h * 3, R, G, B

// The colours alone; alpha is ignored.
Plane planeOf(const common::RgbaImage& image)
{
    Plane p(image.pixels.size() * 3);
    std::size_t i = 0;
    for (const std::uint32_t c : image.pixels) {
        p[i++] = c & 0xFF;
        p[i++] = (c >> 8) & 0xFF;
        p[i++] = (c >> 16) & 0xFF;
    }
    return p;
}

// The picture over a plain background of the given level (0 black, 255
// white): (c * a + bg * (255 - a)) / 255 rounded half up, as 8-bit values.
Plane composited(const common::RgbaImage& image, int background)
{
    Plane p(image.pixels.size() * 3);
    std::size_t i = 0;
    for (const std::uint32_t c : image.pixels) {
        const int a = common::alphaOf(c);
        for (int shift : {0, 8, 16}) {
            const int value = int((c >> shift) & 0xFF);
            p[i++] = (value * a + background * (255 - a) + 127) / 255;
        }
    }
    return p;
}

// Separable [1 2 1] / 4 kernel, edges clamped: a Gaussian of radius 1.
Plane blurred(const Plane& p, int w, int h)
{
    Plane tmp(p.size());
    Plane out(p.size());
    auto at = [&](const Plane& q, int x, int y, int c) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return q[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3 + std::size_t(c)];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                tmp[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3 + std::size_t(c)] =
                    (at(p, x - 1, y, c) + 2 * at(p, x, y, c) + at(p, x + 1, y, c)) / 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3 + std::size_t(c)] =
                    (at(tmp, x, y - 1, c) + 2 * at(tmp, x, y, c) + at(tmp, x, y + 1, c)) / 4;
    return out;
}

double psnr(const Plane& a, const Plane& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

int alphaLevels(const common::RgbaImage& image)
{
    std::array<bool, 256> seen{};
    for (const std::uint32_t c : image.pixels)
        seen[common::alphaOf(c)] = true;
    return int(std::count(seen.begin(), seen.end(), true));
}

// Opaque in the middle, a smoothstep ramp from 0.45 to 0.85 of the half
// diagonal, fully transparent beyond it (so in every corner).
common::RgbaImage withRoundMask(const common::RgbaImage& photo)
{
    common::RgbaImage out = photo;
    const double cx = (photo.width - 1) / 2.0;
    const double cy = (photo.height - 1) / 2.0;
    const double halfDiagonal = std::hypot(photo.width, photo.height) / 2;
    const double inner = 0.45 * halfDiagonal;
    const double outer = 0.85 * halfDiagonal;
    for (int y = 0; y < photo.height; ++y)
        for (int x = 0; x < photo.width; ++x) {
            const double t = std::clamp((outer - std::hypot(x - cx, y - cy)) / (outer - inner), 0.0, 1.0);
            const auto alpha = std::uint32_t(std::lround(255 * t * t * (3 - 2 * t)));
            std::uint32_t& p = out.pixels[std::size_t(y) * std::size_t(photo.width) + std::size_t(x)];
            p = common::colourOf(p) | alpha << 24;
        }
    return out;
}

bool writeRgbaPng(const common::RgbaImage& image, const std::string& path)
{
    const common::TNkDIB colours = common::RgbaColours(image);
    common::TPNGObject png;
    if (!common::ImageToPng(&colours, &png) || !png.addAlphaPlane())
        return false;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* alpha = png.alphaRow(y);
        for (int x = 0; x < image.width; ++x)
            alpha[x] = common::alphaOf(image.at(x, y));
    }
    return bool(png.saveToFile(path));
}

std::optional<common::RgbaImage> readPng(const std::string& path)
{
    auto loaded = common::LoadRgbaImageFile(path, nullptr);
    if (!loaded) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), loaded.error().message.c_str());
        return std::nullopt;
    }
    return std::move(loaded).value();
}

std::string photoPath(int k)
{
    return kKodak + bench::kodakName(k);
}

enum class Tool { ZovirPlain, PngquantPlain, ConvertPlain, ZovirDithered, PngquantDithered };

// In the order of the tables: the undithered rows first.
constexpr Tool kTools[] = {Tool::ZovirPlain, Tool::PngquantPlain, Tool::ConvertPlain, Tool::ZovirDithered,
                           Tool::PngquantDithered};

// The command and its flags, as the tables show it.
const char* toolName(Tool tool)
{
    switch (tool) {
    case Tool::ZovirPlain: return "ZOVIR -D0";
    case Tool::PngquantPlain: return "pngquant --nofs";
    case Tool::ConvertPlain: return "convert +dither";
    case Tool::ZovirDithered: return "ZOVIR -D2 -L8";
    case Tool::PngquantDithered: return "pngquant";
    }
    return "";
}

// ImageMagick's palette reduction is compared on the photos only.
bool runsOnAlphaSet(Tool tool)
{
    return tool != Tool::ConvertPlain;
}

std::vector<std::string> commandLine(Tool tool, const std::string& in, const std::string& out, const std::string& n)
{
    switch (tool) {
    case Tool::ZovirPlain: return {kZovir, in, out, "-P" + n, "-D0"};
    case Tool::PngquantPlain: return {"pngquant", "--force", "--nofs", "--output", out, n, in};
    case Tool::ConvertPlain: return {"convert", in, "+dither", "-colors", n, out};
    case Tool::ZovirDithered: return {kZovir, in, out, "-P" + n, "-D2", "-L8"};
    case Tool::PngquantDithered: return {"pngquant", "--force", "--output", out, n, in};
    }
    return {};
}

struct PhotoScore {
    std::uintmax_t bytes = 0;
    double psnr = 0;
    double blurredPsnr = 0;
    int images = 0;
    double butteraugli = 0;
    int butteraugliImages = 0;
    double seconds = 0;
    long peakKiB = 0;
};

struct AlphaScore {
    std::uintmax_t bytes = 0;
    double onWhite = 0;
    double onBlack = 0;
    double onWhiteBlurred = 0;
    double onBlackBlurred = 0;
    double levels = 0;
    int images = 0;
    int failed = 0;
};

int usage()
{
    std::fprintf(stderr, "usage: bench_quantize_peers [photo count 1-24] [--butteraugli-every N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int photos = 24;
    int butteraugliStep = kDefaultButteraugliStep;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--butteraugli-every" && i + 1 < argc)
            butteraugliStep = std::max(1, std::atoi(argv[++i]));
        else if (!arg.empty() && arg[0] != '-')
            photos = std::clamp(std::atoi(arg.c_str()), 1, 24);
        else
            return usage();
    }

    for (int k = 1; k <= photos; ++k)
        if (!bench::haveInput(photoPath(k)))
            return 1;
    for (const std::string& program : {kZovir, std::string("pngquant"), std::string("convert"),
                                       std::string("butteraugli"), bench::kGnuTime})
        if (!bench::haveProgram(program))
            return 1;

    bench::TempFolder temp;
    if (!temp.make("quant"))
        return 1;
    const std::string stats = temp.path + "/stats.txt";

    // Indexed [colour count][peer].
    std::vector<std::vector<PhotoScore>> photoScores(std::size(kColourCounts), std::vector<PhotoScore>(std::size(kTools)));
    std::vector<std::vector<AlphaScore>> alphaScores(std::size(kColourCounts), std::vector<AlphaScore>(std::size(kTools)));
    AlphaScore source;
    std::vector<int> scoredPhotos;

    for (int k = 1; k <= photos; ++k) {
        std::fprintf(stderr, "photo %d of %d\n", k, photos);
        const std::string path = photoPath(k);
        const std::optional<common::RgbaImage> original = readPng(path);
        if (!original)
            return 1;
        const bool scoreButteraugli = (k - 1) % butteraugliStep == 0;
        if (scoreButteraugli)
            scoredPhotos.push_back(k);
        const Plane originalPlane = planeOf(*original);
        const Plane originalBlurred = blurred(originalPlane, original->width, original->height);

        const common::RgbaImage masked = withRoundMask(*original);
        const std::string maskedPath = temp.path + "/masked.png";
        if (!writeRgbaPng(masked, maskedPath)) {
            std::fprintf(stderr, "cannot write %s\n", maskedPath.c_str());
            return 1;
        }
        const Plane maskedOnWhite = composited(masked, 255);
        const Plane maskedOnBlack = composited(masked, 0);
        const Plane maskedOnWhiteBlurred = blurred(maskedOnWhite, masked.width, masked.height);
        const Plane maskedOnBlackBlurred = blurred(maskedOnBlack, masked.width, masked.height);
        source.bytes += bench::fileBytes(maskedPath);
        source.levels += alphaLevels(masked);
        ++source.images;

        for (std::size_t c = 0; c < std::size(kColourCounts); ++c) {
            const std::string n = std::to_string(kColourCounts[c]);
            for (std::size_t t = 0; t < std::size(kTools); ++t) {
                const Tool tool = kTools[t];
                const std::string out = temp.path + "/out" + std::to_string(t) + ".png";

                const bench::ProcessRun run = bench::runMeasured(commandLine(tool, path, out, n), stats);
                if (run.exitCode != 0) {
                    std::fprintf(stderr, "%s failed on %s at %s colours (exit %d)\n", toolName(tool),
                                 path.c_str(), n.c_str(), run.exitCode);
                    return 1;
                }
                const std::optional<common::RgbaImage> result = readPng(out);
                if (!result)
                    return 1;
                if (result->width != original->width || result->height != original->height) {
                    std::fprintf(stderr, "%s changed the size of %s\n", toolName(tool), path.c_str());
                    return 1;
                }
                PhotoScore& s = photoScores[c][t];
                const Plane resultPlane = planeOf(*result);
                s.bytes += bench::fileBytes(out);
                s.psnr += psnr(originalPlane, resultPlane);
                s.blurredPsnr += psnr(originalBlurred, blurred(resultPlane, result->width, result->height));
                ++s.images;
                s.seconds += run.seconds;
                s.peakKiB = std::max(s.peakKiB, run.peakKiB);
                if (scoreButteraugli) {
                    const std::optional<double> score = bench::butteraugliScore(path, out);
                    if (!score)
                        return 1;
                    s.butteraugli += *score;
                    ++s.butteraugliImages;
                }

                if (!runsOnAlphaSet(tool))
                    continue;
                AlphaScore& a = alphaScores[c][t];
                const int alphaStatus = bench::runQuietly(commandLine(tool, maskedPath, out, n));
                std::optional<common::RgbaImage> alphaResult;
                if (alphaStatus == 0) {
                    alphaResult = readPng(out);
                    if (alphaResult && (alphaResult->width != masked.width || alphaResult->height != masked.height))
                        alphaResult.reset();
                }
                if (!alphaResult) {
                    std::fprintf(stderr, "%s gave no usable result for photo %d with alpha at %s colours (exit %d)\n",
                                 toolName(tool), k, n.c_str(), alphaStatus);
                    ++a.failed;
                    continue;
                }
                a.bytes += bench::fileBytes(out);
                const Plane onWhite = composited(*alphaResult, 255);
                const Plane onBlack = composited(*alphaResult, 0);
                a.onWhite += psnr(maskedOnWhite, onWhite);
                a.onBlack += psnr(maskedOnBlack, onBlack);
                a.onWhiteBlurred += psnr(maskedOnWhiteBlurred, blurred(onWhite, masked.width, masked.height));
                a.onBlackBlurred += psnr(maskedOnBlackBlurred, blurred(onBlack, masked.width, masked.height));
                a.levels += alphaLevels(*alphaResult);
                ++a.images;
            }
        }
    }

    std::string scoredList;
    for (int k : scoredPhotos)
        scoredList += (scoredList.empty() ? "" : ", ") + std::to_string(k);

    std::printf("\nKodak photos (%d), whole tools, PNG in and out. butteraugli: mean over photo%s %s",
                photos, scoredPhotos.size() == 1 ? "" : "s", scoredList.c_str());
    if (butteraugliStep > 1)
        std::printf(" (one photo in %d; --butteraugli-every 1 scores all)", butteraugliStep);
    std::printf(".\nTime: wall clock summed over the files. Peak: largest resident set of one process.\n\n");
    std::printf("| tool | colours | size KiB | PSNR dB | blurred PSNR dB | butteraugli | time s | peak MiB |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (std::size_t c = 0; c < std::size(kColourCounts); ++c)
        for (std::size_t t = 0; t < std::size(kTools); ++t) {
            const PhotoScore& s = photoScores[c][t];
            std::printf("| `%s` | %d | %.0f | %.2f | %.2f | %.3f | %.2f | %.1f |\n", toolName(kTools[t]),
                        kColourCounts[c], double(s.bytes) / 1024, s.psnr / s.images, s.blurredPsnr / s.images,
                        s.butteraugli / s.butteraugliImages, s.seconds, double(s.peakKiB) / 1024);
        }

    std::printf("\nAlpha set (%d photos with a soft round mask): PSNR of source and result composited over white "
                "and over black, plain and after the same blur as above; alpha levels: distinct alpha values per "
                "image, mean.\n\n",
                photos);
    std::printf("| tool | colours | size KiB | PSNR on white dB | on black dB | blurred, on white dB | "
                "on black dB | alpha levels |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| RGBA source | | %.0f | | | | | %.1f |\n", double(source.bytes) / 1024,
                source.levels / source.images);
    for (std::size_t c = 0; c < std::size(kColourCounts); ++c)
        for (std::size_t t = 0; t < std::size(kTools); ++t) {
            if (!runsOnAlphaSet(kTools[t]))
                continue;
            const AlphaScore& a = alphaScores[c][t];
            std::string failed;
            if (a.failed > 0)
                failed = " (failed on " + std::to_string(a.failed) + ")";
            if (a.images == 0) {
                std::printf("| `%s` | %d | failed on all | | | | | |\n", toolName(kTools[t]), kColourCounts[c]);
                continue;
            }
            std::printf("| `%s`%s | %d | %.0f | %.2f | %.2f | %.2f | %.2f | %.1f |\n", toolName(kTools[t]),
                        failed.c_str(), kColourCounts[c], double(a.bytes) / 1024, a.onWhite / a.images,
                        a.onBlack / a.images, a.onWhiteBlurred / a.images, a.onBlackBlurred / a.images,
                        a.levels / a.images);
        }
    return 0;
}
