// SPDX-License-Identifier: MIT
#include "mosk/documents/area_fitting.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace mosk {

namespace {

// Takes the ratio only when it is a usable one, so that a size of 0 (or a
// negative typed size) never makes it zero, negative or infinite.
void takeAspect(AreaState& state, long double width, long double height)
{
    // The quotient is checked as well, since dividing a huge width by a tiny height in long double
    // can still overflow to infinity.
    if (width > 0 && height > 0 && std::isfinite(width / height))
        state.aspect = width / height;
}

// One axis: near/far edge, its length value and the far edge's maximum.
void fitAxis(double& nearEdge, double& farEdge, double length, double maxFar)
{
    // Room is what is left before the far edge reaches its maximum; grow is how much the length
    // exceeds the current span, and it is negative when shrinking. Example: maxFar 99, edges
    // 10..39 (span 30), length 50: grow 20 fits in room 60, so far becomes 59. With length 100,
    // grow 70 exceeds room 60, so near becomes 0 and far becomes 99.
    const double room = maxFar - farEdge;
    if (room > 0) {
        const double grow = length - (farEdge - nearEdge + 1);
        if (room < grow) {
            nearEdge = roundHalfEven(static_cast<long double>(nearEdge) - (grow - room));
            farEdge = maxFar;
        } else {
            farEdge = roundHalfEven(static_cast<long double>(farEdge) + grow);
        }
    } else {
        // With the far edge at or past its maximum, it stays where it is and the near edge is
        // placed from it, e.g. far 99 and length 40 give near 60.
        nearEdge = roundHalfEven(static_cast<long double>(farEdge) - length + 1);
    }
}

double heightFromWidth(const AreaState& state)
{
    // The division cannot fail because aspect is kept finite and above 0; aspect 4/3 and width 400
    // give height 300.
    return roundHalfEven(static_cast<long double>(state.edits.width) / state.aspect);
}

double widthFromHeight(const AreaState& state)
{
    return roundHalfEven(static_cast<long double>(state.edits.height) * state.aspect);
}

std::int32_t roundHalfUp(double value)
{
    const double rounded = std::trunc(value + 0.5);
    // The value is clamped to the int32 range before the cast, so a huge typed value cannot
    // overflow the conversion; 2.5 gives 3, -0.7 gives 0.
    return static_cast<std::int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

} // namespace


void prepareArea(AreaState& state, int imageWidth, int imageHeight, const SelectionRect& selection,
                 bool hasSelection)
{
    state.maxRight = imageWidth - 1;
    state.maxBottom = imageHeight - 1;
    // A selection dragged up or to the left has its corners the other way.
    SelectionRect r{std::min(selection.left, selection.right), std::min(selection.top, selection.bottom),
                    std::max(selection.left, selection.right), std::max(selection.top, selection.bottom)};
    if (!hasSelection)
        r = SelectionRect{0, 0, imageWidth - 1, imageHeight - 1};
    AreaEdits& e = state.edits;
    e.left = r.left;
    e.right = r.right;
    e.top = r.top;
    e.bottom = r.bottom;
    // This is computed in double so a rectangle spanning the whole int range cannot overflow. A
    // 0-wide image gives 0 here, and takeAspect then leaves the ratio as it was.
    e.width = double(r.right) - r.left + 1;
    e.height = double(r.bottom) - r.top + 1;
    takeAspect(state, e.width, e.height);
}

void fitHorizontal(AreaState& state)
{
    fitAxis(state.edits.left, state.edits.right, state.edits.width, state.maxRight);
}

void fitVertical(AreaState& state)
{
    fitAxis(state.edits.top, state.edits.bottom, state.edits.height, state.maxBottom);
}

void widthChanged(AreaState& state)
{
    // The height follows first and is fitted vertically; then the edited width is fitted
    // horizontally.
    if (state.fixedAspect) {
        state.edits.height = heightFromWidth(state);
        fitVertical(state);
    }
    fitHorizontal(state);
}

void heightChanged(AreaState& state)
{
    if (state.fixedAspect) {
        state.edits.width = widthFromHeight(state);
        fitHorizontal(state);
    }
    fitVertical(state);
}

void leftChanged(AreaState& state)
{
    AreaEdits& e = state.edits;
    // The right edge is pulled up to the left so the width never drops below 1; the edited edges
    // themselves are not refitted.
    if (e.right < e.left)
        e.right = e.left;
    e.width = e.right - e.left + 1;
    if (state.fixedAspect) {
        e.height = heightFromWidth(state);
        fitVertical(state);
    }
}

void rightChanged(AreaState& state)
{
    if (state.edits.right < state.edits.left)
        state.edits.left = state.edits.right;
    // Left is pushed down to the edited right, then leftChanged's width and aspect handling is
    // reused.
    leftChanged(state);
}

void topChanged(AreaState& state)
{
    AreaEdits& e = state.edits;
    if (e.bottom < e.top)
        e.bottom = e.top;
    e.height = e.bottom - e.top + 1;
    if (state.fixedAspect) {
        e.width = widthFromHeight(state);
        fitHorizontal(state);
    }
}

void bottomChanged(AreaState& state)
{
    if (state.edits.bottom < state.edits.top)
        state.edits.top = state.edits.bottom;
    topChanged(state);
}

void fixAspectTicked(AreaState& state)
{
    takeAspect(state, state.edits.width, state.edits.height);
}

SelectionRect areaSelection(const AreaEdits& edits, int imageWidth, int imageHeight)
{
    auto limit = [](std::int32_t v, int size) {
        // max(size - 1, 0) keeps the clamp's upper bound from falling below its lower one for an
        // empty image.
        return std::clamp(v, std::int32_t(0), std::int32_t(std::max(size - 1, 0)));
    };
    SelectionRect r;
    r.left = limit(roundHalfUp(std::min(edits.left, edits.right)), imageWidth);
    r.right = limit(roundHalfUp(std::max(edits.left, edits.right)), imageWidth);
    r.top = limit(roundHalfUp(std::min(edits.top, edits.bottom)), imageHeight);
    r.bottom = limit(roundHalfUp(std::max(edits.top, edits.bottom)), imageHeight);
    return r;
}

std::string areaOutsideImage(const AreaEdits& edits, int imageWidth, int imageHeight)
{
    const struct {
        const char* name;
        double value;
        int size;
    } edges[] = {{"left", edits.left, imageWidth},
                 {"right", edits.right, imageWidth},
                 {"top", edits.top, imageHeight},
                 {"bottom", edits.bottom, imageHeight}};
    // Edges are tested in the order left, right, top, bottom, and only the first one outside is
    // reported; e.g. right 100.4 on a 100 x 80 image rounds to 100 and gives "right is 100, not 0
    // to 99."
    for (const auto& edge : edges) {
        const std::int32_t v = roundHalfUp(edge.value);
        if (v < 0 || v > edge.size - 1) {
            std::ostringstream text;
            text << "The area must lie inside the image (" << imageWidth << " x " << imageHeight << "): "
                 << edge.name << " is " << std::llround(edge.value) << ", not 0 to " << edge.size - 1
                 << ".";
            return text.str();
        }
    }
    return {};
}

} // namespace mosk
