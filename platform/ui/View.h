#pragma once
// ui::View: the base of every view. A QWidget whose truth is a frame in points
// (doubles): frame(), bounds() and center() return exactly what was set, and the
// widget's integer geometry follows (rounded). Subclasses paint in draw() or wrap
// a Qt control.
//
//   auto* box = new ui::View(ui::Rect(10, 74, 355, 120));
//   box->setBackgroundColor(ui::Color::whiteColor());
//   box->setCornerRadius(6);
//   controller->view()->addSubview(box);      // the superview owns it from now on
//
// Ownership: a view belongs to its superview (Qt parent) and is destroyed with it.
// To throw a view away, `delete` it, or deleteLater() from inside its own touch or
// action handlers: it leaves its superview.
//
// x(), y(), width(), height() and size() are the frame's doubles; they hide
// QWidget's integer versions of the same names.
//
// Layout: when a view's size changes or a subview is added, it is marked with
// setNeedsLayout(); layoutSubviews() then runs from the event loop, before a
// snapshot, or at once with layoutIfNeeded(). Override layoutSubviews() and call
// the base first ("after the standard layout"), then move subviews.
//
// Subviews are clipped to their superview's rectangle (as Qt does), so a subview
// cannot overhang visibly (its frame may), unless the superview shows its overhang
// (setShowsOverhang: right and bottom only). clipsToBounds with a corner radius
// rounds the view's own drawing: background, draw() and pictures.

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

namespace ui {

class ViewController;
class Window;
namespace detail {
struct Presenter;
}

// One finger on the screen, in the coordinates of the view that receives it.
struct Touch {
    Point location;        // in the receiving view
    Point windowLocation;  // in its window
};

class View : public QWidget {
public:
    explicit View(QWidget* parent = nullptr);
    explicit View(const Rect& frame, QWidget* parent = nullptr);
    ~View() override;

    // ---- geometry (points) ---------------------------------------------------
    // The rectangle in the superview's coordinates. Override to react to every
    // frame change; call the base to store it.
    Rect frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    // Origin (normally 0,0; a scroll offset for scrolling views) and size. Changing
    // the size keeps the centre; changing the origin shifts what the subviews show.
    Rect bounds() const { return {boundsOrigin_, frame_.size()}; }
    void setBounds(const Rect& bounds);
    Point center() const { return frame_.center(); }
    void setCenter(Point c);

    // Frame accessors: each reads the frame (or centre), replaces one component and
    // writes the whole frame back through setFrame(). Width and height grow to the
    // right and downwards.
    double x() const { return frame_.x; }
    double y() const { return frame_.y; }
    double width() const { return frame_.width; }
    double height() const { return frame_.height; }
    Size size() const { return frame_.size(); }
    Point origin() const { return frame_.origin(); }
    double centerX() const { return center().x; }
    double centerY() const { return center().y; }
    void setX(double v);
    void setY(double v);
    void setWidth(double v);
    void setHeight(double v);
    void setSize(Size s);
    void setOrigin(Point p);
    void setCenterX(double v);
    void setCenterY(double v);

    // The size the view would like within `size` (default: its current size).
    virtual Size sizeThatFits(Size size) const;
    // Resizes to sizeThatFits(current size), keeping the origin.
    void sizeToFit();

    // Converts between this view's coordinates (bounds) and another view's; `to`
    // or `from` null means the window.
    Point convertPoint(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRect(const Rect& r, const View* to) const;

    // ---- hierarchy -------------------------------------------------------------
    void addSubview(View* v);                // on top; moves it from a former superview
    void insertSubview(View* v, int index);  // index 0 is the bottom
    void insertSubviewBelow(View* v, View* sibling);
    void insertSubviewAbove(View* v, View* sibling);
    void bringSubviewToFront(View* v);
    void sendSubviewToBack(View* v);
    // Leaves the superview. The view stays alive (hidden, still destroyed with its
    // former superview) so it can be added again; delete it to throw it away.
    void removeFromSuperview();
    // Removes every subview and destroys them (later, from the event loop).
    void removeAllSubviews();
    // Bottom to top.
    QList<View*> subviews() const { return subviews_; }
    View* superview() const { return superview_; }
    bool isDescendantOf(const View* v) const;
    // Whether this is a screen's own view (a view controller's root view), and that screen.
    bool isScreenView() const { return screen_ != nullptr; }
    ViewController* screenController() const { return screen_; }
    // The window this view is in, if any.
    Window* hostWindow() const;

    // First view with this tag: the view itself or a descendant, depth first.
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    View* viewWithTag(int tag);

    // ---- appearance --------------------------------------------------------------
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);  // 0..1, applies to the subviews too
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(const Color& c);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& c);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clip);
    // Subviews placed past the right or bottom edge show, as views on the phone do
    // (bar buttons whose picture and title are laid out past their 44 points). The
    // frame stays; a press on what shows outside it is not this view's.
    bool showsOverhang() const { return showsOverhang_; }
    void setShowsOverhang(bool show);
    // Tint for subclasses that draw templates (buttons, bars); inherited from the
    // superview when not set.
    Color tintColor() const;
    void setTintColor(const Color& c);
    // Called on this view and its subviews when the tint they inherit may have
    // changed (set on an ancestor, or the view moved to another superview).
    virtual void tintColorDidChange() { }

    // ---- layout and drawing --------------------------------------------------------
    void setNeedsLayout();
    // Runs layoutSubviews() now if needed, then the same for every subview.
    void layoutIfNeeded();
    bool needsLayout() const { return needsLayout_; }
    // Override to place subviews; call the base class first.
    virtual void layoutSubviews() { }
    // Repaints (draw() runs from the event loop or in a snapshot).
    void setNeedsDisplay() { update(); }
    // Draw hook, called after the background is filled and before the border.
    // `rect` is the bounds in the view's own coordinates.
    virtual void draw(QPainter& painter, const Rect& rect);

    // ---- touches ---------------------------------------------------------------------
    // Views that do not take touches (and their subviews) let them through to what
    // lies below. Labels and image views start with false, other views with true.
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool enabled);
    // The deepest visible, touchable view at `p` (this view's coordinates): the one
    // a tap there reaches. Null when the point is outside or the view takes none.
    View* hitTest(Point p);
    bool pointInside(Point p) const { return bounds().contains(p); }
    // Touch hooks. The base passes the touch on to the superview; a subclass that
    // overrides one and does not call the base keeps the touch.
    virtual void touchesBegan(const Touch& t);
    virtual void touchesMoved(const Touch& t);
    virtual void touchesEnded(const Touch& t);
    virtual void touchesCancelled(const Touch& t);
    // A press went down at `windowPoint` on this view or one inside it (lists note what
    // it lies on).
    virtual void pressWentDownInside(Point /*windowPoint*/) { }

    // ---- first responder (the view that takes the keyboard) ------------------------
    // Text fields and text views can become first responder; other views refuse.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static View* currentFirstResponder();

    // Ends editing in this view: the first responder inside it (or the view itself)
    // resigns. Returns true when nothing inside is editing any more.
    bool endEditing(bool force = true);

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // Repositions the widget after the frame or the superview's bounds origin moved.
    void syncGeometry();
    // For subclasses that take first responder: record the change (posts nothing).
    static void setCurrentFirstResponder(View* v);

private:
    friend class ViewController;
    friend struct detail::Presenter;
    // What shows while an animation runs (the frame and alpha stay the end values).
    void presentFrame(const Rect& r);
    void presentAlpha(double a);
    void applyFrame(const Rect& frame);
    void applyAlpha(double alpha);
    void updateTransparency();
    void scheduleLayout();
    void notifyTintChange();
    void updateOverhang();
    Touch makeTouch(QMouseEvent* e) const;
    bool dispatchTouch(int phase, QMouseEvent* e);

    Rect frame_;
    Point boundsOrigin_;
    View* superview_ = nullptr;
    QList<View*> subviews_;
    int tag_ = 0;
    bool hidden_ = false;
    double alpha_ = 1;
    Color background_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::blackColor();
    bool clipsToBounds_ = false;
    bool showsOverhang_ = false;
    Size overhang_;  // how far the subviews reach past the right and bottom edge
    bool hasTint_ = false;
    Color tint_;
    bool needsLayout_ = true;
    bool layoutPosted_ = false;
    bool userInteraction_ = true;
    bool touchPassed_ = false;
    std::function<void()> afterLayout_;  // the owning controller's viewDidLayoutSubviews
    ViewController* screen_ = nullptr;   // the controller whose root view this is
};

}  // namespace ui
