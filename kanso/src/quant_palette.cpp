// Palette construction: colour histogram, variance-minimising box splits,
// Lloyd refinement, output grid snapping; then the remap.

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
        const float d = dist2(y, target);
        if (d < bestD) {
            bestD = d;
            best = packed;
        }
    }
    return best;
}

struct HistColor {
    uint32_t color;
    uint64_t count;
};

LargeVector<HistColor> buildHistogram(const LargeVector<uint32_t>& img, bool hasCorner, uint32_t corner,
                                      Progress& progress, int from, int to)
{
    LargeVector<uint32_t> a;
    a.reserve(img.size());
    for (uint32_t c : img)
        if (!(hasCorner && c == corner))
            a.push_back(c);
    progress.report(from + (to - from) / 4);
    LargeVector<uint32_t> b(a.size());
    for (int pass = 0; pass < 3; ++pass) {
        const int shift = pass * 8;
        std::size_t counts[257] = {};
        for (uint32_t c : a)
            ++counts[((c >> shift) & 0xFF) + 1];
        for (int i = 1; i < 257; ++i)
            counts[i] += counts[i - 1];
        for (uint32_t c : a)
            b[counts[(c >> shift) & 0xFF]++] = c;
        a.swap(b);
        progress.report(from + (to - from) * (pass + 2) / 5);
    }
    LargeVector<HistColor> hist;
    hist.reserve(std::min<std::size_t>(a.size(), std::size_t{1} << 20));
    for (std::size_t i = 0; i < a.size();) {
        std::size_t j = i + 1;
        while (j < a.size() && a[j] == a[i])
            ++j;
        hist.push_back({a[i], static_cast<uint64_t>(j - i)});
        i = j;
    }
    progress.report(to);
    return hist;
}

struct Sample {
    float y[3];
    float rgb[3];
    double w;
};

LargeVector<Sample> makeSamples(const LargeVector<HistColor>& hist, int inBits, const Metric& metric,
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
    LargeVector<Sample> samples(bins.size());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        Sample& s = samples[i];
        s.rgb[0] = static_cast<float>(bins[i].r / bins[i].w);
        s.rgb[1] = static_cast<float>(bins[i].g / bins[i].w);
        s.rgb[2] = static_cast<float>(bins[i].b / bins[i].w);
        s.w = bins[i].w;
        metric.apply(s.rgb[0], s.rgb[1], s.rgb[2], s.y);
    }
    return samples;
}

struct Moments {
    double w = 0, y[3] = {}, yy = 0;
    void add(const Sample& s)
    {
        w += s.w;
        for (int k = 0; k < 3; ++k)
            y[k] += s.w * s.y[k];
        yy += s.w * (s.y[0] * s.y[0] + s.y[1] * s.y[1] + s.y[2] * s.y[2]);
    }
    double sse() const { return w > 0 ? std::max(0.0, yy - (y[0] * y[0] + y[1] * y[1] + y[2] * y[2]) / w) : 0.0; }
};

// Splits the sample set into at most k boxes, each time cutting the box of
// largest squared error across its principal axis where the summed error of
// the two halves is least. Returns the mean colour of every box.
std::vector<std::array<float, 3>> splitBoxes(LargeVector<Sample>& s, int k, Progress& progress, int from, int to)
{
    struct Box {
        std::size_t lo, hi;
        double sse;
    };
    auto momentsOf = [&](std::size_t lo, std::size_t hi) {
        Moments m;
        for (std::size_t i = lo; i < hi; ++i)
            m.add(s[i]);
        return m;
    };
    std::vector<Box> boxes;
    if (!s.empty())
        boxes.push_back({0, s.size(), momentsOf(0, s.size()).sse()});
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
        const Moments m = momentsOf(box.lo, box.hi);
        double mean[3], cov[3][3] = {};
        for (int i = 0; i < 3; ++i)
            mean[i] = m.y[i] / m.w;
        for (std::size_t i = box.lo; i < box.hi; ++i)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    cov[a][b] += s[i].w * (s[i].y[a] - mean[a]) * (s[i].y[b] - mean[b]);
        double axis[3] = {0.6, 0.6, 0.5};
        for (int it = 0; it < 16; ++it) {
            double n[3];
            for (int a = 0; a < 3; ++a)
                n[a] = cov[a][0] * axis[0] + cov[a][1] * axis[1] + cov[a][2] * axis[2];
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len < 1e-12)
                break;
            for (int a = 0; a < 3; ++a)
                axis[a] = n[a] / len;
        }
        auto proj = [&](const Sample& x) { return axis[0] * x.y[0] + axis[1] * x.y[1] + axis[2] * x.y[2]; };
        const auto first = s.begin() + static_cast<std::ptrdiff_t>(box.lo);
        const auto last = s.begin() + static_cast<std::ptrdiff_t>(box.hi);
        auto cutAt = [&](auto keyOf, std::size_t bins) {
            // Best cut between key groups 0..bins-1 (samples grouped by key).
            std::vector<Moments> group(bins);
            for (auto it = first; it != last; ++it)
                group[keyOf(*it)].add(*it);
            Moments left;
            std::size_t best = bins;
            double bestSum = 1e300;
            for (std::size_t b = 0; b + 1 < bins; ++b) {
                left.w += group[b].w;
                for (int a = 0; a < 3; ++a)
                    left.y[a] += group[b].y[a];
                left.yy += group[b].yy;
                Moments right;
                right.w = m.w - left.w;
                for (int a = 0; a < 3; ++a)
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
                                std::partition(first, last, [&](const Sample& x) { return keyOf(x) <= best; }) - first);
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
                [&](const Sample& x) {
                    return std::min(kBins - 1, static_cast<std::size_t>(std::max(0.0, (proj(x) - pmin) * scale)));
                },
                kBins);
        }
        if (cut == box.lo || cut == box.hi) {
            std::sort(first, last, [&](const Sample& x, const Sample& y) { return proj(x) < proj(y); });
            cut = cutAt([&](const Sample& x) { return static_cast<std::size_t>(&x - &*first); }, box.hi - box.lo);
        }
        boxes[pick] = {box.lo, cut, momentsOf(box.lo, cut).sse()};
        boxes.push_back({cut, box.hi, momentsOf(cut, box.hi).sse()});
        if ((boxes.size() & 15) == 0)
            progress.report(from + static_cast<int>((to - from) * static_cast<double>(boxes.size()) / k));
    }
    std::vector<std::array<float, 3>> means;
    for (const Box& b : boxes) {
        double w = 0, c[3] = {};
        for (std::size_t i = b.lo; i < b.hi; ++i) {
            w += s[i].w;
            for (int a = 0; a < 3; ++a)
                c[a] += s[i].w * s[i].rgb[a];
        }
        means.push_back({static_cast<float>(c[0] / w), static_cast<float>(c[1] / w), static_cast<float>(c[2] / w)});
    }
    return means;
}

struct Centroid {
    float rgb[3];
    double weight = 0;
};

// Lloyd iterations over the samples. The first `fixed` centroids (the
// preset colours) attract samples but do not move. The last rounds keep the
// moving centroids on the output grid.
void refine(const LargeVector<Sample>& s, std::vector<Centroid>& c, std::size_t fixed, const Metric& metric,
            const Grid& grid, Progress& progress, int from, int to)
{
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
        std::vector<std::array<float, 3>> pts(k);
        std::vector<int> ids(k);
        for (std::size_t j = 0; j < k; ++j) {
            metric.apply(c[j].rgb[0], c[j].rgb[1], c[j].rgb[2], pts[j].data());
            ids[j] = static_cast<int>(j);
        }
        Nearest nearest;
        nearest.build(pts, ids);
        struct Acc {
            std::vector<double> sums;
            double err = 0, worst = -1;
            std::size_t worstAt = 0;
        };
        Acc acc[2];
        auto work = [&](std::size_t lo, std::size_t hi, Acc& a) {
            a.sums.assign(k * 4, 0.0);
            for (std::size_t i = lo; i < hi; ++i) {
                int guess = nearest.slotOfId(assign[i]);
                float d = 0;
                const int j = nearest.id(nearest.find(s[i].y, guess, &d));
                assign[i] = j;
                double* t = &a.sums[static_cast<std::size_t>(j) * 4];
                t[0] += s[i].w;
                t[1] += s[i].w * s[i].rgb[0];
                t[2] += s[i].w * s[i].rgb[1];
                t[3] += s[i].w * s[i].rgb[2];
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
            const double w = acc[0].sums[j * 4] + acc[1].sums[j * 4];
            c[j].weight = w;
            if (j < fixed)
                continue;
            if (w <= 0) {
                if (!reseeded && !s.empty()) {
                    std::copy(s[worstAt].rgb, s[worstAt].rgb + 3, c[j].rgb);
                    reseeded = true;
                }
                continue;
            }
            for (int a = 0; a < 3; ++a)
                c[j].rgb[a] = static_cast<float>((acc[0].sums[j * 4 + 1 + a] + acc[1].sums[j * 4 + 1 + a]) / w);
            if (snapping) {
                const uint32_t p = snap(grid, metric, c[j].rgb);
                c[j].rgb[0] = static_cast<float>(chR(p));
                c[j].rgb[1] = static_cast<float>(chG(p));
                c[j].rgb[2] = static_cast<float>(chB(p));
            }
        }
        if (!reseeded && lastErr >= 0 && lastErr - err <= lastErr * 1e-4)
            converged = true;
        lastErr = err;
        if (grid.exact && (converged || round + 1 >= maxRounds))
            break;
        progress.report(from + (to - from) * std::min(round + 1, maxRounds) / (maxRounds + snapRounds));
    }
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
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    LargeVector<uint32_t> img(n);
    for (std::size_t i = 0; i < n; ++i)
        img[i] = static_cast<uint32_t>(pixels[i]) & 0xFFFFFFu;
    progress.report(0);

    const Metric metric = makeMetric(o);
    const Grid grid = makeGrid(o.OutLevel);
    const std::size_t size = static_cast<std::size_t>(o.PaletteSize);

    // Presets first (exact, duplicates dropped), then the corner colour.
    FinalPalette pal;
    for (int i = 0; i < o.PresetCount && pal.colors.size() < size; ++i) {
        const uint32_t p = static_cast<uint32_t>(o.PresetColors[i]);
        const uint32_t c = packRgb(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                   static_cast<int>(p & 0xFF));
        if (std::find(pal.colors.begin(), pal.colors.end(), c) == pal.colors.end())
            pal.colors.push_back(c);
    }
    const bool hasCorner = o.TransparentCorner >= 0;
    uint32_t corner = 0;
    if (hasCorner) {
        const std::size_t x = o.TransparentCorner >= 2 ? static_cast<std::size_t>(width) - 1 : 0;
        const std::size_t y = (o.TransparentCorner & 1) != 0 ? static_cast<std::size_t>(height) - 1 : 0;
        corner = img[y * static_cast<std::size_t>(width) + x];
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
    const std::size_t free = size - pal.colors.size();

    const LargeVector<HistColor> hist = buildHistogram(img, hasCorner, corner, progress, 0, 100);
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
            if (!isTaken(h.color)) {
                const float rgb[3] = {static_cast<float>(chR(h.color)), static_cast<float>(chG(h.color)),
                                      static_cast<float>(chB(h.color))};
                chosen.push_back({static_cast<double>(h.count), snap(grid, metric, rgb)});
            }
    } else if (free > 0) {
        LargeVector<Sample> samples = makeSamples(hist, 5 + o.InLevel, metric, progress, 100, 150);
        progress.report(150);
        std::vector<Centroid> centroids;
        for (std::size_t i = 0; i < pal.colors.size(); ++i)
            if (static_cast<int>(i) != pal.cornerIndex) {
                const uint32_t c = pal.colors[i];
                centroids.push_back({{static_cast<float>(chR(c)), static_cast<float>(chG(c)), static_cast<float>(chB(c))}, 0});
            }
        const std::size_t fixed = centroids.size();
        // Samples that a preset renders exactly need no box of their own.
        LargeVector<Sample> open;
        for (const Sample& s : samples) {
            const uint32_t c = packRgb(static_cast<int>(s.rgb[0]), static_cast<int>(s.rgb[1]), static_cast<int>(s.rgb[2]));
            const bool whole = s.rgb[0] == std::floor(s.rgb[0]) && s.rgb[1] == std::floor(s.rgb[1]) &&
                               s.rgb[2] == std::floor(s.rgb[2]);
            if (!(whole && isTaken(c)))
                open.push_back(s);
        }
        for (const auto& m : splitBoxes(open, static_cast<int>(free), progress, 150, 250))
            centroids.push_back({{m[0], m[1], m[2]}, 0});
        open.clear();
        open.shrink_to_fit();
        refine(samples, centroids, fixed, metric, grid, progress, 250, 600);
        for (std::size_t j = fixed; j < centroids.size(); ++j)
            if (centroids[j].weight > 0)
                chosen.push_back({centroids[j].weight, snap(grid, metric, centroids[j].rgb)});
    }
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
        pal.colors.push_back(img[0]);
    progress.report(600);

    remapImage(width, height, img.data(), indices, pal, metric, o.DitherMode, o.DitherLevel, progress, 600, 1000);
    for (std::size_t i = 0; i < pal.colors.size(); ++i)
        paletteOut[i] = static_cast<int32_t>(pal.colors[i]);
    for (std::size_t i = pal.colors.size(); i < 256; ++i)
        paletteOut[i] = 0;
    *count = static_cast<int32_t>(pal.colors.size());
    progress.report(1000);
}

} // namespace kanso::quant
