// SPDX-License-Identifier: MIT
// The batch run's HTML log: head, rows, end, escaping and saving.

#include "sifter/batch_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using sifter::BatchLogSteps;
using sifter::TBatchLog;
using testsupport::TempDir;

namespace {

using Lines = std::vector<std::string>;

// tm_year counts from 1900 and tm_mon from zero, so the head is expected to print the month one
// higher than the field holds.
std::tm startTime()
{
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 2;
    return t;
}

// Two steps give two step columns. The header test expects the quantize step to be labelled ZOVIR.
BatchLogSteps quantizeAndOptipng()
{
    BatchLogSteps steps;
    steps.quantize = true;
    steps.optipng = true;
    return steps;
}

// The lines after the head (the head ends with the header row's "</tr>").
Lines afterHead(const TBatchLog& log, const Lines& head)
{
    const Lines& all = log.Lines();
    // The slice is taken by count, so it is only right while the log has grown past the head copy
    // without changing it.
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(head.size()), all.end());
}

// The cells of the header row, as written.
Lines headerCells(const Lines& lines)
{
    // An empty result comes back when the table is missing or no "<tr>" follows it straight away,
    // so the comparison fails instead of reading past the end.
    const auto start = std::find(lines.begin(), lines.end(), "<table summary=\"SifterPNG Log\">");
    Lines cells;
    if (start == lines.end() || start + 1 == lines.end() || *(start + 1) != "<tr>")
        return cells;
    for (auto it = start + 2; it != lines.end() && *it != "</tr>"; ++it)
        cells.push_back(*it);
    return cells;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps the CRLF pairs that the save test compares byte for byte.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first XML error of text, or "" when it is well-formed.
std::string xmlError(const std::string& text)
{
    QXmlStreamReader reader(QByteArray::fromStdString(text));
    // The reader stops at its first error, so the message and line number describe that error
    // only.
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return {};
    return reader.errorString().toStdString() + " at line " + std::to_string(reader.lineNumber());
}

TEST(BatchLog, HeaderRowHasOneCellPerEnabledStepInStepOrder)
{
    // Aggregate initialisation sets the seven flags in member order, turning every step on.
    BatchLogSteps all{true, true, true, true, true, true, true};
    BatchLogSteps kordocAndResize;
    kordocAndResize.kordoc = true;
    kordocAndResize.resize = true;

    struct Case {
        const char* name;
        BatchLogSteps steps;
        Lines cells;
    };
    // The four fixed cells always surround the step cells. Resize shows as VELA_ARC and kordoc as
    // KordoC, in step order whatever order the flags were set in.
    const Case cases[] = {
        {"quantize and OptiPNG", quantizeAndOptipng(),
         {"<td>filename</td>", "<td>original</td>", "<td>ZOVIR</td>", "<td>OptiPNG</td>",
          "<td>result</td>", "<td>new filename</td>"}},
        {"every step", all,
         {"<td>filename</td>", "<td>original</td>", "<td>VELA_ARC</td>", "<td>GLINT</td>",
          "<td>ZOVIR</td>", "<td>pngrewrite</td>", "<td>OptiPNG</td>", "<td>PNGOUT</td>",
          "<td>KordoC</td>", "<td>result</td>", "<td>new filename</td>"}},
        {"first and last step", kordocAndResize,
         {"<td>filename</td>", "<td>original</td>", "<td>VELA_ARC</td>", "<td>KordoC</td>",
          "<td>result</td>", "<td>new filename</td>"}},
        {"no step", BatchLogSteps{},
         {"<td>filename</td>", "<td>original</td>", "<td>result</td>", "<td>new filename</td>"}},
    };
    for (const Case& c : cases) {
        TBatchLog log;
        log.Head(startTime(), c.steps);
        EXPECT_EQ(headerCells(log.Lines()), c.cells) << c.name;
        // The head always ends with the header row's "</tr>", which afterHead relies on.
        EXPECT_EQ(log.Lines().back(), "</tr>") << c.name;
    }
}

TEST(BatchLog, HeadDeclaresUtf8AndNamesTheStartTime)
{
    TBatchLog log;
    log.Head(startTime(), quantizeAndOptipng());
    const Lines& lines = log.Lines();
    ASSERT_GE(lines.size(), 17u);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(lines[5], "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />");
    const auto h1 = std::find(lines.begin(), lines.end(), "<h1>");
    ASSERT_GE(std::distance(h1, lines.end()), 3);
    EXPECT_EQ(*(h1 + 1), "SifterPNG Log - 2024/03/05 09:07:02");
    EXPECT_EQ(*(h1 + 2), "</h1>");
}

TEST(BatchLog, FinishedRowHoldsOriginalStepsResultAndNewName)
{
    TBatchLog log;
    log.Head(startTime(), quantizeAndOptipng());
    const Lines head = log.Lines();

    log.RowStart("/pics/photo.jpg", 52000);
    EXPECT_TRUE(log.InRow());
    log.StepCell(18000, 340);
    // A missing size is written as "no file" with the step's time still shown.
    log.StepCell(std::nullopt, 1205);
    log.FinishRow(17500, 1560, "/pics/photo_SMO.png");
    EXPECT_FALSE(log.InRow());

    // The original cell shows 0 ms. The name cell splits the path into the file name and its
    // folder with a trailing slash. The new name sits in the same folder, so only its file name is
    // shown.
    const Lines expected = {
        "<tr>",
        "<td class=\"name\">", "photo.jpg<br /><span class=\"folder\">/pics/</span>", "</td>",
        "<td>", "52000 byte<br />0 ms", "</td>",
        "<td>", "18000 byte<br />340 ms", "</td>",
        "<td>", "no file<br />1205 ms", "</td>",
        "<td>", "17500 byte<br />1560 ms", "</td>",
        "<td class=\"name\">", "photo_SMO.png", "</td>",
        "</tr>",
    };
    EXPECT_EQ(afterHead(log, head), expected);
}

TEST(BatchLog, EndClosesOnlyARowThatWasCutShort)
{
    struct Case {
        const char* name;
        int stepsDone;  // -1: the row is finished
    };
    const Case cases[] = {
        {"finished row", -1},
        {"tool missing at the first step", 0},
        {"tool missing at the second step", 1},
    };
    for (const Case& c : cases) {
        TBatchLog log;
        log.Head(startTime(), quantizeAndOptipng());
        log.RowStart("/pics/a.png", 100);
        // With 0 or 1 step cells against two steps, the row is left open for End to close.
        for (int i = 0; i < c.stepsDone; ++i)
            log.StepCell(90, 10);
        if (c.stepsDone < 0) {
            log.StepCell(90, 10);
            log.StepCell(80, 10);
            log.FinishRow(80, 25, "/pics/a_SMO.png");
        }
        log.End();
        EXPECT_FALSE(log.InRow()) << c.name;

        // The file's row ends once, right before the totals.
        const Lines& lines = log.Lines();
        const auto total = std::find(lines.begin(), lines.end(), "<tr class=\"total\">");
        ASSERT_NE(total, lines.end()) << c.name;
        EXPECT_EQ(Lines(total - 2, total), (Lines{"</td>", "</tr>"})) << c.name;
        // Three rows end in all (header, file and totals), so a second closing of the file row
        // would fail this count.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "</tr>"), 3) << c.name;
        EXPECT_EQ(lines.back(), "</html>") << c.name;
    }
}

TEST(BatchLog, EndWithoutRowsLeavesJustTheHeaderRow)
{
    TBatchLog log;
    log.Head(startTime(), quantizeAndOptipng());
    const Lines head = log.Lines();
    log.End();
    const Lines tail = afterHead(log, head);
    ASSERT_FALSE(tail.empty());
    // With no rows, End writes no totals row; the table closes right after the header row.
    EXPECT_EQ(tail.front(), "</table>");
}

TEST(BatchLog, EscapeXhtml)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // The five markup characters become entities, and an existing entity is escaped again. Valid
    // UTF-8 passes unchanged. Each byte that is not valid UTF-8, including cut-off, overlong and
    // surrogate sequences, becomes one replacement character: the three surrogate bytes give
    // three. Line breaks and NUL are replaced too.
    const Case cases[] = {
        {"plain.png", "plain.png"},
        {"a&b<c>\"d'.png", "a&amp;b&lt;c&gt;&quot;d&#39;.png"},
        {"&amp;", "&amp;amp;"},
        {"Überschrift ça 写真.png", "Überschrift ça 写真.png"},
        {"emoji \xF0\x9F\x98\x80.png", "emoji \xF0\x9F\x98\x80.png"},
        {"bad\xFF.png", "bad\xEF\xBF\xBD.png"},                // not UTF-8
        {"cut\xE5\x86", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},        // sequence cut off
        {"over\xC0\xAF", "over\xEF\xBF\xBD\xEF\xBF\xBD"},      // overlong '/'
        {"sur\xED\xA0\x80", "sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"two\nlines\r.png", "two\xEF\xBF\xBDlines\xEF\xBF\xBD.png"},
        {std::string("nul\0.png", 8), "nul\xEF\xBF\xBD.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sifter::EscapeXhtml(c.in), c.out) << c.in;
}

TEST(BatchLog, NameCellsAreEscapedAndShowTheFolderUnderTheName)
{
    TBatchLog log;
    log.Head(startTime(), BatchLogSteps{});
    const Lines head = log.Lines();
    log.RowStart("/home/u/R&D <\"new\">/Bild für Ö&Ü.png", 10);
    log.FinishRow(10, 3, "/out/a<b>&\"c\"_ü.png");
    log.RowStart("plain.png", 10);
    log.FinishRow(10, 3, "plain_SMO.png");
    const Lines rows = afterHead(log, head);
    // A row with no step cells has 14 lines (row open, four cells of three lines, row close), so
    // two rows give 28. Index 2 is the first row's name text, 11 its new name, and 16 and 25 the
    // same cells of the second row.
    ASSERT_EQ(rows.size(), 28u);
    EXPECT_EQ(rows[2], "Bild für Ö&amp;Ü.png<br /><span class=\"folder\">/home/u/R&amp;D &lt;&quot;new&quot;&gt;/</span>");
    // Another folder than the listed file's is shown; the same one is not.
    EXPECT_EQ(rows[11], "a&lt;b&gt;&amp;&quot;c&quot;_ü.png<br /><span class=\"folder\">/out/</span>");
    EXPECT_EQ(rows[16], "plain.png");
    EXPECT_EQ(rows[25], "plain_SMO.png");
}

// The totals sum the files made; failed and cut-short files are counted.
TEST(BatchLog, TheTotalsRowCountsFilesAndSumsTheirBytes)
{
    TBatchLog log;
    log.Head(startTime(), quantizeAndOptipng());
    log.RowStart("/p/a.png", 1000);
    log.StepCell(500, 1);
    log.StepCell(400, 1);
    log.FinishRow(400, 3, "/p/a_SMO.png");
    // A file worked on side by side comes in through its own row log.
    TBatchLog side = log.RowLog();
    side.RowStart("/p/b.png", 3000);
    side.StepCell(1200, 1);
    side.StepCell(1100, 1);
    side.FinishRow(1100, 3, "/p/b_SMO.png");
    log.AppendRows(side);
    // A failed row counts as failed. d is opened but never finished, so End counts it as stopped.
    log.FailedRow("/p/c.png", 77, "not a readable PNG file");
    log.RowStart("/p/d.png", 50);
    // The time is given in milliseconds: 65000 ms prints as 1:05. Only made files are summed: 1000
    // + 3000 = 4000 original bytes, 400 + 1100 = 1500 result bytes, and 1500 / 4000 = 37.5%.
    log.End(65'000);

    const Lines& lines = log.Lines();
    const auto total = std::find(lines.begin(), lines.end(), "<tr class=\"total\">");
    ASSERT_NE(total, lines.end());
    const Lines expected = {
        "<tr class=\"total\">",
        "<td class=\"name\">", "total: 4 files<br />2 made, 1 failed, 1 stopped", "</td>",
        "<td>", "4000 byte", "</td>",
        "<td colspan=\"2\">", "</td>",
        "<td>", "1500 byte<br />37.5%", "</td>",
        "<td class=\"name\">", "took 1:05", "</td>",
        "</tr>",
        "</table>",
    };
    EXPECT_EQ(Lines(total, total + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

TEST(BatchLog, SaveLogWritesCrLfLinesInUtf8)
{
    TempDir dir;
    const std::string path = sifter::BatchLogPath(dir.dir());
    // An earlier file sits at the log's path, so the test also shows that saving replaces it.
    dir.write("log.htm", "an earlier run's log");

    TBatchLog log;
    log.Head(startTime(), quantizeAndOptipng());
    log.RowStart("/p/写真.png", 2048);
    log.End();
    ASSERT_TRUE(log.SaveLog(path).ok());

    std::string expected;
    for (const std::string& line : log.Lines())
        expected += line + "\r\n";
    const std::string text = readAll(path);
    EXPECT_EQ(text, expected);
    // rfind from position 0 tests for a prefix, so nothing may come before the declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);  // no BOM before
    // The non-ASCII name is written as raw UTF-8 bytes, not as entities.
    EXPECT_NE(text.find("\r\n\xE5\x86\x99\xE7\x9C\x9F.png<br />"), std::string::npos);

    // Only log.htm is left in the folder: no temporary file.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"log.htm"});
}

TEST(BatchLog, FailedSaveReportsAnErrorAndLeavesNothing)
{
    TempDir dir;
    TBatchLog log;
    log.Head(startTime(), quantizeAndOptipng());
    log.End();

    const std::string missing = dir.file("no such folder");
    // A log path in a missing folder gives IoError, and the folder is not created.
    const auto result = log.SaveLog(sifter::BatchLogPath(missing));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, common::ErrorCode::IoError);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // Nothing collected: the log is not written at all.
    TBatchLog empty;
    // A log that never got a head is refused, and no file is made.
    const auto none = empty.SaveLog(dir.file("log.htm"));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, sifter::kBatchLogWriteError);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(BatchLog, SavedPageIsWellFormedXml)
{
    BatchLogSteps all{true, true, true, true, true, true, true};
    struct Case {
        const char* name;
        BatchLogSteps steps;
        int files;         // finished rows
        bool cutShort;     // one more row cut short by a missing tool
    };
    const Case cases[] = {
        {"two files, quantize and OptiPNG", quantizeAndOptipng(), 2, false},
        {"every file skipped", quantizeAndOptipng(), 0, false},
        {"missing tool after one file", all, 1, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TBatchLog log;
        log.Head(startTime(), c.steps);
        // The flags add up as 0 or 1 each, so every row gets one step cell per step column.
        const int stepCount = c.steps.resize + c.steps.gray + c.steps.quantize + c.steps.pngrewrite +
                              c.steps.optipng + c.steps.pngout + c.steps.kordoc;
        for (int f = 0; f < c.files; ++f) {
            // The names carry markup characters, a non-ASCII letter and an invalid byte, so the
            // parser checks the escaping of every kind of input.
            log.RowStart("/p/R&D <" + std::to_string(f) + "> 'ü'.png", 1000);
            for (int s = 0; s < stepCount; ++s)
                log.StepCell(900, 12);
            log.FinishRow(900, 40, "/p/R&D \"new\" \xFF.png");
        }
        if (c.cutShort) {
            log.RowStart("/p/last.bmp", 5000);
            log.StepCell(4000, 7);
        }
        log.End();
        const std::string path = sifter::BatchLogPath(dir.dir());
        ASSERT_TRUE(log.SaveLog(path).ok()) << c.name;
        EXPECT_EQ(xmlError(readAll(path)), "") << c.name;
    }
}

TEST(BatchLog, LogPathAndFileSize)
{
    EXPECT_EQ(sifter::BatchLogPath("/opt/pavona/"), "/opt/pavona/log.htm");
    // With or without a trailing slash, the same single separator is used.
    EXPECT_EQ(sifter::BatchLogPath("/opt/pavona"), "/opt/pavona/log.htm");

    TempDir dir;
    dir.write("t.png", std::string(1234, 'x'));
    EXPECT_EQ(sifter::BatchLogFileSize(dir.file("t.png")), std::optional<std::uint64_t>(1234));
    EXPECT_EQ(sifter::BatchLogFileSize(dir.file("gone.png")), std::nullopt);
    // A folder gives no size, just like a missing file.
    EXPECT_EQ(sifter::BatchLogFileSize(dir.dir()), std::nullopt);
}

} // namespace
