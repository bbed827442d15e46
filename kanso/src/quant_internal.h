// Internal pieces of the colour quantizer shared by the palette builder and
// the remapper. Colours are packed 0x00BBGGRR as in the pixel buffers.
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
inline uint32_t packRgb(int r, int g, int b)
{
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// Allocator for the large work buffers: 2 MiB aligned and marked for huge
// pages, which saves most of the page faults of a fresh buffer.
void* allocateLarge(std::size_t bytes);

template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(allocateLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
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
struct Metric {
    float m[3][3] = {};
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
};

Metric makeMetric(const KansoQuantOptions& options);

inline float dist2(const float* a, const float* b)
{
    const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Nearest palette entry in the metric space. Entries are kept sorted along
// their principal axis; a search starts from a guess (usually the answer for
// the previous pixel) and accepts it at once when it lies within half the
// distance to the guess's nearest neighbour.
class Nearest {
public:
    void build(const std::vector<std::array<float, 3>>& points, const std::vector<int>& ids);
    int size() const { return static_cast<int>(ids_.size()); }
    // Returns the slot of the nearest point; guess is a slot and is updated.
    int find(const float* y, int& guess, float* bestDist = nullptr) const;
    int id(int slot) const { return ids_[static_cast<std::size_t>(slot)]; }
    const float* point(int slot) const { return &pts_[static_cast<std::size_t>(slot) * 4]; }
    // Distance (not squared) from a slot to its nearest other point.
    float spacing(int slot) const;
    int slotOfId(int id) const { return id >= 0 && id < static_cast<int>(slotOf_.size()) ? slotOf_[static_cast<std::size_t>(id)] : 0; }

private:
    std::vector<float> pts_;   // y0 y1 y2 projection, per slot
    std::vector<float> half_;  // quarter of the squared nearest-neighbour distance
    std::vector<int> ids_;
    std::vector<int> slotOf_;
    float axis_[3] = {1.0f, 0.0f, 0.0f};
};

struct FinalPalette {
    std::vector<uint32_t> colors;  // 0x00BBGGRR
    int cornerIndex = -1;          // exclusive entry, or -1
};

// Fills indices for every pixel with the chosen dithering. Reports progress
// from `from` to `to` per mille.
void remapImage(int width, int height, const uint32_t* pixels, uint8_t* indices, const FinalPalette& palette,
                const Metric& metric, int ditherMode, int ditherLevel, Progress& progress, int from, int to);

// Checks the option record.
bool validOptions(const KansoQuantOptions& options);

// The whole quantizer; arguments are checked. Throws Stopped on request.
void quantize(int width, int height, const int32_t* pixels, uint8_t* indices, int32_t* palette, int32_t* count,
              const KansoQuantOptions& options, KansoProgressProc progress);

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
