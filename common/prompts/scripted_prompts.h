// SPDX-License-Identifier: MIT
#pragma once
// Prompts for tests: answers come from queues filled beforehand, every
// request is recorded. An unexpected question (empty queue) is answered with
// Cancel (or "nothing chosen") and counted as unexpected, so a test can fail
// on it instead of hanging on a dialog.

#include "common/prompts/prompts.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace common {

class ScriptedPrompts : public Prompts {
public:
    struct Message {
        std::string title;
        std::string text;
        PromptButtons buttons;
        PromptIcon icon = PromptIcon::None;
    };

    std::deque<PromptAnswer> answers;
    std::deque<std::optional<FileDialogResult>> openFiles;
    // Answers of the several-files dialog; when empty, it takes one answer
    // of openFiles as a single file.
    std::deque<std::vector<std::string>> openFileLists;
    std::deque<std::optional<FileDialogResult>> saveFiles;
    std::deque<std::optional<std::string>> folders;
    std::deque<std::optional<std::uint32_t>> colours;

    std::vector<Message> messages;
    std::vector<FileDialogRequest> openRequests;
    std::vector<FileDialogRequest> saveRequests;
    // Runs while a save dialog is "open", before it is answered (to press
    // the dialog's extra button, for instance).
    std::function<void(const FileDialogRequest&)> whileSaveDialogOpen;
    // Runs while a question (a box with more than OK) is "open", before it
    // is answered; closeOpenMessage during it makes the answer Cancel.
    std::function<void(const Message&)> whileQuestionOpen;
    int closedMessages = 0;  // questions closed by closeOpenMessage
    std::vector<std::string> folderRequests;
    std::vector<std::uint32_t> colourRequests;
    int unexpected = 0;

    PromptAnswer messageBox(const std::string& title, const std::string& text, PromptButtons buttons) override;
    PromptAnswer messageBoxWithIcon(const std::string& title, const std::string& text, PromptButtons buttons,
                                    PromptIcon icon) override;
    std::optional<FileDialogResult> chooseOpenFile(const FileDialogRequest& request) override;
    FileDialogResults chooseOpenFiles(const FileDialogRequest& request) override;
    std::optional<FileDialogResult> chooseSaveFile(const FileDialogRequest& request) override;
    std::optional<std::string> chooseFolder(const std::string& title, const std::string& start) override;
    std::optional<std::uint32_t> pickColour(std::uint32_t initial) override;
    void closeOpenMessage() override;

private:
    bool m_questionOpen = false;
    bool m_closed = false;
};

} // namespace common
