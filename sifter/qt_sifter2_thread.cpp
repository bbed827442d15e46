// SPDX-License-Identifier: MIT
#include "sifter/qt_sifter2_thread.h"

#include "common/image/png_conversions.h"
#include "common/plugins/susie_loader.h"
#include "sifter/batch_pipeline.h"
#include "sifter/tform_sifter2.h"

#include <QDesktopServices>
#include <QUrl>

#include <exception>

namespace sifter {

namespace {

// The pipeline's questions, loads and the log save, carried to the window's
// thread by the job.
class WindowHost : public BatchHost {
public:
    explicit WindowHost(TSifter2_thread& job,
                        std::function<bool(const std::function<void(TForm_Sifter2&)>&)> synchronize)
        : m_job(job), m_synchronize(std::move(synchronize))
    {
    }

    bool StopRequested() override { return m_job.Terminated(); }
    // The window's STOP lets each tool at work finish its step; closing the
    // window ends them.
    bool EndToolsRequested() override { return m_job.EndToolsRequested(); }
    void WaitWhileHeld() override { m_job.WaitWhileHeld(); }

    common::PromptAnswer ShowJobMessage(const std::string& text, const std::string& caption,
                                        common::PromptButtons buttons, JobMessageIcon icon) override
    {
        common::PromptIcon shown = common::PromptIcon::None;
        switch (icon) {
        case JobMessageIcon::None: break;
        case JobMessageIcon::Exclamation: shown = common::PromptIcon::Warning; break;
        case JobMessageIcon::Error: shown = common::PromptIcon::Error; break;
        }
        common::PromptAnswer answer = buttons == common::PromptButtons::YesNo ? common::PromptAnswer::No
                                                                              : common::PromptAnswer::Ok;
        m_synchronize([&](TForm_Sifter2& form) {
            // A stop question still open speaks of a run that is ending.
            form.closeStopQuestion();
            // The run's time ends when its end box opens, not when it closes.
            if (caption == kFinishCaption)
                form.stopProgressClock();
            answer = form.prompts().messageBoxWithIcon(caption, text, buttons, shown);
        });
        return answer;
    }

    bool LoadWithPlugin(common::TPNGObject& png, const std::string& path) override
    {
        bool loaded = false;
        m_synchronize([&](TForm_Sifter2& form) {
            try {
                common::Result<common::TNkDIB> picture = form.plugIns().loadPicture(path);
                if (!picture)
                    return;
                common::TPNGObject result;
                if (!common::ImageToPng(&picture.value(), &result))
                    return;
                png = std::move(result);
                loaded = true;
            } catch (const std::exception&) {
                // A plug-in's picture the buffer refuses: not readable.
            }
        });
        return loaded;
    }

    common::Result<void> SaveLog(const TBatchLog& log, const std::string& path) override
    {
        common::Result<void> saved =
            common::makeError(common::ErrorCode::Aborted, std::string(kBatchLogWriteError) + ": the window is gone");
        m_synchronize([&](TForm_Sifter2&) { saved = log.SaveLog(path); });
        return saved;
    }

    void ViewLog(const std::string& path) override
    {
        m_synchronize([&](TForm_Sifter2&) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
        });
    }

    // Progress is only shown: the run does not wait for the window.
    void StepStarted(const BatchStepStart& start) override { emit m_job.stepStarted(start); }
    void FileDone(const BatchFileReport& report) override { emit m_job.fileDone(report); }

private:
    TSifter2_thread& m_job;
    std::function<bool(const std::function<void(TForm_Sifter2&)>&)> m_synchronize;
};

} // namespace

TSifter2_thread::TSifter2_thread(TForm_Sifter2* form, QObject* parent)
    : commonqt::TJobThread(form, parent), m_form(form)
{
    setObjectName(QStringLiteral("TSifter2_thread"));
}

void TSifter2_thread::Hold(bool held)
{
    {
        std::lock_guard lock(m_holdMutex);
        m_held = held;
    }
    m_holdChanged.notify_all();
}

void TSifter2_thread::WaitWhileHeld()
{
    std::unique_lock lock(m_holdMutex);
    m_holdChanged.wait(lock, [this] { return !m_held || Terminated(); });
}

void TSifter2_thread::OnTerminate()
{
    // Taken and released, so a waiter between its check and its wait sees
    // the notification.
    { std::lock_guard lock(m_holdMutex); }
    m_holdChanged.notify_all();
}

void TSifter2_thread::EndTools()
{
    m_endTools.store(true);
    Terminate();
}

bool TSifter2_thread::Synchronize(const std::function<void(TForm_Sifter2&)>& fn)
{
    // The base drops the call once the window is gone, so m_form is alive
    // whenever the call runs.
    return commonqt::TJobThread::Synchronize([&] { fn(*m_form); });
}

void TSifter2_thread::Execute()
{
    BatchSnapshot snapshot;
    if (!Synchronize([&](TForm_Sifter2& form) { snapshot = form.BeginRun(); }))
        return;
    WindowHost host(*this, [this](const std::function<void(TForm_Sifter2&)>& fn) { return Synchronize(fn); });
    RunBatch(snapshot, host);
}

} // namespace sifter
