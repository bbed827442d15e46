#include "mosk/documents/tform2.h"

#include "common_qt/image_adapter.h"
#include "mosk/documents/document_caption.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

namespace mosk {

DibView::DibView(QWidget* parent) : QWidget(parent)
{
    setObjectName("Image_dib");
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
    if (m_image.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.drawImage(rect(), m_image);
}

TForm2::TForm2(QWidget* parent) : QMdiSubWindow(parent)
{
    setObjectName("TForm2");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    m_view = new DibView(this);
    setWidget(m_view);
    m_selShape = new QWidget(m_view);
    m_selShape->setObjectName("SelShape_elected");
    m_selShape->hide();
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

void TForm2::ShowOriginalSize()
{
    m_zoomIndex = kOriginalZoomIndex;
    const QSize client(std::max(1, m_image.width()), std::max(1, m_image.height()));
    m_view->setFixedSize(client);
    // The frame around the client area stays as the style draws it; only the
    // client area follows the image.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(sizeHint().expandedTo(minimumSizeHint()));
}

void TForm2::closeEvent(QCloseEvent* event)
{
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
        m_contextMenu->exec(event->globalPos());
        event->accept();
        return;
    }
    QMdiSubWindow::contextMenuEvent(event);
}

} // namespace mosk
