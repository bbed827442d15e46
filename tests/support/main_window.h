// SPDX-License-Identifier: MIT
#pragma once
// A MOSK main window for tests: its settings file in a temporary folder,
// questions answered by the given prompts, launches ignored.

#include "common/prompts/prompts.h"
#include "mosk/shell/qt_main_window.h"
#include "support/temp_dir.h"

#include <QTimer>

#include <memory>
#include <string>

namespace testsupport {

inline mosk::MoskEnvironment mainWindowEnvironment(const TempDir& dir, common::Prompts& prompts)
{
    mosk::MoskEnvironment env;
    env.programDir = dir.dir();
    env.iniPath = dir.file("mosk.ini");
    env.prompts = &prompts;
    env.launch = [](const std::string&) {};
    return env;
}

// The window on mainWindowEnvironment, shown.
inline std::unique_ptr<mosk::MainWindow> makeMainWindow(const TempDir& dir, common::Prompts& prompts)
{
    auto form = std::make_unique<mosk::MainWindow>(mainWindowEnvironment(dir, prompts));
    form->show();
    return form;
}

// Runs act(find()) once that dialog shows. Dialogs run modal, so a timer
// on owner looks for it every 5 ms.
template <class Find, class Act>
void whenShown(QObject* owner, Find find, Act act)
{
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, find, act] {
        auto* dialog = find();
        if (!dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start(5);
}

} // namespace testsupport
