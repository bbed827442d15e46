// SPDX-License-Identifier: MIT
#include "common_qt/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include <algorithm>

RadioGroup::RadioGroup(QWidget* parent) : RadioGroup(QString(), parent) {}

RadioGroup::RadioGroup(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), m_grid(new QGridLayout(this)), m_group(new QButtonGroup(this))
{
    m_grid->setContentsMargins(8, 4, 8, 4);
    m_grid->setVerticalSpacing(2);
    m_group->setExclusive(true);
    // idToggled fires both for the button that goes off and for the one that comes on. Only the
    // latter is handled, so each switch is noted once.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            noteIndex();
    });
    // The buttons' names follow the group's object name.
    connect(this, &QObject::objectNameChanged, this, [this] { renameButtons(); });
}

void RadioGroup::setColumns(int columns)
{
    // 0 or negative gives 1, and 3 or more gives 2.
    m_columns = columns >= 2 ? 2 : 1;
    relayout();
}

void RadioGroup::setItems(const QStringList& items)
{
    // Deleting the buttons leaves nothing checked, so the index is saved first. setItemIndex
    // clamps it: index 4 with three new items becomes 2.
    const int keep = itemIndex();
    for (QRadioButton* button : m_buttons) {
        m_group->removeButton(button);
        delete button;
    }
    m_buttons.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        m_group->addButton(button, i);
        m_buttons.push_back(button);
    }
    renameButtons();
    relayout();
    setItemIndex(keep);
    // This covers the early return in setItemIndex. If index 2 is checked and the new list is
    // empty, the clamp gives -1, which equals the current -1, and only this call emits -1.
    noteIndex();
}

QStringList RadioGroup::items() const
{
    QStringList texts;
    for (const QRadioButton* button : m_buttons)
        texts << button->text();
    return texts;
}

int RadioGroup::itemIndex() const
{
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    index = std::clamp(index, -1, count() - 1);
    if (index == itemIndex())
        return;
    if (index < 0) {
        // An exclusive group refuses to uncheck its last checked button.
        m_group->setExclusive(false);
        // Exclusivity is restored after every button is off, so later checks are exclusive again.
        for (QRadioButton* button : m_buttons)
            button->setChecked(false);
        m_group->setExclusive(true);
    } else {
        m_buttons[static_cast<std::size_t>(index)]->setChecked(true);
    }
    noteIndex();
}

QRadioButton* RadioGroup::button(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return m_buttons[static_cast<std::size_t>(index)];
}

void RadioGroup::relayout()
{
    const int n = count();
    // For example, 5 items in 2 columns give 3 per column: items 0-2 go in column 0 and items 3-4
    // in column 1.
    const int perColumn = std::max(1, (n + m_columns - 1) / m_columns);
    for (int i = 0; i < n; ++i) {
        QRadioButton* button = m_buttons[static_cast<std::size_t>(i)];
        // Each button is removed before it is placed again, so it holds only one grid cell.
        m_grid->removeWidget(button);
        m_grid->addWidget(button, i % perColumn, i / perColumn);
    }
}

void RadioGroup::renameButtons()
{
    const QString base = objectName();
    for (int i = 0; i < count(); ++i)
        m_buttons[static_cast<std::size_t>(i)]->setObjectName(
            base.isEmpty() ? QString() : QStringLiteral("%1_%2").arg(base).arg(i));
}

void RadioGroup::noteIndex()
{
    const int index = itemIndex();
    // setItems, setItemIndex and the toggle handler all call this method, and only a real change
    // emits.
    if (index == m_lastIndex)
        return;
    m_lastIndex = index;
    emit itemIndexChanged(index);
}
