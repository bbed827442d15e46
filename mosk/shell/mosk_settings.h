// SPDX-License-Identifier: MIT
#pragma once
// mosk.ini and its section view_setting. The other sections belong to their
// subsystems (tool_options.h, quant_settings.h, resize_settings.h); in each,
// readers take every key with its default and writers store the keys in their
// fixed order, stopping at the first key that cannot be written.

#include "common/ini/ini_file.h"
#include "common/result.h"

#include <array>
#include <cstdint>
#include <string>

namespace mosk {

inline constexpr const char* kSettingsFileName = "mosk.ini";

// Section view_setting: the main window's restored frame.
struct ViewSetting {
    bool zoomed = true;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};
// The largest window side taken from the file, in pixels.
inline constexpr std::int32_t kMaxWindowSide = 16384;

// width and height default to the size the window system gave the window.
// Sides are brought into 1..kMaxWindowSide and each position into
// -kMaxWindowSide..kMaxWindowSide, so a damaged file cannot ask for a window
// of gigabytes; the file itself is left as it is.
ViewSetting readViewSetting(const common::IniFile& ini, std::int32_t defaultWidth, std::int32_t defaultHeight);

// A rectangle of the desktop, in pixels.
struct DesktopArea {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};
// The frame placed on the desktop: each side no longer than the desktop's,
// then moved by the least amount that puts it wholly on the desktop. An
// empty desktop (no screen known) leaves the frame as it is.
ViewSetting FitViewToDesktop(ViewSetting view, const DesktopArea& desktop);
// Order: left, top, width, height, zoomed.
common::Result<void> writeViewSetting(common::IniFile& ini, const ViewSetting& view);

} // namespace mosk
