// SPDX-License-Identifier: MIT
#pragma once
// The engine's option record as the door fills it from a request; part of
// the door, apart so that only the door and its tests see the C records.

#include "common/image/nkdib.h"
#include "kanso_core.h"
#include "ops/requests.h"

#include <cstdint>
#include <vector>

namespace ops::engine {

// Palette size, presets (0x00RRGGBB, in order), the dither code (0 none,
// 1 Riemersma, 2 Floyd-Steinberg, 3 Jarvis-Judice-Ninke, 4 ordered), level,
// weights (blue-yellow, red-cyan, green-magenta; white-black always 10),
// output and input levels and the corner code (-1 none, 0 left-top,
// 1 left-bottom, 2 right-top, 3 right-bottom). Priority and Benchmark,
// which the engine leaves to its caller, are 0.
KansoQuantOptions quantOptionRecord(const QuantizeRequest& request);

// What the TIFF writer takes. pixels holds all rows top first with nothing
// at row ends: 1 and 4 bits pack pixel k from the most significant bits of
// byte k * bits / 8 on; 8 bits are one index per byte; 24 bits the bytes
// red, green, blue. palette holds image colour values, padded with black to
// 2, 16 or 256 entries, or nothing for 24 bits.
struct TiffPicture {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> palette;
    int width = 0;
    int height = 0;
    int bits = 24;
};
TiffPicture tiffPictureOf(const common::TNkDIB& image);

} // namespace ops::engine
