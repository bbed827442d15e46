#pragma once
// TForm2: a document, an MDI child that owns one image and never changes it
// in place. Its size follows the image; the user cannot resize it.

#include "common/image/nkdib.h"

#include <QImage>
#include <QMdiSubWindow>

#include <cstdint>
#include <string>

class QMenu;

namespace mosk {

// Inclusive rectangle in image pixels; all -1 means none.
struct SelectionRect {
    std::int32_t left = -1;
    std::int32_t top = -1;
    std::int32_t right = -1;
    std::int32_t bottom = -1;
    bool isNone() const { return left == -1 && top == -1 && right == -1 && bottom == -1; }
};

// The picture control: draws the image stretched to its own size.
class DibView : public QWidget {
    Q_OBJECT
public:
    explicit DibView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

class TForm2 : public QMdiSubWindow {
    Q_OBJECT
public:
    static constexpr std::uint8_t kOriginalZoomIndex = 11;

    explicit TForm2(QWidget* parent = nullptr);

    const common::TNkDIB& image() const { return m_image; }
    // Copies image into the document's buffer and shows it.
    void setImage(const common::TNkDIB& image);

    std::uint8_t zoomIndex() const { return m_zoomIndex; }
    std::int32_t sourceBitDepth() const { return m_sourceBitDepth; }
    void setSourceBitDepth(std::int32_t depth) { m_sourceBitDepth = depth; }
    const SelectionRect& selection() const { return m_selection; }

    const std::string& baseName() const { return m_baseName; }
    const std::string& extension() const { return m_extension; }
    void setNames(const std::string& baseName, const std::string& extension);

    // The caption label last set (file name, "from here", ...).
    const std::string& label() const { return m_label; }
    // Recomputes the caption from label and the current image.
    QString captionFor(const std::string& label);
    void setLabel(const std::string& label);

    // Zoom index 11 (100 %): the client area is exactly the image.
    void ShowOriginalSize();

    DibView* imageView() const { return m_view; }
    void setContextMenu(QMenu* menu) { m_contextMenu = menu; }

signals:
    void documentClosed(mosk::TForm2* document);

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FormClose();

    std::uint8_t m_zoomIndex = kOriginalZoomIndex;
    std::int32_t m_sourceBitDepth = -1;
    SelectionRect m_selection;
    std::int32_t m_dragAnchorX = -1;
    std::int32_t m_dragAnchorY = -1;
    std::int32_t m_dragPointX = -1;
    std::int32_t m_dragPointY = -1;
    std::string m_baseName;
    std::string m_extension;
    std::string m_label;
    common::TNkDIB m_image{0, 0, 24};
    DibView* m_view = nullptr;
    QWidget* m_selShape = nullptr;
    QMenu* m_contextMenu = nullptr;
};

} // namespace mosk
