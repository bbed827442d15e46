// SPDX-License-Identifier: MIT
#include "mosk/documents/qt_image_document.h"

#include "common_qt/image_adapter.h"
#include "mosk/documents/document_caption.h"
#include "mosk/documents/qt_sel_shape.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QMdiArea>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mosk {

// With WA_OpaquePaintEvent Qt does not clear the widget first, which is why paintEvent fills the
// exposed rectangle itself.
DibView::DibView(QWidget* parent) : QWidget(parent)
{
    setObjectName("Image_dib");
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a button pressed feed the status line.
    setMouseTracking(true);
}

// The alpha size is not checked here; ImageDocument::setImage passes only width × height values or
// nothing.
void DibView::setImage(const QImage& image, std::vector<std::uint8_t> alpha)
{
    m_alpha = std::move(alpha);
    // Rows are read as 24-bit colour or as 8-bit indices.
    m_image = image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_Indexed8
                  ? image
                  : image.convertToFormat(image.depth() == 1 ? QImage::Format_Indexed8 : QImage::Format_RGB888);
    update();
}

void DibView::wheelEvent(QWheelEvent* event)
{
    // Without Ctrl, or with only a sideways turn, the event is ignored so it reaches the scroll
    // area and scrolls. Every accepted event is one zoom step whatever its delta: a 120 notch and
    // a touchpad delta of 3 each give one step.
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    emit zoomWheel(event->angleDelta().y() > 0 ? 1 : -1);
    event->accept();
}

void DibView::setZoom(std::int32_t zoom, QSize deviceSize, double ratio)
{
    m_zoom = zoom;
    m_deviceSize = deviceSize;
    m_ratio = ratio;
    // The logical size rounds up: 1001 device pixels at ratio 2 give 501 logical pixels, so the
    // last device column stays window colour.
    setFixedSize(int(std::ceil(deviceSize.width() / ratio)), int(std::ceil(deviceSize.height() / ratio)));
    // A resize alone repaints only what showed while the window around was
    // still at the old size: the rest of a grown picture stayed unpainted.
    update();
}

namespace {

// For each view pixel from first on, the image pixel under it. Image pixel i
// covers the view pixels from viewLength(i) up to viewLength(i + 1), where
// the selection frame puts it.
std::vector<int> sourceIndices(int first, int count, std::int32_t zoom, int imageLength)
{
    // A negative count yields an empty vector.
    std::vector<int> out(std::size_t(std::max(count, 0)));
    // The walk starts at imageCoordinate's guess clamped to the last pixel, then moves until
    // viewLength(i) <= v < viewLength(i + 1). View pixels past the image's end map to the last
    // image pixel. Because v only grows, the forward loop advances step by step across the row;
    // the backward loop corrects a start that lies past v.
    int i = std::min(imageCoordinate(first, zoom), imageLength - 1);
    for (int k = 0; k < count; ++k) {
        const int v = first + k;
        while (i + 1 < imageLength && viewLength(i + 1, zoom) <= v)
            ++i;
        while (i > 0 && viewLength(i, zoom) > v)
            --i;
        out[std::size_t(k)] = i;
    }
    return out;
}

} // namespace

// Any negative colour becomes -1 (checkerboard) and the top byte is dropped. An unchanged value
// does nothing, and an opaque picture never shows the background, so only a picture with alpha
// repaints.
void DibView::setBackground(std::int32_t colour)
{
    const std::int32_t background = colour < 0 ? -1 : colour & 0xFFFFFF;
    if (background == m_background)
        return;
    m_background = background;
    if (!m_alpha.empty())
        update();
}

void DibView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The window colour shows wherever the picture does not reach, including the rounding margin
    // left by setZoom.
    painter.fillRect(event->rect(), palette().window());
    if (m_image.isNull() || m_deviceSize.isEmpty() || m_zoom <= 0)
        return;
    // The exposed part of the picture in view (device) pixels, drawn pixel
    // for pixel so that every image pixel is a block of whole view pixels.
    const QRectF logical(event->rect());
    // QRect's two-point form is inclusive, hence ceil minus 1 on the far side: logical x from 10
    // to 20 at ratio 1.5 gives device columns 15 through 29.
    const QRect exposed(QPoint(int(std::floor(logical.left() * m_ratio)), int(std::floor(logical.top() * m_ratio))),
                        QPoint(int(std::ceil((logical.left() + logical.width()) * m_ratio)) - 1,
                               int(std::ceil((logical.top() + logical.height()) * m_ratio)) - 1));
    const QRect area = exposed.intersected(QRect(QPoint(0, 0), m_deviceSize));
    if (area.isEmpty())
        return;
    const std::vector<int> columns = sourceIndices(area.left(), area.width(), m_zoom, m_image.width());
    const std::vector<int> rows = sourceIndices(area.top(), area.height(), m_zoom, m_image.height());
    // part is built in device pixels; the device pixel ratio set below makes drawImage place it
    // one image pixel per device pixel.
    QImage part(area.size(), QImage::Format_RGB32);
    const bool indexed = m_image.format() == QImage::Format_Indexed8;
    // The colour table is fetched once per paint rather than per pixel.
    const QList<QRgb> table = indexed ? m_image.colorTable() : QList<QRgb>();
    for (int k = 0; k < area.height(); ++k) {
        const uchar* src = m_image.constScanLine(rows[std::size_t(k)]);
        auto* dst = reinterpret_cast<QRgb*>(part.scanLine(k));
        for (int c = 0; c < area.width(); ++c) {
            const int x = columns[std::size_t(c)];
            if (indexed) {
                // An index past the colour table is drawn black.
                dst[c] = src[x] < table.size() ? table[src[x]] : qRgb(0, 0, 0);
            } else {
                // RGB888 stores red, green, blue in that byte order.
                const uchar* p = src + 3 * x;
                dst[c] = qRgb(p[0], p[1], p[2]);
            }
            if (!m_alpha.empty()) {
                // The alpha is indexed by image row and column, so it must hold exactly width ×
                // height values.
                const unsigned a = m_alpha[std::size_t(rows[std::size_t(k)]) * std::size_t(m_image.width()) +
                                           std::size_t(x)];
                if (a != 255) {
                    // The chosen colour behind, or light and dark squares of
                    // 8 device pixels.
                    const bool dark = (((area.left() + c) >> 3) + ((area.top() + k) >> 3)) % 2 == 1;
                    const unsigned square = dark ? 0xCCCCCCu : 0xFFFFFFu;
                    // Background colours are 0x00BBGGRR, so red is the low byte, as read below.
                    const unsigned back = m_background < 0 ? square : unsigned(m_background);
                    // Rounded blend: a value of 255 over 0 at alpha 128 gives (32640 + 127) / 255
                    // = 128.
                    auto over = [a](unsigned v, unsigned b) { return int((v * a + b * (255 - a) + 127) / 255); };
                    dst[c] = qRgb(over(unsigned(qRed(dst[c])), back & 0xFF),
                                  over(unsigned(qGreen(dst[c])), back >> 8 & 0xFF),
                                  over(unsigned(qBlue(dst[c])), back >> 16 & 0xFF));
                }
            }
        }
    }
    part.setDevicePixelRatio(m_ratio);
    painter.drawImage(QPointF(area.left() / m_ratio, area.top() / m_ratio), part);
}

// The mouse handlers only forward the event; ImageDocument acts on it.
void DibView::mousePressEvent(QMouseEvent* event)
{
    emit mousePressed(event);
}

void DibView::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(event);
}

void DibView::mouseReleaseEvent(QMouseEvent* event)
{
    emit mouseReleased(event);
}

ImageDocument::ImageDocument(QWidget* parent) : QMdiSubWindow(parent)
{
    setObjectName("ImageDocument");
    // WA_DeleteOnClose deletes the sub-window after every close that closeEvent does not ignore.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The sub-window's own menu binds Ctrl+W (and Ctrl+F4) too, which makes
    // the main window's Close shortcut ambiguous: Qt then runs neither.
    if (QMenu* menu = systemMenu())
        for (QAction* action : menu->actions())
            action->setShortcut(QKeySequence());
    // The view scrolls inside the document when the document is larger
    // than the workspace.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("ScrollBox_image");
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The view keeps the fixed size setZoom gives it, and the scroll area scrolls it.
    m_scroll->setWidgetResizable(false);
    m_view = new DibView(m_scroll);
    m_scroll->setWidget(m_view);
    setWidget(m_scroll);
    // As a child of the view, the frame lies over the picture and works in the view's pixels. The
    // frame starts hidden: there is no selection until a press makes one.
    m_selShape = new TSelShape(m_view);
    m_selShape->SizeSense = 5;
    m_selShape->limits.minWidth = 1;
    m_selShape->limits.minHeight = 1;
    m_selShape->limits.minTop = 0;
    m_selShape->limits.minLeft = 0;
    m_selShape->hide();

    // e->position() is in logical pixels; toView turns it into view pixels before any handler sees
    // it.
    connect(m_view, &DibView::mousePressed, this,
            [this](QMouseEvent* e) { Image_dibMouseDown(e->button(), toView(e->position())); });
    connect(m_view, &DibView::mouseMoved, this, [this](QMouseEvent* e) {
        const ViewPoint point = toView(e->position());
        Image_dibMouseMove(e->buttons(), e->modifiers(), point);
        // The pointer becomes an image pixel, or -1, -1 outside the image, and the status line is
        // refreshed on every move.
        const std::int32_t z = zoom();
        const int x = imageCoordinate(point.x, z);
        const int y = imageCoordinate(point.y, z);
        m_pointer = x >= 0 && y >= 0 && x < m_image.width() && y < m_image.height() ? QPoint(x, y) : QPoint(-1, -1);
        emit viewInfoChanged(viewInfo());
    });
    connect(m_view, &DibView::zoomWheel, this, [this](int steps) {
        if (steps > 0)
            ZoomIn();
        else
            ZoomOut();
    });
    connect(m_view, &DibView::mouseReleased, this, [this](QMouseEvent*) { Image_dibMouseUp(); });
    connect(m_selShape, &TSelShape::frameMouseMove, this, &ImageDocument::SelShape_electedMouseMove);
}

ViewPoint ImageDocument::toView(const QPointF& local) const
{
    // Flooring picks the view pixel under the point: logical 10.6 at scale 1.5 is 15.9, view pixel
    // 15.
    return ViewPoint{std::int32_t(std::floor(local.x() * m_viewScale)),
                     std::int32_t(std::floor(local.y() * m_viewScale))};
}

void ImageDocument::setImage(const common::TNkDIB& image, std::vector<std::uint8_t> alpha)
{
    m_image = image;
    const std::size_t pixels = std::size_t(image.width()) * std::size_t(image.height());
    // An alpha of any size other than width × height is dropped and the picture counts as opaque:
    // a 4 × 3 image keeps 12 values but loses 11.
    m_alpha = alpha.size() == pixels ? std::move(alpha) : std::vector<std::uint8_t>();
    // The view receives its own copy of m_alpha, since the parameter is taken by value.
    m_view->setImage(commonqt::toQImage(m_image), m_alpha);
}

void ImageDocument::setNames(const std::string& baseName, const std::string& extension)
{
    m_baseName = baseName;
    m_extension = extension;
}

QString ImageDocument::captionFor(const std::string& label)
{
    // With alpha the palette cannot carry, the depth says so (32 or 16).
    const int bits = hasAlpha() ? ops::CaptionBitDepth(picture()) : m_image.bitCount();
    return QString::fromStdString(
        documentCaption(label, m_image.width(), m_image.height(), captionDepth(m_sourceBitDepth, bits)));
}

void ImageDocument::setLabel(const std::string& label)
{
    m_label = label;
    setWindowTitle(captionFor(label));
}

void ImageDocument::ZoomIn()
{
    // ZoomIn stops at kZoomLast and ZoomOut at index 0; every actual change goes through relayout.
    if (m_zoomIndex >= kZoomLast)
        return;
    ++m_zoomIndex;
    relayout();
}

void ImageDocument::ZoomOut()
{
    if (m_zoomIndex == 0)
        return;
    --m_zoomIndex;
    relayout();
}

void ImageDocument::ShowOriginalSize()
{
    m_zoomIndex = kZoomOriginal;
    relayout();
}

void ImageDocument::ZoomToFit(QSize available)
{
    // The frame around the client area is the style's, the same at every
    // step: measured at the current one.
    const QSize frame = size() - m_scroll->size();
    // Every index is tried and the last one that fits is kept; when none fits, fit stays 0. The
    // scale is floored at 1 exactly as relayout floors it.
    int fit = 0;
    for (int index = 0; index <= kZoomLast; ++index) {
        const std::int32_t z = kZoomTable[std::size_t(index)];
        const double scale = std::max(1.0, devicePixelRatioF());
        const int w = int(std::ceil(viewLength(m_image.width(), z) / scale)) + frame.width();
        const int h = int(std::ceil(viewLength(m_image.height(), z) / scale)) + frame.height();
        if (w <= available.width() && h <= available.height())
            fit = index;
    }
    m_zoomIndex = std::uint8_t(fit);
    relayout();
}

QString ImageDocument::viewInfo() const
{
    QString text = QStringLiteral("%1 %").arg(zoom());
    if (m_pointer.x() >= 0) {
        const std::uint32_t c = m_image.colorAt(m_pointer.x(), m_pointer.y());  // 0x00BBGGRR
        // The colour is stored 0x00BBGGRR and printed red first: 0x00336699 shows as #996633.
        text += QStringLiteral("   %1, %2: #%3%4%5")
                    .arg(m_pointer.x())
                    .arg(m_pointer.y())
                    .arg(c & 0xFF, 2, 16, QChar('0'))
                    .arg(c >> 8 & 0xFF, 2, 16, QChar('0'))
                    .arg(c >> 16 & 0xFF, 2, 16, QChar('0'));
        if (hasAlpha())
            text += QStringLiteral(" alpha %1")
                        .arg(m_alpha[std::size_t(m_pointer.y()) * std::size_t(m_image.width()) +
                                     std::size_t(m_pointer.x())]);
    }
    const SelectionRect s = GetSelection();
    if (!s.isNone())
        text += QStringLiteral("   selection %1 x %2")
                    .arg(std::abs(s.right - s.left) + 1)
                    .arg(std::abs(s.bottom - s.top) + 1);
    return text;
}

void ImageDocument::relayout()
{
    const std::int32_t z = zoom();
    // A device pixel ratio below 1 is treated as 1, so view pixels are never smaller than logical
    // ones.
    m_viewScale = std::max(1.0, devicePixelRatioF());
    m_clientHeight = viewLength(m_image.height(), z);
    m_clientWidth = viewLength(m_image.width(), z);
    m_view->setZoom(z, QSize(m_clientWidth, m_clientHeight), m_viewScale);
    m_selShape->setViewScale(m_viewScale);
    if (!m_selection.isNone())
        m_selShape->setFrame(frameForSelection(m_selection, z));
    m_selShape->limits.maxBottom = m_clientHeight;
    m_selShape->limits.maxRight = m_clientWidth;

    // The client area follows the view, up to the workspace's size (then
    // the view scrolls); the frame around it is the style's.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_scroll->setFixedSize(m_view->size());
    adjustSize();
    QSize whole = sizeHint().expandedTo(minimumSizeHint());
    if (const QMdiArea* area = mdiArea()) {
        const QSize room = area->viewport()->size();
        // When the whole document exceeds the workspace, the scroll area shrinks to the room minus
        // the frame, never below two scroll bars' width, and never beyond the view plus one bar.
        // For a view of 800 × 600, frame 10 × 30, room 500 × 400 and bar 16, that gives 490 × 370.
        if (room.width() > 0 && room.height() > 0 && (whole.width() > room.width() || whole.height() > room.height())) {
            const QSize frame = whole - m_view->size();
            const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            QSize inner = (room - frame).expandedTo(QSize(bar * 2, bar * 2));
            // A bar across takes room from the other side.
            inner = inner.boundedTo(m_view->size() + QSize(bar, bar));
            m_scroll->setFixedSize(inner);
            adjustSize();
            whole = sizeHint().expandedTo(minimumSizeHint());
        }
    }
    setFixedSize(whole);
    emit viewInfoChanged(viewInfo());
}

SelectionRect ImageDocument::GetSelection() const
{
    // A hidden frame means no selection, whatever m_selection still holds.
    return !m_selShape->isHidden() ? m_selection : SelectionRect{};
}

void ImageDocument::ClearSelection()
{
    m_selShape->hide();
    m_selection = SelectionRect{};
    removeSelectionMarker();
    emit mainCaptionRequested(QStringLiteral("Pavona"));
    emit viewInfoChanged(viewInfo());
}

void ImageDocument::setSelection(const SelectionRect& rect)
{
    m_selection = rect;
    m_selShape->setFrame(frameForSelection(rect, zoom()));
    m_selShape->show();
    addSelectionMarker();
    emit viewInfoChanged(viewInfo());
}

void ImageDocument::addSelectionMarker()
{
    // The marker is appended at most once and removed only when the title ends with it.
    const QString title = windowTitle();
    if (!title.endsWith(QChar(kSelectionMarker)))
        setWindowTitle(title + QChar(kSelectionMarker));
}

void ImageDocument::removeSelectionMarker()
{
    const QString title = windowTitle();
    if (title.endsWith(QChar(kSelectionMarker)))
        setWindowTitle(title.left(title.size() - 1));
}

void ImageDocument::Image_dibMouseDown(Qt::MouseButton button, ViewPoint point)
{
    const std::int32_t z = zoom();
    // The frame limits are recomputed at each press from the image size and zoom: a height of 100
    // at zoom 200 gives 101 × 200 / 100 − 1 = 201.
    m_selShape->limits.maxBottom = (m_image.height() + 1) * z / 100 - 1;
    m_selShape->limits.maxRight = (m_image.width() + 1) * z / 100 - 1;
    // A right press drops the selection and the drag state; the frame hides.
    if (button == Qt::RightButton) {
        m_dragAnchor = ViewPoint{};
        m_dragPoint = ViewPoint{};
        m_selection = SelectionRect{};
        m_selShape->hide();
    } else if (button == Qt::LeftButton) {
        // The press snaps to the image pixel under it and the empty frame starts at that pixel's
        // first view pixel: view x 250 at zoom 300 gives pixel 83, frame at 249.
        m_selection.left = point.x * 100 / z;
        m_selection.top = point.y * 100 / z;
        m_dragAnchor = point;
        m_selShape->setFrame(ViewRect{z * m_selection.left / 100, z * m_selection.top / 100, 0, 0});
        m_selShape->show();
        emit mainCaptionRequested(QString::fromStdString(pointCaption(m_selection.left, m_selection.top)));
    }
    // The marker leaves on any press; a drag adds it back in Image_dibMouseMove.
    removeSelectionMarker();
}

void ImageDocument::Image_dibMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers keys, ViewPoint point)
{
    // A drag counts only while the left button is held without the right and the frame is shown.
    if (m_selShape->isHidden() || !(buttons & Qt::LeftButton) || (buttons & Qt::RightButton))
        return;
    // Ctrl wins over Shift when both are held.
    const DragMode mode = (keys & Qt::ControlModifier) ? DragMode::Aspect
                          : (keys & Qt::ShiftModifier) ? DragMode::Square
                                                       : DragMode::Plain;
    const std::int32_t z = zoom();
    const DragResult r = dragSelection(mode, m_dragAnchor, point, m_clientWidth, m_clientHeight, m_image.width(),
                                       m_image.height(), z);
    m_selection = r.selection;
    m_dragPoint = r.dragPoint;
    m_selShape->setFrame(frameForSelection(m_selection, z));
    emit viewInfoChanged(viewInfo());
    emit mainCaptionRequested(QString::fromStdString(selectionCaption(m_selection)));
    addSelectionMarker();
}

void ImageDocument::Image_dibMouseUp()
{
    const ViewRect& frame = m_selShape->frame();
    // A press released without any drag leaves a zero-sized frame, which clears the selection.
    if (frame.width == 0 && frame.height == 0)
        ClearSelection();
}

void ImageDocument::SelShape_electedMouseMove()
{
    // When the frame is moved through its own handling, the image selection is recomputed from the
    // frame at the current zoom.
    if (m_selShape->isHidden())
        return;
    m_selection = selectionForFrame(m_selShape->frame(), zoom(), m_image.width(), m_image.height());
    emit mainCaptionRequested(QString::fromStdString(selectionCaption(m_selection)));
}

void ImageDocument::closeEvent(QCloseEvent* event)
{
    // A guard returning false keeps the document open; documentClosed is not emitted and the
    // window is not deleted.
    if (m_closeGuard && !m_closeGuard()) {
        event->ignore();
        return;
    }
    FormClose();
    QMdiSubWindow::closeEvent(event);
}

void ImageDocument::FormClose()
{
    emit documentClosed(this);
}

void ImageDocument::contextMenuEvent(QContextMenuEvent* event)
{
    // With no menu set, the sub-window's own handling applies.
    if (m_contextMenu != nullptr) {
        m_contextMenu->popup(event->globalPos());
        event->accept();
        return;
    }
    QMdiSubWindow::contextMenuEvent(event);
}

} // namespace mosk
