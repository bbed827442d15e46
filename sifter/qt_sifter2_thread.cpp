#include "sifter/qt_sifter2_thread.h"

#include "sifter/tform_sifter2.h"

namespace sifter {

TSifter2_thread::TSifter2_thread(TForm_Sifter2* form, QObject* parent) : QThread(parent), m_form(form)
{
    setObjectName(QStringLiteral("TSifter2_thread"));
}

void TSifter2_thread::run()
{
    Execute();
}

void TSifter2_thread::Execute()
{
    // The batch pipeline (the snapshot of the window, then the steps over
    // each listed file) is not in place yet: until it is, a run does nothing
    // and ends at once.
}

} // namespace sifter
