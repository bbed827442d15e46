/*
 * An MDI sub-window that shows one image at a zoom step and lets the user drag a selection
 * rectangle on it. DibView paints the image stretched to its fixed size and forwards its mouse
 * events as signals. TForm2 converts these events to view pixels, and through shared geometry
 * functions into a SelectionRect in image pixels. That rectangle is kept in m_selection and drawn
 * by a TSelShape frame that is a child of the view. relayout must run after every zoom change,
 * because it recomputes the view size, the frame and the frame's limits. While a selection is
 * shown, the title ends with a marker character, and mainCaptionRequested reports points and
 * selections to the main window.
 */
#include "mosk/documents/tform2.h"

#include "common_qt/image_adapter.h"
#include "mosk/documents/document_caption.h"
#include "mosk/documents/qt_sel_shape.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mosk {

DibView::DibView(QWidget* parent) : QWidget(parent)
{
    setObjectName("Image_dib");
    // paintEvent fills every pixel, so Qt can skip erasing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DibView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void DibView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_image.isNull() || width() == 0 || height() == 0) {
        // With no image or an empty widget, the window colour is painted so that no old content is
        // left on screen.
        painter.fillRect(rect(), palette().window());
        return;
    }
    // Nearest neighbour: every image pixel stays a sharp block when zoomed.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The image is stretched over the whole widget, whose size relayout sets from the zoom.
    painter.drawImage(QRectF(rect()), m_image);
}

void DibView::mousePressEvent(QMouseEvent* event)
{
    // Raw events are forwarded; TForm2 converts their positions to view pixels itself.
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

TForm2::TForm2(QWidget* parent) : QMdiSubWindow(parent)
{
    setObjectName("TForm2");
    // The window is deleted once it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The sub-window's own menu binds Ctrl+W (and Ctrl+F4) too, which makes
    // the main window's Close shortcut ambiguous: Qt then runs neither.
    if (QMenu* menu = systemMenu())
        for (QAction* action : menu->actions())
            action->setShortcut(QKeySequence());
    m_view = new DibView(this);
    setWidget(m_view);
    // As a child of the view, the frame is positioned in the view's coordinates and moves with it.
    m_selShape = new TSelShape(m_view);
    m_selShape->SizeSense = 5;
    m_selShape->limits.minWidth = 1;
    m_selShape->limits.minHeight = 1;
    // Zero minimums keep the frame from leaving the image at the top or left.
    m_selShape->limits.minTop = 0;
    m_selShape->limits.minLeft = 0;
    m_selShape->hide();

    connect(m_view, &DibView::mousePressed, this,
            [this](QMouseEvent* e) { Image_dibMouseDown(e->button(), toView(e->position())); });
    connect(m_view, &DibView::mouseMoved, this, [this](QMouseEvent* e) {
        Image_dibMouseMove(e->buttons(), e->modifiers(), toView(e->position()));
    });
    connect(m_view, &DibView::mouseReleased, this, [this](QMouseEvent*) { Image_dibMouseUp(); });
    connect(m_selShape, &TSelShape::frameMouseMove, this, &TForm2::SelShape_electedMouseMove);
}

ViewPoint TForm2::toView(const QPointF& local) const
{
    // Converts logical coordinates to view pixels: at scale 2, local x 10.6 gives view pixel 21.
    return ViewPoint{std::int32_t(std::floor(local.x() * m_viewScale)),
                     std::int32_t(std::floor(local.y() * m_viewScale))};
}

void TForm2::setImage(const common::TNkDIB& image)
{
    m_image = image;
    m_view->setImage(commonqt::toQImage(m_image));
}

void TForm2::setNames(const std::string& baseName, const std::string& extension)
{
    m_baseName = baseName;
    m_extension = extension;
}

QString TForm2::captionFor(const std::string& label)
{
    return QString::fromStdString(documentCaption(label, m_image.width(), m_image.height(),
                                                  captionDepth(m_sourceBitDepth, m_image.bitCount())));
}

void TForm2::setLabel(const std::string& label)
{
    m_label = label;
    setWindowTitle(captionFor(label));
}

void TForm2::ZoomIn()
{
    // The zoom index stops at both ends of the steps instead of wrapping around.
    if (m_zoomIndex >= kZoomLast)
        return;
    ++m_zoomIndex;
    relayout();
}

void TForm2::ZoomOut()
{
    if (m_zoomIndex == 0)
        return;
    --m_zoomIndex;
    relayout();
}

void TForm2::ShowOriginalSize()
{
    m_zoomIndex = kZoomOriginal;
    relayout();
}

void TForm2::relayout()
{
    const std::int32_t z = zoom();
    // The view scale is never below 1, so on displays with a ratio under 1 view pixels equal
    // logical pixels.
    m_viewScale = std::max(1.0, devicePixelRatioF());
    m_clientHeight = viewLength(m_image.height(), z);
    m_clientWidth = viewLength(m_image.width(), z);
    // The view is sized in logical pixels rounded up: 301 view pixels at scale 2 need ceil(150.5)
    // = 151.
    const QSize logical(int(std::ceil(m_clientWidth / m_viewScale)), int(std::ceil(m_clientHeight / m_viewScale)));
    m_view->setFixedSize(logical);
    m_selShape->setViewScale(m_viewScale);
    // With no selection, the frame is left as it is.
    if (!m_selection.isNone())
        m_selShape->setFrame(frameForSelection(m_selection, z));
    m_selShape->limits.maxBottom = m_clientHeight;
    m_selShape->limits.maxRight = m_clientWidth;

    // The client area follows the view; the frame around it is the style's.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(sizeHint().expandedTo(minimumSizeHint()));
}

SelectionRect TForm2::GetSelection() const
{
    // A hidden frame means no selection, whatever m_selection still holds.
    return !m_selShape->isHidden() ? m_selection : SelectionRect{};
}

void TForm2::ClearSelection()
{
    m_selShape->hide();
    m_selection = SelectionRect{};
    removeSelectionMarker();
}

void TForm2::setSelection(const SelectionRect& rect)
{
    m_selection = rect;
    m_selShape->setFrame(frameForSelection(rect, zoom()));
    m_selShape->show();
    addSelectionMarker();
}

void TForm2::addSelectionMarker()
{
    const QString title = windowTitle();
    // The marker is appended only once, however often a drag adds it.
    if (!title.endsWith(QChar(kSelectionMarker)))
        setWindowTitle(title + QChar(kSelectionMarker));
}

void TForm2::removeSelectionMarker()
{
    const QString title = windowTitle();
    // Only the last character is dropped, which is the marker.
    if (title.endsWith(QChar(kSelectionMarker)))
        setWindowTitle(title.left(title.size() - 1));
}

void TForm2::Image_dibMouseDown(Qt::MouseButton button, ViewPoint point)
{
    const std::int32_t z = zoom();
    // Example: an image 100 high at zoom 200 gives (101 * 200) / 100 - 1 = 201.
    m_selShape->limits.maxBottom = (m_image.height() + 1) * z / 100 - 1;
    m_selShape->limits.maxRight = (m_image.width() + 1) * z / 100 - 1;
    if (button == Qt::RightButton) {
        // A right press forgets the drag points and the selection and hides the frame.
        m_dragAnchor = ViewPoint{};
        m_dragPoint = ViewPoint{};
        m_selection = SelectionRect{};
        m_selShape->hide();
    } else if (button == Qt::LeftButton) {
        // The press is mapped to image pixels: view x 37 at zoom 200 gives 18, and the frame below
        // starts at 36, the first view pixel of that image pixel.
        m_selection.left = point.x * 100 / z;
        m_selection.top = point.y * 100 / z;
        m_dragAnchor = point;
        m_selShape->setFrame(ViewRect{z * m_selection.left / 100, z * m_selection.top / 100, 0, 0});
        m_selShape->show();
        emit mainCaptionRequested(QString::fromStdString(pointCaption(m_selection.left, m_selection.top)));
    }
    // Any press removes the title marker; a drag adds it back.
    removeSelectionMarker();
}

void TForm2::Image_dibMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers keys, ViewPoint point)
{
    // Only a left drag with the right button up, and with the frame shown, changes the selection.
    if (m_selShape->isHidden() || !(buttons & Qt::LeftButton) || (buttons & Qt::RightButton))
        return;
    // Ctrl takes precedence over Shift when both are held.
    const DragMode mode = (keys & Qt::ControlModifier) ? DragMode::Aspect
                          : (keys & Qt::ShiftModifier) ? DragMode::Square
                                                       : DragMode::Plain;
    const std::int32_t z = zoom();
    const DragResult r = dragSelection(mode, m_dragAnchor, point, m_clientWidth, m_clientHeight, m_image.width(),
                                       m_image.height(), z);
    m_selection = r.selection;
    m_dragPoint = r.dragPoint;
    m_selShape->setFrame(frameForSelection(m_selection, z));
    emit mainCaptionRequested(QString::fromStdString(selectionCaption(m_selection)));
    addSelectionMarker();
}

void TForm2::Image_dibMouseUp()
{
    const ViewRect& frame = m_selShape->frame();
    // A press released without a drag leaves a zero-size frame, which clears the selection and the
    // title marker.
    if (frame.width == 0 && frame.height == 0)
        ClearSelection();
}

void TForm2::SelShape_electedMouseMove()
{
    if (m_selShape->isHidden())
        return;
    // The frame sends its signal before it applies the move, so this selection reflects the frame
    // as of the previous move.
    m_selection = selectionForFrame(m_selShape->frame(), zoom(), m_image.width(), m_image.height());
    emit mainCaptionRequested(QString::fromStdString(selectionCaption(m_selection)));
}

void TForm2::closeEvent(QCloseEvent* event)
{
    // Observers hear documentClosed before the base class handles the close; the window is then
    // deleted by WA_DeleteOnClose.
    FormClose();
    QMdiSubWindow::closeEvent(event);
}

void TForm2::FormClose()
{
    emit documentClosed(this);
}

void TForm2::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_contextMenu != nullptr) {
        // A context menu set by the owner replaces the sub-window's default one.
        m_contextMenu->popup(event->globalPos());
        event->accept();
        return;
    }
    QMdiSubWindow::contextMenuEvent(event);
}

} // namespace mosk
