// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace mosk {

inline constexpr const char* kProgramVersion = "10.998";

// The text of the About box; lines end in CR LF.
std::string aboutText(const std::string& engineName, const std::string& engineVersion);

} // namespace mosk
