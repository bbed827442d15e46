// SPDX-License-Identifier: MIT
#include "sifter/batch_progress.h"

#include <algorithm>
#include <cstdio>

namespace sifter {

// Assigning a fresh object clears everything, including the done count, the current file and the
// end time, so a second run starts with nothing from the first. m_lastDoneMs starts at the
// beginning, so RemainingMs measures from Begin.
void BatchProgress::Begin(std::size_t files, std::uint64_t nowMs)
{
    *this = BatchProgress();
    m_begun = true;
    m_beginMs = nowMs;
    m_lastDoneMs = nowMs;
    m_reported.assign(files, false);
}

void BatchProgress::StepStarted(const BatchStepStart& start)
{
    // Starts that arrive when no run is going, or that name an index past the list, are ignored,
    // so a late StepStarted after End leaves the shown file as it was.
    if (!Running() || start.index >= m_reported.size())
        return;
    m_currentPath = start.listedPath;
    m_currentStep = start.stepTitle;
}

void BatchProgress::FileDone(const BatchFileReport& report, std::uint64_t nowMs)
{
    // The m_reported flag makes a repeated report count once: two FileDone calls for index 3 raise
    // m_done by one.
    if (!Running() || report.index >= m_reported.size() || m_reported[report.index])
        return;
    m_reported[report.index] = true;
    ++m_done;
    // Clamped to m_beginMs so that a clock reading earlier than Begin cannot make m_lastDoneMs -
    // m_beginMs wrap around in RemainingMs.
    m_lastDoneMs = std::max(nowMs, m_beginMs);
}

void BatchProgress::End(std::uint64_t nowMs)
{
    if (!Running())
        return;
    m_ended = true;
    m_endMs = std::max(nowMs, m_beginMs);
}

std::string BatchProgress::CountText() const
{
    if (!m_begun)
        return {};
    const std::size_t files = Files();
    // Only an ended run with files left switches to the "d of N files done" form; a run that ended
    // with every file done keeps "file N of N".
    if (m_ended && m_done < files)
        return std::to_string(m_done) + " of " + std::to_string(files) + " files done";
    // min holds the count at N: with 5 of 5 done, m_done + 1 is 6, and "file 5 of 5" is shown.
    return "file " + std::to_string(std::min(m_done + 1, files)) + " of " + std::to_string(files);
}

std::string BatchProgress::CurrentText() const
{
    if (m_currentPath.empty())
        return {};
    const std::size_t slash = m_currentPath.find_last_of('/');
    std::string text = slash == std::string::npos ? m_currentPath : m_currentPath.substr(slash + 1);
    if (!m_currentStep.empty())
        text += ": " + m_currentStep;
    return text;
}

std::uint64_t BatchProgress::ElapsedMs(std::uint64_t nowMs) const
{
    if (!m_begun)
        return 0;
    const std::uint64_t until = m_ended ? m_endMs : nowMs;
    // until can lie before m_beginMs when nowMs is earlier than Begin's time; the result is then 0
    // rather than a wrapped value.
    return until > m_beginMs ? until - m_beginMs : 0;
}

std::optional<std::uint64_t> BatchProgress::RemainingMs(std::uint64_t nowMs) const
{
    if (!m_begun || m_done == 0)
        return std::nullopt;
    // Wall time per file so far, so that files worked on side by side count
    // as they overlapped.
    const long double perFile = static_cast<long double>(m_lastDoneMs - m_beginMs) / m_done;
    // For example, 3 files done 30000 ms after Begin with 10 listed give perFile 10000 and whole
    // 100000; at 40000 ms elapsed, 60000 are left.
    const auto whole = static_cast<std::uint64_t>(perFile * Files());
    const std::uint64_t elapsed = ElapsedMs(nowMs);
    return whole > elapsed ? whole - elapsed : 0;
}

std::string BatchProgress::TimeText(std::uint64_t nowMs) const
{
    if (!m_begun)
        return {};
    if (m_ended)
        return "took " + DurationText(ElapsedMs(nowMs));
    const std::optional<std::uint64_t> left = RemainingMs(nowMs);
    return DurationText(ElapsedMs(nowMs)) + " elapsed, " + (left ? DurationText(*left) : std::string("--")) +
           " left";
}

std::vector<std::size_t> BatchProgress::Untaken() const
{
    std::vector<std::size_t> untaken;
    for (std::size_t i = 0; i < m_reported.size(); ++i) {
        if (!m_reported[i])
            untaken.push_back(i);
    }
    return untaken;
}

std::string DurationText(std::uint64_t ms)
{
    const std::uint64_t seconds = ms / 1000;
    char text[32];
    // For example, 75000 ms gives "1:15" and 3725000 ms gives "1:02:05".
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                      unsigned(seconds / 60 % 60), unsigned(seconds % 60));
    return text;
}

std::string ShareText(std::uint64_t part, std::uint64_t whole)
{
    if (whole == 0)
        return "-";
    char text[32];
    // For example, part 623 of whole 1000 gives "62.3%".
    std::snprintf(text, sizeof text, "%.1f%%", double(part) * 100.0 / double(whole));
    return text;
}

} // namespace sifter
