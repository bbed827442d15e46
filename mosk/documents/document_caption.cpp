// SPDX-License-Identifier: MIT
#include "mosk/documents/document_caption.h"

namespace mosk {

int captionDepth(int sourceBitDepth, int bitCount)
{
    // -1 marks no source depth: (-1, 8) gives 8, while (4, 8) gives 4.
    return sourceBitDepth != -1 ? sourceBitDepth : bitCount;
}

std::string documentCaption(const std::string& label, int width, int height, int depth)
{
    // "from here", 640, 480, 24 give "from here : (640 x 480 x 24)".
    return label + " : (" + std::to_string(width) + " x " + std::to_string(height) + " x " +
           std::to_string(depth) + ")";
}

} // namespace mosk
