// SPDX-License-Identifier: MIT
#pragma once
// Section resize_option of mosk.ini.

#include "common/ini/ini_file.h"
#include "common/result.h"

#include <array>
#include <cstdint>
#include <string>

namespace mosk {

// Section resize_option, key method (default 7).
std::int32_t readResizeMethod(const common::IniFile& ini);
// Rewrites the whole file with the new method index.
common::Result<void> writeResizeMethod(const std::string& iniPath, std::int32_t method);

} // namespace mosk
