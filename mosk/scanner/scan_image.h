// SPDX-License-Identifier: MIT
#pragma once
// ScanImageBuilder: turns the data of one scan, frame by frame as SANE
// delivers it, into an image buffer.
//
//   gray, 1 bit per sample (line art, 1 = black)  -> 1-bit image, index 0 black, 1 white
//   gray, 8 or 16 bits                           -> 8-bit image with a gray ramp palette
//   RGB, 8 or 16 bits                            -> 24-bit image
//   red, green and blue frames (three passes)    -> one 24-bit image
//
// 16-bit samples (machine byte order, as SANE sends them) keep their high
// byte. A frame of unknown height (lines = -1) takes as many whole rows as
// arrived.

#include "common/image/nkdib.h"
#include "common/result.h"

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mosk {

class ScanImageBuilder {
public:
    // Checks the frame's format; on error nothing of it is kept.
    common::Result<void> beginFrame(const SANE_Parameters& parameters);
    void append(const std::uint8_t* data, std::size_t length);
    // The frame's data is complete: its rows go into the image.
    common::Result<void> endFrame();

    // The frame marked last has ended.
    bool complete() const { return m_complete; }
    // The image once complete() (an error before).
    common::Result<common::TNkDIB> take();

    // 0..1000 over the frames of the scan, as far as the sizes are known.
    int progress() const;

private:
    common::Result<void> convertGray(int lines);
    common::Result<void> convertRgb(int lines);
    common::Result<void> convertChannel(int lines);

    SANE_Parameters m_frame{};
    bool m_inFrame = false;
    bool m_complete = false;
    int m_framesDone = 0;
    std::vector<std::uint8_t> m_data;
    std::optional<common::TNkDIB> m_image;
};

} // namespace mosk
