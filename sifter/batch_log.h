// SPDX-License-Identifier: MIT
#pragma once
// The HTML log of a batch run (log.htm): an XHTML page with one table row per
// finished file, one column per enabled step and a totals row. The page
// carries its own styles and nothing from elsewhere, so it reads the same
// offline. The job collects the lines in memory while it works; SaveLog
// writes them out once, at the end of the run, however it ended.
//
// The page is written in UTF-8 and says so (XML declaration and meta
// charset). Every text that goes into a cell (file names, the start time) is
// escaped for XHTML.
//
// A TBatchLog is not locked: the job adds lines on its own thread and the
// window saves them while the job waits for it, so only one thread touches
// it at a time.

#include "common/result.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace sifter {

// The log's file name; it lies in the program's folder.
inline constexpr const char* kBatchLogFileName = "log.htm";

// The question asked after a saved log, with Yes and No buttons.
inline constexpr const char* kBatchLogViewText = "Finished. View a log ?";
inline constexpr const char* kBatchLogViewCaption = "Finish";

// The error text of SaveLog when there is nothing to write (no head added).
inline constexpr const char* kBatchLogWriteError = "log-writing error";
// Why a run's log is not written when the user has no data folder.
inline constexpr const char* kNoLogFolder =
    "log-writing error: there is no folder for the log (HOME is not set and the user has no home folder; "
    "set HOME or XDG_DATA_HOME, or name the log with --log)";

// Which steps a run takes, in the order it takes them. Each enabled step gets
// a column: VELA_ARC, GLINT, ZOVIR, pngrewrite, OptiPNG, PNGOUT, KordoC.
struct BatchLogSteps {
    bool resize = false;      // VELA_ARC
    bool gray = false;        // GLINT
    bool quantize = false;    // ZOVIR
    bool pngrewrite = false;  // pngrewrite
    bool optipng = false;     // OptiPNG
    bool pngout = false;      // PNGOUT
    bool kordoc = false;      // KordoC
};

// programDir (with or without a trailing '/') + "log.htm".
std::string BatchLogPath(const std::string& programDir);

// Where a run's log goes when none is named: beside a portable program
// (BatchLogPath, common::portableProgramFolder), else in the
// user's data folder (common::userDataFolder) from $XDG_DATA_HOME and $HOME
// (pass them in; empty when unset). Empty when there is no such folder (no
// home): the log then has nowhere to go.
std::string DefaultBatchLogPath(const std::string& programDir, const std::string& xdgDataHome,
                                const std::string& home);

// The size of the file at path in bytes, as the directory entry gives it now;
// nullopt when there is no such file (a tool that deleted the work file).
std::optional<std::uint64_t> BatchLogFileSize(const std::string& path);

// text made safe for an XHTML text or attribute: & < > " ' become entities,
// bytes that are not valid UTF-8 and control characters (below 0x20, which
// XML does not allow and which would break the line structure) each become
// U+FFFD. Everything else, non-ASCII letters included, is kept as it is.
std::string EscapeXhtml(const std::string& text);

class TBatchLog {
public:
    // Starts the list afresh with the head and the table's header row: the
    // XML declaration and document type, the html start tag, the head
    // element, "SifterPNG Log - " and the start time, the table start tag
    // and the row "filename", "original", one cell per enabled step in step
    // order, "result", "new filename".
    // The start time is written as yyyy/mm/dd hh:mm:ss (the page is ja-JP).
    void Head(const std::tm& started, const BatchLogSteps& steps);

    // Opens a file's row: "<tr>", the cell with listedPath's name and its
    // folder under it, and the original cell "<size> byte<br />0 ms". Call it
    // once the new file and the work file are made; start the row's clock
    // after it.
    void RowStart(const std::string& listedPath, std::optional<std::uint64_t> size);

    // The cell of a finished step: the work file's size after the step and
    // the step's time, "<size> byte<br /><ms> ms". In every size cell a
    // missing size (no file at that moment) shows "no file" in place of
    // "<size> byte".
    void StepCell(std::optional<std::uint64_t> workSize, std::uint64_t ms);

    // Closes a finished file's row: the result cell (the work file's size
    // after the last step and the time since the row's clock started), the
    // cell with newPath's name (its folder under it when that is not the
    // listed file's), and "</tr>". Call it
    // before the work file is copied over the new file.
    // A note, when given, goes under the new file's name in its cell.
    void FinishRow(std::optional<std::uint64_t> workSize, std::uint64_t msSinceRowStart,
                   const std::string& newPath, const std::string& note = {});

    // Closes the row of a file that failed: the rest of the row is one cell
    // spanning the remaining columns, "failed: " and the reason. Opens the
    // row first (RowStart with listedPath and size) when none is open, for a
    // file that failed before its work began.
    void FailedRow(const std::string& listedPath, std::optional<std::uint64_t> size, const std::string& reason);

    // The end of the page: "</tr>" first if a row is still open (a missing
    // tool or an error cut it short), the totals row when any file has a
    // row (files made, failed and cut short; the originals' bytes and the
    // new files' bytes of the files made, with their share; "took" and
    // runMs when given), then the end of the table, the program's name and
    // version, and the end of the body and the page. Call it once at the
    // end of every logging run, stopped or not.
    void End(std::optional<std::uint64_t> runMs = std::nullopt);

    // True between RowStart and FinishRow (or End).
    bool InRow() const { return m_inRow; }

    // Every line so far, in order, without line ends.
    const std::vector<std::string>& Lines() const { return m_lines; }

    // Writes every line followed by CR LF, UTF-8 without a byte-order mark,
    // to a temporary file beside path and renames it over path: the file is
    // replaced as a whole or left as it was. Fails with kBatchLogWriteError
    // when no head was added, with an IoError naming the file when it cannot
    // be written (nothing is left behind then).
    common::Result<void> SaveLog(const std::string& path) const;

    // Drops every line (the log of the run is done with).
    void Clear();

    // An empty log for one file's row with this log's columns: files worked
    // on side by side each write their row into one, and AppendRows adds
    // them here in list order.
    TBatchLog RowLog() const;
    void AppendRows(const TBatchLog& rows);

private:
    void AddCell(const std::string& text, const char* cellClass = nullptr);

    struct Totals {
        std::uint64_t made = 0;
        std::uint64_t failed = 0;
        std::uint64_t cutShort = 0;
        std::uint64_t before = 0;   // the originals of the files made
        std::uint64_t after = 0;    // their new files
    };

    std::vector<std::string> m_lines;
    Totals m_totals;
    std::string m_rowFolder;          // the open row's listed folder
    std::uint64_t m_rowBefore = 0;    // the open row's original size
    bool m_inRow = false;
    int m_columns = 0;    // cells of a whole row
    int m_rowCells = 0;   // cells of the open row so far
};

} // namespace sifter
