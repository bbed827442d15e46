#include "sifter/batch_pipeline.h"

#include "common/platform/file_names.h"
#include "common/text/text.h"
#include "common/image/bmp_codec.h"
#include "common/image/gif_reader.h"
#include "common/image/jpeg_reader.h"
#include "common/image/png_conversions.h"
#include "common/platform/files.h"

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

bool entryExists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

void removeFile(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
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

class Run {
public:
    Run(const BatchSnapshot& snapshot, BatchHost& host, const ToolRecords& records, const ToolStart& start)
        : m_snapshot(snapshot), m_settings(snapshot.settings), m_host(host), m_records(records), m_start(start),
          m_steps(EnabledSteps(snapshot.settings))
    {
    }

    BatchEnd Execute()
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
        case LoopEnd::Done: return m_host.StopRequested() ? BatchEnd::Stopped : BatchEnd::Finished;
        case LoopEnd::Stopped: return BatchEnd::Stopped;
        case LoopEnd::MissingTool: return BatchEnd::MissingTool;
        case LoopEnd::Error: break;
        }
        return BatchEnd::Error;
    }

private:
    LoopEnd FileLoop()
    {
        for (const std::string& listed : m_snapshot.files) {
            if (m_host.StopRequested())
                return LoopEnd::Stopped;
            if (!common::fileExists(listed))
                continue;
            const LoopEnd end = OneFile(listed);
            if (end != LoopEnd::Done)
                return end;
        }
        return LoopEnd::Done;
    }

    // Makes the new file and the work file; false (nothing left behind) when
    // the listed file cannot be read or decoded.
    bool MakeFiles(const std::string& listed, const std::string& newFile, const std::string& workFile,
                   std::string& error)
    {
        const std::string extension = common::asciiLower(extensionOf(listed));
        std::vector<std::uint8_t> bytes;
        if (extension == ".png") {
            common::Result<std::vector<std::uint8_t>> read = common::readFileBytes(listed);
            if (!read)
                return false;
            bytes = std::move(read).value();
        } else {
            common::TPNGObject png;
            if (extension == ".bmp" || extension == ".gif" || extension == ".jpg" || extension == ".jpeg") {
                common::Result<common::TPNGObject> loaded = LoadFileAsPng(listed);
                if (!loaded)
                    return false;
                png = std::move(loaded).value();
            } else if (!m_host.LoadWithPlugin(png, listed)) {
                return false;
            }
            common::Result<std::vector<std::uint8_t>> encoded = png.saveToBytes();
            if (!encoded) {
                // A picture the PNG writer cannot hold counts as unreadable.
                return false;
            }
            bytes = std::move(encoded).value();
        }
        const common::Result<void> madeNew = common::writeNewFile(newFile, bytes.data(), bytes.size());
        if (!madeNew) {
            if (extension == ".png")
                return false;  // a copy that fails skips the file silently
            error = madeNew.error().message;
            return false;
        }
        const common::Result<void> madeWork = common::writeFileAtomically(workFile, bytes.data(), bytes.size());
        if (!madeWork) {
            if (extension != ".png")
                error = madeWork.error().message;
            // The new file stays as made: nothing else was promised for it,
            // but it must not be mistaken for a finished one either.
            removeFile(newFile);
            return false;
        }
        return true;
    }

    LoopEnd OneFile(const std::string& listed)
    {
        const std::string newFile =
            NewFileNameFor(listed, m_settings, m_settings.OriginalFileRename, m_snapshot.newFileFolder);
        const std::string workFile = WorkFileNameFor(newFile);

        std::string error;
        if (!MakeFiles(listed, newFile, workFile, error)) {
            if (error.empty())
                return LoopEnd::Done;  // skipped without a trace
            ShowError(error);
            return LoopEnd::Error;
        }

        if (m_log)
            m_log->RowStart(listed, BatchLogFileSize(listed));
        const Clock::time_point rowStart = Clock::now();

        for (const BatchStep step : m_steps) {
            if (!ToolExists(step, m_records)) {
                const ToolMessage message = MissingToolMessage(step);
                m_host.ShowJobMessage(message.text, message.caption, common::PromptButtons::Ok,
                                      JobMessageIcon::Exclamation);
                removeFile(workFile);
                return LoopEnd::MissingTool;
            }
            const Clock::time_point stepStart = Clock::now();
            const common::Result<std::string> commandLine = BuildCommandLine(step, m_records, workFile);
            if (!commandLine) {
                ShowError(commandLine.error().message);
                // Nothing ran on the work file yet at this step's turn; it
                // holds no more than the new file does.
                removeFile(workFile);
                return LoopEnd::Error;
            }
            RunTool(commandLine.value(), m_start, m_snapshot.programDir, m_snapshot.pathVariable);
            const std::uint64_t stepMs = millisecondsSince(stepStart);
            const std::optional<std::uint64_t> size = BatchLogFileSize(workFile);
            if (m_log)
                m_log->StepCell(size, stepMs);
            m_host.Reported({listed, StepTitle(step), sizeOrZero(size), stepMs, {}});
            if (m_host.StopRequested())
                return LoopEnd::Stopped;
        }

        const std::optional<std::uint64_t> resultSize = BatchLogFileSize(workFile);
        const std::uint64_t rowMs = millisecondsSince(rowStart);
        if (m_log)
            m_log->FinishRow(resultSize, rowMs, newFile);

        common::Result<std::vector<std::uint8_t>> result = common::readFileBytes(workFile);
        if (!result) {
            // A tool removed the work file: the new file keeps what it had.
            ShowError(result.error().message);
            return LoopEnd::Error;
        }
        const common::Result<void> copied =
            common::writeFileAtomically(newFile, result.value().data(), result.value().size());
        if (!copied) {
            ShowError(copied.error().message);
            return LoopEnd::Error;
        }
        removeFile(workFile);
        m_host.Reported({listed, "result", sizeOrZero(resultSize), rowMs, newFile});
        return LoopEnd::Done;
    }

    void ShowError(const std::string& text)
    {
        m_host.ShowJobMessage(text, std::string(), common::PromptButtons::Ok, JobMessageIcon::Error);
    }

    void ShowFinished()
    {
        m_host.ShowJobMessage(kFinishedText, kFinishCaption, common::PromptButtons::Ok, JobMessageIcon::None);
    }

    void EndOfRun()
    {
        if (!m_log) {
            ShowFinished();
            return;
        }
        m_log->End();
        if (m_host.StopRequested()) {
            ShowFinished();
        } else {
            const std::string path = BatchLogPath(m_snapshot.programDir);
            const common::Result<void> saved = m_host.SaveLog(*m_log, path);
            if (!saved)
                ShowError(saved.error().message);
            if (common::fileExists(path)) {
                if (m_host.ShowJobMessage(kBatchLogViewText, kBatchLogViewCaption, common::PromptButtons::YesNo,
                                          JobMessageIcon::None) == common::PromptAnswer::Yes)
                    m_host.ViewLog(path);
            } else {
                ShowFinished();
            }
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

std::string UniqueFileName(const std::string& name, const std::string& extension, const std::string& avoid)
{
    const std::string base = WithoutExtension(name);
    const auto taken = [&](const std::string& candidate) { return candidate == avoid || entryExists(candidate); };
    std::string candidate = base + extension;
    for (unsigned long long n = 0; taken(candidate); ++n)
        candidate = base + "_" + std::to_string(n) + extension;
    return candidate;
}

std::string NewFileNameFor(const std::string& listedPath, const BatchSettings& settings, bool newFileFolderMode,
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
    return UniqueFileName(name + ".png", ".png");
}

std::string WorkFileNameFor(const std::string& newFilePath)
{
    return UniqueFileName(common::folderWithSlash(newFilePath) + "t.png", ".png", newFilePath);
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

BatchEnd RunBatch(const BatchSnapshot& snapshot, BatchHost& host)
{
    const BatchSettings& settings = snapshot.settings;
    if (settings.OptipngK) {
        host.ShowJobMessage(kBadSettingsText, std::string(), common::PromptButtons::Ok, JobMessageIcon::Error);
        return BatchEnd::BadSettings;
    }
    const common::Result<ToolStart> start = PrepareToolStart(settings.ConsoleWindow, settings.ConsolePriority9x);
    if (!start) {
        host.ShowJobMessage(start.error().message, std::string(), common::PromptButtons::Ok, JobMessageIcon::Error);
        return BatchEnd::BadSettings;
    }
    const ToolRecords records = RecordsFrom(settings, snapshot.addFix16);
    Run run(snapshot, host, records, start.value());
    return run.Execute();
}

} // namespace sifter
