// SPDX-License-Identifier: MIT
#include "mosk/operations/quant_settings.h"

#include "common/ini/ordered_writer.h"

namespace mosk {

using common::IniFile;
using common::Result;

// Reading and writing both use this array, so each fixed colour's key is the same on both trips.
// Index i matches FixedColors[i].
const std::array<const char*, QuantDialogSettings::kColorCount> QuantDialogSettings::kFixedColorKeys = {
    "000000_check", "808080_check", "c0c0c0_check", "ffffff_check",
    "00ff00_check", "008000_check", "008080_check", "00ffff_check",
    "ffff00_check", "808000_check", "000080_check", "0000ff_check",
    "FF0000_check", "800000_check", "800080_check", "ff00ff_check"};

// These are the object names of the fixed-colour boxes, index for index with the keys above.
const std::array<const char*, QuantDialogSettings::kColorCount> QuantDialogSettings::kFixedColorControls = {
    "CheckBox_000000", "CheckBox_808080", "CheckBox_c0c0c0", "CheckBox_FFFFFF",
    "CheckBox_00FF00", "CheckBox_008000", "CheckBox_008080", "CheckBox_00FFFF",
    "CheckBox_FFFF00", "CheckBox_808000", "CheckBox_000080", "CheckBox_0000FF",
    "CheckBox_FF0000", "CheckBox_800000", "CheckBox_800080", "CheckBox_FF00FF"};

namespace {

constexpr const char* kQuant = "quant_option";

const char kHexDigits[] = "0123456789abcdef";

std::string freeColorKey(int i, const char* suffix)
{
    // The index picks a single hex digit directly, so i must be 0 to 15. For example, i = 10 with
    // "_col" gives "freecolora_col".
    return std::string("freecolor") + kHexDigits[i] + suffix;
}

} // namespace

QuantDialogSettings readQuantSettings(const IniFile& ini)
{
    // Every default below equals the struct's initializer, so an empty section reads as a default
    // QuantDialogSettings. Values are not range-checked here; clipping happens when the dialog
    // takes them or the request is built.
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
    // The keys are written in the same order as they are read. The writer's result() carries any
    // failure back to the caller.
    common::OrderedIniWriter w(ini, kQuant);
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

} // namespace mosk
