// SPDX-License-Identifier: MIT
#include "common/image/png_compact.h"

#include "common/image/png_deflate.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace common {

namespace {

// Row filters only pay with an entry order that keeps neighbours' indices
// close, and which filter pays best differs from picture to picture. Each
// is tried on a sample of the rows (bands of kSampleBand rows, one band in
// kSampleEvery; pictures of at most kSmallPicture pixels whole) at
// kSampleEffort, and only the best is encoded in full. The unfiltered rows
// and the best filtered ones are both encoded in full at the final effort:
// which of the two wins is not told reliably by a sample.
constexpr PngFilterSet kFilterChoices[] = {PngFilterSet::Sub, PngFilterSet::Paeth, PngFilterSet::All};
constexpr int kSampleBand = 16;
constexpr int kSampleEvery = 8;
constexpr std::int64_t kSmallPicture = 65536;
constexpr std::int64_t kMaxSampleBytes = std::int64_t(4) << 20;
constexpr DeflateEffort kSampleEffort = {6, 0};

Error fail(ErrorCode code, const std::string& text)
{
    return makeError(code, "png compact: " + text);
}

// One palette entry as it decodes.
struct Entry {
    std::uint32_t colour = 0;  // 0x00BBGGRR
    std::uint8_t alpha = 255;
    std::uint64_t uses = 0;    // pixels showing it
};

// The picture as entry numbers, one byte a pixel, and the distinct entries.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // top row first
    std::vector<Entry> entries;
};

// Entry numbers, the one for palette index 0 first.
using Order = std::vector<int>;

unsigned heldIndex(int pixelBits, const std::uint8_t* row, int x)
{
    switch (pixelBits) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4:
        return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0Fu;
    default:
        return row[x];
    }
}

Result<Picture> readPicture(const TPNGObject& png)
{
    if (png.header().colorType != TPNGObject::kColorPalette || png.empty())
        return fail(ErrorCode::InvalidArgument, "only a palette image can be written");
    const std::vector<std::uint32_t>& palette = png.palette();
    const std::vector<std::uint8_t>& transparency = png.transparency();

    Picture picture;
    picture.width = png.width();
    picture.height = png.height();
    picture.pixels.resize(std::size_t(picture.width) * std::size_t(picture.height));
    std::array<int, 256> entryOf;
    entryOf.fill(-1);
    std::size_t at = 0;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = png.row(y);
        for (int x = 0; x < picture.width; ++x) {
            const unsigned index = heldIndex(png.pixelBitCount(), row, x);
            if (index >= palette.size())
                return fail(ErrorCode::InvalidArgument, "index " + std::to_string(index) + " at (" + std::to_string(x)
                                                            + ", " + std::to_string(y) + ") is beyond the "
                                                            + std::to_string(palette.size()) + "-entry palette");
            int& entry = entryOf[index];
            if (entry < 0) {
                const std::uint32_t colour = palette[index] & 0x00FFFFFFu;
                const std::uint8_t alpha = index < transparency.size() ? transparency[index] : 255;
                const auto same = std::find_if(picture.entries.begin(), picture.entries.end(),
                                               [&](const Entry& e) { return e.colour == colour && e.alpha == alpha; });
                entry = int(same - picture.entries.begin());
                if (same == picture.entries.end())
                    picture.entries.push_back(Entry{colour, alpha, 0});
            }
            picture.pixels[at++] = std::uint8_t(entry);
            ++picture.entries[std::size_t(entry)].uses;
        }
    }
    return picture;
}

bool translucent(const Entry& entry)
{
    return entry.alpha < 255;
}

// BT.601 weights, in thousandths.
unsigned luma(std::uint32_t colour)
{
    return 299 * (colour & 0xFF) + 587 * (colour >> 8 & 0xFF) + 114 * (colour >> 16 & 0xFF);
}

// Every entry, translucent ones first, each group ordered by less.
template <class Less>
Order sortedOrder(const Picture& picture, Less less)
{
    Order order(picture.entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Entry& ea = picture.entries[std::size_t(a)];
        const Entry& eb = picture.entries[std::size_t(b)];
        if (translucent(ea) != translucent(eb))
            return translucent(ea);
        return less(ea, eb);
    });
    return order;
}

// Most used first.
Order byUses(const Picture& picture)
{
    return sortedOrder(picture, [](const Entry& a, const Entry& b) { return a.uses > b.uses; });
}

// Darkest first; translucent entries by alpha first.
Order byLuma(const Picture& picture)
{
    return sortedOrder(picture, [](const Entry& a, const Entry& b) {
        if (a.alpha != b.alpha)
            return a.alpha < b.alpha;
        return luma(a.colour) < luma(b.colour);
    });
}

// How often two entries are horizontal or vertical neighbours, counted both
// ways round: n * n values for n entries.
std::vector<std::uint64_t> neighbourCounts(const Picture& picture)
{
    const std::size_t n = picture.entries.size();
    const std::size_t width = std::size_t(picture.width);
    std::vector<std::uint64_t> counts(n * n, 0);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::size_t a = picture.pixels[i];
        if ((i + 1) % width != 0)
            ++counts[a * n + picture.pixels[i + 1]];
        if (i + width < picture.pixels.size())
            ++counts[a * n + picture.pixels[i + width]];
    }
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b)
            counts[a * n + b] = counts[b * n + a] = counts[a * n + b] + counts[b * n + a];
    return counts;
}

// A chain of the group's entries in which those that often meet in the
// picture sit side by side: it starts at the most used entry and grows at
// either end by the entry that meets that end most often.
Order neighbourChain(const Picture& picture, const std::vector<std::uint64_t>& counts, const Order& group)
{
    if (group.size() < 3)
        return group;
    const std::size_t n = picture.entries.size();
    auto uses = [&](int e) { return picture.entries[std::size_t(e)].uses; };
    std::vector<bool> placed(n, false);
    const int start = *std::max_element(group.begin(), group.end(), [&](int a, int b) { return uses(a) < uses(b); });
    std::deque<int> chain = {start};
    placed[std::size_t(start)] = true;
    while (chain.size() < group.size()) {
        int best = -1;
        std::uint64_t bestCount = 0;
        bool atFront = false;
        for (int e : group) {
            if (placed[std::size_t(e)])
                continue;
            const std::uint64_t front = counts[std::size_t(e) * n + std::size_t(chain.front())];
            const std::uint64_t back = counts[std::size_t(e) * n + std::size_t(chain.back())];
            const std::uint64_t count = std::max(front, back);
            if (best < 0 || count > bestCount || (count == bestCount && uses(e) > uses(best))) {
                best = e;
                bestCount = count;
                atFront = front > back;
            }
        }
        if (atFront)
            chain.push_front(best);
        else
            chain.push_back(best);
        placed[std::size_t(best)] = true;
    }
    return Order(chain.begin(), chain.end());
}

Order byNeighbours(const Picture& picture)
{
    const std::vector<std::uint64_t> counts = neighbourCounts(picture);
    const Order ranked = byUses(picture);
    const auto split = std::find_if(ranked.begin(), ranked.end(),
                                    [&](int e) { return !translucent(picture.entries[std::size_t(e)]); });
    Order order = neighbourChain(picture, counts, Order(ranked.begin(), split));
    Order opaque = neighbourChain(picture, counts, Order(split, ranked.end()));
    // The opaque chain joins the translucent one at the end that meets it more.
    if (!order.empty() && opaque.size() > 1) {
        const std::size_t n = picture.entries.size();
        const std::size_t last = std::size_t(order.back());
        if (counts[last * n + std::size_t(opaque.back())] > counts[last * n + std::size_t(opaque.front())])
            std::reverse(opaque.begin(), opaque.end());
    }
    order.insert(order.end(), opaque.begin(), opaque.end());
    return order;
}

int depthFor(std::size_t entries)
{
    return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

// The picture in one entry order, as a file holds it: its palette, and
// the rows asked for (all, or a sample for the trials).
struct Layout {
    int depth = 8;
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> rows;  // packed at depth, in the order asked for
    std::vector<std::uint32_t> colours;
    std::vector<std::uint8_t> alphas;  // tRNS: the translucent entries, which come first
};

// Every kSampleEvery-th band of the rows (all rows of a small picture), or
// fewer bands, so that the sample holds about kMaxSampleBytes at most.
std::vector<int> sampleRows(const Picture& picture)
{
    const std::int64_t pixels = std::int64_t(picture.width) * picture.height;
    const bool small = pixels <= kSmallPicture;
    const std::int64_t every = std::max<std::int64_t>(kSampleEvery, pixels / kMaxSampleBytes);
    std::vector<int> rows;
    for (int y = 0; y < picture.height; ++y)
        if (small || (y / kSampleBand) % every == 0)
            rows.push_back(y);
    return rows;
}

// The picture in the given entry order; rows lists the rows to lay out, all
// of them when empty.
Layout layOut(const Picture& picture, const Order& order, const std::vector<int>& rows = {})
{
    Layout layout;
    layout.depth = depthFor(order.size());
    const int depth = layout.depth;
    layout.rowBytes = (std::size_t(picture.width) * std::size_t(depth) + 7) / 8;
    const std::size_t count = rows.empty() ? std::size_t(picture.height) : rows.size();
    layout.rows.assign(layout.rowBytes * count, 0);

    std::array<std::uint8_t, 256> indexOf{};
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Entry& entry = picture.entries[std::size_t(order[k])];
        indexOf[std::size_t(order[k])] = std::uint8_t(k);
        layout.colours.push_back(entry.colour);
        if (translucent(entry))
            layout.alphas.push_back(entry.alpha);
    }
    assert(std::all_of(order.begin(), order.begin() + std::ptrdiff_t(layout.alphas.size()),
                       [&](int e) { return translucent(picture.entries[std::size_t(e)]); }));

    const int perByte = 8 / depth;
    const std::size_t width = std::size_t(picture.width);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t y = rows.empty() ? i : std::size_t(rows[i]);
        const std::uint8_t* source = picture.pixels.data() + y * width;
        std::uint8_t* row = layout.rows.data() + i * layout.rowBytes;
        if (depth == 8) {
            for (std::size_t x = 0; x < width; ++x)
                row[x] = indexOf[source[x]];
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned v = indexOf[source[x]];
            const int shift = 8 - depth * (int(x % std::size_t(perByte)) + 1);
            row[x / std::size_t(perByte)] = std::uint8_t(row[x / std::size_t(perByte)] | v << shift);
        }
    }
    return layout;
}

// The zlib stream of the layout's rows under the given filters. With
// release set, the rows are let go once filtered.
Result<std::vector<std::uint8_t>> compressed(Layout& layout, PngFilterSet filters, const DeflateEffort& effort,
                                             bool release)
{
    std::vector<std::uint8_t> filtered = FilterRows(layout.rows, layout.rowBytes, 1, filters);
    if (release)
        std::vector<std::uint8_t>().swap(layout.rows);
    return ZlibCompress(filtered, effort);
}

std::vector<std::uint8_t> fileOf(const Picture& picture, const Layout& layout, std::span<const std::uint8_t> stream)
{
    PngFileParts parts;
    parts.width = picture.width;
    parts.height = picture.height;
    parts.bitDepth = layout.depth;
    parts.colorType = TPNGObject::kColorPalette;
    parts.palette = layout.colours;
    parts.transparency = layout.alphas;
    parts.imageData = stream;
    return AssemblePngFile(parts);
}

// Runs a here and b on a second thread when the work is worth one (inline
// when no thread can be started).
template <class A, class B>
void runSideBySide(bool worthAThread, A&& a, B&& b)
{
    std::thread worker;
    if (worthAThread) {
        try {
            worker = std::thread(b);
        } catch (const std::system_error&) {
        }
    }
    a();
    if (worker.joinable())
        worker.join();
    else
        b();
}

} // namespace

Result<std::vector<std::uint8_t>> EncodeIndexedPngCompact(const TPNGObject& indexedPng, const DeflateEffort& effort)
{
    Result<Picture> picture = readPicture(indexedPng);
    if (!picture)
        return picture.error();

    // Unfiltered 8-bit rows compress alike in any entry order (a new order
    // only renames the bytes; deflate's matches differ by about a tenth of a
    // percent). They take the most used entries first, not the neighbour
    // chain: with the chain, filtered rows come close to the unfiltered size,
    // so a recompressor run after this one (OptiPNG in the batch chain)
    // carries each of its filter trials almost to the end before giving it
    // up. Packed pixels share bytes, so there the order does count; they
    // keep the chain.
    const Order chain = byNeighbours(*picture);
    const Order graded = byLuma(*picture);
    const bool packed = depthFor(chain.size()) < 8;
    const std::int64_t pixels = std::int64_t(picture->width) * picture->height;

    // The best filtered entry order and filter by a sample of the rows.
    const std::vector<int> sample = sampleRows(*picture);
    const Order* bestOrder = &chain;
    PngFilterSet bestFilters = PngFilterSet::Sub;
    std::size_t bestSample = 0;
    bool tried = false;
    // Each order's trials on a thread of their own; sizes per order, then
    // per filter, in kFilterChoices order.
    std::array<std::array<std::size_t, std::size(kFilterChoices)>, 2> sampleSizes{};
    std::array<std::optional<Error>, 2> sampleErrors;
    auto trials = [&](std::size_t which) {
        Layout sampled = layOut(*picture, which == 0 ? chain : graded, sample);
        for (std::size_t f = 0; f < std::size(kFilterChoices); ++f) {
            Result<std::vector<std::uint8_t>> bytes = compressed(sampled, kFilterChoices[f], kSampleEffort, false);
            if (!bytes) {
                sampleErrors[which] = bytes.error();
                return;
            }
            sampleSizes[which][f] = bytes->size();
        }
    };
    runSideBySide(pixels > kSmallPicture, [&] { trials(0); }, [&] { trials(1); });
    for (std::size_t which = 0; which < 2; ++which) {
        if (sampleErrors[which])
            return *sampleErrors[which];
        for (std::size_t f = 0; f < std::size(kFilterChoices); ++f)
            if (!tried || sampleSizes[which][f] < bestSample) {
                bestOrder = which == 0 ? &chain : &graded;
                bestFilters = kFilterChoices[f];
                bestSample = sampleSizes[which][f];
                tried = true;
            }
    }

    // The unfiltered rows and the best filtered ones in full, side by side
    // (zopfli, when asked for, only on the winner); the smaller wins,
    // unfiltered on a tie. Each layout's rows go once they are filtered.
    Layout unfilteredLayout = layOut(*picture, packed ? chain : byUses(*picture));
    Layout filteredLayout = layOut(*picture, *bestOrder);
    std::vector<std::uint8_t>().swap(picture->pixels);  // the layouts hold the picture now
    const std::size_t dataBytes = unfilteredLayout.rows.size() + std::size_t(picture->height);
    const DeflateEffort trialEffort = {DeflateLevelFor(dataBytes, effort.level), 0};
    Result<std::vector<std::uint8_t>> unfiltered = std::vector<std::uint8_t>{};
    Result<std::vector<std::uint8_t>> filtered = std::vector<std::uint8_t>{};
    const bool keepRows = effort.zopfliIterations > 0;
    runSideBySide(
        pixels > kSmallPicture,
        [&] { unfiltered = compressed(unfilteredLayout, PngFilterSet::Empty, trialEffort, !keepRows); },
        [&] { filtered = compressed(filteredLayout, bestFilters, trialEffort, !keepRows); });
    if (!unfiltered)
        return unfiltered.error();
    if (!filtered)
        return filtered.error();
    const bool filteredWins = filtered->size() < unfiltered->size();
    Layout& winner = filteredWins ? filteredLayout : unfilteredLayout;
    std::vector<std::uint8_t> stream = std::move(filteredWins ? *filtered : *unfiltered);
    if (keepRows) {
        std::vector<std::uint8_t>().swap((filteredWins ? unfilteredLayout : filteredLayout).rows);
        Result<std::vector<std::uint8_t>> strongest =
            compressed(winner, filteredWins ? bestFilters : PngFilterSet::Empty, effort, true);
        if (!strongest)
            return strongest.error();
        if (strongest->size() < stream.size())
            stream = std::move(*strongest);
    }
    return fileOf(*picture, winner, stream);
}

} // namespace common
