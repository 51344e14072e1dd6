#pragma once
// Animations of frame and alpha changes, in the shape of the phone platform's
// block animations:
//
//   ui::animateWithDuration(0.3, [&] { panel->setY(400); cover->setAlpha(0); },
//                           [&](bool) { cover->removeFromSuperview(); });
//
// Every setFrame()/setAlpha() made inside `animations` takes effect at once (frame()
// and alpha() return the new values right away, as layout code expects); what the
// screen shows moves there from the old value over `seconds`, easing in and out.
// Completion runs when it arrived. Other properties change at once. An animation still
// running (or waiting for its delay) when the application closes is dropped with its
// completion, unrun: Animation::dropAll, else first thing as the application object goes.
//
// Instant mode: every animation applies its end values at once and runs its
// completion (with true) before animateWithDuration returns. It is on by default
// on the headless "offscreen" platform (tests) and can be switched either way.

#include <functional>

namespace ui {

void animateWithDuration(double seconds, std::function<void()> animations,
                         std::function<void(bool finished)> completion = {});
void animateWithDuration(double seconds, double delaySeconds, std::function<void()> animations,
                         std::function<void(bool finished)> completion = {});

class Animation {
public:
    static bool isInstant();
    static void setInstant(bool instant);
    // Animations running now (always 0 in instant mode).
    static int runningCount();
    // Drops every animation running or waiting, with its completion unrun and what that
    // completion holds.
    static void dropAll();
};

}  // namespace ui
