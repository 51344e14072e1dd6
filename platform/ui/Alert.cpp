/*
 * Builds and shows modal alerts and action sheets over the key window, and keeps every presented
 * one in a process-wide list of guarded pointers so that tests and screen teardown can find them.
 * present() records the raising view and the current act, lays out the box and buttons with
 * build(), then adds the alert to the key window. A button press closes the alert before it runs
 * the callback inside a RaisedBy scope. close() unlists, detaches and schedules deletion.
 * detail::closeAlertsRaisedWithin closes showing alerts whose raiser lies within a given screen
 * and whose recorded act passes pastAct.
 */
#include "platform/ui/Alert.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/RaisedBy.h"
#include "platform/ui/Window.h"

#include <QPointer>

namespace ui {

namespace {
// List order is the order of presenting, so the back is the newest alert; a QPointer entry turns
// null once its alert is deleted.
QList<QPointer<AlertBase>>& shownAlerts()
{
    static QList<QPointer<AlertBase>> list;
    return list;
}
}  // namespace

AlertBase::AlertBase(const QString& title, const QString& message, Clicked clicked)
    : View(nullptr), title_(title), message_(message), clicked_(std::move(clicked))
{
    // Dims everything behind, as build() sizes the alert itself to the whole window.
    setBackgroundColor(Color(0, 0, 0, 0.4));
}

// Unlists an alert deleted without close(), so the list never keeps an entry for it.
AlertBase::~AlertBase() { shownAlerts().removeAll(this); }

QList<AlertBase*> AlertBase::visibleAlerts()
{
    QList<AlertBase*> out;
    // Null entries and alerts no longer showing are skipped; the result keeps list order, oldest
    // first.
    for (auto& a : shownAlerts())
        if (a && a->showing_)
            out << a.data();
    return out;
}

AlertBase* AlertBase::topAlert()
{
    auto all = visibleAlerts();
    return all.isEmpty() ? nullptr : all.back();
}

Button* AlertBase::buttonAtIndex(int index) const
{
    // buttons_ is filled only by build(), so before present() every index gives null.
    if (index < 0 || index >= buttons_.size())
        return nullptr;
    return buttons_[index];
}

bool AlertBase::pressButton(const QString& title)
{
    // With duplicate titles the first match is pressed; an unknown title gives false without
    // pressing.
    const int i = titles_.indexOf(title);
    return i >= 0 && pressButtonAtIndex(i);
}

bool AlertBase::pressButtonAtIndex(int index)
{
    // close() clears showing_ first, so a second press returns false and the callback runs at most
    // once per alert.
    if (!showing_ || index < 0 || index >= titles_.size())
        return false;
    // Closing first means the callback already sees the alert gone from visibleAlerts() and may
    // present another; deleteLater keeps this object valid while the callback runs.
    close();
    // The answer acts for the screen that asked.
    RaisedBy scope(raiser_.data());
    if (clicked_)
        clicked_(index);
    return true;
}

void AlertBase::close()
{
    showing_ = false;
    shownAlerts().removeAll(this);
    setHidden(true);
    removeFromSuperview();
    // Deferred, because a press arrives from inside a button's target lambda, which must return
    // through this object.
    deleteLater();
}

namespace detail {

void closeAlertsRaisedWithin(const View* screen)
{
    // Walks a copy, since close() removes entries from the shared list.
    for (const QPointer<AlertBase>& a : QList<QPointer<AlertBase>>(shownAlerts()))
        if (a && a->showing_ && a->raiser_ && isWithin(a->raiser_, screen) && pastAct(a->act_))
            a->close();
}

}  // namespace detail

void AlertBase::build(bool sheet)
{
    sheet_ = sheet;
    // Without a key window the alert is laid out against the main screen bounds.
    const Rect win = Window::keyWindow() ? Window::keyWindow()->bounds() : Window::mainScreenBounds();
    setFrame(win);
    auto* box = new View(this);
    box->setBackgroundColor(Color::white(0.97));
    // A sheet spans the window minus 8 points on each side: a 375-wide window gives a 359-wide
    // box; an alert is always 270 wide.
    const double boxW = sheet ? win.width - 16 : 270;
    double y = 0;
    // Each label gets the box width minus 32 (16 margin per side) and pushes y down by its top gap
    // plus its fitted height; empty text adds nothing.
    auto addLabel = [&](const QString& text, const Font& font, double top) {
        if (text.isEmpty())
            return;
        auto* l = new Label(box);
        l->setText(text);
        l->setFont(font);
        l->setNumberOfLines(0);
        l->setTextAlignment(TextAlignment::Center);
        l->setTextColor(sheet ? Color::grayColor() : Color::blackColor());
        const Size s = l->sizeThatFits({boxW - 32, 0});
        y += top;
        l->setFrame({16, y, boxW - 32, s.height});
        y += s.height;
    };
    addLabel(title_, sheet ? Font::systemFont(13) : Font::boldSystemFont(17), 18);
    addLabel(message_, Font::systemFont(13), title_.isEmpty() ? 18 : 4);
    // The 16-point padding under the text appears only when at least one label was added.
    if (y > 0)
        y += 16;
    const double rowH = sheet ? 57 : 44;
    // Only an alert with exactly two buttons puts them side by side; sheets always stack.
    const bool sideBySide = !sheet && titles_.size() == 2;
    for (int i = 0; i < titles_.size(); ++i) {
        auto* b = new Button(ButtonType::System);
        const bool cancel = i == cancelIndex_;
        b->setTitle(titles_[i]);
        b->titleLabel()->setFont(cancel && !sheet ? Font::boldSystemFont(17) : Font::systemFont(sheet ? 20 : 17));
        if (i == destructiveIndex_)
            b->setTitleColor(Color::redColor());
        b->setBackgroundColor(Color::white(0.97));
        b->addTarget([this, i] { pressButtonAtIndex(i); });
        buttons_ << b;
        if (sheet && cancel)
            continue;  // placed in its own box below
        box->addSubview(b);
        if (sideBySide) {
            // With boxW 270, button 0 spans x 0–134.5 and button 1 spans 135.5–270; the 1-point
            // gap and the 0.5 offset above let the box colour show as hairlines.
            b->setFrame({i * boxW / 2 + (i ? 0.5 : 0), y + 0.5, boxW / 2 - 0.5, rowH});
        } else {
            // Each stacked row starts 0.5 below y and is 0.5 shorter, leaving a hairline above it.
            b->setFrame({0, y + 0.5, boxW, rowH - 0.5});
            y += rowH;
        }
    }
    if (sideBySide)
        y += rowH;
    box->setBackgroundColor(Color::white(0.8));  // hairlines between the buttons
    box->setCornerRadius(sheet ? 13 : 13);
    box->setClipsToBounds(true);
    // With window height 667 and rowH 57, cancel spans y 602–659, and the main box then ends at
    // 594, 8 points above it.
    if (sheet) {
        double bottom = win.height - 8;
        if (cancelIndex_ >= 0) {
            Button* c = buttons_[cancelIndex_];
            addSubview(c);
            c->setCornerRadius(13);
            c->setBackgroundColor(Color::whiteColor());
            c->titleLabel()->setFont(Font::boldSystemFont(20));
            c->setFrame({8, bottom - rowH, boxW, rowH});
            bottom -= rowH + 8;
        }
        box->setFrame({8, bottom - y, boxW, y});
    } else {
        box->setFrame({(win.width - boxW) / 2, (win.height - y) / 2, boxW, y});
    }
}

void AlertBase::present(bool sheet)
{
    // Presenting an alert twice does nothing.
    if (showing_)
        return;
    View* raiser = detail::raisingView();
    // The callback never runs for an alert its screen may not raise.
    if (!detail::mayRaise(raiser)) {
        deleteLater();  // its screen went: nobody is there to answer it
        return;
    }
    raiser_ = raiser;
    // The act is kept for the pastAct check when the raising screen closes.
    act_ = detail::currentAct();
    build(sheet);
    showing_ = true;
    shownAlerts() << this;
    if (Window* w = Window::keyWindow()) {
        // Resigning the first responder keeps typing from reaching the view behind the alert.
        if (View* fr = View::currentFirstResponder())
            fr->resignFirstResponder();
        w->addSubview(this);
        setHidden(false);
    }
}

AlertView::AlertView(const QString& title, const QString& message, const QString& cancelButtonTitle,
                     const QStringList& otherButtonTitles, Clicked clicked)
    : AlertBase(title, message, std::move(clicked))
{
    // The cancel title takes index 0; empty other titles are skipped, so ("Cancel", {"", "OK"})
    // gives OK index 1.
    if (!cancelButtonTitle.isEmpty()) {
        cancelIndex_ = 0;
        titles_ << cancelButtonTitle;
    }
    for (const QString& t : otherButtonTitles)
        if (!t.isEmpty())
            titles_ << t;
}

void AlertView::show() { present(false); }

ActionSheet::ActionSheet(const QString& title, const QString& cancelButtonTitle, const QString& destructiveButtonTitle,
                         const QStringList& otherButtonTitles, Clicked clicked)
    : AlertBase(title, QString(), std::move(clicked))
{
    // Destructive first, others next, cancel last: "Delete", {"Share"}, "Cancel" gives indexes 0,
    // 1, 2 and cancelIndex_ 2.
    if (!destructiveButtonTitle.isEmpty()) {
        destructiveIndex_ = 0;
        titles_ << destructiveButtonTitle;
    }
    for (const QString& t : otherButtonTitles)
        if (!t.isEmpty())
            titles_ << t;
    if (!cancelButtonTitle.isEmpty()) {
        cancelIndex_ = int(titles_.size());
        titles_ << cancelButtonTitle;
    }
}

// The view argument is ignored; the sheet is always shown over the key window.
void ActionSheet::showInView(View*) { present(true); }

}  // namespace ui
