// SPDX-License-Identifier: MIT
#pragma once
// Prompts shown with Qt's dialogs. Calls from a worker thread are carried
// to the GUI thread, which answers while the worker waits.

#include "common/prompts/prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <vector>

class QWidget;

namespace commonqt {

// "text|*.a;*.b|text2|*.c" -> "text (*.a *.b);;text2 (*.c)" entries.
QStringList qtFilterList(const std::string& windowsFilter);

// Sets a file dialog up for a request: title, mode, start folder and name,
// filters with the request's entry selected, and the request's extras.
void configureFileDialog(QFileDialog& dialog, const common::FileDialogRequest& request,
                         QFileDialog::AcceptMode mode);

class QtPrompts : public common::Prompts {
public:
    explicit QtPrompts(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    common::PromptAnswer messageBox(const std::string& title, const std::string& text,
                                    common::PromptButtons buttons) override;
    common::PromptAnswer messageBoxWithIcon(const std::string& title, const std::string& text,
                                            common::PromptButtons buttons, common::PromptIcon icon) override;
    std::optional<common::FileDialogResult> chooseOpenFile(const common::FileDialogRequest& request) override;
    common::FileDialogResults chooseOpenFiles(const common::FileDialogRequest& request) override;
    std::optional<common::FileDialogResult> chooseSaveFile(const common::FileDialogRequest& request) override;
    std::optional<std::string> chooseFolder(const std::string& title, const std::string& start) override;
    std::optional<std::uint32_t> pickColour(std::uint32_t initial) override;
    void closeOpenMessage() override;

private:
    QWidget* m_parent;
    std::vector<QPointer<QMessageBox>> m_openBoxes;  // innermost last
};

} // namespace commonqt
