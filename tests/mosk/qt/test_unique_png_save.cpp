// SPDX-License-Identifier: MIT
// The one-button PNG save from the main window: the numbered names, the
// caption, a pasted document, and many clicks in a row.

#include "common/png_test_support.h"
#include "common/prompts/scripted_prompts.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/output/unique_png.h"
#include "mosk/shell/qt_main_window.h"
#include "support/main_window.h"
#include "support/temp_dir.h"
#include "unique_png_fixture.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

using mosk::MainWindow;
using mosk::ImageDocument;
namespace fs = std::filesystem;

using unique_png_test::fileBytes;
using unique_png_test::gray8;
using unique_png_test::pngFilesIn;

namespace {

// Each test gets a fresh temporary folder and a main window built over it with scripted prompts.
// `expected` counts the non-empty PNG files the test has already waited for, so that every
// `saveAndWait` waits only for its own new files.
class UniqueSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = testsupport::makeMainWindow(dir, prompts);
    }

    // Clicks the unique-name save `times` times, then polls the folder for up to 20 s until it
    // holds `expected + times` non-empty PNGs. It waits on the file count rather than trusting the
    // click alone.
    void saveAndWait(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            form->menuitem_saveUniqueNameClick();
        // The saves report through the caption; wait until the files are there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return written() >= expected + times; }, 20000));
        // This runs only after the wait succeeded, because a failing ASSERT returns from this
        // helper early and leaves the count unchanged.
        expected += times;
        // The short pause and event pass let pending events run before the caller inspects files
        // or the caption.
        QTest::qWait(50);
        QApplication::processEvents();
    }

    // Counts only entries ending in ".png" with a size above zero, so a file that has been created
    // but not yet filled is not counted. Files with other extensions, such as a document's source,
    // are ignored.
    int written() const
    {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().extension() == ".png" && fs::file_size(entry.path()) > 0)
                ++n;
        return n;
    }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    std::unique_ptr<MainWindow> form;
    int expected = 0;
};

} // namespace

TEST_F(UniqueSaveTest, NumbersFollowTheStemAndTheCaptionNamesTheFile)
{
    // The arguments are the image, the base name as a path without extension, the extension, and
    // the caption. The image is 8 x 4 and 8 bits deep.
    ImageDocument* doc = form->AddDocument(gray8(8, 4), dir.file("shot"), ".bmp", "shot.bmp");
    saveAndWait();
    EXPECT_EQ(pngFilesIn(dir.path()), (std::set<std::string>{"shot.png"}));
    auto titled = [doc](const char* title) {
        return QTest::qWaitFor([&] { return doc->windowTitle().toStdString() == title; }, 5000);
    };
    // The caption is "name : (width x height x bits)", here the 8 x 4 gray8 picture at 8 bits.
    EXPECT_TRUE(titled("shot.png : (8 x 4 x 8)"));
    saveAndWait();
    saveAndWait();
    // The first save takes the bare stem. Later saves add _0, then _1, because the stem is already
    // taken.
    EXPECT_EQ(pngFilesIn(dir.path()), (std::set<std::string>{"shot.png", "shot_0.png", "shot_1.png"}));
    EXPECT_TRUE(titled("shot_1.png : (8 x 4 x 8)"));
    EXPECT_EQ(doc->baseName(), dir.file("shot"));  // names stay: the next save goes on counting
    // Colour type 3 is PNG's indexed-colour type, so the 8-bit gray picture is written with a
    // palette.
    EXPECT_EQ(pngtest::loaded(fileBytes(dir.file("shot_0.png"))).header().colorType, 3);
    // No prompt was raised by any of the three saves.
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(UniqueSaveTest, APastedDocumentIsSavedAsTempInTheCurrentFolder)
{
    // A pasted document has an empty base name and is saved under the current directory, so the
    // test moves there and restores it afterwards.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    form->AddDocument(gray8(4, 4), "", "", "from clipboard");
    saveAndWait();
    saveAndWait();
    fs::current_path(before);
    EXPECT_EQ(pngFilesIn(dir.path()), (std::set<std::string>{"temp.png", "temp_0.png"}));
}

TEST_F(UniqueSaveTest, TwentyClicksGiveTwentyFiles)
{
    form->AddDocument(gray8(64, 64), dir.file("burst"), ".png", "burst.png");
    // Putting text in burst.png makes it count as an existing non-empty PNG; hence `expected`
    // starts at 1. It also lets the test see whether any save overwrote it.
    dir.write("burst.png", "original");
    expected = 1;
    saveAndWait(20);
    // 21 files means the original plus one new file for each of the 20 clicks.
    EXPECT_EQ(pngFilesIn(dir.path()).size(), 21u);
    std::ifstream original(dir.file("burst.png"));
    std::string text;
    // Reads the first whitespace-separated word. It is "original" only if no save wrote over the
    // file.
    original >> text;
    EXPECT_EQ(text, "original");
}
