#pragma once
// The work step of the quantize job: the engine reduces a 24-bit image to
// an indexed one.

#include "common/image/nkdib.h"
#include "common/result.h"
#include "mosk/engine/kanso_engine.h"

namespace mosk {

// Calls the engine on the image's colour values and builds the indexed
// result: 1 bit for 1 or 2 colours, 4 bits for 3 to 16, 8 bits for 17 to
// 256; palette entries beyond the count stay black. Fails (Aborted) when the
// engine returns 0, also after a stop through the progress callback.
common::Result<common::TNkDIB> quantizeImage(const common::TNkDIB& image, const engine::QuantOptions& options,
                                             engine::ProgressProc progress);

} // namespace mosk
