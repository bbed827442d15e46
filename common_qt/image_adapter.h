// SPDX-License-Identifier: MIT
#pragma once
// The one place where image buffers meet QImage.

#include "common/image/nkdib.h"
#include "common/image/rgba_image.h"

#include <QImage>

namespace commonqt {

// Indexed images become Format_Indexed8 (1 bit: Format_Mono) with their
// colour table, 24-bit images Format_RGB888.
QImage toQImage(const common::TNkDIB& image);

// Indexed QImages keep their indices and colour table (up to 256 entries);
// every other format becomes 24 bits (alpha dropped).
common::TNkDIB fromQImage(const QImage& image);

// A picture with alpha as Format_ARGB32 and back (any format; alpha 255
// where the image has none).
QImage toQImage(const common::RgbaImage& picture);
common::RgbaImage rgbaFromQImage(const QImage& image);

} // namespace commonqt
