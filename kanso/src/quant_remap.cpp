// SPDX-License-Identifier: MIT
// Colour metric, nearest-entry search and the mapping of pixels to the
// palette with the five dithering choices, for colour points (D = 3) and
// colour-with-alpha points (D = 4).

#include "quant_internal.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <sys/mman.h>

namespace kanso::quant {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Buffers from 8 MiB on are mapped on their own: there the huge pages save
// many page faults, and rounding up to whole huge pages wastes little.
bool mappedSize(std::size_t bytes) { return bytes >= 4 * kHugePage; }

} // namespace

void* allocateLarge(std::size_t bytes)
{
    if (!mappedSize(bytes)) {
        void* p = std::malloc(bytes == 0 ? 1 : bytes);
        if (p == nullptr)
            throw std::bad_alloc();
        return p;
    }
    // Map one huge page more than needed and cut the ends off so that the
    // buffer starts on a huge page.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* raw = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        munmap(raw, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + rounded), kHugePage - (aligned - start));
    void* p = reinterpret_cast<void*>(aligned);
    madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

void releaseLarge(void* p, std::size_t bytes) noexcept
{
    if (!mappedSize(bytes)) {
        std::free(p);
        return;
    }
    munmap(p, (bytes + kHugePage - 1) / kHugePage * kHugePage);
}

void Progress::report(int value)
{
    value = std::clamp(value, last_, 1000);
    last_ = value;
    if (stopRequested())
        throw Stopped{};
    if (proc_ != nullptr && proc_(value) == -1) {
        requestStop();
        throw Stopped{};
    }
}

Metric makeMetric(const KansoQuantOptions& o)
{
    // Luminance axis plus three opponent axes (red-cyan, green-magenta,
    // yellow-blue). The opponent axes form a tight frame of the chroma plane,
    // so neutral weights give exactly the RGB distance.
    const double wl = o.WeightWB / 10.0;
    const double w[3] = {o.WeightCR / 10.0, o.WeightGM / 10.0, o.WeightYB / 10.0};
    const double axes[3][3] = {{2, -1, -1}, {-1, 2, -1}, {1, 1, -2}};
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = wl * wl / 3.0;
            for (int k = 0; k < 3; ++k)
                v += (2.0 / 3.0) * w[k] * w[k] * axes[k][i] * axes[k][j] / 6.0;
            m[i][j] = v;
        }
    // Cholesky m = L L^T; the transform is L^T. Vanishing pivots (weights of
    // zero) give a zero row.
    double l[3][3] = {};
    for (int j = 0; j < 3; ++j) {
        double d = m[j][j];
        for (int k = 0; k < j; ++k)
            d -= l[j][k] * l[j][k];
        if (d <= 1e-9)
            continue;
        l[j][j] = std::sqrt(d);
        for (int i = j + 1; i < 3; ++i) {
            double s = m[i][j];
            for (int k = 0; k < j; ++k)
                s -= l[i][k] * l[j][k];
            l[i][j] = s / l[j][j];
        }
    }
    Metric metric;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            metric.m[i][j] = static_cast<float>(l[j][i]);
    double grey2 = 0;
    for (int i = 0; i < 3; ++i) {
        const double g = l[0][i] + l[1][i] + l[2][i];
        metric.grey[i] = static_cast<float>(kOverWhiteShare * g);
        grey2 += g * g;
    }
    metric.alphaScale = static_cast<float>(std::sqrt(kOverWhiteShare * (1 - kOverWhiteShare) * grey2));
    return metric;
}

template <int D>
void Nearest<D>::build(const std::vector<Point<D>>& points, const std::vector<int>& ids)
{
    const std::size_t n = points.size();
    // Principal axis by power iteration on the covariance.
    double mean[D] = {};
    for (const auto& p : points)
        for (int k = 0; k < D; ++k)
            mean[k] += p[static_cast<std::size_t>(k)];
    for (double& v : mean)
        v /= static_cast<double>(std::max<std::size_t>(n, 1));
    double cov[D][D] = {};
    for (const auto& p : points)
        for (int i = 0; i < D; ++i)
            for (int j = 0; j < D; ++j)
                cov[i][j] += (p[static_cast<std::size_t>(i)] - mean[i]) * (p[static_cast<std::size_t>(j)] - mean[j]);
    double a[D];
    std::fill(a, a + D, D == 3 ? 0.577 : 0.5);
    for (int it = 0; it < 24; ++it) {
        double b[D];
        for (int i = 0; i < D; ++i)
            b[i] = dot<D>(cov[i], a);
        const double len = std::sqrt(dot<D>(b, b));
        if (len < 1e-12)
            break;
        for (int i = 0; i < D; ++i)
            a[i] = b[i] / len;
    }
    const double alen = std::sqrt(dot<D>(a, a));
    for (int i = 0; i < D; ++i)
        axis_[i] = static_cast<float>(a[i] / alen);

    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto proj = [&](std::size_t i) { return dot<D>(axis_, points[i].data()); };
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return proj(x) < proj(y); });
    pts_.assign(n * kStride, 0.0f);
    ids_.assign(n, 0);
    int maxId = 0;
    for (int id : ids)
        maxId = std::max(maxId, id);
    slotOf_.assign(static_cast<std::size_t>(maxId) + 1, 0);
    for (std::size_t s = 0; s < n; ++s) {
        const std::size_t i = order[s];
        for (std::size_t k = 0; k < D; ++k)
            pts_[s * kStride + k] = points[i][k];
        pts_[s * kStride + D] = proj(i);
        ids_[s] = ids[i];
        slotOf_[static_cast<std::size_t>(ids[i])] = static_cast<int>(s);
    }
    half_.assign(n, 0.0f);
    for (std::size_t s = 0; s < n; ++s) {
        float best = 3.0e38f;
        for (std::size_t t = 0; t < n; ++t)
            if (t != s)
                best = std::min(best, dist2<D>(&pts_[s * kStride], &pts_[t * kStride]));
        half_[s] = best * 0.25f;
    }
}

template <int D>
float Nearest<D>::spacing(int slot) const
{
    return std::sqrt(half_[static_cast<std::size_t>(slot)] * 4.0f);
}

template <int D>
int Nearest<D>::find(const float* y, int& guess, float* bestDist) const
{
    const int n = static_cast<int>(ids_.size());
    int g = std::clamp(guess, 0, n - 1);
    float best = dist2<D>(y, &pts_[static_cast<std::size_t>(g) * kStride]);
    if (best > half_[static_cast<std::size_t>(g)]) {
        const float p = dot<D>(axis_, y);
        int lo = 0, hi = n;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (pts_[static_cast<std::size_t>(mid) * kStride + D] < p)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (int i = lo; i < n; ++i) {
            const float* q = &pts_[static_cast<std::size_t>(i) * kStride];
            const float dp = q[D] - p;
            if (dp * dp >= best)
                break;
            const float d = dist2<D>(y, q);
            if (d < best) {
                best = d;
                g = i;
            }
        }
        for (int i = lo - 1; i >= 0; --i) {
            const float* q = &pts_[static_cast<std::size_t>(i) * kStride];
            const float dp = p - q[D];
            if (dp * dp >= best)
                break;
            const float d = dist2<D>(y, q);
            if (d < best) {
                best = d;
                g = i;
            }
        }
    }
    guess = g;
    if (bestDist != nullptr)
        *bestDist = best;
    return g;
}

template class Nearest<3>;
template class Nearest<4>;

namespace {

// Largest error (per channel) a pixel may take in, relative to the mean
// spacing of the palette; keeps streaks down without keeping colours that lie
// outside the palette's hull (a saturated object among dull ones) from being
// mixed from the entries around them.
constexpr float kErrorLimit = 2.0f;

// Share of the incoming error a pixel takes: all of it where the picture is
// smooth, falling to kEdgeShare where a neighbour differs by kEdgeContrast
// (summed over the channels) or more. At edges and in fine texture the noise
// of dithering is masked by the picture itself, and error carried across an
// edge shows as a fringe beside it; fewer changes of entry there also make
// the file smaller.
constexpr float kEdgeShare = 0.5f;
constexpr float kEdgeContrast = 96.0f;

template <int D>
float errorShare(const uint32_t* px, int width, int height, int x, int y)
{
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    const uint32_t c = pixelKey<D>(px[i]);
    int most = 0;
    auto step = [&](uint32_t q) {
        q = pixelKey<D>(q);
        int s = std::abs(chR(q) - chR(c)) + std::abs(chG(q) - chG(c)) + std::abs(chB(q) - chB(c));
        if constexpr (D == 4)
            s += std::abs(chA(q) - chA(c));
        most = std::max(most, s);
    };
    if (x > 0)
        step(px[i - 1]);
    if (x + 1 < width)
        step(px[i + 1]);
    if (y > 0)
        step(px[i - static_cast<std::size_t>(width)]);
    if (y + 1 < height)
        step(px[i + static_cast<std::size_t>(width)]);
    return 1.0f - (1.0f - kEdgeShare) * std::min(1.0f, static_cast<float>(most) / kEdgeContrast);
}

template <int D>
class PixelMapper {
public:
    PixelMapper(const FinalPalette& palette, const Metric& metric, float strength)
        : metric_(metric), strength_(strength), cornerIndex_(palette.cornerIndex)
    {
        std::vector<Point<D>> pts;
        std::vector<int> ids;
        for (std::size_t i = 0; i < palette.colors.size(); ++i) {
            const uint32_t c = palette.colors[i];
            Point<D> v;
            linearOf<D>(c, v.data());
            lin_.push_back(v);
            exact_.push_back({c, static_cast<int>(i)});
            if (static_cast<int>(i) == cornerIndex_)
                continue;
            Point<D> y;
            metric.project<D>(v.data(), y.data());
            pts.push_back(y);
            ids.push_back(static_cast<int>(i));
        }
        std::sort(exact_.begin(), exact_.end());
        if (cornerIndex_ >= 0)
            corner_ = palette.colors[static_cast<std::size_t>(cornerIndex_)];
        nearest_.build(pts, ids);
        double spacing = 0;
        for (int i = 0; i < nearest_.size(); ++i)
            spacing += std::min(nearest_.spacing(i), 255.0f);
        limit_ = std::clamp(static_cast<float>(spacing / std::max(1, nearest_.size())) * kErrorLimit, 8.0f, 255.0f);
    }

    // Index of the entry equal to c, or -1.
    int exactIndex(uint32_t c) const
    {
        auto it = std::lower_bound(exact_.begin(), exact_.end(), std::pair<uint32_t, int>{c, -1});
        return it != exact_.end() && it->first == c ? it->second : -1;
    }

    bool isCorner(uint32_t c) const { return cornerIndex_ >= 0 && c == corner_; }

    int nearestOf(uint32_t c, int& guess) const
    {
        float y[D];
        metric_.point<D>(c, y);
        return nearest_.id(nearest_.find(y, guess));
    }

    // Maps c plus incoming error; writes the error to pass on. With alpha the
    // error is taken in premultiplied colour and alpha, and the colour is kept
    // within what the alpha allows.
    int diffuse(uint32_t c, const float* errIn, float* errOut, int& guess) const
    {
        int idx = -1;
        if (isCorner(c))
            idx = cornerIndex_;
        else
            idx = exactIndex(c);
        if (idx >= 0) {
            eachAxis<D>([&](int k) { errOut[k] = 0.0f; });
            return idx;
        }
        float v[D];
        linearOf<D>(c, v);
        float t[D];
        float top = 255.0f;
        if constexpr (D == 4) {
            t[3] = std::clamp(v[3] + std::clamp(errIn[3], -limit_, limit_), 0.0f, 255.0f);
            top = t[3];
        }
        eachAxis<3>([&](int k) { t[k] = std::clamp(v[k] + std::clamp(errIn[k], -limit_, limit_), 0.0f, top); });
        float y[D];
        metric_.project<D>(t, y);
        idx = nearest_.id(nearest_.find(y, guess));
        const auto& p = lin_[static_cast<std::size_t>(idx)];
        eachAxis<D>([&](int k) { errOut[k] = (t[k] - p[static_cast<std::size_t>(k)]) * strength_; });
        return idx;
    }

    // Ordered dithering: the pixel lies between its nearest entry p and the
    // entry q nearest to its mirror image beyond it; the threshold picks q for
    // the share of pixels that makes the local mean match.
    int ordered(uint32_t c, float threshold, int& guess) const
    {
        if (isCorner(c))
            return cornerIndex_;
        const int ex = exactIndex(c);
        if (ex >= 0)
            return ex;
        float y[D];
        metric_.point<D>(c, y);
        const int ps = nearest_.find(y, guess);
        const float* p = nearest_.point(ps);
        float m[D];
        for (int k = 0; k < D; ++k)
            m[k] = 2 * y[k] - p[k];
        int qs = ps;
        nearest_.find(m, qs);
        if (qs == ps)
            return nearest_.id(ps);
        const float* q = nearest_.point(qs);
        float d[D], e[D];
        for (int k = 0; k < D; ++k) {
            d[k] = q[k] - p[k];
            e[k] = y[k] - p[k];
        }
        const float len = dist2<D>(q, p);
        const float f = len > 0 ? dotOf(e, d) / len : 0.0f;
        return nearest_.id(threshold + 0.5f < std::clamp(f, 0.0f, 0.5f) * strength_ ? qs : ps);
    }

    int plain(uint32_t c, int& guess) const
    {
        if (isCorner(c))
            return cornerIndex_;
        const int ex = exactIndex(c);
        return ex >= 0 ? ex : nearestOf(c, guess);
    }

private:
    static float dotOf(const float* a, const float* b)
    {
        if constexpr (D == 3)
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        else
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    }

    const Metric& metric_;
    float strength_;
    float limit_ = 32.0f;
    int cornerIndex_;
    uint32_t corner_ = 0;
    std::vector<Point<D>> lin_;
    std::vector<std::pair<uint32_t, int>> exact_;
    Nearest<D> nearest_;
};

// Calls tick every few rows: progress on the calling thread, a stop check on
// the worker.
struct RowTicker {
    Progress& progress;
    bool main;
    int from, to;
    void operator()(double fraction) const
    {
        if (main)
            progress.report(from + static_cast<int>((to - from) * fraction));
        else if (progress.stopRequested())
            throw Stopped{};
    }
};

template <int D>
void mapPlain(const PixelMapper<D>& mapper, int width, int y0, int y1, const uint32_t* px, uint8_t* out,
              const RowTicker& tick)
{
    // Small direct-mapped cache: key -> index. An empty slot holds a value
    // that is never a key: 0xFFFFFFFF has a top byte, and with alpha a key
    // with alpha 0 is 0.
    constexpr uint32_t kEmpty = D == 3 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    std::vector<uint32_t> keys(4096, kEmpty);
    std::vector<uint8_t> vals(4096, 0);
    int guess = 0;
    const std::size_t w = static_cast<std::size_t>(width);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* row = px + static_cast<std::size_t>(y) * w;
        uint8_t* orow = out + static_cast<std::size_t>(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            const uint32_t c = pixelKey<D>(row[x]);
            const uint32_t h = (c * 2654435761u) >> 20;
            if (keys[h] != c) {
                keys[h] = c;
                vals[h] = static_cast<uint8_t>(mapper.plain(c, guess));
            }
            orow[x] = vals[h];
        }
        if (((y - y0) & 15) == 15)
            tick(static_cast<double>(y + 1 - y0) / std::max(1, y1 - y0));
    }
}

int bayer8(int x, int y)
{
    int v = 0;
    for (int bit = 0; bit < 3; ++bit) {
        const int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
        v |= ((xb ^ yb) << (5 - 2 * bit)) | (yb << (4 - 2 * bit));
    }
    return v;
}

template <int D>
void mapOrdered(const PixelMapper<D>& mapper, int width, int y0, int y1, const uint32_t* px, uint8_t* out,
                const RowTicker& tick)
{
    float thr[64];
    for (int i = 0; i < 64; ++i)
        thr[i] = (static_cast<float>(bayer8(i & 7, i >> 3)) + 0.5f) / 64.0f - 0.5f;
    int guess = 0;
    const std::size_t w = static_cast<std::size_t>(width);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* row = px + static_cast<std::size_t>(y) * w;
        uint8_t* orow = out + static_cast<std::size_t>(y) * w;
        for (std::size_t x = 0; x < w; ++x)
            orow[x] = static_cast<uint8_t>(
                mapper.ordered(pixelKey<D>(row[x]), thr[((y & 7) << 3) | static_cast<int>(x & 7)], guess));
        if (((y - y0) & 15) == 15)
            tick(static_cast<double>(y + 1 - y0) / std::max(1, y1 - y0));
    }
}

struct Kernel {
    int dx, dy;
    float w;
};

// Serpentine error diffusion over rows y0..y1 with the given kernel
// (offsets for left-to-right rows; mirrored on the way back).
template <int D>
void mapDiffusion(const PixelMapper<D>& mapper, int width, int height, int y0, int y1, const uint32_t* px, uint8_t* out,
                  const std::vector<Kernel>& kernel, const RowTicker& tick)
{
    constexpr int pad = 2;
    const std::size_t stride = (static_cast<std::size_t>(width) + 2 * pad) * D;
    std::vector<float> rows[3] = {std::vector<float>(stride), std::vector<float>(stride), std::vector<float>(stride)};
    int guess = 0;
    for (int y = y0; y < y1; ++y) {
        const bool ltr = ((y - y0) & 1) == 0;
        const uint32_t* row = px + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        uint8_t* orow = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int i = 0; i < width; ++i) {
            const int x = ltr ? i : width - 1 - i;
            const std::size_t xi = static_cast<std::size_t>(x + pad) * D;
            float err[D];
            float* in = &rows[0][xi];
            const float share = errorShare<D>(px, width, height, x, y);
            eachAxis<D>([&](int c) { in[c] *= share; });
            orow[x] = static_cast<uint8_t>(mapper.diffuse(pixelKey<D>(row[x]), in, err, guess));
            bool none = true;
            eachAxis<D>([&](int c) { none = none && err[c] == 0.0f; });
            if (none)
                continue;
            for (const Kernel& k : kernel) {
                const int tx = x + (ltr ? k.dx : -k.dx);
                if (tx < 0 || tx >= width)
                    continue;
                float* dst = &rows[k.dy][static_cast<std::size_t>(tx + pad) * D];
                eachAxis<D>([&](int c) { dst[c] += err[c] * k.w; });
            }
        }
        std::swap(rows[0], rows[1]);
        std::swap(rows[1], rows[2]);
        std::fill(rows[2].begin(), rows[2].end(), 0.0f);
        if (((y - y0) & 15) == 15)
            tick(static_cast<double>(y + 1 - y0) / std::max(1, y1 - y0));
    }
}

// Hilbert index -> (x, y) inside a side x side square (side a power of two).
void hilbertPoint(int side, int d, int& x, int& y)
{
    x = y = 0;
    for (int s = 1; s < side; s *= 2) {
        const int rx = 1 & (d / 2);
        const int ry = 1 & (d ^ rx);
        if (ry == 0) {
            if (rx == 1) {
                x = s - 1 - x;
                y = s - 1 - y;
            }
            std::swap(x, y);
        }
        x += s * rx;
        y += s * ry;
        d /= 4;
    }
}

// Riemersma dithering: the image is walked block by block along Hilbert
// curves and each pixel takes a weighted sum of the last errors made.
template <int D>
void mapHilbert(const PixelMapper<D>& mapper, int width, int height, int by0, int by1, const uint32_t* px,
                uint8_t* out, const RowTicker& tick)
{
    constexpr int side = 64;
    constexpr int history = 8;
    std::vector<std::pair<int, int>> curve(side * side);
    for (int d = 0; d < side * side; ++d)
        hilbertPoint(side, d, curve[static_cast<std::size_t>(d)].first, curve[static_cast<std::size_t>(d)].second);
    float weights[history];
    float sum = 0.0f;
    for (int age = 0; age < history; ++age) {
        weights[age] = std::pow(1.0f / 16.0f, static_cast<float>(age) / (history - 1));
        sum += weights[age];
    }
    for (float& w : weights)
        w /= sum;
    float errs[history][D] = {};
    int head = 0;  // slot of the newest error
    int guess = 0;
    const int blocksX = (width + side - 1) / side;
    for (int by = by0; by < by1; ++by) {
        const bool ltr = ((by - by0) & 1) == 0;
        for (int bi = 0; bi < blocksX; ++bi) {
            const int bx = ltr ? bi : blocksX - 1 - bi;
            for (const auto& [cx, cy] : curve) {
                const int x = bx * side + (ltr ? cx : side - 1 - cx);
                const int y = by * side + cy;
                if (x >= width || y >= height)
                    continue;
                float in[D] = {};
                for (int age = 0; age < history; ++age) {
                    const float* e = errs[(head - age + history) % history];
                    eachAxis<D>([&](int k) { in[k] += e[k] * weights[age]; });
                }
                const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
                const float share = errorShare<D>(px, width, height, x, y);
                eachAxis<D>([&](int k) { in[k] *= share; });
                head = (head + 1) % history;
                out[i] = static_cast<uint8_t>(mapper.diffuse(pixelKey<D>(px[i]), in, errs[head], guess));
            }
        }
        tick(static_cast<double>(by + 1 - by0) / std::max(1, by1 - by0));
    }
}

} // namespace

template <int D>
void remapImage(int width, int height, const uint32_t* pixels, uint8_t* indices, const FinalPalette& palette,
                const Metric& metric, int ditherMode, int ditherLevel, Progress& progress, int from, int to)
{
    const int mode = ditherLevel == 0 ? 0 : ditherMode;
    const PixelMapper<D> mapper(palette, metric, static_cast<float>(ditherLevel) / 10.0f);
    const RowTicker mainTick{progress, true, from, to};
    const RowTicker workerTick{progress, false, from, to};

    if (mode == 1) {
        constexpr int side = 64;
        const int blocksY = (height + side - 1) / side;
        const int split = blocksY / 2;
        runPair(
            progress, [&] { mapHilbert(mapper, width, height, split, blocksY, pixels, indices, mainTick); },
            [&] { mapHilbert(mapper, width, height, 0, split, pixels, indices, workerTick); });
        return;
    }
    // Halves run side by side; a small image stays on one thread.
    const int split = static_cast<long long>(width) * height < 65536 ? 0 : height / 2;
    auto runRows = [&](auto&& fn) {
        runPair(progress, [&] { fn(split, height, mainTick); }, [&] { fn(0, split, workerTick); });
    };
    switch (mode) {
    case 0:
        runRows([&](int a, int b, const RowTicker& t) { mapPlain(mapper, width, a, b, pixels, indices, t); });
        break;
    case 4:
        runRows([&](int a, int b, const RowTicker& t) { mapOrdered(mapper, width, a, b, pixels, indices, t); });
        break;
    case 2: {
        const std::vector<Kernel> fs = {{1, 0, 7.0f / 16}, {-1, 1, 3.0f / 16}, {0, 1, 5.0f / 16}, {1, 1, 1.0f / 16}};
        runRows([&](int a, int b, const RowTicker& t) { mapDiffusion(mapper, width, height, a, b, pixels, indices, fs, t); });
        break;
    }
    default: {
        // Jarvis-Judice-Ninke.
        std::vector<Kernel> jjn;
        const int w[3][5] = {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}};
        for (int dy = 0; dy < 3; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (w[dy][dx + 2] != 0)
                    jjn.push_back({dx, dy, static_cast<float>(w[dy][dx + 2]) / 48.0f});
        runRows([&](int a, int b, const RowTicker& t) { mapDiffusion(mapper, width, height, a, b, pixels, indices, jjn, t); });
        break;
    }
    }
}

template void remapImage<3>(int, int, const uint32_t*, uint8_t*, const FinalPalette&, const Metric&, int, int,
                            Progress&, int, int);
template void remapImage<4>(int, int, const uint32_t*, uint8_t*, const FinalPalette&, const Metric&, int, int,
                            Progress&, int, int);

} // namespace kanso::quant
