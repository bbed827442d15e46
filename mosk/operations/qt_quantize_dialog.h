// SPDX-License-Identifier: MIT
#pragma once
// The quantize option dialog: palette, dither, fixed and free colours, the
// colour weights of the engine, transparency and thread priority.

#include "ops/quantize.h"
#include "ops/requests.h"
#include "mosk/operations/quant_settings.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class ColorShape;
class RadioGroup;

namespace mosk {

class QuantizeDialog : public QDialog {
    Q_OBJECT
public:
    explicit QuantizeDialog(QWidget* parent = nullptr);

    // Values the controls cannot hold come back clipped (combo boxes: -1).
    void setSettings(const mosk::QuantDialogSettings& settings);
    mosk::QuantDialogSettings settings() const;

    // The request OK built last, and the job's thread priority (0 idle .. 4)
    // and benchmark switch as OK took them.
    const ops::QuantizeRequest& request() const { return m_request; }
    int priority() const { return m_chosenPriority; }
    bool benchmark() const { return m_chosenBenchmark; }
    // The colours of the palette file, kept until the end.
    const std::vector<ops::Rgb>& paletteFile() const { return m_paletteFile; }
    // Says why a palette file was refused; the program wires it to its
    // prompts.
    void setNotify(std::function<void(const std::string&)> notify) { m_notify = std::move(notify); }
    // Asks for the palette bitmap; the program wires it to its prompts.
    void setPaletteFileChooser(std::function<std::optional<std::string>()> chooser)
    {
        m_paletteFileChooser = std::move(chooser);
    }
    // Free colour swatch i takes a colour value (0x00BBGGRR).
    void setFreeColor(int index, std::uint32_t colour);

signals:
    void freeColorSwatchClicked(int index);

private:
    static constexpr int kColorCount = mosk::QuantDialogSettings::kColorCount;

    QWidget* buildMainPage();
    QWidget* buildEnginePage();
    QWidget* buildTransparentPage();
    QWidget* buildThreadPage();

    void Button_AllOnClick();
    void Button_AllOffClick();
    void Button_resetClick();
    void Button_OKClick();
    void Button2Click();
    void RadioGroup_FromFileClick(int index);

    ops::QuantizeRequest m_request;
    int m_chosenPriority = 3;
    bool m_chosenBenchmark = false;
    std::vector<ops::Rgb> m_paletteFile;
    std::function<std::optional<std::string>()> m_paletteFileChooser;
    std::function<void(const std::string&)> m_notify;

    QTabWidget* m_pages = nullptr;
    QCheckBox* m_benchMark = nullptr;
    RadioGroup* m_fromFile = nullptr;
    RadioGroup* m_colorRadio = nullptr;
    QSpinBox* m_colorNum = nullptr;
    QCheckBox* m_fix210 = nullptr;
    QComboBox* m_ditherMode = nullptr;
    QSlider* m_ditherLevel = nullptr;
    QCheckBox* m_addFix16 = nullptr;
    std::array<QCheckBox*, kColorCount> m_fixedChecks{};   // in screen order
    std::array<QCheckBox*, kColorCount> m_fixedByKey{};    // in the settings' order
    QCheckBox* m_addFreeColor = nullptr;
    std::array<QCheckBox*, kColorCount> m_freeChecks{};
    std::array<ColorShape*, kColorCount> m_freeShapes{};
    QSlider* m_weightWB = nullptr;
    QSlider* m_weightYB = nullptr;
    QSlider* m_weightCR = nullptr;
    QSlider* m_weightGM = nullptr;
    QComboBox* m_outLevel = nullptr;
    QComboBox* m_inLevel = nullptr;
    QCheckBox* m_transPixel = nullptr;
    RadioGroup* m_transRadio = nullptr;
    RadioGroup* m_priority = nullptr;
};

} // namespace mosk
