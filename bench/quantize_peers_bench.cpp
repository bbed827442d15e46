// The quantizer against pngquant and ImageMagick on the 24 Kodak photos, at
// 256 and 16 colours, in one run.
//
//   bench_quantize_peers [photo count]
//
// For every photo and palette size: our engine without dither and with
// error diffusion (the defaults of the console tool: mode 2, level 8),
// pngquant with --nofs and at its defaults (dithered), and ImageMagick's
// `-colors N +dither`. Prints mean PSNR (RGB), mean PSNR after a Gaussian
// blur of radius 1 on both images (what a viewer sees of dithering), and the
// total wall time of each. The ZOVIR line times the whole console tool (PNG
// in, PNG out), as the pngquant and ImageMagick lines do.

#include "bench_util.h"

#include "common/image/png_conversions.h"
#include "common/image/png_object.h"
#include "mosk/operations/quantize.h"
#include "common/image/image_loader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string kKodak = std::string(PAVONA_TESTDATA_DIR) + "/kodak/";

using Plane = std::vector<double>;  // w * h * 3, R, G, B

Plane planeOf(const common::TNkDIB& image)
{
    Plane p(std::size_t(image.width()) * std::size_t(image.height()) * 3);
    std::size_t i = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const std::uint32_t c = image.colorAt(x, y);
            p[i++] = c & 0xFF;
            p[i++] = (c >> 8) & 0xFF;
            p[i++] = (c >> 16) & 0xFF;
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

struct Score {
    double psnr = 0;
    double blurredPsnr = 0;
    double seconds = 0;
    int images = 0;
};

void add(Score& s, const common::TNkDIB& original, const common::TNkDIB& result, double seconds)
{
    const Plane a = planeOf(original);
    const Plane b = planeOf(result);
    s.psnr += psnr(a, b);
    s.blurredPsnr += psnr(blurred(a, original.width(), original.height()), blurred(b, original.width(), original.height()));
    s.seconds += seconds;
    ++s.images;
}

std::string photoPath(int k)
{
    char name[32];
    std::snprintf(name, sizeof name, "kodim%02d.png", k);
    return kKodak + name;
}

common::TNkDIB readPng(const std::string& path)
{
    auto loaded = common::LoadImageFile(path, common::FallbackReader::Bitmap, nullptr);
    if (!loaded) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return loaded->image;
}

} // namespace

int main(int argc, char** argv)
{
    const int photos = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 24) : 24;
    const std::string out = "/tmp/pavona_bench_quant.png";
    for (int k = 1; k <= photos; ++k)
        if (!bench::haveInput(photoPath(k)))
            return 1;
    for (int colours : {256, 16}) {
        std::map<std::string, Score> scores;
        for (int k = 1; k <= photos; ++k) {
            const std::string path = photoPath(k);
            const common::TNkDIB original = readPng(path);

            for (int dither : {0, 2}) {
                KansoQuantOptions options{};
                options.PaletteSize = colours;
                options.DitherMode = dither;
                options.DitherLevel = 8;
                options.WeightWB = options.WeightYB = options.WeightCR = options.WeightGM = 10;
                options.OutLevel = 8;
                options.InLevel = 3;
                options.TransparentCorner = -1;
                options.Priority = 3;
                common::TNkDIB result;
                const double seconds = bench::timeMedian(1, [&] {
                    auto reduced = mosk::quantizeImage(original, options, nullptr);
                    if (!reduced) {
                        std::fprintf(stderr, "engine failed on %s\n", path.c_str());
                        std::exit(1);
                    }
                    result = std::move(reduced).value();
                });
                add(scores[dither == 0 ? "ours, no dither" : "ours, error diffusion"], original, result, seconds);
            }
            const std::string n = std::to_string(colours);
            const std::vector<std::pair<std::string, std::vector<std::string>>> peers = {
                {"ZOVIR process (dithered)", {std::string(PAVONA_BIN_DIR) + "/ZOVIR", path, out, "-P" + n}},
                {"pngquant --nofs", {"pngquant", "--force", "--nofs", "--output", out, n, path}},
                {"pngquant (dithered)", {"pngquant", "--force", "--output", out, n, path}},
                {"ImageMagick +dither", {"convert", path, "+dither", "-colors", n, out}},
            };
            for (const auto& [label, argvList] : peers) {
                int status = 0;
                const double seconds = bench::timeMedian(1, [&] { status = bench::runQuietly(argvList); });
                if (status != 0) {
                    std::fprintf(stderr, "%s failed (%d); is it installed?\n", label.c_str(), status);
                    return 1;
                }
                add(scores[label], original, readPng(out), seconds);
            }
        }
        std::remove(out.c_str());
        std::printf("%d colours, %d photos:\n", colours, photos);
        for (const auto& [label, s] : scores)
            std::printf("  %-24s PSNR %6.2f dB   blurred PSNR %6.2f dB   time %6.2f s\n", label.c_str(),
                        s.psnr / s.images, s.blurredPsnr / s.images, s.seconds);
    }
    return 0;
}
