// SPDX-License-Identifier: MIT
// The Area dialog's arithmetic: opening values, fitting an axis, the change
// rules with and without a fixed aspect ratio, and the rectangle OK makes.

#include "mosk/documents/area_fitting.h"

#include <gtest/gtest.h>

#include <ostream>

namespace mosk {
// These overloads sit in namespace mosk so gtest finds them by argument-dependent lookup. Failing
// EXPECT_EQs then print edges and sizes instead of raw bytes. The order is left, right, top,
// bottom, width, height, the same order as AreaEdits' brace initialisers below.
static void PrintTo(const AreaEdits& e, std::ostream* out)
{
    *out << "L" << e.left << " R" << e.right << " T" << e.top << " B" << e.bottom << " W" << e.width << " H"
         << e.height;
}
static void PrintTo(const SelectionRect& r, std::ostream* out)
{
    *out << "(" << r.left << ", " << r.top << ") - (" << r.right << ", " << r.bottom << ")";
}
} // namespace mosk

namespace {

using mosk::AreaEdits;
using mosk::AreaState;
using mosk::SelectionRect;

// Sets `fixedAspect` before `prepareArea` runs. A default-constructed `SelectionRect` counts as
// "none", and the dialog then opens on the whole image.
AreaState opened(int w, int h, SelectionRect selection, bool fixed)
{
    AreaState state;
    state.fixedAspect = fixed;
    mosk::prepareArea(state, w, h, selection, !selection.isNone());
    return state;
}

// Only exact halves go to the even neighbour: 2.5 and 1.5 both give 2, and -3.5 gives -4.
// 239.9999999 is not a half and rounds to the nearest value, 240.
TEST(AreaFittingTest, RoundHalfEvenGoesToTheEvenNeighbour)
{
    const std::pair<long double, double> cases[] = {{0.5L, 0}, {1.5L, 2},   {2.5L, 2},      {-2.5L, -2},
                                                    {-3.5L, -4}, {2.4999L, 2}, {239.9999999L, 240}, {7, 7}};
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(static_cast<double>(in));
        EXPECT_EQ(mosk::roundHalfEven(in), out);
    }
}

// `SelectionRect` is given as left, top, right, bottom, with inclusive edges. The "selection" case
// gives width 109 - 10 + 1 = 100 and height 69 - 20 + 1 = 50, so the aspect is 100 / 50 = 2. A
// selection dragged up and to the left is put in order first, so it gives the same values.
TEST(AreaFittingTest, OpeningTakesTheSelectionOrTheWholeImage)
{
    struct Case {
        const char* what;
        int w, h;
        SelectionRect selection;
        AreaEdits expected;
        long double aspect;
    };
    const Case cases[] = {
        {"no selection", 640, 480, {}, {0, 639, 0, 479, 640, 480}, 640.0L / 480.0L},
        {"selection", 640, 480, {10, 20, 109, 69}, {10, 109, 20, 69, 100, 50}, 2.0L},
        {"one pixel high", 640, 480, {5, 7, 24, 7}, {5, 24, 7, 7, 20, 1}, 20.0L},
        {"dragged up and to the left", 640, 480, {109, 69, 10, 20}, {10, 109, 20, 69, 100, 50}, 2.0L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AreaState state = opened(c.w, c.h, c.selection, true);
        EXPECT_EQ(state.edits, c.expected);
        EXPECT_EQ(state.aspect, c.aspect);
        // The limits are the last pixel indices, one less than the image size.
        EXPECT_EQ(state.maxRight, c.w - 1);
        EXPECT_EQ(state.maxBottom, c.h - 1);
    }
}

// A zero or negative size never becomes the ratio: the 640 / 480 ratio survives each case. With
// it, height 120 still gives width 120 * 4 / 3 = 160. A valid 300 x 100 then sets the ratio to 3.
TEST(AreaFittingTest, ZeroSizesLeaveTheAspectRatioAsItWas)
{
    AreaState state = opened(640, 480, {}, true);
    mosk::prepareArea(state, 10, 0, {}, false);
    EXPECT_EQ(state.aspect, 640.0L / 480.0L);

    state = opened(640, 480, {}, true);
    state.edits.width = 0;
    mosk::widthChanged(state);
    EXPECT_EQ(state.edits.height, 0);
    for (double width : {0.0, -3.0}) {
        SCOPED_TRACE(width);
        state.edits.width = width;
        mosk::fixAspectTicked(state);
        EXPECT_EQ(state.aspect, 640.0L / 480.0L);
    }
    state.edits.height = 120;
    mosk::heightChanged(state);
    EXPECT_EQ(state.edits.width, 160);

    state.edits.width = 300;
    state.edits.height = 100;
    mosk::fixAspectTicked(state);
    EXPECT_EQ(state.aspect, 3.0L);
}

enum class Edited { Width, Height, Left, Right, Top, Bottom };

// One case: open the dialog on `start`, type `typed` into the `edited` box, run that box's change
// handler, and compare all six values.
struct ChangeCase {
    const char* what;
    int w, h;
    SelectionRect start;  // none: the whole image
    bool fixed;
    Edited edited;
    double typed;
    AreaEdits expected;
};

// Gives gtest the case's text, so a failing parameter is reported by its description.
void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.what;
}

class AreaChangeTest : public testing::TestWithParam<ChangeCase> {};

TEST_P(AreaChangeTest, KeepsTheSixValuesConsistent)
{
    const ChangeCase& c = GetParam();
    AreaState state = opened(c.w, c.h, c.start, c.fixed);
    // Taken after opening, so the check below shows the change handlers never touch the ratio.
    const long double aspect = state.aspect;
    switch (c.edited) {
    case Edited::Width:
        state.edits.width = c.typed;
        mosk::widthChanged(state);
        break;
    case Edited::Height:
        state.edits.height = c.typed;
        mosk::heightChanged(state);
        break;
    case Edited::Left:
        state.edits.left = c.typed;
        mosk::leftChanged(state);
        break;
    case Edited::Right:
        state.edits.right = c.typed;
        mosk::rightChanged(state);
        break;
    case Edited::Top:
        state.edits.top = c.typed;
        mosk::topChanged(state);
        break;
    case Edited::Bottom:
        state.edits.bottom = c.typed;
        mosk::bottomChanged(state);
        break;
    }
    EXPECT_EQ(state.edits, c.expected);
    EXPECT_EQ(state.aspect, aspect) << "editing never changes the ratio";
}

// Worked examples. For "whole image, width 320 fixed", right stays at 639, so left becomes 639 -
// 320 + 1 = 320. Height is 320 / (4/3) = 240, so top becomes 479 - 240 + 1 = 240. For "growth past
// the image", 700 more columns meet 440 of room: right goes to 639 and left goes 260 down to -160,
// so edges may leave the image here. For "right below left", right 150 drags left down to 150,
// giving width 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, AreaChangeTest,
    testing::Values(
        // Far edges at the image edge: the near edges move.
        ChangeCase{"whole image, width 320 fixed", 640, 480, {}, true, Edited::Width, 320, {320, 639, 240, 479, 320, 240}},
        // Room on the right and below: the far edges move.
        ChangeCase{"square, width 150 fixed", 640, 480, {0, 0, 99, 99}, true, Edited::Width, 150, {0, 149, 0, 149, 150, 150}},
        ChangeCase{"square, height 200 fixed", 640, 480, {0, 0, 99, 99}, true, Edited::Height, 200, {0, 199, 0, 199, 200, 200}},
        ChangeCase{"shrinking from the right", 640, 480, {100, 0, 199, 99}, false, Edited::Width, 50, {100, 149, 0, 99, 50, 100}},
        // Less room than growth: the far edge stops at the edge, the near one takes the rest.
        ChangeCase{"room 440 for 500 more", 640, 480, {100, 0, 199, 99}, false, Edited::Width, 600, {40, 639, 0, 99, 600, 100}},
        ChangeCase{"growth past the image", 640, 480, {100, 0, 199, 99}, false, Edited::Width, 800, {-160, 639, 0, 99, 800, 100}},
        ChangeCase{"height alone when free", 640, 480, {0, 100, 99, 199}, false, Edited::Height, 50, {0, 99, 100, 149, 100, 50}},
        // width / aspect with halves to even: 5 / 2 = 2.5 -> 2, 7 / 2 = 3.5 -> 4.
        ChangeCase{"ratio 2, width 5", 100, 100, {0, 0, 1, 0}, true, Edited::Width, 5, {0, 4, 0, 1, 5, 2}},
        ChangeCase{"ratio 2, width 7", 100, 100, {0, 0, 1, 0}, true, Edited::Width, 7, {0, 6, 0, 3, 7, 4}},
        ChangeCase{"ratio 1/2, height 5", 100, 100, {0, 0, 0, 1}, true, Edited::Height, 5, {0, 1, 0, 4, 2, 5}},
        ChangeCase{"right below left", 640, 480, {200, 10, 299, 109}, false, Edited::Right, 150, {150, 150, 10, 109, 1, 100}},
        ChangeCase{"right below left, fixed", 640, 480, {}, true, Edited::Right, -5, {-5, -5, 479, 479, 1, 1}},
        ChangeCase{"left past right", 640, 480, {200, 10, 299, 109}, false, Edited::Left, 350, {350, 350, 10, 109, 1, 100}},
        ChangeCase{"left inside", 640, 480, {200, 10, 299, 109}, false, Edited::Left, 250, {250, 299, 10, 109, 50, 100}},
        ChangeCase{"right outward, fixed", 640, 480, {0, 0, 99, 99}, true, Edited::Right, 149, {0, 149, 0, 149, 150, 150}},
        ChangeCase{"bottom above top", 640, 480, {10, 200, 109, 299}, false, Edited::Bottom, 150, {10, 109, 150, 150, 100, 1}},
        ChangeCase{"top past bottom", 640, 480, {10, 200, 109, 299}, false, Edited::Top, 400, {10, 109, 400, 400, 100, 1}},
        // 380 * 4/3 = 506.67 -> 507; the right edge is at the image edge.
        ChangeCase{"top moved, fixed", 640, 480, {}, true, Edited::Top, 100, {133, 639, 100, 479, 507, 380}}));

// Unlike `roundHalfEven`, OK rounds halves upward: 2.5 gives 3, 0.5 gives 1, and 1.5 gives 2. It
// orders swapped edges and clamps each edge to 0..639 and 0..479. A rectangle lying wholly right
// of the image therefore shrinks to the single column 639 rather than vanishing.
TEST(AreaFittingTest, OkOrdersRoundsAndLimitsToTheImage)
{
    struct Case {
        const char* what;
        AreaEdits edits;
        SelectionRect expected;
    };
    const Case cases[] = {
        {"as edited", {10, 109, 20, 69, 100, 50}, {10, 20, 109, 69}},
        {"swapped edges", {109, 10, 69, 20, 0, 0}, {10, 20, 109, 69}},
        {"halves round up", {2.5, 3.49, 0.5, 1.5, 0, 0}, {3, 1, 3, 2}},
        {"past the image", {-60, 700, -0.4, 480, 0, 0}, {0, 0, 639, 479}},
        {"entirely right of it", {700, 800, 10, 10, 0, 0}, {639, 10, 639, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mosk::areaSelection(c.edits, 640, 480), c.expected);
    }
}

} // namespace
