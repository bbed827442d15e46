// SPDX-License-Identifier: MIT
// The Area dialog driven through its controls: opening values, typed edits
// with and without the fixed ratio, the persisting check box, OK and Cancel.

#include "common_qt/pb_super_spin.h"
#include "mosk/documents/qt_area_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <stdexcept>
#include <string>

using mosk::AreaDialog;

namespace mosk {
// Lets gtest print a SelectionRect as "(left, top) - (right, bottom)" when an EXPECT_EQ fails. It
// sits in namespace mosk so argument-dependent lookup finds it.
static void PrintTo(const SelectionRect& r, std::ostream* out)
{
    *out << "(" << r.left << ", " << r.top << ") - (" << r.right << ", " << r.bottom << ")";
}
} // namespace mosk

namespace {

using mosk::SelectionRect;

// Finds a control by its object name and throws when it is absent. A renamed control then fails
// the test with the missing name instead of dereferencing null.
template <class T>
T* child(const QObject& root, const char* name)
{
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control ") + name);
    return found;
}

// left, right, top, bottom, width, height
using Values = std::array<double, 6>;
// The object names are in the same order as the Values fields. values() reads through this list
// and the width test loops over it.
constexpr const char* kSpins[] = {"PBSuperSpin_left", "PBSuperSpin_right", "PBSuperSpin_top",
                                  "PBSuperSpin_bottom", "PBSuperSpin_width", "PBSuperSpin_height"};

// Reads all six editors into one array, so a whole dialog state is checked with a single
// EXPECT_EQ.
Values values(const AreaDialog& form)
{
    Values v{};
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = child<TPBSuperSpin>(form, kSpins[i])->value();
    return v;
}

// Types into an editor as a user does and ends with Enter, which also
// presses OK when the dialog is shown.
void type(AreaDialog& form, const char* spinName, const QString& text)
{
    auto* spin = child<TPBSuperSpin>(form, spinName);
    // Selecting everything and deleting it empties the editor first, so the typed text replaces
    // the old value instead of being inserted into it.
    spin->selectAll();
    QTest::keyClick(spin, Qt::Key_Delete);
    QTest::keyClicks(spin, text);
    QTest::keyClick(spin, Qt::Key_Enter);
}

TEST(AreaDialogTest, OpensOnTheWholeImageWithoutASelection)
{
    AreaDialog form;
    form.prepare(640, 480, SelectionRect{}, false);
    // Edges are inclusive pixel indices, so the whole 640 x 480 image is 0..639 by 0..479. Width
    // is right - left + 1 = 640.
    EXPECT_EQ(values(form), (Values{0, 639, 0, 479, 640, 480}));
    EXPECT_EQ(child<QLabel>(form, "Label_OriginalWidth")->text(), "max : 640");
    EXPECT_EQ(child<QLabel>(form, "Label_OriginalHight")->text(), "max : 480");
    // The edge editors stop at the last pixel index (639, 479), while width and height stop at the
    // full size (640, 480).
    const std::pair<const char*, double> maxima[] = {{"PBSuperSpin_left", 639},  {"PBSuperSpin_right", 639},
                                                     {"PBSuperSpin_top", 479},   {"PBSuperSpin_bottom", 479},
                                                     {"PBSuperSpin_width", 640}, {"PBSuperSpin_height", 480}};
    for (const auto& [name, max] : maxima) {
        SCOPED_TRACE(name);
        EXPECT_EQ(child<TPBSuperSpin>(form, name)->minValue(), 0);
        EXPECT_EQ(child<TPBSuperSpin>(form, name)->maxValue(), max);
    }
    // A fresh dialog starts with the fixed-ratio box ticked.
    EXPECT_TRUE(child<QCheckBox>(form, "CheckBox_fixAspectRate")->isChecked());
    EXPECT_EQ(child<QCheckBox>(form, "CheckBox_fixAspectRate")->text(), "Fix Aspect Rate.");

    // The dialog is shown first so that OK accepts and hides it as it would for a user.
    form.show();
    child<QPushButton>(form, "Button_OK")->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.selectedArea(), (SelectionRect{0, 0, 639, 479}));
}

TEST(AreaDialogTest, TypedWidthWithFixedRatioAndEnterSelectsTheFittedArea)
{
    AreaDialog form;
    form.prepare(640, 480, SelectionRect{}, false);
    form.show();
    type(form, "PBSuperSpin_width", QStringLiteral("320"));
    // With the 640:480 ratio fixed, a width of 320 gives a height of 240. Right and bottom stay
    // where they were, so left = 639 - 320 + 1 = 320 and top = 479 - 240 + 1 = 240.
    EXPECT_EQ(values(form), (Values{320, 639, 240, 479, 320, 240}));
    // The Enter sent by type() pressed OK, so the dialog is already hidden and accepted.
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.selectedArea(), (SelectionRect{320, 240, 639, 479}));
}

TEST(AreaDialogTest, TypedEdgesCountWhenComplete)
{
    struct Case {
        const char* spin;
        const char* typed;
        Values expected;
    };
    // Every case starts from the 100 x 100 area 200..299 by 10..109. Right 150 lies left of left,
    // so left follows it and the width is 1. Right 250 gives 250 - 200 + 1 = 51. Bottom 15 gives
    // 15 - 10 + 1 = 6. Width 1000 leaves right at 639 and left at 639 - 1000 + 1 = -360, outside
    // the image, and the editors keep that value.
    const Case cases[] = {
        {"PBSuperSpin_right", "150", {150, 150, 10, 109, 1, 100}},
        {"PBSuperSpin_right", "250", {200, 250, 10, 109, 51, 100}},
        {"PBSuperSpin_left", "350", {350, 350, 10, 109, 1, 100}},
        {"PBSuperSpin_bottom", "15", {200, 299, 10, 15, 100, 6}},
        {"PBSuperSpin_width", "1000", {-360, 639, 10, 109, 1000, 100}},
    };
    AreaDialog form;
    // The check box keeps its state across prepare(), so unticking it once makes every case below
    // run with a free ratio.
    child<QCheckBox>(form, "CheckBox_fixAspectRate")->setChecked(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spin) + " " + c.typed);
        // Preparing again for each case makes every edit start from the same area.
        form.prepare(640, 480, SelectionRect{200, 10, 299, 109}, true);
        type(form, c.spin, QString::fromLatin1(c.typed));
        EXPECT_EQ(values(form), c.expected);
    }
}

TEST(AreaDialogTest, OkRefusesAnAreaPastTheImageAndSaysWhy)
{
    AreaDialog form;
    child<QCheckBox>(form, "CheckBox_fixAspectRate")->setChecked(false);
    form.prepare(640, 480, SelectionRect{100, 0, 199, 99}, true);
    form.show();
    auto* message = child<QLabel>(form, "Label_message");
    EXPECT_FALSE(message->isVisible());
    // After width 800 the editors hold right 639 and left 639 - 800 + 1 = -160. OK then refuses,
    // names the first edge out of range and keeps the dialog open.
    type(form, "PBSuperSpin_width", QStringLiteral("800"));  // Enter presses OK
    EXPECT_EQ(child<TPBSuperSpin>(form, "PBSuperSpin_left")->value(), -160) << "the editor keeps it";
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text().toStdString(), "The area must lie inside the image (640 x 480): left is -160, not 0 to 639.");
    EXPECT_EQ(form.selectedArea(), (SelectionRect{})) << "nothing taken";

    child<TPBSuperSpin>(form, "PBSuperSpin_left")->setValue(0);
    child<TPBSuperSpin>(form, "PBSuperSpin_bottom")->setValue(480.4);  // rounds to 480
    child<QPushButton>(form, "Button_OK")->click();
    EXPECT_EQ(message->text().toStdString(), "The area must lie inside the image (640 x 480): bottom is 480, not 0 to 479.");
    // 479.4 ends as 479, the last row, so every edge is inside the image. OK now accepts the area
    // 0, 0, 639, 479 and hides the dialog.
    child<TPBSuperSpin>(form, "PBSuperSpin_bottom")->setValue(479.4);
    child<QPushButton>(form, "Button_OK")->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.selectedArea(), (SelectionRect{0, 0, 639, 479}));

    // A new prepare() hides the refusal message from the previous use.
    form.prepare(640, 480, SelectionRect{}, false);
    EXPECT_FALSE(message->isVisible()) << "a new use starts without it";
}

TEST(AreaDialogTest, CancelKeepsTheLastResult)
{
    AreaDialog form;
    // The first use is accepted with 1, 2, 3, 4 so that the cancelled second use has an earlier
    // result to keep.
    form.prepare(100, 50, SelectionRect{1, 2, 3, 4}, true);
    form.show();
    child<QPushButton>(form, "Button_OK")->click();
    ASSERT_EQ(form.selectedArea(), (SelectionRect{1, 2, 3, 4}));

    form.prepare(100, 50, SelectionRect{}, false);
    form.show();
    child<TPBSuperSpin>(form, "PBSuperSpin_left")->setValue(30);
    child<QPushButton>(form, "Button_cancel")->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(form.selectedArea(), (SelectionRect{1, 2, 3, 4}));
}

TEST(AreaDialogTest, RatioComesFromTheOpeningAreaAndFromTicking)
{
    AreaDialog form;
    auto* fix = child<QCheckBox>(form, "CheckBox_fixAspectRate");

    // The area 5..24 by 7..7 is 20 pixels wide and 1 high, so the ratio is 20 / 1.
    form.prepare(640, 480, SelectionRect{5, 7, 24, 7}, true);
    EXPECT_EQ(form.aspect(), 20.0L) << "one pixel high";

    fix->setChecked(false);
    form.prepare(640, 480, SelectionRect{0, 0, 99, 99}, true);
    // With the ratio free, typing a width moves only the right edge.
    type(form, "PBSuperSpin_width", QStringLiteral("300"));
    EXPECT_EQ(values(form), (Values{0, 299, 0, 99, 300, 100})) << "free ratio";

    fix->setChecked(true);
    // Ticking the box takes the ratio from the editors: 300 / 100 = 3.
    EXPECT_EQ(form.aspect(), 3.0L) << "taken from the editors when ticked";
    type(form, "PBSuperSpin_height", QStringLiteral("50"));
    // With ratio 3, a height of 50 gives a width of 150, so right is 149 and bottom is 49.
    EXPECT_EQ(values(form), (Values{0, 149, 0, 49, 150, 50}));

    // With the height editor at 0, re-ticking the box does not recompute the ratio, and the
    // earlier 3 remains.
    child<TPBSuperSpin>(form, "PBSuperSpin_height")->setValue(0);
    fix->setChecked(false);
    fix->setChecked(true);
    EXPECT_EQ(form.aspect(), 3.0L) << "a height of 0 leaves it";

    fix->setChecked(false);
    form.prepare(640, 480, SelectionRect{}, false);
    EXPECT_FALSE(fix->isChecked()) << "the check box keeps its state";
}

} // namespace

namespace {

// Every box shows the largest value it can hold in full: after a small
// picture, a 16384-pixel one widens the boxes.
TEST(AreaDialogTest, BoxesAreWideEnoughForTheirLargestValue)
{
    // A small image is laid out and painted first, then the same dialog is prepared for 16384 x
    // 16384. The check is therefore that the boxes widen, not only their first size.
    AreaDialog form;
    form.prepare(20, 10, SelectionRect{}, false);
    form.show();
    QApplication::processEvents();
    form.prepare(16384, 16384, SelectionRect{}, false);
    QApplication::processEvents();
    for (const char* name : kSpins) {
        SCOPED_TRACE(name);
        auto* spin = child<TPBSuperSpin>(form, name);
        // The spin box shows its text through an inner QLineEdit. That editor's width is compared
        // with the advance of "16384" in the editor's own font.
        const QLineEdit* editor = spin->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        const int needed = editor->fontMetrics().horizontalAdvance(QStringLiteral("16384"));
        EXPECT_GE(editor->width(), needed);
    }
}

} // namespace
