// SPDX-License-Identifier: MIT
#pragma once
// Asking the user for the index-colour image whose indices become the alpha
// channel of an alpha PNG or BMP.

#include "common/image/nkdib.h"
#include "common/prompts/prompts.h"
#include "common/result.h"

#include <optional>

namespace mosk {

inline constexpr const char* kAlphaSourceFilter =
    "index color BMP (*.bmp)|*.bmp|index color PNG (*.png)|*.png|GIF (*.gif)|*.gif";
inline constexpr const char* kAlphaSourcePrompt = "Select an index-color image for alpha channel.";
inline constexpr const char* kAlphaNot8Bits = "An alpha-channel image must be 8-bits-color.";
inline constexpr const char* kAlphaSizeDiffers =
    "A graphic image's size and an alpha-channel image's size must be equal.";

// An 8-bit image of exactly width x height, or nothing when the user
// cancelled or the chosen image does not qualify (the reason is shown).
// The file is read by the chosen filter entry, not by its extension; a BMP
// or PNG file that cannot be read is an error, a GIF that cannot be read
// gives nothing without a message.
common::Result<std::optional<common::TNkDIB>> LoadAlphaSource(common::Prompts& prompts, int width, int height);

} // namespace mosk
