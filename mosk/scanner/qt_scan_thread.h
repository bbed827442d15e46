// SPDX-License-Identifier: MIT
#pragma once
// ScanThread: one acquisition from an opened device on a thread of its own,
// because sane_start and sane_read block until the device delivers. The
// image is handed to the main thread after finished(); cancelScan() from the
// main thread stops the device through sane_cancel.

#include "common/image/nkdib.h"
#include "mosk/scanner/sane_api.h"

#include "common_qt/qt_job.h"

#include <mutex>
#include <string>

namespace mosk {

class ScanThread : public commonqt::TJobThread {
    Q_OBJECT
public:
    enum class Outcome { Running, Scanned, Cancelled, Failed };

    // The device stays open until the thread has finished.
    explicit ScanThread(const ScanDevice& device, QObject* parent = nullptr);
    // Cancels a scan still running and waits for it.
    ~ScanThread() override;

    // Stops the scan: the flag, and the device when the scan runs.
    void cancelScan() { Terminate(); }

    // Valid after finished().
    Outcome outcome() const { return m_outcome; }
    common::TNkDIB takeImage() { return std::move(m_image); }
    const std::string& errorText() const { return m_error; }

signals:
    // 0..1000, emitted when it changes.
    void progressChanged(int permille);

protected:
    void Execute() override;
    void OnTerminate() override;

private:
    Outcome acquire();
    Outcome fail(const std::string& text);
    void cancelDevice();

    const ScanDevice& m_device;
    std::mutex m_cancelLock;  // sane_cancel from both threads, one at a time
    Outcome m_outcome = Outcome::Running;
    common::TNkDIB m_image;
    std::string m_error;
};

} // namespace mosk
