// SPDX-License-Identifier: MIT
#pragma once
// Section quant_option of mosk.ini: the state of the quantize dialog.

#include "common/ini/ini_file.h"
#include "common/result.h"

#include <array>
#include <cstdint>
#include <string>

namespace mosk {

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

} // namespace mosk
