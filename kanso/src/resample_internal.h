// SPDX-License-Identifier: MIT
// Internal pieces of the resampler (`torikaradon`): kernels, per-axis weight
// tables, the light conversions, the separable resize, the rotation and the
// band runner that shares work between threads while only the calling thread
// talks to the progress callback.
#pragma once

#include "kanso_core.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kanso::resample {

enum class KernelKind { Nearest, Bilinear, Bicubic, Lanczos };

struct Kernel {
    KernelKind kind = KernelKind::Lanczos;
    int lobes = 3;  // Lanczos only

    double radius() const;
    double operator()(double x) const;
};

// Weights of one axis: every output index reads `taps` consecutive source
// indices from start[d] on, with weights[d * taps + t] (normalised to sum 1).
struct AxisWeights {
    int taps = 1;
    std::vector<int32_t> start;
    std::vector<float> weights;
};

// Pixel centres map as src = (dst + 0.5) * srcN / dstN - 0.5. When shrinking,
// the kernel is stretched by srcN / dstN (the support widens with it).
// Source indices beyond the edge are clamped to the edge pixel.
AxisWeights axisWeights(const Kernel& kernel, int srcN, int dstN);

// Conversion between the 8-bit values and the working values: the values
// themselves (0..255) or linear light (0..1) from sRGB.
class Light {
public:
    explicit Light(bool linear);
    bool linear() const { return linear_; }
    float toWork(uint8_t v) const { return toWork_[v]; }
    const float* table() const { return toWork_.data(); }
    // Rounded to the nearest 8-bit value (in the sRGB domain when linear),
    // clamped to 0..255.
    uint8_t toByte(float v) const
    {
        if (!linear_) {
            const float c = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
            return static_cast<uint8_t>(static_cast<int>(c + 0.5f));
        }
        if (!(v > 0.0f))
            return 0;
        if (v >= bounds_[254])
            return 255;
        int n = cellStart_[static_cast<std::size_t>(v * kCells)];
        while (v >= bounds_[static_cast<std::size_t>(n)])
            ++n;
        return static_cast<uint8_t>(n);
    }

private:
    static constexpr int kCells = 4096;
    bool linear_;
    std::array<float, 256> toWork_{};
    std::array<float, 255> bounds_{};            // bounds_[n]: lowest value that rounds to n + 1
    std::array<uint8_t, kCells + 1> cellStart_{};  // level at the lower edge of each cell
};

// Reports percent to the callback (never decreasing); false once it asked
// for a stop. Only the calling thread may use it.
class Progress {
public:
    explicit Progress(KansoProgressProc proc) : proc_(proc) {}
    bool report(int percent);
    bool stopped() const { return stopped_; }

private:
    KansoProgressProc proc_;
    int last_ = -1;
    bool stopped_ = false;
    std::chrono::steady_clock::time_point lastCall_{};
};

int workerCount();

// Runs work(band, slot) for every band in [0, count) on up to workerCount()
// threads (slot 0 is the calling thread, which also reports progress from
// `from` to `to` percent between bands and while it waits). Returns false when
// the callback asked for a stop; rethrows the first exception of a band.
bool runBands(int count, const std::function<void(int band, int slot)>& work, Progress& progress, int from, int to);

struct Planes {
    const uint8_t* red;
    const uint8_t* green;
    const uint8_t* blue;
    int width;
    int height;
};

struct OutPlanes {
    uint8_t* red;
    uint8_t* green;
    uint8_t* blue;
    int width;
    int height;
};

struct Transparency {
    bool keep = false;
    uint8_t red = 0, green = 0, blue = 0;
};

// Separable resize of src onto dst (sizes from the records).
bool resize(const Planes& src, const OutPlanes& dst, const Kernel& kernel, const Light& light,
            const Transparency& transparency, Progress& progress, int from, int to);

// Turns src by angle (radians, clockwise on screen) about its centre onto the
// centre of dst, sampling with the kernel; uncovered pixels take the
// transparent colour (when kept) or white.
bool rotate(const Planes& src, const OutPlanes& dst, double angle, const Kernel& kernel, const Light& light,
            const Transparency& transparency, Progress& progress, int from, int to);

// The whole export, arguments unchecked beyond what the caller checked.
int32_t run(const uint8_t* srcRed, const uint8_t* srcGreen, const uint8_t* srcBlue, int32_t srcWidth,
            int32_t srcHeight, uint8_t* dstRed, uint8_t* dstGreen, uint8_t* dstBlue, int32_t dstWidth,
            int32_t dstHeight, int32_t transparentFlag, int32_t transparentColor, KansoProgressProc progress,
            int32_t method, const void* params);

} // namespace kanso::resample
