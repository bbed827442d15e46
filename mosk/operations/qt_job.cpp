#include "mosk/operations/qt_job.h"

#include "mosk/documents/tform2.h"
#include "mosk/shell/tform1.h"

#include <QDialog>

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <mutex>

namespace mosk {

TJob::TJob(TForm1* mainWindow) : QThread(nullptr), m_form(mainWindow)
{
}

void TJob::Synchronize(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

std::uint32_t TJob::timeGetTime()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool TJob::showDialog(QDialog* dialog)
{
    int result = 2;  // cancel unless the dialog says otherwise
    Synchronize([&] { result = dialog->exec() == QDialog::Accepted ? 1 : 2; });
    return result == 1;
}

bool TJob::fetchSource(char suffix, Source& source)
{
    bool fetched = false;
    Synchronize([&] {
        TForm2* document = m_form->activeDocument();
        if (document == nullptr)
            return;
        source.image = document->image();
        source.baseName = document->baseName() + suffix;
        source.extension = document->extension();
        fetched = true;
    });
    return fetched;
}

void TJob::run()
{
    try {
        Execute();
    } catch (...) {
        // A job that fails ends without a document and without a message.
    }
}

namespace {

struct ProgressSlot {
    std::mutex lock;  // guards the job pointer against a job ending meanwhile
    TJob* job = nullptr;
    std::int32_t shown = 0;
};

ProgressSlot& quantSlot()
{
    static ProgressSlot slot;
    return slot;
}

ProgressSlot& resizeSlot()
{
    static ProgressSlot slot;
    return slot;
}

void begin(ProgressSlot& slot, TJob* job)
{
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.job = job;
    slot.shown = 0;
}

void end(ProgressSlot& slot, TJob* job)
{
    std::lock_guard<std::mutex> guard(slot.lock);
    if (slot.job == job)
        slot.job = nullptr;
}

} // namespace

void beginQuantProgress(TJob* job) { begin(quantSlot(), job); }
void beginResizeProgress(TJob* job) { begin(resizeSlot(), job); }
void endQuantProgress(TJob* job) { end(quantSlot(), job); }
void endResizeProgress(TJob* job) { end(resizeSlot(), job); }

std::int32_t QuantProgress(std::int32_t value)
{
    ProgressSlot& slot = quantSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    TJob* job = slot.job;
    if (job == nullptr)
        return 0;
    if (value >= slot.shown + 5) {
        slot.shown = value;
        TForm1* form = job->mainWindow();
        job->Synchronize([form, value] { form->ShowJobProgress(value, value * 100 / 1000); });
    }
    return job->Terminated() ? -1 : 0;
}

std::int32_t ResizeProgress(std::int32_t percent)
{
    ProgressSlot& slot = resizeSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    TJob* job = slot.job;
    if (job == nullptr)
        return 0;
    if (percent > slot.shown) {
        slot.shown = percent;
        TForm1* form = job->mainWindow();
        job->Synchronize([form, percent] { form->ShowJobProgress(percent * 10, percent); });
    }
    return job->Terminated() ? -1 : 0;
}

} // namespace mosk
