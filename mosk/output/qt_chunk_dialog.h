// SPDX-License-Identifier: MIT
#pragma once
// The PNG chunk tool: lists the chunks of a PNG file, drops the selected
// ancillary ones, merges IDAT runs and writes the rest to a new file.

#include "common/prompts/prompts.h"
#include "ops/png_chunks.h"

#include <QDialog>

class QTableWidget;

namespace mosk {

class ChunkDialog : public QDialog {
    Q_OBJECT
public:
    ChunkDialog(common::Prompts& prompts, QWidget* parent = nullptr);

    // Fills the chunk list and the rows from a file; nothing when the file
    // does not exist. A file that cannot be read is reported and leaves the
    // list empty.
    void LoadPng(const std::string& fileName);

    void Button_loadPNGClick();
    void Button_selectAllClick();
    void Button_treatClick();
    void Button_saveClick();

    const ops::TVx_PNGChankList& Chunks() const { return m_chunks; }
    bool IsIndexed() const { return m_indexed; }
    QTableWidget* listView() const { return m_list; }

private:
    void showRows(const std::vector<bool>& selected);

    common::Prompts& m_prompts;
    ops::CrcTable m_crcTable;
    ops::TVx_PNGChankList m_chunks;
    bool m_indexed = false;
    QTableWidget* m_list = nullptr;
};

} // namespace mosk
