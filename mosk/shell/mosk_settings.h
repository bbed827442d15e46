#pragma once
// The sections of mosk.ini and the records they feed. Readers take every key
// with its default; writers store the keys in their fixed order and stop at
// the first key that cannot be written.

#include "common/ini/ini_file.h"
#include "common/result.h"

#include <array>
#include <cstdint>
#include <string>

namespace mosk {

inline constexpr const char* kSettingsFileName = "mosk.ini";

// Defaults of the folder and path keys (counterparts of the Windows install
// folders the settings used to name).
inline constexpr const char* kDefaultSifterPath = "/usr/local/bin/SifterPNG";
inline constexpr const char* kDefaultPixiaPluginDir = "/usr/local/lib/pixia/filter/";

// Section view_setting: the main window's restored frame.
struct ViewSetting {
    bool zoomed = true;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};
// width and height default to the size the window system gave the window.
ViewSetting readViewSetting(const common::IniFile& ini, std::int32_t defaultWidth, std::int32_t defaultHeight);
// Order: left, top, width, height, zoomed.
common::Result<void> writeViewSetting(common::IniFile& ini, const ViewSetting& view);

// The saving, folder and launching options held by the main window.
struct TLmToolOption {
    std::int32_t JPEGQuality = 92;
    bool JPEGProgressive = false;
    bool InterlacePNG = false;
    bool InterlacePNG1Button = false;
    bool InterlaceGIF = false;
    bool AlphaBlackTransPNG = true;    // whiter_moretransparent_PNG
    bool AlphaBlackTransBMP32 = false; // whiter_moretransparent_BMP32
    std::string PixiaPluginDir = kDefaultPixiaPluginDir;
    std::string PixiaPluginOptionDir = kDefaultPixiaPluginDir;
    std::string SifterPNGPath = kDefaultSifterPath;
    std::int32_t TiffCompress = 0;     // item index: none, PackBits, LZW, JPEG, ZIP
    std::int32_t TiffZipLevel = 3;     // 0..9
    std::int32_t PNGCompress = 2;      // item index 0..3
    std::int32_t PNGCompress1Button = 2;
    bool PNGFilter = true;
    bool PNGFilter1Button = true;
    std::int32_t ActiveTab = 0;        // page of the tool-option dialog
    long double JPEG2000Rate = 0;      // 0 = automatic; never stored
    std::string SpiDirectory;

    friend bool operator==(const TLmToolOption&, const TLmToolOption&) = default;
};

// Section tool_option: the raw values as stored (no clipping; the dialog's
// controls clip where their ranges demand).
TLmToolOption readToolOption(const common::IniFile& ini);
// The three path keys, written first at program end.
common::Result<void> writeToolOptionPaths(common::IniFile& ini, const TLmToolOption& options);
// The remaining tool_option keys, written after view_setting.
common::Result<void> writeToolOptionValues(common::IniFile& ini, const TLmToolOption& options);

// Section quant_option: the state of the quantize dialog's controls.
struct QuantDialogSettings {
    static constexpr int kColorCount = 16;
    // Fixed-colour keys in their stored order; the controls follow the same order.
    static const std::array<const char*, kColorCount> kFixedColorKeys;
    static const std::array<const char*, kColorCount> kFixedColorControls;

    bool BenchMark = false;          // benchmark_check
    std::int32_t ColorRadio = 0;     // color_radio
    bool Fix210 = false;             // add210_check
    std::int32_t ColorNum = 64;      // othercolnum_spin
    std::int32_t DitherMode = 2;     // dither_combo
    std::int32_t DitherLevel = 8;    // dither_track
    bool AddFix16 = false;           // fixedcolor_check
    std::array<bool, kColorCount> FixedColors{true, true, true, true, true, true, true, true,
                                              true, true, true, true, true, true, true, true};
    bool AddFreeColor = false;       // freecolor_check
    std::array<bool, kColorCount> FreeColorChecks{};      // freecolorN_check
    std::array<std::uint32_t, kColorCount> FreeColors{    // freecolorN_col, 0x00BBGGRR
        0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
        0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    std::int32_t WeightYB = 10;      // by_track
    std::int32_t WeightCR = 10;      // rc_track
    std::int32_t WeightGM = 10;      // gm_track
    std::int32_t OutLevel = 8;       // out_combo
    std::int32_t InLevel = 3;        // in_combo
    bool TransPixel = false;         // trans_pixel
    std::int32_t TransRadio = 0;     // trans_radio
    std::int32_t Priority = 3;       // priority_radio

    friend bool operator==(const QuantDialogSettings&, const QuantDialogSettings&) = default;
};
QuantDialogSettings readQuantSettings(const common::IniFile& ini);
common::Result<void> writeQuantSettings(common::IniFile& ini, const QuantDialogSettings& settings);

// Section resize_option, key method (default 7).
std::int32_t readResizeMethod(const common::IniFile& ini);
// Rewrites the whole file with the new method index.
common::Result<void> writeResizeMethod(const std::string& iniPath, std::int32_t method);

} // namespace mosk
