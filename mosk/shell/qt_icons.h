// SPDX-License-Identifier: MIT
#pragma once
// The toolbar pictures, drawn at 20 x 20 pixels.

#include <QIcon>
#include <QString>

namespace mosk {

// name: "open", "save", "saveUnique", "twain", "copy", "paste", "zoomIn",
// "zoomOut", "origSize", "quantize", "gray", "fullColor", "resize", "trim",
// "toolOption", "stop".
QIcon toolbarIcon(const QString& name);

} // namespace mosk
