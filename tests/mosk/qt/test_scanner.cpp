// SPDX-License-Identifier: MIT
// Scanning: the frames SANE delivers turned into images, and the scanner
// command against SANE's "test" backend (a virtual device configured by the
// test.conf written here): the source and scan dialogs, cancelling at each
// point, no scanner, and a missing library.

#include "common/prompts/scripted_prompts.h"
#include "mosk/documents/qt_image_document.h"
#include "mosk/scanner/qt_scan_dialog.h"
#include "mosk/scanner/scan_image.h"
#include "mosk/shell/qt_main_window.h"
#include "support/main_window.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using mosk::ScanDialog;
using mosk::ScanImageBuilder;
using mosk::ScanSourceDialog;
using mosk::MainWindow;

namespace {

// ---------------------------------------------------------------- frames

struct FrameCase {
    // Each case gives SANE frame parameters, the raw bytes of the frame, and the expected bit
    // count, height and colours.
    const char* name;
    SANE_Frame format;
    int depth;
    int width;
    int lines;  // as reported; -1 for a height not known in advance
    int bytesPerLine;
    std::vector<std::uint8_t> data;
    int bitCount;
    int height;
    std::vector<std::uint32_t> colours;  // colorAt row by row
};

// Fills only the fields the builder reads. last defaults to true, so a single frame completes an
// image; three-pass colour sets it only on the final frame.
SANE_Parameters parameters(SANE_Frame format, int depth, int width, int lines, int bytesPerLine, bool last = true)
{
    SANE_Parameters p{};
    p.format = format;
    p.last_frame = last ? SANE_TRUE : SANE_FALSE;
    p.depth = depth;
    p.pixels_per_line = width;
    p.lines = lines;
    p.bytes_per_line = bytesPerLine;
    return p;
}

// Stores each 16-bit sample in host byte order, the order SANE delivers 16-bit data in; on a
// little-endian host 0x12FF becomes the bytes FF 12.
std::vector<std::uint8_t> samples16(std::initializer_list<std::uint16_t> values)
{
    std::vector<std::uint8_t> out(values.size() * 2);
    std::size_t at = 0;
    for (std::uint16_t v : values) {
        std::memcpy(out.data() + at, &v, 2);  // machine byte order
        at += 2;
    }
    return out;
}

class FrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, BecomesTheImage)
{
    const FrameCase& c = GetParam();
    // A fresh builder per case, so no state carries over between frames.
    ScanImageBuilder builder;
    ASSERT_TRUE(builder.beginFrame(parameters(c.format, c.depth, c.width, c.lines, c.bytesPerLine)).ok());
    // Delivered in two pieces, split inside a row.
    builder.append(c.data.data(), 1);
    // The first piece is a single byte, so the builder has to carry a partial row across append
    // calls.
    builder.append(c.data.data() + 1, c.data.size() - 1);
    ASSERT_TRUE(builder.endFrame().ok());
    ASSERT_TRUE(builder.complete());
    auto image = builder.take();
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->bitCount(), c.bitCount);
    ASSERT_EQ(image->width(), c.width);
    ASSERT_EQ(image->height(), c.height);
    std::vector<std::uint32_t> colours;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            colours.push_back(image->colorAt(x, y));
    // Colours are compared as one row-major list, so a wrong pixel, a wrong row order or skipped
    // padding all show up.
    EXPECT_EQ(colours, c.colours);
}

// In LineArt each row is 10 pixels packed into 2 bytes, plus a padding byte: 0xA0 is 1010 0000,
// giving black, white, black and five whites, and 0x40's top bits 0,1 give white, black. Gray8
// drops the fourth byte as padding. The 16-bit cases keep the high byte: 0x12FF becomes 0x12, and
// in Rgb16 0x1000, 0x20FF and 0x3080 become 0x302010. UnknownHeight gets 5 bytes at 2 per row, so
// only 2 rows remain.
INSTANTIATE_TEST_SUITE_P(
    Scan, FrameTest,
    ::testing::Values(
        // 1 is black; the row's padding byte is skipped.
        FrameCase{"LineArt", SANE_FRAME_GRAY, 1, 10, 2, 3, {0xA0, 0x40, 0xEE, 0x00, 0xC0, 0xEE}, 1, 2,
                  {0, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0,
                   0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0}},
        FrameCase{"Gray8", SANE_FRAME_GRAY, 8, 3, 1, 4, {0x00, 0x80, 0xFF, 0x55}, 8, 1,
                  {0x000000, 0x808080, 0xFFFFFF}},
        FrameCase{"Gray16KeepsTheHighByte", SANE_FRAME_GRAY, 16, 2, 1, 4, samples16({0x12FF, 0xFE01}), 8, 1,
                  {0x121212, 0xFEFEFE}},
        // Colour values are 0x00BBGGRR.
        FrameCase{"Rgb8", SANE_FRAME_RGB, 8, 2, 1, 6, {0x10, 0x20, 0x30, 0xFF, 0x00, 0x01}, 24, 1,
                  {0x302010, 0x0100FF}},
        FrameCase{"Rgb16", SANE_FRAME_RGB, 16, 1, 1, 6, samples16({0x1000, 0x20FF, 0x3080}), 24, 1, {0x302010}},
        // Only whole rows count when the height comes with the data.
        FrameCase{"UnknownHeight", SANE_FRAME_GRAY, 8, 2, -1, 2, {1, 2, 3, 4, 5}, 8, 2,
                  {0x010101, 0x020202, 0x030303, 0x040404}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanImage, ThreePassFramesMakeOneColourImage)
{
    ScanImageBuilder builder;
    // Frames arrive green, blue, red, so the builder has to place each channel by its frame type
    // rather than by arrival order.
    const std::pair<SANE_Frame, std::uint8_t> frames[] = {
        {SANE_FRAME_GREEN, 0x22}, {SANE_FRAME_BLUE, 0x33}, {SANE_FRAME_RED, 0x11}};
    for (const auto& [format, value] : frames) {
        ASSERT_FALSE(builder.complete());
        // Only the red frame is marked last, so the image stays incomplete until the third frame.
        ASSERT_TRUE(builder.beginFrame(parameters(format, 8, 2, 1, 2, format == SANE_FRAME_RED)).ok());
        const std::uint8_t row[] = {value, value};
        builder.append(row, 2);
        ASSERT_TRUE(builder.endFrame().ok());
    }
    ASSERT_TRUE(builder.complete());
    auto image = builder.take();
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->bitCount(), 24);
    // Red 0x11, green 0x22 and blue 0x33 combine to 0x332211 in the 0x00BBGGRR layout.
    EXPECT_EQ(image->colorAt(1, 0), 0x332211u);
}

TEST(ScanImage, UnreadableFramesAreRefused)
{
    ScanImageBuilder builder;
    // A 10-pixel grey row at 8 bits needs 10 bytes, so 9 bytes per line is refused. The same
    // builder is reused after each refusal.
    EXPECT_FALSE(builder.beginFrame(parameters(SANE_FRAME_RGB, 1, 8, 1, 3)).ok());      // colour line art
    EXPECT_FALSE(builder.beginFrame(parameters(SANE_FRAME_GRAY, 8, 10, 1, 9)).ok());    // rows too short
    EXPECT_FALSE(builder.beginFrame(parameters(SANE_Frame(0x0B), 8, 10, 1, 10)).ok());  // JPEG data
    // A frame that ends before its first row.
    ASSERT_TRUE(builder.beginFrame(parameters(SANE_FRAME_GRAY, 8, 10, 4, 10)).ok());
    const std::uint8_t some[5] = {};
    builder.append(some, 5);
    // Only 5 of the first row's 10 bytes arrived, so ending the frame fails and nothing can be
    // taken.
    EXPECT_FALSE(builder.endFrame().ok());
    EXPECT_FALSE(builder.take().ok());
}

// ---------------------------------------------------------------- the scanner command

// SANE takes its configuration folder once per process: one folder for the
// whole program. The backends read their files at each sane_init, so each
// test writes its own.
const testsupport::TempDir& saneConfigDir()
{
    // Both statics are set up once, on the first call: the folder lives until the process ends,
    // and setenv (overwrite set) runs only once. Every call still records whether it succeeded.
    static testsupport::TempDir dir;
    static const bool set = [] { return ::setenv("SANE_CONFIG_DIR", dir.path().c_str(), 1) == 0; }();
    EXPECT_TRUE(set);
    return dir;
}

// One virtual device, 51 x 26 mm, white: 20 x 10 pixels at 10 dpi.
const char* const kFastDevice = "number_of_devices 1\n"
                                "mode Gray\n"
                                "depth 8\n"
                                "resolution 10\n"
                                "br_x 51\n"
                                "br_y 26\n"
                                "test-picture \"Solid white\"\n";
// The same pausing 0.2 s after each 64 KiB it sends: a 300 dpi colour scan
// (554 KB) is still running long after its first data has arrived.
const std::string kSlowDevice = std::string(kFastDevice) +
                                "read-delay true\n"
                                "read-delay-duration 200000\n";

// Runs act on the dialog of type D once it shows (dialogs run modal).
template <class D>
void whenShown(QWidget* owner, std::function<void(D*)> act)
{
    // The timer belongs to the owner and fires every 5 ms even while a modal dialog runs its own
    // event loop. It stops and deletes itself before acting, so the action runs only once. A
    // dialog of the right type that is not yet visible is skipped until a later tick.
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, owner, [owner, timer, act] {
        auto* dialog = owner->findChild<D*>();
        if (dialog == nullptr || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start(5);
}

template <class W>
W* child(QObject* parent, const char* name)
{
    // Uses EXPECT because gtest's ASSERT cannot be used in a function returning a value; a missing
    // widget is recorded and null is returned.
    auto* w = parent->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both files are written before the window is created: dll.conf enables only SANE's test
        // backend, and test.conf gives the fast device by default. Tests that need another device
        // rewrite test.conf before scanning.
        const testsupport::TempDir& config = saneConfigDir();
        config.write("dll.conf", "test\n");
        config.write("test.conf", kFastDevice);
        form = testsupport::makeMainWindow(dir, prompts);
    }

    bool scannerCommandsEnabled() const
    {
        // Both ways into the scanner, the toolbar button and the menu item, must be enabled.
        return form->findChild<QToolButton*>("ToolButton_TWAIN")->isEnabled() &&
               form->findChild<QAction*>("MENUITEM_OPENTWAIN")->isEnabled();
    }

    void selectFirstSource()
    {
        // Clicks Select without changing the list, so the first source listed is used.
        whenShown<ScanSourceDialog>(form.get(), [](ScanSourceDialog* d) {
            child<QPushButton>(d, "Button_select")->click();
        });
    }

    testsupport::TempDir dir;
    common::ScriptedPrompts prompts;
    std::unique_ptr<MainWindow> form;
};

struct ScanCase {
    const char* name;
    // Appended to the fast device's settings; at 10 dpi the 51 x 26 mm area is 20 x 10 pixels, and
    // at 20 dpi it is 40 x 20.
    const char* deviceConfig;  // added to the fast device's
    const char* mode;
    int dpi;
    int width;
    int height;
    int bitCount;
    const char* caption;
};

// gtest calls this to print a case in failure messages, so only the case name appears instead of
// its bytes.
void PrintTo(const ScanCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScanModeTest : public ScannerTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanModeTest, OneScanGivesOneDocument)
{
    const ScanCase& c = GetParam();
    // test.conf is rewritten before the click, because the backend reads it when SANE starts for
    // this scan.
    saneConfigDir().write("test.conf", std::string(kFastDevice) + c.deviceConfig);
    selectFirstSource();
    bool commandsOffWhileOpen = false;
    QStringList modes;
    // Both dialogs run modally, so their handlers are queued before the click that opens the
    // source dialog; the commands' state is read while the scan dialog is open.
    whenShown<ScanDialog>(form.get(), [&](ScanDialog* d) {
        commandsOffWhileOpen = !scannerCommandsEnabled();
        auto* mode = child<QComboBox>(d, "ComboBox_mode");
        for (int i = 0; i < mode->count(); ++i)
            modes << mode->itemText(i);
        mode->setCurrentText(c.mode);
        child<QSpinBox>(d, "SpinEdit_resolution")->setValue(c.dpi);
        child<QPushButton>(d, "Button_scan")->click();
    });
    form->findChild<QToolButton*>("ToolButton_TWAIN")->click();

    EXPECT_TRUE(commandsOffWhileOpen);
    EXPECT_EQ(modes, (QStringList{"Color", "Gray"}));  // what the test device offers
    EXPECT_TRUE(prompts.messages.empty());
    ASSERT_EQ(form->documents().size(), 1u);
    const mosk::ImageDocument* document = form->documents().front();
    EXPECT_EQ(document->windowTitle().toStdString(), c.caption);
    // A scanned document has never been saved, so it has no base name and no extension.
    EXPECT_EQ(document->baseName(), "");
    EXPECT_EQ(document->extension(), "");
    const common::TNkDIB& image = document->image();
    EXPECT_EQ(image.bitCount(), c.bitCount);
    ASSERT_EQ(image.width(), c.width);
    ASSERT_EQ(image.height(), c.height);
    EXPECT_EQ(image.colorAt(0, 0), 0xFFFFFFu);
    EXPECT_EQ(image.colorAt(c.width - 1, c.height - 1), 0xFFFFFFu);
    if (c.bitCount == 8) {
        // An 8-bit scan gets a grey palette, so index 0x80 holds grey 0x808080.
        EXPECT_EQ(image.palette().at(0x80), 0x808080u);  // gray ramp
    }
    // Once the scan ends the scanner commands are enabled again, and a document exists, so saving
    // and colour reduction are also enabled.
    EXPECT_TRUE(scannerCommandsEnabled());
    EXPECT_TRUE(form->findChild<QToolButton*>("ToolButton_save")->isEnabled());
    EXPECT_TRUE(form->findChild<QAction*>("reducecolor")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Sane, ScanModeTest,
                         ::testing::Values(
                             ScanCase{"Color", "", "Color", 20, 40, 20, 24, "from TWAIN : (40 x 20 x 24)"},
                             ScanCase{"Gray", "", "Gray", 10, 20, 10, 8, "from TWAIN : (20 x 10 x 8)"},
                             // Red, green and blue come as three frames.
                             ScanCase{"ColorInThreePasses", "three-pass true\n", "Color", 10, 20, 10, 24,
                                      "from TWAIN : (20 x 10 x 24)"}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class CancelAt { SourceDialog, ScanDialog, WhileScanning };

// The same names are used for printed values and for the generated test names. The WhileScanning
// case leaves the switch so that every path ends in a return.
const char* cancelPoint(CancelAt at)
{
    switch (at) {
    case CancelAt::SourceDialog: return "InSourceDialog";
    case CancelAt::ScanDialog: return "InScanDialog";
    case CancelAt::WhileScanning: break;
    }
    return "WhileScanning";
}

void PrintTo(CancelAt at, std::ostream* out)
{
    *out << cancelPoint(at);
}

class ScanCancelTest : public ScannerTest, public ::testing::WithParamInterface<CancelAt> {};

TEST_P(ScanCancelTest, LeavesNoDocumentAndTheCommandsOn)
{
    // The slow device pauses while sending, so the scan is still running when the first data shows
    // in the progress bar.
    saneConfigDir().write("test.conf", kSlowDevice);
    bool cancelledWhileScanning = false;
    int progressAtEnd = -1;
    if (GetParam() == CancelAt::SourceDialog) {
        whenShown<ScanSourceDialog>(form.get(), [](ScanSourceDialog* d) {
            child<QPushButton>(d, "Button_cancel")->click();
        });
    } else {
        selectFirstSource();
    }
    if (GetParam() == CancelAt::ScanDialog) {
        whenShown<ScanDialog>(form.get(), [](ScanDialog* d) { child<QPushButton>(d, "Button_cancel")->click(); });
    } else if (GetParam() == CancelAt::WhileScanning) {
        whenShown<ScanDialog>(form.get(), [&](ScanDialog* d) {
            child<QComboBox>(d, "ComboBox_mode")->setCurrentText("Color");
            child<QSpinBox>(d, "SpinEdit_resolution")->setValue(300);
            child<QPushButton>(d, "Button_scan")->click();
            // The device stops: the rest of the image never arrives.
            QObject::connect(d, &QDialog::finished, d, [d, &progressAtEnd] {
                progressAtEnd = child<QProgressBar>(d, "ProgressBar_scan")->value();
            });
            // Cancel once the first data has arrived.
            auto* poll = new QTimer(d);
            QObject::connect(poll, &QTimer::timeout, d, [d, poll, &cancelledWhileScanning] {
                // Polls until the progress bar leaves 0, so the cancel happens after data has
                // started to arrive.
                if (child<QProgressBar>(d, "ProgressBar_scan")->value() == 0)
                    return;
                poll->stop();
                // Records whether the dialog reported a scan in progress at the moment Cancel was
                // clicked.
                cancelledWhileScanning = d->scanning();
                child<QPushButton>(d, "Button_cancel")->click();
            });
            poll->start(5);
        });
    }
    // Uses the menu action, so this path is covered alongside the toolbar button used elsewhere.
    form->findChild<QAction*>("MENUITEM_OPENTWAIN")->trigger();

    if (GetParam() == CancelAt::WhileScanning) {
        EXPECT_TRUE(cancelledWhileScanning);
        // A value above 0 and below 1000 shows that the scan started and did not run to its end.
        EXPECT_GT(progressAtEnd, 0);
        EXPECT_LT(progressAtEnd, 1000);
    }
    EXPECT_TRUE(form->documents().empty());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(scannerCommandsEnabled());
    // No document was created, so saving stays disabled.
    EXPECT_FALSE(form->findChild<QToolButton*>("ToolButton_save")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Sane, ScanCancelTest,
                         ::testing::Values(CancelAt::SourceDialog, CancelAt::ScanDialog, CancelAt::WhileScanning),
                         [](const auto& info) { return std::string(cancelPoint(info.param)); });

TEST_F(ScannerTest, AFailingScanIsReportedWithoutADocument)
{
    // The test backend returns the jammed status on read, and the message has to contain SANE's
    // text for it under the fixed first line.
    saneConfigDir().write("test.conf", std::string(kFastDevice) + "read-status-code \"SANE_STATUS_JAMMED\"\n");
    selectFirstSource();
    whenShown<ScanDialog>(form.get(), [](ScanDialog* d) { child<QPushButton>(d, "Button_scan")->click(); });
    form->ToolButton_TWAINClick();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Scanning failed.\nDocument feeder jammed");
    EXPECT_TRUE(form->documents().empty());
    EXPECT_TRUE(scannerCommandsEnabled());
}

TEST_F(ScannerTest, WithoutScannersOnlyAMessageShows)
{
    // An empty dll.conf loads no backend, so no device is found; the source dialog must never
    // open, and if it did the handler would record it and close it.
    saneConfigDir().write("dll.conf", "");
    bool dialogShown = false;
    whenShown<ScanSourceDialog>(form.get(), [&](ScanSourceDialog* d) {
        dialogShown = true;
        d->reject();
    });
    form->ToolButton_TWAINClick();
    EXPECT_FALSE(dialogShown);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "No scanner was found.");
    EXPECT_TRUE(form->documents().empty());
    EXPECT_TRUE(scannerCommandsEnabled());
}

TEST_F(ScannerTest, AMissingLibraryIsReportedAndNothingElseHappens)
{
    // The fixture's window is destroyed first, so only one window exists when the new one is built
    // with a library name that cannot be loaded.
    form.reset();
    mosk::MoskEnvironment env = testsupport::mainWindowEnvironment(dir, prompts);
    env.scannerLibrary = "libsane-not-installed.so.1";
    form = std::make_unique<MainWindow>(std::move(env));
    form->show();
    bool dialogShown = false;
    whenShown<ScanSourceDialog>(form.get(), [&](ScanSourceDialog* d) {
        dialogShown = true;
        d->reject();
    });
    form->ToolButton_TWAINClick();
    EXPECT_FALSE(dialogShown);
    ASSERT_EQ(prompts.messages.size(), 1u);
    // The library's name must appear in the message together with the load failure; the full text
    // is printed if it does not.
    EXPECT_NE(prompts.messages[0].text.find("libsane-not-installed.so.1 cannot be loaded"), std::string::npos)
        << prompts.messages[0].text;
    EXPECT_TRUE(form->documents().empty());
    EXPECT_TRUE(scannerCommandsEnabled());
    EXPECT_FALSE(form->findChild<QToolButton*>("ToolButton_save")->isEnabled());
}

} // namespace
