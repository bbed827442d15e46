// SPDX-License-Identifier: MIT
#include "mosk/output/tool_options.h"

#include "common/ini/ordered_writer.h"

#include <cstdio>

namespace mosk {

using common::IniFile;
using common::Result;

namespace {

// Every read and write here uses this one section name, so the reader and both writers address the
// same keys.
constexpr const char* kTool = "tool_option";

} // namespace

ToolOptionDefaults toolOptionDefaults(const std::string& programDir, const common::UserFolders& user)
{
    ToolOptionDefaults defaults;
    // No separator is inserted, so programDir must already end in one: "/opt/mosk/" gives
    // "/opt/mosk/SifterPNG".
    defaults.sifterPath = programDir + "SifterPNG";
    // A portable program keeps both Pixia folders in the same pixia/ beside it and never consults
    // the user's config folder.
    if (common::portableProgramFolder(programDir)) {
        defaults.pixiaPluginDir = programDir + "pixia/";
        defaults.pixiaOptionDir = defaults.pixiaPluginDir;
        return defaults;
    }
    // The path is resolved from programDir, so "/usr/bin/" leads to
    // "/usr/bin/../lib/pavona/pixia/" before canonicalFolder is applied.
    defaults.pixiaPluginDir = common::canonicalFolder(programDir + "../lib/pavona/pixia/");
    const std::string config = common::userConfigFolder(user);
    // With no config folder the option default stays empty rather than becoming a bare "pixia/",
    // which would be relative to the working directory.
    defaults.pixiaOptionDir = config.empty() ? std::string() : config + "pixia/";
    return defaults;
}

// A missing key takes the same value as the TLmToolOption member default, except the three path
// keys, which take theirs from defaults; stored values pass through unchecked.
TLmToolOption readToolOption(const IniFile& ini, const ToolOptionDefaults& defaults)
{
    TLmToolOption o;
    o.SifterPNGPath = ini.readString(kTool, "SifterPNG_directory", defaults.sifterPath);
    o.PixiaPluginDir = ini.readString(kTool, "pixia_plugin", defaults.pixiaPluginDir);
    o.PixiaPluginOptionDir = ini.readString(kTool, "pixia_plugin_option", defaults.pixiaOptionDir);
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
    o.AskSaveResults = ini.readBool(kTool, "ask_save_results", true);
    o.AlphaBackground = ini.readInteger(kTool, "alpha_background", -1);
    o.PNGCompress = ini.readInteger(kTool, "PNG_compress", 2);
    o.PNGCompress1Button = ini.readInteger(kTool, "PNG_compress_1button", 2);
    o.PNGFilter = ini.readBool(kTool, "PNG_filter", true);
    o.PNGFilter1Button = ini.readBool(kTool, "PNG_filter_1button", true);
    o.SpiDirectory = ini.readString(kTool, "SPI_Directory", "");
    // JPEG2000Rate has no key, so every read resets it to 0.
    o.JPEG2000Rate = 0;
    return o;
}

Result<void> writeToolOptionPaths(IniFile& ini, const TLmToolOption& o)
{
    // The writer is bound to the tool_option section; its result() is what the caller gets back.
    common::OrderedIniWriter w(ini, kTool);
    w.string("SifterPNG_directory", o.SifterPNGPath);
    w.string("pixia_plugin", o.PixiaPluginDir);
    w.string("pixia_plugin_option", o.PixiaPluginOptionDir);
    return w.result();
}

Result<void> writeToolOptionValues(IniFile& ini, const TLmToolOption& o)
{
    // Keys go to the writer in this order. JPEG2000Rate and the three path keys are not written
    // here.
    common::OrderedIniWriter w(ini, kTool);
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
    w.boolean("ask_save_results", o.AskSaveResults);
    w.integer("alpha_background", o.AlphaBackground);
    w.integer("PNG_compress", o.PNGCompress);
    w.integer("PNG_compress_1button", o.PNGCompress1Button);
    w.boolean("PNG_filter", o.PNGFilter);
    w.boolean("PNG_filter_1button", o.PNGFilter1Button);
    w.string("SPI_Directory", o.SpiDirectory);
    return w.result();
}

std::uint32_t CompositeBackground(const TLmToolOption& options)
{
    // Any negative value means no colour was chosen and gives white; otherwise the top byte is
    // masked off, so 0x01FF0000 gives 0xFF0000.
    return options.AlphaBackground < 0 ? 0xFFFFFFu : std::uint32_t(options.AlphaBackground) & 0xFFFFFFu;
}

std::string BackgroundName(std::uint32_t colour)
{
    // The mask makes the top byte irrelevant, so 0xFFFFFFFF also reads as "white".
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu)
        return "white";
    // The buffer holds '#', six hex digits and the NUL, exactly 8 bytes. The bytes are printed red
    // first: 0x00FF8000 has red 0x00, green 0x80 and blue 0xFF, so it prints "#0080FF".
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", unsigned(colour & 0xFF), unsigned(colour >> 8 & 0xFF),
                  unsigned(colour >> 16 & 0xFF));
    return text;
}

} // namespace mosk
