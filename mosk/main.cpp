// MOSK ("Pavona"): the image workbench.

#include "common/platform/app_folders.h"
#include "common/platform/files.h"
#include "common_qt/qt_prompts.h"
#include "mosk/shell/mosk_settings.h"
#include "mosk/shell/qt_icons.h"
#include "mosk/shell/qt_main_window.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> g_endRequested{false};

extern "C" void requestEnd(int)
{
    g_endRequested.store(true);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pavona");
    app.setProperty("helpFile", "./Pavonan.chm");
    QApplication::setWindowIcon(mosk::toolbarIcon("quantize"));

    commonqt::QtPrompts prompts;
    mosk::MoskEnvironment environment;
    environment.programDir = common::programDirectory();
    const common::UserFolders user = common::userFoldersFromEnvironment();
    environment.iniPath = common::settingsFilePath(environment.programDir, mosk::kSettingsFileName, user);
    environment.installedSpiFolders = common::installedPluginFolders(environment.programDir, "spi", user);
    environment.installedPixiaFolders = common::installedPluginFolders(environment.programDir, "pixia", user);
    environment.prompts = &prompts;
    const QStringList arguments = QApplication::arguments();
    environment.commandLineFiles = arguments.mid(1);
    environment.workingDir = QDir::currentPath().toStdString();
    // Installed, the README lies in share/doc/pavona; in the build tree it
    // is the source tree's.
    environment.manualFiles = {environment.programDir + "../share/doc/pavona/README.md", PAVONA_SOURCE_README};

    mosk::MainWindow form1(environment);
    prompts.setParent(&form1);
    form1.show();
    // SIGTERM and SIGINT (a session's end, Ctrl+C in a terminal) close the
    // window as its own Close does, so the settings are written.
    struct sigaction action {};
    action.sa_handler = requestEnd;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    QTimer endWatch;
    QObject::connect(&endWatch, &QTimer::timeout, &form1, [&form1] {
        if (g_endRequested.exchange(false))
            form1.close();
    });
    endWatch.start(200);
    return QApplication::exec();
}
