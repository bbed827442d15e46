// SPDX-License-Identifier: MIT
#include "mosk/operations/quant_options.h"

#include <algorithm>

namespace mosk {

// Entry i is the colour of fixed-colour control i and of FixedColors[i]. For example, entry 3
// pairs with "ffffff_check".
const std::array<ops::Rgb, QuantDialogSettings::kColorCount> kFixedColourOfControl = {{
    {0x00, 0x00, 0x00}, {0x80, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0xFF, 0xFF, 0xFF},
    {0x00, 0xFF, 0x00}, {0x00, 0x80, 0x00}, {0x00, 0x80, 0x80}, {0x00, 0xFF, 0xFF},
    {0xFF, 0xFF, 0x00}, {0x80, 0x80, 0x00}, {0x00, 0x00, 0x80}, {0x00, 0x00, 0xFF},
    {0xFF, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x80, 0x00, 0x80}, {0xFF, 0x00, 0xFF},
}};

namespace {

// Whether the fixed colour's control is checked.
bool fixedChecked(const QuantDialogSettings& dialog, ops::Rgb colour)
{
    // A colour that is not in the table counts as unchecked.
    const auto found = std::find(kFixedColourOfControl.begin(), kFixedColourOfControl.end(), colour);
    return found != kFixedColourOfControl.end() &&
           dialog.FixedColors[std::size_t(found - kFixedColourOfControl.begin())];
}

void appendUnique(ops::QuantizeRequest& r, ops::Rgb colour)
{
    // A colour already among the presets is skipped. Once 256 presets are held, further colours
    // are dropped.
    if (std::find(r.presets.begin(), r.presets.end(), colour) != r.presets.end())
        return;
    if (r.presets.size() < 256)
        r.presets.push_back(colour);
}

} // namespace

ops::QuantizeRequest quantizeRequestFromDialog(const QuantDialogSettings& d, bool fromFile,
                                               const std::vector<ops::Rgb>& paletteFile)
{
    ops::QuantizeRequest r;
    // Radio items 0, 1 and 2 give 256, 16 and 2 colours. Any other value uses ColorNum clamped to
    // 2..256, so 300 becomes 256 and 1 becomes 2.
    switch (d.ColorRadio) {
    case 0: r.colours = 256; break;
    case 1: r.colours = 16; break;
    case 2: r.colours = 2; break;
    default: r.colours = std::clamp<int>(d.ColorNum, 2, 256); break;
    }
    // The loop walks ops::kFixedColours, so the presets follow that order rather than the
    // controls' order.
    if (d.AddFix16)
        for (ops::Rgb colour : ops::kFixedColours)
            if (fixedChecked(d, colour))
                appendUnique(r, colour);
    if (d.AddFreeColor)
        for (int i = 0; i < QuantDialogSettings::kColorCount; ++i)
            if (d.FreeColorChecks[std::size_t(i)])
                appendUnique(r, ops::rgbOfImageColour(d.FreeColors[std::size_t(i)]));
    // The dither list and the output-level list show the options in their
    // order; anything else stored falls back to the defaults.
    r.dither = d.DitherMode >= 0 && d.DitherMode < ops::kDitherCount ? ops::Dither(d.DitherMode)
                                                                      : ops::Dither::FloydSteinberg;
    // The slider values are clamped to their ranges: dither level to 0..10 and the three weights
    // to 0..20.
    r.ditherLevel = std::clamp<int>(d.DitherLevel, 0, 10);
    r.blueYellow = std::clamp<int>(d.WeightYB, 0, 20);
    r.redCyan = std::clamp<int>(d.WeightCR, 0, 20);
    r.greenMagenta = std::clamp<int>(d.WeightGM, 0, 20);
    r.outputLevels = d.OutLevel >= 0 && d.OutLevel < ops::kOutputLevelsCount ? ops::OutputLevels(d.OutLevel)
                                                                             : ops::OutputLevels::Rgb888;
    // The input list runs from 5 bits (item 0) to 8 bits (item 3).
    r.inputBits = std::clamp<int>(d.InLevel, 0, 3) + 5;
    // A corner is set only when the box is ticked and the radio holds 0 to 3. Otherwise the
    // request's own default stands.
    if (d.TransPixel && d.TransRadio >= 0 && d.TransRadio <= 3)
        r.transparentCorner = ops::Corner(d.TransRadio);
    if (d.Fix210)
        for (ops::Rgb colour : ops::fixed210Colours()) {
            // The 210 colours are appended without a duplicate test and stop at 256 presets.
            if (r.presets.size() == 256)
                break;
            r.presets.push_back(colour);
        }
    // A palette file replaces both the palette size and every preset gathered above. For example,
    // a file of 300 colours gives 256 colours, and an empty file gives 0 colours with no presets.
    if (fromFile) {
        const std::size_t n = std::min<std::size_t>(paletteFile.size(), 256);
        r.colours = int(n);
        r.presets.assign(paletteFile.begin(), paletteFile.begin() + std::ptrdiff_t(n));
    }
    return r;
}

} // namespace mosk
