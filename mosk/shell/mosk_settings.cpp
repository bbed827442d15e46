#include "mosk/shell/mosk_settings.h"

#include "common/ini/ordered_writer.h"

namespace mosk {

using common::IniFile;
using common::Result;

namespace {

constexpr const char* kView = "view_setting";

} // namespace

ViewSetting readViewSetting(const IniFile& ini, std::int32_t defaultWidth, std::int32_t defaultHeight)
{
    ViewSetting v;
    v.zoomed = ini.readBool(kView, "zoomed", true);
    v.left = ini.readInteger(kView, "left", 0);
    v.top = ini.readInteger(kView, "top", 0);
    v.width = ini.readInteger(kView, "width", defaultWidth);
    v.height = ini.readInteger(kView, "height", defaultHeight);
    return v;
}

Result<void> writeViewSetting(IniFile& ini, const ViewSetting& v)
{
    common::OrderedIniWriter w(ini, kView);
    w.integer("left", v.left);
    w.integer("top", v.top);
    w.integer("width", v.width);
    w.integer("height", v.height);
    w.boolean("zoomed", v.zoomed);
    return w.result();
}

} // namespace mosk
