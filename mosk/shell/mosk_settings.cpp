// SPDX-License-Identifier: MIT
#include "mosk/shell/mosk_settings.h"

#include "common/ini/ordered_writer.h"

#include <algorithm>

namespace mosk {

using common::IniFile;
using common::Result;

namespace {

constexpr const char* kView = "view_setting";

} // namespace

ViewSetting readViewSetting(const IniFile& ini, std::int32_t defaultWidth, std::int32_t defaultHeight)
{
    ViewSetting v;
    // Missing keys take these defaults. Positions are clamped to ±kMaxWindowSide and sizes to
    // 1..kMaxWindowSide, so a bad file never yields a zero or negative size.
    v.zoomed = ini.readBool(kView, "zoomed", true);
    v.left = std::clamp(ini.readInteger(kView, "left", 0), -kMaxWindowSide, kMaxWindowSide);
    v.top = std::clamp(ini.readInteger(kView, "top", 0), -kMaxWindowSide, kMaxWindowSide);
    v.width = std::clamp(ini.readInteger(kView, "width", defaultWidth), 1, kMaxWindowSide);
    v.height = std::clamp(ini.readInteger(kView, "height", defaultHeight), 1, kMaxWindowSide);
    return v;
}

ViewSetting FitViewToDesktop(ViewSetting v, const DesktopArea& desktop)
{
    // An empty or unknown desktop leaves the setting unchanged.
    if (desktop.width <= 0 || desktop.height <= 0)
        return v;
    // 64-bit sums: the desktop and the frame may each lie near the ends of
    // the int32 range.
    const auto fit = [](std::int32_t& position, std::int32_t& side, std::int32_t start, std::int32_t length) {
        // The side shrinks to fit the desktop, then the position is clamped so the frame lies
        // inside. With desktop 0..1920 and a frame at 1800, 400 wide, last is 1520, so left
        // becomes 1520.
        side = std::clamp(side, 1, length);
        const std::int64_t last = std::int64_t(start) + length - side;
        position = std::int32_t(std::clamp<std::int64_t>(position, start, last));
    };
    fit(v.left, v.width, desktop.left, desktop.width);
    fit(v.top, v.height, desktop.top, desktop.height);
    return v;
}

Result<void> writeViewSetting(IniFile& ini, const ViewSetting& v)
{
    // The writer puts the keys into the section in this order; result() reports any write failure.
    common::OrderedIniWriter w(ini, kView);
    w.integer("left", v.left);
    w.integer("top", v.top);
    w.integer("width", v.width);
    w.integer("height", v.height);
    w.boolean("zoomed", v.zoomed);
    return w.result();
}

} // namespace mosk
