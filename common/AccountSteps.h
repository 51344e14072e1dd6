#pragma once
// The person's steps on the signed-in account (a sign-in, a sign-up, a password change, a
// sign-out, entering the app from the tags). Each step takes a ticket when the person takes
// it; an answer that comes back acts (stores an account, shows a screen or a notice) only
// while its ticket is still the latest: a step the person has moved on from is over.

#include <QtGlobal>

namespace account {

class Step {
public:
    // A new step: every earlier ticket stops being the latest. Main thread only.
    static Step begin();
    // A ticket that was never the latest (nothing may act for it).
    Step() = default;
    bool isLatest() const;

private:
    explicit Step(quint64 n) : n_(n) { }
    quint64 n_ = 0;
};

}  // namespace account
