// SPDX-License-Identifier: MIT
#pragma once
// "Save as a new file": the save dialog, the checks and questions of the
// chosen type, the writer, and the document's new name.

namespace mosk {

class MoskHost;
class ImageDocument;

void SaveDocumentAs(MoskHost& main, ImageDocument* document);

} // namespace mosk
