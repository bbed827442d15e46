// SPDX-License-Identifier: MIT
// The run's progress as the window shows it: the counter, the current file
// and step, the time left, and the files never done with.

#include "sifter/batch_progress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using sifter::BatchFileReport;
using sifter::BatchProgress;
using sifter::BatchStepStart;

BatchFileReport doneWith(std::size_t index)
{
    BatchFileReport report;
    report.index = index;
    report.listedPath = "/pics/" + std::to_string(index) + ".png";
    report.made = index % 2 == 0;
    return report;
}

TEST(BatchProgressTest, CountsFilesAndEstimatesTheTimeLeftFromTheFilesDone)
{
    BatchProgress progress;
    EXPECT_EQ(progress.CountText(), "");
    EXPECT_EQ(progress.TimeText(0), "");

    progress.Begin(4, 10'000);
    EXPECT_EQ(progress.CountText(), "file 1 of 4");
    EXPECT_EQ(progress.CurrentText(), "");
    EXPECT_EQ(progress.TimeText(13'500), "0:03 elapsed, -- left");

    progress.StepStarted({0, "/pics/a.png", ""});
    EXPECT_EQ(progress.CurrentText(), "a.png");
    progress.StepStarted({1, "/pics/b.png", "ZOVIR"});
    EXPECT_EQ(progress.CurrentText(), "b.png: ZOVIR");
    EXPECT_EQ(progress.CurrentPath(), "/pics/b.png");

    // Two files at once: both are done 20 s in, so the run takes 40 s.
    progress.FileDone(doneWith(0), 30'000);
    progress.FileDone(doneWith(1), 30'000);
    EXPECT_EQ(progress.CountText(), "file 3 of 4");
    EXPECT_EQ(progress.RemainingMs(30'000), std::optional<std::uint64_t>(20'000));
    // The estimate counts down between reports and stops at zero.
    EXPECT_EQ(progress.TimeText(45'000), "0:35 elapsed, 0:05 left");
    EXPECT_EQ(progress.RemainingMs(90'000), std::optional<std::uint64_t>(0));

    // Reports past the list or for a file already done with change nothing.
    progress.FileDone(doneWith(1), 40'000);
    progress.FileDone(doneWith(7), 40'000);
    progress.StepStarted({9, "/pics/z.png", "KordoC"});
    EXPECT_EQ(progress.Done(), 2u);
    EXPECT_EQ(progress.CurrentText(), "b.png: ZOVIR");

    progress.FileDone(doneWith(3), 48'000);
    EXPECT_EQ(progress.CountText(), "file 4 of 4");
    progress.FileDone(doneWith(2), 50'000);
    EXPECT_EQ(progress.CountText(), "file 4 of 4");
    EXPECT_EQ(progress.RemainingMs(50'000), std::optional<std::uint64_t>(0));
    progress.End(52'000);
    EXPECT_FALSE(progress.Running());
    EXPECT_EQ(progress.TimeText(99'000), "took 0:42");
    EXPECT_TRUE(progress.Untaken().empty());
}

TEST(BatchProgressTest, ARunEndedEarlyNamesTheFilesNeverDoneWith)
{
    BatchProgress progress;
    progress.Begin(5, 0);
    progress.FileDone(doneWith(0), 1'000);
    progress.FileDone(doneWith(2), 1'000);
    progress.End(3'000);
    EXPECT_EQ(progress.CountText(), "2 of 5 files done");
    EXPECT_EQ(progress.Untaken(), (std::vector<std::size_t>{1, 3, 4}));
    // Reports after the end are not counted; a new run starts afresh.
    progress.FileDone(doneWith(1), 4'000);
    EXPECT_EQ(progress.Done(), 2u);
    progress.Begin(1, 10'000);
    EXPECT_EQ(progress.CountText(), "file 1 of 1");
    EXPECT_EQ(progress.Untaken(), (std::vector<std::size_t>{0}));
}

TEST(BatchProgressTest, DurationText)
{
    const struct {
        std::uint64_t ms;
        const char* text;
    } cases[] = {{0, "0:00"},           {999, "0:00"},          {61'000, "1:01"},
                 {3'599'999, "59:59"}, {3'600'000, "1:00:00"}, {90'061'000, "25:01:01"}};
    for (const auto& c : cases)
        EXPECT_EQ(sifter::DurationText(c.ms), c.text) << c.ms;
}

} // namespace
