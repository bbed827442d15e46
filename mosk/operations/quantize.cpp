/*
 * Converts an image to an indexed one through the engine. Indexed sources are expanded first,
 * every pixel value is flattened into one row-major array, and the engine gets that array with the
 * options and progress callback. The engine's palette and per-pixel indices then become a 1-, 4-
 * or 8-bit image. The call fails on an empty source, on an engine refusal, on a colour count
 * outside 1..256, or on an index at or past the count.
 */
#include "mosk/operations/quantize.h"

#include "mosk/operations/quant_options.h"

#include <vector>

namespace mosk {

common::Result<common::TNkDIB> quantizeImage(const common::TNkDIB& source, const engine::QuantOptions& options,
                                             engine::ProgressProc progress)
{
    if (source.empty())
        return common::makeError(common::ErrorCode::InvalidArgument, "quantize: empty image");
    // An indexed source is replaced by its full-colour copy, so the values flattened below come
    // from that copy rather than from the source.
    const common::TNkDIB image = source.isIndexed() ? source.toFullColor() : source;
    const int w = image.width();
    const int h = image.height();
    // Row-major, y * w + x, which is the same order the index lookup uses when the result is
    // written.
    std::vector<std::int32_t> pixels(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::int32_t(image.pixel(x, y));
    engine::QuantOutput out;
    if (!engine::quantize(w, h, pixels, options, progress, out))
        return common::makeError(common::ErrorCode::Aborted, "quantize: the engine gave no result");
    const std::vector<std::uint8_t>& indices = out.indices;
    const int count = out.count;
    // The count sets both the bit depth and how many palette entries are copied, so a count above
    // 256 could not be held by the 8-bit indices.
    if (count < 1 || count > 256)
        return common::makeError(common::ErrorCode::BadFormat, "quantize: the engine gave a bad colour count");

    const int bits = quantResultBitCount(count);
    common::TNkDIB result(w, h, bits);
    // The palette holds 1 << bits entries. For example, a count of 5 gives 4 bits and 16 entries,
    // of which entries 5..15 stay 0. The mask keeps only the low 24 bits of each engine colour.
    std::vector<std::uint32_t> colours(std::size_t(1) << bits, 0);
    for (int i = 0; i < count; ++i)
        colours[std::size_t(i)] = out.palette[std::size_t(i)] & 0xFFFFFF;
    result.setPalette(std::move(colours));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t index = indices[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            // An index at or past the count would point at a zero padding entry. The partly
            // written result is dropped and an error is returned instead.
            if (index >= count)
                return common::makeError(common::ErrorCode::BadFormat, "quantize: the engine gave a bad index");
            result.setPixel(x, y, index);
        }
    return result;
}

} // namespace mosk
