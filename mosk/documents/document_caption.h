// SPDX-License-Identifier: MIT
#pragma once
// The caption every document shares: label + " : (" + width + " x " +
// height + " x " + depth + ")".

#include <string>

namespace mosk {

inline constexpr const char* kLabelFromHere = "from here";
inline constexpr const char* kLabelFromClipboard = "from clipboard";
inline constexpr const char* kLabelFromTwain = "from TWAIN";

// The depth shown: the source bit depth when it is not -1 (a GIF file's own
// depth), else the buffer's bits per pixel.
int captionDepth(int sourceBitDepth, int bitCount);
std::string documentCaption(const std::string& label, int width, int height, int depth);


} // namespace mosk
