// SPDX-License-Identifier: MIT
// The option dialogs: control names, designed values, the settings round
// trip with the controls' clipping, and the buttons that act on the form.

#include "common_qt/color_shape.h"
#include "common_qt/radio_group.h"
#include "mosk/documents/qt_picker_dialog.h"
#include "mosk/documents/qt_area_dialog.h"
#include "mosk/operations/quant_settings.h"
#include "mosk/operations/qt_gray_scale_dialog.h"
#include "mosk/operations/qt_resize_dialog.h"
#include "mosk/operations/qt_quantize_dialog.h"
#include "mosk/output/tool_options.h"
#include "mosk/shell/qt_tool_options_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using mosk::GrayScaleDialog;
using mosk::PickerDialog;
using mosk::ResizeDialog;
using mosk::ToolOptionsDialog;
using mosk::AreaDialog;
using mosk::QuantizeDialog;

// Gives gtest a readable form for QString values in failure messages: the text converted to
// std::string and wrapped in double quotes.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using mosk::QuantDialogSettings;
using mosk::TLmToolOption;

// Looks up a descendant of root by object name and type, and throws a runtime_error naming the Qt
// class and the name when nothing matches. A missing or retyped control therefore fails the test
// with a message instead of crashing on a null pointer. T defaults to QWidget and must be a
// Q_OBJECT class, since its staticMetaObject supplies the class name.
template <class T = QWidget>
T* child(const QObject& root, const QString& name)
{
    T* found = root.findChild<T*>(name);
    if (!found)
        throw std::runtime_error("no " + std::string(T::staticMetaObject.className()) + " named " + name.toStdString());
    return found;
}

// Zero-pads to two decimal digits, so 7 gives "07" and 15 gives "15", matching the 00..15 suffixes
// of the free-color controls.
QString twoDigits(int i)
{
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

// Builds one synthetic mouse event at the widget's centre, with the global position mapped from
// it. The buttons state holds the button only on a press and is empty on a release, as a real
// press and release report it. sendEvent delivers the event synchronously, so the widget has
// reacted by the time this returns.
void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(type, at, widget->mapToGlobal(at), button,
                      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(Qt::NoButton),
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A press followed by a release on the same widget. ColorShape is not a QAbstractButton and has no
// click(), so its tests click through real mouse events.
void clickWidget(QWidget* widget, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonPress, button);
    sendMouse(widget, QEvent::MouseButtonRelease, button);
}

// ---------------------------------------------------------------- RadioGroup

TEST(RadioGroupTest, SetItemIndexClampsAndChecksOnlyThatButton)
{
    RadioGroup group(QStringLiteral("caption"));
    group.setItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    ASSERT_EQ(group.count(), 4);
    // A group whose items were just set has nothing selected, so its index is -1.
    EXPECT_EQ(group.itemIndex(), -1);

    std::vector<int> emitted;
    QObject::connect(&group, &RadioGroup::itemIndexChanged, [&](int index) { emitted.push_back(index); });

    struct Case {
        int set;
        int expected;
    };
    // Indices are clamped into -1..count()-1. Any negative becomes -1, and any index above 3
    // becomes 3, so 4 and 99 both give 3.
    const Case cases[] = {{-5, -1}, {-1, -1}, {0, 0}, {3, 3}, {4, 3}, {99, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        // Starting each case from index 1 makes every set in the table a change, so exactly one
        // signal carrying the clamped value is expected, -1 included.
        group.setItemIndex(1);
        emitted.clear();
        group.setItemIndex(c.set);
        EXPECT_EQ(group.itemIndex(), c.expected);
        // For -1 no button may be checked; otherwise only the button at the expected index is.
        for (int i = 0; i < group.count(); ++i)
            EXPECT_EQ(group.button(i)->isChecked(), i == c.expected) << "button " << i;
        EXPECT_EQ(emitted, std::vector<int>{c.expected});
    }

    emitted.clear();
    // The last case left the index at 3, so setting 3 again changes nothing and must not emit.
    group.setItemIndex(3);
    EXPECT_TRUE(emitted.empty()) << "no signal when the index stays";

    RadioGroup empty;
    // With no items, any index clamps to -1.
    empty.setItemIndex(0);
    EXPECT_EQ(empty.itemIndex(), -1);
}

TEST(RadioGroupTest, ClickingAButtonSelectsItsIndex)
{
    RadioGroup group;
    // The buttons take their names from the group's object name plus "_" and their index, which is
    // how the next lines find "RadioGroup_x_2" and "RadioGroup_x_0".
    group.setObjectName(QStringLiteral("RadioGroup_x"));
    group.setColumns(2);
    group.setItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    std::vector<int> emitted;
    QObject::connect(&group, &RadioGroup::itemIndexChanged, [&](int index) { emitted.push_back(index); });

    // A user click on a button emits itemIndexChanged just as setItemIndex does.
    child<QRadioButton>(group, QStringLiteral("RadioGroup_x_2"))->click();
    EXPECT_EQ(group.itemIndex(), 2);
    child<QRadioButton>(group, QStringLiteral("RadioGroup_x_0"))->click();
    EXPECT_EQ(group.itemIndex(), 0);
    EXPECT_EQ(emitted, (std::vector<int>{2, 0}));

    // Replacing the items keeps an index that still fits.
    group.setItemIndex(2);
    group.setItems({QStringLiteral("p"), QStringLiteral("q")});
    // Index 2 is past the last of the two new items, so it ends up at 1, the same clamping
    // setItemIndex applies.
    EXPECT_EQ(group.itemIndex(), 1);
    EXPECT_TRUE(group.button(1)->isChecked());
}

// ---------------------------------------------------------------- ColorShape

TEST(ColorShapeTest, PaintsTheLowByteAsRed)
{
    struct Case {
        // The colour value is stored with its low byte as red, the middle byte as green and the
        // high byte as blue. For example, 0x336699 is shown as red 0x99, green 0x66 and blue 0x33.
        std::uint32_t bgr;
        QColor shown;
    };
    const Case cases[] = {
        {0x0000FF, QColor(255, 0, 0)},
        {0x00FF00, QColor(0, 255, 0)},
        {0xFF0000, QColor(0, 0, 255)},
        {0x336699, QColor(0x99, 0x66, 0x33)},
    };
    ColorShape shape;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bgr);
        shape.setBrushColor(c.bgr);
        // The stored value is returned unchanged; only the painting swaps the byte order.
        EXPECT_EQ(shape.brushColor(), c.bgr);
        // grab() renders the widget off screen. The centre pixel shows the fill, and the corner
        // pixel must differ from it because a frame is painted over the edge.
        const QImage image = shape.grab().toImage();
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).rgb(), c.shown.rgb());
        EXPECT_NE(image.pixelColor(0, 0).rgb(), c.shown.rgb()) << "frame drawn over the fill";
    }
}

TEST(ColorShapeTest, LeftClickEmitsClicked)
{
    ColorShape shape;
    int clicks = 0;
    QObject::connect(&shape, &ColorShape::clicked, [&] { ++clicks; });
    // A right-button press and release must not emit clicked; only the left button does.
    clickWidget(&shape, Qt::RightButton);
    EXPECT_EQ(clicks, 0);
    clickWidget(&shape);
    EXPECT_EQ(clicks, 1);
}

// ---------------------------------------------------------------- control names

struct DialogNames {
    // A factory rather than an instance, so each dialog is built fresh inside the test and
    // destroyed after its checks.
    std::function<std::unique_ptr<QDialog>()> make;
    QString className;
    QString title;
    std::vector<std::pair<QString, const char*>> controls; // name, Qt class
};

std::vector<DialogNames> allDialogNames()
{
    // Controls of the quantize dialog. The Qt class beside each name is checked with inherits(),
    // so project classes such as RadioGroup are named by their own class names.
    std::vector<std::pair<QString, const char*>> prop = {
        {"CheckBox_BenchMark", "QCheckBox"},       {"Button_OK", "QPushButton"},
        {"Button_Cancel", "QPushButton"},          {"RadioGroup_FromFile", "RadioGroup"},
        {"RadioGroup_static1", "RadioGroup"},      {"SpinEdit_ColorNum", "QSpinBox"},
        {"CheckBox_fix210", "QCheckBox"},          {"ComboBox_DitherMode", "QComboBox"},
        {"TrackBar_DitherLV", "QSlider"},          {"CheckBox_addFix16", "QCheckBox"},
        {"Button_AllOn", "QPushButton"},           {"Button_AllOff", "QPushButton"},
        {"CheckBox_addfreecolor", "QCheckBox"},    {"TrackBar_wb", "QSlider"},
        {"TrackBar_yb", "QSlider"},                {"TrackBar_cr", "QSlider"},
        {"TrackBar_gm", "QSlider"},                {"ComboBox_out", "QComboBox"},
        {"ComboBox_in", "QComboBox"},              {"Button_reset", "QPushButton"},
        {"CheckBox_alpha", "QCheckBox"},           {"RadioGroup_alpha", "RadioGroup"},
        {"RadioGroup_priority", "RadioGroup"},
    };
    // Sixteen fixed-color checkboxes named after colour codes.
    for (const char* hex : {"000000", "000080", "008000", "008080", "800000", "800080", "808000", "808080", "c0c0c0",
                            "0000FF", "00FF00", "00FFFF", "FF0000", "FF00FF", "FFFF00", "FFFFFF"})
        prop.emplace_back(QStringLiteral("CheckBox_") + QString::fromLatin1(hex), "QCheckBox");
    // The names in kFixedColorControls are checked as well. The round-trip test reads
    // FixedColors[i] through the same array, so its order decides which checkbox holds which
    // index.
    for (const char* name : QuantDialogSettings::kFixedColorControls)
        prop.emplace_back(QString::fromLatin1(name), "QCheckBox");
    // Each of the 16 free colours has a checkbox and a swatch, suffixed 00 to 15.
    for (int i = 0; i < 16; ++i) {
        prop.emplace_back(QStringLiteral("CheckBox_freecolor") + twoDigits(i), "QCheckBox");
        prop.emplace_back(QStringLiteral("Shape_freecolor") + twoDigits(i), "ColorShape");
    }

    // The tool options dialog has an OK button but no cancel. Its JPEG quality control is a
    // QScrollBar while the TIFF zip level is a QSlider, and the quality-label test depends on
    // that.
    std::vector<std::pair<QString, const char*>> tool = {
        {"PageControl_tooloption", "QTabWidget"},
        {"TabSheet_image", "QWidget"},
        {"Label_savedJpegQuality", "QLabel"},
        {"TrackBar_JPEGQuality", "QScrollBar"},
        {"Label_JPEGQuality", "QLabel"},
        {"Label_compressibility", "QLabel"},
        {"Label_imagequality", "QLabel"},
        {"Label1", "QLabel"},
        {"TrackBar_TIFFZipCompressibility", "QSlider"},
        {"Label2", "QLabel"},
        {"Label3", "QLabel"},
        {"RadioGroup_TiffCompress", "RadioGroup"},
        {"CheckBox_InterlacePNG", "QCheckBox"},
        {"CheckBox_InterlacePNG1button", "QCheckBox"},
        {"CheckBox_InterlaceGIF", "QCheckBox"},
        {"CheckBox_progressiveJPEG", "QCheckBox"},
        {"image2", "QWidget"},
        {"RadioGroup_PNGCompressibility", "RadioGroup"},
        {"CheckBox_PNGFilter", "QCheckBox"},
        {"RadioGroup_1buttonSavedPNGCompressibility", "RadioGroup"},
        {"CheckBox_PNGFilter1Button", "QCheckBox"},
        {"Label4", "QLabel"},
        {"PBSuperSpin_JPEG2000Compressibility", "TPBSuperSpin"},
        {"Label_alphareverse0", "QLabel"},
        {"Label_alphareverse1", "QLabel"},
        {"Label_alphareverse2", "QLabel"},
        {"Label_alphareverse3", "QLabel"},
        {"CheckBox_AlphaBlackTransPNG", "QCheckBox"},
        {"CheckBox_AlphaBlackTransBMP32", "QCheckBox"},
        {"TabSheet_file", "QWidget"},
        {"Label_PixiaPluginDir", "QLabel"},
        {"Edit_PixiaPluginDir", "QLineEdit"},
        {"Button_PixiaPluginDir", "QPushButton"},
        {"Label_PixiaPluginOptionDir", "QLabel"},
        {"Edit_PixiaPluginOptionDir", "QLineEdit"},
        {"Button_PixiaPluginOptionDir", "QPushButton"},
        {"Label_SifterPNGPath", "QLabel"},
        {"Edit_SifterPNGPath", "QLineEdit"},
        {"Button_SifterPNGPath", "QPushButton"},
        {"Label_SpiDirectory", "QLabel"},
        {"Edit_SpiDirectory", "QLineEdit"},
        {"Button_SpiDirectory", "QPushButton"},
        {"Button_OK", "QPushButton"},
    };

    // Each entry gives the factory, the expected objectName, the expected windowTitle, and the
    // controls that must exist.
    return {
        {[] { return std::make_unique<QuantizeDialog>(); }, "QuantizeDialog", "Quantize Option", prop},
        {[] { return std::make_unique<ToolOptionsDialog>(); }, "ToolOptionsDialog", "tool option", tool},
        {[] { return std::make_unique<ResizeDialog>(); },
         "ResizeDialog",
         "resize",
         {{"PBSuperSpin_width", "TPBSuperSpin"},
          {"PBSuperSpin_height", "TPBSuperSpin"},
          {"ComboBox_unit", "QComboBox"},
          {"Label_AspectRate", "QLabel"},
          {"CheckBox_fixAspectRate", "QCheckBox"},
          {"ComboBox_method", "QComboBox"},
          {"CheckBox_specifybackcolor", "QCheckBox"},
          {"Button_selectColor", "QPushButton"},
          {"Shape_SelectedColor", "ColorShape"},
          {"CheckBox_Rotation", "QCheckBox"},
          {"PBSuperSpin_Rotation", "TPBSuperSpin"},
          {"RadioGroup_Rotation", "RadioGroup"},
          {"CheckBox_benchmark", "QCheckBox"},
          {"Button_OK", "QPushButton"},
          {"Button_cancel", "QPushButton"}}},
        {[] { return std::make_unique<GrayScaleDialog>(); },
         "GrayScaleDialog",
         "0",
         {{"RadioGroup_engine", "RadioGroup"},
          {"Label_gamma", "QLabel"},
          {"PBSuperSpin_gamma", "QDoubleSpinBox"},
          {"RadioGroup_priority", "RadioGroup"},
          {"Button_OK", "QPushButton"},
          {"Button_cancel", "QPushButton"}}},
        {[] { return std::make_unique<PickerDialog>(); },
         "PickerDialog",
         "select transparent color",
         {{"Shape_color", "ColorShape"}, {"Button_OK", "QPushButton"}, {"Button_cancel", "QPushButton"}}},
        {[] { return std::make_unique<AreaDialog>(); },
         "AreaDialog",
         "Area",
         {{"Button_OK", "QPushButton"}, {"Button_cancel", "QPushButton"}}},
    };
}

TEST(OptionDialogsTest, EveryNamedControlExistsWithItsKind)
{
    for (const DialogNames& dialog : allDialogNames()) {
        SCOPED_TRACE(dialog.className.toStdString());
        const std::unique_ptr<QDialog> form = dialog.make();
        EXPECT_EQ(form->objectName(), dialog.className);
        EXPECT_EQ(form->windowTitle(), dialog.title);
        for (const auto& [name, kind] : dialog.controls) {
            SCOPED_TRACE(name.toStdString());
            // findChildren searches the whole tree, so requiring exactly one match also proves
            // that no name is used twice within a dialog.
            const QList<QWidget*> found = form->findChildren<QWidget*>(name);
            ASSERT_EQ(found.size(), 1);
            // inherits() accepts subclasses. On a mismatch the message prints the actual class
            // found.
            EXPECT_TRUE(found.front()->inherits(kind)) << found.front()->metaObject()->className();
        }
        // The form is shown so that its layout and size constraints are in force. Equal minimum
        // and maximum sizes mean the user cannot resize it.
        form->show();
        EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "fixed size";
        form->hide();
    }
}

// ---------------------------------------------------------------- QuantizeDialog

QuantDialogSettings variedSettings()
{
    // Several values sit on the edges of their controls' ranges, as the clipping test shows:
    // ColorRadio 3 and WeightCR 20 at the top, and ColorNum 2, DitherLevel 0 and WeightYB 0 at the
    // bottom. A round trip therefore proves that edge values are kept.
    QuantDialogSettings s;
    s.BenchMark = true;
    s.ColorRadio = 3;
    s.Fix210 = true;
    s.ColorNum = 2;
    s.DitherMode = 4;
    s.DitherLevel = 0;
    s.AddFix16 = true;
    s.AddFreeColor = true;
    for (std::size_t i = 0; i < 16; ++i) {
        // Fixed colours 1, 3, 4, 5, 7, 9, 11, 13 and 15 are on, so the pattern is not a plain
        // alternation.
        s.FixedColors[i] = i % 2 == 1 || i == 4;
        // Free-colour checks are on for 0, 3, 6, 9, 12 and 15.
        s.FreeColorChecks[i] = i % 3 == 0;
        // Every swatch gets a distinct colour. Index 0 gives 0x0000FF, index 1 gives 0x030606, and
        // index 15 gives 0x2D4C68, so every value stays within 24 bits.
        s.FreeColors[i] = static_cast<std::uint32_t>(0x0000FF + i * 0x030507);
    }
    s.WeightYB = 0;
    s.WeightCR = 20;
    s.WeightGM = 7;
    s.OutLevel = 0;
    s.InLevel = 1;
    s.TransPixel = true;
    s.TransRadio = 3;
    s.Priority = 0;
    return s;
}

TEST(QuantOptionDialogTest, FreshDialogShowsTheDesignedValues)
{
    QuantizeDialog form;
    QuantDialogSettings expected;
    expected.DitherMode = 0; // the designed combo index, not the settings default
    // The whole record is compared with its operator==, so every field has to match the controls'
    // designed state.
    EXPECT_TRUE(form.settings() == expected);
    EXPECT_EQ(form.settings().DitherMode, 0);
    // The radio group is checked on the control itself, since the comparison above covers only
    // what settings() reports.
    EXPECT_EQ(child<RadioGroup>(form, QStringLiteral("RadioGroup_FromFile"))->itemIndex(), 1);
    auto* wb = child<QSlider>(form, QStringLiteral("TrackBar_wb"));
    // The wb slider starts disabled at 10, the same value the reset button gives the engine
    // sliders.
    EXPECT_FALSE(wb->isEnabled());
    EXPECT_EQ(wb->value(), 10);
    // No name is given, so the first QTabWidget under the form is used; the quantize dialog's name
    // list has no name for its page control.
    auto* pages = child<QTabWidget>(form, QString());
    ASSERT_EQ(pages->count(), 4);
    const QStringList titles{"Main", "Engine", "Transparent", "Thread"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pages->tabText(i), titles[i]);
}

TEST(QuantOptionDialogTest, SettingsComeBackAsSet)
{
    QuantizeDialog form;
    const QuantDialogSettings varied = variedSettings();
    // setSettings writes every field into its control, and settings() reads them all back.
    form.setSettings(varied);
    EXPECT_TRUE(form.settings() == varied);

    // The per-index controls are checked directly, which ties FixedColors, FreeColorChecks and
    // FreeColors to their named widgets, not just to settings().
    for (std::size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(child<QCheckBox>(form, QString::fromLatin1(QuantDialogSettings::kFixedColorControls[i]))->isChecked(),
                  varied.FixedColors[i]);
        const QString n = twoDigits(static_cast<int>(i));
        EXPECT_EQ(child<QCheckBox>(form, QStringLiteral("CheckBox_freecolor") + n)->isChecked(),
                  varied.FreeColorChecks[i]);
        EXPECT_EQ(child<ColorShape>(form, QStringLiteral("Shape_freecolor") + n)->brushColor(), varied.FreeColors[i]);
    }

    // A default record must also survive the round trip.
    form.setSettings(QuantDialogSettings{});
    EXPECT_TRUE(form.settings() == QuantDialogSettings{});
}

TEST(QuantOptionDialogTest, OutOfRangeValuesComeBackAsTheControlsClipThem)
{
    struct Case {
        const char* what;
        // A member pointer lets one loop set a single field of an otherwise default record and
        // read the same field back.
        std::int32_t QuantDialogSettings::*field;
        std::int32_t set;
        std::int32_t expected;
    };
    // Radio groups clamp as RadioGroup does: ColorRadio and TransRadio to -1..3, and Priority to
    // at most 4, so it has five items. The colour count clamps to 2..256, DitherLevel to 0..10,
    // and the weights to 0..20. Combo boxes do not clamp: any index outside their list, above or
    // below, comes back as -1. OutLevel 9 and InLevel 4 are therefore past their lists.
    const Case cases[] = {
        {"ColorRadio", &QuantDialogSettings::ColorRadio, 9, 3},
        {"ColorRadio", &QuantDialogSettings::ColorRadio, -7, -1},
        {"TransRadio", &QuantDialogSettings::TransRadio, -7, -1},
        {"TransRadio", &QuantDialogSettings::TransRadio, 4, 3},
        {"Priority", &QuantDialogSettings::Priority, 9, 4},
        {"ColorNum", &QuantDialogSettings::ColorNum, 1000, 256},
        {"ColorNum", &QuantDialogSettings::ColorNum, 1, 2},
        {"DitherMode", &QuantDialogSettings::DitherMode, 99, -1},
        {"DitherMode", &QuantDialogSettings::DitherMode, -3, -1},
        {"DitherLevel", &QuantDialogSettings::DitherLevel, 50, 10},
        {"DitherLevel", &QuantDialogSettings::DitherLevel, -1, 0},
        {"WeightYB", &QuantDialogSettings::WeightYB, 50, 20},
        {"WeightCR", &QuantDialogSettings::WeightCR, -4, 0},
        {"WeightGM", &QuantDialogSettings::WeightGM, 21, 20},
        {"OutLevel", &QuantDialogSettings::OutLevel, 9, -1},
        {"InLevel", &QuantDialogSettings::InLevel, 4, -1},
        {"InLevel", &QuantDialogSettings::InLevel, -1, -1},
    };
    QuantizeDialog form;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.set));
        // A fresh default record for each case, so only the field under test is out of range.
        QuantDialogSettings s;
        s.*c.field = c.set;
        form.setSettings(s);
        EXPECT_EQ(form.settings().*c.field, c.expected);
    }
}

TEST(QuantOptionDialogTest, AllOffAndAllOnSwitchOnlyTheFixedColors)
{
    QuantizeDialog form;
    QuantDialogSettings s = variedSettings();
    // Turning every free-colour check on shows that the two buttons leave those checks, and every
    // other field, untouched.
    s.FreeColorChecks.fill(true);
    form.setSettings(s);

    child<QPushButton>(form, QStringLiteral("Button_AllOff"))->click();
    QuantDialogSettings expected = s;
    expected.FixedColors.fill(false);
    EXPECT_TRUE(form.settings() == expected);

    child<QPushButton>(form, QStringLiteral("Button_AllOn"))->click();
    expected.FixedColors.fill(true);
    EXPECT_TRUE(form.settings() == expected);
}

TEST(QuantOptionDialogTest, ResetPutsTheEnginePageBackToItsDefaults)
{
    QuantizeDialog form;
    QuantDialogSettings s = variedSettings();
    form.setSettings(s);
    auto* wb = child<QSlider>(form, QStringLiteral("TrackBar_wb"));
    // The wb slider is moved directly because no settings field reads it. Reset must bring it back
    // to 10 along with the three weights that are read.
    wb->setValue(3);

    child<QPushButton>(form, QStringLiteral("Button_reset"))->click();
    for (const char* name : {"TrackBar_wb", "TrackBar_yb", "TrackBar_cr", "TrackBar_gm"})
        EXPECT_EQ(child<QSlider>(form, QString::fromLatin1(name))->value(), 10) << name;
    // Reset changes only the engine fields. Everything else from variedSettings must still read
    // back as set.
    s.WeightYB = s.WeightCR = s.WeightGM = 10;
    s.OutLevel = 8;  // "888"
    s.InLevel = 3;   // "8 bits"
    EXPECT_TRUE(form.settings() == s);
}

TEST(QuantOptionDialogTest, ClickingAFreeSwatchReportsItsIndex)
{
    QuantizeDialog form;
    std::vector<int> clicked;
    // The signal carries the swatch's index, so clicks on swatches 0, 7 and 15 arrive in that
    // order with those values.
    QObject::connect(&form, &QuantizeDialog::freeColorSwatchClicked, [&](int index) { clicked.push_back(index); });
    for (int i : {0, 7, 15})
        clickWidget(child<ColorShape>(form, QStringLiteral("Shape_freecolor") + twoDigits(i)));
    EXPECT_EQ(clicked, (std::vector<int>{0, 7, 15}));
}

// ---------------------------------------------------------------- ToolOptionsDialog

TLmToolOption variedToolOption()
{
    TLmToolOption o;
    o.JPEGQuality = 77;
    o.JPEGProgressive = true;
    o.InterlacePNG = true;
    o.InterlacePNG1Button = false;
    o.InterlaceGIF = true;
    o.AlphaBlackTransPNG = false;
    o.AlphaBlackTransBMP32 = true;
    o.PixiaPluginDir = "/opt/pixia/filter/";
    o.PixiaPluginOptionDir = "/opt/pixia/option/";
    o.SifterPNGPath = "/home/user/bin/SifterPNG";
    o.TiffCompress = 4;
    o.TiffZipLevel = 9;
    o.PNGCompress = 0;
    o.PNGCompress1Button = 3;
    o.PNGFilter = false;
    o.PNGFilter1Button = false;
    o.ActiveTab = 1;
    o.JPEG2000Rate = 7;
    // A path containing a space and non-ASCII UTF-8 bytes, to check that the edit fields keep such
    // text intact.
    o.SpiDirectory = "/home/user/spi plug-ins/\xC3\xA9t\xC3\xA9";
    return o;
}

TEST(ToolOptionDialogTest, FreshDialogShowsTheDesignedValues)
{
    ToolOptionsDialog form;
    // toolOptionFromControls reads the record straight from the controls without the dialog being
    // accepted.
    const TLmToolOption o = form.toolOptionFromControls();
    EXPECT_EQ(o.JPEGQuality, 0);
    EXPECT_EQ(o.TiffZipLevel, 0);
    // The three radio groups start with nothing selected, so they read -1.
    EXPECT_EQ(o.TiffCompress, -1);
    EXPECT_EQ(o.PNGCompress, -1);
    EXPECT_EQ(o.PNGCompress1Button, -1);
    EXPECT_TRUE(o.PNGFilter);
    EXPECT_TRUE(o.PNGFilter1Button);
    EXPECT_TRUE(o.AlphaBlackTransPNG);
    EXPECT_FALSE(o.AlphaBlackTransBMP32 || o.JPEGProgressive || o.InterlacePNG || o.InterlacePNG1Button ||
                 o.InterlaceGIF);
    EXPECT_EQ(o.PixiaPluginDir, "");
    EXPECT_EQ(o.PixiaPluginOptionDir, "");
    EXPECT_EQ(o.SifterPNGPath, "");
    EXPECT_EQ(o.SpiDirectory, "");
    EXPECT_EQ(o.ActiveTab, 0);
    // The spin box starts at 0.4; the value is widened to double so the comparison works whatever
    // type JPEG2000Rate has.
    EXPECT_DOUBLE_EQ(static_cast<double>(o.JPEG2000Rate), 0.4);
    // The label mirrors the scroll bar's value of 0 from the start.
    EXPECT_EQ(child<QLabel>(form, QStringLiteral("Label_JPEGQuality"))->text(), "0");

    auto* pages = child<QTabWidget>(form, QStringLiteral("PageControl_tooloption"));
    ASSERT_EQ(pages->count(), 3);
    const char* const pageNames[] = {"TabSheet_image", "image2", "TabSheet_file"};
    const char* const pageTitles[] = {"image1", "image2", "file"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), pageNames[i]);
        EXPECT_EQ(pages->tabText(i), pageTitles[i]);
    }
}

TEST(ToolOptionDialogTest, OnlyOkLeavesTheDialog)
{
    ToolOptionsDialog form;
    std::vector<TLmToolOption> accepted;
    QObject::connect(&form, &ToolOptionsDialog::toolOptionAccepted, [&](const TLmToolOption& o) { accepted.push_back(o); });
    form.show();
    // Lets the show take effect before keys and close requests are sent.
    QApplication::processEvents();
    child<QCheckBox>(form, QStringLiteral("CheckBox_progressiveJPEG"))->setChecked(true);

    // Esc must not reject the dialog: it stays visible and nothing is emitted.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible()) << "Esc";
    // close() returns false because the close request is refused, so the title-bar button cannot
    // dismiss the form either.
    EXPECT_FALSE(form.close()) << "the title bar's close button";
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(accepted.empty());

    // Only OK hides the form, and it emits toolOptionAccepted exactly once with the controls'
    // current state, including the checkbox ticked above.
    child<QPushButton>(form, QStringLiteral("Button_OK"))->click();
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_TRUE(accepted[0].JPEGProgressive);
}

TEST(ToolOptionDialogTest, QualityLabelFollowsTheScrollBarAtOnce)
{
    ToolOptionsDialog form;
    auto* bar = child<QScrollBar>(form, QStringLiteral("TrackBar_JPEGQuality"));
    auto* label = child<QLabel>(form, QStringLiteral("Label_JPEGQuality"));
    struct Case {
        int set;
        const char* shown;
    };
    // The scroll bar clamps to 0..100, and the label follows each change immediately: 150 shows
    // "100" and -5 shows "0".
    for (const Case& c : {Case{37, "37"}, Case{100, "100"}, Case{150, "100"}, Case{-5, "0"}, Case{9, "9"}}) {
        SCOPED_TRACE(c.set);
        bar->setValue(c.set);
        EXPECT_EQ(label->text(), c.shown);
    }
    // A single step from 9 gives 10, so the single step is 1.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(label->text(), "10");
    // The page step moves the bar past 10, and the label still shows the new value.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(label->text(), QString::number(bar->value()));
    EXPECT_NE(bar->value(), 10);
}

TEST(ToolOptionDialogTest, ToolOptionComesBackAsSetExceptTheJpeg2000Rate)
{
    ToolOptionsDialog form;
    const TLmToolOption varied = variedToolOption();
    form.setToolOption(varied);
    TLmToolOption read = form.toolOptionFromControls();
    // setToolOption does not write JPEG2000Rate into its spin box, which keeps its designed 0.4.
    EXPECT_DOUBLE_EQ(static_cast<double>(read.JPEG2000Rate), 0.4) << "the spin is not set from a record";
    // Copying the rate back lets every other field be compared in one step.
    read.JPEG2000Rate = varied.JPEG2000Rate;
    EXPECT_TRUE(read == varied);
    EXPECT_EQ(child<QLabel>(form, QStringLiteral("Label_JPEGQuality"))->text(), "77");

    // The record above selected page 1. Any ActiveTab outside 0..2 leaves that page current.
    for (int tab : {3, -1, 99}) {
        SCOPED_TRACE(tab);
        TLmToolOption other = varied;
        other.ActiveTab = tab;
        form.setToolOption(other);
        EXPECT_EQ(form.toolOptionFromControls().ActiveTab, 1) << "unknown page keeps the current one";
    }
}

TEST(ToolOptionDialogTest, OkBuildsTheRecordOnTheFilePageAndAccepts)
{
    ToolOptionsDialog form;
    TLmToolOption varied = variedToolOption();
    varied.ActiveTab = 0;
    form.setToolOption(varied);
    auto* pages = child<QTabWidget>(form, QStringLiteral("PageControl_tooloption"));
    // The page is changed after setToolOption, as a user would change it. OK must report the page
    // actually showing, index 2, rather than the 0 that was set.
    pages->setCurrentWidget(child(form, QStringLiteral("TabSheet_file")));
    child<QLineEdit>(form, QStringLiteral("Edit_SpiDirectory"))->setText(QStringLiteral("/typed/here"));

    std::vector<TLmToolOption> accepted;
    QObject::connect(&form, &ToolOptionsDialog::toolOptionAccepted,
                     [&](const TLmToolOption& options) { accepted.push_back(options); });
    form.show();
    child<QPushButton>(form, QStringLiteral("Button_OK"))->click();

    EXPECT_EQ(form.QDialog::result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].ActiveTab, 2);
    EXPECT_EQ(accepted[0].SpiDirectory, "/typed/here");
    EXPECT_EQ(accepted[0].JPEGQuality, 77);
    // The emitted record is the same one the controls give after acceptance, so nothing is changed
    // between reading and emitting.
    EXPECT_TRUE(accepted[0] == form.toolOptionFromControls());
    EXPECT_TRUE(form.result() == accepted[0]);
}

TEST(ToolOptionDialogTest, FolderButtonsFillTheirOwnEditFromTheChooser)
{
    const std::pair<const char*, const char*> rows[] = {
        {"Button_PixiaPluginDir", "Edit_PixiaPluginDir"},
        {"Button_PixiaPluginOptionDir", "Edit_PixiaPluginOptionDir"},
        {"Button_SpiDirectory", "Edit_SpiDirectory"},
    };
    // Every edit is given a distinct starting text, so the checks can show that a button changes
    // only its own edit.
    const char* const allEdits[] = {"Edit_PixiaPluginDir", "Edit_PixiaPluginOptionDir", "Edit_SifterPNGPath",
                                    "Edit_SpiDirectory"};
    for (const auto& [buttonName, editName] : rows) {
        // Each button is tried once with a chooser that answers and once with one that cancels by
        // returning no value.
        for (const std::optional<QString>& answer : {std::optional<QString>(QStringLiteral("/chosen/folder")),
                                                     std::optional<QString>()}) {
            SCOPED_TRACE(std::string(buttonName) + (answer ? " answered" : " cancelled"));
            // A fresh dialog per case, so no chooser or text carries over between cases.
            ToolOptionsDialog form;
            for (const char* edit : allEdits)
                child<QLineEdit>(form, QString::fromLatin1(edit))->setText(QStringLiteral("/start/") + edit);

            // With no chooser installed, a click changes nothing.
            child<QPushButton>(form, QString::fromLatin1(buttonName))->click();
            EXPECT_EQ(child<QLineEdit>(form, QString::fromLatin1(editName))->text(),
                      QStringLiteral("/start/") + editName)
                << "no chooser set";

            std::vector<QString> asked;
            // The chooser receives the current text of the button's own edit. The test records
            // that text, then returns the answer for this case.
            form.setFolderChooser([&](const QString& current) {
                asked.push_back(current);
                return answer;
            });
            child<QPushButton>(form, QString::fromLatin1(buttonName))->click();
            EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("/start/") + editName});
            for (const char* edit : allEdits) {
                // Only the button's own edit takes the answer, and only when one was given. All
                // other edits, and that edit on cancel, keep their starting text.
                const QString expected = answer && QLatin1String(edit) == QLatin1String(editName)
                                             ? *answer
                                             : QStringLiteral("/start/") + edit;
                EXPECT_EQ(child<QLineEdit>(form, QString::fromLatin1(edit))->text(), expected) << edit;
            }
        }
    }
}

TEST(ToolOptionDialogTest, SifterButtonAsksForTheSifterFile)
{
    ToolOptionsDialog form;
    auto* edit = child<QLineEdit>(form, QStringLiteral("Edit_SifterPNGPath"));
    auto* button = child<QPushButton>(form, QStringLiteral("Button_SifterPNGPath"));
    edit->setText(QStringLiteral("/usr/local/bin/SifterPNG"));

    bool folderAsked = false;
    // A folder chooser that would write "/wrong" is installed to show that the SifterPNG button
    // never asks for a folder.
    form.setFolderChooser([&](const QString&) {
        folderAsked = true;
        return std::optional<QString>(QStringLiteral("/wrong"));
    });
    std::optional<QString> answer = QStringLiteral("/opt/sifter/SifterPNG");
    QString askedFilter;
    QString askedStart;
    // The file chooser receives a filter and the edit's current text. The filter must mention
    // SifterPNG.
    form.setFileChooser([&](const QString& filter, const QString& current) {
        askedFilter = filter;
        askedStart = current;
        return answer;
    });

    button->click();
    EXPECT_FALSE(folderAsked);
    EXPECT_TRUE(askedFilter.contains(QStringLiteral("SifterPNG"))) << askedFilter.toStdString();
    EXPECT_EQ(askedStart, "/usr/local/bin/SifterPNG");
    EXPECT_EQ(edit->text(), "/opt/sifter/SifterPNG");

    // A cancelled file choice leaves the edit as it was.
    answer.reset();
    button->click();
    EXPECT_EQ(edit->text(), "/opt/sifter/SifterPNG");
}

// ---------------------------------------------------------------- ResizeDialog

TEST(ResizeDialogTest, MethodIndexOutsideTheListSelectsNothing)
{
    ResizeDialog form;
    // The method combo starts at index 7.
    EXPECT_EQ(form.methodIndex(), 7);
    struct Case {
        int set;
        int expected;
    };
    // The method list has ten entries, 0 to 9. Unlike RadioGroup, an index of 10 or above, or
    // below 0, is not clamped: it selects nothing and reads back as -1, and the combo box itself
    // shows the same index.
    for (const Case& c : {Case{0, 0}, Case{9, 9}, Case{10, -1}, Case{99, -1}, Case{3, 3}, Case{-1, -1}, Case{-5, -1}}) {
        SCOPED_TRACE(c.set);
        form.setMethodIndex(c.set);
        EXPECT_EQ(form.methodIndex(), c.expected);
        EXPECT_EQ(child<QComboBox>(form, QStringLiteral("ComboBox_method"))->currentIndex(), c.expected);
    }
}

} // namespace
