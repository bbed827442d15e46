#include "sifter/console_run.h"

#include "common/image/png_conversions.h"
#include "common/ini/ini_file.h"
#include "common/platform/files.h"
#include "common/plugins/susie_loader.h"
#include "sifter/batch_pipeline.h"
#include "sifter/batch_settings.h"
#include "sifter/file_list.h"

#include <exception>
#include <ostream>

namespace sifter {

namespace {

// The batch run's questions and progress on the console.
class ConsoleHost : public BatchHost {
public:
    explicit ConsoleHost(const ConsoleRunEnvironment& env) : m_env(env) {}

    bool StopRequested() override { return m_env.stop != nullptr && m_env.stop->load(); }

    common::PromptAnswer ShowJobMessage(const std::string& text, const std::string& caption,
                                        common::PromptButtons buttons, JobMessageIcon) override
    {
        std::ostream& err = *m_env.err;
        err << "SifterPNG: ";
        if (!caption.empty())
            err << caption << ": ";
        err << text << std::endl;
        switch (buttons) {
        case common::PromptButtons::Ok: return common::PromptAnswer::Ok;
        case common::PromptButtons::OkCancel: return common::PromptAnswer::Cancel;
        case common::PromptButtons::YesNo:
        case common::PromptButtons::YesNoCancel: break;
        }
        return common::PromptAnswer::No;
    }

    bool LoadWithPlugin(common::TPNGObject& png, const std::string& path) override
    {
        if (m_env.plugIns == nullptr)
            return false;
        try {
            common::Result<common::TNkDIB> picture = m_env.plugIns->loadPicture(path);
            if (!picture)
                return false;
            common::TPNGObject result;
            if (!common::ImageToPng(&picture.value(), &result))
                return false;
            png = std::move(result);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    void Reported(const BatchStepReport& report) override
    {
        std::ostream& out = *m_env.out;
        out << report.listedPath << ": " << report.stepTitle << ' ' << report.size << " bytes "
            << report.milliseconds << " ms";
        if (!report.newFilePath.empty())
            out << " -> " << report.newFilePath;
        out << std::endl;
    }

    void FileFailed(const BatchFailure& failure) override
    {
        *m_env.err << "SifterPNG: " << failure.listedPath << ": failed: " << failure.reason << std::endl;
    }

private:
    const ConsoleRunEnvironment& m_env;
};

int usage(std::ostream& err, const std::string& why)
{
    err << "SifterPNG: " << why << "\n" << UsageText();
    return kExitBadCommandLine;
}

} // namespace

std::string UsageText()
{
    return "usage: SifterPNG [FILES...]                      the window, FILES on its list\n"
           "       SifterPNG --run [--ini FILE] [--folder DIR] FILES...\n"
           "                                                 the batch run without a window\n"
           "       SifterPNG --help | --version\n"
           "exit codes of --run: 0 every file got its new file, 1 the run ended early,\n"
           "                     2 a bad command line, 3 some files failed\n";
}

int RunFromConsole(const std::vector<std::string>& args, const ConsoleRunEnvironment& env)
{
    std::ostream& err = *env.err;
    std::string iniPath = env.programDir + kSettingsFileName;
    bool iniGiven = false;
    std::string folder;
    bool folderGiven = false;
    std::vector<std::string> names;
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& argument = args[i];
        if (!optionsDone && argument == "--") {
            optionsDone = true;
        } else if (!optionsDone && (argument == "--ini" || argument == "--folder")) {
            if (i + 1 >= args.size())
                return usage(err, argument + " needs a value");
            (argument == "--ini" ? iniPath : folder) = args[++i];
            iniGiven = iniGiven || argument == "--ini";
            folderGiven = folderGiven || argument == "--folder";
        } else if (!optionsDone && argument.size() > 1 && argument[0] == '-') {
            return usage(err, "unknown option " + argument);
        } else {
            names.push_back(argument);
        }
    }
    if (folderGiven && !common::directoryExists(folder))
        return usage(err, "no folder " + folder);
    if (iniGiven && !common::fileExists(iniPath))
        return usage(err, "no settings file " + iniPath);

    BatchSnapshot snapshot;
    const common::IniFile ini(iniPath);
    // Read as the window reads them: the same values cleared, the same refusals.
    snapshot.settings = AsTheWindowShowsThem(
        ReadBatchSettings(ini.document(), DefaultBatchSettings(env.programDir, env.pathVariable)));
    if (const std::optional<std::string> refused = RunRefusal(snapshot.settings)) {
        err << "SifterPNG: " << *refused << std::endl;
        return kExitEndedEarly;
    }
    // The window asks for the folder at RUN; here it comes with --folder.
    snapshot.settings.OriginalFileRename = folderGiven;
    snapshot.newFileFolder = folder;
    // Names the list does not take are reported here, not dropped in silence.
    std::size_t refusedNames = 0;
    for (const std::string& name : names) {
        if (!IsListableImageName(name)) {
            err << "SifterPNG: " << name << ": failed: not an image file name" << std::endl;
            ++refusedNames;
        }
    }
    AddCommandLineFiles(snapshot.files, names);
    snapshot.programDir = env.programDir;
    snapshot.pathVariable = env.pathVariable;

    ConsoleHost host(env);
    const BatchResult result = RunBatch(snapshot, host);
    if (result.end != BatchEnd::Finished)
        return kExitEndedEarly;
    return result.failures.empty() && refusedNames == 0 ? kExitAllMade : kExitSomeFailed;
}

} // namespace sifter
