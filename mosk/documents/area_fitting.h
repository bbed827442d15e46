// SPDX-License-Identifier: MIT
#pragma once
// The arithmetic of the Area dialog: six editor values kept consistent while
// one of them is edited, optionally with a fixed aspect ratio.

#include "common/text/text.h"
#include "mosk/documents/copy_area.h"

#include <string>

namespace mosk {

// The editors' values. Edges are inclusive pixel positions; width and height
// are right - left + 1 and bottom - top + 1 while the dialog keeps them
// consistent. Typed values may lie outside the image.
struct AreaEdits {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const AreaEdits&, const AreaEdits&) = default;
};

struct AreaState {
    AreaEdits edits;
    long double aspect = 1.0L;  // width / height, always finite and > 0
    bool fixedAspect = true;
    double maxRight = 0;   // right editor's maximum: image width - 1
    double maxBottom = 0;  // bottom editor's maximum: image height - 1
};

using common::roundHalfEven;

// The dialog's opening values for an image of imageWidth x imageHeight: the
// selection when there is one, else the whole image. The aspect ratio comes
// from that rectangle (kept as it was for a 0 size); fixedAspect is kept.
void prepareArea(AreaState& state, int imageWidth, int imageHeight, const SelectionRect& selection,
                 bool hasSelection);

// Place an axis after its length changed: the far edge moves while there is
// room up to the maximum, then the near edge; at the image edge only the near
// edge moves. The length value itself is not changed.
void fitHorizontal(AreaState& state);
void fitVertical(AreaState& state);

// One function per edited value; each reads and writes state.edits.
void widthChanged(AreaState& state);
void heightChanged(AreaState& state);
void leftChanged(AreaState& state);
void rightChanged(AreaState& state);
void topChanged(AreaState& state);
void bottomChanged(AreaState& state);

// The check box became ticked: take the ratio from the width and height
// values. While either is not above 0 the ratio stays as it was.
void fixAspectTicked(AreaState& state);

// The selection OK makes: each edge pair ordered, rounded half up
// (truncate(v + 0.5)) and limited to the image.
SelectionRect areaSelection(const AreaEdits& edits, int imageWidth, int imageHeight);

// Why OK cannot take the edits, or "" when every edge, rounded as OK rounds
// it, lies inside the image.
std::string areaOutsideImage(const AreaEdits& edits, int imageWidth, int imageHeight);

} // namespace mosk
