// SPDX-License-Identifier: MIT
#pragma once
// ImageDocument: a document, an MDI child that owns one image and never changes it
// in place. Its size follows the image and the zoom; the user cannot
// resize it.

#include "common/image/nkdib.h"
#include "mosk/documents/view_geometry.h"
#include "ops/picture.h"

#include <QImage>
#include <QMdiSubWindow>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QScrollArea;

namespace mosk {

class TSelShape;

// The picture control: draws the image at a zoom, each image pixel a block
// of whole device pixels, over the given number of device pixels from its
// top-left corner.
class DibView : public QWidget {
    Q_OBJECT
public:
    explicit DibView(QWidget* parent = nullptr);
    // alpha: one value a pixel of image, rows top first, or empty when the
    // picture is opaque. Transparency shows over the background: a
    // checkerboard of 8 x 8 device-pixel squares, or one colour.
    void setImage(const QImage& image, std::vector<std::uint8_t> alpha = {});
    // colour 0x00BBGGRR, or below 0 for the checkerboard.
    void setBackground(std::int32_t colour);
    const QImage& image() const { return m_image; }
    // deviceSize is the zoomed image in device pixels; the control holds it
    // at the screen's ratio, and what a whole logical pixel adds beyond it
    // stays background.
    void setZoom(std::int32_t zoom, QSize deviceSize, double ratio);

signals:
    void mousePressed(QMouseEvent* event);
    void mouseMoved(QMouseEvent* event);
    void mouseReleased(QMouseEvent* event);
    // The wheel turned with Ctrl held: steps up (positive) or down.
    void zoomWheel(int steps);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    std::vector<std::uint8_t> m_alpha;
    std::int32_t m_background = -1;
    std::int32_t m_zoom = 0;
    QSize m_deviceSize;
    double m_ratio = 1.0;
};

class ImageDocument : public QMdiSubWindow {
    Q_OBJECT
public:
    static constexpr char kSelectionMarker = 'R';

    explicit ImageDocument(QWidget* parent = nullptr);

    const common::TNkDIB& image() const { return m_image; }
    // One alpha value a pixel (rows top first), empty when the picture is
    // opaque.
    const std::vector<std::uint8_t>& alpha() const { return m_alpha; }
    bool hasAlpha() const { return !m_alpha.empty(); }
    // The image with its alpha, copied.
    ops::Picture picture() const { return ops::Picture{m_image, m_alpha}; }
    // Copies image (and its alpha, one value a pixel or nothing) into the
    // document's buffer and shows it.
    void setImage(const common::TNkDIB& image, std::vector<std::uint8_t> alpha = {});

    std::uint8_t zoomIndex() const { return m_zoomIndex; }
    std::int32_t zoom() const { return kZoomTable[m_zoomIndex]; }
    std::int32_t sourceBitDepth() const { return m_sourceBitDepth; }
    void setSourceBitDepth(std::int32_t depth) { m_sourceBitDepth = depth; }

    const std::string& baseName() const { return m_baseName; }
    const std::string& extension() const { return m_extension; }
    void setNames(const std::string& baseName, const std::string& extension);

    // The caption label last set (file name, "from here", ...).
    const std::string& label() const { return m_label; }
    // Where the picture came from and what made it, e.g. "kodim01.png,
    // quantized to 16 colours, Floyd-Steinberg"; the label when not set.
    const std::string& history() const { return m_history.empty() ? m_label : m_history; }
    void setHistory(const std::string& history) { m_history = history; }
    QString captionFor(const std::string& label);
    void setLabel(const std::string& label);

    // Zoom steps through the table; each relayouts the view.
    void ZoomIn();
    void ZoomOut();
    void ShowOriginalSize();
    // The largest step at which the whole document fits available (the
    // workspace's size, frame included); the smallest step when none does.
    void ZoomToFit(QSize available);
    // Lays the document out again for the workspace's present size.
    void fitToWorkspace() { relayout(); }

    // The status line's text: the zoom, the image pixel under the pointer
    // with its colour (and alpha), and the selection's size.
    QString viewInfo() const;

    // The selection when the frame is shown, else -1 four times.
    SelectionRect GetSelection() const;
    void ClearSelection();
    // Makes rect the selection (as the Area dialog does) and marks the caption.
    void setSelection(const SelectionRect& rect);

    // The view's client size in view pixels.
    std::int32_t clientWidth() const { return m_clientWidth; }
    std::int32_t clientHeight() const { return m_clientHeight; }
    // View pixels per logical pixel (the screen's device pixel ratio).
    double viewScale() const { return m_viewScale; }

    DibView* imageView() const { return m_view; }
    TSelShape* selectionFrame() const { return m_selShape; }
    void setContextMenu(QMenu* menu) { m_contextMenu = menu; }
    // Asked before the document closes; false keeps it open.
    void setCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

    // Mouse handlers of the picture, in view pixels.
    void Image_dibMouseDown(Qt::MouseButton button, ViewPoint point);
    void Image_dibMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers keys, ViewPoint point);
    void Image_dibMouseUp();
    void SelShape_electedMouseMove();

signals:
    void documentClosed(mosk::ImageDocument* document);
    // viewInfo() changed: zoom, pointer or selection.
    void viewInfoChanged(const QString& text);
    // Text for the main window's caption while selecting.
    void mainCaptionRequested(const QString& caption);

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FormClose();
    void relayout();
    void addSelectionMarker();
    void removeSelectionMarker();
    ViewPoint toView(const QPointF& local) const;

    std::uint8_t m_zoomIndex = kZoomOriginal;
    std::int32_t m_sourceBitDepth = -1;
    SelectionRect m_selection;
    ViewPoint m_dragAnchor;
    ViewPoint m_dragPoint;
    std::string m_baseName;
    std::string m_extension;
    std::string m_label;
    std::string m_history;
    common::TNkDIB m_image{0, 0, 24};
    std::vector<std::uint8_t> m_alpha;
    std::int32_t m_clientWidth = 0;
    std::int32_t m_clientHeight = 0;
    double m_viewScale = 1.0;
    QScrollArea* m_scroll = nullptr;
    DibView* m_view = nullptr;
    TSelShape* m_selShape = nullptr;
    QMenu* m_contextMenu = nullptr;
    std::function<bool()> m_closeGuard;
    QPoint m_pointer{-1, -1};  // image pixel under the pointer, or -1, -1
};

} // namespace mosk
