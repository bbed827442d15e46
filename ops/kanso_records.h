#pragma once
// The engine's option record as the door fills it from a request; part of
// the door, apart so that only the door and its tests see the C records.

#include "kanso_core.h"
#include "ops/requests.h"

namespace ops::engine {

// Palette size, presets (0x00RRGGBB, in order), the dither code (0 none,
// 1 Riemersma, 2 Floyd-Steinberg, 3 Jarvis-Judice-Ninke, 4 ordered), level,
// weights (blue-yellow, red-cyan, green-magenta; white-black always 10),
// output and input levels and the corner code (-1 none, 0 left-top,
// 1 left-bottom, 2 right-top, 3 right-bottom). Priority and Benchmark,
// which the engine leaves to its caller, are 0.
KansoQuantOptions quantOptionRecord(const QuantizeRequest& request);

} // namespace ops::engine
