// SPDX-License-Identifier: MIT
#pragma once
// The scanner dialogs: the choice of the source, and the scan dialog that
// stands in for a scanner's own user interface (mode, resolution, progress
// and Cancel). The scan itself runs on a ScanThread.

#include "common/image/nkdib.h"
#include "mosk/scanner/sane_api.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace mosk {

class ScanThread;

// "Select Source": a list of the devices, Select and Cancel.
class ScanSourceDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScanSourceDialog(const std::vector<ScanSource>& sources, QWidget* parent = nullptr);

    // The chosen entry after Select (the first one is preselected).
    int chosenIndex() const;

private:
    QListWidget* m_list = nullptr;
};

// Accepted with an image once the scan has ended; rejected when the user
// cancels (before or during the scan) or the scan fails (errorText() says why).
class ScanDialog : public QDialog {
    Q_OBJECT
public:
    ScanDialog(ScanDevice& device, const std::string& sourceLabel, QWidget* parent = nullptr);
    ~ScanDialog() override;

    bool scanning() const { return m_thread != nullptr; }
    std::optional<common::TNkDIB> takeImage() { return std::move(m_image); }
    const std::string& errorText() const { return m_error; }

public slots:
    // While scanning: cancels the scan, and the dialog closes once it has stopped.
    void reject() override;

private:
    void startScan();
    void scanEnded();
    void setControlsEnabled(bool enabled);

    ScanDevice& m_device;
    QComboBox* m_mode = nullptr;
    QSpinBox* m_resolution = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_state = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_cancel = nullptr;
    ScanThread* m_thread = nullptr;
    bool m_cancelRequested = false;
    std::optional<common::TNkDIB> m_image;
    std::string m_error;
};

} // namespace mosk
