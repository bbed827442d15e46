// SifterPNG: the batch optimizer.

#include "common/platform/files.h"
#include "common_qt/qt_prompts.h"
#include "sifter/batch_settings.h"
#include "sifter/tform_sifter2.h"

#include <QApplication>
#include <QClipboard>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("SifterPNG");
    QApplication::setApplicationDisplayName("SifterPNG");

    commonqt::QtPrompts prompts;
    sifter::SifterEnvironment environment;
    environment.programDir = common::programDirectory();
    environment.iniPath = environment.programDir + sifter::kSettingsFileName;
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
    return QApplication::exec();
}
