// SPDX-License-Identifier: MIT
#pragma once
// Small text and number helpers shared by every layer.

#include <cmath>
#include <string>

namespace common {

// Lower case for the ASCII letters only; every other byte (UTF-8 included)
// stays as it is, whatever the locale.
inline std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

// Rounds halves to the even neighbour (0.5 -> 0, 1.5 -> 2, -2.5 -> -2), as
// the default floating-point rounding mode does.
inline long double roundHalfEven(long double value)
{
    return std::nearbyint(value);
}

} // namespace common
