// SPDX-License-Identifier: MIT
// Zoom, drag and frame arithmetic of the document view.

#include "mosk/documents/view_geometry.h"

#include <gtest/gtest.h>

using namespace mosk;

TEST(ViewGeometry, ViewLengthsTruncate)
{
    struct Case {
        int image;
        int zoom;
        int view;
    };
    // The view length is image * zoom / 100, truncated: 101 at 67 % is 67.67, so 67; 3 at 10 % is
    // 0.3, so 0.
    const Case cases[] = {{3, 10, 0}, {100, 67, 67}, {101, 67, 67}, {320, 15, 48}, {7, 5000, 350}, {1, 100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image << " at " << c.zoom);
        EXPECT_EQ(viewLength(c.image, c.zoom), c.view);
    }
    // The reverse truncates too: 66 * 100 / 67 is 98.5, so 98.
    EXPECT_EQ(imageCoordinate(66, 67), 98);
    EXPECT_EQ(kZoomTable[kZoomOriginal], 100);
}

TEST(ViewGeometry, DragSelectionModes)
{
    struct Case {
        const char* name;
        DragMode mode;
        int imageW, imageH, zoom;
        ViewPoint anchor, mouse;
        SelectionRect expected;
    };
    // Selections are inclusive image pixels in left, top, right, bottom order, sorted whatever way
    // the drag went. At 200 % view x 21 is pixel 10. A mouse at x 400 or y -9 clamps to 99 and 0.
    // In Square mode the side is the horizontal distance, e.g. 40 from x 10 to 50, laid down or up
    // from the anchor and cut at the last row. In Aspect mode the height follows the width at the
    // image's 2 : 1 ratio.
    const Case cases[] = {
        {"plain, backwards", DragMode::Plain, 100, 100, 100, {50, 40}, {10, 20}, {10, 20, 50, 40}},
        {"plain, beyond the view", DragMode::Plain, 100, 80, 100, {5, 5}, {400, -9}, {5, 0, 99, 5}},
        {"plain at 200%", DragMode::Plain, 100, 100, 200, {21, 21}, {61, 41}, {10, 10, 30, 20}},
        {"shift down", DragMode::Square, 100, 100, 100, {10, 10}, {50, 20}, {10, 10, 50, 50}},
        {"shift up", DragMode::Square, 100, 100, 100, {10, 60}, {50, 20}, {10, 20, 50, 60}},
        {"shift clipped at the bottom", DragMode::Square, 100, 100, 100, {10, 90}, {50, 95}, {10, 90, 50, 99}},
        {"shift on a tall image keeps the top", DragMode::Square, 100, 300, 100, {10, 200}, {60, 250},
         {10, 200, 60, 250}},
        {"ctrl keeps the image aspect", DragMode::Aspect, 200, 100, 100, {0, 0}, {99, 60}, {0, 0, 99, 50}},
        {"ctrl upwards", DragMode::Aspect, 200, 100, 100, {0, 80}, {99, 10}, {0, 31, 99, 80}},
        {"ctrl leftwards", DragMode::Aspect, 200, 100, 100, {120, 0}, {20, 5}, {20, 0, 120, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DragResult r = dragSelection(c.mode, c.anchor, c.mouse, viewLength(c.imageW, c.zoom),
                                           viewLength(c.imageH, c.zoom), c.imageW, c.imageH, c.zoom);
        EXPECT_EQ(r.selection, c.expected);
    }
}

TEST(ViewGeometry, FrameAndSelectionConvertAtEveryZoom)
{
    // Pixels 10 to 29 and 20 to 24 make a 20 x 5 frame at 100 %. At 50 % the height of 5 truncates
    // to 2.
    const SelectionRect s{10, 20, 29, 24};
    EXPECT_EQ(frameForSelection(s, 100), (ViewRect{10, 20, 20, 5}));
    EXPECT_EQ(frameForSelection(s, 200), (ViewRect{20, 40, 40, 10}));
    EXPECT_EQ(frameForSelection(s, 50), (ViewRect{5, 10, 10, 2}));
    // At 100 % and above the frame stands for exactly the pixels it covers.
    for (int zoom : {100, 200, 300, 1000}) {
        SCOPED_TRACE(zoom);
        // Below 100 % truncation can drop a pixel, so the round trip is checked only at 100 % and
        // above.
        EXPECT_EQ(selectionForFrame(frameForSelection(s, zoom), zoom, 64, 64), s);
    }
    // A frame past the image is limited to it.
    EXPECT_EQ(selectionForFrame(ViewRect{50, 0, 40, 10}, 100, 64, 64), (SelectionRect{50, 0, 63, 9}));
}

TEST(ViewGeometry, CaptionsUseTheArrow)
{
    EXPECT_EQ(pointCaption(3, 4), "(3 x 4)");
    // Width and height count both ends: 49 - 10 + 1 is 40.
    EXPECT_EQ(selectionCaption({10, 20, 49, 29}),
              "(10 , 20) \u2192 (49 x 29) = width : 40 , height : 10");
}

TEST(FrameZones, ZonesAndRestrictions)
{
    struct Case {
        int x, y, zone;
    };
    // A 40 x 30 frame with SizeSense 5.
    const Case cases[] = {{2, 2, 6},  {2, 27, 8},  {2, 15, 3},  {37, 2, 5}, {37, 27, 7},
                          {37, 15, 4}, {20, 3, 1}, {20, 26, 2}, {20, 15, 0}};
    // Corners give 6 top-left, 5 top-right, 8 bottom-left and 7 bottom-right. Edges give 1 top, 2
    // bottom, 3 left and 4 right. The inside gives 0, the move zone.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(frameZone(c.x, c.y, 40, 30, 5), c.zone);
    }
    // Without ResizeX a corner falls back to its top or bottom edge and the left edge to a move.
    // Without ResizeY a corner falls back to its side edge and the bottom edge to a move.
    EXPECT_EQ(restrictZone(5, kAllSelOptions & ~ResizeX), 1);
    EXPECT_EQ(restrictZone(8, kAllSelOptions & ~ResizeX), 2);
    EXPECT_EQ(restrictZone(3, kAllSelOptions & ~ResizeX), 0);
    EXPECT_EQ(restrictZone(5, kAllSelOptions & ~ResizeY), 4);
    EXPECT_EQ(restrictZone(8, kAllSelOptions & ~ResizeY), 3);
    EXPECT_EQ(restrictZone(2, kAllSelOptions & ~ResizeY), 0);
    EXPECT_EQ(restrictZone(7, MoveX | MoveY), 0);
}

TEST(FrameDrag, EdgesMovesAndLimits)
{
    FrameLimits limits;
    limits.maxRight = 100;
    limits.maxBottom = 80;
    limits.parentWidth = 100;
    limits.parentHeight = 80;
    struct Case {
        const char* name;
        int zone, dx, dy;
        bool ctrl;
        ViewRect expected;
        ViewPoint anchor;
    };
    // Every case starts from this 40 x 20 frame at 20, 20 with anchor 10, 10.
    const ViewRect start{20, 20, 40, 20};
    // Moves stop inside 100 by 80: x 20 + 90 stops at 60, since 60 + 40 is 100. A top edge dragged
    // down 20 would leave no height, so the frame stays. Bottom and right drags move the anchor by
    // the amount actually applied: a bottom drag of 70 is cut to 40, so the anchor's y goes to 50.
    // With ctrl the frame keeps 2 : 1 and grows about its centre: 60 wide moves x from 20 to 10.
    const Case cases[] = {
        {"move", 0, 5, -3, false, {25, 17, 40, 20}, {10, 10}},
        {"move stops at the limits", 0, 90, 90, false, {60, 60, 40, 20}, {10, 10}},
        {"move stops at the origin", 0, -90, -90, false, {0, 0, 40, 20}, {10, 10}},
        {"top edge up", 1, 0, -5, false, {20, 15, 40, 25}, {10, 10}},
        {"top edge past the minimum height does nothing", 1, 0, 20, false, start, {10, 10}},
        {"top edge limited to MinTop", 1, 0, -50, false, {20, 0, 40, 40}, {10, 10}},
        {"bottom edge moves the anchor", 2, 0, 6, false, {20, 20, 40, 26}, {10, 16}},
        {"bottom edge limited to MaxBottom", 2, 0, 70, false, {20, 20, 40, 60}, {10, 50}},
        {"right edge", 4, 7, 0, false, {20, 20, 47, 20}, {17, 10}},
        {"left edge", 3, -4, 0, false, {16, 20, 44, 20}, {10, 10}},
        {"corner top-left", 6, -2, -3, false, {18, 17, 42, 23}, {10, 10}},
        {"ctrl bottom keeps aspect centred", 2, 0, 10, true, {10, 20, 60, 30}, {10, 20}},
        {"ctrl right keeps aspect centred", 4, 10, 0, true, {20, 18, 50, 25}, {20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, because dragFrame changes frame and anchor in place.
        ViewRect frame = start;
        ViewPoint anchor{10, 10};
        dragFrame(frame, anchor, c.zone, c.dx, c.dy, c.ctrl, limits);
        EXPECT_EQ(frame, c.expected);
        EXPECT_EQ(anchor, c.anchor);
    }
}
