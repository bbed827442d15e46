// SPDX-License-Identifier: MIT
// TPBSuperSpin: values set by the program or typed are kept outside the
// limits, while the editor's own stepping keeps to them.

#include "common_qt/pb_super_spin.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

// Tests of TPBSuperSpin drive the widget through setValue, stepBy, simulated keys and typed text,
// then check value(), the text of its line edit and the valueChanged signal. SpinSetup and apply()
// set the range, decimals, increment and wrapping before the value, so a case can start from a
// value outside the range. The step and typing tests build a fresh widget for each case, while the
// arrow-key test reuses one widget and resets its value before every key.
struct SpinSetup {
    double min, max, value;
    int decimals = 0;
    double increment = 1;
    bool wrap = false;
};

// The value goes in last, after range, decimals, increment and wrapping, so each case's starting
// value sits on a fully configured widget.
void apply(TPBSuperSpin& spin, const SpinSetup& s)
{
    spin.setRange(s.min, s.max);
    spin.setDecimals(s.decimals);
    spin.setIncrement(s.increment);
    spin.setWrapping(s.wrap);
    spin.setValue(s.value);
}

// The text comes from the child QLineEdit, so it is what the user sees rather than value().
QString shownText(TPBSuperSpin& spin)
{
    return spin.findChild<QLineEdit*>()->text();
}

TEST(PBSuperSpinTest, ProgramValuesOutsideTheLimitsAreKept)
{
    TPBSuperSpin spin;
    apply(spin, {0, 639, 0});
    // The spy starts after the initial value of 0, so it counts only the three changes made in the
    // loop.
    QSignalSpy changed(&spin, &TPBSuperSpin::valueChanged);
    for (double v : {700.0, -60.0, 2.5}) {
        SCOPED_TRACE(v);
        spin.setValue(v);
        EXPECT_EQ(spin.value(), v);
    }
    EXPECT_EQ(changed.count(), 3);
    spin.setValue(2.5);
    EXPECT_EQ(changed.count(), 3) << "no signal for the same value";

    // 700 is outside both ranges. Shrinking the range to 0..10 must neither clamp it nor change
    // the text shown.
    spin.setValue(700);
    spin.setRange(0, 10);
    EXPECT_EQ(spin.value(), 700) << "new limits leave the value alone";
    EXPECT_EQ(shownText(spin), "700");
}

TEST(PBSuperSpinTest, StepsKeepToTheLimits)
{
    struct Case {
        const char* what;
        SpinSetup setup;
        int steps;
        double expected;
    };
    // Setups list min, max, value, then decimals, increment and wrap. With wrapping, 9 stepped up
    // 3 times stops at 10, and only a step taken at the end itself wraps: 10 up gives 0 and 0 down
    // gives 10. From outside the range a step toward it lands on the limit it crosses, so 700 down
    // gives 639 and -60 up gives 0. With min 5 above max 4, a step leaves 7 unchanged.
    const Case cases[] = {
        {"inside", {0, 639, 5}, 1, 6},
        {"to the top", {0, 639, 638}, 5, 639},
        {"above the top, down", {0, 639, 700}, -1, 639},
        {"below the bottom, up", {0, 639, -60}, 1, 0},
        {"to the bottom", {0, 10, 3}, -10, 0},
        {"wrap: up to the end first", {0, 10, 9, 0, 1, true}, 3, 10},
        {"wrap: up from the end", {0, 10, 10, 0, 1, true}, 1, 0},
        {"wrap: down from the start", {0, 10, 0, 0, 1, true}, -1, 10},
        {"decimals, step 0.01", {0, 1, 0.4, 2, 0.01}, 1, 0.41},
        {"decimals, ten steps", {0, 1, 0.4, 2, 0.01}, 10, 0.5},
        {"no range", {5, 4, 7}, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPBSuperSpin spin;
        apply(spin, c.setup);
        spin.stepBy(c.steps);
        // Double comparison with tolerance, because 0.4 plus ten steps of 0.01 is not exact in
        // binary.
        EXPECT_DOUBLE_EQ(spin.value(), c.expected);
    }
}

TEST(PBSuperSpinTest, ArrowKeysStepOnlyTowardsTheRange)
{
    struct Case {
        const char* what;
        double value;
        Qt::Key key;
        double expected;
    };
    // The range is 0..10. A key that would move further from the range does nothing: Up at 700
    // stays at 700, while Down from 700 lands on the top, 10. Page Up from 2 also ends at the top.
    const Case cases[] = {
        {"up inside", 5, Qt::Key_Up, 6},         {"down inside", 5, Qt::Key_Down, 4},
        {"up at the top", 10, Qt::Key_Up, 10},   {"up above the top", 700, Qt::Key_Up, 700},
        {"down above the top", 700, Qt::Key_Down, 10}, {"page up", 2, Qt::Key_PageUp, 10},
        {"down at the bottom", 0, Qt::Key_Down, 0},
    };
    TPBSuperSpin spin;
    spin.setRange(0, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spin.setValue(c.value);
        QTest::keyClick(&spin, c.key);
        EXPECT_EQ(spin.value(), c.expected);
    }
}

TEST(PBSuperSpinTest, TypedValuesAreTakenOutsideTheLimits)
{
    struct Case {
        const char* what;
        int decimals;
        bool roundTyped;
        const char* typed;
        double value;
        const char* shown;
    };
    // With roundTyped, the typed number is rounded to the decimals with halves going away from
    // zero, so -0.25 becomes -0.3. Without it, 0.456 is kept as the value while the text still
    // shows 0.46. The letter in "1x2" is refused, giving 12. Empty text or a lone "-" keeps 3.25,
    // which is shown as "3" with no decimals.
    const Case cases[] = {
        {"above the top", 0, true, "900", 900, "900"},
        {"negative", 0, true, "-12", -12, "-12"},
        {"letters refused", 0, true, "1x2", 12, "12"},
        {"rounded to the decimals", 2, true, "0.456", 0.46, "0.46"},
        {"half away from zero", 1, true, "-0.25", -0.3, "-0.3"},
        {"taken as typed", 2, false, "0.456", 0.456, "0.46"},
        {"nothing typed keeps the value", 0, true, "", 3.25, "3"},
        {"a lone sign keeps the value", 0, false, "-", 3.25, "3"},
    };
    // Every case runs twice: with keyboard tracking, where typing may change the value at once,
    // and without it, where the value must stay 3.25 until Enter.
    for (const bool tracking : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (tracking ? ", tracking" : ", on Enter"));
            TPBSuperSpin spin;
            spin.setRange(0, 10);
            spin.setDecimals(c.decimals);
            spin.setRoundTypedValues(c.roundTyped);
            spin.setKeyboardTracking(tracking);
            spin.setValue(3.25);
            QSignalSpy changed(&spin, &TPBSuperSpin::valueChanged);
            // Select everything and delete it, so the typed text replaces the shown "3" instead of
            // being added to it.
            spin.selectAll();
            QTest::keyClick(&spin, Qt::Key_Delete);
            QTest::keyClicks(&spin, QString::fromLatin1(c.typed));
            if (!tracking) {
                EXPECT_EQ(spin.value(), 3.25) << "taken on Enter";
            }
            QTest::keyClick(&spin, Qt::Key_Enter);
            EXPECT_DOUBLE_EQ(spin.value(), c.value);
            EXPECT_EQ(shownText(spin), c.shown);
            if (!tracking) {
                // Without tracking, Enter gives exactly one signal, or none when the typed text
                // leaves the value at 3.25.
                EXPECT_EQ(changed.count(), c.value == 3.25 ? 0 : 1);
            }
            // With rounding off, "0.456" shows 0.46; a second Enter must still leave the value at
            // 0.456.
            QTest::keyClick(&spin, Qt::Key_Enter);
            EXPECT_DOUBLE_EQ(spin.value(), c.value) << "the shown text is not read back";
        }
    }
}

} // namespace
