/*
 * Draws the placeholder over an empty text view in the view's font and the placeholder colour. The
 * text, font, placeholder and colour setters, and each typed change, ask for a redraw so the
 * placeholder shows and hides on time.
 */
#include "common/VLTextView.h"

#include "platform/foundation/NotificationCenter.h"

#include <QPainter>

VLTextView::VLTextView(QWidget* parent) : ui::TextView(parent) { setUp(); }

VLTextView::VLTextView(const ui::Rect& frame, QWidget* parent) : ui::TextView(frame, parent) { setUp(); }

// Removing the observer here keeps the notification handler, which captures this, from running
// after the view is gone.
VLTextView::~VLTextView() { pf::NotificationCenter::defaultCenter().removeObserver(static_cast<QObject*>(this)); }

void VLTextView::setUp()
{
    // Every form's text has a bound; a screen sets its own and the notice with it.
    setMaximumLength(kMaxTextLength);
    // Typing posts the change notification; the placeholder goes or comes back with it.
    pf::NotificationCenter::defaultCenter().addObserver(
        static_cast<QObject*>(this), ui::TextView::TextDidChangeNotification, [this](const pf::Notification& n) {
            // Other text views post the same notification, so only this view's own edits redraw
            // it.
            if (n.object.value<QObject*>() == static_cast<QObject*>(this))
                setNeedsDisplay();
        });
}

void VLTextView::setText(const QString& text)
{
    ui::TextView::setText(text);
    setNeedsDisplay();
}

void VLTextView::setFont(const ui::Font& font)
{
    ui::TextView::setFont(font);
    setNeedsDisplay();
}

void VLTextView::setPlaceholder(const QString& placeholder)
{
    placeholder_ = placeholder;
    setNeedsDisplay();
}

void VLTextView::setPlaceholderColor(const ui::Color& color)
{
    placeholderColor_ = color;
    setNeedsDisplay();
}

void VLTextView::draw(QPainter& p, const ui::Rect& rect)
{
    ui::TextView::draw(p, rect);
    if (!text().isEmpty() || placeholder_.isEmpty())
        return;
    // The placeholder is inset 5 points at the sides and 8 at top and bottom: a 200 by 40 rect
    // draws into 5, 8, 190 by 24. A rect smaller than the insets draws nothing.
    const QRectF area(5, 8, rect.width - 10, rect.height - 16);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    p.save();
    p.setFont(font().toQFont());
    p.setPen(placeholderColor().toQColor());
    p.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, placeholder_);
    p.restore();
}
