// SPDX-License-Identifier: MIT
#include "mosk/output/qt_chunk_dialog.h"

#include "common/platform/files.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace mosk {

namespace {

// Both the open and the save dialog use this single PNG entry, in the same "label|pattern" form as
// the other filters.
constexpr const char* kPngFilter = "PNG|*.png";

// Makes a named push button owned by parent. Auto-default is switched off, so pressing Enter in
// the dialog does not click whichever button last had focus.
QPushButton* button(QWidget* parent, const char* name, const char* text)
{
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// Writes the CRC as eight upper-case hex digits with leading zeros. The buffer holds those eight
// characters plus the terminator, so 0x1A2B gives "00001A2B".
QString crcText(std::uint32_t crc)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", crc);
    return QString::fromLatin1(text);
}

} // namespace

// The CRC table is built once here and lent to each LoadPngChunks call. The layout puts the chunk
// table on top and the four buttons in one row below it.
ChunkDialog::ChunkDialog(common::Prompts& prompts, QWidget* parent)
    : QDialog(parent), m_prompts(prompts), m_crcTable(ops::MakeCrcTable())
{
    setObjectName(QStringLiteral("ChunkDialog"));
    setWindowTitle(QStringLiteral("Kordo"));

    // The five columns match, in order, the cells that showRows fills. Rows are selected whole and
    // several at a time, so treat can act on any subset, and the cells cannot be edited.
    m_list = new QTableWidget(0, 5, this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("offset"), QStringLiteral("name"), QStringLiteral("size"),
                                       QStringLiteral("CRC32"), QStringLiteral("need")});
    m_list->setShowGrid(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->horizontalHeader()->setSectionsClickable(false);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->verticalHeader()->hide();

    auto* load = button(this, "Button_loadPNG", "load PNG");
    auto* all = button(this, "Button_selectAll", "Select All");
    auto* treat = button(this, "Button_treat", "treat");
    auto* save = button(this, "Button_save", "save");
    connect(load, &QPushButton::clicked, this, &ChunkDialog::Button_loadPNGClick);
    connect(all, &QPushButton::clicked, this, &ChunkDialog::Button_selectAllClick);
    connect(treat, &QPushButton::clicked, this, &ChunkDialog::Button_treatClick);
    connect(save, &QPushButton::clicked, this, &ChunkDialog::Button_saveClick);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {load, all, treat, save})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    resize(460, 360);
}

// Rebuilds every row from m_chunks, then restores the selection by position: selected[i] true
// reselects row i. Entries past the row count are ignored, so an empty vector leaves nothing
// selected. The need column shows a circle only where ChunkNeeded accepts the chunk's name.
void ChunkDialog::showRows(const std::vector<bool>& selected)
{
    m_list->clearContents();
    m_list->setRowCount(int(m_chunks.size()));
    for (int row = 0; row < int(m_chunks.size()); ++row) {
        const ops::TVx_PNGChank& chunk = m_chunks[std::size_t(row)];
        const std::string name = chunk.ChunkName();
        const QString cells[] = {QString::number(chunk.Offset), QString::fromLatin1(name.data(), int(name.size())),
                                 QString::number(chunk.Length), crcText(chunk.Crc),
                                 ops::ChunkNeeded(name) ? QStringLiteral("\u25CB") : QString()};
        for (int column = 0; column < 5; ++column)
            m_list->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    // The selection is cleared before it is restored, so no row stays selected from the table as
    // it was before.
    m_list->clearSelection();
    QItemSelectionModel* model = m_list->selectionModel();
    for (int row = 0; row < int(selected.size()) && row < m_list->rowCount(); ++row)
        if (selected[std::size_t(row)])
            model->select(m_list->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// A missing file returns before anything changes, so the current chunks stay. Otherwise the list
// is emptied and shown empty before reading. A read failure is then reported and leaves an empty
// table.
void ChunkDialog::LoadPng(const std::string& fileName)
{
    if (!common::fileExists(fileName))
        return;
    m_chunks.clear();
    showRows({});
    auto loaded = ops::LoadPngChunks(fileName, &m_crcTable);
    if (!loaded) {
        m_prompts.notify(loaded.error().message);
        return;
    }
    m_chunks = std::move(loaded->chunks);
    // m_indexed changes only when the loaded file had a header; otherwise it keeps the value from
    // an earlier file.
    if (loaded->hasHeader)
        m_indexed = loaded->indexed;
    showRows({});
}

// Cancelling the dialog keeps the current table. After a load, every row starts out selected.
void ChunkDialog::Button_loadPNGClick()
{
    common::FileDialogRequest request;
    request.filter = kPngFilter;
    const auto chosen = m_prompts.chooseOpenFile(request);
    if (!chosen)
        return;
    // The table is emptied first. A chosen path that no longer exists therefore shows no rows,
    // even though LoadPng then returns at once and keeps m_chunks.
    m_list->setRowCount(0);
    LoadPng(chosen->path);
    Button_selectAllClick();
}

void ChunkDialog::Button_selectAllClick()
{
    // Focus moves to the table so the selection shows as active.
    m_list->selectAll();
    m_list->setFocus();
}

// Turns the selected rows into one flag per chunk, skipping any row index at or past m_chunks'
// size. TreatChunks gets those flags, m_indexed and a callback that asks a Yes/No question about a
// chunk name; Yes makes the callback return true. Afterwards the same row positions are
// reselected. If TreatChunks changed the number of chunks, those positions may hold other chunks.
void ChunkDialog::Button_treatClick()
{
    std::vector<bool> selected(m_chunks.size(), false);
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        if (index.row() < int(selected.size()))
            selected[std::size_t(index.row())] = true;
    ops::TreatChunks(m_chunks, selected, m_indexed, [this](const std::string& name) {
        return m_prompts.messageBox(ops::kUnknownCriticalTitle, ops::UnknownCriticalQuestion(name),
                                    common::PromptButtons::YesNo) == common::PromptAnswer::Yes;
    });
    showRows(selected);
}

// An empty table means there is nothing to save. The chosen path goes through KordoSavePath before
// the existence check, so the overwrite question names the file that will actually be written. Any
// answer but Ok cancels, and a save error is shown through notify.
void ChunkDialog::Button_saveClick()
{
    if (m_list->rowCount() == 0)
        return;
    common::FileDialogRequest request;
    request.filter = kPngFilter;
    const auto chosen = m_prompts.chooseSaveFile(request);
    if (!chosen)
        return;
    const std::string path = ops::KordoSavePath(chosen->path);
    if (common::fileExists(path) &&
        m_prompts.messageBox("overwrite attention", path + "\nalready exists.\nThis file may be overwrite ?",
                             common::PromptButtons::OkCancel) != common::PromptAnswer::Ok)
        return;
    if (auto saved = ops::SaveChunks(path, m_chunks); !saved)
        m_prompts.notify(saved.error().message);
}

} // namespace mosk
