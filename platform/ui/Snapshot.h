#pragma once
// Pictures of views: for looking at what a screen shows, and for tests.

#include <QImage>
#include <QString>

class QWidget;

namespace ui {

// Renders `view` (a ui::View, a Window, any widget) with everything inside it,
// after a layout pass, at 1 pixel per point. Works for views that are not shown.
QImage renderImage(QWidget* view);
// Writes renderImage(view) as a PNG. False when it cannot be written.
bool snapshot(QWidget* view, const QString& pngPath);

}  // namespace ui
