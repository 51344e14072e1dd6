/*
 * Draws a translucent black overlay with the scan rectangle left clear.
 */
#include "features/chat/QRScanView.h"

#include <QPainter>
#include <QPainterPath>

QRScanView::QRScanView(const ui::Rect& frame, const ui::Rect& scanRect) : ui::View(frame), scanRect_(scanRect)
{
    setBackgroundColor(ui::Color::clearColor());
}

void QRScanView::draw(QPainter& p, const ui::Rect&)
{
    QPainterPath path;
    // Odd-even filling leaves the inner rectangle, which lies inside the outer one, unpainted.
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(0, 0, width(), height()));
    path.addRect(QRectF(scanRect_.x, scanRect_.y, scanRect_.width, scanRect_.height));
    p.fillPath(path, QColor(0, 0, 0, 128));
}

void QRScanView::setScanRect(const ui::Rect& r)
{
    scanRect_ = r;
    update();
}
