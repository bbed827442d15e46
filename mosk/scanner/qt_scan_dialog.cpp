// SPDX-License-Identifier: MIT
#include "mosk/scanner/qt_scan_dialog.h"

#include "mosk/scanner/qt_scan_thread.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace mosk {

namespace {

// fromStdString reads the bytes as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// ---------------------------------------------------------------- source

ScanSourceDialog::ScanSourceDialog(const std::vector<ScanSource>& sources, QWidget* parent) : QDialog(parent)
{
    setObjectName("ScanSourceDialog");
    setWindowTitle("Select Source");
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel("Sources:", this));
    m_list = new QListWidget(this);
    m_list->setObjectName("ListBox_sources");
    for (const ScanSource& source : sources)
        m_list->addItem(q(source.label()));
    // With no sources the current row stays -1, so Select does nothing and only Cancel closes the
    // dialog.
    m_list->setCurrentRow(0);
    column->addWidget(m_list);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* select = new QPushButton("Select", this);
    select->setObjectName("Button_select");
    select->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("Button_cancel");
    buttons->addWidget(select);
    buttons->addWidget(cancel);
    column->addLayout(buttons);

    // Select accepts only while a row is chosen.
    connect(select, &QPushButton::clicked, this, [this] {
        if (chosenIndex() >= 0)
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

int ScanSourceDialog::chosenIndex() const
{
    // The row is the index into sources, because the items were added in the same order.
    return m_list->currentRow();
}

// ---------------------------------------------------------------- scan

ScanDialog::ScanDialog(ScanDevice& device, const std::string& sourceLabel, QWidget* parent)
    : QDialog(parent), m_device(device)
{
    setObjectName("ScanDialog");
    setWindowTitle(q(sourceLabel));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;

    m_mode = new QComboBox(this);
    m_mode->setObjectName("ComboBox_mode");
    // The current mode is read before the list is filled; when it is not among the modes, the
    // combo box stays on the first entry.
    const std::string current = device.mode();
    for (const std::string& mode : device.modes())
        m_mode->addItem(q(mode));
    if (const int at = m_mode->findText(q(current)); at >= 0)
        m_mode->setCurrentIndex(at);
    // The mode can be changed only when there is a choice of more than one.
    m_mode->setEnabled(m_mode->count() > 1);
    form->addRow("Mode:", m_mode);

    m_resolution = new QSpinBox(this);
    m_resolution->setObjectName("SpinEdit_resolution");
    m_resolution->setSuffix(" dpi");
    // When the device reports no resolution range, the spin box is disabled, and startScan then
    // leaves the resolution alone.
    if (const auto resolution = device.resolution()) {
        m_resolution->setRange(resolution->minimum, resolution->maximum);
        m_resolution->setValue(resolution->current);
    } else {
        m_resolution->setEnabled(false);
    }
    form->addRow("Resolution:", m_resolution);
    column->addLayout(form);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName("ProgressBar_scan");
    // Permille, the same 0..1000 range that ScanThread::progressChanged emits.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);
    m_state = new QLabel(this);
    m_state->setObjectName("Label_state");
    column->addWidget(m_state);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_scan = new QPushButton("Scan", this);
    m_scan->setObjectName("Button_scan");
    m_scan->setDefault(true);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setObjectName("Button_cancel");
    buttons->addWidget(m_scan);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);

    connect(m_scan, &QPushButton::clicked, this, &ScanDialog::startScan);
    // Bound to the overridden reject, so during a scan Cancel asks the thread to stop instead of
    // closing the dialog.
    connect(m_cancel, &QPushButton::clicked, this, &ScanDialog::reject);
}

ScanDialog::~ScanDialog()
{
    // The thread's destructor cancels and waits; the device outlives the dialog.
    delete m_thread;
}

void ScanDialog::setControlsEnabled(bool enabled)
{
    // The conditions are checked again, so enabling does not turn on controls that were off from
    // the start.
    m_mode->setEnabled(enabled && m_mode->count() > 1);
    m_resolution->setEnabled(enabled && m_device.resolution().has_value());
    m_scan->setEnabled(enabled);
}

void ScanDialog::startScan()
{
    // A second click while a scan runs is ignored.
    if (m_thread != nullptr)
        return;
    m_error.clear();
    // The device's answer to each setting is what counts: a refused one ends the dialog.
    common::Result<void> set;
    // The mode is sent only when the combo box has entries, and the resolution only when the mode
    // was accepted and the spin box is enabled. Any refusal stores its message and closes the
    // dialog rejected, so errorText() is not empty.
    if (m_mode->count() > 0)
        set = m_device.setMode(m_mode->currentText().toStdString());
    if (set && m_resolution->isEnabled())
        set = m_device.setResolution(m_resolution->value());
    if (!set) {
        m_error = set.error().message;
        // QDialog::reject is called directly, which skips the override.
        QDialog::reject();
        return;
    }
    setControlsEnabled(false);
    m_progress->setValue(0);
    m_state->setText("Scanning...");
    // A new thread for each scan; the signals are connected before start() so none is missed.
    m_thread = new ScanThread(m_device);
    // progressChanged is emitted on the worker thread; because this dialog is the context, the
    // lambda is queued and runs on the GUI thread.
    connect(m_thread, &ScanThread::progressChanged, this, [this](int permille) { m_progress->setValue(permille); });
    connect(m_thread, &QThread::finished, this, &ScanDialog::scanEnded);
    m_thread->start();
}

void ScanDialog::scanEnded()
{
    ScanThread* thread = m_thread;
    // finished is emitted from the thread itself, so wait() makes sure run has returned before the
    // thread is deleted.
    thread->wait();
    m_thread = nullptr;
    // A requested cancel counts as Cancelled even when the scan completed. A cancelled scan leaves
    // m_error empty, so no failure message follows.
    const ScanThread::Outcome outcome = m_cancelRequested ? ScanThread::Outcome::Cancelled : thread->outcome();
    if (outcome == ScanThread::Outcome::Scanned)
        m_image = thread->takeImage();
    else if (outcome == ScanThread::Outcome::Failed)
        m_error = thread->errorText();
    delete thread;
    // Accepted only with an image; a failure or a cancel rejects the dialog.
    if (m_image)
        accept();
    else
        QDialog::reject();
}

void ScanDialog::reject()
{
    // With no scan running, Cancel and Escape simply close the dialog.
    if (m_thread == nullptr) {
        QDialog::reject();
        return;
    }
    // Only the first request during a scan acts; the dialog closes later, from scanEnded, once the
    // thread has stopped.
    if (m_cancelRequested)
        return;
    m_cancelRequested = true;
    m_cancel->setEnabled(false);
    m_state->setText("Cancelling...");
    m_thread->cancelScan();
}

} // namespace mosk
