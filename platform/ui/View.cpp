/*
 * Keeps each view's frame in doubles and pushes a rounded integer rectangle to the QWidget,
 * shifted by the superview's bounds origin and widened by any shown overhang. Subview order is
 * kept in both the subviews_ list and Qt's stacking, so hit testing, which walks subviews from the
 * top down, agrees with what is painted on top. Layout is deferred: setNeedsLayout posts one
 * private event per view, and handling that event runs layoutIfNeeded down the tree, parents
 * before children. A single static pointer holds the first responder for all views. Becoming or
 * resigning it shows or hides the keyboard, except while the role passes directly from one view to
 * another.
 */
#include "platform/ui/View.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/AnimationInternal.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/RaisedBy.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace ui {

namespace {

QEvent::Type layoutEventType()
{
    // Registered once, so every view's deferred layout request carries the same id, which event()
    // recognizes.
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
}

QPointer<View>& firstResponderRef()
{
    // A QPointer, so a destroyed responder reads back as null.
    static QPointer<View> fr;
    return fr;
}

// True while first responder passes from one view to another: the keyboard stays.
bool& switchingResponder()
{
    static bool s = false;
    return s;
}

// Views destroyed so far (views live on the main thread only).
unsigned long long viewsGone = 0;

}  // namespace

View::View(QWidget* parent) : QWidget(parent)
{
    // Only a View parent links the hierarchy; a plain QWidget parent merely owns the view as a Qt
    // child, with no superview.
    if (auto* sv = dynamic_cast<View*>(parent)) {
        // A view made with a parent joins it as its top subview.
        superview_ = sv;
        sv->subviews_.append(this);
        sv->setNeedsLayout();
        QWidget::show();  // Qt leaves children made inside a shown widget hidden
    }
    setAttribute(Qt::WA_NoSystemBackground, false);
    // Pushes the initial empty frame to the widget, so its geometry matches frame_ from the start.
    syncGeometry();
}

View::View(const Rect& frame, QWidget* parent) : View(parent) { setFrame(frame); }

View::~View()
{
    // Counted first, so a layoutIfNeeded pass that is already running notices that a view went and
    // rechecks its subview list.
    ++viewsGone;
    if (currentFirstResponder() == this) {
        setCurrentFirstResponder(nullptr);
        // The editing view went away with its screen: the keyboard goes too, once the
        // destruction is over (observers of the keyboard may be going down with it).
        pf::mainQueue().async([] {
            // Checked again when the task runs, because another view may have taken the keyboard
            // by then.
            if (!currentFirstResponder() && Keyboard::isVisible())
                Keyboard::hide();
        });
    }
    // The children are orphaned, not deleted, so their own destructors, which run later inside
    // QWidget's, do not edit this half-destroyed view's list.
    for (View* v : subviews_)
        v->superview_ = nullptr;
    subviews_.clear();
    if (superview_)
        superview_->subviews_.removeOne(this);
    superview_ = nullptr;
    detail::forgetView(this);
}

// ---- geometry -------------------------------------------------------------------

void View::setFrame(const Rect& frame)
{
    const Rect old = frame_;
    // applyFrame sets the frame without the notice; setFrame hands detail::noteFrameChange both
    // the old and the new frame after the new one is already applied.
    applyFrame(frame);
    detail::noteFrameChange(this, old, frame);
}

void View::applyFrame(const Rect& frame)
{
    // Only a size change marks layout; moving the frame leaves the subviews where they are in its
    // coordinates.
    const bool resized = frame.width != frame_.width || frame.height != frame_.height;
    frame_ = frame;
    syncGeometry();
    if (resized)
        setNeedsLayout();
}

void View::syncGeometry() { presentFrame(frame_); }

void View::presentFrame(const Rect& f)
{
    double ox = 0, oy = 0;
    if (superview_) {
        ox = superview_->boundsOrigin_.x;
        oy = superview_->boundsOrigin_.y;
    }
    // Example: frame (10.4, 20.6, 100, 50) in a superview whose bounds origin is (0, 20) gives
    // left 10, top round(0.6)=1, right round(110.4)=110, bottom round(50.6)=51, so the widget is
    // 100x50 at (10, 1); rounding edges means views that touch in points also touch in pixels.
    const double x0 = f.x - ox, y0 = f.y - oy;
    const int l = int(std::lround(x0)), t = int(std::lround(y0));
    const int r = int(std::lround(x0 + std::max(0.0, f.width) + overhang_.width));
    const int b = int(std::lround(y0 + std::max(0.0, f.height) + overhang_.height));
    // A top-level widget is only resized; Qt keeps its position on screen.
    if (isWindow()) {
        resize(std::max(0, r - l), std::max(0, b - t));
    } else {
        setGeometry(l, t, std::max(0, r - l), std::max(0, b - t));
    }
}

void View::setBounds(const Rect& b)
{
    const bool originMoved = b.x != boundsOrigin_.x || b.y != boundsOrigin_.y;
    boundsOrigin_ = {b.x, b.y};
    // The size changes through setFrame around the current centre: bounds 200x100 on frame (0, 0,
    // 100, 50) gives frame (-50, -25, 200, 100).
    if (b.width != frame_.width || b.height != frame_.height) {
        const Point c = center();
        setFrame({c.x - b.width / 2, c.y - b.height / 2, b.width, b.height});
    }
    // The subviews' frames stay the same; only their widget positions shift, because presentFrame
    // subtracts this origin.
    if (originMoved) {
        for (View* v : subviews_)
            v->syncGeometry();
        update();
    }
}

void View::setCenter(Point c)
{
    setFrame({c.x - frame_.width / 2, c.y - frame_.height / 2, frame_.width, frame_.height});
}

void View::setX(double v)
{
    Rect f = frame_;
    f.x = v;
    setFrame(f);
}
void View::setY(double v)
{
    Rect f = frame_;
    f.y = v;
    setFrame(f);
}
void View::setWidth(double v)
{
    Rect f = frame_;
    f.width = v;
    setFrame(f);
}
void View::setHeight(double v)
{
    Rect f = frame_;
    f.height = v;
    setFrame(f);
}
void View::setSize(Size s)
{
    Rect f = frame_;
    f.width = s.width;
    f.height = s.height;
    setFrame(f);
}
void View::setOrigin(Point p)
{
    Rect f = frame_;
    f.x = p.x;
    f.y = p.y;
    setFrame(f);
}
void View::setCenterX(double v)
{
    Point c = center();
    c.x = v;
    setCenter(c);
}
void View::setCenterY(double v)
{
    Point c = center();
    c.y = v;
    setCenter(c);
}

Size View::sizeThatFits(Size) const { return frame_.size(); }

void View::sizeToFit()
{
    const Size s = sizeThatFits(frame_.size());
    setFrame({frame_.x, frame_.y, s.width, s.height});
}

Point View::convertPoint(Point p, const View* to) const
{
    // Up to the top-level view's coordinates...
    Point w = p;
    // Each step adds the view's frame origin minus its own bounds origin; the root adds nothing,
    // so window coordinates are the root's own.
    for (const View* v = this; v && v->superview_; v = v->superview_) {
        w.x += v->frame_.x - v->boundsOrigin_.x;
        w.y += v->frame_.y - v->boundsOrigin_.y;
    }
    if (!to)
        return w;
    // ...then down into `to`.
    Point base;
    // Example: `to` at frame (10, 10) under the root and a point at window (15, 30) gives (5, 20).
    for (const View* v = to; v && v->superview_; v = v->superview_) {
        base.x += v->frame_.x - v->boundsOrigin_.x;
        base.y += v->frame_.y - v->boundsOrigin_.y;
    }
    return {w.x - base.x, w.y - base.y};
}

Point View::convertPointFrom(Point p, const View* from) const
{
    if (from)
        return from->convertPoint(p, this);
    // With no source view the point is in window coordinates; subtracting where this view's point
    // (0, 0) lies in the window brings it in.
    const Point zero = convertPoint({0, 0}, nullptr);
    return {p.x - zero.x, p.y - zero.y};
}

Rect View::convertRect(const Rect& r, const View* to) const
{
    // Only the origin is converted; the size carries over because views here only translate.
    const Point o = convertPoint(r.origin(), to);
    return {o, r.size()};
}

// ---- hierarchy -------------------------------------------------------------------

void View::addSubview(View* v) { insertSubview(v, int(subviews_.size())); }

void View::insertSubview(View* v, int index)
{
    // Refuses null, the view itself and any ancestor of this view, each of which would make a
    // cycle.
    if (!v || v == this || isDescendantOf(v))
        return;
    // The old superview forgets the view first, so the index below is clamped against this list as
    // it is now.
    if (v->superview_) {
        v->superview_->subviews_.removeOne(v);
        v->superview_->setNeedsLayout();
    }
    v->superview_ = this;
    index = std::clamp(index, 0, int(subviews_.size()));
    subviews_.insert(index, v);
    // Reparenting is skipped when the view is already a Qt child, because setParent hides a
    // widget.
    if (v->parentWidget() != this)
        v->setParent(this);
    v->syncGeometry();
    // Qt stacking follows the list: the view goes just under the next sibling up, or to the top
    // when it is last.
    if (index + 1 < subviews_.size())
        v->stackUnder(subviews_[index + 1]);
    else
        v->raise();
    if (!v->hidden_)
        v->QWidget::show();
    // A view without its own tint now inherits from a new chain of ancestors.
    if (!v->hasTint_)
        v->notifyTintChange();
    setNeedsLayout();
}

void View::insertSubviewBelow(View* v, View* sibling)
{
    int i = subviews_.indexOf(sibling);
    // Example: with v at 1 and the sibling at 3, removing v moves the sibling to 2, and inserting
    // at 2 lands v directly under it.
    if (v && v->superview_ == this && subviews_.indexOf(v) < i)
        --i;  // index after removal
    // A sibling that is not found puts the view on top.
    insertSubview(v, i < 0 ? int(subviews_.size()) : i);
}

void View::insertSubviewAbove(View* v, View* sibling)
{
    int i = subviews_.indexOf(sibling);
    if (v && v->superview_ == this && subviews_.indexOf(v) < i)
        --i;
    insertSubview(v, i < 0 ? int(subviews_.size()) : i + 1);
}

void View::bringSubviewToFront(View* v)
{
    if (!v || v->superview_ != this)
        return;
    subviews_.removeOne(v);
    subviews_.append(v);
    v->raise();
}

void View::sendSubviewToBack(View* v)
{
    if (!v || v->superview_ != this)
        return;
    subviews_.removeOne(v);
    subviews_.prepend(v);
    v->lower();
}

void View::removeFromSuperview()
{
    if (!superview_)
        return;
    // The responder resigns before detaching, so the keyboard goes when the field being edited
    // leaves the screen.
    if (isFirstResponder() || (currentFirstResponder() && currentFirstResponder()->isDescendantOf(this)))
        currentFirstResponder()->resignFirstResponder();
    View* sv = superview_;
    sv->subviews_.removeOne(this);
    superview_ = nullptr;
    // Hidden because Qt still parents it and would otherwise keep painting it inside the former
    // superview.
    QWidget::hide();  // still owned (as a Qt child) by the former superview
    sv->setNeedsLayout();
}

void View::removeAllSubviews()
{
    // Iterates a copy, because removeFromSuperview edits subviews_ during the loop.
    const auto subs = subviews_;
    for (View* v : subs) {
        v->removeFromSuperview();
        // Deletion waits for the event loop, so a subview whose own handler called this is not
        // destroyed beneath it.
        v->deleteLater();
    }
}

bool View::isDescendantOf(const View* v) const
{
    for (const View* p = this; p; p = p->superview_)
        if (p == v)
            return true;
    return false;
}

Window* View::hostWindow() const
{
    const View* v = this;
    while (v->superview_)
        v = v->superview_;
    // Null when the root is not a Window, for example a view not added anywhere yet.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

View* View::viewWithTag(int tag)
{
    if (tag_ == tag)
        return this;
    for (View* v : subviews_)
        if (View* f = v->viewWithTag(tag))
            return f;
    return nullptr;
}

// ---- appearance ---------------------------------------------------------------------

void View::setHidden(bool hidden)
{
    hidden_ = hidden;
    // Hiding an ancestor of the editing view ends the editing and takes the keyboard down.
    if (hidden && currentFirstResponder() && currentFirstResponder()->isDescendantOf(this))
        currentFirstResponder()->resignFirstResponder();
    // A detached view only records the flag; insertSubview applies it when the view is added.
    if (superview_ || isWindow())
        QWidget::setVisible(!hidden);
}

void View::setAlpha(double alpha)
{
    const double old = alpha_;
    applyAlpha(alpha);
    detail::noteAlphaChange(this, old, alpha_);
}

void View::applyAlpha(double alpha)
{
    // Clamped, so setAlpha(1.5) stores 1 and noteAlphaChange sees the clamped value.
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    presentAlpha(alpha_);
    updateTransparency();
}

void View::presentAlpha(double alpha)
{
    // At full opacity the effect is removed; below it, one effect is made on first need and then
    // reused.
    if (alpha >= 1) {
        setGraphicsEffect(nullptr);
    } else {
        auto* eff = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
        if (!eff) {
            eff = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(eff);
        }
        eff->setOpacity(alpha);
    }
    update();
}

void View::setBackgroundColor(const Color& c)
{
    background_ = c;
    update();
}
void View::setCornerRadius(double r)
{
    // Negative radii and widths are stored as zero.
    cornerRadius_ = std::max(0.0, r);
    update();
}
void View::setBorderWidth(double w)
{
    borderWidth_ = std::max(0.0, w);
    update();
}
void View::setBorderColor(const Color& c)
{
    borderColor_ = c;
    update();
}
void View::setClipsToBounds(bool clip)
{
    clipsToBounds_ = clip;
    update();
}

Color View::tintColor() const
{
    // The nearest view up the chain that set its own tint decides; with none, the system tint
    // applies.
    for (const View* v = this; v; v = v->superview_)
        if (v->hasTint_)
            return v->tint_;
    return Color::systemTintColor();
}

void View::setTintColor(const Color& c)
{
    hasTint_ = true;
    tint_ = c;
    notifyTintChange();
}

void View::notifyTintChange()
{
    tintColorDidChange();
    update();
    // Recursion stops at any subview with its own tint, since nothing below it inherits from here.
    for (View* v : subviews_)
        if (!v->hasTint_)
            v->notifyTintChange();
}

// ---- layout and drawing ---------------------------------------------------------------

void View::setNeedsLayout()
{
    needsLayout_ = true;
    scheduleLayout();
}

void View::scheduleLayout()
{
    // Only one event is posted at a time per view, so many setNeedsLayout calls lead to a single
    // pass. Without an application object nothing is posted, and layoutIfNeeded must be called
    // directly.
    if (layoutPosted_ || !QCoreApplication::instance())
        return;
    layoutPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(layoutEventType()));
}

void View::layoutIfNeeded()
{
    // The parent lays out before its children, so a size it gives a child in layoutSubviews is
    // laid out in the same pass.
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSubviews();
        if (afterLayout_)
            afterLayout_();
    }
    // A subview's layout may delete a sibling: once any view went, only those still
    // ours are laid out (cheaper than guarding each one for every pass).
    const QList<View*> subs = subviews_;
    // Example: if a subview's layout destroys its next sibling, viewsGone moves on, and that
    // sibling, already gone from subviews_, is skipped.
    const unsigned long long gone = viewsGone;
    for (View* v : subs)
        if (gone == viewsGone || subviews_.contains(v))
            v->layoutIfNeeded();
    // Measured after the subviews have settled into their frames.
    updateOverhang();
}

void View::setShowsOverhang(bool show)
{
    showsOverhang_ = show;
    updateOverhang();
}

void View::updateOverhang()
{
    Size reach;
    if (showsOverhang_) {
        for (const View* v : subviews_) {
            if (v->hidden_)
                continue;
            // Example: width 44 and a visible subview with maxX 60 (bounds origin 0) reach 16
            // points, so the widget becomes 60 wide while frame_ stays 44; reach starts at zero,
            // so only a positive reach counts.
            reach.width = std::max(reach.width, v->frame_.maxX() - boundsOrigin_.x - frame_.width);
            reach.height = std::max(reach.height, v->frame_.maxY() - boundsOrigin_.y - frame_.height);
        }
    }
    // An unchanged reach skips the geometry update that every layout pass would otherwise trigger.
    if (reach == overhang_)
        return;
    overhang_ = reach;
    syncGeometry();
}

void View::draw(QPainter&, const Rect&) { }

void View::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Painting uses the frame size, not the widget's, so this view leaves its overhang unpainted.
    const Rect r(0, 0, frame_.width, frame_.height);
    QPainterPath shape;
    if (cornerRadius_ > 0)
        shape.addRoundedRect(r.toQRectF(), cornerRadius_, cornerRadius_);
    else
        shape.addRect(r.toQRectF());
    if (!background_.isClear())
        p.fillPath(shape, background_.toQColor());
    // Saved and restored, so the border drawn afterwards lies outside the clip.
    p.save();
    if (clipsToBounds_)
        p.setClipPath(shape);
    draw(p, r);
    p.restore();
    if (borderWidth_ > 0 && !borderColor_.isClear()) {
        // The border is inset by half its width, so the stroke centred on the path stays inside
        // the bounds; the radius shrinks by the same half to stay concentric.
        const double h = borderWidth_ / 2;
        QPainterPath border;
        const QRectF br = r.insetBy(h, h).toQRectF();
        if (cornerRadius_ > 0)
            border.addRoundedRect(br, std::max(0.0, cornerRadius_ - h), std::max(0.0, cornerRadius_ - h));
        else
            border.addRect(br);
        p.setPen(QPen(borderColor_.toQColor(), borderWidth_));
        p.setBrush(Qt::NoBrush);
        p.drawPath(border);
    }
}

bool View::event(QEvent* e)
{
    if (e->type() == layoutEventType()) {
        // Cleared before the pass, so a setNeedsLayout made during it posts a new event.
        layoutPosted_ = false;
        layoutIfNeeded();
        return true;
    }
    // A view shown with layout pending lays out before its first paint.
    if (e->type() == QEvent::Show && needsLayout_)
        layoutIfNeeded();
    return QWidget::event(e);
}

// ---- touches ------------------------------------------------------------------------------

void View::setUserInteractionEnabled(bool enabled)
{
    userInteraction_ = enabled;
    updateTransparency();
}

// Below 1% opacity Qt also lets mouse events through, the same rule hitTest uses.
void View::updateTransparency() { setAttribute(Qt::WA_TransparentForMouseEvents, !userInteraction_ || alpha_ < 0.01); }

View* View::hitTest(Point p)
{
    if (hidden_ || !userInteraction_ || alpha_ < 0.01 || !pointInside(p))
        return nullptr;
    // Topmost subview first; the point is moved into each subview's bounds coordinates.
    for (auto it = subviews_.crbegin(); it != subviews_.crend(); ++it) {
        View* v = *it;
        const Point q{p.x - v->frame_.x + v->boundsOrigin_.x, p.y - v->frame_.y + v->boundsOrigin_.y};
        if (View* hit = v->hitTest(q))
            return hit;
    }
    return this;
}

// The base marks the touch as passed on; dispatchTouch then ignores the event, so Qt delivers it
// to the parent widget.
void View::touchesBegan(const Touch&) { touchPassed_ = true; }
void View::touchesMoved(const Touch&) { touchPassed_ = true; }
void View::touchesEnded(const Touch&) { touchPassed_ = true; }
void View::touchesCancelled(const Touch&) { touchPassed_ = true; }

Touch View::makeTouch(QMouseEvent* e) const
{
    Touch t;
    // Qt's position is relative to the widget; adding the bounds origin gives bounds coordinates.
    t.location = {e->position().x() + boundsOrigin_.x, e->position().y() + boundsOrigin_.y};
    t.windowLocation = convertPoint(t.location, nullptr);
    return t;
}

bool View::dispatchTouch(int phase, QMouseEvent* e)
{
    // Only a press is refused on the overhang; the moves and the release follow the widget that
    // took the press.
    if (phase == 0 && showsOverhang_ && (e->position().x() >= frame_.width || e->position().y() >= frame_.height)) {
        e->ignore();  // on the overhang: past the frame, not this view's
        return false;
    }
    touchPassed_ = false;
    const Touch t = makeTouch(e);
    // Detects that a handler deleted this view, so nothing after that touches it.
    QPointer<View> self(this);
    RaisedBy scope(this);  // what the touch shows belongs to this view's screen
    switch (phase) {
    case 0:
        // Every ancestor hears of the press, innermost first, before touchesBegan; any of them may
        // destroy this view.
        for (View* v = this; v; v = v->superview())
            v->pressWentDownInside(t.windowLocation);
        if (!self)
            break;
        touchesBegan(t);
        break;
    case 1:
        touchesMoved(t);
        break;
    default:
        touchesEnded(t);
        break;
    }
    if (!self) {  // an action destroyed the view
        e->accept();
        return true;
    }
    if (touchPassed_)
        e->ignore();
    else
        e->accept();
    // True when this view kept the touch.
    return !touchPassed_;
}

void View::mousePressEvent(QMouseEvent* e) { dispatchTouch(0, e); }
void View::mouseMoveEvent(QMouseEvent* e) { dispatchTouch(1, e); }
void View::mouseReleaseEvent(QMouseEvent* e) { dispatchTouch(2, e); }

// ---- first responder --------------------------------------------------------------------------

bool View::becomeFirstResponder()
{
    if (!canBecomeFirstResponder())
        return false;
    View* cur = currentFirstResponder();
    if (cur == this)
        return true;
    if (cur) {
        // The flag stops the old view's resignation from hiding the keyboard, which the new view
        // needs.
        switchingResponder() = true;
        const bool resigned = cur->resignFirstResponder();
        switchingResponder() = false;
        // A view that refuses to resign keeps the role, and the switch fails.
        if (!resigned)
            return false;
    }
    setCurrentFirstResponder(this);
    // The keyboard comes up for whatever takes input, as on the phone.
    if (!Keyboard::isVisible())
        Keyboard::show();
    return true;
}

bool View::resignFirstResponder()
{
    // Resigning when not the responder counts as success.
    if (currentFirstResponder() != this)
        return true;
    setCurrentFirstResponder(nullptr);
    if (!switchingResponder() && Keyboard::isVisible())
        Keyboard::hide();
    return true;
}

bool View::isFirstResponder() const { return currentFirstResponder() == this; }

View* View::currentFirstResponder() { return firstResponderRef().data(); }

void View::setCurrentFirstResponder(View* v) { firstResponderRef() = v; }

bool View::endEditing(bool)
{
    View* cur = currentFirstResponder();
    if (cur && cur->isDescendantOf(this))
        cur->resignFirstResponder();
    // Read again after resigning, because a subclass's resignFirstResponder may refuse.
    cur = currentFirstResponder();
    return !(cur && cur->isDescendantOf(this));
}

}  // namespace ui
