// SPDX-License-Identifier: MIT
#pragma once
// Every modal question, message box and file, folder or colour dialog goes
// through this interface: the programs use the Qt implementation, tests a
// scripted one that answers from a queue and records what was asked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace common {

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No };
enum class PromptIcon { None, Information, Warning, Error };

// A file dialog's filter uses the "text|patterns|text|patterns" form, the
// patterns separated by ';'; filterIndex counts its entries from 1.
struct FileDialogRequest {
    std::string title;
    std::string filter;
    std::string initialPath;   // folder, or folder and file name
    int filterIndex = 1;
    // An extra push button at the bottom of the dialog, run while it stays
    // open (none when the text is empty).
    std::string extraButtonText;
    std::function<void()> extraButtonAction;
    // Choosing another type rewrites the name box as the name alone, without
    // folder and extension, so the new type's extension can follow.
    bool stripNameOnTypeChange = false;
};

struct FileDialogResult {
    std::string path;
    int filterIndex = 1;
};

// The files chosen in one open dialog (none when cancelled) and the filter
// entry they were chosen under.
struct FileDialogResults {
    std::vector<std::string> paths;
    int filterIndex = 1;
};

class Prompts {
public:
    virtual ~Prompts() = default;

    // A message box; title may be empty (the program's title is used).
    virtual PromptAnswer messageBox(const std::string& title, const std::string& text,
                                    PromptButtons buttons) = 0;
    // The same with an icon; without an override, the plain message box.
    virtual PromptAnswer messageBoxWithIcon(const std::string& title, const std::string& text, PromptButtons buttons,
                                            PromptIcon icon)
    {
        (void)icon;
        return messageBox(title, text, buttons);
    }
    virtual std::optional<FileDialogResult> chooseOpenFile(const FileDialogRequest& request) = 0;
    // Any number of existing files from one open dialog (empty when
    // cancelled); without an override, the single-file dialog.
    virtual FileDialogResults chooseOpenFiles(const FileDialogRequest& request)
    {
        if (std::optional<FileDialogResult> one = chooseOpenFile(request))
            return {{one->path}, one->filterIndex};
        return {};
    }
    virtual std::optional<FileDialogResult> chooseSaveFile(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> chooseFolder(const std::string& title, const std::string& start) = 0;
    // Colour values 0x00BBGGRR.
    virtual std::optional<std::uint32_t> pickColour(std::uint32_t initial) = 0;
    // Closes the innermost message box still open, as if cancelled (a
    // question overtaken by events); nothing when none is open.
    virtual void closeOpenMessage() {}

    // A plain notice with OK.
    void notify(const std::string& text) { messageBox(std::string(), text, PromptButtons::Ok); }
    // OK/Cancel question; true for OK.
    bool confirm(const std::string& title, const std::string& text)
    {
        return messageBox(title, text, PromptButtons::OkCancel) == PromptAnswer::Ok;
    }
};

} // namespace common
