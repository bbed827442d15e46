// SPDX-License-Identifier: MIT
// The quantize dialog's state through its request to the engine's option
// record: every field at its byte offset, presets in order and colours in
// the record's byte order.

#include "common/image/bmp_codec.h"
#include "mosk/operations/quant_options.h"
#include "ops/kanso_records.h"
#include "ops/quantize.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using mosk::QuantDialogSettings;

namespace {

// Turns dialog settings into a request and then into the engine's record. By default no palette
// file is used.
KansoQuantOptions recordOf(const QuantDialogSettings& d, bool fromFile = false,
                           const std::vector<ops::Rgb>& paletteFile = {})
{
    return ops::engine::quantOptionRecord(mosk::quantizeRequestFromDialog(d, fromFile, paletteFile));
}

// memcpy reads the 4 bytes at any offset, whatever the alignment, in the host's byte order.
std::int32_t fieldAt(const KansoQuantOptions& o, std::size_t offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&o) + offset, 4);
    return v;
}

// AddFix16 is set with all sixteen fixed colours checked.
QuantDialogSettings allFixedOn()
{
    QuantDialogSettings d;
    d.AddFix16 = true;
    d.FixedColors.fill(true);
    return d;
}

} // namespace

TEST(QuantOptionsRecord, FieldsSitAtTheirByteOffsets)
{
    QuantDialogSettings d;
    d.ColorRadio = 3;
    d.ColorNum = 77;
    d.DitherMode = 4;
    d.DitherLevel = 6;
    d.WeightYB = 1;
    d.WeightCR = 2;
    d.WeightGM = 3;
    d.OutLevel = 5;
    d.InLevel = 1;
    d.TransPixel = true;
    d.TransRadio = 2;
    d.Priority = 0;
    d.BenchMark = true;
    d.AddFreeColor = true;
    d.FreeColorChecks[0] = true;
    d.FreeColors[0] = 0x0000FF;  // red as a colour value
    const KansoQuantOptions o = recordOf(d);
    // The record has to keep its exact 1076-byte size for the offsets below to hold.
    ASSERT_EQ(sizeof o, 1076u);
    // Offset 0 holds the palette size 77, taken from ColorNum because ColorRadio is 3. Offset 4
    // holds the one free colour: 0x0000FF given in the dialog appears as 0xFF0000, with the outer
    // bytes swapped into the record's order.
    const std::pair<std::size_t, std::int32_t> fields[] = {
        {0, 77}, {4, 0xFF0000}, {1028, 1}, {1032, 4}, {1036, 6}, {1040, 10}, {1044, 1},
        {1048, 2}, {1052, 3}, {1056, 5}, {1060, 1}, {1064, 2}, {1068, 0}, {1072, 0}};
    for (const auto& [offset, value] : fields)
        EXPECT_EQ(fieldAt(o, offset), value) << "offset " << offset;

    struct Size {
        int radio;
        int spin;
        int expected;
    };
    // Radio 0, 1 and 2 give 256, 16 and 2 whatever the spin says. Radio 3 takes the spin value,
    // here held to 256 for 999 and to 2 for 1.
    for (const Size& s : {Size{0, 5, 256}, Size{1, 5, 16}, Size{2, 5, 2}, Size{3, 999, 256}, Size{3, 1, 2}}) {
        d.ColorRadio = s.radio;
        d.ColorNum = s.spin;
        EXPECT_EQ(recordOf(d).PaletteSize, s.expected);
    }
    d.TransPixel = false;
    // With TransPixel off, the corner field is -1.
    EXPECT_EQ(recordOf(d).TransparentCorner, -1);
}

TEST(QuantOptionsRecord, PresetEdgeCases)
{
    // Sixteen fixed colours and the 210: 226 presets, black twice.
    QuantDialogSettings d = allFixedOn();
    d.Fix210 = true;
    KansoQuantOptions o = recordOf(d);
    EXPECT_EQ(o.PresetCount, 226);
    // Black appears twice, as fixed colour 000000 and as the first of the 210, so duplicates
    // between these two groups are kept.
    EXPECT_EQ(std::count(o.PresetColors, o.PresetColors + o.PresetCount, 0), 2);
    EXPECT_EQ(o.PresetColors[0], 0x000000);
    EXPECT_EQ(o.PresetColors[1], 0x000080);
    EXPECT_EQ(o.PresetColors[15], 0xFFFFFF);
    EXPECT_EQ(o.PresetColors[16], 0x000000);   // first of the 210
    EXPECT_EQ(o.PresetColors[17], 0x400000);   // red changes fastest
    EXPECT_EQ(o.PresetColors[21], 0x000033);   // then blue
    EXPECT_EQ(o.PresetColors[225], 0xFFFFFF);  // last of the 210

    // Fixed white and free colour 00 at its default white: white once.
    QuantDialogSettings w;
    w.AddFix16 = true;
    w.FixedColors.fill(false);
    w.FixedColors[3] = true;  // CheckBox_FFFFFF
    w.AddFreeColor = true;
    w.FreeColorChecks[0] = true;
    o = recordOf(w);
    // White chosen both as a fixed colour and as a free colour is stored once.
    EXPECT_EQ(o.PresetCount, 1);
    EXPECT_EQ(o.PresetColors[0], 0xFFFFFF);

    // Sixteen fixed, sixteen distinct free and the 210: slots 33 to 242.
    QuantDialogSettings all = allFixedOn();
    all.AddFreeColor = true;
    all.Fix210 = true;
    for (int i = 0; i < 16; ++i) {
        all.FreeColorChecks[std::size_t(i)] = true;
        // For i = 0 this gives 0x010201. All sixteen values differ from each other and from the
        // fixed colours, so slots 1 to 16 are fixed, 17 to 32 are free and the 210 follow.
        all.FreeColors[std::size_t(i)] = 0x010101u * std::uint32_t(i + 1) + 0x000100;
    }
    o = recordOf(all);
    EXPECT_EQ(o.PresetCount, 242);
    const std::vector<ops::Rgb> colours = ops::fixed210Colours();
    for (int slot = 33; slot <= 242; ++slot) {
        const ops::Rgb c = colours[std::size_t(slot - 33)];
        // Slots count from 1, so slot 33 is array index 32. Each colour is packed red, green, blue
        // from high byte to low.
        EXPECT_EQ(o.PresetColors[slot - 1], c.red << 16 | c.green << 8 | c.blue) << slot;
    }
}

TEST(QuantOptionsRecord, PaletteFileDecidesSizeAndSlots)
{
    testsupport::TempDir dir;
    common::TNkDIB four(2, 2, 4);
    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < 16; ++i)
        palette.push_back(0x0000FF + i * 0x000100);  // colour values
    four.setPalette(palette);
    ASSERT_TRUE(common::writeBmpFile(four, dir.file("pal.BMP")).ok());
    const auto loaded = ops::loadPaletteFile(dir.file("pal.BMP"));
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded->size(), palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i)
        EXPECT_EQ(ops::imageColourOf((*loaded)[i]), palette[i]) << i;

    QuantDialogSettings d = allFixedOn();
    d.ColorRadio = 0;
    // With a palette file, its 16 entries set both the palette size and the presets, overriding
    // radio 0 and the fixed colours. The last entry 0x000FFF reads back as 0xFF0F00.
    const KansoQuantOptions o = recordOf(d, true, *loaded);
    EXPECT_EQ(o.PaletteSize, 16);
    EXPECT_EQ(o.PresetCount, 16);
    EXPECT_EQ(o.PresetColors[0], 0xFF0000);
    EXPECT_EQ(o.PresetColors[15], 0xFF0F00);

    common::TNkDIB full(2, 2, 24);
    ASSERT_TRUE(common::writeBmpFile(full, dir.file("full.bmp")).ok());
    const auto full24 = ops::loadPaletteFile(dir.file("full.bmp"));
    ASSERT_FALSE(full24.ok());
    // Error messages name the file without its folder.
    EXPECT_EQ(full24.error().message, "full.bmp: 24 bits per pixel; a palette file has 8 or fewer");
    std::filesystem::copy_file(dir.file("pal.BMP"), dir.file("pal.png"));
    // The file is a valid 4-bit BMP, but the .png name alone is refused.
    EXPECT_EQ(ops::loadPaletteFile(dir.file("pal.png")).error().message,
              "pal.png: a palette file is a .bmp file of 8 bits or fewer");
    EXPECT_EQ(ops::loadPaletteFile(dir.file("missing.bmp")).error().message, "missing.bmp: no such file");
}

TEST(QuantOptionsRecord, ResultDepthFollowsTheColourCount)
{
    // 1 or 2 colours give 1 bit, 3 to 16 give 4, and 17 to 256 give 8.
    for (const auto& [count, bits] : {std::pair{1, 1}, {2, 1}, {3, 4}, {16, 4}, {17, 8}, {256, 8}})
        EXPECT_EQ(ops::quantResultBitCount(count), bits) << count;
}
