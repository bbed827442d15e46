// SPDX-License-Identifier: MIT
#pragma once
// The quantize dialog's state turned into the request the operations take:
// the one place that knows which control means which option.

#include "mosk/operations/quant_settings.h"
#include "ops/requests.h"

#include <array>
#include <vector>

namespace mosk {

// The colour of each fixed-colour control, in the controls' (and the stored
// keys') order.
extern const std::array<ops::Rgb, QuantDialogSettings::kColorCount> kFixedColourOfControl;

// Builds the request in the dialog's order: palette size, the checked fixed
// colours, the checked free colours (no duplicates among them), the engine
// options, the 210 colours (not tested for duplicates; at most 256 presets
// in all), and, when fromFile, the palette file's colours as both the
// palette size and the presets.
ops::QuantizeRequest quantizeRequestFromDialog(const QuantDialogSettings& dialog, bool fromFile,
                                               const std::vector<ops::Rgb>& paletteFile);

} // namespace mosk
