// SPDX-License-Identifier: MIT
#pragma once
// A captioned group of radio buttons addressed by item index, one or two
// columns, filled column by column. -1 means no button is checked.

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(QWidget* parent = nullptr);
    explicit RadioGroup(const QString& caption, QWidget* parent = nullptr);

    // 1 or 2; other values are taken as the nearer of the two.
    void setColumns(int columns);
    int columns() const { return m_columns; }

    // Replaces the buttons; the checked index is kept where it still fits.
    void setItems(const QStringList& items);
    QStringList items() const;
    int count() const { return static_cast<int>(m_buttons.size()); }

    int itemIndex() const;
    // Clamps to -1 .. count()-1.
    void setItemIndex(int index);

    QRadioButton* button(int index) const;

signals:
    void itemIndexChanged(int index);

private:
    void relayout();
    void renameButtons();
    void noteIndex();

    QGridLayout* m_grid;
    QButtonGroup* m_group;
    std::vector<QRadioButton*> m_buttons;
    int m_columns = 1;
    int m_lastIndex = -1;
};
