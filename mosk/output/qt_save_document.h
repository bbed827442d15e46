#pragma once
// "Save as a new file": the save dialog, the checks and questions of the
// chosen type, the writer, and the document's new name.

namespace mosk {

class MoskHost;
class TForm2;

void SaveDocumentAs(MoskHost& main, TForm2* document);

} // namespace mosk
