// SPDX-License-Identifier: MIT
#pragma once
// The option record the quantizer tests start from: neutral axis weights,
// no snapping, 8-bit analysis, no transparent corner.

#include "kanso_core.h"

namespace kansotest {

inline KansoQuantOptions baseOptions(int paletteSize)
{
    KansoQuantOptions o{};
    o.PaletteSize = paletteSize;
    o.WeightWB = o.WeightYB = o.WeightCR = o.WeightGM = 10;
    o.OutLevel = 8;
    o.InLevel = 3;
    o.TransparentCorner = -1;
    return o;
}

} // namespace kansotest
