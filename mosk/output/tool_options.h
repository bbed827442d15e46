// SPDX-License-Identifier: MIT
#pragma once
// Section tool_option of mosk.ini: the saving, folder and launching options
// held by the main window.

#include "common/ini/ini_file.h"
#include "common/platform/app_folders.h"
#include "common/result.h"

#include <array>
#include <cstdint>
#include <string>

namespace mosk {

// Defaults of the folder and path keys, from where the program lives
// (toolOptionDefaults); never a folder written into the program.
struct ToolOptionDefaults {
    std::string sifterPath;       // SifterPNG_directory
    std::string pixiaPluginDir;   // pixia_plugin
    std::string pixiaOptionDir;   // pixia_plugin_option
};

// SifterPNG beside MOSK. Installed (PREFIX/bin with PREFIX/lib/pavona/):
// the install's Pixia folder PREFIX/lib/pavona/pixia/, the filters' options
// in the user's config folder (userConfigFolder + "pixia/"). Portable: the
// folder pixia/ beside the program for both.
ToolOptionDefaults toolOptionDefaults(const std::string& programDir, const common::UserFolders& user);

// The saving, folder and launching options held by the main window.
struct TLmToolOption {
    std::int32_t JPEGQuality = 92;
    bool JPEGProgressive = false;
    bool InterlacePNG = false;
    bool InterlacePNG1Button = false;
    bool InterlaceGIF = false;
    bool AlphaBlackTransPNG = true;    // whiter_moretransparent_PNG
    bool AlphaBlackTransBMP32 = false; // whiter_moretransparent_BMP32
    std::string PixiaPluginDir;
    std::string PixiaPluginOptionDir;
    std::string SifterPNGPath;
    std::int32_t TiffCompress = 0;     // item index: none, PackBits, LZW, JPEG, ZIP
    std::int32_t TiffZipLevel = 3;     // 0..9
    std::int32_t PNGCompress = 2;      // item index 0..3
    std::int32_t PNGCompress1Button = 2;
    bool PNGFilter = true;
    bool PNGFilter1Button = true;
    std::int32_t ActiveTab = 0;        // page of the tool-option dialog
    bool AskSaveResults = true;        // ask_save_results: ask before closing an unsaved result
    // alpha_background: the colour (0x00BBGGRR) transparency is shown over
    // and laid over for the types that cannot keep it; below 0 a
    // checkerboard in view and white in files.
    std::int32_t AlphaBackground = -1;
    long double JPEG2000Rate = 0;      // 0 = automatic; never stored
    std::string SpiDirectory;

    friend bool operator==(const TLmToolOption&, const TLmToolOption&) = default;
};

// Section tool_option: the raw values as stored (no clipping; the dialog's
// controls clip where their ranges demand).
// defaults: the values of the path keys the file does not hold.
TLmToolOption readToolOption(const common::IniFile& ini, const ToolOptionDefaults& defaults = {});
// The three path keys, written first at program end.
common::Result<void> writeToolOptionPaths(common::IniFile& ini, const TLmToolOption& options);
// The remaining tool_option keys, written after view_setting.
common::Result<void> writeToolOptionValues(common::IniFile& ini, const TLmToolOption& options);

// The colour a picture with alpha is laid over when saved to a type that
// cannot keep alpha: AlphaBackground, or white when none is chosen.
std::uint32_t CompositeBackground(const TLmToolOption& options);
// That colour as the user reads it: "white", or "#RRGGBB".
std::string BackgroundName(std::uint32_t colour);

} // namespace mosk
