// The batch run's HTML log: the lines of the page and its saving.

#include "sifter/batch_log.h"

#include "common/platform/app_folders.h"
#include "common/platform/files.h"
#include "sifter/console_run.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace sifter {

namespace {

std::string nameWithoutFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string sizeAndTime(std::optional<std::uint64_t> size, std::uint64_t ms)
{
    std::string text = size ? std::to_string(*size) + " byte" : std::string("no file");
    return text + "<br />" + std::to_string(ms) + " ms";
}

// Length of the UTF-8 sequence at s[i], or 0 when it is not a valid one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8Length(const std::string& s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80)
        return 1;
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
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    // U+FFFE and U+FFFF are not XML characters either.
    if (cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return len;
}

const char* const kStepNames[] = {"VELA_ARC", "GLINT", "ZOVIR", "pngrewrite", "OptiPNG", "PNGOUT", "KordoC"};

} // namespace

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
    if (common::portableProgramFolder(programDir))
        return BatchLogPath(programDir);
    return common::userDataFolder(common::UserFolders{{}, xdgDataHome, home}) + kBatchLogFileName;
}

std::optional<std::uint64_t> BatchLogFileSize(const std::string& path)
{
    return common::regularFileSize(path);
}

std::string EscapeXhtml(const std::string& text)
{
    std::string out;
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
        if (len == 0 || static_cast<unsigned char>(c) < 0x20) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

void TBatchLog::Head(const std::tm& started, const BatchLogSteps& steps)
{
    m_lines.clear();
    m_inRow = false;

    char when[64] = {};
    std::snprintf(when, sizeof when, "%04d/%02d/%02d %02d:%02d:%02d", started.tm_year + 1900,
                  started.tm_mon + 1, started.tm_mday, started.tm_hour, started.tm_min, started.tm_sec);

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
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"old11.css\" media=\"screen\" />",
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

    const bool enabled[] = {steps.resize,  steps.gray,   steps.quantize, steps.pngrewrite,
                            steps.optipng, steps.pngout, steps.kordoc};
    for (std::size_t i = 0; i < std::size(enabled); ++i) {
        if (enabled[i])
            m_lines.push_back(std::string("<td>") + kStepNames[i] + "</td>");
    }
    m_lines.push_back("<td>result</td>");
    m_lines.push_back("<td>new filename</td>");
    m_lines.push_back("</tr>");
    m_columns = 4 + int(std::count(std::begin(enabled), std::end(enabled), true));
}

void TBatchLog::AddCell(const std::string& text)
{
    ++m_rowCells;
    m_lines.push_back("<td>");
    m_lines.push_back(text);
    m_lines.push_back("</td>");
}

void TBatchLog::RowStart(const std::string& listedPath, std::optional<std::uint64_t> size)
{
    m_lines.push_back("<tr>");
    m_inRow = true;
    m_rowCells = 0;
    AddCell(EscapeXhtml(nameWithoutFolder(listedPath)));
    AddCell(sizeAndTime(size, 0));
}

void TBatchLog::StepCell(std::optional<std::uint64_t> workSize, std::uint64_t ms)
{
    AddCell(sizeAndTime(workSize, ms));
}

void TBatchLog::FinishRow(std::optional<std::uint64_t> workSize, std::uint64_t msSinceRowStart,
                          const std::string& newPath, const std::string& note)
{
    AddCell(sizeAndTime(workSize, msSinceRowStart));
    AddCell(EscapeXhtml(nameWithoutFolder(newPath)) + (note.empty() ? std::string() : "<br />" + EscapeXhtml(note)));
    m_lines.push_back("</tr>");
    m_inRow = false;
}

void TBatchLog::FailedRow(const std::string& listedPath, std::optional<std::uint64_t> size,
                          const std::string& reason)
{
    if (!m_inRow)
        RowStart(listedPath, size);
    const int span = std::max(1, m_columns - m_rowCells);
    m_lines.push_back("<td colspan=\"" + std::to_string(span) + "\">");
    m_lines.push_back("failed: " + EscapeXhtml(reason));
    m_lines.push_back("</td>");
    m_lines.push_back("</tr>");
    m_inRow = false;
}

void TBatchLog::End()
{
    if (m_inRow)
        m_lines.push_back("</tr>");
    m_inRow = false;
    m_lines.insert(m_lines.end(), {
        "</table>",
        "<div>",
        "<a href=\"https://validator.w3.org/check?uri=referer\">",
        "<img src=\"https://www.w3.org/Icons/valid-xhtml10\" alt=\"Valid XHTML 1.0 Strict\" height=\"31\" width=\"88\" />",
        "</a>",
        std::string("SifterPNG ") + kSifterVersion + ", made by the Pavona developers",
        "</div>",
        "</body>",
        "</html>",
    });
}

common::Result<void> TBatchLog::SaveLog(const std::string& path) const
{
    if (m_lines.empty())
        return common::makeError(common::ErrorCode::InvalidArgument, kBatchLogWriteError);

    std::string text;
    for (const std::string& line : m_lines) {
        text += line;
        text += "\r\n";
    }
    return common::writeFileAtomically(path, text.data(), text.size());
}

TBatchLog TBatchLog::RowLog() const
{
    TBatchLog rows;
    rows.m_columns = m_columns;
    return rows;
}

void TBatchLog::AppendRows(const TBatchLog& rows)
{
    m_lines.insert(m_lines.end(), rows.m_lines.begin(), rows.m_lines.end());
    // A row cut short (a missing tool) is closed by End.
    m_inRow = rows.m_inRow;
    m_rowCells = rows.m_rowCells;
}

void TBatchLog::Clear()
{
    m_lines.clear();
    m_inRow = false;
}

} // namespace sifter
