// SPDX-License-Identifier: MIT
#include "mosk/operations/resize_settings.h"

namespace mosk {

using common::IniFile;
using common::Result;

namespace {

// The one section name shared by the read and write functions.
constexpr const char* kResize = "resize_option";

} // namespace

// A missing key gives 7, the same index that the dialog and ResizeOptions default to.
std::int32_t readResizeMethod(const IniFile& ini)
{
    return ini.readInteger(kResize, "method", 7);
}

// Loads the file into memory, changes the one key, and writes the whole file back. Any failure
// from updateFile is what the caller receives.
Result<void> writeResizeMethod(const std::string& iniPath, std::int32_t method)
{
    common::MemIniFile file(iniPath);
    file.document().writeInteger(kResize, "method", method);
    return file.updateFile();
}

} // namespace mosk
