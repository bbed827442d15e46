// SPDX-License-Identifier: MIT
#include "common/prompts/scripted_prompts.h"

namespace common {

namespace {

// Hands out the front entry of a scripted queue. An empty queue gives the fallback instead and
// adds one to the caller's unexpected counter, so an unscripted dialog never blocks a test.
template <class T>
T takeOr(std::deque<T>& queue, T fallback, int& unexpected)
{
    if (queue.empty()) {
        ++unexpected;
        return fallback;
    }
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}

} // namespace

PromptAnswer ScriptedPrompts::messageBox(const std::string& title, const std::string& text, PromptButtons buttons)
{
    // Every box is recorded before it is answered, OK-only boxes included. messageBoxWithIcon
    // depends on this record existing when it sets the icon.
    messages.push_back({title, text, buttons});
    // A lone OK button needs no scripted answer and consumes none.
    if (buttons == PromptButtons::Ok)
        return PromptAnswer::Ok;
    // m_questionOpen keeps the hook from re-entering: a question asked from inside
    // whileQuestionOpen skips the hook and takes a queued answer directly. m_closed is reset so an
    // earlier close cannot cancel this question.
    if (whileQuestionOpen && !m_questionOpen) {
        m_questionOpen = true;
        m_closed = false;
        whileQuestionOpen(messages.back());
        m_questionOpen = false;
        // A close during the hook answers Cancel without using up a queued answer.
        if (m_closed)
            return PromptAnswer::Cancel;
    }
    return takeOr(answers, PromptAnswer::Cancel, unexpected);
}

void ScriptedPrompts::closeOpenMessage()
{
    // Acts only while the hook is running, and only once per question, so closedMessages counts
    // each closed question a single time.
    if (!m_questionOpen || m_closed)
        return;
    m_closed = true;
    ++closedMessages;
}

PromptAnswer ScriptedPrompts::messageBoxWithIcon(const std::string& title, const std::string& text,
                                                PromptButtons buttons, PromptIcon icon)
{
    const PromptAnswer answer = messageBox(title, text, buttons);
    // messageBox records the message with no icon; the icon is added to the last record once the
    // answer is known.
    messages.back().icon = icon;
    return answer;
}

FileDialogResults ScriptedPrompts::chooseOpenFiles(const FileDialogRequest& request)
{
    // With no lists scripted, the base class calls chooseOpenFile, which records the request
    // itself. This early return keeps the request from being recorded twice.
    if (openFileLists.empty())
        return Prompts::chooseOpenFiles(request);
    openRequests.push_back(request);
    // A scripted list always reports filter entry 1.
    FileDialogResults chosen{std::move(openFileLists.front()), 1};
    openFileLists.pop_front();
    return chosen;
}

std::optional<FileDialogResult> ScriptedPrompts::chooseOpenFile(const FileDialogRequest& request)
{
    openRequests.push_back(request);
    return takeOr(openFiles, std::optional<FileDialogResult>(), unexpected);
}

std::optional<FileDialogResult> ScriptedPrompts::chooseSaveFile(const FileDialogRequest& request)
{
    saveRequests.push_back(request);
    if (whileSaveDialogOpen)
        whileSaveDialogOpen(request);
    return takeOr(saveFiles, std::optional<FileDialogResult>(), unexpected);
}

std::optional<std::string> ScriptedPrompts::chooseFolder(const std::string& title, const std::string& start)
{
    // The title and start folder are kept as one "title|start" string.
    folderRequests.push_back(title + "|" + start);
    return takeOr(folders, std::optional<std::string>(), unexpected);
}

std::optional<std::uint32_t> ScriptedPrompts::pickColour(std::uint32_t initial)
{
    colourRequests.push_back(initial);
    return takeOr(colours, std::optional<std::uint32_t>(), unexpected);
}

} // namespace common
