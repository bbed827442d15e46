// SPDX-License-Identifier: MIT
#pragma once
// The progress of a batch run as the window shows it: how many files are
// done with, the file and step that began last, the time taken and the time
// left. It is fed from BatchHost's StepStarted and FileDone on one thread;
// times are milliseconds of any steady clock. No Qt here.

#include "sifter/batch_pipeline.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sifter {

class BatchProgress {
public:
    // A run over files listed files begins at nowMs; everything before is
    // forgotten.
    void Begin(std::size_t files, std::uint64_t nowMs);
    void StepStarted(const BatchStepStart& start);
    // A file is done with, made or failed. A report for an index past the
    // list, or a second one for the same file, changes nothing.
    void FileDone(const BatchFileReport& report, std::uint64_t nowMs);
    // The run ended at nowMs (finished, stopped or cut short): the clock
    // stops there.
    void End(std::uint64_t nowMs);

    bool Running() const { return m_begun && !m_ended; }
    bool Begun() const { return m_begun; }
    std::size_t Files() const { return m_reported.size(); }
    std::size_t Done() const { return m_done; }

    // "file i of N" with i the number of files done with + 1, at most N;
    // once the run has ended with files left, "d of N files done"; "" before
    // any run.
    std::string CountText() const;
    // The name (without its folder) of the file whose file or step start
    // came last, with ": " and the step when it was a step; "" when nothing
    // has begun.
    std::string CurrentText() const;
    // The listed path of that file.
    const std::string& CurrentPath() const { return m_currentPath; }

    // From Begin to nowMs, or to End once the run has ended.
    std::uint64_t ElapsedMs(std::uint64_t nowMs) const;
    // The run's whole time estimated from the time per file done with so far
    // (which counts files worked on side by side), less the time elapsed, at
    // least 0; none before the first file is done with.
    std::optional<std::uint64_t> RemainingMs(std::uint64_t nowMs) const;
    // "0:12 elapsed, 0:30 left" while the run works ("--" for a time left
    // not yet known); "took 0:42" once it has ended; "" before any run.
    std::string TimeText(std::uint64_t nowMs) const;

    // The indices of the listed files that were never done with, in list
    // order.
    std::vector<std::size_t> Untaken() const;

private:
    bool m_begun = false;
    bool m_ended = false;
    std::uint64_t m_beginMs = 0;
    std::uint64_t m_endMs = 0;
    std::uint64_t m_lastDoneMs = 0;   // when the latest file was done with
    std::size_t m_done = 0;
    std::vector<bool> m_reported;     // per listed file
    std::string m_currentPath;
    std::string m_currentStep;
};

// ms as "m:ss" below an hour, else "h:mm:ss"; whole seconds, rounded down.
std::string DurationText(std::uint64_t ms);

// "62.3%": part as a share of whole, one decimal; "-" without a whole.
std::string ShareText(std::uint64_t part, std::uint64_t whole);

} // namespace sifter
