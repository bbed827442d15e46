// The PNG chunk tool: reading chunks as bytes, "treat", saving, bounds, and
// the dialog's rows, questions and buttons.

#include "common/image/png_conversions.h"
#include "common/png_test_support.h"
#include "common/prompts/scripted_prompts.h"
#include "mosk/output/png_chunks.h"
#include "mosk/output/tform_kordo.h"
#include "mosk/shell/tform1.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

using mosk::TVx_PNGChank;
using pngtest::Bytes;

namespace {

// A 4 x 3 indexed image split as IHDR, PLTE, extra chunks, IDAT in parts,
// IEND. extra: chunks put between PLTE and the first IDAT.
struct Fixture {
    // file holds the PNG signature followed by the rebuilt chunks, while idat keeps the encoder's
    // IDAT payloads joined end to end, so tests can compare a merged chunk against the whole
    // stream.
    Bytes file;
    Bytes idat;  // the whole image data
    common::TNkDIB image;
};

// Encodes the image, walks the encoded chunks and rewrites each one through pngtest::chunk, so
// every CRC matches the rewritten bytes. Each encoded IDAT is held back and collected. The
// collected data is written again as idatParts pieces just before IEND, so the split IDATs always
// sit together right in front of IEND. The extra chunks are written only after a PLTE, which is
// why the image is indexed.
Fixture indexedPng(int idatParts, const std::vector<std::pair<std::string, Bytes>>& extra)
{
    Fixture f;
    // Four palette entries at 8 bits per pixel, with index (x + y) % 4, so all four entries
    // appear; for example pixel (3, 2) gets 5 % 4 = 1.
    f.image = common::TNkDIB(4, 3, 8);
    f.image.setPalette({0x0000FF, 0x00FF00, 0xFF0000, 0x808080});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            f.image.setPixel(x, y, std::uint32_t((x + y) % 4));
    common::TPNGObject png;
    EXPECT_TRUE(common::ImageToPng(&f.image, &png).ok());
    const Bytes encoded = pngtest::saved(png);
    f.file = pngtest::kSignature;
    for (const pngtest::Chunk& c : pngtest::chunksOf(encoded)) {
        if (c.type == "IDAT") {
            f.idat.insert(f.idat.end(), c.data.begin(), c.data.end());
            continue;
        }
        if (c.type == "IEND") {
            // The image data in nearly equal parts, then the end.
            const std::size_t part = (f.idat.size() + std::size_t(idatParts) - 1) / std::size_t(idatParts);
            for (std::size_t at = 0; at < f.idat.size(); at += part) {
                // std::min keeps the last piece from running past the end of the data.
                const Bytes piece(f.idat.begin() + std::ptrdiff_t(at),
                                  f.idat.begin() + std::ptrdiff_t(std::min(at + part, f.idat.size())));
                const Bytes chunk = pngtest::chunk("IDAT", piece);
                f.file.insert(f.file.end(), chunk.begin(), chunk.end());
            }
        }
        // Every chunk that is not IDAT is written here, IEND included, so IEND follows the pieces
        // written just above.
        const Bytes chunk = pngtest::chunk(c.type, c.data);
        f.file.insert(f.file.end(), chunk.begin(), chunk.end());
        if (c.type == "PLTE")
            for (const auto& [type, data] : extra) {
                const Bytes more = pngtest::chunk(type, data);
                f.file.insert(f.file.end(), more.begin(), more.end());
            }
    }
    return f;
}

// Chunk names in list order, so a whole list can be checked in one comparison.
std::vector<std::string> names(const mosk::TVx_PNGChankList& chunks)
{
    std::vector<std::string> out;
    for (const TVx_PNGChank& c : chunks)
        out.push_back(c.ChunkName());
    return out;
}

// A failed parse is reported with its message and gives an empty PngChunkFile, so the caller
// carries on with no chunks rather than stopping.
mosk::PngChunkFile parse(const Bytes& file, const mosk::CrcTable& table)
{
    auto parsed = mosk::ParsePngChunks(file, &table);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message);
    return parsed.ok() ? std::move(parsed.value()) : mosk::PngChunkFile{};
}

} // namespace

TEST(PngChunksTest, TreatMergesTheIdatRunAndDropsTheText)
{
    const mosk::CrcTable table = mosk::MakeCrcTable();
    const Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    const Fixture f = indexedPng(3, {{"tEXt", text}});
    mosk::PngChunkFile parsed = parse(f.file, table);
    // The fixture puts the tEXt chunk between PLTE and the three IDAT parts.
    ASSERT_EQ(names(parsed.chunks),
              (std::vector<std::string>{"IHDR", "PLTE", "tEXt", "IDAT", "IDAT", "IDAT", "IEND"}));
    EXPECT_TRUE(parsed.indexed);
    // Offset 8 is the first byte after the 8-byte signature.
    EXPECT_EQ(parsed.chunks[0].Offset, 8);
    for (const TVx_PNGChank& c : parsed.chunks)
        EXPECT_EQ(mosk::ChunkNeeded(c.ChunkName()), c.ChunkName() != "tEXt");
    // The first IDAT's offset and the total length of the three parts are saved to check the
    // merged chunk.
    const std::int64_t firstIdat = parsed.chunks[3].Offset;
    const std::int32_t total = parsed.chunks[3].Length + parsed.chunks[4].Length + parsed.chunks[5].Length;

    std::vector<bool> selected(parsed.chunks.size(), true);
    int questions = 0;
    // The comma operator counts the call and then answers true. No question is expected, because
    // tEXt is dropped without one and no chunk is unknown.
    mosk::TreatChunks(parsed.chunks, selected, parsed.indexed, [&](const std::string&) { return ++questions, true; });
    EXPECT_EQ(questions, 0);
    ASSERT_EQ(names(parsed.chunks), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    const TVx_PNGChank& idat = parsed.chunks[2];
    // The merged IDAT keeps the first part's offset and the sum of the three lengths.
    EXPECT_EQ(idat.Offset, firstIdat);
    EXPECT_EQ(idat.Length, total);
    // The expected CRC is zlib's crc32 over the type bytes followed by all of the image data, as a
    // PNG chunk CRC covers type and data.
    Bytes body = {'I', 'D', 'A', 'T'};
    body.insert(body.end(), f.idat.begin(), f.idat.end());
    EXPECT_EQ(idat.Crc, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
    // TreatChunks shrinks the selection along with the list, keeping one flag per remaining row.
    EXPECT_EQ(selected.size(), parsed.chunks.size());

    // The merged file must pass pngcheck and must decode to the same 4 x 3 pixels.
    const Bytes written = mosk::SerializeChunks(parsed.chunks);
    EXPECT_TRUE(pngtest::passesPngcheck(written));
    common::TNkDIB back;
    const common::TPNGObject reread = pngtest::loaded(written);
    ASSERT_TRUE(common::PngToImage(&reread, &back).ok());
    ASSERT_EQ(back.width(), 4);
    ASSERT_EQ(back.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(back.colorAt(x, y), f.image.colorAt(x, y)) << x << "," << y;
}

TEST(PngChunksTest, UnknownChunksByNameAndSelection)
{
    const mosk::CrcTable table = mosk::MakeCrcTable();
    struct Case {
        std::string label;
        std::vector<std::pair<std::string, Bytes>> extra;
        // Rows for these cases are IHDR, PLTE, the extras in order, IDAT, IEND.
        std::vector<bool> select;  // by row; empty: all
        bool answer;
        std::vector<std::string> asked, left;
    };
    // vpAg is removed without a question. FOOD, whose upper-case first letter marks it critical
    // under PNG naming, is asked about and removed only on Yes. In the last case rows 2 and 3 are
    // unselected, so neither extra is asked about or touched.
    const std::vector<Case> cases = {
        {"vpAg goes silently", {{"vpAg", {0, 0, 0, 1}}}, {}, false, {}, {"IHDR", "PLTE", "IDAT", "IEND"}},
        {"FOOD kept on No", {{"FOOD", {1}}}, {}, false, {"FOOD"}, {"IHDR", "PLTE", "FOOD", "IDAT", "IEND"}},
        {"FOOD removed on Yes", {{"FOOD", {1}}}, {}, true, {"FOOD"}, {"IHDR", "PLTE", "IDAT", "IEND"}},
        {"unselected rows stay", {{"vpAg", {1}}, {"FOOD", {1}}}, {true, true, false, false, true, true}, true, {},
         {"IHDR", "PLTE", "vpAg", "FOOD", "IDAT", "IEND"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        mosk::PngChunkFile parsed = parse(indexedPng(1, c.extra).file, table);
        std::vector<bool> selected = c.select.empty() ? std::vector<bool>(parsed.chunks.size(), true) : c.select;
        std::vector<std::string> asked;
        mosk::TreatChunks(parsed.chunks, selected, parsed.indexed, [&](const std::string& name) {
            asked.push_back(name);
            return c.answer;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(names(parsed.chunks), c.left);
    }
    // The name is wrapped in double quotes, and a quote inside it is doubled: FO"D becomes
    // "FO""D".
    EXPECT_EQ(mosk::UnknownCriticalQuestion("FO\"D"), "\"FO\"\"D\" is \na unknown necessary chank.\nDo you remove this chank ?");
}

TEST(PngChunksTest, PaletteOfATruecolourImageIsAskedAbout)
{
    const mosk::CrcTable table = mosk::MakeCrcTable();
    mosk::PngChunkFile parsed = parse(indexedPng(1, {}).file, table);
    std::vector<bool> selected(parsed.chunks.size(), true);
    std::vector<std::string> asked;
    // With indexed passed as false, PLTE alone is asked about, and the answer No keeps it.
    mosk::TreatChunks(parsed.chunks, selected, /*indexed=*/false, [&](const std::string& name) {
        asked.push_back(name);
        return false;
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"PLTE"}));
}

TEST(PngChunksTest, OnlyTheLastTwoOfThreeIdatsSelectedMergeThoseTwo)
{
    const mosk::CrcTable table = mosk::MakeCrcTable();
    mosk::PngChunkFile parsed = parse(indexedPng(3, {}).file, table);
    ASSERT_EQ(parsed.chunks.size(), 6u);  // IHDR PLTE IDAT IDAT IDAT IEND
    const std::int32_t first = parsed.chunks[2].Length;
    const std::int64_t secondOffset = parsed.chunks[3].Offset;
    const std::int32_t lastTwo = parsed.chunks[3].Length + parsed.chunks[4].Length;
    // Rows are IHDR, PLTE, IDAT, IDAT, IDAT, IEND. Only the last two IDATs are selected, so the
    // first stays as it is and the last two merge at the second one's offset.
    std::vector<bool> selected = {false, false, false, true, true, false};
    // An empty callback is passed, as no question is expected here.
    mosk::TreatChunks(parsed.chunks, selected, true, {});
    ASSERT_EQ(names(parsed.chunks), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IDAT", "IEND"}));
    EXPECT_EQ(parsed.chunks[2].Length, first);
    EXPECT_EQ(parsed.chunks[3].Offset, secondOffset);
    EXPECT_EQ(parsed.chunks[3].Length, lastTwo);
}

TEST(PngChunksTest, LengthsBeyondTheFileStopTheLoad)
{
    const mosk::CrcTable table = mosk::MakeCrcTable();
    const Bytes good = indexedPng(1, {}).file;
    // Writes a big-endian 32-bit length at a byte position. Position 8 is the IHDR length field,
    // right after the signature.
    auto withLength = [](Bytes file, std::size_t at, std::uint32_t length) {
        file[at] = std::uint8_t(length >> 24);
        file[at + 1] = std::uint8_t(length >> 16);
        file[at + 2] = std::uint8_t(length >> 8);
        file[at + 3] = std::uint8_t(length);
        return file;
    };
    // IEND has no data, so it is 12 bytes (length, type, CRC) and starts 12 bytes before the end.
    const std::size_t lastChunk = good.size() - 12;  // IEND
    // Lengths near and above 2^31, and a length equal to the whole file, are put on IHDR. IEND is
    // made to claim 20 bytes. Dropping the last 10 bytes leaves only 2 bytes of IEND's length
    // field. Each case must fail with the max-size message.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"2^31 - 1", withLength(good, 8, 0x7FFFFFFF)},
        {"2^31", withLength(good, 8, 0x80000000)},
        {"all ones", withLength(good, 8, 0xFFFFFFFF)},
        {"the file size", withLength(good, 8, std::uint32_t(good.size()))},
        {"past the end", withLength(good, lastChunk, 20)},
        {"length cut off", Bytes(good.begin(), good.end() - 10)},
    };
    for (const auto& [label, file] : cases) {
        auto parsed = mosk::ParsePngChunks(file, &table);
        ASSERT_FALSE(parsed.ok()) << label;
        // rfind(prefix, 0) == 0 is a starts-with test.
        EXPECT_EQ(parsed.error().message.rfind(mosk::kMaxSizeError, 0), 0u) << label << ": " << parsed.error().message;
    }
    // A stored CRC that is wrong is kept as it is.
    Bytes badCrc = good;
    // Flipping the last byte corrupts IEND's CRC. The parse then serialize round trip must give
    // back the same bytes, so a stored CRC is not recomputed.
    badCrc[good.size() - 1] ^= 0xFF;
    EXPECT_EQ(mosk::SerializeChunks(parse(badCrc, table).chunks), badCrc);
}

TEST(PngChunksTest, SaveNamesGetPngUnlessTheyHaveIt)
{
    // ".png" is appended unless the name already ends in .png in any case; other extensions are
    // kept and get .png after them.
    EXPECT_EQ(mosk::KordoSavePath("/d/out"), "/d/out.png");
    EXPECT_EQ(mosk::KordoSavePath("/d/x.PNG"), "/d/x.PNG");
    EXPECT_EQ(mosk::KordoSavePath("/d/x.bmp"), "/d/x.bmp.png");
}

namespace {

// Members are built in declaration order, and dialog takes prompts by reference, so prompts must
// be declared before dialog.
class KordoDialogTest : public ::testing::Test {
protected:
    std::string writeFile(const std::string& name, const Bytes& bytes)
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               std::streamsize(bytes.size()));
        return dir.file(name);
    }
    std::vector<std::string> column(int c)
    {
        std::vector<std::string> out;
        // Reads the text of one column for every row. Columns are offset, name, length, CRC and
        // the needed mark.
        for (int row = 0; row < dialog.listView()->rowCount(); ++row)
            out.push_back(dialog.listView()->item(row, c)->text().toStdString());
        return out;
    }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    mosk::TForm_Kordo dialog{prompts};
};

} // namespace

TEST_F(KordoDialogTest, RowsQuestionsAndSaving)
{
    // With nothing loaded, saving asks for no file name.
    dialog.Button_saveClick();  // nothing loaded: nothing asked
    EXPECT_TRUE(prompts.saveRequests.empty());

    const Fixture f = indexedPng(2, {{"tEXt", {'a', 0, 'b'}}, {"FOOD", {7}}});
    prompts.openFiles.push_back(common::FileDialogResult{writeFile("in.png", f.file), 1});
    dialog.Button_loadPNGClick();
    EXPECT_EQ(prompts.openRequests.back().filter, "PNG|*.png");
    // Unknown FOOD is marked as needed, and tEXt gets no mark.
    EXPECT_EQ(column(1), (std::vector<std::string>{"IHDR", "PLTE", "tEXt", "FOOD", "IDAT", "IDAT", "IEND"}));
    // IHDR sits at offset 8 and holds 13 bytes of data.
    EXPECT_EQ(column(0)[0], "8");
    EXPECT_EQ(column(2)[0], "13");
    // The CRC column shows eight upper-case hex digits, padded with zeros.
    EXPECT_EQ(column(3)[0], QString::number(dialog.Chunks()[0].Crc, 16).toUpper().rightJustified(8, '0').toStdString());
    EXPECT_EQ(column(4), (std::vector<std::string>{"\u25CB", "\u25CB", "", "\u25CB", "\u25CB", "\u25CB", "\u25CB"}));
    // Loading selects every one of the seven rows.
    EXPECT_EQ(dialog.listView()->selectionModel()->selectedRows().size(), 7);
    EXPECT_TRUE(dialog.IsIndexed());

    // The queued No answers the FOOD question, so FOOD stays. tEXt is dropped and the two IDATs
    // merge into one.
    prompts.answers.push_back(common::PromptAnswer::No);
    dialog.Button_treatClick();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, "unknown necessary chank");
    EXPECT_EQ(prompts.messages[0].buttons, common::PromptButtons::YesNo);
    EXPECT_EQ(column(1), (std::vector<std::string>{"IHDR", "PLTE", "FOOD", "IDAT", "IEND"}));

    // Saving: ".png" appended, and the overwrite question for an existing file.
    writeFile("out.png", {'o', 'l', 'd'});
    // The typed name "out" becomes out.png, which already exists. The overwrite question is
    // answered Cancel, so the old bytes must be left untouched.
    prompts.saveFiles.push_back(common::FileDialogResult{dir.file("out"), 1});
    prompts.answers.push_back(common::PromptAnswer::Cancel);
    dialog.Button_saveClick();
    EXPECT_EQ(prompts.messages.back().title, "overwrite attention");
    EXPECT_EQ(prompts.messages.back().text, dir.file("out.png") + "\nalready exists.\nThis file may be overwrite ?");
    std::ifstream old(dir.file("out.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");

    // new.png does not exist, so no question is queued, and the file must hold exactly the
    // serialized chunks.
    prompts.saveFiles.push_back(common::FileDialogResult{dir.file("new"), 1});
    dialog.Button_saveClick();
    std::ifstream in(dir.file("new.png"), std::ios::binary);
    const Bytes saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(saved, mosk::SerializeChunks(dialog.Chunks()));
}

TEST_F(KordoDialogTest, AFileTooShortForItsChunkLeavesTheListEmpty)
{
    Bytes file = indexedPng(1, {}).file;
    // Bytes 8 to 11 are the IHDR length, set here to 0x7FFFFFFF, far past the end of the file.
    file[8] = 0x7F;
    file[9] = file[10] = file[11] = 0xFF;
    prompts.openFiles.push_back(common::FileDialogResult{writeFile("bad.png", file), 1});
    dialog.Button_loadPNGClick();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text.rfind("max size error.", 0), 0u);
    // A failed load leaves no rows, so the save that follows asks for nothing.
    EXPECT_EQ(dialog.listView()->rowCount(), 0);
    dialog.Button_saveClick();
    EXPECT_TRUE(prompts.saveRequests.empty());
}

TEST(KordoMenuTest, TheMenuShowsAFreshModalDialog)
{
    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    mosk::MoskEnvironment env;
    env.programDir = dir.dir();
    env.iniPath = dir.file("mosk.ini");
    env.prompts = &prompts;
    // Launching is replaced with a call that does nothing.
    env.launch = [](const std::string&) {};
    mosk::TForm1 form(env);
    form.show();
    int shown = 0;
    // MenuItem_KordoClick blocks while its modal dialog runs. This timer, owned by the form, fires
    // inside that loop, finds the active Kordo dialog, checks that it is empty and rejects it so
    // the click returns.
    auto* timer = new QTimer(&form);
    QObject::connect(timer, &QTimer::timeout, &form, [&] {
        if (auto* kordo = qobject_cast<mosk::TForm_Kordo*>(QApplication::activeModalWidget())) {
            ++shown;
            EXPECT_EQ(kordo->listView()->rowCount(), 0);
            kordo->reject();
        }
    });
    timer->start(5);
    // Two clicks must each show a dialog with no rows, so nothing loaded carries over between
    // openings.
    form.MenuItem_KordoClick();
    form.MenuItem_KordoClick();
    timer->stop();
    EXPECT_EQ(shown, 2);
    // No Kordo dialog may remain as a child of the form after both have closed.
    EXPECT_TRUE(form.findChildren<mosk::TForm_Kordo*>().empty());
}
