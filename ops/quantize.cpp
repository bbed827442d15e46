// SPDX-License-Identifier: MIT
#include "ops/quantize.h"

#include "common/image/bmp_codec.h"
#include "common/platform/file_names.h"
#include "common/platform/files.h"

#include <algorithm>
#include <cassert>
#include <numeric>
#include <utility>

namespace ops {

namespace {

// The indexed image of an engine result: bits from the count, the entries'
// colours (alpha dropped) with black beyond the count, one index a pixel.
// Takes over the index buffer when its rows need no padding.
common::Result<common::TNkDIB> indexedImage(int w, int h, engine::QuantOutput& out)
{
    const int count = out.count;
    // The count is checked before it sets the bit depth and bounds the palette copy.
    if (count < 1 || count > 256)
        return common::makeError(common::ErrorCode::BadFormat, "quantize: the engine gave a bad colour count");
    // Checking every index against the count keeps both the packing and the palette lookups in
    // range.
    if (std::any_of(out.indices.begin(), out.indices.end(), [count](std::uint8_t i) { return i >= count; }))
        return common::makeError(common::ErrorCode::BadFormat, "quantize: the engine gave a bad index");

    const int bits = quantResultBitCount(count);
    // The palette is padded to 2 to the bit depth: a count of 5 gives 4 bits, so 16 entries with
    // 11 black. The mask drops each entry's alpha byte.
    std::vector<std::uint32_t> colours(std::size_t(1) << bits, 0);
    for (int i = 0; i < count; ++i)
        colours[std::size_t(i)] = out.palette[std::size_t(i)] & 0xFFFFFF;
    const std::size_t width = std::size_t(w);
    const std::size_t stride = common::TNkDIB::rowBytesFor(w, bits);
    common::TNkDIB result;
    // The index buffer is moved in without copying only for 8 bits when rowBytesFor reports no row
    // padding.
    if (bits == 8 && stride == width) {
        result = common::TNkDIB(w, h, 8, std::move(out.indices));
    } else {
        result = common::TNkDIB(w, h, bits);
        const int perByte = 8 / bits;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* in = out.indices.data() + std::size_t(y) * width;
            std::uint8_t* row = result.scanLine(y);
            // First pixel in the highest bits; the row's unused low bits stay 0.
            for (std::size_t x = 0; x < width; ++x)
                row[x / std::size_t(perByte)] |= std::uint8_t(in[x] << (8 - bits * int(x % std::size_t(perByte) + 1)));
        }
        // The indices are released after packing, since the result holds its own copy.
        out.indices.clear();
        out.indices.shrink_to_fit();
    }
    result.setPalette(std::move(colours));
    return result;
}

} // namespace

common::Result<common::TNkDIB> quantizeImage(const common::TNkDIB& source, const QuantizeRequest& request,
                                             const engine::Progress& progress)
{
    if (source.empty())
        return common::makeError(common::ErrorCode::InvalidArgument, "quantize: empty image");
    common::TNkDIB fullColour;
    // The engine takes colour values, so an indexed source is expanded to full colour first.
    if (source.isIndexed())
        fullColour = source.toFullColor();
    const common::TNkDIB& image = source.isIndexed() ? fullColour : source;
    const int w = image.width();
    const int h = image.height();
    std::vector<std::uint32_t> pixels(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = image.pixel(x, y);
    engine::QuantOutput out;
    if (!engine::quantize(w, h, pixels, request, progress, out))
        return common::makeError(common::ErrorCode::Aborted, "quantize: the engine gave no result");
    // The pixel buffer is freed before the indexed result is built.
    pixels = {};
    return indexedImage(w, h, out);
}

common::Result<QuantizedRgba> quantizeRgbaImage(const common::RgbaImage& image, const QuantizeRequest& request,
                                                const engine::Progress& progress)
{
    if (image.empty())
        return common::makeError(common::ErrorCode::InvalidArgument, "quantize: empty image");
    assert(image.pixels.size() == std::size_t(image.width) * std::size_t(image.height));
    engine::QuantOutput out;
    if (!engine::quantizeRgba(image.width, image.height, image.pixels, request, progress, out))
        return common::makeError(common::ErrorCode::Aborted, "quantize: the engine gave no result");
    common::Result<common::TNkDIB> indexed = indexedImage(image.width, image.height, out);
    if (!indexed)
        return indexed.error();
    QuantizedRgba result;
    result.image = std::move(*indexed);
    // One alpha value per used entry, taken from the top byte of each engine palette value;
    // padding entries get none.
    for (int i = 0; i < out.count; ++i)
        result.alpha.push_back(std::uint8_t(out.palette[std::size_t(i)] >> 24));
    return result;
}

void putTranslucentEntriesFirst(QuantizedRgba& picture)
{
    std::vector<std::size_t> order(picture.alpha.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // A stable partition moves the entries that are not opaque to the front while keeping each
    // group's order. When the order is unchanged, nothing needs remapping.
    std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return picture.alpha[i] < 255; });
    if (std::is_sorted(order.begin(), order.end()))
        return;
    std::vector<std::uint32_t> colours = picture.image.palette();
    std::vector<std::uint8_t> alpha(picture.alpha.size());
    std::vector<std::uint32_t> newIndex(colours.size());
    std::iota(newIndex.begin(), newIndex.end(), std::uint32_t(0));
    // For alpha {255, 0, 255, 128}, order is {1, 3, 0, 2}, so newIndex maps old indices 1, 3, 0
    // and 2 to 0, 1, 2 and 3. Padding entries beyond the alpha values keep their own index.
    for (std::size_t to = 0; to < order.size(); ++to) {
        colours[to] = picture.image.palette()[order[to]];
        alpha[to] = picture.alpha[order[to]];
        newIndex[order[to]] = std::uint32_t(to);
    }
    common::TNkDIB& image = picture.image;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, newIndex[image.pixel(x, y)]);
    image.setPalette(std::move(colours));
    picture.alpha = std::move(alpha);
}

common::Result<Picture> quantizePicture(const Picture& picture, const QuantizeRequest& request,
                                        const engine::Progress& progress)
{
    // Without alpha, the picture takes the plain colour route and its result has no alpha plane.
    if (!picture.hasAlpha()) {
        common::Result<common::TNkDIB> image = quantizeImage(picture.image.toFullColor(), request, progress);
        if (!image)
            return image.error();
        return Picture{std::move(*image), {}};
    }
    common::Result<QuantizedRgba> reduced = quantizeRgbaImage(PictureToRgba(picture), request, progress);
    if (!reduced)
        return reduced.error();
    putTranslucentEntriesFirst(*reduced);
    Picture out{std::move(reduced->image), {}};
    const std::vector<std::uint8_t>& entries = reduced->alpha;
    // A per-pixel plane is built only when some entry is translucent; otherwise alpha stays empty
    // and hasAlpha is false. An index beyond the alpha values, a padding entry, counts as opaque.
    if (std::any_of(entries.begin(), entries.end(), [](std::uint8_t a) { return a < 255; })) {
        out.alpha.reserve(std::size_t(out.image.width()) * std::size_t(out.image.height()));
        for (int y = 0; y < out.image.height(); ++y)
            for (int x = 0; x < out.image.width(); ++x) {
                const std::uint32_t index = out.image.pixel(x, y);
                out.alpha.push_back(index < entries.size() ? entries[index] : 255);
            }
    }
    return out;
}

common::Result<std::vector<Rgb>> loadPaletteFile(const std::string& path)
{
    // Every error names only the file name, not the full path.
    const std::string name = common::fileNameOnly(path);
    // The checks run in order: extension, existence, decoding, then bit depth.
    if (common::lowerExtension(path) != ".bmp")
        return common::makeError(common::ErrorCode::Unsupported,
                                 name + ": a palette file is a .bmp file of 8 bits or fewer");
    if (!common::fileExists(path))
        return common::makeError(common::ErrorCode::IoError, name + ": no such file");
    auto image = common::readBmpFile(path);
    if (!image)
        return common::makeError(image.error().code, name + ": " + image.error().message);
    if (image->bitCount() > 8)
        return common::makeError(common::ErrorCode::Unsupported,
                                 name + ": " + std::to_string(image->bitCount()) +
                                     " bits per pixel; a palette file has 8 or fewer");
    std::vector<Rgb> colours;
    for (std::uint32_t value : image->palette())
        colours.push_back(rgbOfImageColour(value));
    return colours;
}

int quantResultBitCount(int count)
{
    // Counts up to 2 give 1 bit, 3 to 16 give 4 bits, and higher counts give 8 bits, matching
    // palettes of 2, 16 or 256 entries.
    return count <= 2 ? 1 : count <= 16 ? 4 : 8;
}

} // namespace ops
