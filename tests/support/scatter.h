// SPDX-License-Identifier: MIT
#pragma once
// Well-mixed pixel values for test images, so that rows or pixels in the
// wrong order or place show, and little of the image compresses.

#include <cstdint>

namespace testsupport {

inline std::uint32_t scatter(int x, int y)
{
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

} // namespace testsupport
