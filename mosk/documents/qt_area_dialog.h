// SPDX-License-Identifier: MIT
#pragma once
// The Area dialog: the selection rectangle typed as left, right, top, bottom,
// width and height, kept consistent while editing, optionally with a fixed
// aspect ratio. Created once and reused; the check box state persists.

#include "mosk/documents/area_fitting.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class TPBSuperSpin;

namespace mosk {

class AreaDialog : public QDialog {
    Q_OBJECT
public:
    explicit AreaDialog(QWidget* parent = nullptr);

    // Fills the editors for an image of imageWidth x imageHeight from the
    // current selection, or from the whole image when there is none.
    void prepare(int imageWidth, int imageHeight, const mosk::SelectionRect& current, bool hasSelection);

    // The rectangle the last OK made: edges ordered, rounded and limited to
    // the image. All -1 until OK was pressed once.
    mosk::SelectionRect selectedArea() const { return m_selectedArea; }

    // width / height as the dialog holds it.
    long double aspect() const { return m_state.aspect; }

private:
    TPBSuperSpin* makeSpin(const char* name);
    void readEdits();
    void writeEdits();
    void runChange(void (*change)(mosk::AreaState&));

    void PBSuperSpin_widthChange();
    void PBSuperSpin_heightChange();
    void PBSuperSpin_leftChange();
    void PBSuperSpin_rightChange();
    void PBSuperSpin_topChange();
    void PBSuperSpin_bottomChange();
    void CheckBox_fixAspectRateClick();
    void Button_OKClick();

    TPBSuperSpin* m_left = nullptr;
    TPBSuperSpin* m_right = nullptr;
    TPBSuperSpin* m_top = nullptr;
    TPBSuperSpin* m_bottom = nullptr;
    TPBSuperSpin* m_width = nullptr;
    TPBSuperSpin* m_height = nullptr;
    QLabel* m_originalWidth = nullptr;
    QLabel* m_originalHeight = nullptr;
    QCheckBox* m_fixAspect = nullptr;
    QLabel* m_message = nullptr;  // why OK was refused

    mosk::AreaState m_state;
    bool m_updating = false;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    mosk::SelectionRect m_selectedArea;
};

} // namespace mosk
