// SPDX-License-Identifier: MIT
#pragma once
// Number arguments of the console tools: the whole text must be the number.

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace tools {

// A whole number in low..high; false for anything else.
inline bool parseInt(const char* text, int& out, long low = INT_MIN, long high = INT_MAX)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < low || value > high)
        return false;
    out = int(value);
    return true;
}

// A finite real number.
inline bool parseReal(const char* text, long double& out)
{
    char* end = nullptr;
    errno = 0;
    const long double value = std::strtold(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

} // namespace tools
