// SPDX-License-Identifier: MIT
// KordoC "input" "output": rewrites a PNG file with only the chunks needed
// to show it. Every ancillary chunk but tRNS is dropped and the IDAT chunks
// become one; an unknown critical chunk is kept, as there is nobody to ask.
// A file whose chunks are broken is refused before anything is written.
// Input and output may be the same file; the output is replaced only when
// the whole new file has been written. The image data are deflated anew
// (libdeflate at its highest level, lower for large pictures) and kept so
// when that is shorter: the
// same bytes inflate from them, so no pixel changes.

#include "common/version.h"
#include "common/image/png_deflate.h"
#include "common/platform/files.h"
#include "ops/png_chunks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: KordoC \"input\" \"output\"\n"
    "       KordoC --help | --version\n"
    "  input   PNG file to read\n"
    "  output  PNG file to write (may be the input file; written as named)\n"
    "Keeps IHDR, PLTE, tRNS (the pixels' transparency), the image data (joined\n"
    "into one IDAT, deflated anew when that makes it shorter; the pixels stay\n"
    "the same), IEND and any other critical chunk; removes every other\n"
    "ancillary chunk. A file with a wrong CRC, a bad IHDR or PLTE, no image data,\n"
    "image data split by other chunks or anything after IEND is refused and\n"
    "nothing is written.\n";

constexpr std::array<std::uint8_t, 8> kPngSignature{137, 80, 78, 71, 13, 10, 26, 10};
// The chunk reader holds offsets below 2^32.
constexpr std::uint64_t kMaxInputBytes = std::uint64_t(1) << 32;

int fail(const std::string& message)
{
    std::fprintf(stderr, "KordoC: %s\n", message.c_str());
    return 1;
}

// Deflates the joined image data anew when that makes them shorter. The
// layout has been checked: IHDR is first and sound.
void recompressImageData(ops::TVx_PNGChankList& chunks)
{
    const std::uint64_t dataSize = common::PngImageDataSize(chunks.front().ChunkData());
    const auto idat = std::find_if(chunks.begin(), chunks.end(),
                                   [](const ops::TVx_PNGChank& c) { return c.ChunkName() == "IDAT"; });
    if (idat == chunks.end())
        return;
    std::optional<std::vector<std::uint8_t>> shorter =
        common::RecompressedImageData(idat->ChunkData(), dataSize, common::DeflateEffort{});
    if (!shorter)
        return;
    idat->Bytes.resize(4);
    idat->Bytes.insert(idat->Bytes.end(), shorter->begin(), shorter->end());
    idat->Length = std::int32_t(shorter->size());
    idat->RecalcCrc();
}

bool hasPngSignature(const std::vector<std::uint8_t>& bytes)
{
    return bytes.size() >= kPngSignature.size()
        && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

} // namespace

int main(int argc, char** argv)
{
    // A stop leaves no hidden temporary file beside the output.
    common::removeTempFilesOnSignals();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("KordoC %s\n", PAVONA_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];

    // The chunk reader takes whatever follows the first 8 bytes; a batch
    // must not rewrite a file that is not a PNG at all.
    auto bytes = common::readRegularFile(input, kMaxInputBytes);
    if (!bytes)
        return fail("cannot read " + input + ": " + bytes.error().message);
    if (!hasPngSignature(bytes.value()))
        return fail("cannot read " + input + ": not a PNG file (no PNG signature)");

    const ops::CrcTable table = ops::MakeCrcTable();
    auto parsed = ops::ParsePngChunks(bytes.value(), &table);
    if (!parsed)
        return fail("cannot read " + input + ": " + parsed.error().message);
    ops::PngChunkFile& file = parsed.value();
    if (file.chunks.empty())
        return fail("cannot read " + input + ": no chunks after the PNG signature");
    // Rewriting gives merged chunks fresh CRCs: a broken file must not come
    // out looking sound.
    if (auto layout = ops::CheckPngLayout(file.chunks); !layout)
        return fail("cannot read " + input + ": " + layout.error().message);

    std::vector<bool> selected = ops::KordocSelection(file.chunks);
    ops::TreatChunks(file.chunks, selected, file.indexed, [](const std::string&) { return false; });
    recompressImageData(file.chunks);

    if (auto saved = ops::SaveChunks(output, file.chunks); !saved)
        return fail("cannot write " + output + ": " + saved.error().message);
    return 0;
}
