/*
 * A fixed-size on/off switch that flips when a tap is released inside it while it is highlighted;
 * it draws a rounded track and a round knob.
 */
#include "platform/ui/Switch.h"

#include <QPainter>
#include <QPointer>

namespace ui {

Switch::Switch(QWidget* parent) : Control(parent) { setFrame({0, 0, kWidth, kHeight}); }

Switch::Switch(const Rect& frame, QWidget* parent) : Control(parent) { setFrame(frame); }

// Every frame keeps only its origin. Both constructors call this from the body, where the override
// applies, so the size is always 51×31.
void Switch::setFrame(const Rect& frame) { Control::setFrame({frame.x, frame.y, kWidth, kHeight}); }

// The animated flag is ignored and no actions are sent.
void Switch::setOn(bool on, bool)
{
    on_ = on;
    update();
}

void Switch::touchesEnded(const Touch& t)
{
    if (isEnabled() && isHighlighted() && pointInside(t.location)) {
        // The switch flips before its actions go out, so handlers read the new state.
        on_ = !on_;
        update();
        QPointer<Switch> self(this);
        sendActionsForControlEvents(ControlEvent::ValueChanged);
        // An action handler may delete the switch; return before the base handler touches it.
        if (!self)
            return;
    }
    Control::touchesEnded(t);
}

void Switch::draw(QPainter& p, const Rect& rect)
{
    Control::draw(p, rect);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.5, 0.5, kWidth - 1, kHeight - 1);
    const double r = track.height() / 2;
    if (on_) {
        p.setPen(Qt::NoPen);
        p.setBrush(onTint_.toQColor());
    } else {
        p.setPen(QPen(QColor(229, 229, 234), 1.5));
        p.setBrush(Qt::white);
    }
    p.drawRoundedRect(track, r, r);
    const double d = kHeight - 4;
    // The knob's diameter is 31 - 4 = 27. Its left edge is at 2 when off, or at 51 - 2 - 27 = 22
    // when on.
    const QRectF knob(on_ ? kWidth - 2 - d : 2, 2, d, d);
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(240, 240, 240));
    p.drawEllipse(knob);
}

}  // namespace ui
