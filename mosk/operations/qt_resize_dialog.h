// SPDX-License-Identifier: MIT
#pragma once
// The resize dialog: new size, scaling method, transparent colour and rotation.

#include "ops/resize_pipeline.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class ColorShape;
class QCheckBox;
class QComboBox;
class QLabel;
class RadioGroup;
class TPBSuperSpin;

namespace mosk {

class ResizeDialog : public QDialog {
    Q_OBJECT
public:
    // Picks a colour from the active document (0x00BBGGRR); nothing when
    // cancelled.
    using ColourPicker = std::function<std::optional<std::uint32_t>()>;

    explicit ResizeDialog(QWidget* parent = nullptr);

    // An index outside the method list selects nothing (-1).
    void setMethodIndex(int index);
    int methodIndex() const;

    // The size of the image to resize; shown in the labels and taken as the
    // starting target when the dialog shows.
    void setSourceSize(int width, int height);
    // Sets the rotation angle, one decimal, and checks "Rotation".
    void proposeRotation(long double degrees);
    void setColourPicker(ColourPicker picker) { m_picker = std::move(picker); }

    // The record filled by the last OK.
    const ops::ResizeOptions& options() const { return m_options; }
    // Whether OK asked for the run's time.
    bool benchmark() const { return m_benchmarkChosen; }

    // Target size in pixels as the handlers keep it.
    int targetWidth() const { return m_targetWidth; }
    int targetHeight() const { return m_targetHeight; }

    void FormShow();
    void ComboBox_methodChange();
    void PBSuperSpin_widthChange();
    void PBSuperSpin_heightChange();
    void ComboBox_unitChange();
    void Button_SelectColorClick();
    void Button_OKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A size box's value in pixels, rounded half to even, in 1..32767.
    int toPixels(double value, int source) const;
    // Pixels shown in the current unit.
    double fromPixels(int pixels, int source) const;
    void showAspectRate();

    TPBSuperSpin* m_width = nullptr;
    TPBSuperSpin* m_height = nullptr;
    QComboBox* m_unit = nullptr;
    QLabel* m_sourceWidthLabel = nullptr;
    QLabel* m_sourceHeightLabel = nullptr;
    QLabel* m_sourceAspectLabel = nullptr;
    QLabel* m_aspectLabel = nullptr;
    QCheckBox* m_fixAspect = nullptr;
    QComboBox* m_method = nullptr;
    QCheckBox* m_specifyColour = nullptr;
    ColorShape* m_colour = nullptr;
    QCheckBox* m_rotation = nullptr;
    TPBSuperSpin* m_angle = nullptr;
    RadioGroup* m_direction = nullptr;
    QCheckBox* m_benchmark = nullptr;

    int m_sourceWidth = 1;
    int m_sourceHeight = 1;
    int m_targetWidth = 1;
    int m_targetHeight = 1;
    long double m_ratio = 1;
    bool m_inWidth = false;
    bool m_inHeight = false;
    ColourPicker m_picker;
    ops::ResizeOptions m_options;
    bool m_benchmarkChosen = false;
};

} // namespace mosk
