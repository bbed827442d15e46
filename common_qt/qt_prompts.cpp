// SPDX-License-Identifier: MIT
#include "common_qt/qt_prompts.h"

#include <QApplication>
#include <algorithm>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace commonqt {

namespace {

// Runs fn on the GUI thread and returns its result.
template <class F>
auto onGuiThread(F fn) -> decltype(fn())
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application, or already on its thread, fn runs directly.
    if (app == nullptr || QThread::currentThread() == app->thread())
        return fn();
    // The result is default-constructed first, so F must return a default-constructible, non-void
    // type.
    decltype(fn()) result{};
    // The worker blocks until the GUI thread has run fn and stored the result.
    QMetaObject::invokeMethod(app, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

QString toQt(const std::string& s) { return QString::fromStdString(s); }

// A message box is as narrow as its text, so its title would be cut short.
// A spacer as wide as the title, plus room for the frame's buttons, keeps it
// readable.
void widenForTitle(QMessageBox& box)
{
    // Adds 160 px for the frame's buttons to the title's text width.
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160;
    // The spacer goes into a new bottom row across all columns. Its height is 0, so only its width
    // counts, and only a grid layout gets one.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

// Qt's own file list starts with columns too narrow for a size, a type or
// a date; they get room for typical values and the dialog for them all.
void widenFileColumns(QFileDialog& dialog)
{
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    // The list is found by its object name. When there is no such view, nothing is changed.
    if (list == nullptr)
        return;
    const QFontMetrics metrics = list->fontMetrics();
    // One sample per column: name, size, type and date. The date uses the locale's short format,
    // as the list does.
    const QString samples[] = {QStringLiteral("long_file_name_000.png"), QStringLiteral("999.9 KiB "),
                               QStringLiteral("JPEG 2000 image "),
                               QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat)};
    int total = 0;
    for (int column = 0; column < 4; ++column) {
        // Each column gets its sample's width plus four average characters.
        const int width = metrics.horizontalAdvance(samples[column]) + 4 * metrics.averageCharWidth();
        list->header()->resizeSection(column, width);
        total += width;
    }
    // The dialog only grows: to the columns plus 24 characters across and to 28 lines down.
    dialog.resize(std::max(dialog.width(), total + 24 * metrics.averageCharWidth()),
                  std::max(dialog.height(), 28 * metrics.height()));
}

} // namespace

QStringList qtFilterList(const std::string& windowsFilter)
{
    QStringList out;
    const QStringList parts = toQt(windowsFilter).split(u'|');
    // "Images|*.png;*.jpg|All|*.*" gives "Images (*.png *.jpg)" and "All (*.*)". A trailing text
    // with no pattern after it is dropped, and an empty filter gives no entries.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        // Qt reads the patterns from the last parentheses, so a text that
        // shows its own ("JPEG (*.jpg/*.jpeg)") gives them up for Qt's.
        QString text = parts[i].trimmed();
        const qsizetype open = text.lastIndexOf(u'(');
        // open > 0 keeps a text that starts with its parenthesis, such as "(*.x)", whole.
        if (open > 0 && text.endsWith(u')'))
            text = text.left(open).trimmed();
        out << QStringLiteral("%1 (%2)").arg(text, patterns.trimmed());
    }
    return out;
}

void QtPrompts::closeOpenMessage()
{
    onGuiThread([this] {
        // Boxes that were already destroyed are dropped from the top, so the innermost live box is
        // closed.
        while (!m_openBoxes.empty() && m_openBoxes.back().isNull())
            m_openBoxes.pop_back();
        if (!m_openBoxes.empty()) {
            // Out of the list at once: its exec() returns only after the
            // events in hand, and a box opened meanwhile is not this one.
            const QPointer<QMessageBox> box = m_openBoxes.back();
            m_openBoxes.pop_back();
            // exec() then returns Cancel, which messageBox reports as PromptAnswer::Cancel.
            box->done(QMessageBox::Cancel);
        }
        // A value is returned because onGuiThread stores fn's result in a variable, and that
        // cannot be void.
        return 0;
    });
}

common::PromptAnswer QtPrompts::messageBox(const std::string& title, const std::string& text,
                                           common::PromptButtons buttons)
{
    return messageBoxWithIcon(title, text, buttons, common::PromptIcon::None);
}

common::PromptAnswer QtPrompts::messageBoxWithIcon(const std::string& title, const std::string& text,
                                                   common::PromptButtons buttons, common::PromptIcon icon)
{
    return onGuiThread([&] {
        // Ok stays the choice for any buttons value the switch does not list.
        QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
        switch (buttons) {
        case common::PromptButtons::Ok: qtButtons = QMessageBox::Ok; break;
        case common::PromptButtons::OkCancel: qtButtons = QMessageBox::Ok | QMessageBox::Cancel; break;
        case common::PromptButtons::YesNo: qtButtons = QMessageBox::Yes | QMessageBox::No; break;
        case common::PromptButtons::YesNoCancel:
            qtButtons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        }
        QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
        switch (icon) {
        case common::PromptIcon::None: break;
        case common::PromptIcon::Information: qtIcon = QMessageBox::Information; break;
        case common::PromptIcon::Warning: qtIcon = QMessageBox::Warning; break;
        case common::PromptIcon::Error: qtIcon = QMessageBox::Critical; break;
        }
        // An empty title falls back to the application's name.
        const QString caption = title.empty() ? QApplication::applicationName() : toQt(title);
        QMessageBox box(qtIcon, caption, toQt(text), qtButtons, m_parent);
        widenForTitle(box);
        // The box is listed only while exec() runs, so closeOpenMessage can reach it.
        m_openBoxes.emplace_back(&box);
        const int shown = box.exec();
        // If closeOpenMessage has already taken the box off the list, this removes nothing.
        m_openBoxes.erase(std::remove(m_openBoxes.begin(), m_openBoxes.end(), QPointer<QMessageBox>(&box)),
                          m_openBoxes.end());
        switch (shown) {
        case QMessageBox::Ok: return common::PromptAnswer::Ok;
        case QMessageBox::Yes: return common::PromptAnswer::Yes;
        case QMessageBox::No: return common::PromptAnswer::No;
        // Cancel, Escape, closing the frame and done(Cancel) all end here.
        default: return common::PromptAnswer::Cancel;
        }
    });
}

void configureFileDialog(QFileDialog& dialog, const common::FileDialogRequest& request,
                         QFileDialog::AcceptMode mode)
{
    // Untitled requests get the usual titles of the two kinds of dialog.
    if (!request.title.empty())
        dialog.setWindowTitle(toQt(request.title));
    else
        dialog.setWindowTitle(mode == QFileDialog::AcceptOpen ? QStringLiteral("Open") : QStringLiteral("Save As"));
    dialog.setAcceptMode(mode);
    // An open dialog needs an existing file, while a save dialog takes any name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const bool extras = !request.extraButtonText.empty() || request.stripNameOnTypeChange;
    // A native dialog would lack the extra button and the access to the name field that the
    // type-change handler needs.
    if (extras)
        dialog.setOption(QFileDialog::DontUseNativeDialog);  // the extras live in Qt's own dialog
    const QFileInfo initial(toQt(request.initialPath));
    if (!request.initialPath.empty()) {
        // A path that does not exist is not a folder, so its folder becomes the start and its name
        // is preselected. A relative path is resolved against the current folder.
        if (initial.isDir()) {
            dialog.setDirectory(initial.absoluteFilePath());
        } else {
            dialog.setDirectory(initial.absolutePath());
            dialog.selectFile(initial.fileName());
        }
    }
    const QStringList filters = qtFilterList(request.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // filterIndex counts from 1 and is clamped. With 3 filters, 0 selects the first and 5
        // selects the third.
        const int index = std::clamp(request.filterIndex, 1, int(filters.size())) - 1;
        dialog.selectNameFilter(filters[index]);
    }
    if (mode == QFileDialog::AcceptSave)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);  // the callers ask themselves
    if (!request.extraButtonText.empty()) {
        auto* button = new QPushButton(toQt(request.extraButtonText), &dialog);
        button->setObjectName(QStringLiteral("ToolButton_option"));
        // The button is kept from becoming the default button, so Enter in the name field still
        // accepts the dialog.
        button->setAutoDefault(false);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(button, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
        // The action is copied into the handler, so it does not depend on request living on.
        const std::function<void()> action = request.extraButtonAction;
        QObject::connect(button, &QPushButton::clicked, &dialog, [action] {
            if (action)
                action();
        });
    }
    widenFileColumns(dialog);
    if (request.stripNameOnTypeChange) {
        // When the file type changes, the name's last extension is dropped: "photo.png" becomes
        // "photo" and "a.tar.gz" becomes "a.tar".
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog] {
            if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(QFileInfo(edit->text()).completeBaseName());
        });
    }
}

static std::optional<common::FileDialogResult> runFileDialog(QWidget* parent, const common::FileDialogRequest& request,
                                                             QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent);
    configureFileDialog(dialog, request, mode);
    // The same list is rebuilt to map the chosen filter's text back to its 1-based position.
    const QStringList filters = qtFilterList(request.filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    common::FileDialogResult result;
    result.path = dialog.selectedFiles().first().toStdString();
    // A filter not found gives -1 + 1 = 0, which is raised to 1.
    result.filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (result.filterIndex < 1)
        result.filterIndex = 1;
    return result;
}

std::optional<common::FileDialogResult> QtPrompts::chooseOpenFile(const common::FileDialogRequest& request)
{
    return onGuiThread([&] { return runFileDialog(m_parent, request, QFileDialog::AcceptOpen); });
}

common::FileDialogResults QtPrompts::chooseOpenFiles(const common::FileDialogRequest& request)
{
    return onGuiThread([&] {
        QFileDialog dialog(m_parent);
        configureFileDialog(dialog, request, QFileDialog::AcceptOpen);
        // Set after configureFileDialog, which sets the single-file mode.
        dialog.setFileMode(QFileDialog::ExistingFiles);
        common::FileDialogResults chosen;
        if (dialog.exec() != QDialog::Accepted)
            return chosen;
        for (const QString& file : dialog.selectedFiles())
            chosen.paths.push_back(file.toStdString());
        // A filter not found maps to 1, as in runFileDialog.
        chosen.filterIndex = std::max(1, int(qtFilterList(request.filter).indexOf(dialog.selectedNameFilter())) + 1);
        return chosen;
    });
}

std::optional<common::FileDialogResult> QtPrompts::chooseSaveFile(const common::FileDialogRequest& request)
{
    return onGuiThread([&] { return runFileDialog(m_parent, request, QFileDialog::AcceptSave); });
}

std::optional<std::string> QtPrompts::chooseFolder(const std::string& title, const std::string& start)
{
    return onGuiThread([&]() -> std::optional<std::string> {
        const QString folder = QFileDialog::getExistingDirectory(m_parent, toQt(title), toQt(start));
        // The dialog returns an empty string when cancelled.
        if (folder.isEmpty())
            return std::nullopt;
        return folder.toStdString();
    });
}

std::optional<std::uint32_t> QtPrompts::pickColour(std::uint32_t initial)
{
    return onGuiThread([&]() -> std::optional<std::uint32_t> {
        // initial holds red in the low byte, then green, then blue. For example, 0x0000FF is red
        // and 0xFF0000 is blue.
        const QColor start(int(initial & 0xFF), int((initial >> 8) & 0xFF), int((initial >> 16) & 0xFF));
        // Every custom colour slot is reset to white before each pick.
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            QColorDialog::setCustomColor(i, Qt::white);
        const QColor chosen = QColorDialog::getColor(start, m_parent);
        if (!chosen.isValid())
            return std::nullopt;
        // Packed back in the same byte order as initial.
        return std::uint32_t(chosen.red()) | (std::uint32_t(chosen.green()) << 8) |
               (std::uint32_t(chosen.blue()) << 16);
    });
}

} // namespace commonqt
