#pragma once
// The option record the quantize dialog hands to the engine, built from the
// dialog's state, and the palette file of "Config only from the palette
// image file".

#include "mosk/engine/kanso_engine.h"
#include "mosk/operations/quant_settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mosk {

// The sixteen fixed colours (0x00RRGGBB) in the order they are added.
extern const std::array<std::uint32_t, 16> kFixedColorsInOrder;
// The 210 fixed colours: red 5 levels, green 7, blue 6; green outermost,
// then blue, red innermost (0x00RRGGBB).
std::vector<std::uint32_t> fixed210Colors();

// Colour value 0x00BBGGRR <-> 0x00RRGGBB.
inline std::uint32_t swapRedBlue(std::uint32_t c)
{
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Builds the record in the dialog's order: palette size, the checked fixed
// colours, the checked free colours (no duplicates among used slots), the
// engine fields, the 210 colours (not tested for duplicates), the benchmark
// flag, and, when fromFile, the palette file's colours (colour values) as
// both the palette size and the first slots.
engine::QuantOptions buildQuantOptions(const QuantDialogSettings& dialog, bool fromFile,
                                    const std::vector<std::uint32_t>& paletteFile);

// The palette of a bitmap file of at most 8 bits per pixel with the
// extension ".bmp" (any case); nothing for any other file.
std::optional<std::vector<std::uint32_t>> loadPaletteFile(const std::string& path);

// Bits per pixel of the document made from an engine result of count colours.
int quantResultBitCount(int count);

} // namespace mosk
