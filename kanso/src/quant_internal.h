// SPDX-License-Identifier: MIT
// Internal pieces of the colour quantizer shared by the palette builder and
// the remapper. Colours are packed 0x00BBGGRR as in the pixel buffers,
// colours with alpha 0xAABBGGRR.
//
// The quantizer works on points of D coordinates: D = 3 for colour alone
// (the weighted opponent space), D = 4 for colour with alpha (the same space
// over premultiplied colour, plus an alpha axis).
#pragma once

#include "kanso_core.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace kanso::quant {

inline int chR(uint32_t c) { return static_cast<int>(c & 0xFFu); }
inline int chG(uint32_t c) { return static_cast<int>((c >> 8) & 0xFFu); }
inline int chB(uint32_t c) { return static_cast<int>((c >> 16) & 0xFFu); }
inline int chA(uint32_t c) { return static_cast<int>(c >> 24); }
inline uint32_t packRgb(int r, int g, int b)
{
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// The value a pixel is known by: its colour for D = 3 (the top byte is
// ignored); for D = 4 the colour with alpha, every fully transparent pixel
// being 0 whatever its colour.
template <int D>
inline uint32_t pixelKey(uint32_t c)
{
    if constexpr (D == 3)
        return c & 0xFFFFFFu;
    else
        return (c >> 24) == 0 ? 0u : c;
}

// Linear coordinates of a key: r, g, b for D = 3; for D = 4 the colour
// premultiplied by alpha/255, then alpha (0..255 each).
template <int D>
inline void linearOf(uint32_t c, float* v)
{
    if constexpr (D == 3) {
        v[0] = static_cast<float>(chR(c));
        v[1] = static_cast<float>(chG(c));
        v[2] = static_cast<float>(chB(c));
    } else {
        const float a = static_cast<float>(chA(c));
        v[0] = static_cast<float>(chR(c)) * a / 255.0f;
        v[1] = static_cast<float>(chG(c)) * a / 255.0f;
        v[2] = static_cast<float>(chB(c)) * a / 255.0f;
        v[3] = a;
    }
}

// Allocator for the large work buffers. Buffers of 8 MiB or more are mapped
// on their own, 2 MiB aligned and marked for huge pages (which saves most of
// the page faults of a fresh buffer), and go back to the system as soon as
// they are released; smaller ones come from malloc.
void* allocateLarge(std::size_t bytes);
void releaseLarge(void* p, std::size_t bytes) noexcept;

template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(allocateLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { releaseLarge(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargeAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// Thrown when the progress callback asks for a stop; caught at the C boundary.
struct Stopped {};

class Progress {
public:
    explicit Progress(KansoProgressProc proc) : proc_(proc) {}
    // Reports per mille (kept non-decreasing) and throws Stopped on request.
    void report(int value);
    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }
    void requestStop() { stop_.store(true, std::memory_order_relaxed); }

private:
    KansoProgressProc proc_;
    int last_ = 0;
    std::atomic<bool> stop_{false};
};

// Weighted opponent-space distance: |B * rgb|^2. With neutral weights it is
// the plain RGB squared distance.
//
// Points of D = 4 stand for a colour with alpha by what it shows: the
// premultiplied colour p is the picture over black, p + (255 - a) its
// picture over white. The distance is the squared distance over white
// weighed s = kOverWhiteShare and over black 1 - s, which comes to
//   |B dp - s da B1|^2 + s (1 - s) da^2 |B1|^2,
// so a point is B applied to p - s a (the picture over a grey of s * 255,
// less a constant) plus an alpha axis scaled by sqrt(s (1 - s)) |B1|. An
// alpha error then counts against the colour error that goes with it: a
// pixel drawn lighter and more opaque at once keeps its look over white.
//
// White weighs more than black because web pages are light far more often
// than dark; over black the error still counts for two fifths.
inline constexpr double kOverWhiteShare = 0.6;

struct Metric {
    float m[3][3] = {};
    float grey[3] = {};      // s B (1, 1, 1)
    float alphaScale = 0;    // sqrt(s (1 - s)) |B (1, 1, 1)|
    void apply(float r, float g, float b, float* y) const
    {
        y[0] = m[0][0] * r + m[0][1] * g + m[0][2] * b;
        y[1] = m[1][0] * r + m[1][1] * g + m[1][2] * b;
        y[2] = m[2][0] * r + m[2][1] * g + m[2][2] * b;
    }
    void apply(uint32_t c, float* y) const
    {
        apply(static_cast<float>(chR(c)), static_cast<float>(chG(c)), static_cast<float>(chB(c)), y);
    }
    // Point of linear coordinates v (see linearOf).
    template <int D>
    void project(const float* v, float* y) const
    {
        apply(v[0], v[1], v[2], y);
        if constexpr (D == 4) {
            y[0] -= v[3] * grey[0];
            y[1] -= v[3] * grey[1];
            y[2] -= v[3] * grey[2];
            y[3] = v[3] * alphaScale;
        }
    }
    template <int D>
    void point(uint32_t key, float* y) const
    {
        float v[D];
        linearOf<D>(key, v);
        project<D>(v, y);
    }
};

Metric makeMetric(const KansoQuantOptions& options);

template <int D>
inline float dist2(const float* a, const float* b)
{
    const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    if constexpr (D == 3) {
        return d0 * d0 + d1 * d1 + d2 * d2;
    } else {
        const float d3 = a[3] - b[3];
        return d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3;
    }
}

// Calls f(0) .. f(D - 1), written out (the compiler leaves such small loops
// rolled, which costs in the per-pixel paths).
template <int D, class F>
inline void eachAxis(F&& f)
{
    f(0);
    f(1);
    f(2);
    if constexpr (D == 4)
        f(3);
}

// a . b over the first D coordinates, summed from the first.
template <int D, class T, class U>
inline auto dot(const T* a, const U* b)
{
    auto s = a[0] * b[0];
    for (int k = 1; k < D; ++k)
        s += a[k] * b[k];
    return s;
}

template <int D>
using Point = std::array<float, static_cast<std::size_t>(D)>;

// Nearest palette entry in the metric space. Entries are kept sorted along
// their principal axis; a search starts from a guess (usually the answer for
// the previous pixel) and accepts it at once when it lies within half the
// distance to the guess's nearest neighbour.
template <int D>
class Nearest {
public:
    void build(const std::vector<Point<D>>& points, const std::vector<int>& ids);
    int size() const { return static_cast<int>(ids_.size()); }
    // Returns the slot of the nearest point; guess is a slot and is updated.
    int find(const float* y, int& guess, float* bestDist = nullptr) const;
    int id(int slot) const { return ids_[static_cast<std::size_t>(slot)]; }
    const float* point(int slot) const { return &pts_[static_cast<std::size_t>(slot) * kStride]; }
    // Distance (not squared) from a slot to its nearest other point.
    float spacing(int slot) const;
    int slotOfId(int id) const { return id >= 0 && id < static_cast<int>(slotOf_.size()) ? slotOf_[static_cast<std::size_t>(id)] : 0; }

private:
    static constexpr std::size_t kStride = D + 1;
    std::vector<float> pts_;   // the D coordinates, then the projection, per slot
    std::vector<float> half_;  // quarter of the squared nearest-neighbour distance
    std::vector<int> ids_;
    std::vector<int> slotOf_;
    float axis_[D] = {1.0f};
};

struct FinalPalette {
    std::vector<uint32_t> colors;  // pixel keys: 0x00BBGGRR, or 0xAABBGGRR for D = 4
    int cornerIndex = -1;          // exclusive entry, or -1
};

// Fills indices for every pixel (read through pixelKey<D>) with the chosen
// dithering. Reports progress from `from` to `to` per mille.
template <int D>
void remapImage(int width, int height, const uint32_t* pixels, uint8_t* indices, const FinalPalette& palette,
                const Metric& metric, int ditherMode, int ditherLevel, Progress& progress, int from, int to);

// Checks the option record.
bool validOptions(const KansoQuantOptions& options);

// The whole quantizer; arguments are checked. Throws Stopped on request.
void quantize(int width, int height, const int32_t* pixels, uint8_t* indices, int32_t* palette, int32_t* count,
              const KansoQuantOptions& options, KansoProgressProc progress);

// The same for 0xAABBGGRR pixels; the palette comes back as 0xAABBGGRR.
// Opaque pixels alone give exactly what quantize gives.
void quantizeRgba(int width, int height, const uint32_t* pixels, uint8_t* indices, uint32_t* palette,
                  int32_t* count, const KansoQuantOptions& options, KansoProgressProc progress);

// Runs a on this thread and b on a second one (inline when no thread can be
// started). If a fails, a stop is requested so that b ends soon.
template <class A, class B>
void runPair(Progress& progress, A&& a, B&& b)
{
    std::exception_ptr errB;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                b();
            } catch (...) {
                errB = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
    }
    try {
        a();
    } catch (...) {
        progress.requestStop();
        if (worker.joinable())
            worker.join();
        throw;
    }
    if (worker.joinable())
        worker.join();
    else
        b();
    if (errB)
        std::rethrow_exception(errB);
}

} // namespace kanso::quant
