#include "common/image/png_compact.h"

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

// zlib settings of one encode. memLevel also sets how many symbols share one
// set of Huffman codes (2^(memLevel + 6)): unfiltered rows did best with the
// shorter blocks of 7, filtered ones with 8.
struct Deflate {
    int level;
    int memLevel;
};

// Unfiltered 8-bit rows of dithered pictures often come out smaller at
// level 3 (greedy matching) than at higher levels (lazy matching), which
// gain little beyond 6; packed pixels need 9.
constexpr Deflate kUnfiltered8[] = {{3, 7}, {6, 7}};
constexpr Deflate kUnfilteredPacked[] = {{9, 7}};

// Row filters only pay with an entry order that keeps neighbours' indices
// close, and which filter pays best differs from picture to picture. Each
// is tried on a sample of the rows (bands of kSampleBand rows, one band in
// kSampleEvery; pictures of at most kSmallPicture pixels whole) at
// kSampleDeflate, whose ranking matched that of full encodes on the Kodak
// photos; only the best is encoded in full, at kFilteredDeflate (higher
// levels took up to four times as long for a few hundredths of a percent).
constexpr PngFilterSet kFilterChoices[] = {PngFilterSet::Sub, PngFilterSet::Paeth, PngFilterSet::All};
constexpr int kSampleBand = 16;
constexpr int kSampleEvery = 8;
constexpr std::int64_t kSmallPicture = 65536;
constexpr Deflate kSampleDeflate = {6, 8};
constexpr Deflate kFilteredDeflate = {5, 8};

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

// The picture as a palette object in the given entry order.
Result<TPNGObject> layOut(const Picture& picture, const Order& order)
{
    const int depth = depthFor(order.size());
    const int heldBits = depth == 2 ? 4 : depth;
    TPNGObject png;
    if (Result<void> made = png.setHeader(picture.width, picture.height, heldBits); !made)
        return made.error();

    std::array<std::uint8_t, 256> indexOf{};
    std::vector<std::uint32_t> colours;
    std::vector<std::uint8_t> alphas;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Entry& entry = picture.entries[std::size_t(order[k])];
        indexOf[std::size_t(order[k])] = std::uint8_t(k);
        colours.push_back(entry.colour);
        if (translucent(entry))
            alphas.push_back(entry.alpha);
    }
    assert(std::all_of(order.begin(), order.begin() + std::ptrdiff_t(alphas.size()),
                       [&](int e) { return translucent(picture.entries[std::size_t(e)]); }));

    // setHeader has zeroed the rows.
    const std::uint8_t* source = picture.pixels.data();
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = png.row(y);
        for (int x = 0; x < picture.width; ++x) {
            const unsigned v = indexOf[*source++];
            if (heldBits == 8)
                row[x] = std::uint8_t(v);
            else if (heldBits == 4)
                row[x / 2] = std::uint8_t(row[x / 2] | v << (x % 2 == 0 ? 4 : 0));
            else
                row[x / 8] = std::uint8_t(row[x / 8] | v << (7 - x % 8));
        }
    }
    if (Result<void> set = png.setPaletteEntries(colours); !set)
        return set.error();
    if (Result<void> set = png.setTransparency(std::move(alphas)); !set)
        return set.error();
    if (depth == 2) {
        if (Result<void> narrowed = png.useTwoBitDepth(); !narrowed)
            return narrowed.error();
    }
    return png;
}

// Every kSampleEvery-th band of the rows, as an object of its own.
Result<TPNGObject> sampleRows(const TPNGObject& png)
{
    const int every = std::int64_t(png.width()) * png.height() <= kSmallPicture ? 1 : kSampleEvery;
    std::vector<int> rows;
    for (int y = 0; y < png.height(); ++y)
        if ((y / kSampleBand) % every == 0)
            rows.push_back(y);
    TPNGObject sample;
    if (Result<void> made = sample.setHeader(png.width(), int(rows.size()), png.pixelBitCount()); !made)
        return made.error();
    for (std::size_t i = 0; i < rows.size(); ++i)
        std::copy(png.row(rows[i]), png.row(rows[i]) + png.rowBytes(), sample.row(int(i)));
    if (Result<void> set = sample.setPaletteEntries(png.palette()); !set)
        return set.error();
    if (Result<void> set = sample.setTransparency(png.transparency()); !set)
        return set.error();
    if (png.header().bitDepth == 2) {
        if (Result<void> narrowed = sample.useTwoBitDepth(); !narrowed)
            return narrowed.error();
    }
    return sample;
}

Result<std::vector<std::uint8_t>> encode(const TPNGObject& png, PngFilterSet filters, PngDeflateStrategy strategy,
                                         Deflate deflate)
{
    return png.saveToBytes(PngWriterSettings{deflate.level, filters, false, strategy, deflate.memLevel});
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

Result<std::vector<std::uint8_t>> EncodeIndexedPngCompact(const TPNGObject& indexedPng)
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
    // up. On the Kodak photos at 256 colours, dithered, OptiPNG took 31 %
    // less time after this, for files 0.09 % larger. Packed pixels share
    // bytes, so there the order does count; they keep the chain.
    Result<TPNGObject> chained = layOut(*picture, byNeighbours(*picture));
    if (!chained)
        return chained.error();
    Result<TPNGObject> graded = layOut(*picture, byLuma(*picture));
    if (!graded)
        return graded.error();
    const bool packed = chained->header().bitDepth < 8;
    std::optional<TPNGObject> ranked;
    if (!packed) {
        Result<TPNGObject> laidOut = layOut(*picture, byUses(*picture));
        if (!laidOut)
            return laidOut.error();
        ranked = std::move(*laidOut);
    }
    const TPNGObject& unfilteredLayout = packed ? *chained : *ranked;

    // The unfiltered trials and the filtered ones (sampled, then the best in
    // full) run side by side; the smallest file wins, unfiltered on a tie.
    Result<std::vector<std::uint8_t>> unfilteredBest = std::vector<std::uint8_t>{};
    Result<std::vector<std::uint8_t>> filteredBest = std::vector<std::uint8_t>{};
    auto unfilteredTrials = [&] {
        const std::span<const Deflate> unfiltered =
            packed ? std::span<const Deflate>(kUnfilteredPacked) : std::span<const Deflate>(kUnfiltered8);
        for (Deflate deflate : unfiltered) {
            Result<std::vector<std::uint8_t>> bytes =
                encode(unfilteredLayout, PngFilterSet::Empty, PngDeflateStrategy::Default, deflate);
            if (!bytes) {
                unfilteredBest = bytes.error();
                return;
            }
            if (unfilteredBest->empty() || bytes->size() < unfilteredBest->size())
                unfilteredBest = std::move(*bytes);
        }
    };
    auto filteredTrials = [&] {
        const TPNGObject* bestLayout = nullptr;
        PngFilterSet bestFilters = PngFilterSet::Sub;
        std::size_t bestSample = 0;
        for (const TPNGObject* layout : {&*chained, &*graded}) {
            Result<TPNGObject> sample = sampleRows(*layout);
            if (!sample) {
                filteredBest = sample.error();
                return;
            }
            for (PngFilterSet filters : kFilterChoices) {
                Result<std::vector<std::uint8_t>> bytes =
                    encode(*sample, filters, PngDeflateStrategy::Filtered, kSampleDeflate);
                if (!bytes) {
                    filteredBest = bytes.error();
                    return;
                }
                if (bestLayout == nullptr || bytes->size() < bestSample) {
                    bestLayout = layout;
                    bestFilters = filters;
                    bestSample = bytes->size();
                }
            }
        }
        filteredBest = encode(*bestLayout, bestFilters, PngDeflateStrategy::Filtered, kFilteredDeflate);
    };
    const auto pixels = std::int64_t(chained->width()) * chained->height();
    runSideBySide(pixels > kSmallPicture, unfilteredTrials, filteredTrials);
    if (!unfilteredBest)
        return unfilteredBest.error();
    if (!filteredBest)
        return filteredBest.error();
    std::vector<std::uint8_t> best = std::move(*unfilteredBest);
    if (filteredBest->size() < best.size())
        best = std::move(*filteredBest);
    return best;
}

} // namespace common
