// SPDX-License-Identifier: MIT
#pragma once
// A 0-100 quality scale for reduced pictures, and the search for the fewest
// colours that reach a quality.
//
// The scale rests on the error a viewer sees: source and result are both
// laid over white and over black (so that alpha counts as much as colour),
// each difference is blurred by a Gaussian of radius 1 ([1 2 1] across and
// down; dither noise mostly averages out, banding and wrong colours do
// not) and the mean squared error of the two backgrounds gives a PSNR in dB.
// Quality follows that PSNR piecewise linearly through kQualityKnots: 0 at
// 28 dB and below, 100 at 52 dB and above (and for an exact result). The
// knots were set so that on the Kodak photos at 2 to 256 colours a number
// means about what pngquant's verbose output calls the same quality.

#include "common/image/png_object.h"
#include "common/image/rgba_image.h"
#include "common/result.h"

#include <functional>
#include <optional>
#include <string_view>

namespace common {

struct QualityKnot {
    double psnr;
    int quality;
};
inline constexpr QualityKnot kQualityKnots[] = {{28, 0}, {33, 10}, {38, 52}, {42, 78}, {46, 90}, {52, 100}};

// The blurred PSNR described above; 99 for an exact result. The pictures
// must be of one size (asserted). Works row by row: memory grows with the
// width only.
double BlurredCompositedPsnr(const RgbaImage& source, const RgbaImage& result);

// 0 to 100 from a blurred PSNR, rounded down.
int QualityFromPsnr(double psnr);

// The quality of a palette PNG as a reduction of source.
Result<int> PictureQuality(const RgbaImage& source, const TPNGObject& reduced);

// A wanted quality: at least min, and no more colours than it takes to
// reach max.
struct QualityRange {
    int min = 0;
    int max = 100;
};

// "MIN-MAX" or "-MAX" (min 0) with 0 <= MIN <= MAX <= 100; nothing for
// anything else.
std::optional<QualityRange> ParseQualityRange(std::string_view text);

struct QualityChoice {
    TPNGObject png;
    int colours = 0;     // the colour count asked of quantizeAt
    int quality = 0;     // PictureQuality of png
    bool reachesMin = false;
};

// Reduces source at maxColours; when that reaches range.max, the fewest
// colours from 2 up that still reach it are searched by halving (about
// eight reductions) and the result with the fewest is kept. A result below
// range.min comes back with reachesMin false. quantizeAt(n) reduces the
// picture to at most n colours.
Result<QualityChoice> ChooseColoursForQuality(const RgbaImage& source, int maxColours, const QualityRange& range,
                                              const std::function<Result<TPNGObject>(int)>& quantizeAt);

} // namespace common
