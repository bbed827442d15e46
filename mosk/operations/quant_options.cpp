#include "mosk/operations/quant_options.h"

#include "common/image/bmp_codec.h"
#include "common/platform/file_names.h"
#include "common/platform/files.h"
#include "mosk/documents/document_caption.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace mosk {

const std::array<std::uint32_t, 16> kFixedColorsInOrder = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
    0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

std::vector<std::uint32_t> fixed210Colors()
{
    static const int red[] = {0, 64, 128, 192, 255};
    static const int green[] = {0, 43, 85, 128, 171, 214, 255};
    static const int blue[] = {0, 51, 102, 153, 204, 255};
    std::vector<std::uint32_t> colours;
    for (int g : green)
        for (int b : blue)
            for (int r : red)
                colours.push_back(std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b));
    return colours;
}

namespace {

// Whether the fixed colour rrggbb is checked in the dialog's state.
bool fixedChecked(const QuantDialogSettings& dialog, std::uint32_t rrggbb)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06X", rrggbb);
    for (int i = 0; i < QuantDialogSettings::kColorCount; ++i) {
        const char* name = QuantDialogSettings::kFixedColorControls[std::size_t(i)] + std::strlen("CheckBox_");
        bool same = std::strlen(name) == 6;
        for (int k = 0; same && k < 6; ++k)
            same = std::toupper(static_cast<unsigned char>(name[k])) == hex[k];
        if (same)
            return dialog.FixedColors[std::size_t(i)];
    }
    return false;
}

void appendUnique(engine::QuantOptions& o, std::uint32_t rrggbb)
{
    const std::int32_t value = std::int32_t(rrggbb);
    if (std::find(o.PresetColors, o.PresetColors + o.PresetCount, value) != o.PresetColors + o.PresetCount)
        return;
    if (o.PresetCount < 256)
        o.PresetColors[o.PresetCount++] = value;
}

} // namespace

engine::QuantOptions buildQuantOptions(const QuantDialogSettings& d, bool fromFile,
                                    const std::vector<std::uint32_t>& paletteFile)
{
    engine::QuantOptions o{};
    switch (d.ColorRadio) {
    case 0: o.PaletteSize = 256; break;
    case 1: o.PaletteSize = 16; break;
    case 2: o.PaletteSize = 2; break;
    default: o.PaletteSize = std::clamp<std::int32_t>(d.ColorNum, 2, 256); break;
    }
    o.PresetCount = 0;
    if (d.AddFix16)
        for (std::uint32_t colour : kFixedColorsInOrder)
            if (fixedChecked(d, colour))
                appendUnique(o, colour);
    if (d.AddFreeColor)
        for (int i = 0; i < QuantDialogSettings::kColorCount; ++i)
            if (d.FreeColorChecks[std::size_t(i)])
                appendUnique(o, swapRedBlue(d.FreeColors[std::size_t(i)]));
    o.DitherMode = d.DitherMode;
    o.DitherLevel = d.DitherLevel;
    o.WeightWB = 10;
    o.WeightYB = d.WeightYB;
    o.WeightCR = d.WeightCR;
    o.WeightGM = d.WeightGM;
    o.OutLevel = d.OutLevel;
    o.InLevel = d.InLevel;
    o.Priority = d.Priority;
    o.TransparentCorner = d.TransPixel ? d.TransRadio : -1;
    if (d.Fix210) {
        const std::vector<std::uint32_t> colours = fixed210Colors();
        for (std::size_t i = 0; i < colours.size() && o.PresetCount + std::int32_t(i) < 256; ++i)
            o.PresetColors[o.PresetCount + std::int32_t(i)] = std::int32_t(colours[i]);
        o.PresetCount = std::min(o.PresetCount + 210, 256);
    }
    o.Benchmark = d.BenchMark ? -1 : 0;
    if (fromFile) {
        const std::size_t n = std::min<std::size_t>(paletteFile.size(), 256);
        o.PaletteSize = std::int32_t(n);
        for (std::size_t i = 0; i < n; ++i)
            o.PresetColors[i] = std::int32_t(swapRedBlue(paletteFile[i]));
        o.PresetCount = std::int32_t(n);
    }
    return o;
}

std::optional<std::vector<std::uint32_t>> loadPaletteFile(const std::string& path)
{
    if (common::lowerExtension(path) != ".bmp" || !common::fileExists(path))
        return std::nullopt;
    auto image = common::readBmpFile(path);
    if (!image || image->bitCount() > 8)
        return std::nullopt;
    return image->palette();
}

int quantResultBitCount(int count)
{
    return count <= 2 ? 1 : count <= 16 ? 4 : 8;
}

} // namespace mosk
