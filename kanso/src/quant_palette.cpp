// SPDX-License-Identifier: MIT
// Palette construction: colour histogram, variance-minimising box splits,
// Lloyd refinement, output grid snapping; then the remap. Everything after
// the histogram works on points of D coordinates (see quant_internal.h).

#include "quant_internal.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kanso::quant {

namespace {

// Above this many distinct colours the analysis works on 6-bit bins that
// keep the mean colour of their pixels.
constexpr std::size_t kMaxSamples = 1u << 18;

// Bit replication of an n-bit value to 8 bits.
int expandBits(int q, int n)
{
    int v = 0;
    for (int shift = 8 - n;; shift -= n) {
        v |= shift >= 0 ? q << shift : q >> -shift;
        if (shift <= 0)
            break;
    }
    return v & 0xFF;
}

int reduceChannel(int v, int bits)
{
    return bits >= 8 ? v : expandBits(v >> (8 - bits), bits);
}

struct Grid {
    bool exact = true;
    std::array<std::array<uint8_t, 256>, 3> lo{}, hi{};
};

Grid makeGrid(int outLevel)
{
    Grid g;
    g.exact = outLevel == 8;
    static const int bits[7][3] = {{3, 3, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}, {5, 6, 5}, {6, 6, 6}, {7, 7, 7}};
    for (int k = 0; k < 3; ++k) {
        std::vector<int> levels;
        if (outLevel == 0)
            for (int v = 0; v <= 255; v += 51)
                levels.push_back(v);
        else if (outLevel == 8)
            for (int v = 0; v <= 255; ++v)
                levels.push_back(v);
        else
            for (int q = 0; q < (1 << bits[outLevel - 1][k]); ++q)
                levels.push_back(expandBits(q, bits[outLevel - 1][k]));
        std::sort(levels.begin(), levels.end());
        for (int v = 0; v < 256; ++v) {
            // Nearest levels at or below and at or above v (levels include 0 and 255).
            auto it = std::lower_bound(levels.begin(), levels.end(), v);
            const int up = *it;
            const int down = *it == v ? v : *(it - 1);
            g.lo[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)] = static_cast<uint8_t>(down);
            g.hi[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)] = static_cast<uint8_t>(up);
        }
    }
    return g;
}

// Grid point nearest (in the metric) to a mean colour.
uint32_t snap(const Grid& grid, const Metric& metric, const float* rgb)
{
    int v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = std::clamp(static_cast<int>(std::lround(rgb[k])), 0, 255);
    if (grid.exact)
        return packRgb(v[0], v[1], v[2]);
    float target[3];
    metric.apply(rgb[0], rgb[1], rgb[2], target);
    uint32_t best = 0;
    float bestD = 3.0e38f;
    for (int m = 0; m < 8; ++m) {
        int c[3];
        for (int k = 0; k < 3; ++k) {
            const auto& tab = (m >> k) & 1 ? grid.hi : grid.lo;
            c[k] = tab[static_cast<std::size_t>(k)][static_cast<std::size_t>(v[k])];
        }
        const uint32_t packed = packRgb(c[0], c[1], c[2]);
        float y[3];
        metric.apply(packed, y);
        const float d = dist2<3>(y, target);
        if (d < bestD) {
            bestD = d;
            best = packed;
        }
    }
    return best;
}

// The entry for a key: its colour snapped to the grid, alpha kept.
template <int D>
uint32_t snapKey(const Grid& grid, const Metric& metric, uint32_t c)
{
    const float rgb[3] = {static_cast<float>(chR(c)), static_cast<float>(chG(c)), static_cast<float>(chB(c))};
    if constexpr (D == 3)
        return snap(grid, metric, rgb);
    else
        return c == 0 ? 0u : snap(grid, metric, rgb) | (c & 0xFF000000u);
}

// The entry for a point of linear coordinates (a mean): for D = 4 alpha is
// rounded to nearest and the colour is taken back out of the premultiplied
// values; alpha 0 gives the transparent entry 0.
template <int D>
uint32_t snapPoint(const Grid& grid, const Metric& metric, const float* v)
{
    if constexpr (D == 3) {
        return snap(grid, metric, v);
    } else {
        const int a = std::clamp(static_cast<int>(std::lround(v[3])), 0, 255);
        if (a == 0)
            return 0;
        const float rgb[3] = {v[0] * 255.0f / v[3], v[1] * 255.0f / v[3], v[2] * 255.0f / v[3]};
        return snap(grid, metric, rgb) | static_cast<uint32_t>(a) << 24;
    }
}

struct HistColor {
    uint32_t color;
    uint64_t count;
};

// Distinct keys (pixelKey<D>) in increasing order with their counts; the
// corner colour is left out. Keys are first placed in 65536 buckets by their
// top 16 bits, keeping only their low bits, then counted bucket by bucket.
// The low byte lies in scratch (n bytes: the index buffer, unused until the
// remap); for D = 4 the byte below it goes to a second array.
template <int D>
LargeVector<HistColor> buildHistogram(const uint32_t* pixels, std::size_t n, bool hasCorner, uint32_t corner,
                                      uint8_t* scratch, Progress& progress, int from, int to)
{
    constexpr int lowBits = D == 3 ? 8 : 16;
    constexpr std::size_t kBuckets = std::size_t{1} << 16;
    std::vector<std::size_t> start(kBuckets + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t c = pixelKey<D>(pixels[i]);
        if (!(hasCorner && c == corner))
            ++start[(c >> lowBits) + 1];
    }
    for (std::size_t b = 1; b <= kBuckets; ++b)
        start[b] += start[b - 1];
    progress.report(from + (to - from) / 4);
    uint8_t* const low = scratch;  // red, the key's low byte
    LargeVector<uint8_t> mid(D == 4 ? start[kBuckets] : 0);  // D = 4: green
    {
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const uint32_t c = pixelKey<D>(pixels[i]);
            if (hasCorner && c == corner)
                continue;
            const std::size_t at = next[c >> lowBits]++;
            low[at] = static_cast<uint8_t>(c);
            if constexpr (D == 4)
                mid[at] = static_cast<uint8_t>(c >> 8);
        }
    }
    progress.report(from + (to - from) * 3 / 5);

    // Calls emit(key, count) for every distinct key in increasing order.
    std::vector<uint8_t> grouped;  // D = 4: the red bytes of one bucket, by green
    auto forEachKey = [&](auto&& emit) {
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::size_t lo = start[b], hi = start[b + 1];
            if (lo == hi)
                continue;
            const uint32_t top = static_cast<uint32_t>(b) << lowBits;
            if constexpr (D == 3) {
                uint64_t counts[256] = {};
                for (std::size_t i = lo; i < hi; ++i)
                    ++counts[low[i]];
                for (uint32_t v = 0; v < 256; ++v)
                    if (counts[v] != 0)
                        emit(top | v, counts[v]);
            } else {
                std::size_t at[257] = {};
                for (std::size_t i = lo; i < hi; ++i)
                    ++at[mid[i] + 1];
                for (int v = 1; v < 257; ++v)
                    at[v] += at[v - 1];
                grouped.resize(hi - lo);
                std::size_t fill[256];
                std::copy(at, at + 256, fill);
                for (std::size_t i = lo; i < hi; ++i)
                    grouped[fill[mid[i]]++] = low[i];
                for (uint32_t g = 0; g < 256; ++g) {
                    if (at[g] == at[g + 1])
                        continue;
                    uint64_t counts[256] = {};
                    for (std::size_t i = at[g]; i < at[g + 1]; ++i)
                        ++counts[grouped[i]];
                    for (uint32_t v = 0; v < 256; ++v)
                        if (counts[v] != 0)
                            emit(top | g << 8 | v, counts[v]);
                }
            }
        }
    };
    std::size_t distinct = 0;
    forEachKey([&](uint32_t, uint64_t) { ++distinct; });
    LargeVector<HistColor> hist;
    hist.reserve(distinct);
    forEachKey([&](uint32_t key, uint64_t count) { hist.push_back({key, count}); });
    progress.report(to);
    return hist;
}

template <int D>
struct Sample {
    float y[D];
    float v[D];  // linear coordinates (linearOf)
    double w;
};

// The key a sample stands for when it is one exact colour; false for a mean.
template <int D>
bool exactKeyOf(const Sample<D>& s, uint32_t& key)
{
    if constexpr (D == 3) {
        key = packRgb(static_cast<int>(s.v[0]), static_cast<int>(s.v[1]), static_cast<int>(s.v[2]));
        return s.v[0] == std::floor(s.v[0]) && s.v[1] == std::floor(s.v[1]) && s.v[2] == std::floor(s.v[2]);
    } else {
        const float a = s.v[3];
        if (a != std::floor(a) || a < 0.0f || a > 255.0f)
            return false;
        if (a == 0.0f) {
            key = 0;
            return true;
        }
        int c[3];
        for (int k = 0; k < 3; ++k) {
            const float straight = s.v[k] * 255.0f / a;
            c[k] = static_cast<int>(std::lround(straight));
            if (std::fabs(straight - static_cast<float>(c[k])) > 1e-3f || c[k] < 0 || c[k] > 255)
                return false;
        }
        key = packRgb(c[0], c[1], c[2]) | static_cast<uint32_t>(a) << 24;
        return true;
    }
}

LargeVector<Sample<3>> makeSamples3(const LargeVector<HistColor>& hist, int inBits, const Metric& metric,
                                    Progress& progress, int from, int to)
{
    struct Bin {
        uint32_t key;
        double w, r, g, b;
    };
    LargeVector<Bin> bins;
    auto reduced = [inBits](uint32_t c, int& r, int& g, int& b) {
        r = reduceChannel(chR(c), inBits);
        g = reduceChannel(chG(c), inBits);
        b = reduceChannel(chB(c), inBits);
    };
    if (inBits <= 6 || hist.size() > kMaxSamples) {
        // Direct table of at most 6 bits per channel.
        const int tb = std::min(inBits, 6);
        LargeVector<Bin> table(std::size_t{1} << (3 * tb));
        for (std::size_t i = 0; i < hist.size(); ++i) {
            int r, g, b;
            reduced(hist[i].color, r, g, b);
            const std::size_t key = static_cast<std::size_t>(r >> (8 - tb)) | static_cast<std::size_t>(g >> (8 - tb)) << tb |
                                    static_cast<std::size_t>(b >> (8 - tb)) << (2 * tb);
            const double w = static_cast<double>(hist[i].count);
            Bin& d = table[key];
            d.w += w;
            d.r += w * r;
            d.g += w * g;
            d.b += w * b;
            if ((i & 0xFFFFF) == 0xFFFFF)
                progress.report(from + static_cast<int>((to - from) * static_cast<double>(i) / static_cast<double>(hist.size())));
        }
        for (const Bin& d : table)
            if (d.w > 0)
                bins.push_back(d);
    } else {
        bins.reserve(hist.size());
        for (const HistColor& h : hist) {
            int r, g, b;
            reduced(h.color, r, g, b);
            const double w = static_cast<double>(h.count);
            bins.push_back({packRgb(r, g, b), w, w * r, w * g, w * b});
        }
        if (inBits < 8) {
            std::sort(bins.begin(), bins.end(), [](const Bin& x, const Bin& y) { return x.key < y.key; });
            std::size_t out = 0;
            for (std::size_t i = 0; i < bins.size(); ++i) {
                if (out > 0 && bins[out - 1].key == bins[i].key) {
                    Bin& d = bins[out - 1];
                    d.w += bins[i].w;
                    d.r += bins[i].r;
                    d.g += bins[i].g;
                    d.b += bins[i].b;
                } else {
                    bins[out++] = bins[i];
                }
            }
            bins.resize(out);
        }
    }
    LargeVector<Sample<3>> samples(bins.size());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        Sample<3>& s = samples[i];
        s.v[0] = static_cast<float>(bins[i].r / bins[i].w);
        s.v[1] = static_cast<float>(bins[i].g / bins[i].w);
        s.v[2] = static_cast<float>(bins[i].b / bins[i].w);
        s.w = bins[i].w;
        metric.apply(s.v[0], s.v[1], s.v[2], s.y);
    }
    return samples;
}

// With alpha, bins keep the mean premultiplied colour and mean alpha of their
// pixels. Alpha is read at the input precision too. When bins are needed
// (below 7 bits, or many keys), opaque keys are binned as without alpha (at
// most 6 bits a channel) and translucent ones at most 5 bits a channel and
// 5 bits of alpha.
LargeVector<Sample<4>> makeSamples4(const LargeVector<HistColor>& hist, int inBits, const Metric& metric,
                                    Progress& progress, int from, int to)
{
    struct Bin {
        uint32_t key;
        double w, s[4];
    };
    LargeVector<Bin> bins;
    auto add = [](Bin& d, double w, uint32_t reduced) {
        const double a = chA(reduced);
        d.w += w;
        d.s[0] += w * chR(reduced) * a / 255.0;
        d.s[1] += w * chG(reduced) * a / 255.0;
        d.s[2] += w * chB(reduced) * a / 255.0;
        d.s[3] += w * a;
    };
    auto reduce = [](uint32_t c, int colourBits, int alphaBits) {
        return packRgb(reduceChannel(chR(c), colourBits), reduceChannel(chG(c), colourBits),
                       reduceChannel(chB(c), colourBits)) |
               static_cast<uint32_t>(reduceChannel(chA(c), alphaBits)) << 24;
    };
    if (inBits <= 6 || hist.size() > kMaxSamples) {
        // Keys come sorted by alpha, so the keys of one reduced alpha lie
        // together; each such run is binned on one colour table, of which
        // only the touched bins are read and cleared.
        const int alphaBits = std::min(inBits, 5);
        LargeVector<Bin> table(std::size_t{1} << 18);
        std::vector<uint32_t> touched;
        for (std::size_t i = 0; i < hist.size();) {
            const int alpha = reduceChannel(chA(hist[i].color), alphaBits);
            const int tb = alpha == 255 ? std::min(inBits, 6) : std::min(inBits, 5);
            std::size_t j = i;
            for (; j < hist.size() && reduceChannel(chA(hist[j].color), alphaBits) == alpha; ++j) {
                const uint32_t r = reduce(hist[j].color, tb, alphaBits);
                const uint32_t slot = static_cast<uint32_t>(chR(r) >> (8 - tb)) | static_cast<uint32_t>(chG(r) >> (8 - tb)) << tb |
                                      static_cast<uint32_t>(chB(r) >> (8 - tb)) << (2 * tb);
                Bin& d = table[slot];
                if (d.w == 0)
                    touched.push_back(slot);
                add(d, static_cast<double>(hist[j].count), reduce(hist[j].color, inBits, inBits));
                if ((j & 0xFFFFF) == 0xFFFFF)
                    progress.report(from + static_cast<int>((to - from) * static_cast<double>(j) / static_cast<double>(hist.size())));
            }
            std::sort(touched.begin(), touched.end());
            for (uint32_t slot : touched) {
                bins.push_back(table[slot]);
                table[slot] = Bin{};
            }
            touched.clear();
            i = j;
        }
    } else {
        bins.reserve(hist.size());
        for (const HistColor& h : hist) {
            const uint32_t r = reduce(h.color, inBits, inBits);
            Bin d{r, 0, {}};
            add(d, static_cast<double>(h.count), r);
            bins.push_back(d);
        }
        if (inBits < 8) {
            std::sort(bins.begin(), bins.end(), [](const Bin& x, const Bin& y) { return x.key < y.key; });
            std::size_t out = 0;
            for (std::size_t i = 0; i < bins.size(); ++i) {
                if (out > 0 && bins[out - 1].key == bins[i].key) {
                    Bin& d = bins[out - 1];
                    d.w += bins[i].w;
                    for (int k = 0; k < 4; ++k)
                        d.s[k] += bins[i].s[k];
                } else {
                    bins[out++] = bins[i];
                }
            }
            bins.resize(out);
        }
    }
    LargeVector<Sample<4>> samples(bins.size());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        Sample<4>& s = samples[i];
        for (int k = 0; k < 4; ++k)
            s.v[k] = static_cast<float>(bins[i].s[k] / bins[i].w);
        s.w = bins[i].w;
        metric.project<4>(s.v, s.y);
    }
    return samples;
}

template <int D>
LargeVector<Sample<D>> makeSamples(const LargeVector<HistColor>& hist, int inBits, const Metric& metric,
                                   Progress& progress, int from, int to)
{
    if constexpr (D == 3)
        return makeSamples3(hist, inBits, metric, progress, from, to);
    else
        return makeSamples4(hist, inBits, metric, progress, from, to);
}

template <int D>
struct Moments {
    double w = 0, y[D] = {}, yy = 0;
    void add(const Sample<D>& s)
    {
        w += s.w;
        eachAxis<D>([&](int k) { y[k] += s.w * s.y[k]; });
        yy += s.w * dot<D>(s.y, s.y);
    }
    double sse() const { return w > 0 ? std::max(0.0, yy - dot<D>(y, y) / w) : 0.0; }
};

// Splits the sample set into at most k boxes, each time cutting the box of
// largest squared error across its principal axis where the summed error of
// the two halves is least. Returns the mean (linear coordinates) of every box.
template <int D>
std::vector<Point<D>> splitBoxes(LargeVector<Sample<D>>& samples, std::size_t count, int k, Progress& progress,
                                 int from, int to)
{
    Sample<D>* const s = samples.data();
    struct Box {
        std::size_t lo, hi;
        double sse;
    };
    auto momentsOf = [&](std::size_t lo, std::size_t hi) {
        Moments<D> m;
        for (std::size_t i = lo; i < hi; ++i)
            m.add(s[i]);
        return m;
    };
    std::vector<Box> boxes;
    if (count != 0)
        boxes.push_back({0, count, momentsOf(0, count).sse()});
    while (static_cast<int>(boxes.size()) < k) {
        std::size_t pick = boxes.size();
        double bestSse = 0.0;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].hi - boxes[i].lo > 1 && boxes[i].sse > bestSse) {
                bestSse = boxes[i].sse;
                pick = i;
            }
        if (pick == boxes.size())
            break;
        const Box box = boxes[pick];
        // Principal axis of the box.
        const Moments<D> m = momentsOf(box.lo, box.hi);
        double mean[D], cov[D][D] = {};
        for (int i = 0; i < D; ++i)
            mean[i] = m.y[i] / m.w;
        for (std::size_t i = box.lo; i < box.hi; ++i)
            for (int a = 0; a < D; ++a)
                for (int b = 0; b < D; ++b)
                    cov[a][b] += s[i].w * (s[i].y[a] - mean[a]) * (s[i].y[b] - mean[b]);
        double axis[D];
        if constexpr (D == 3) {
            axis[0] = 0.6;
            axis[1] = 0.6;
            axis[2] = 0.5;
        } else {
            std::fill(axis, axis + D, 0.5);
        }
        for (int it = 0; it < 16; ++it) {
            double n[D];
            for (int a = 0; a < D; ++a)
                n[a] = dot<D>(cov[a], axis);
            const double len = std::sqrt(dot<D>(n, n));
            if (len < 1e-12)
                break;
            for (int a = 0; a < D; ++a)
                axis[a] = n[a] / len;
        }
        auto proj = [&](const Sample<D>& x) { return dot<D>(axis, x.y); };
        Sample<D>* const first = s + box.lo;
        Sample<D>* const last = s + box.hi;
        auto cutAt = [&](auto keyOf, std::size_t bins) {
            // Best cut between key groups 0..bins-1 (samples grouped by key).
            std::vector<Moments<D>> group(bins);
            for (auto it = first; it != last; ++it)
                group[keyOf(*it)].add(*it);
            Moments<D> left;
            std::size_t best = bins;
            double bestSum = 1e300;
            for (std::size_t b = 0; b + 1 < bins; ++b) {
                left.w += group[b].w;
                for (int a = 0; a < D; ++a)
                    left.y[a] += group[b].y[a];
                left.yy += group[b].yy;
                Moments<D> right;
                right.w = m.w - left.w;
                for (int a = 0; a < D; ++a)
                    right.y[a] = m.y[a] - left.y[a];
                right.yy = m.yy - left.yy;
                if (group[b].w <= 0 || right.w <= 0)
                    continue;
                const double sum = left.sse() + right.sse();
                if (sum < bestSum) {
                    bestSum = sum;
                    best = b;
                }
            }
            if (best == bins)
                return box.lo;
            return box.lo + static_cast<std::size_t>(
                                std::partition(first, last, [&](const Sample<D>& x) { return keyOf(x) <= best; }) - first);
        };
        std::size_t cut = box.lo;
        double pmin = 1e300, pmax = -1e300;
        for (auto it = first; it != last; ++it) {
            pmin = std::min(pmin, proj(*it));
            pmax = std::max(pmax, proj(*it));
        }
        const std::size_t kBins = std::min<std::size_t>(1024, box.hi - box.lo);
        if (box.hi - box.lo > 64 && pmax - pmin > 1e-6) {
            const double scale = static_cast<double>(kBins) / (pmax - pmin);
            cut = cutAt(
                [&](const Sample<D>& x) {
                    return std::min(kBins - 1, static_cast<std::size_t>(std::max(0.0, (proj(x) - pmin) * scale)));
                },
                kBins);
        }
        if (cut == box.lo || cut == box.hi) {
            std::sort(first, last, [&](const Sample<D>& x, const Sample<D>& y) { return proj(x) < proj(y); });
            cut = cutAt([&](const Sample<D>& x) { return static_cast<std::size_t>(&x - &*first); }, box.hi - box.lo);
        }
        boxes[pick] = {box.lo, cut, momentsOf(box.lo, cut).sse()};
        boxes.push_back({cut, box.hi, momentsOf(cut, box.hi).sse()});
        if ((boxes.size() & 15) == 0)
            progress.report(from + static_cast<int>((to - from) * static_cast<double>(boxes.size()) / k));
    }
    std::vector<Point<D>> means;
    for (const Box& b : boxes) {
        double w = 0, c[D] = {};
        for (std::size_t i = b.lo; i < b.hi; ++i) {
            w += s[i].w;
            for (int a = 0; a < D; ++a)
                c[a] += s[i].w * s[i].v[a];
        }
        Point<D> mean;
        for (int a = 0; a < D; ++a)
            mean[static_cast<std::size_t>(a)] = static_cast<float>(c[a] / w);
        means.push_back(mean);
    }
    return means;
}

template <int D>
struct Centroid {
    Point<D> v;  // linear coordinates
    double weight = 0;
};

// Weight factor of a sample at squared distance d2 from its centre. Each
// centre is the mean of its samples weighted by their use times this factor,
// which moves the centres as if the sum of distances to the power 2.5 were
// minimised (iteratively reweighted least squares): a small group of distinct
// colours (a red cap on a grey street) pulls its centre towards it more than
// plain least squares allows. Errors there are the ones the eye picks out;
// the mean squared error grows only slightly.
//
// Colours with alpha take plain means: measured on photos with a soft
// edge, the boost moved the picture further from the source once composited
// (most over white with dithering, where the eye sees the local mean).
inline double errorBoost(float d2)
{
    return std::sqrt(std::sqrt(static_cast<double>(d2) + 16.0));
}

// Lloyd iterations over the samples. The first `fixed` centroids (the
// preset colours) attract samples but do not move. The last rounds keep the
// moving centroids on the output grid. A centroid's weight is the use of
// its samples.
template <int D>
void refine(const LargeVector<Sample<D>>& s, std::vector<Centroid<D>>& c, std::size_t fixed, const Metric& metric,
            const Grid& grid, Progress& progress, int from, int to)
{
    constexpr std::size_t stride = D + 2;  // use, weight, then the weighted sums
    const std::size_t k = c.size();
    LargeVector<int> assign(s.size(), 0);
    const int maxRounds = k <= 64 ? 30 : 14;
    const int snapRounds = grid.exact ? 0 : 3;
    double lastErr = -1;
    bool converged = false;
    for (int round = 0, snapped = 0; snapped < snapRounds + 1; ++round) {
        const bool snapping = converged || round >= maxRounds;
        if (snapping)
            ++snapped;
        std::vector<Point<D>> pts(k);
        std::vector<int> ids(k);
        for (std::size_t j = 0; j < k; ++j) {
            metric.project<D>(c[j].v.data(), pts[j].data());
            ids[j] = static_cast<int>(j);
        }
        Nearest<D> nearest;
        nearest.build(pts, ids);
        struct Acc {
            std::vector<double> sums;
            double err = 0, worst = -1;
            std::size_t worstAt = 0;
        };
        Acc acc[2];
        auto work = [&](std::size_t lo, std::size_t hi, Acc& a) {
            a.sums.assign(k * stride, 0.0);
            for (std::size_t i = lo; i < hi; ++i) {
                int guess = nearest.slotOfId(assign[i]);
                float d = 0;
                const int j = nearest.id(nearest.find(s[i].y, guess, &d));
                assign[i] = j;
                double* t = &a.sums[static_cast<std::size_t>(j) * stride];
                const double w = D == 4 ? s[i].w : s[i].w * errorBoost(d);
                t[0] += s[i].w;
                t[1] += w;
                eachAxis<D>([&](int q) { t[2 + q] += w * s[i].v[q]; });
                const double e = s[i].w * d;
                a.err += e;
                if (e > a.worst) {
                    a.worst = e;
                    a.worstAt = i;
                }
            }
        };
        const std::size_t mid = s.size() < 8192 ? s.size() : s.size() / 2;
        runPair(progress, [&] { work(0, mid, acc[0]); }, [&] { work(mid, s.size(), acc[1]); });
        const double err = acc[0].err + acc[1].err;
        const std::size_t worstAt = acc[0].worst >= acc[1].worst ? acc[0].worstAt : acc[1].worstAt;
        bool reseeded = false;
        for (std::size_t j = 0; j < k; ++j) {
            c[j].weight = acc[0].sums[j * stride] + acc[1].sums[j * stride];
            const double w = acc[0].sums[j * stride + 1] + acc[1].sums[j * stride + 1];
            if (j < fixed)
                continue;
            if (w <= 0) {
                if (!reseeded && !s.empty()) {
                    std::copy(s[worstAt].v, s[worstAt].v + D, c[j].v.begin());
                    reseeded = true;
                }
                continue;
            }
            for (std::size_t a = 0; a < D; ++a)
                c[j].v[a] = static_cast<float>((acc[0].sums[j * stride + 2 + a] + acc[1].sums[j * stride + 2 + a]) / w);
            if (snapping)
                linearOf<D>(snapPoint<D>(grid, metric, c[j].v.data()), c[j].v.data());
        }
        if (!reseeded && lastErr >= 0 && lastErr - err <= lastErr * 1e-4)
            converged = true;
        lastErr = err;
        if (grid.exact && (converged || round + 1 >= maxRounds))
            break;
        progress.report(from + (to - from) * std::min(round + 1, maxRounds) / (maxRounds + snapRounds));
    }
}

// Builds the palette for the keys of the pixels and maps every pixel;
// returns the entries (keys).
template <int D>
std::vector<uint32_t> buildAndMap(int width, int height, const uint32_t* pixels, uint8_t* indices,
                                  const KansoQuantOptions& o, Progress& progress)
{
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const Metric metric = makeMetric(o);
    const Grid grid = makeGrid(o.OutLevel);
    const std::size_t size = static_cast<std::size_t>(o.PaletteSize);
    constexpr uint32_t opaque = D == 3 ? 0u : 0xFF000000u;

    // Presets first (exact, duplicates dropped), then the corner colour.
    FinalPalette pal;
    for (int i = 0; i < o.PresetCount && pal.colors.size() < size; ++i) {
        const uint32_t p = static_cast<uint32_t>(o.PresetColors[i]);
        const uint32_t c = packRgb(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                   static_cast<int>(p & 0xFF)) | opaque;
        if (std::find(pal.colors.begin(), pal.colors.end(), c) == pal.colors.end())
            pal.colors.push_back(c);
    }
    const bool hasCorner = o.TransparentCorner >= 0;
    uint32_t corner = 0;
    if (hasCorner) {
        const std::size_t x = o.TransparentCorner >= 2 ? static_cast<std::size_t>(width) - 1 : 0;
        const std::size_t y = (o.TransparentCorner & 1) != 0 ? static_cast<std::size_t>(height) - 1 : 0;
        corner = pixelKey<D>(pixels[y * static_cast<std::size_t>(width) + x]);
        auto it = std::find(pal.colors.begin(), pal.colors.end(), corner);
        if (it != pal.colors.end()) {
            pal.cornerIndex = static_cast<int>(it - pal.colors.begin());
        } else {
            if (pal.colors.size() == size)
                pal.colors.pop_back();
            pal.cornerIndex = static_cast<int>(pal.colors.size());
            pal.colors.push_back(corner);
        }
    }

    LargeVector<HistColor> hist = buildHistogram<D>(pixels, n, hasCorner, corner, indices, progress, 0, 100);
    if constexpr (D == 4) {
        // Every fully transparent pixel has key 0, the smallest: one entry
        // takes them all, after the presets and the corner. With the palette
        // full it replaces the last preset.
        const bool hasClear = !hist.empty() && hist.front().color == 0;
        if (hasClear && std::find(pal.colors.begin(), pal.colors.end(), 0u) == pal.colors.end()) {
            if (pal.colors.size() == size) {
                std::size_t drop = pal.colors.size() - 1;
                if (static_cast<int>(drop) == pal.cornerIndex)
                    --drop;
                pal.colors.erase(pal.colors.begin() + static_cast<std::ptrdiff_t>(drop));
                if (pal.cornerIndex > static_cast<int>(drop))
                    --pal.cornerIndex;
            }
            pal.colors.push_back(0);
        }
    }
    const std::size_t free = size - pal.colors.size();
    std::vector<uint32_t> taken = pal.colors;
    std::sort(taken.begin(), taken.end());
    auto isTaken = [&](uint32_t c) { return std::binary_search(taken.begin(), taken.end(), c); };

    std::vector<std::pair<double, uint32_t>> chosen;  // weight, colour
    std::size_t remaining = 0;
    for (const HistColor& h : hist) {
        remaining += isTaken(h.color) ? 0 : 1;
        if (remaining > free)
            break;
    }
    if (remaining <= free) {
        // Few colours: every colour keeps its own entry.
        for (const HistColor& h : hist)
            if (!isTaken(h.color))
                chosen.push_back({static_cast<double>(h.count), snapKey<D>(grid, metric, h.color)});
    } else if (free > 0) {
        LargeVector<Sample<D>> samples = makeSamples<D>(hist, 5 + o.InLevel, metric, progress, 100, 150);
        progress.report(150);
        std::vector<Centroid<D>> centroids;
        for (std::size_t i = 0; i < pal.colors.size(); ++i)
            if (static_cast<int>(i) != pal.cornerIndex) {
                Centroid<D> fixedCentre;
                linearOf<D>(pal.colors[i], fixedCentre.v.data());
                centroids.push_back(fixedCentre);
            }
        const std::size_t fixed = centroids.size();
        // Samples that a preset renders exactly need no box of their own:
        // they are moved behind the others, out of the boxes' range.
        const auto open = std::partition(samples.begin(), samples.end(), [&](const Sample<D>& s) {
            uint32_t c = 0;
            return !(exactKeyOf(s, c) && isTaken(c));
        });
        const auto openCount = static_cast<std::size_t>(open - samples.begin());
        for (const auto& m : splitBoxes<D>(samples, openCount, static_cast<int>(free), progress, 150, 250))
            centroids.push_back({m, 0});
        refine<D>(samples, centroids, fixed, metric, grid, progress, 250, 600);
        for (std::size_t j = fixed; j < centroids.size(); ++j)
            if (centroids[j].weight > 0)
                chosen.push_back({centroids[j].weight, snapPoint<D>(grid, metric, centroids[j].v.data())});
    }
    LargeVector<HistColor>().swap(hist);
    std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [w, c] : chosen) {
        if (pal.colors.size() >= size)
            break;
        if (!isTaken(c)) {
            pal.colors.push_back(c);
            taken.insert(std::lower_bound(taken.begin(), taken.end(), c), c);
        }
    }
    if (pal.colors.empty())
        pal.colors.push_back(pixelKey<D>(pixels[0]));
    progress.report(600);

    remapImage<D>(width, height, pixels, indices, pal, metric, o.DitherMode, o.DitherLevel, progress, 600, 1000);
    return std::move(pal.colors);
}

} // namespace

bool validOptions(const KansoQuantOptions& o)
{
    auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
    return in(o.PaletteSize, 2, 256) && in(o.PresetCount, 0, 256) && in(o.DitherMode, 0, 4) &&
           in(o.DitherLevel, 0, 10) && in(o.WeightWB, 0, 20) && in(o.WeightYB, 0, 20) && in(o.WeightCR, 0, 20) &&
           in(o.WeightGM, 0, 20) && in(o.OutLevel, 0, 8) && in(o.InLevel, 0, 3) && in(o.TransparentCorner, -1, 3);
}

void quantize(int width, int height, const int32_t* pixels, uint8_t* indices, int32_t* paletteOut, int32_t* count,
              const KansoQuantOptions& o, KansoProgressProc proc)
{
    Progress progress(proc);
    progress.report(0);
    progress.report(0);
    // int32_t and uint32_t may alias; the top byte is ignored.
    const std::vector<uint32_t> colors =
        buildAndMap<3>(width, height, reinterpret_cast<const uint32_t*>(pixels), indices, o, progress);
    for (std::size_t i = 0; i < colors.size(); ++i)
        paletteOut[i] = static_cast<int32_t>(colors[i]);
    for (std::size_t i = colors.size(); i < 256; ++i)
        paletteOut[i] = 0;
    *count = static_cast<int32_t>(colors.size());
    progress.report(1000);
}

void quantizeRgba(int width, int height, const uint32_t* pixels, uint8_t* indices, uint32_t* paletteOut,
                  int32_t* count, const KansoQuantOptions& o, KansoProgressProc proc)
{
    Progress progress(proc);
    progress.report(0);
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const bool opaque = std::all_of(pixels, pixels + n, [](uint32_t c) { return (c >> 24) == 0xFF; });
    progress.report(0);
    // Opaque pixels take the colour-only path: the same result as quantize.
    std::vector<uint32_t> colors = opaque ? buildAndMap<3>(width, height, pixels, indices, o, progress)
                                          : buildAndMap<4>(width, height, pixels, indices, o, progress);
    if (opaque)
        for (uint32_t& c : colors)
            c |= 0xFF000000u;
    for (std::size_t i = 0; i < colors.size(); ++i)
        paletteOut[i] = colors[i];
    for (std::size_t i = colors.size(); i < 256; ++i)
        paletteOut[i] = 0;
    *count = static_cast<int32_t>(colors.size());
    progress.report(1000);
}

} // namespace kanso::quant
