// SPDX-License-Identifier: MIT
// The resampler: kernels, weight tables, light conversions, the band runner,
// the separable resize and the method dispatch of `torikaradon`.

#include "resample_internal.h"

#include "kanso_kernels.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numbers>
#include <system_error>
#include <thread>

namespace kanso::resample {

// ---------------------------------------------------------------- kernels

double Kernel::radius() const
{
    // The radius is the half-width of the kernel's nonzero support in source pixels, before any
    // stretch. Lanczos leaves the switch and uses its lobe count, so a 3-lobe Lanczos reaches 3
    // pixels each side.
    switch (kind) {
    case KernelKind::Nearest:
        return 0.5;
    case KernelKind::Bilinear:
        return 1.0;
    case KernelKind::Bicubic:
        return 2.0;
    case KernelKind::Lanczos:
        break;
    }
    return lobes;
}

// Only |x| is used because every kernel here is symmetric. Nearest returns exactly 0.5 at |x| =
// 0.5, so two source pixels whose boundary falls on the centre split the weight evenly.
double Kernel::operator()(double x) const
{
    const double a = std::fabs(x);
    switch (kind) {
    case KernelKind::Nearest:
        return a < 0.5 ? 1.0 : (a == 0.5 ? 0.5 : 0.0);
    case KernelKind::Bilinear:
        return a < 1.0 ? 1.0 - a : 0.0;
    case KernelKind::Bicubic:
        return kernels::bicubic(a);
    case KernelKind::Lanczos:
        break;
    }
    return kernels::lanczos(a, lobes);
}

// Nearest takes a shortcut with one tap of weight 1. Other kernels are sampled around each output
// centre, with taps past the edges folded onto the edge pixels. Each run is then normalised and
// trimmed of near-zero ends. Finally every run is padded to the widest tap count so the passes can
// use a fixed stride.
AxisWeights axisWeights(const Kernel& kernel, int srcN, int dstN)
{
    AxisWeights out;
    out.start.resize(static_cast<std::size_t>(dstN));
    // A ratio above 1 means shrinking. Example: srcN 1000 and dstN 250 give a ratio of 4.
    const double ratio = static_cast<double>(srcN) / dstN;

    // Nearest picks the source pixel that contains the output centre. For d = 1 and ratio 4,
    // floor(1.5 * 4) = 6. The clamp keeps rounding from passing the last index.
    if (kernel.kind == KernelKind::Nearest) {
        out.taps = 1;
        out.weights.assign(static_cast<std::size_t>(dstN), 1.0f);
        for (int d = 0; d < dstN; ++d)
            out.start[static_cast<std::size_t>(d)] =
                std::clamp(static_cast<int>(std::floor((d + 0.5) * ratio)), 0, srcN - 1);
        return out;
    }

    // When shrinking, the kernel is widened by the ratio so each output averages every source
    // pixel it covers. When enlarging, stretch stays 1 and the kernel keeps its own width.
    // Example: bicubic at ratio 4 has a support of 8.
    const double stretch = std::max(1.0, ratio);
    const double support = kernel.radius() * stretch;
    std::vector<int> first(static_cast<std::size_t>(dstN));
    std::vector<std::vector<double>> dense(static_cast<std::size_t>(dstN));
    int taps = 1;
    for (int d = 0; d < dstN; ++d) {
        // This is the centre of output pixel d in source coordinates. For d = 0 at ratio 4 it is
        // 1.5, midway between pixels 1 and 2.
        const double centre = (d + 0.5) * ratio - 0.5;
        // lo and hi bound the taps inside the support and may lie outside the image; w only spans
        // the clamped range clo..chi.
        const int lo = static_cast<int>(std::ceil(centre - support));
        const int hi = static_cast<int>(std::floor(centre + support));
        const int clo = std::clamp(lo, 0, srcN - 1);
        const int chi = std::clamp(hi, 0, srcN - 1);
        std::vector<double> w(static_cast<std::size_t>(chi - clo + 1), 0.0);
        double sum = 0.0;
        for (int i = lo; i <= hi; ++i) {
            const double k = kernel((i - centre) / stretch);
            // A tap beyond an edge adds its weight to the edge pixel (clamp to edge), while sum
            // still counts every tap.
            w[static_cast<std::size_t>(std::clamp(i, 0, srcN - 1) - clo)] += k;
            sum += k;
        }
        int b = 0;
        int e = static_cast<int>(w.size());
        if (std::fabs(sum) < 1e-12) {
            // Cannot happen with these kernels; keep the nearest pixel.
            std::fill(w.begin(), w.end(), 0.0);
            w[static_cast<std::size_t>(std::clamp(static_cast<int>(std::lround(centre)), clo, chi) - clo)] = 1.0;
            sum = 1.0;
        }
        // Weights that are zero but for rounding (kernel zeros at integer
        // offsets) are dropped from both ends.
        while (e - b > 1 && std::fabs(w[static_cast<std::size_t>(b)]) < 1e-12 * std::fabs(sum))
            ++b;
        while (e - b > 1 && std::fabs(w[static_cast<std::size_t>(e - 1)]) < 1e-12 * std::fabs(sum))
            --e;
        // The kept run is divided by the untrimmed sum, so the dropped ends change the total by at
        // most 1e-12 of it.
        std::vector<double> kept(w.begin() + b, w.begin() + e);
        for (double& v : kept)
            v /= sum;
        // The source index of the first kept weight; it is shifted left later when needed.
        first[static_cast<std::size_t>(d)] = clo + b;
        // taps ends as the longest trimmed run and is at least 1.
        taps = std::max(taps, e - b);
        dense[static_cast<std::size_t>(d)] = std::move(kept);
    }
    // Every output gets the same tap count: runs are moved left at the right
    // edge and padded with zero weights.
    out.taps = taps;
    // dstN rows of taps floats each; runs shorter than taps keep zeros in the unused places.
    out.weights.assign(static_cast<std::size_t>(dstN) * static_cast<std::size_t>(taps), 0.0f);
    for (int d = 0; d < dstN; ++d) {
        const std::vector<double>& w = dense[static_cast<std::size_t>(d)];
        // Moving the start left keeps start + taps within srcN. The weights are then written shift
        // places in, after zeros. Example: srcN 10, taps 4 and first 8 give s = 6 and shift = 2.
        const int s = std::min(first[static_cast<std::size_t>(d)], srcN - taps);
        const int shift = first[static_cast<std::size_t>(d)] - s;
        out.start[static_cast<std::size_t>(d)] = s;
        float* row = &out.weights[static_cast<std::size_t>(d) * static_cast<std::size_t>(taps)];
        for (std::size_t t = 0; t < w.size(); ++t)
            row[t + static_cast<std::size_t>(shift)] = static_cast<float>(w[t]);
    }
    return out;
}

// ---------------------------------------------------------------- light

namespace {

// This is the standard sRGB decoding of a 0..1 value into linear light, with a linear segment at
// or below 0.04045.
double srgbToLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

} // namespace

// Fills the byte-to-working table and, for linear light, the thresholds and cell index that toByte
// searches.
Light::Light(bool linear) : linear_(linear)
{
    // Without linear light the working value is the byte itself (0..255); with it, the value is
    // linear light (0..1).
    for (int n = 0; n < 256; ++n)
        toWork_[static_cast<std::size_t>(n)] =
            linear ? static_cast<float>(srgbToLinear(n / 255.0)) : static_cast<float>(n);
    if (!linear)
        return;
    // bounds_[n] is the linear value of the sRGB midpoint between bytes n and n + 1. A linear
    // value therefore maps to the byte whose sRGB code is nearest.
    for (int n = 0; n < 255; ++n)
        bounds_[static_cast<std::size_t>(n)] = static_cast<float>(srgbToLinear((n + 0.5) / 255.0));
    int level = 0;
    // cellStart_[c] counts the bounds at or below c / kCells, which is the lowest byte any value
    // in cell c can round to. toByte starts there and steps over only a few bounds. A single
    // forward walk is enough because bounds_ rises with n.
    for (int c = 0; c <= kCells; ++c) {
        const float edge = static_cast<float>(c) / kCells;
        while (level < 255 && bounds_[static_cast<std::size_t>(level)] <= edge)
            ++level;
        cellStart_[static_cast<std::size_t>(c)] = static_cast<uint8_t>(level);
    }
}

// ---------------------------------------------------------------- progress, threads

bool Progress::report(int percent)
{
    // Once a stop has been requested, every later call fails without calling the callback again.
    if (stopped_)
        return false;
    percent = std::clamp(percent, 0, 100);
    // A new value is always reported; an unchanged one again after a while,
    // so that a stop request is noticed soon even when percent moves slowly.
    const auto now = std::chrono::steady_clock::now();
    // A call within 100 ms that does not raise the percent returns true without calling back.
    // Example: 40 reported again 50 ms after 40 is absorbed.
    if (percent <= last_ && now - lastCall_ < std::chrono::milliseconds(100))
        return true;
    // last_ never decreases, so a lower percent passed in later repeats the highest value reported
    // so far.
    last_ = std::max(last_, percent);
    lastCall_ = now;
    // A return of -1 is the only stop signal, and a null callback never stops.
    if (proc_ != nullptr && proc_(last_) == -1)
        stopped_ = true;
    return !stopped_;
}

// Between 1 and 4 workers. hardware_concurrency may return 0, and the clamp turns that into 1.
int workerCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, 4u));
}

// Bands are handed out through a shared counter, and each thread fetches the next index until all
// are taken or stop is set. Only the calling thread touches progress. After its own loop it waits
// on the condition variable, waking at least every 40 ms, and keeps reporting until the helpers
// finish.
bool runBands(int count, const std::function<void(int, int)>& work, Progress& progress, int from, int to)
{
    // With no bands, only the final percent is reported.
    if (count <= 0)
        return progress.report(to);
    // next is the next band to claim, done counts finished bands for the percent, and stop ends
    // every loop early.
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::exception_ptr failure;

    // Only the first exception is kept, and it stops every worker. The mutex orders concurrent
    // failures.
    auto fail = [&](std::exception_ptr e) {
        std::lock_guard lock(mutex);
        if (!failure)
            failure = e;
        stop = true;
    };
    auto helper = [&](int slot) {
        try {
            // A relaxed load is enough here, because a stop seen late only lets one more band run.
            while (!stop.load(std::memory_order_relaxed)) {
                const int band = next.fetch_add(1);
                if (band >= count)
                    break;
                work(band, slot);
                done.fetch_add(1);
                // Wakes the calling thread so it can report progress soon after each band
                // finishes.
                wake.notify_one();
            }
        } catch (...) {
            fail(std::current_exception());
        }
        // A helper also notifies on exit, so a waiting caller rechecks done and stop.
        wake.notify_one();
    };

    std::vector<std::thread> threads;
    // Helpers plus the calling thread never exceed the band count or workerCount(), so slot
    // indices stay below workerCount().
    const int helpers = std::min(workerCount(), count) - 1;
    for (int i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(helper, i + 1);
        } catch (const std::system_error&) {
            break;  // fewer threads then
        }
    }
    // The percent moves linearly from `from` to `to` as bands finish. long long keeps (to - from)
    // * done from overflowing. Example: from 50, to 100 with 3 of 8 done gives 50 + 150 / 8 = 68.
    auto percent = [&] {
        return from + static_cast<int>(static_cast<long long>(to - from) * done.load() / count);
    };

    try {
        while (!stop.load()) {
            // Progress is reported before each band the caller claims, and a refused report stops
            // every thread.
            if (!progress.report(percent())) {
                stop = true;
                break;
            }
            const int band = next.fetch_add(1);
            if (band >= count)
                break;
            work(band, 0);
            done.fetch_add(1);
        }
    } catch (...) {
        fail(std::current_exception());
    }
    // The caller has run out of bands, but helpers may still be working. It waits and keeps
    // reporting so that a stop request still reaches them.
    while (!stop.load() && done.load() < count) {
        {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(40));
        }
        if (!progress.report(percent()))
            stop = true;
    }
    // Threads are joined on every path before the result or a failure is acted on, because the
    // lambdas reference locals of this frame.
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    // Any stop returns false. Otherwise the final percent is reported, and that report can itself
    // still ask for a stop.
    if (progress.stopped() || stop.load())
        return false;
    return progress.report(to);
}

// ---------------------------------------------------------------- separable resize

namespace {

// The tap count is fixed at compile time so the inner loop has a known length. start[x] + T stays
// inside the source row by the way axisWeights places its runs.
template <int T>
void horizontalFixed(const float* __restrict in, float* __restrict out, const AxisWeights& w, int n)
{
    const int32_t* start = w.start.data();
    const float* k = w.weights.data();
    for (int x = 0; x < n; ++x, k += T) {
        const float* s = in + start[x];
        float acc = 0.0f;
        for (int t = 0; t < T; ++t)
            acc += k[t] * s[t];
        out[x] = acc;
    }
}

// Four independent accumulators split the dependency chain for long runs. The summation order
// differs from horizontalFixed, so results can differ in the last float bits.
void horizontalAny(const float* __restrict in, float* __restrict out, const AxisWeights& w, int n)
{
    const int taps = w.taps;
    const int32_t* start = w.start.data();
    const float* k = w.weights.data();
    for (int x = 0; x < n; ++x, k += taps) {
        const float* s = in + start[x];
        float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
        int t = 0;
        for (; t + 4 <= taps; t += 4) {
            a0 += k[t] * s[t];
            a1 += k[t + 1] * s[t + 1];
            a2 += k[t + 2] * s[t + 2];
            a3 += k[t + 3] * s[t + 3];
        }
        for (; t < taps; ++t)
            a0 += k[t] * s[t];
        out[x] = (a0 + a1) + (a2 + a3);
    }
}

// Common tap counts go to fixed-length versions; any other count uses horizontalAny.
void horizontal(const float* in, float* out, const AxisWeights& w, int n)
{
    switch (w.taps) {
    case 1: return horizontalFixed<1>(in, out, w, n);
    case 2: return horizontalFixed<2>(in, out, w, n);
    case 3: return horizontalFixed<3>(in, out, w, n);
    case 4: return horizontalFixed<4>(in, out, w, n);
    case 5: return horizontalFixed<5>(in, out, w, n);
    case 6: return horizontalFixed<6>(in, out, w, n);
    case 7: return horizontalFixed<7>(in, out, w, n);
    case 8: return horizontalFixed<8>(in, out, w, n);
    case 12: return horizontalFixed<12>(in, out, w, n);
    case 13: return horizontalFixed<13>(in, out, w, n);
    default: return horizontalAny(in, out, w, n);
    }
}

// out[x] = sum over t of k[t] * rows[t][x].
void vertical(const float* const* rows, const float* k, int taps, float* __restrict out, int n)
{
    // The first one or two taps assign rather than add, so out needs no clearing beforehand; taps
    // must be at least 1.
    int t = 0;
    {
        const float* __restrict r0 = rows[0];
        const float k0 = k[0];
        if (taps >= 2) {
            const float* __restrict r1 = rows[1];
            const float k1 = k[1];
            for (int x = 0; x < n; ++x)
                out[x] = k0 * r0[x] + k1 * r1[x];
            t = 2;
        } else {
            for (int x = 0; x < n; ++x)
                out[x] = k0 * r0[x];
            t = 1;
        }
    }
    // The remaining taps go in groups of four, then pairs, then singles, each group as one pass
    // over the row.
    for (; t + 4 <= taps; t += 4) {
        const float* __restrict r0 = rows[t];
        const float* __restrict r1 = rows[t + 1];
        const float* __restrict r2 = rows[t + 2];
        const float* __restrict r3 = rows[t + 3];
        const float k0 = k[t], k1 = k[t + 1], k2 = k[t + 2], k3 = k[t + 3];
        for (int x = 0; x < n; ++x)
            out[x] += (k0 * r0[x] + k1 * r1[x]) + (k2 * r2[x] + k3 * r3[x]);
    }
    for (; t + 2 <= taps; t += 2) {
        const float* __restrict r0 = rows[t];
        const float* __restrict r1 = rows[t + 1];
        const float k0 = k[t], k1 = k[t + 1];
        for (int x = 0; x < n; ++x)
            out[x] += k0 * r0[x] + k1 * r1[x];
    }
    for (; t < taps; ++t) {
        const float* __restrict r0 = rows[t];
        const float k0 = k[t];
        for (int x = 0; x < n; ++x)
            out[x] += k0 * r0[x];
    }
}

// Buffers for one thread, indexed by slot so that bands share no memory. cache holds the band's
// source rows, load holds one raw source row, rowA and rowB hold intermediate rows, mask holds the
// band's coverage rows, and rows holds the tap pointers into cache.
struct Scratch {
    std::vector<float> cache;
    std::vector<float> load;
    std::vector<float> rowA;
    std::vector<float> rowB;
    std::vector<float> mask;
    std::vector<const float*> rows;
};

// Holds the weight tables and band layout for one resize. band() is const and writes only to its
// Scratch and to its own output rows, so bands can run on different threads.
class Resizer {
public:
    Resizer(const Planes& src, const OutPlanes& dst, const Kernel& kernel, const Light& light,
            const Transparency& transparency)
        : src_(src), dst_(dst), light_(light), tr_(transparency),
          wx_(axisWeights(kernel, src.width, dst.width)), wy_(axisWeights(kernel, src.height, dst.height))
    {
        const double sw = src.width, sh = src.height, dw = dst.width, dh = dst.height;
        // The horizontal pass costs about twice the vertical per tap (it
        // gathers); run it on whichever side has fewer rows.
        const double hFirst = 2.0 * sh * dw * wx_.taps + dh * dw * wy_.taps;
        const double vFirst = dh * sw * wy_.taps + 2.0 * dh * dw * wx_.taps;
        // Example: 4000x3000 to 1000x750 with 8 taps per axis gives hFirst = 48M + 6M = 54M and
        // vFirst = 24M + 12M = 36M, so the vertical pass goes first.
        hFirst_ = hFirst <= vFirst;
        // Cache rows are destination-wide after a horizontal pass and source-wide otherwise.
        cacheWidth_ = hFirst_ ? dst.width : src.width;

        // Bands of output rows: about 2M multiply-adds a plane each, and
        // tall enough that the rows shared with the next band add little work.
        const double perRow = dw * (wx_.taps + wy_.taps) + (hFirst_ ? sh / dh * dw * wx_.taps : sw * wy_.taps);
        int rows = static_cast<int>(std::clamp((1 << 21) / std::max(perRow, 1.0), 1.0, dh));
        // overlapRows is the band height whose source span is about four times the taps, so the
        // taps' worth of rows shared with a neighbour stay near a quarter. It is capped at 64 so
        // it never forces very tall bands.
        const int overlapRows = static_cast<int>(std::ceil(4.0 * wy_.taps * dh / sh));
        rows = std::max(rows, std::min(overlapRows, 64));
        rows = std::clamp(rows, 1, dst.height);
        bandRows_ = rows;
        // Ceiling division, so the last band may be shorter.
        bands_ = (dst.height + rows - 1) / rows;
        // cacheRows_ becomes the most source rows any band reads, which sizes every thread's
        // cache.
        for (int b = 0; b < bands_; ++b) {
            const auto [r0, r1] = sourceRows(b);
            cacheRows_ = std::max(cacheRows_, r1 - r0);
        }
    }

    int bands() const { return bands_; }

    // Must run before band(). rowA needs the larger width because it holds a loaded source row or
    // a vertically filtered row, and mask is sized only when plane 0 is processed.
    void prepare(std::vector<Scratch>& scratch) const
    {
        for (Scratch& s : scratch) {
            s.cache.resize(static_cast<std::size_t>(cacheRows_) * static_cast<std::size_t>(cacheWidth_));
            s.load.resize(static_cast<std::size_t>(src_.width));
            s.rowA.resize(static_cast<std::size_t>(std::max(src_.width, dst_.width)));
            s.rowB.resize(static_cast<std::size_t>(dst_.width));
            if (tr_.keep)
                s.mask.resize(static_cast<std::size_t>(bandRows_) * static_cast<std::size_t>(dst_.width));
            s.rows.resize(static_cast<std::size_t>(wy_.taps));
        }
    }

    // When transparency is kept, plane 0 runs first so that the band's coverage exists before the
    // colour planes of the same rows are finished. Planes 1 to 3 are red, green and blue.
    void band(int b, Scratch& s) const
    {
        const int y0 = b * bandRows_;
        const int y1 = std::min(dst_.height, y0 + bandRows_);
        const auto [r0, r1] = sourceRows(b);
        const std::size_t dw = static_cast<std::size_t>(dst_.width);
        for (int plane = tr_.keep ? 0 : 1; plane <= 3; ++plane) {
            // Stage 1: the source rows this band reads, converted (and
            // resampled across when the horizontal pass goes first).
            for (int r = r0; r < r1; ++r) {
                float* line = &s.cache[static_cast<std::size_t>(r - r0) * static_cast<std::size_t>(cacheWidth_)];
                if (hFirst_) {
                    loadRow(plane, r, s.load.data());
                    horizontal(s.load.data(), line, wx_, dst_.width);
                } else {
                    loadRow(plane, r, line);
                }
            }
            // Stage 2: down the columns, then across when not done yet.
            for (int y = y0; y < y1; ++y) {
                // sourceRows guarantees first >= 0 and first + taps <= r1 - r0, so every pointer
                // lands in the filled part of the cache.
                const int first = wy_.start[static_cast<std::size_t>(y)] - r0;
                for (int t = 0; t < wy_.taps; ++t)
                    s.rows[static_cast<std::size_t>(t)] =
                        &s.cache[static_cast<std::size_t>(first + t) * static_cast<std::size_t>(cacheWidth_)];
                const float* k = &wy_.weights[static_cast<std::size_t>(y) * static_cast<std::size_t>(wy_.taps)];
                float* result = s.rowB.data();
                if (hFirst_) {
                    vertical(s.rows.data(), k, wy_.taps, result, dst_.width);
                } else {
                    vertical(s.rows.data(), k, wy_.taps, s.rowA.data(), src_.width);
                    horizontal(s.rowA.data(), result, wx_, dst_.width);
                }
                const std::size_t rowOffset = static_cast<std::size_t>(y) * dw;
                // Plane 0 is the resampled coverage (0..1) for this band's rows. It is kept in
                // scratch and never written to the output.
                if (plane == 0) {
                    std::copy(result, result + dw, &s.mask[static_cast<std::size_t>(y - y0) * dw]);
                } else {
                    const float* mask = tr_.keep ? &s.mask[static_cast<std::size_t>(y - y0) * dw] : nullptr;
                    finishRow(result, mask, plane, dst_.width, outPlane(plane) + rowOffset);
                }
            }
        }
    }

private:
    std::pair<int, int> sourceRows(int b) const
    {
        // Starts are not monotone: a run whose end weights were dropped may
        // begin later than the next one.
        const int y0 = b * bandRows_;
        const int y1 = std::min(dst_.height, y0 + bandRows_);
        int lo = wy_.start[static_cast<std::size_t>(y0)];
        int hi = lo;
        for (int y = y0; y < y1; ++y) {
            lo = std::min(lo, wy_.start[static_cast<std::size_t>(y)]);
            hi = std::max(hi, wy_.start[static_cast<std::size_t>(y)]);
        }
        // The end is exclusive: it is the last tap of the run that starts latest.
        return {lo, hi + wy_.taps};
    }

    const uint8_t* inPlane(int plane) const { return plane == 1 ? src_.red : (plane == 2 ? src_.green : src_.blue); }
    uint8_t* outPlane(int plane) const { return plane == 1 ? dst_.red : (plane == 2 ? dst_.green : dst_.blue); }

    // Plane 0 is the transparency mask (1 where the pixel has the transparent
    // colour); colour planes are zero where it is 1.
    void loadRow(int plane, int r, float* __restrict out) const
    {
        const std::size_t off = static_cast<std::size_t>(r) * static_cast<std::size_t>(src_.width);
        const int n = src_.width;
        const uint8_t* __restrict red = src_.red + off;
        const uint8_t* __restrict green = src_.green + off;
        const uint8_t* __restrict blue = src_.blue + off;
        if (plane == 0) {
            for (int x = 0; x < n; ++x)
                out[x] = (red[x] == tr_.red && green[x] == tr_.green && blue[x] == tr_.blue) ? 1.0f : 0.0f;
            return;
        }
        const uint8_t* __restrict p = inPlane(plane) + off;
        if (light_.linear()) {
            const float* table = light_.table();
            for (int x = 0; x < n; ++x)
                out[x] = table[p[x]];
        } else {
            for (int x = 0; x < n; ++x)
                out[x] = static_cast<float>(p[x]);
        }
        // Transparent pixels are zeroed after conversion so they add nothing. finishRow then
        // divides their weight back out.
        if (tr_.keep) {
            for (int x = 0; x < n; ++x)
                if (red[x] == tr_.red && green[x] == tr_.green && blue[x] == tr_.blue)
                    out[x] = 0.0f;
        }
    }

    // With a mask, a pixel more than half covered by transparent source takes the transparent
    // colour. Otherwise the value is divided by the opaque share 1 - m. Example: m 0.25 and v 150
    // give 200 before rounding.
    void finishRow(const float* __restrict v, const float* __restrict mask, int plane, int n,
                   uint8_t* __restrict out) const
    {
        if (mask == nullptr) {
            for (int x = 0; x < n; ++x)
                out[x] = light_.toByte(v[x]);
            return;
        }
        const uint8_t tc = plane == 1 ? tr_.red : (plane == 2 ? tr_.green : tr_.blue);
        for (int x = 0; x < n; ++x) {
            const float m = mask[x];
            out[x] = m > 0.5f ? tc : light_.toByte(v[x] / (1.0f - m));
        }
    }

    Planes src_;
    OutPlanes dst_;
    const Light& light_;
    Transparency tr_;
    AxisWeights wx_;
    AxisWeights wy_;
    // Whether stage 1 applies the horizontal pass before caching; chosen in the constructor.
    bool hFirst_ = true;
    int cacheWidth_ = 0;
    int cacheRows_ = 0;
    // Output rows per band; every band but the last has exactly this many.
    int bandRows_ = 1;
    int bands_ = 1;
};

} // namespace

// Builds the resizer once and one Scratch per possible slot, then lets runBands call band() for
// each band. scratch is indexed by slot, so no two threads share buffers.
bool resize(const Planes& src, const OutPlanes& dst, const Kernel& kernel, const Light& light,
            const Transparency& transparency, Progress& progress, int from, int to)
{
    const Resizer resizer(src, dst, kernel, light, transparency);
    std::vector<Scratch> scratch(static_cast<std::size_t>(workerCount()));
    resizer.prepare(scratch);
    return runBands(resizer.bands(), [&](int b, int slot) { resizer.band(b, scratch[static_cast<std::size_t>(slot)]); },
                    progress, from, to);
}

// ---------------------------------------------------------------- dispatch

namespace {

constexpr int32_t kTableOrigin = 16384;  // L(0) * L(0) * 16384

// A table is accepted when it is present and its first entry equals kTableOrigin; the rest of it
// is not read here.
bool validTable(const int32_t* table)
{
    return table != nullptr && table[0] == kTableOrigin;
}

} // namespace

// Checks pointers and sizes, then picks the kernel and light from method. Plain methods resize
// straight into dst. Rotation methods resize into temporary planes when the size changes and then
// turn the result onto the canvas. Returns 1 on success and 0 on bad input or a stop.
int32_t run(const uint8_t* srcRed, const uint8_t* srcGreen, const uint8_t* srcBlue, int32_t srcWidth,
            int32_t srcHeight, uint8_t* dstRed, uint8_t* dstGreen, uint8_t* dstBlue, int32_t dstWidth,
            int32_t dstHeight, int32_t transparentFlag, int32_t transparentColor, KansoProgressProc progressProc,
            int32_t method, const void* params)
{
    if (srcRed == nullptr || srcGreen == nullptr || srcBlue == nullptr || dstRed == nullptr ||
        dstGreen == nullptr || dstBlue == nullptr || params == nullptr)
        return 0;
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return 0;

    Kernel kernel;
    bool linear = false;
    bool turn = false;
    const KansoRotateParams* rotation = nullptr;
    // Methods 6 and 9 use Lanczos with 3 lobes, 9 in linear light. Methods 7 and 8 use 8 and 16
    // lobes, and the record's Lobes must match. Method 256 + k picks the kernel by k and turns the
    // image.
    switch (method) {
    case 6:
    case 9:
        if (!validTable(static_cast<const int32_t*>(params)))
            return 0;
        kernel = {KernelKind::Lanczos, 3};
        linear = method == 9;
        break;
    case 7:
    case 8: {
        const auto* p = static_cast<const KansoLanczosParams*>(params);
        const int lobes = method == 7 ? 8 : 16;
        if (p->Lobes != lobes || !validTable(p->Table))
            return 0;
        kernel = {KernelKind::Lanczos, lobes};
        break;
    }
    case 256 + 0:
    case 256 + 1:
    case 256 + 2:
    case 256 + 6:
    case 256 + 9: {
        rotation = static_cast<const KansoRotateParams*>(params);
        if (!validTable(rotation->Table) || rotation->CanvasWidth <= 0 || rotation->CanvasHeight <= 0 ||
            !std::isfinite(rotation->Angle))
            return 0;
        const int k = method - 256;
        kernel = k == 0 ? Kernel{KernelKind::Nearest, 0}
                        : (k == 1 ? Kernel{KernelKind::Bilinear, 0}
                                  : (k == 2 ? Kernel{KernelKind::Bicubic, 0} : Kernel{KernelKind::Lanczos, 3}));
        // Among the rotation methods, only k == 9 works in linear light.
        linear = k == 9;
        turn = true;
        break;
    }
    default:
        return 0;
    }

    Transparency tr;
    // Only a flag of exactly -1 keeps transparency.
    tr.keep = transparentFlag == -1;
    // The colour is packed with red in bits 16..23, green in 8..15 and blue in 0..7.
    tr.red = static_cast<uint8_t>((transparentColor >> 16) & 0xFF);
    tr.green = static_cast<uint8_t>((transparentColor >> 8) & 0xFF);
    tr.blue = static_cast<uint8_t>(transparentColor & 0xFF);
    const Light light(linear);
    Progress progress(progressProc);
    const Planes src{srcRed, srcGreen, srcBlue, srcWidth, srcHeight};

    if (!turn) {
        const OutPlanes dst{dstRed, dstGreen, dstBlue, dstWidth, dstHeight};
        return resize(src, dst, kernel, light, tr, progress, 0, 100) ? 1 : 0;
    }

    // The canvas writes into the dst planes but takes its size from the record rather than from
    // dstWidth and dstHeight.
    const OutPlanes canvas{dstRed, dstGreen, dstBlue, rotation->CanvasWidth, rotation->CanvasHeight};
    // With the size unchanged, the source is turned directly, skipping the resize and its
    // temporary buffers.
    if (dstWidth == srcWidth && dstHeight == srcHeight)
        return rotate(src, canvas, rotation->Angle, kernel, light, tr, progress, 0, 100) ? 1 : 0;

    // Temporary planes at the requested size receive the resize. The shared Progress gives resize
    // 0..50 percent and rotation 50..100, so the percent never falls back.
    const std::size_t n = static_cast<std::size_t>(dstWidth) * static_cast<std::size_t>(dstHeight);
    std::vector<uint8_t> red(n), green(n), blue(n);
    const OutPlanes sized{red.data(), green.data(), blue.data(), dstWidth, dstHeight};
    if (!resize(src, sized, kernel, light, tr, progress, 0, 50))
        return 0;
    const Planes turned{red.data(), green.data(), blue.data(), dstWidth, dstHeight};
    return rotate(turned, canvas, rotation->Angle, kernel, light, tr, progress, 50, 100) ? 1 : 0;
}

} // namespace kanso::resample
