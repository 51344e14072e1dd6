#include "platform/ui/TransitionShield.h"

namespace ui::detail {

namespace {
class TransitionShield : public View {
public:
    using View::View;
    int transitions = 0;

protected:
    void touchesBegan(const Touch&) override { }
    void touchesMoved(const Touch&) override { }
    void touchesEnded(const Touch&) override { }
    void touchesCancelled(const Touch&) override { }
};
}  // namespace

View* beginShieldedTransition(QPointer<View>& shield, View* over)
{
    if (!shield)
        shield = new TransitionShield(over->bounds());
    auto* s = static_cast<TransitionShield*>(shield.data());
    over->addSubview(s);  // on top of what moves
    s->setFrame(over->bounds());
    ++s->transitions;
    return s;
}

void endShieldedTransition(View* shield)
{
    auto* s = static_cast<TransitionShield*>(shield);
    if (s && --s->transitions == 0)
        s->removeFromSuperview();
}

bool isShielding(const View* shield)
{
    const auto* s = static_cast<const TransitionShield*>(shield);
    return s && s->transitions > 0;
}

}  // namespace ui::detail
