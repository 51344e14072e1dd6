#pragma once
// Internal: View reports frame and alpha changes so an animation block can record them.

#include "platform/ui/Geometry.h"

namespace ui {
class View;
}

namespace ui::detail {

void noteFrameChange(View* v, const Rect& from, const Rect& to);
void noteAlphaChange(View* v, double from, double to);
// A destroyed view leaves every running animation.
void forgetView(View* v);

// Shows in-between values without touching a view's frame or alpha.
struct Presenter {
    static void frame(View* v, const Rect& r);
    static void alpha(View* v, double a);
    static Rect modelFrame(const View* v);
    static double modelAlpha(const View* v);
};

}  // namespace ui::detail
