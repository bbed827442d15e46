// SPDX-License-Identifier: MIT
// The PNG chunk tool's window: the dialog's rows, questions and buttons, and
// the menu that opens it.

#include "common/image/png_conversions.h"
#include "common/png_test_support.h"
#include "common/prompts/scripted_prompts.h"
#include "ops/png_chunks.h"
#include "mosk/output/qt_chunk_dialog.h"
#include "mosk/shell/qt_main_window.h"
#include "ops/png_chunk_fixture.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

using pngtest::Bytes;
using pngtest::Fixture;
using pngtest::indexedPng;

namespace {

// Each case gets a chunk dialog over scripted prompts and a temporary folder; writeFile stores raw
// bytes and returns the path, and column reads one table column from the top row down.
class KordoDialogTest : public ::testing::Test {
protected:
    std::string writeFile(const std::string& name, const Bytes& bytes)
    {
        std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               std::streamsize(bytes.size()));
        return dir.file(name);
    }
    std::vector<std::string> column(int c)
    {
        std::vector<std::string> out;
        // Every row must have an item in column c, since item() returns null for an empty cell.
        for (int row = 0; row < dialog.listView()->rowCount(); ++row)
            out.push_back(dialog.listView()->item(row, c)->text().toStdString());
        return out;
    }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    mosk::ChunkDialog dialog{prompts};
};

} // namespace

TEST_F(KordoDialogTest, RowsQuestionsAndSaving)
{
    // With nothing loaded, saving returns before any save dialog is requested.
    dialog.Button_saveClick();  // nothing loaded: nothing asked
    EXPECT_TRUE(prompts.saveRequests.empty());

    const Fixture f = indexedPng(2, {{"tEXt", {'a', 0, 'b'}}, {"FOOD", {7}}});
    // The scripted open dialog returns the written file with filter index 1.
    prompts.openFiles.push_back(common::FileDialogResult{writeFile("in.png", f.file), 1});
    dialog.Button_loadPNGClick();
    EXPECT_EQ(prompts.openRequests.back().filter, "PNG|*.png");
    // Rows follow the file's chunk order, and the fixture's image data comes as two IDAT chunks.
    EXPECT_EQ(column(1), (std::vector<std::string>{"IHDR", "PLTE", "tEXt", "FOOD", "IDAT", "IDAT", "IEND"}));
    // Column 0 is the chunk's offset: IHDR starts right after the 8-byte PNG signature, and column
    // 2 holds its 13-byte data length.
    EXPECT_EQ(column(0)[0], "8");
    EXPECT_EQ(column(2)[0], "13");
    // Column 3 shows the CRC as eight upper-case hex digits, padded with zeros on the left.
    EXPECT_EQ(column(3)[0], QString::number(dialog.Chunks()[0].Crc, 16).toUpper().rightJustified(8, '0').toStdString());
    // Column 4 marks the chunks whose type starts with an upper-case letter, which the PNG naming
    // rule makes critical; tEXt is ancillary, so its cell is empty, while the unknown FOOD is
    // marked.
    EXPECT_EQ(column(4), (std::vector<std::string>{"\u25CB", "\u25CB", "", "\u25CB", "\u25CB", "\u25CB", "\u25CB"}));
    // A fresh load selects every row.
    EXPECT_EQ(dialog.listView()->selectionModel()->selectedRows().size(), 7);
    EXPECT_TRUE(dialog.IsIndexed());

    prompts.answers.push_back(common::PromptAnswer::No);
    // The treat step asks Yes/No about the unknown critical chunk FOOD; with No it stays, while
    // tEXt, the one unmarked row, is removed.
    dialog.Button_treatClick();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, "unknown necessary chank");
    EXPECT_EQ(prompts.messages[0].buttons, common::PromptButtons::YesNo);
    EXPECT_EQ(column(1), (std::vector<std::string>{"IHDR", "PLTE", "FOOD", "IDAT", "IEND"}));

    // Saving: ".png" appended, and the overwrite question for an existing file.
    writeFile("out.png", {'o', 'l', 'd'});
    // The chosen name has no extension, so ".png" is added; "out.png" already exists, which raises
    // the overwrite question, and Cancel leaves the old bytes in place.
    prompts.saveFiles.push_back(common::FileDialogResult{dir.file("out"), 1});
    prompts.answers.push_back(common::PromptAnswer::Cancel);
    dialog.Button_saveClick();
    EXPECT_EQ(prompts.messages.back().title, "overwrite attention");
    EXPECT_EQ(prompts.messages.back().text, dir.file("out.png") + "\nalready exists.\nThis file may be overwrite ?");
    std::ifstream old(dir.file("out.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");

    // "new.png" does not exist, so no question is asked and the file holds exactly the serialized
    // chunks that remain after the treat step.
    prompts.saveFiles.push_back(common::FileDialogResult{dir.file("new"), 1});
    dialog.Button_saveClick();
    std::ifstream in(dir.file("new.png"), std::ios::binary);
    const Bytes saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(saved, ops::SerializeChunks(dialog.Chunks()));
}

TEST_F(KordoDialogTest, AFileTooShortForItsChunkLeavesTheListEmpty)
{
    Bytes file = indexedPng(1, {}).file;
    // Bytes 8 to 11 are the first chunk's big-endian length; 0x7FFFFFFF is far beyond the file's
    // size, so the load reports "max size error.", keeps the table empty and leaves nothing for
    // save to write.
    file[8] = 0x7F;
    file[9] = file[10] = file[11] = 0xFF;
    prompts.openFiles.push_back(common::FileDialogResult{writeFile("bad.png", file), 1});
    dialog.Button_loadPNGClick();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text.rfind("max size error.", 0), 0u);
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
    env.launch = [](const std::string&) {};
    mosk::MainWindow form(env);
    form.show();
    // Each menu click shows the chunk dialog modally and returns only once it closes; the 5 ms
    // timer finds the modal dialog, checks that its table is empty and rejects it.
    int shown = 0;
    auto* timer = new QTimer(&form);
    QObject::connect(timer, &QTimer::timeout, &form, [&] {
        if (auto* kordo = qobject_cast<mosk::ChunkDialog*>(QApplication::activeModalWidget())) {
            ++shown;
            EXPECT_EQ(kordo->listView()->rowCount(), 0);
            kordo->reject();
        }
    });
    timer->start(5);
    form.MenuItem_KordoClick();
    form.MenuItem_KordoClick();
    timer->stop();
    // Two clicks give two shown dialogs, each empty, and no chunk dialog is left as a child of the
    // window afterwards.
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(form.findChildren<mosk::ChunkDialog*>().empty());
}
