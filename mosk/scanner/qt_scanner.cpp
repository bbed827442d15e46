// SPDX-License-Identifier: MIT
#include "mosk/scanner/qt_scanner.h"

#include "mosk/scanner/qt_scan_dialog.h"
#include "mosk/scanner/sane_api.h"

#include <QApplication>
#include <QCursor>

namespace mosk {

namespace {

// Commands off for as long as the source is open.
class CommandsOff {
public:
    // Keeps a reference to the function, so the function must outlive this object; an empty
    // function makes both steps do nothing.
    explicit CommandsOff(const std::function<void(bool)>& set) : m_set(set)
    {
        if (m_set)
            m_set(false);
    }
    ~CommandsOff()
    {
        if (m_set)
            m_set(true);
    }
    CommandsOff(const CommandsOff&) = delete;
    CommandsOff& operator=(const CommandsOff&) = delete;

private:
    const std::function<void(bool)>& m_set;
};

} // namespace

std::optional<common::TNkDIB> acquireScannedImage(const ScannerRequest& request)
{
    common::Prompts& prompts = *request.prompts;
    // An empty library setting means the default SANE library.
    const std::string library = request.library.empty() ? std::string(kDefaultSaneLibrary) : request.library;

    auto api = SaneApi::load(library);
    if (!api) {
        prompts.notify("The scanner library " + library +
                       " cannot be loaded, so no scanner can be used.\n(SANE: install the package libsane1.)\n" +
                       api.error().message);
        return std::nullopt;
    }
    auto session = SaneSession::start(api.value());
    if (!session) {
        prompts.notify("The scanner library cannot be started.\n" + session.error().message);
        return std::nullopt;
    }

    // Asking every backend for its devices can take a while.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto sources = (*session)->sources();
    QApplication::restoreOverrideCursor();
    if (!sources) {
        prompts.notify("The scanners cannot be listed.\n" + sources.error().message);
        return std::nullopt;
    }
    if (sources->empty()) {
        prompts.notify("No scanner was found.");
        return std::nullopt;
    }

    ScanSource source;
    {
        ScanSourceDialog chooser(*sources, request.parent);
        // Cancelling the choice returns nothing without a message.
        if (chooser.exec() != QDialog::Accepted || chooser.chosenIndex() < 0)
            return std::nullopt;
        // Copied out before the chooser, and the list it shows, go out of scope.
        source = (*sources)[std::size_t(chooser.chosenIndex())];
    }

    std::optional<common::TNkDIB> image;
    std::string failure;
    {
        // The scanner commands stay off while the device is open. device is declared after off, so
        // it is destroyed first: the device closes before the commands come back.
        const CommandsOff off(request.setScannerCommandsEnabled);
        auto device = (*session)->open(source.name);
        if (!device) {
            failure = "The scanner " + source.label() + " cannot be opened.\n" + device.error().message;
        } else {
            // The dialog is destroyed before the device, so its thread, which the dialog's
            // destructor deletes, stops before the device closes.
            ScanDialog dialog(**device, source.label(), request.parent);
            if (dialog.exec() == QDialog::Accepted)
                image = dialog.takeImage();
            else if (!dialog.errorText().empty())
                failure = "Scanning failed.\n" + dialog.errorText();
        }
    }
    // Shown after the block, when the device is closed and the commands are enabled again.
    if (!failure.empty())
        prompts.notify(failure);
    return image;
}

} // namespace mosk
