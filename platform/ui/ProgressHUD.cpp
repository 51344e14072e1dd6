/*
 * Shows one progress HUD at a time in the key window, with all of it kept in a single shared
 * state. showHUD checks that the calling view may raise a HUD, then records the call and puts the
 * reused view on top of the window. For non-busy kinds it also starts a timer that calls dismiss.
 * dismiss clears what is shown but keeps the last kind, the last text and the history until reset.
 * dismissHUDRaisedWithin dismisses a HUD raised from inside a screen that is being taken out.
 */
#include "platform/ui/ProgressHUD.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/RaisedBy.h"
#include "platform/ui/TextRender.h"
#include "platform/ui/Window.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace ui {

namespace {

// The HUD's view: a dark bubble with a mark and a text, over an optional cover.
class HUDView : public View {
public:
    // Touches pass through until configure makes a masked HUD take them.
    HUDView() { setUserInteractionEnabled(false); }

    void configure(HUDKind kind, const QString& text, bool masked, const Rect& windowBounds)
    {
        kind_ = kind;
        text_ = text;
        masked_ = masked;
        // A masked HUD covers the window and takes touches; otherwise touches pass.
        setUserInteractionEnabled(masked);
        setFrame(windowBounds);
        setBackgroundColor(masked ? Color(0, 0, 0, 0.5) : Color::clearColor());
        update();
    }

    // These empty handlers make any touch that reaches a masked HUD stop here with nothing done.
    void touchesBegan(const Touch&) override { }
    void touchesMoved(const Touch&) override { }
    void touchesEnded(const Touch&) override { }

    void draw(QPainter& p, const Rect& rect) override
    {
        const Font font = Font::systemFont(15);
        const double maxTextW = 200;
        const Size ts = text_.isEmpty() ? Size() : sizeOfText(text_, font, maxTextW);
        const double mark = 28;
        // The bubble is the text width plus 16 on each side, and at least 100 wide. Its height is
        // 24 above the 28-point mark, then 10 plus the text if there is any, then 24 below. No
        // text gives 100 by 76; text of 120 by 18 gives 152 by 104.
        const double w = std::max(100.0, std::ceil(ts.width) + 32);
        const double h = 24 + mark + (text_.isEmpty() ? 0 : 10 + std::ceil(ts.height)) + 24;
        const Rect box{(rect.width - w) / 2, (rect.height - h) / 2, w, h};
        QPainterPath bubble;
        bubble.addRoundedRect(box.toQRectF(), 10, 10);
        p.fillPath(bubble, QColor(0, 0, 0, 204));
        const Rect m{box.midX() - mark / 2, box.y + 24, mark, mark};
        QPen pen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        switch (kind_) {
        case HUDKind::Busy:
            // Qt measures angles in sixteenths of a degree, so this draws an arc that starts at 90
            // degrees and runs 270, leaving a quarter gap.
            p.drawArc(m.toQRectF(), 90 * 16, 270 * 16);
            break;
        case HUDKind::Success:
            p.drawPolyline(QPolygonF(
                {QPointF(m.x + 4, m.midY()), QPointF(m.x + 11, m.maxY() - 6), QPointF(m.maxX() - 3, m.y + 6)}));
            break;
        case HUDKind::Error:
            p.drawLine(QPointF(m.x + 5, m.y + 5), QPointF(m.maxX() - 5, m.maxY() - 5));
            p.drawLine(QPointF(m.maxX() - 5, m.y + 5), QPointF(m.x + 5, m.maxY() - 5));
            break;
        case HUDKind::Info:
            p.drawEllipse(m.toQRectF().adjusted(1, 1, -1, -1));
            p.drawLine(QPointF(m.midX(), m.y + 12), QPointF(m.midX(), m.maxY() - 7));
            p.drawPoint(QPointF(m.midX(), m.y + 7.5));
            break;
        case HUDKind::None:
            break;
        }
        if (!text_.isEmpty())
            detail::drawText(p, {box.x + 16, m.maxY() + 10, box.width - 32, std::ceil(ts.height)}, text_, font,
                             Color::whiteColor(), Qt::AlignHCenter, 0);
    }

private:
    HUDKind kind_ = HUDKind::None;
    QString text_;
    bool masked_ = false;
};

// kind, text and masked describe what shows now and are cleared by dismiss. The last* fields keep
// the latest call and history keeps every call, both until reset.
struct HudState {
    HUDKind kind = HUDKind::None;
    QString text;
    bool masked = false;
    HUDKind lastKind = HUDKind::None;
    QString lastText;
    std::vector<ProgressHUD::Entry> history;
    // The QPointer turns null if the view is deleted elsewhere, and showHUD then makes a new one.
    QPointer<HUDView> view;
    std::shared_ptr<pf::Timer> timer;
    QPointer<View> raiser;  // the view (in a screen) it was shown for
    quint64 act = 0;        // the act that showed it
};

HudState& hudState()
{
    static HudState s;
    return s;
}

void hideView()
{
    HudState& s = hudState();
    // The view is hidden and detached but kept for the next showHUD.
    if (s.view) {
        s.view->setHidden(true);
        s.view->removeFromSuperview();
    }
}

void showHUD(HUDKind kind, const QString& text, bool masked)
{
    View* raiser = detail::raisingView();
    if (!detail::mayRaise(raiser))
        return;  // its screen left or went: the screen now shown did not say it
    HudState& s = hudState();
    s.raiser = raiser;
    s.act = detail::currentAct();
    // Cancels any pending timer from an earlier non-busy HUD so that it cannot hide this one.
    if (s.timer)
        s.timer->cancel();
    s.timer.reset();
    s.kind = kind;
    s.text = text;
    s.masked = masked;
    s.lastKind = kind;
    s.lastText = text;
    s.history.push_back({kind, text, masked});
    // With no key window, the state, history and timer are still updated, but nothing is drawn.
    if (Window* w = Window::keyWindow()) {
        if (!s.view)
            s.view = new HUDView();
        w->addSubview(s.view);  // on top of everything in the window
        s.view->configure(kind, text, masked, w->bounds());
        s.view->setHidden(false);
    }
    if (kind != HUDKind::Busy) {
        // The HUD stays 1.5 seconds plus 60 ms per character, so 10 characters give 2100 ms. Busy
        // HUDs get no timer and stay until dismissed.
        const long long ms = 1500 + 60LL * text.size();
        s.timer = pf::after(ms, [] { ProgressHUD::dismiss(); });
    }
}

}  // namespace

void ProgressHUD::show(const QString& text) { showHUD(HUDKind::Busy, text, false); }
void ProgressHUD::showWithMask(const QString& text) { showHUD(HUDKind::Busy, text, true); }
void ProgressHUD::showInfo(const QString& text) { showHUD(HUDKind::Info, text, false); }
void ProgressHUD::showSuccess(const QString& text) { showHUD(HUDKind::Success, text, false); }
void ProgressHUD::showError(const QString& text) { showHUD(HUDKind::Error, text, false); }

void ProgressHUD::dismiss()
{
    HudState& s = hudState();
    if (s.timer)
        s.timer->cancel();
    s.timer.reset();
    s.kind = HUDKind::None;
    s.text.clear();
    s.masked = false;
    hideView();
}

namespace detail {

// Dismisses only when a HUD is showing, its raiser still exists and lies within the screen, and
// the act it was shown in has passed.
void dismissHUDRaisedWithin(const View* screen)
{
    HudState& s = hudState();
    // What the act taking the screen out said just before is its outcome, for the screen
    // it returns to.
    if (s.kind != HUDKind::None && s.raiser && isWithin(s.raiser, screen) && pastAct(s.act))
        ProgressHUD::dismiss();
}

}  // namespace detail

HUDKind ProgressHUD::kind() { return hudState().kind; }
QString ProgressHUD::text() { return hudState().text; }
bool ProgressHUD::isMasked() { return hudState().masked; }
HUDKind ProgressHUD::lastKind() { return hudState().lastKind; }
QString ProgressHUD::lastText() { return hudState().lastText; }
std::vector<ProgressHUD::Entry> ProgressHUD::history() { return hudState().history; }

void ProgressHUD::reset()
{
    // Besides what dismiss clears, this forgets the last kind, the last text and the whole
    // history.
    dismiss();
    HudState& s = hudState();
    s.lastKind = HUDKind::None;
    s.lastText.clear();
    s.history.clear();
}

const char* hudKindName(HUDKind k)
{
    switch (k) {
    case HUDKind::None:
        return "none";
    case HUDKind::Busy:
        return "busy";
    case HUDKind::Info:
        return "info";
    case HUDKind::Success:
        return "success";
    case HUDKind::Error:
        return "error";
    }
    return "?";
}

}  // namespace ui
