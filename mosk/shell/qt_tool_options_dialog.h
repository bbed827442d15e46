// SPDX-License-Identifier: MIT
#pragma once
// The tool option dialog: saving options of the image formats and the
// plug-in and helper folders.

#include "mosk/output/tool_options.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class TPBSuperSpin;
class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollBar;
class QSlider;
class QTabWidget;
class RadioGroup;

namespace mosk {

class ToolOptionsDialog : public QDialog {
    Q_OBJECT
public:
    // Given the edit's current text; nothing means the user cancelled.
    using FolderChooser = std::function<std::optional<QString>(const QString& current)>;
    // Given a filter in the prompts' "text|patterns" form and the edit's text.
    using FileChooser = std::function<std::optional<QString>(const QString& filter, const QString& current)>;

    static constexpr const char* kSifterPngFilter = "SifterPNG|SifterPNG";

    explicit ToolOptionsDialog(QWidget* parent = nullptr);

    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

    // Every control but the JPEG 2000 spin; an unknown page index keeps the page.
    void setToolOption(const mosk::TLmToolOption& options);
    mosk::TLmToolOption toolOptionFromControls() const;
    // What OK last built.
    const mosk::TLmToolOption& result() const { return m_result; }

    // OK is the only way out: Esc and the title bar's close button would
    // leave values on show that are not in effect.
    void reject() override {}

signals:
    void toolOptionAccepted(const mosk::TLmToolOption& options);

private:
    QWidget* buildImagePage();
    QWidget* buildImage2Page();
    QWidget* buildFilePage();
    QLineEdit* addPathRow(QGridLayout* grid, int row, const char* labelName, const QString& labelText,
                          const char* editName, const char* buttonName, void (ToolOptionsDialog::*handler)());
    void chooseFolderInto(QLineEdit* edit);

    void TrackBar_JPEGQualityChange();
    void Button_PixiaPluginDirClick();
    void Button_PixiaPluginOptionDirClick();
    void Button_SifterPNGPathClick();
    void Button_SpiDirectoryClick();
    void Button_OKClick();

    QTabWidget* m_pages = nullptr;
    QScrollBar* m_jpegQuality = nullptr;
    QLabel* m_jpegQualityLabel = nullptr;
    QSlider* m_tiffZipLevel = nullptr;
    RadioGroup* m_tiffCompress = nullptr;
    QCheckBox* m_interlacePNG = nullptr;
    QCheckBox* m_interlacePNG1Button = nullptr;
    QCheckBox* m_interlaceGIF = nullptr;
    QCheckBox* m_askSaveResults = nullptr;
    QCheckBox* m_progressiveJPEG = nullptr;
    RadioGroup* m_pngCompress = nullptr;
    QCheckBox* m_pngFilter = nullptr;
    RadioGroup* m_pngCompress1Button = nullptr;
    QCheckBox* m_pngFilter1Button = nullptr;
    TPBSuperSpin* m_jpeg2000Rate = nullptr;
    QCheckBox* m_alphaBlackTransPNG = nullptr;
    QCheckBox* m_alphaBlackTransBMP32 = nullptr;
    QLineEdit* m_pixiaPluginDir = nullptr;
    QLineEdit* m_pixiaPluginOptionDir = nullptr;
    QLineEdit* m_sifterPNGPath = nullptr;
    QLineEdit* m_spiDirectory = nullptr;

    FolderChooser m_folderChooser;
    FileChooser m_fileChooser;
    mosk::TLmToolOption m_result;
};

} // namespace mosk
