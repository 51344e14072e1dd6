/*
 * Renders a widget and its children offscreen into a transparent image, and saves that image as a
 * PNG, creating the folder first.
 */
#include "platform/ui/Snapshot.h"

#include "platform/ui/View.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QWidget>

namespace ui {

QImage renderImage(QWidget* view)
{
    if (!view)
        return {};
    // A ui::View lays out first, so frames still waiting for layout appear in the picture; other
    // widgets render as they stand.
    if (auto* v = dynamic_cast<View*>(view))
        v->layoutIfNeeded();
    const QSize size = view->QWidget::size();
    // A zero-size widget gives a null image, and snapshot() turns that into false.
    if (size.isEmpty())
        return {};
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    view->render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return img;
}

bool snapshot(QWidget* view, const QString& pngPath)
{
    const QImage img = renderImage(view);
    if (img.isNull())
        return false;
    // The result of mkpath is not checked; if the folder cannot be made, save() returns false.
    QDir().mkpath(QFileInfo(pngPath).absolutePath());
    return img.save(pngPath, "PNG");
}

}  // namespace ui
