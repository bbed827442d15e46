// SPDX-License-Identifier: MIT
// SifterPNG: the batch optimizer: the window, or with --run the batch run
// without a window (sifter/console_run.h). Built without the GUI
// (PAVONA_SIFTER_WINDOW not set), the program has the console forms only.

#include "common/platform/app_folders.h"
#include "common/platform/files.h"
#include "common/plugins/susie_loader.h"
#include "sifter/batch_settings.h"
#include "sifter/console_run.h"

#if PAVONA_SIFTER_WINDOW
#include "common_qt/program_start.h"
#include "common_qt/qt_prompts.h"
#include "sifter/file_list.h"
#include "sifter/tform_sifter2.h"

#include <QApplication>
#include <QClipboard>
#endif

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_stopRequested{false};

extern "C" void requestStop(int)
{
    g_stopRequested.store(true);
}

int runWithoutWindow(int argc, char** argv)
{
    sifter::ConsoleRunEnvironment env;
    env.programDir = common::programDirectory();
    const common::UserFolders user = common::userFoldersFromEnvironment();
    env.iniPath = common::settingsFilePath(env.programDir, sifter::kSettingsFileName, user);
    env.noSettingsFolder = env.iniPath.empty();
    if (const char* path = std::getenv("PATH"))
        env.pathVariable = path;
    env.xdgDataHome = user.xdgDataHome;
    env.home = user.home;
    // The progress line only on a terminal, as wide as it is.
    env.terminal = ::isatty(2) == 1;
    if (env.terminal) {
        struct winsize size {};
        if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            env.columns = size.ws_col;
    }

    common::SusieLoader plugIns;
    plugIns.setPreviewMode(false);
    plugIns.setRefuseCatchAll(true);
    for (const std::string& folder : common::pluginSearchFolders(env.programDir + "spi/", env.programDir, "spi", user))
        plugIns.loadFolder(folder);
    env.plugIns = &plugIns;

    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    // Each of these stops the run: the tool under way is passed SIGTERM (its
    // process group), the file is cleaned up, the log is written, exit 1.
    for (int stopSignal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(stopSignal, &action, nullptr);
    // A closed standard output (`| head -1`) does not end the run: the
    // console lines are lost, the run goes on and its log is written.
    ::signal(SIGPIPE, SIG_IGN);
    env.stop = &g_stopRequested;
    env.in = &std::cin;
    env.out = &std::cout;
    env.err = &std::cerr;
    return sifter::RunFromConsole(std::vector<std::string>(argv + 2, argv + argc), env);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--run") == 0)
        return runWithoutWindow(argc, argv);
    // Answered without a display.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << sifter::UsageText();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "SifterPNG " << sifter::kSifterVersion << std::endl;
        return 0;
    }
#if !PAVONA_SIFTER_WINDOW
    std::cerr << "SifterPNG: this build has no window (built without the GUI); use --run\n" << sifter::UsageText();
    return sifter::kExitBadCommandLine;
#else
    // Without a display Qt would abort; say what works instead.
    if (!commonqt::DisplayAvailable()) {
        std::cerr << "SifterPNG: no display for the window; use SifterPNG --run to work without one\n"
                  << sifter::UsageText();
        return sifter::kExitBadCommandLine;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("SifterPNG");

    commonqt::QtPrompts prompts;
    sifter::SifterEnvironment environment;
    environment.programDir = common::programDirectory();
    environment.iniPath = common::settingsFilePath(environment.programDir, sifter::kSettingsFileName,
                                                   common::userFoldersFromEnvironment());
    environment.prompts = &prompts;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        environment.arguments.push_back(arguments[i].toStdString());
    if (const char* path = std::getenv("PATH"))
        environment.pathVariable = path;
    environment.clipboard = [] { return sifter::ClipboardContentOf(QApplication::clipboard()->mimeData()); };
    environment.clock = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local;
    };

    sifter::TForm_Sifter2 form(environment);
    prompts.setParent(&form);
    form.show();
    // A session's end or Ctrl+C closes the window as its own close does: a
    // run under way is stopped and the settings are written.
    commonqt::CloseOnTerminationSignals(form);
    return QApplication::exec();
#endif
}
