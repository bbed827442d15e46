// SPDX-License-Identifier: MIT
#include "common_qt/image_adapter.h"

#include <cstring>

namespace commonqt {

namespace {

QRgb toQRgb(std::uint32_t colour)  // colour value 0x00BBGGRR
{
    // 0x000080FF becomes red 255, green 128, blue 0; the high byte is dropped.
    return qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

std::uint32_t fromQRgb(QRgb rgb)
{
    return std::uint32_t(qRed(rgb)) | (std::uint32_t(qGreen(rgb)) << 8) | (std::uint32_t(qBlue(rgb)) << 16);
}

} // namespace

QImage toQImage(const common::TNkDIB& image)
{
    const int w = image.width();
    const int h = image.height();
    // An empty image gives a null QImage.
    if (image.empty())
        return QImage();
    if (image.bitCount() == 24) {
        QImage out(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = image.scanLine(y);
            uchar* dst = out.scanLine(y);
            for (int x = 0; x < w; ++x) {
                // The first and third bytes of each pixel swap places between the image's row
                // layout and Format_RGB888.
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        }
        return out;
    }
    QList<QRgb> table;
    for (std::uint32_t c : image.palette())
        table.push_back(toQRgb(c));
    // The colour table is padded with black to 2^bitCount entries so that every index has a
    // colour. For example, a 4-bit image with 10 palette colours gets 6 black entries.
    const int entries = 1 << image.bitCount();
    while (table.size() < entries)
        table.push_back(qRgb(0, 0, 0));
    if (image.bitCount() == 1) {
        QImage out(w, h, QImage::Format_Mono);
        out.setColorTable(table);
        // Only the bytes that hold pixels are copied, (w + 7) / 8 per row, e.g. 2 bytes for w =
        // 10. Row padding can differ between the two buffers.
        const std::size_t bytes = std::size_t((w + 7) / 8);
        for (int y = 0; y < h; ++y)
            std::memcpy(out.scanLine(y), image.scanLine(y), bytes);
        return out;
    }
    QImage out(w, h, QImage::Format_Indexed8);
    out.setColorTable(table);
    for (int y = 0; y < h; ++y) {
        uchar* dst = out.scanLine(y);
        if (image.bitCount() == 8) {
            std::memcpy(dst, image.scanLine(y), std::size_t(w));
        } else {
            // Depths other than 1, 8 and 24 are read index by index through pixel().
            for (int x = 0; x < w; ++x)
                dst[x] = uchar(image.pixel(x, y));
        }
    }
    return out;
}

common::TNkDIB fromQImage(const QImage& source)
{
    if (source.isNull())
        return common::TNkDIB();
    const int w = source.width();
    const int h = source.height();
    if (source.format() == QImage::Format_Indexed8 || source.format() == QImage::Format_Mono ||
        source.format() == QImage::Format_MonoLSB) {
        // Mono formats are widened to one byte per pixel so every index can be read as src[x].
        const QImage indexed = source.convertToFormat(QImage::Format_Indexed8);
        const QList<QRgb> table = indexed.colorTable();
        // The depth follows the table size: 2 colours give 1 bit, 3 to 16 give 4 bits and more
        // give 8. A 10-colour table therefore becomes a 4-bit image.
        const int bits = table.size() <= 2 ? 1 : table.size() <= 16 ? 4 : 8;
        common::TNkDIB out(w, h, bits);
        std::vector<std::uint32_t> palette;
        for (QRgb c : table)
            palette.push_back(fromQRgb(c));
        out.setPalette(std::move(palette));
        for (int y = 0; y < h; ++y) {
            const uchar* src = indexed.constScanLine(y);
            for (int x = 0; x < w; ++x)
                out.setPixel(x, y, src[x]);
        }
        return out;
    }
    // Every non-indexed format goes through RGB888, which drops alpha. The bytes are then reversed
    // into the image's pixel order.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    common::TNkDIB out(w, h, 24);
    for (int y = 0; y < h; ++y) {
        const uchar* src = rgb.constScanLine(y);
        std::uint8_t* dst = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return out;
}

QImage toQImage(const common::RgbaImage& picture)
{
    QImage out(picture.width, picture.height, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = picture.at(x, y);  // 0xAABBGGRR
            // For example, 0x80FF0000 becomes qRgba(0, 0, 255, 128): red in the low byte and alpha
            // in the top byte.
            row[x] = qRgba(int(p & 0xFF), int(p >> 8 & 0xFF), int(p >> 16 & 0xFF), int(p >> 24));
        }
    }
    return out;
}

common::RgbaImage rgbaFromQImage(const QImage& image)
{
    // Converting first lets every row be read as QRgb, with alpha 255 for formats that have none.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    common::RgbaImage out;
    out.width = argb.width();
    out.height = argb.height();
    // Pixels are appended row by row, top row first, so the vector is reserved at its final size.
    out.pixels.reserve(std::size_t(out.width) * std::size_t(out.height));
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            out.pixels.push_back(std::uint32_t(qRed(row[x])) | std::uint32_t(qGreen(row[x])) << 8 |
                                 std::uint32_t(qBlue(row[x])) << 16 | std::uint32_t(qAlpha(row[x])) << 24);
    }
    return out;
}

} // namespace commonqt
