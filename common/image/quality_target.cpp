// SPDX-License-Identifier: MIT
#include "common/image/quality_target.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <iterator>
#include <vector>

namespace common {

namespace {

constexpr int kBackgrounds[] = {255, 0};

// Row y of both pictures laid over the background, as the source's value
// minus the result's, three channels a pixel, then blurred across.
void differenceRow(const RgbaImage& source, const RgbaImage& result, int y, int background, std::vector<float>& across,
                   std::vector<float>& scratch)
{
    const std::size_t width = std::size_t(source.width);
    const std::uint32_t* s = source.pixels.data() + std::size_t(y) * width;
    const std::uint32_t* r = result.pixels.data() + std::size_t(y) * width;
    // over() lays one channel over the background by alpha, so alpha 0 gives the background
    // whatever the colour. For example, value 200 at alpha 128 over white gives 200·0.502 +
    // 255·0.498 ≈ 227.4.
    auto over = [background](std::uint32_t p, int shift) {
        const float a = float(alphaOf(p)) / 255.0f;
        return float((p >> shift) & 0xFF) * a + float(background) * (1.0f - a);
    };
    // scratch holds the unblurred differences, three per pixel. Channel c is read at shift 8·c, so
    // sample 0 is the low byte.
    for (std::size_t x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
            scratch[3 * x + std::size_t(c)] = over(s[x], 8 * c) - over(r[x], 8 * c);
    // This is the [1 2 1] pass across, left unnormalised. At x = 0 the left neighbour is the pixel
    // itself, so the edge pixel weighs 3. A width of 1 makes all three taps the same pixel.
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t left = x > 0 ? x - 1 : 0;
        const std::size_t right = x + 1 < width ? x + 1 : x;
        for (std::size_t c = 0; c < 3; ++c)
            across[3 * x + c] = scratch[3 * left + c] + 2 * scratch[3 * x + c] + scratch[3 * right + c];
    }
}

} // namespace

double BlurredCompositedPsnr(const RgbaImage& source, const RgbaImage& result)
{
    // Sizes are only asserted here. PictureQuality checks them before it calls this.
    assert(source.width == result.width && source.height == result.height);
    // Identical pixel vectors, or an empty source, give 99 with no work. That is above the 52 dB
    // knot, so it maps to quality 100.
    if (source.pixels == result.pixels || source.empty())
        return 99.0;
    // When neither picture has alpha below 255, compositing does not depend on the background. One
    // pass then suffices, and backgrounds counts the passes actually made.
    const bool opaque = !source.hasTransparency() && !result.hasTransparency();
    const int width = source.width;
    const int height = source.height;
    const std::size_t samples = 3 * std::size_t(width);
    double sum = 0;
    int backgrounds = 0;
    for (int background : kBackgrounds) {
        // Three rows blurred across, the one above, this one and the one
        // below, in a ring; rows beyond the edges repeat the edge row.
        std::array<std::vector<float>, 3> ring;
        for (std::vector<float>& r : ring)
            r.resize(samples);
        std::vector<float> scratch(samples);
        // Row y always lives in ring slot y % 3. load() overwrites that slot with the row blurred
        // across.
        auto load = [&](int y) -> const std::vector<float>& {
            std::vector<float>& slot = ring[std::size_t(y % 3)];
            differenceRow(source, result, y, background, slot, scratch);
            return slot;
        };
        // Row 0 needs row 1 below it before the loop starts. With a height of 1, above and below
        // both alias here, weighting the single row 1 + 2 + 1.
        load(0);
        if (height > 1)
            load(1);
        for (int y = 0; y < height; ++y) {
            const std::vector<float>& here = ring[std::size_t(y % 3)];
            const std::vector<float>& above = y > 0 ? ring[std::size_t((y - 1) % 3)] : here;
            const std::vector<float>& below = y + 1 < height ? ring[std::size_t((y + 1) % 3)] : here;
            double rowSum = 0;
            for (std::size_t i = 0; i < samples; ++i) {
                // Dividing by 16 normalises both [1 2 1] passes together (4 × 4).
                const double d = (double(above[i]) + 2.0 * here[i] + below[i]) / 16.0;
                rowSum += d * d;
            }
            sum += rowSum;
            // Row y + 2 is loaded only after row y is summed. Its slot is the one row y − 1 held,
            // and that row was still needed as "above".
            if (y + 2 < height)
                load(y + 2);
        }
        ++backgrounds;
        if (opaque)
            break;  // the same over any background
    }
    // The mean runs over every composited sample: passes × 3 × width × height.
    const double mse = sum / (double(backgrounds) * double(samples) * double(height));
    // For example, an MSE of 10 gives 10·log10(65025 / 10) ≈ 38.13 dB.
    return mse <= 1e-12 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

int QualityFromPsnr(double psnr)
{
    // The knots rise in PSNR. A PSNR at or above the last knot falls through the loop to quality
    // 100. One exactly on knot k starts segment k + 1 with t = 0.
    const QualityKnot* knots = kQualityKnots;
    const std::size_t count = std::size(kQualityKnots);
    if (psnr <= knots[0].psnr)
        return knots[0].quality;
    for (std::size_t k = 1; k < count; ++k)
        if (psnr < knots[k].psnr) {
            // For example, at 40 dB: segment 38→42, t = 0.5, 52 + 0.5·26 = 65.
            const double t = (psnr - knots[k - 1].psnr) / (knots[k].psnr - knots[k - 1].psnr);
            return int(std::floor(knots[k - 1].quality + t * (knots[k].quality - knots[k - 1].quality)));
        }
    return knots[count - 1].quality;
}

Result<int> PictureQuality(const RgbaImage& source, const TPNGObject& reduced)
{
    // The reduced PNG is decoded back to RGBA, so tRNS alpha is compared as well as colour.
    Result<RgbaImage> decoded = PngToRgba(reduced);
    if (!decoded)
        return decoded.error();
    if (decoded->width != source.width || decoded->height != source.height)
        return makeError(ErrorCode::InvalidArgument, "quality: the reduced picture is not the source's size");
    return QualityFromPsnr(BlurredCompositedPsnr(source, *decoded));
}

std::optional<QualityRange> ParseQualityRange(std::string_view text)
{
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto number = [](std::string_view digits, int& out) {
        if (digits.empty() || digits.size() > 3)
            return false;
        // Three digits at most keep the value small. from_chars accepts a leading minus, which the
        // range check below rejects.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return error == std::errc() && end == digits.data() + digits.size();
    };
    QualityRange range;
    // With the dash first ("-80"), min keeps its default 0. An empty MAX ("50-") fails.
    if (dash > 0 && !number(text.substr(0, dash), range.min))
        return std::nullopt;
    if (!number(text.substr(dash + 1), range.max))
        return std::nullopt;
    if (range.min < 0 || range.max > 100 || range.min > range.max)
        return std::nullopt;
    return range;
}

Result<QualityChoice> ChooseColoursForQuality(const RgbaImage& source, int maxColours, const QualityRange& range,
                                              const std::function<Result<TPNGObject>(int)>& quantizeAt)
{
    auto attempt = [&](int colours) -> Result<QualityChoice> {
        Result<TPNGObject> png = quantizeAt(colours);
        if (!png)
            return png.error();
        Result<int> quality = PictureQuality(source, *png);
        if (!quality)
            return quality.error();
        QualityChoice choice;
        choice.png = std::move(*png);
        choice.colours = colours;
        choice.quality = *quality;
        choice.reachesMin = *quality >= range.min;
        return choice;
    };
    Result<QualityChoice> best = attempt(maxColours);
    // An error, or a result below max at maxColours, is returned as is. reachesMin then reports
    // whether min was met.
    if (!best || best->quality < range.max)
        return best;
    // Fewest colours reaching max, by halving [low, high): high is known to
    // reach it.
    int low = 2;
    int high = maxColours;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        Result<QualityChoice> tried = attempt(middle);
        if (!tried)
            return tried.error();
        if (tried->quality >= range.max) {
            high = middle;
            best = std::move(tried);
        } else {
            low = middle + 1;
        }
    }
    return best;
}

} // namespace common
