#include "sifter/batch_pipeline.h"

#include "common/image/bmp_codec.h"
#include "common/image/gif_reader.h"
#include "common/image/jpeg_reader.h"
#include "common/image/png_conversions.h"
#include "common/platform/file_names.h"
#include "common/platform/files.h"
#include "common/text/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

namespace sifter {

namespace {

struct StepInfo {
    BatchStep step;
    char letter;
    const char* title;
    bool BatchSettings::*enabled;
};

// Step order, letters and log titles in one place.
constexpr StepInfo kSteps[] = {
    {BatchStep::Resize, 'V', "VELA_ARC", &BatchSettings::StepVELAARC},
    {BatchStep::GrayScale, 'P', "GLINT", &BatchSettings::StepGLINT},
    {BatchStep::Quantize, 'M', "ZOVIR", &BatchSettings::StepZOVIR},
    {BatchStep::Pngrewrite, 'R', "pngrewrite", &BatchSettings::StepPngrewrite},
    {BatchStep::OptiPNG, 'O', "OptiPNG", &BatchSettings::StepOptiPNG},
    {BatchStep::PNGOut, 'U', "PNGOUT", &BatchSettings::StepPNGOut},
    {BatchStep::KordoC, 'C', "KordoC", &BatchSettings::StepKordoC},
};

// ".png" for "a/b.PNG"; empty when the name has no '.'.
std::string extensionOf(const std::string& path)
{
    return path.substr(WithoutExtension(path).size());
}

std::uint64_t sizeOrZero(const std::optional<std::uint64_t>& size) { return size.value_or(0); }

using Clock = std::chrono::steady_clock;

std::uint64_t millisecondsSince(Clock::time_point start)
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::tm localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Why the file loop ended before its last file.
enum class LoopEnd { Done, Stopped, MissingTool, Error };

// How one file went.
enum class FileEnd { Made, Failed, Stopped, MissingTool, Error };

// True when bytes hold a PNG that decodes.
bool decodesAsPng(const std::vector<std::uint8_t>& bytes)
{
    common::TPNGObject png;
    return png.loadFromBytes(bytes).ok();
}

// The new file's reservation and the work file of one listed file; both are
// removed unless the file is done.
class FilePair {
public:
    ~FilePair()
    {
        if (!m_done) {
            if (!m_work.empty())
                common::removeFileQuietly(m_work);
            if (!m_newFile.empty())
                common::removeFileQuietly(m_newFile);
        }
    }
    std::string m_newFile;
    std::string m_work;
    bool m_done = false;
};

class Run {
public:
    Run(const BatchSnapshot& snapshot, BatchHost& host, const ToolRecords& records, const ToolStart& start)
        : m_snapshot(snapshot), m_settings(snapshot.settings), m_host(host), m_records(records), m_start(start),
          m_steps(EnabledSteps(snapshot.settings))
    {
    }

    BatchResult Execute()
    {
        if (m_settings.MakeLog) {
            // The log's times come from the steady clock at millisecond
            // resolution; no system timer to raise here.
            m_log.emplace();
            m_log->Head(localNow(), LogStepsOf(m_settings));
        }
        LoopEnd end = LoopEnd::Done;
        try {
            end = FileLoop();
        } catch (const std::exception& e) {
            // A reader or writer that throws (out of memory, a size the
            // buffer refuses) ends the loop like any other error.
            ShowError(e.what());
            end = LoopEnd::Error;
        }
        EndOfRun();
        switch (end) {
        case LoopEnd::Done: m_result.end = m_host.StopRequested() ? BatchEnd::Stopped : BatchEnd::Finished; break;
        case LoopEnd::Stopped: m_result.end = BatchEnd::Stopped; break;
        case LoopEnd::MissingTool: m_result.end = BatchEnd::MissingTool; break;
        case LoopEnd::Error: m_result.end = BatchEnd::Error; break;
        }
        return m_result;
    }

private:
    LoopEnd FileLoop()
    {
        for (const std::string& listed : m_snapshot.files) {
            if (m_host.StopRequested())
                return LoopEnd::Stopped;
            switch (OneFile(listed)) {
            case FileEnd::Made: ++m_result.made; break;
            case FileEnd::Failed: break;
            case FileEnd::Stopped: return LoopEnd::Stopped;
            case FileEnd::MissingTool: return LoopEnd::MissingTool;
            case FileEnd::Error: return LoopEnd::Error;
            }
        }
        return LoopEnd::Done;
    }

    // The listed file as PNG bytes that decode; nothing (and the reason)
    // when it cannot be read or decoded.
    std::optional<std::vector<std::uint8_t>> SourceBytes(const std::string& listed, std::string& reason)
    {
        const std::string extension = common::asciiLower(extensionOf(listed));
        if (extension == ".png") {
            common::Result<std::vector<std::uint8_t>> read = common::readFileBytes(listed);
            if (!read) {
                reason = "cannot read: " + read.error().message;
                return std::nullopt;
            }
            if (!decodesAsPng(read.value())) {
                reason = "not a readable PNG file";
                return std::nullopt;
            }
            return std::move(read).value();
        }
        common::TPNGObject png;
        if (extension == ".bmp" || extension == ".gif" || extension == ".jpg" || extension == ".jpeg") {
            common::Result<common::TPNGObject> loaded = LoadFileAsPng(listed);
            if (!loaded) {
                reason = "cannot decode: " + loaded.error().message;
                return std::nullopt;
            }
            png = std::move(loaded).value();
        } else if (!m_host.LoadWithPlugin(png, listed)) {
            reason = "no reader or import plug-in can decode it";
            return std::nullopt;
        }
        common::Result<std::vector<std::uint8_t>> encoded = png.saveToBytes();
        if (!encoded) {
            reason = "cannot convert to PNG: " + encoded.error().message;
            return std::nullopt;
        }
        return std::move(encoded).value();
    }

    FileEnd Fail(const std::string& listed, const std::string& reason)
    {
        if (m_log)
            m_log->FailedRow(listed, BatchLogFileSize(listed), reason);
        BatchFailure failure{listed, reason};
        m_host.FileFailed(failure);
        m_result.failures.push_back(std::move(failure));
        return FileEnd::Failed;
    }

    FileEnd OneFile(const std::string& listed)
    {
        if (!common::fileExists(listed))
            return Fail(listed, "no such file");
        std::string reason;
        const std::optional<std::vector<std::uint8_t>> bytes = SourceBytes(listed, reason);
        if (!bytes)
            return Fail(listed, reason);

        FilePair files;
        common::Result<std::string> reserved = ReserveNewFile(
            NewFileBaseNameFor(listed, m_settings, m_settings.OriginalFileRename, m_snapshot.newFileFolder));
        if (!reserved)
            return Fail(listed, reserved.error().message);
        files.m_newFile = reserved.value();
        common::Result<std::string> work = CreateWorkFile(files.m_newFile);
        if (!work)
            return Fail(listed, work.error().message);
        files.m_work = work.value();
        if (common::Result<void> written = common::writeFileAtomically(files.m_work, bytes->data(), bytes->size());
            !written)
            return Fail(listed, written.error().message);

        if (m_log)
            m_log->RowStart(listed, BatchLogFileSize(listed));
        const Clock::time_point rowStart = Clock::now();

        for (const BatchStep step : m_steps) {
            if (!ToolExists(step, m_records)) {
                const ToolMessage message = MissingToolMessage(step, ToolPathOf(step, m_records));
                m_host.ShowJobMessage(message.text, message.caption, common::PromptButtons::Ok,
                                      JobMessageIcon::Exclamation);
                return FileEnd::MissingTool;
            }
            const Clock::time_point stepStart = Clock::now();
            const common::Result<std::string> commandLine = BuildCommandLine(step, m_records, files.m_work);
            if (!commandLine) {
                // A setting every file would trip over ends the run.
                ShowError(commandLine.error().message);
                return FileEnd::Error;
            }
            const common::ProcessOutcome outcome =
                RunTool(commandLine.value(), m_start, m_snapshot.programDir, m_snapshot.pathVariable);
            const std::uint64_t stepMs = millisecondsSince(stepStart);
            const std::optional<std::uint64_t> size = BatchLogFileSize(files.m_work);
            // A stop (Ctrl+C reaches the tool too) ends the file, whatever the
            // tool made of it.
            if (m_host.StopRequested())
                return FileEnd::Stopped;
            if (const std::optional<std::string> failed = ToolRunFailure(step, outcome))
                return Fail(listed, *failed);
            common::Result<std::vector<std::uint8_t>> after = common::readFileBytes(files.m_work);
            if (!after)
                return Fail(listed, std::string(StepTitle(step)) + " left no work file: " + after.error().message);
            if (!decodesAsPng(after.value()))
                return Fail(listed, std::string(StepTitle(step)) + " left a file that is not a readable PNG");
            if (m_log)
                m_log->StepCell(size, stepMs);
            m_host.Reported({listed, StepTitle(step), sizeOrZero(size), stepMs, {}});
        }

        const std::optional<std::uint64_t> resultSize = BatchLogFileSize(files.m_work);
        const std::uint64_t rowMs = millisecondsSince(rowStart);
        if (common::Result<void> renamed = common::replaceFile(files.m_work, files.m_newFile); !renamed)
            return Fail(listed, renamed.error().message);
        files.m_done = true;
        if (m_log)
            m_log->FinishRow(resultSize, rowMs, files.m_newFile);
        m_host.Reported({listed, "result", sizeOrZero(resultSize), rowMs, files.m_newFile});
        return FileEnd::Made;
    }

    void ShowError(const std::string& text)
    {
        m_host.ShowJobMessage(text, std::string(), common::PromptButtons::Ok, JobMessageIcon::Error);
    }

    void ShowFinished()
    {
        m_host.ShowJobMessage(FinishedText(m_result.failures), kFinishCaption, common::PromptButtons::Ok,
                              m_result.failures.empty() ? JobMessageIcon::None : JobMessageIcon::Exclamation);
    }

    void EndOfRun()
    {
        if (!m_log) {
            ShowFinished();
            return;
        }
        m_log->End();
        // The log is written however the run ended: what was done so far.
        const std::string path = BatchLogPath(m_snapshot.programDir);
        const common::Result<void> saved = m_host.SaveLog(*m_log, path);
        if (!saved)
            ShowError(saved.error().message);
        if (m_host.StopRequested() || !common::fileExists(path)) {
            ShowFinished();
        } else {
            if (!m_result.failures.empty())
                ShowFinished();
            if (m_host.ShowJobMessage(kBatchLogViewText, kBatchLogViewCaption, common::PromptButtons::YesNo,
                                      JobMessageIcon::None) == common::PromptAnswer::Yes)
                m_host.ViewLog(path);
        }
        m_log.reset();
    }

    const BatchSnapshot& m_snapshot;
    const BatchSettings& m_settings;
    BatchHost& m_host;
    const ToolRecords& m_records;
    const ToolStart m_start;
    const std::vector<BatchStep> m_steps;
    std::optional<TBatchLog> m_log;
    BatchResult m_result;
};

} // namespace

std::string StepLetters(const BatchSettings& settings)
{
    std::string letters;
    for (const StepInfo& info : kSteps)
        if (settings.*info.enabled)
            letters += info.letter;
    return letters;
}

std::vector<BatchStep> EnabledSteps(const BatchSettings& settings)
{
    std::vector<BatchStep> steps;
    for (const StepInfo& info : kSteps)
        if (settings.*info.enabled)
            steps.push_back(info.step);
    return steps;
}

BatchLogSteps LogStepsOf(const BatchSettings& settings)
{
    BatchLogSteps steps;
    steps.resize = settings.StepVELAARC;
    steps.gray = settings.StepGLINT;
    steps.quantize = settings.StepZOVIR;
    steps.pngrewrite = settings.StepPngrewrite;
    steps.optipng = settings.StepOptiPNG;
    steps.pngout = settings.StepPNGOut;
    steps.kordoc = settings.StepKordoC;
    return steps;
}

const char* StepTitle(BatchStep step)
{
    for (const StepInfo& info : kSteps)
        if (info.step == step)
            return info.title;
    return "";
}

std::string WithoutExtension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

std::string NewFileBaseNameFor(const std::string& listedPath, const BatchSettings& settings, bool newFileFolderMode,
                               const std::string& newFileFolder)
{
    std::string name;
    if (newFileFolderMode) {
        name = newFileFolder;
        if (name.empty() || name.back() != '/')
            name += '/';
        name += WithoutExtension(common::fileNameOnly(listedPath));
    } else {
        name = WithoutExtension(listedPath) + "_S" + StepLetters(settings);
    }
    return name + ".png";
}

common::Result<std::string> ReserveNewFile(const std::string& name)
{
    const std::string extension = extensionOf(name);
    const std::string base = WithoutExtension(name);
    std::string candidate = name;
    for (unsigned long long n = 0;; ++n) {
        common::Result<bool> created = common::createFileExclusively(candidate);
        if (!created)
            return created.error();
        if (*created)
            return candidate;
        candidate = base + "_" + std::to_string(n) + extension;
    }
}

common::Result<std::string> CreateWorkFile(const std::string& newFilePath)
{
    return common::createUniqueFile(common::folderWithSlash(newFilePath), "t_", ".png");
}

std::string FinishedText(const std::vector<BatchFailure>& failures)
{
    std::string text = kFinishedText;
    if (failures.empty())
        return text;
    text += "\n\n" + std::to_string(failures.size()) + (failures.size() == 1 ? " file" : " files") +
            " failed:";
    for (const BatchFailure& f : failures)
        text += "\n" + common::fileNameOnly(f.listedPath) + ": " + f.reason;
    return text;
}

common::Result<common::TPNGObject> LoadFileAsPng(const std::string& path)
{
    const std::string extension = common::asciiLower(extensionOf(path));
    common::TNkDIB image;
    if (extension == ".bmp") {
        common::Result<common::TNkDIB> read = common::readBmpFile(path);
        if (!read)
            return read.error();
        image = std::move(read).value();
    } else if (extension == ".gif") {
        common::Result<common::GifImage> read = common::readGifFile(path);
        if (!read)
            return read.error();
        image = std::move(read).value().image;
    } else if (extension == ".jpg" || extension == ".jpeg") {
        common::Result<common::TNkDIB> read = common::readJpegFile(path);
        if (!read)
            return read.error();
        image = std::move(read).value();
    } else {
        return common::makeError(common::ErrorCode::Unsupported, path + ": not a BMP, GIF or JPEG file name");
    }
    common::TPNGObject png;
    const common::Result<void> converted = common::ImageToPng(&image, &png);
    if (!converted)
        return converted.error();
    return png;
}

BatchResult RunBatch(const BatchSnapshot& snapshot, BatchHost& host)
{
    const BatchSettings& settings = snapshot.settings;
    if (settings.OptipngK) {
        host.ShowJobMessage(kBadSettingsText, std::string(), common::PromptButtons::Ok, JobMessageIcon::Error);
        return BatchResult{BatchEnd::BadSettings, 0, {}};
    }
    const common::Result<ToolStart> start = PrepareToolStart(settings.ConsoleWindow, settings.ConsolePriority9x);
    if (!start) {
        host.ShowJobMessage(start.error().message, std::string(), common::PromptButtons::Ok, JobMessageIcon::Error);
        return BatchResult{BatchEnd::BadSettings, 0, {}};
    }
    const ToolRecords records = RecordsFrom(settings, snapshot.addFix16);
    Run run(snapshot, host, records, start.value());
    return run.Execute();
}

} // namespace sifter
