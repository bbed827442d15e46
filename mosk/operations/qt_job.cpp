#include "mosk/operations/qt_job.h"

#include "mosk/documents/mosk_host.h"
#include "mosk/documents/tform2.h"

#include <QDialog>

#include <mutex>

namespace mosk {

TJob::TJob(MoskHost& host, QObject* window) : commonqt::TJobThread(window), m_host(host)
{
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
        TForm2* document = m_host.activeDocument();
        if (document == nullptr)
            return;
        source.image = document->image();
        source.baseName = document->baseName() + suffix;
        source.extension = document->extension();
        fetched = true;
    });
    return fetched;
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
        MoskHost& host = job->host();
        job->Synchronize([&host, value] { host.ShowJobProgress(value, value * 100 / 1000); });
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
        MoskHost& host = job->host();
        job->Synchronize([&host, percent] { host.ShowJobProgress(percent * 10, percent); });
    }
    return job->Terminated() ? -1 : 0;
}

} // namespace mosk
