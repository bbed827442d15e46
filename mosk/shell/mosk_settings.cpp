#include "mosk/shell/mosk_settings.h"


namespace mosk {

using common::IniFile;
using common::Result;

const std::array<const char*, QuantDialogSettings::kColorCount> QuantDialogSettings::kFixedColorKeys = {
    "000000_check", "808080_check", "c0c0c0_check", "ffffff_check",
    "00ff00_check", "008000_check", "008080_check", "00ffff_check",
    "ffff00_check", "808000_check", "000080_check", "0000ff_check",
    "FF0000_check", "800000_check", "800080_check", "ff00ff_check"};

const std::array<const char*, QuantDialogSettings::kColorCount> QuantDialogSettings::kFixedColorControls = {
    "CheckBox_000000", "CheckBox_808080", "CheckBox_c0c0c0", "CheckBox_FFFFFF",
    "CheckBox_00FF00", "CheckBox_008000", "CheckBox_008080", "CheckBox_00FFFF",
    "CheckBox_FFFF00", "CheckBox_808000", "CheckBox_000080", "CheckBox_0000FF",
    "CheckBox_FF0000", "CheckBox_800000", "CheckBox_800080", "CheckBox_FF00FF"};

namespace {

constexpr const char* kView = "view_setting";
constexpr const char* kTool = "tool_option";
constexpr const char* kQuant = "quant_option";
constexpr const char* kResize = "resize_option";

const char kHexDigits[] = "0123456789abcdef";

std::string freeColorKey(int i, const char* suffix)
{
    return std::string("freecolor") + kHexDigits[i] + suffix;
}

// Runs writes in order and stops at the first failure.
class OrderedWriter {
public:
    explicit OrderedWriter(IniFile& ini, const char* section) : m_ini(ini), m_section(section) {}
    void integer(const char* key, std::int32_t v) { run([&] { return m_ini.writeInteger(m_section, key, v); }); }
    void boolean(const std::string& key, bool v) { run([&] { return m_ini.writeBool(m_section, key, v); }); }
    void integer(const std::string& key, std::int32_t v) { run([&] { return m_ini.writeInteger(m_section, key, v); }); }
    void string(const char* key, const std::string& v) { run([&] { return m_ini.writeString(m_section, key, v); }); }
    Result<void> result() const { return m_result; }

private:
    template <class F>
    void run(F write)
    {
        if (m_result.ok())
            m_result = write();
    }
    IniFile& m_ini;
    const char* m_section;
    Result<void> m_result;
};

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
    OrderedWriter w(ini, kView);
    w.integer("left", v.left);
    w.integer("top", v.top);
    w.integer("width", v.width);
    w.integer("height", v.height);
    w.boolean("zoomed", v.zoomed);
    return w.result();
}

TLmToolOption readToolOption(const IniFile& ini)
{
    TLmToolOption o;
    o.SifterPNGPath = ini.readString(kTool, "SifterPNG_directory", kDefaultSifterPath);
    o.PixiaPluginDir = ini.readString(kTool, "pixia_plugin", kDefaultPixiaPluginDir);
    o.PixiaPluginOptionDir = ini.readString(kTool, "pixia_plugin_option", kDefaultPixiaPluginDir);
    o.AlphaBlackTransPNG = ini.readBool(kTool, "whiter_moretransparent_PNG", true);
    o.AlphaBlackTransBMP32 = ini.readBool(kTool, "whiter_moretransparent_BMP32", false);
    o.InterlacePNG = ini.readBool(kTool, "interlace_PNG", false);
    o.InterlacePNG1Button = ini.readBool(kTool, "interlace_PNG_1Button", false);
    o.InterlaceGIF = ini.readBool(kTool, "interlace_GIF", false);
    o.JPEGProgressive = ini.readBool(kTool, "jpeg_progressive", false);
    o.JPEGQuality = ini.readInteger(kTool, "jpeg_quality", 92);
    o.TiffCompress = ini.readInteger(kTool, "Tiff_format", 0);
    o.TiffZipLevel = ini.readInteger(kTool, "Tiff_zip_level", 3);
    o.ActiveTab = ini.readInteger(kTool, "active_tab", 0);
    o.PNGCompress = ini.readInteger(kTool, "PNG_compress", 2);
    o.PNGCompress1Button = ini.readInteger(kTool, "PNG_compress_1button", 2);
    o.PNGFilter = ini.readBool(kTool, "PNG_filter", true);
    o.PNGFilter1Button = ini.readBool(kTool, "PNG_filter_1button", true);
    o.SpiDirectory = ini.readString(kTool, "SPI_Directory", "");
    o.JPEG2000Rate = 0;
    return o;
}

Result<void> writeToolOptionPaths(IniFile& ini, const TLmToolOption& o)
{
    OrderedWriter w(ini, kTool);
    w.string("SifterPNG_directory", o.SifterPNGPath);
    w.string("pixia_plugin", o.PixiaPluginDir);
    w.string("pixia_plugin_option", o.PixiaPluginOptionDir);
    return w.result();
}

Result<void> writeToolOptionValues(IniFile& ini, const TLmToolOption& o)
{
    OrderedWriter w(ini, kTool);
    w.integer("jpeg_quality", o.JPEGQuality);
    w.boolean("jpeg_progressive", o.JPEGProgressive);
    w.boolean("interlace_PNG", o.InterlacePNG);
    w.boolean("interlace_PNG_1Button", o.InterlacePNG1Button);
    w.boolean("interlace_GIF", o.InterlaceGIF);
    w.boolean("whiter_moretransparent_PNG", o.AlphaBlackTransPNG);
    w.boolean("whiter_moretransparent_BMP32", o.AlphaBlackTransBMP32);
    w.integer("Tiff_format", o.TiffCompress);
    w.integer("Tiff_zip_level", o.TiffZipLevel);
    w.integer("active_tab", o.ActiveTab);
    w.integer("PNG_compress", o.PNGCompress);
    w.integer("PNG_compress_1button", o.PNGCompress1Button);
    w.boolean("PNG_filter", o.PNGFilter);
    w.boolean("PNG_filter_1button", o.PNGFilter1Button);
    w.string("SPI_Directory", o.SpiDirectory);
    return w.result();
}

QuantDialogSettings readQuantSettings(const IniFile& ini)
{
    QuantDialogSettings s;
    s.BenchMark = ini.readBool(kQuant, "benchmark_check", false);
    s.ColorRadio = ini.readInteger(kQuant, "color_radio", 0);
    s.Fix210 = ini.readBool(kQuant, "add210_check", false);
    s.ColorNum = ini.readInteger(kQuant, "othercolnum_spin", 64);
    s.DitherMode = ini.readInteger(kQuant, "dither_combo", 2);
    s.DitherLevel = ini.readInteger(kQuant, "dither_track", 8);
    s.AddFix16 = ini.readBool(kQuant, "fixedcolor_check", false);
    for (int i = 0; i < QuantDialogSettings::kColorCount; ++i)
        s.FixedColors[i] = ini.readBool(kQuant, QuantDialogSettings::kFixedColorKeys[i], true);
    s.AddFreeColor = ini.readBool(kQuant, "freecolor_check", false);
    for (int i = 0; i < QuantDialogSettings::kColorCount; ++i)
        s.FreeColorChecks[i] = ini.readBool(kQuant, freeColorKey(i, "_check"), false);
    for (int i = 0; i < QuantDialogSettings::kColorCount; ++i)
        s.FreeColors[i] = std::uint32_t(ini.readInteger(kQuant, freeColorKey(i, "_col"), 0xFFFFFF));
    s.WeightYB = ini.readInteger(kQuant, "by_track", 10);
    s.WeightCR = ini.readInteger(kQuant, "rc_track", 10);
    s.WeightGM = ini.readInteger(kQuant, "gm_track", 10);
    s.OutLevel = ini.readInteger(kQuant, "out_combo", 8);
    s.InLevel = ini.readInteger(kQuant, "in_combo", 3);
    s.TransPixel = ini.readBool(kQuant, "trans_pixel", false);
    s.TransRadio = ini.readInteger(kQuant, "trans_radio", 0);
    s.Priority = ini.readInteger(kQuant, "priority_radio", 3);
    return s;
}

Result<void> writeQuantSettings(IniFile& ini, const QuantDialogSettings& s)
{
    OrderedWriter w(ini, kQuant);
    w.boolean("benchmark_check", s.BenchMark);
    w.integer("color_radio", s.ColorRadio);
    w.boolean("add210_check", s.Fix210);
    w.integer("othercolnum_spin", s.ColorNum);
    w.integer("dither_combo", s.DitherMode);
    w.integer("dither_track", s.DitherLevel);
    w.boolean("fixedcolor_check", s.AddFix16);
    for (int i = 0; i < QuantDialogSettings::kColorCount; ++i)
        w.boolean(QuantDialogSettings::kFixedColorKeys[i], s.FixedColors[i]);
    w.boolean("freecolor_check", s.AddFreeColor);
    for (int i = 0; i < QuantDialogSettings::kColorCount; ++i)
        w.boolean(freeColorKey(i, "_check"), s.FreeColorChecks[i]);
    for (int i = 0; i < QuantDialogSettings::kColorCount; ++i)
        w.integer(freeColorKey(i, "_col"), std::int32_t(s.FreeColors[i]));
    w.integer("by_track", s.WeightYB);
    w.integer("rc_track", s.WeightCR);
    w.integer("gm_track", s.WeightGM);
    w.integer("out_combo", s.OutLevel);
    w.integer("in_combo", s.InLevel);
    w.boolean("trans_pixel", s.TransPixel);
    w.integer("trans_radio", s.TransRadio);
    w.integer("priority_radio", s.Priority);
    return w.result();
}

std::int32_t readResizeMethod(const IniFile& ini)
{
    return ini.readInteger(kResize, "method", 7);
}

Result<void> writeResizeMethod(const std::string& iniPath, std::int32_t method)
{
    common::MemIniFile file(iniPath);
    file.document().writeInteger(kResize, "method", method);
    return file.updateFile();
}

} // namespace mosk
