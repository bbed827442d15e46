// SPDX-License-Identifier: MIT
#include "mosk/scanner/qt_scan_thread.h"

#include "mosk/scanner/scan_image.h"

#include <vector>

namespace mosk {

ScanThread::ScanThread(const ScanDevice& device, QObject* parent)
    : commonqt::TJobThread(nullptr, parent), m_device(device)
{
}

// Stops and waits so the thread never outlives this object, nor the device it reads from.
ScanThread::~ScanThread()
{
    if (isRunning()) {
        cancelScan();
        wait();
    }
}

void ScanThread::OnTerminate()
{
    // The device is touched only while the thread runs; before start or after the end, the flag
    // alone is set.
    if (isRunning())
        cancelDevice();
}

void ScanThread::cancelDevice()
{
    // Called from the main thread through OnTerminate and from the worker at the end of Execute;
    // the lock keeps the two calls from overlapping.
    const std::lock_guard<std::mutex> lock(m_cancelLock);
    m_device.cancel();
}

ScanThread::Outcome ScanThread::fail(const std::string& text)
{
    m_error = text;
    return Outcome::Failed;
}

void ScanThread::Execute()
{
    m_outcome = acquire();
    // Ends the acquisition however it went, as SANE expects after the last frame.
    cancelDevice();
    // A cancel that came during the final steps still counts as Cancelled.
    if (Terminated())
        m_outcome = Outcome::Cancelled;
    if (m_outcome != Outcome::Scanned)
        m_image = common::TNkDIB();
}

ScanThread::Outcome ScanThread::acquire()
{
    const SaneApi& api = m_device.api();
    ScanImageBuilder builder;
    std::vector<std::uint8_t> buffer(64 * 1024);
    // -1 matches no progress value, so the first value is always emitted.
    int shown = -1;
    // Each pass through the loop is one frame with its own start; the loop runs until the builder
    // has every frame it needs.
    while (!builder.complete()) {
        if (Terminated())
            return Outcome::Cancelled;
        SANE_Status status = m_device.start();
        if (status == SANE_STATUS_CANCELLED || Terminated())
            return Outcome::Cancelled;
        if (status != SANE_STATUS_GOOD)
            return fail(api.statusText(status));
        SANE_Parameters parameters{};
        status = m_device.parameters(parameters);
        if (status != SANE_STATUS_GOOD)
            return fail(api.statusText(status));
        if (auto begun = builder.beginFrame(parameters); !begun)
            return fail(begun.error().message);
        for (;;) {
            int length = 0;
            // Each read fills at most the 64 KiB buffer and reports in length how much it gave.
            status = m_device.read(buffer.data(), int(buffer.size()), length);
            // Whatever the device answers once cancelled, the scan is over.
            if (Terminated())
                return Outcome::Cancelled;
            if (status == SANE_STATUS_EOF)
                break;
            if (status == SANE_STATUS_CANCELLED)
                return Outcome::Cancelled;
            if (status != SANE_STATUS_GOOD)
                return fail(api.statusText(status));
            if (length > 0)
                builder.append(buffer.data(), std::size_t(length));
            // Emitted only when the value changes, which keeps the queued signals to the dialog
            // few.
            if (const int now = builder.progress(); now != shown) {
                shown = now;
                emit progressChanged(now);
            }
        }
        if (auto ended = builder.endFrame(); !ended)
            return fail(ended.error().message);
    }
    auto image = builder.take();
    if (!image)
        return fail(image.error().message);
    m_image = std::move(image).value();
    // Reported as complete only once the image has been built.
    emit progressChanged(1000);
    return Outcome::Scanned;
}

} // namespace mosk
