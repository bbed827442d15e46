// SPDX-License-Identifier: MIT
// The quantizer (gyudon) on the 24 Kodak photos.
//
//   bench_quantize [kodak dir]
//
// For 256 and 16 colours prints the mean PSNR without dithering, the mean
// PSNR of the Floyd-Steinberg output after a radius-1 Gaussian blur of both
// images (3x3 binomial kernel), and the time spent in gyudon.

#include "bench_util.h"

#include "kanso_core.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Photo {
    int w = 0, h = 0;
    std::vector<int32_t> px;  // 0x00BBGGRR
};

// Reads through libpng's simplified API and packs each pixel as 0x00BBGGRR, red in the low byte.
// Returns false if the file cannot be opened or decoded, leaving photo unusable.
bool load(const std::string& path, Photo& photo)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&img, path.c_str()) == 0)
        return false;
    // Asks libpng to convert whatever the file holds to 8-bit RGB, so the packing loop below can
    // always read three bytes per pixel.
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> buf(PNG_IMAGE_SIZE(img));
    // A row stride of 0 tells libpng the rows are packed back to back, which is the layout
    // PNG_IMAGE_SIZE sized the buffer for.
    if (png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr) == 0)
        return false;
    photo.w = static_cast<int>(img.width);
    photo.h = static_cast<int>(img.height);
    photo.px.resize(static_cast<std::size_t>(photo.w) * static_cast<std::size_t>(photo.h));
    for (std::size_t i = 0; i < photo.px.size(); ++i)
        photo.px[i] = buf[i * 3] | (buf[i * 3 + 1] << 8) | (buf[i * 3 + 2] << 16);
    return true;
}

// Splits each packed pixel into three interleaved floats in R, G, B order, so shift 8 * k takes
// byte k; 0xFF masks off anything above it.
std::vector<float> channels(const std::vector<int32_t>& px)
{
    std::vector<float> f(px.size() * 3);
    for (std::size_t i = 0; i < px.size(); ++i)
        for (int k = 0; k < 3; ++k)
            f[i * 3 + static_cast<std::size_t>(k)] = static_cast<float>((px[i] >> (8 * k)) & 0xFF);
    return f;
}

// Separable [1 2 1] / 4 blur, rows into t first, then columns into o. At an edge the missing
// neighbour is replaced by the pixel itself, so at x = 0 the weights become 0.75 on pixel 0 and
// 0.25 on pixel 1, and the total weight stays 1.
std::vector<float> blur(const std::vector<float>& a, int w, int h)
{
    std::vector<float> t(a.size()), o(a.size());
    auto at = [w](int x, int y, int c) { return (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                t[at(x, y, c)] = 0.25f * a[at(x > 0 ? x - 1 : x, y, c)] + 0.5f * a[at(x, y, c)] +
                                 0.25f * a[at(x < w - 1 ? x + 1 : x, y, c)];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                o[at(x, y, c)] = 0.25f * t[at(x, y > 0 ? y - 1 : y, c)] + 0.5f * t[at(x, y, c)] +
                                 0.25f * t[at(x, y < h - 1 ? y + 1 : y, c)];
    return o;
}

// 10 log10(255^2 * N / SSE), the same as 10 log10(255^2 / MSE). Flooring the sum at 1e-9 keeps
// identical images from dividing by zero; they get a large finite score instead. b must hold at
// least a.size() values.
double psnr(const std::vector<float>& a, const std::vector<float>& b)
{
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        s += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / std::max(s, 1e-9));
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : PAVONA_TESTDATA_DIR "/kodak";
    std::vector<Photo> photos;
    // All 24 photos are read before any timing, so file decoding never counts towards gyudon's
    // time.
    for (int k = 1; k <= 24; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/kodim%02d.png", k);
        Photo p;
        if (!bench::haveInput(dir + name))
            return 1;
        if (!load(dir + name, p)) {
            std::fprintf(stderr, "cannot read %s%s\n", dir.c_str(), name);
            return 1;
        }
        photos.push_back(std::move(p));
    }
    for (int colors : {256, 16}) {
        double sumPlain = 0, sumBlurred = 0, secondsPlain = 0, secondsDither = 0;
        for (const Photo& p : photos) {
            const auto original = channels(p.px);
            // The blurred original depends only on the photo, so it is made once here and reused
            // for the dithered run at both colour counts.
            const auto blurredOriginal = blur(original, p.w, p.h);
            // Mode 0 is the plain run and mode 2 the Floyd-Steinberg run; only the dithered run
            // gets a nonzero DitherLevel.
            for (int mode : {0, 2}) {
                KansoQuantOptions o{};
                o.PaletteSize = colors;
                o.DitherMode = mode;
                o.DitherLevel = mode == 0 ? 0 : 10;
                o.WeightWB = o.WeightYB = o.WeightCR = o.WeightGM = 10;
                o.OutLevel = 8;
                o.InLevel = 3;
                o.TransparentCorner = -1;
                std::vector<uint8_t> idx(p.px.size());
                int32_t pal[256];
                int32_t count = 0;
                // Wall time of the gyudon call alone; the palette lookup and the PSNR work after
                // it are left out.
                const auto start = Clock::now();
                // A return of 0 means failure, and the whole benchmark stops.
                if (gyudon(p.w, p.h, p.px.data(), idx.data(), pal, &count, &o, nullptr, 0) == 0) {
                    std::fprintf(stderr, "gyudon failed\n");
                    return 1;
                }
                const double s = std::chrono::duration<double>(Clock::now() - start).count();
                std::vector<int32_t> out(p.px.size());
                // pal holds 256 entries, so any 8-bit index stays inside it, even when fewer
                // colours are in use.
                for (std::size_t i = 0; i < out.size(); ++i)
                    out[i] = pal[idx[i]];
                if (mode == 0) {
                    secondsPlain += s;
                    sumPlain += psnr(original, channels(out));
                } else {
                    secondsDither += s;
                    sumBlurred += psnr(blurredOriginal, blur(channels(out), p.w, p.h));
                }
            }
        }
        // Sums are divided by the photo count, so the times print as milliseconds per photo. For
        // example, 2.4 s in total over 24 photos prints as 100.0 ms/photo.
        const double n = static_cast<double>(photos.size());
        std::printf("%3d colours: PSNR %.3f dB (no dither, %.1f ms/photo); blurred PSNR %.3f dB "
                    "(Floyd-Steinberg, %.1f ms/photo)\n",
                    colors, sumPlain / n, secondsPlain * 1000 / n, sumBlurred / n, secondsDither * 1000 / n);
    }
    return 0;
}
