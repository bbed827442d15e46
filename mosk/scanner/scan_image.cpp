// SPDX-License-Identifier: MIT
#include "mosk/scanner/scan_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace mosk {

namespace {

using common::ErrorCode;
using common::makeError;

// The frame format as a plain number: a device may send any value, and a
// value outside SANE_Frame must not be read as that enumeration.
int frameFormat(const SANE_Parameters& p)
{
    // The bytes are copied into the enumeration's underlying integer. The static_assert makes sure
    // the copy covers the whole field.
    std::underlying_type_t<SANE_Frame> raw{};
    static_assert(sizeof raw == sizeof p.format);
    std::memcpy(&raw, &p.format, sizeof raw);
    return int(raw);
}

bool separateChannel(int format)
{
    // The colour channels of a three-pass scan.
    return format == SANE_FRAME_RED || format == SANE_FRAME_GREEN || format == SANE_FRAME_BLUE;
}

int channelsOf(int format)
{
    // Only RGB frames carry three samples per pixel.
    return format == SANE_FRAME_RGB ? 3 : 1;
}

// The byte kept of sample i of a row of 8- or 16-bit samples.
std::uint8_t sampleByte(const std::uint8_t* row, int i, int depth)
{
    // 8-bit sample i is byte i. A 16-bit sample sits at bytes 2i and 2i+1 in machine order, and
    // only its high byte is kept, so 0xABCD gives 0xAB.
    if (depth == 8)
        return row[i];
    std::uint16_t sample = 0;
    std::memcpy(&sample, row + 2 * i, 2);
    return std::uint8_t(sample >> 8);
}

common::Result<common::TNkDIB> makeImage(int width, int height, int bitCount)
{
    // Sizes too large for the image buffer surface as length_error, which becomes a TooLarge
    // result.
    try {
        return common::TNkDIB(width, height, bitCount);
    } catch (const std::length_error&) {
        return makeError(ErrorCode::TooLarge, "scan: the image is too large");
    }
}

} // namespace

common::Result<void> ScanImageBuilder::beginFrame(const SANE_Parameters& p)
{
    // The state is reset before any check, so a rejected frame leaves no data, and append ignores
    // data until the next accepted frame.
    m_inFrame = false;
    m_data.clear();
    if (m_complete)
        return makeError(ErrorCode::InvalidArgument, "scan: the image is already complete");
    const int format = frameFormat(p);
    const bool known = format == SANE_FRAME_GRAY || format == SANE_FRAME_RGB || separateChannel(format);
    if (!known)
        return makeError(ErrorCode::Unsupported, "scan: the device sends a frame format this program does not read");
    // One bit per sample is read only for gray frames; colour needs 8 or 16 bits.
    const bool depthOk = p.depth == 8 || p.depth == 16 || (p.depth == 1 && format == SANE_FRAME_GRAY);
    if (!depthOk)
        return makeError(ErrorCode::Unsupported, "scan: " + std::to_string(p.depth) + " bits per sample are not read");
    // Lines may be -1 for an unknown height. Zero, anything below -1, and sides over kMaxSide are
    // refused.
    if (p.pixels_per_line <= 0 || p.pixels_per_line > common::TNkDIB::kMaxSide || p.lines == 0 || p.lines < -1 ||
        p.lines > common::TNkDIB::kMaxSide)
        return makeError(ErrorCode::BadFormat, "scan: the device reports no usable image size");
    // The product is taken in 64 bits. For example, 1000 RGB pixels at 16 bits are 48000 bits, so
    // rows need at least 6000 bytes; longer rows are padding.
    const std::int64_t rowBits = std::int64_t(p.pixels_per_line) * channelsOf(format) * p.depth;
    if (p.bytes_per_line < (rowBits + 7) / 8)
        return makeError(ErrorCode::BadFormat, "scan: the rows are shorter than their pixels");
    // The later channel frames must match the image built from the first one. An unknown height
    // skips the height check.
    if (separateChannel(format) && m_image &&
        (m_image->width() != p.pixels_per_line || (p.lines > 0 && m_image->height() != p.lines)))
        return makeError(ErrorCode::BadFormat, "scan: the colour frames differ in size");
    m_frame = p;
    m_inFrame = true;
    if (p.lines > 0)
        m_data.reserve(std::size_t(p.bytes_per_line) * std::size_t(p.lines));
    return {};
}

void ScanImageBuilder::append(const std::uint8_t* data, std::size_t length)
{
    if (m_inFrame)
        m_data.insert(m_data.end(), data, data + length);
}

common::Result<void> ScanImageBuilder::endFrame()
{
    if (!m_inFrame)
        return makeError(ErrorCode::InvalidArgument, "scan: no frame was started");
    m_inFrame = false;
    // A trailing partial row is dropped: with 100-byte rows, 250 bytes give 2 rows. The checks in
    // beginFrame guarantee bytes_per_line is at least 1.
    const std::size_t whole = m_data.size() / std::size_t(m_frame.bytes_per_line);
    // Rows beyond the announced height, or beyond kMaxSide when the height is unknown, are
    // ignored.
    const int lines = int(std::min<std::size_t>(whole, m_frame.lines > 0 ? std::size_t(m_frame.lines)
                                                                        : std::size_t(common::TNkDIB::kMaxSide)));
    if (lines == 0)
        return makeError(ErrorCode::Truncated, "scan: the device sent no image data");
    common::Result<void> converted = m_frame.format == SANE_FRAME_GRAY  ? convertGray(lines)
                                     : m_frame.format == SANE_FRAME_RGB ? convertRgb(lines)
                                                                        : convertChannel(lines);
    // The frame buffer is freed whether or not the conversion succeeded.
    m_data.clear();
    m_data.shrink_to_fit();
    if (!converted)
        return converted;
    // The count and the completion flag advance only after a successful conversion.
    ++m_framesDone;
    m_complete = m_frame.last_frame != SANE_FALSE;
    return {};
}

common::Result<void> ScanImageBuilder::convertGray(int lines)
{
    const int width = m_frame.pixels_per_line;
    auto made = makeImage(width, lines, m_frame.depth == 1 ? 1 : 8);
    if (!made)
        return made.error();
    common::TNkDIB image = std::move(made).value();
    if (m_frame.depth == 1) {
        // SANE's line art has 1 for black; the image keeps black at index 0.
        image.setPalette({0x000000, 0xFFFFFF});
        // Packed bits take (width + 7) / 8 bytes per row, so width 10 gives 2 bytes. Inverting
        // each whole byte turns SANE's 1 for black into index 0.
        const std::size_t bytes = std::size_t(width + 7) / 8;
        for (int y = 0; y < lines; ++y) {
            const std::uint8_t* in = m_data.data() + std::size_t(y) * std::size_t(m_frame.bytes_per_line);
            std::uint8_t* out = image.scanLine(y);
            for (std::size_t i = 0; i < bytes; ++i)
                out[i] = std::uint8_t(~in[i]);
        }
    } else {
        // Entry i repeats i in all three colour bytes, so 0x80 becomes 0x808080 and each index
        // equals its gray level.
        std::vector<std::uint32_t> ramp(256);
        for (std::uint32_t i = 0; i < 256; ++i)
            ramp[i] = i * 0x010101u;
        image.setPalette(std::move(ramp));
        for (int y = 0; y < lines; ++y) {
            const std::uint8_t* in = m_data.data() + std::size_t(y) * std::size_t(m_frame.bytes_per_line);
            std::uint8_t* out = image.scanLine(y);
            for (int x = 0; x < width; ++x)
                out[x] = sampleByte(in, x, m_frame.depth);
        }
    }
    // Replaces any image from an earlier frame.
    m_image = std::move(image);
    return {};
}

common::Result<void> ScanImageBuilder::convertRgb(int lines)
{
    const int width = m_frame.pixels_per_line;
    auto made = makeImage(width, lines, 24);
    if (!made)
        return made.error();
    common::TNkDIB image = std::move(made).value();
    for (int y = 0; y < lines; ++y) {
        const std::uint8_t* in = m_data.data() + std::size_t(y) * std::size_t(m_frame.bytes_per_line);
        std::uint8_t* out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // SANE sends red, green and blue; the image stores blue, green and red, so the first
            // and third samples swap.
            out[3 * x + 0] = sampleByte(in, 3 * x + 2, m_frame.depth);
            out[3 * x + 1] = sampleByte(in, 3 * x + 1, m_frame.depth);
            out[3 * x + 2] = sampleByte(in, 3 * x + 0, m_frame.depth);
        }
    }
    m_image = std::move(image);
    return {};
}

common::Result<void> ScanImageBuilder::convertChannel(int lines)
{
    const int width = m_frame.pixels_per_line;
    // The first channel frame creates the 24-bit image from its own width and lines. Later frames
    // write into that image.
    if (!m_image || m_image->bitCount() != 24) {
        auto made = makeImage(width, lines, 24);
        if (!made)
            return made.error();
        m_image = std::move(made).value();
    }
    // Bytes blue, green, red.
    const int offset = m_frame.format == SANE_FRAME_BLUE ? 0 : m_frame.format == SANE_FRAME_GREEN ? 1 : 2;
    // Rows past the image's height are dropped; rows a short frame does not send keep their
    // earlier bytes.
    const int rows = std::min(lines, m_image->height());
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* in = m_data.data() + std::size_t(y) * std::size_t(m_frame.bytes_per_line);
        std::uint8_t* out = m_image->scanLine(y);
        for (int x = 0; x < width; ++x)
            out[3 * x + offset] = sampleByte(in, x, m_frame.depth);
    }
    return {};
}

common::Result<common::TNkDIB> ScanImageBuilder::take()
{
    if (!m_complete || !m_image)
        return makeError(ErrorCode::Truncated, "scan: the image is not complete");
    // The image is moved out and reset, so a second take reports an incomplete image.
    common::TNkDIB out = std::move(*m_image);
    m_image.reset();
    return out;
}

int ScanImageBuilder::progress() const
{
    if (m_complete)
        return 1000;
    // A three-pass scan counts three frames. With the green frame half received: (1 + 0.5) / 3
    // gives 500.
    const int frames = separateChannel(m_frame.format) ? 3 : 1;
    double done = std::min(m_framesDone, frames);
    // A frame of unknown height adds nothing until it ends.
    if (m_inFrame && m_frame.lines > 0) {
        const double total = double(m_frame.bytes_per_line) * m_frame.lines;
        done += std::min(1.0, double(m_data.size()) / total);
    }
    return std::clamp(int(1000.0 * done / frames), 0, 1000);
}

} // namespace mosk
