#pragma once
// An on/off switch. A tap flips it, then sends ValueChanged and TouchUpInside, so
// either action reads the new state.
#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;

    explicit Switch(QWidget* parent = nullptr);
    // The switch keeps its own size; only the origin of `frame` is used.
    explicit Switch(const Rect& frame, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    // From code: no actions are sent.
    void setOn(bool on, bool animated = false);
    Color onTintColor() const { return onTint_; }
    void setOnTintColor(const Color& c)
    {
        onTint_ = c;
        update();
    }

    void setFrame(const Rect& frame) override;
    Size sizeThatFits(Size) const override { return {kWidth, kHeight}; }
    void touchesEnded(const Touch& t) override;
    void draw(QPainter& p, const Rect& rect) override;

private:
    bool on_ = false;
    Color onTint_ = Color::rgb(76, 217, 100);
};

}  // namespace ui
