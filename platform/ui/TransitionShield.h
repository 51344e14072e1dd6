#pragma once
// Lies over a part of the screen while a transition moves screens in it (a stack's push
// or pop, a presented screen sliding in or out): a touch then goes nowhere, neither to
// the screen leaving nor to the one arriving. Keys typed meanwhile wait, and go in order
// to what has the keyboard once the window's transitions ended and the arriving screen
// appeared. One per part, in place while any of its transitions runs; the part's owner
// keeps it in a QPointer<View>.

#include "platform/ui/View.h"

#include <QPointer>

#include <functional>

namespace ui {

// Runs `fn` once no screen moves in any window: at once when none does, else after the
// last transition ended and the arriving screen appeared. Dropped if `context` goes first.
void whenScreensSettled(QObject* context, std::function<void()> fn);

}  // namespace ui

namespace ui::detail {

// Lays the shield (made on first use) over `over`, on top of its subviews, for one more
// transition, and returns it for the transition's end.
View* beginShieldedTransition(QPointer<View>& shield, View* over);
// One transition ended; the last one takes the shield away. A shield that went with the
// view it lay over is null here.
void endShieldedTransition(View* shield);
bool isShielding(const View* shield);

}  // namespace ui::detail
