// SPDX-License-Identifier: MIT
// The batch run's HTML log: the lines of the page and its saving.

#include "sifter/batch_log.h"

#include "common/platform/app_folders.h"
#include "common/platform/files.h"
#include "sifter/batch_progress.h"
#include "sifter/console_run.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace sifter {

namespace {

// The text after the last '/', or the whole path when it has no '/'. For example, "a/b/c.png"
// gives "c.png", and "dir/" gives an empty name.
std::string nameWithoutFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part of path with its trailing '/', or "" for a bare name.
std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name cell: the file's name, and under it its folder when it has one.
std::string nameAndFolder(const std::string& path, bool withFolder)
{
    // The name and the folder are escaped separately, so the <br /> and span added here stay
    // markup while a '<' or '&' inside the path becomes an entity.
    std::string text = EscapeXhtml(nameWithoutFolder(path));
    const std::string folder = folderOf(path);
    // FinishRow passes false when the new file shares the listed file's folder; a bare name has no
    // folder either way, so only the name is shown.
    if (withFolder && !folder.empty())
        text += "<br /><span class=\"folder\">" + EscapeXhtml(folder) + "</span>";
    return text;
}

// Builds the text of a size cell. Size 1234 and 56 ms give "1234 byte<br />56 ms", and a missing
// size gives "no file<br />56 ms". RowStart always passes 0 ms for the original.
std::string sizeAndTime(std::optional<std::uint64_t> size, std::uint64_t ms)
{
    std::string text = size ? std::to_string(*size) + " byte" : std::string("no file");
    return text + "<br />" + std::to_string(ms) + " ms";
}

// Length of the UTF-8 sequence at s[i], or 0 when it is not a valid one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8Length(const std::string& s, std::size_t i)
{
    // Reading the bytes as unsigned makes the 0x80-and-up comparisons below work whether plain
    // char is signed or not.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong two-byte forms.
    // Continuation bytes 0x80–0xBF and 0xF5–0xFF never begin a sequence, so all of these fall
    // through to the final else and return 0.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is invalid, and this check keeps the loop below
    // from reading past the end of s.
    if (i + len > s.size())
        return 0;
    // Each continuation byte must have the form 10xxxxxx, and its low six bits are shifted into
    // cp. For example, E3 81 82 gives cp 0x3, then 0xC1, then 0x3042, with length 3.
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The lead-byte range already excludes two-byte overlongs. This check catches, after decoding,
    // three- and four-byte overlongs, values above U+10FFFF (lead F4 with a second byte of 0x90 or
    // more) and UTF-16 surrogate halves.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    // U+FFFE and U+FFFF are not XML characters either.
    if (cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return len;
}

// The column titles, in the same order as the enabled array in Head: entry i of one belongs with
// entry i of the other.
const char* const kStepNames[] = {"VELA_ARC", "GLINT", "ZOVIR", "pngrewrite", "OptiPNG", "PNGOUT", "KordoC"};

} // namespace

// An empty programDir gives the bare file name, which is relative to the current directory.
// "/opt/x" and "/opt/x/" both give "/opt/x/log.htm".
std::string BatchLogPath(const std::string& programDir)
{
    if (programDir.empty())
        return kBatchLogFileName;
    return programDir.back() == '/' ? programDir + kBatchLogFileName
                                    : programDir + "/" + kBatchLogFileName;
}

std::string DefaultBatchLogPath(const std::string& programDir, const std::string& xdgDataHome,
                                const std::string& home)
{
    // A portable install keeps the log beside the program. Otherwise an empty data folder gives an
    // empty path rather than a bare file name, which would land in the current directory.
    if (common::portableProgramFolder(programDir))
        return BatchLogPath(programDir);
    const std::string folder = common::userDataFolder(common::UserFolders{{}, xdgDataHome, home});
    return folder.empty() ? std::string() : folder + kBatchLogFileName;
}

std::optional<std::uint64_t> BatchLogFileSize(const std::string& path)
{
    return common::regularFileSize(path);
}

// Scans the text once. The five markup characters become entities one byte at a time, and other
// bytes are taken as whole UTF-8 sequences. An invalid byte costs exactly one byte, so the scan
// picks up again at the next one. For example, "a\xFFb" becomes "a", U+FFFD, "b".
std::string EscapeXhtml(const std::string& text)
{
    std::string out;
    // The reserved size is only a lower bound: every entity or replacement character makes the
    // output longer than the input.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; ++i; continue;
        case '<': out += "&lt;"; ++i; continue;
        case '>': out += "&gt;"; ++i; continue;
        case '"': out += "&quot;"; ++i; continue;
        case '\'': out += "&#39;"; ++i; continue;
        default: break;
        }
        const std::size_t len = utf8Length(text, i);
        // utf8Length gives length 1 to every ASCII byte, control bytes included, so those need
        // this second test. Tab, CR and LF are replaced too, which keeps every escaped text on the
        // single line SaveLog gives it.
        if (len == 0 || static_cast<unsigned char>(c) < 0x20) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // A valid multi-byte sequence is copied as it stands, so non-ASCII file names keep their
        // letters.
        out.append(text, i, len);
        i += len;
    }
    return out;
}

// Replaces the lines and clears the open-row flag. It does not touch m_totals; Clear resets those.
void TBatchLog::Head(const std::tm& started, const BatchLogSteps& steps)
{
    m_lines.clear();
    m_inRow = false;

    // 64 bytes leave room beyond the 19 characters of the usual stamp for unusual tm values, and
    // snprintf cuts the text short rather than overflowing. The +1900 and +1 are there because tm
    // counts years from 1900 and months from 0.
    char when[64] = {};
    std::snprintf(when, sizeof when, "%04d/%02d/%02d %02d:%02d:%02d", started.tm_year + 1900,
                  started.tm_mon + 1, started.tm_mday, started.tm_hour, started.tm_min, started.tm_sec);

    // The header row is left open after "original" so that the step titles and the last two titles
    // can be appended below.
    m_lines = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"",
        " \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"ja-JP\" lang=\"ja-JP\" dir=\"ltr\">",
        "<head>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />",
        "<meta http-equiv=\"Content-Style-Type\" content=\"text/css\" />",
        "<meta name=\"author\" content=\"SifterPNG\" />",
        "<link rev=\"made\" href=\"mailto:sifterpng@pavona.invalid\" />",
        "<link rel=\"Start\" href=\"log.htm\" />",
        // The styles travel inside the page, so that it reads the same
        // wherever it is opened, offline included.
        "<style type=\"text/css\">",
        "body { font-family: sans-serif; margin: 1.5em; color: #222; background: #fff; }",
        "h1 { font-size: 1.3em; font-weight: normal; }",
        "table { border-collapse: collapse; }",
        "td { border: 1px solid #bbb; padding: 0.25em 0.6em; text-align: right; vertical-align: top; white-space: nowrap; }",
        "tr:first-child td { background: #e8eef6; font-weight: bold; text-align: center; }",
        "td.name { text-align: left; white-space: normal; }",
        "td.failed { text-align: left; color: #b00020; white-space: normal; }",
        "span.folder { color: #777; font-size: 0.85em; }",
        "tr.total td { border-top: 2px solid #555; background: #f4f4f4; font-weight: bold; }",
        "div.made { margin-top: 1em; color: #777; font-size: 0.85em; }",
        "</style>",
        "<title>SifterPNG log</title>",
        "</head>",
        "<body>",
        "<h1>",
        "SifterPNG Log - " + EscapeXhtml(when),
        "</h1>",
        "<table summary=\"SifterPNG Log\">",
        "<tr>",
        "<td>filename</td>",
        "<td>original</td>",
    };

    // This order must match kStepNames, because a column's title is found by its index.
    const bool enabled[] = {steps.resize,  steps.gray,   steps.quantize, steps.pngrewrite,
                            steps.optipng, steps.pngout, steps.kordoc};
    for (std::size_t i = 0; i < std::size(enabled); ++i) {
        if (enabled[i])
            m_lines.push_back(std::string("<td>") + kStepNames[i] + "</td>");
    }
    m_lines.push_back("<td>result</td>");
    m_lines.push_back("<td>new filename</td>");
    m_lines.push_back("</tr>");
    // The four fixed columns are filename, original, result and new filename; each enabled step
    // adds one. With OptiPNG and PNGOUT enabled this gives 6. FailedRow and End size their
    // colspans from this value.
    m_columns = 4 + int(std::count(std::begin(enabled), std::end(enabled), true));
}

// Each cell takes three lines: the start tag, the text (which the caller must already have
// escaped), and the end tag. The running count m_rowCells tells FailedRow how many columns remain.
void TBatchLog::AddCell(const std::string& text, const char* cellClass)
{
    ++m_rowCells;
    m_lines.push_back(cellClass == nullptr ? std::string("<td>") : std::string("<td class=\"") + cellClass + "\">");
    m_lines.push_back(text);
    m_lines.push_back("</td>");
}

// Keeps the folder for FinishRow's comparison and the original size for the totals. A missing size
// shows "no file" in the cell but adds 0 bytes to the totals.
void TBatchLog::RowStart(const std::string& listedPath, std::optional<std::uint64_t> size)
{
    m_lines.push_back("<tr>");
    m_inRow = true;
    m_rowCells = 0;
    m_rowFolder = folderOf(listedPath);
    m_rowBefore = size.value_or(0);
    AddCell(nameAndFolder(listedPath, true), "name");
    AddCell(sizeAndTime(size, 0));
}

void TBatchLog::StepCell(std::optional<std::uint64_t> workSize, std::uint64_t ms)
{
    AddCell(sizeAndTime(workSize, ms));
}

// Only rows closed here count as made. The "before" total uses the size kept by RowStart, and
// "after" uses workSize, where a missing size adds 0.
void TBatchLog::FinishRow(std::optional<std::uint64_t> workSize, std::uint64_t msSinceRowStart,
                          const std::string& newPath, const std::string& note)
{
    AddCell(sizeAndTime(workSize, msSinceRowStart));
    // The new file's folder only when it is not the listed file's.
    AddCell(nameAndFolder(newPath, folderOf(newPath) != m_rowFolder) +
                (note.empty() ? std::string() : "<br />" + EscapeXhtml(note)),
            "name");
    m_lines.push_back("</tr>");
    m_inRow = false;
    ++m_totals.made;
    m_totals.before += m_rowBefore;
    m_totals.after += workSize.value_or(0);
}

void TBatchLog::FailedRow(const std::string& listedPath, std::optional<std::uint64_t> size,
                          const std::string& reason)
{
    if (!m_inRow)
        RowStart(listedPath, size);
    // For example, with 6 columns and a file that fails after its name and original cells
    // (m_rowCells is 2), the failure cell spans 4 columns. The max with 1 keeps colspan valid if
    // the row already has all its cells.
    const int span = std::max(1, m_columns - m_rowCells);
    m_lines.push_back("<td class=\"failed\" colspan=\"" + std::to_string(span) + "\">");
    m_lines.push_back("failed: " + EscapeXhtml(reason));
    m_lines.push_back("</td>");
    m_lines.push_back("</tr>");
    m_inRow = false;
    ++m_totals.failed;
}

void TBatchLog::End(std::optional<std::uint64_t> runMs)
{
    // A row still open here never got its result or failure cell; closing it keeps the table
    // well-formed, and it is counted as cut short.
    if (m_inRow) {
        m_lines.push_back("</tr>");
        ++m_totals.cutShort;
    }
    m_inRow = false;
    // Every row counts as one file, so the totals row appears only when at least one row exists.
    const std::uint64_t files = m_totals.made + m_totals.failed + m_totals.cutShort;
    if (files > 0) {
        // The totals under the columns they sum: files, the originals'
        // bytes, the new files' bytes and their share, the run's time.
        std::string counts = std::to_string(files) + (files == 1 ? " file" : " files") + "<br />" +
                             std::to_string(m_totals.made) + " made";
        if (m_totals.failed > 0)
            counts += ", " + std::to_string(m_totals.failed) + " failed";
        if (m_totals.cutShort > 0)
            counts += ", " + std::to_string(m_totals.cutShort) + " stopped";
        m_lines.push_back("<tr class=\"total\">");
        m_lines.insert(m_lines.end(), {"<td class=\"name\">", "total: " + counts, "</td>"});
        m_lines.insert(m_lines.end(), {"<td>", std::to_string(m_totals.before) + " byte", "</td>"});
        // One empty cell spans all the step columns, so the "after" total sits under "result".
        // With no steps enabled (4 columns) no such cell is added.
        if (m_columns > 4)
            m_lines.insert(m_lines.end(), {"<td colspan=\"" + std::to_string(m_columns - 4) + "\">", "</td>"});
        m_lines.insert(m_lines.end(), {"<td>",
                                       std::to_string(m_totals.after) + " byte<br />" +
                                           ShareText(m_totals.after, m_totals.before),
                                       "</td>"});
        // When runMs is not given the cell is still written, only empty, so the totals row keeps
        // the same number of cells.
        m_lines.insert(m_lines.end(),
                       {"<td class=\"name\">", runMs ? "took " + DurationText(*runMs) : std::string(), "</td>"});
        m_lines.push_back("</tr>");
    }
    m_lines.insert(m_lines.end(), {
        "</table>",
        "<div class=\"made\">",
        std::string("SifterPNG ") + kSifterVersion + ", made by the Pavona developers",
        "</div>",
        "</body>",
        "</html>",
    });
}

// Joins the lines with CR LF into one buffer and hands it to writeFileAtomically in a single call.
common::Result<void> TBatchLog::SaveLog(const std::string& path) const
{
    // Lines are empty only before Head or after Clear, so this refuses to write a page that has no
    // head.
    if (m_lines.empty())
        return common::makeError(common::ErrorCode::InvalidArgument, kBatchLogWriteError);

    std::string text;
    for (const std::string& line : m_lines) {
        text += line;
        text += "\r\n";
    }
    return common::writeFileAtomically(path, text.data(), text.size());
}

// Copies only the column count. Lines, totals and row state start empty, so the row log collects
// just the row's own lines, which AppendRows splices in after the header.
TBatchLog TBatchLog::RowLog() const
{
    TBatchLog rows;
    rows.m_columns = m_columns;
    return rows;
}

// Totals are summed. The row state is copied rather than summed, so that End can close a row that
// the part log left open.
void TBatchLog::AppendRows(const TBatchLog& rows)
{
    m_lines.insert(m_lines.end(), rows.m_lines.begin(), rows.m_lines.end());
    // A row cut short (a missing tool) is closed by End.
    m_inRow = rows.m_inRow;
    m_rowCells = rows.m_rowCells;
    m_rowBefore = rows.m_rowBefore;
    m_rowFolder = rows.m_rowFolder;
    m_totals.made += rows.m_totals.made;
    m_totals.failed += rows.m_totals.failed;
    m_totals.before += rows.m_totals.before;
    m_totals.after += rows.m_totals.after;
}

// Keeps m_columns; a later Head sets it again from its steps.
void TBatchLog::Clear()
{
    m_lines.clear();
    m_inRow = false;
    m_totals = {};
}

} // namespace sifter
