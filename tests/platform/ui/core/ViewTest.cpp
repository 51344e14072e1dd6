/*
 * Checks the View tree against its own rules: the order and ownership of subviews, when layout
 * passes run, how a bounds origin shifts children, which view a point or touch reaches,
 * first-responder handoff, drawing and visibility. Three probe views count their layoutSubviews,
 * touch and draw calls, so each test can assert how often the base class called them. Tests under
 * plain TEST build views off screen and drive them directly. The ViewScreenTest ones put views
 * into the window supplied by uitest::ScreenTest, so taps and visibility go through a shown
 * window. Deferred deletes and posted layouts are flushed explicitly, through sendPostedEvents or
 * uitest::settle.
 */
#include "platform/ui/View.h"

#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "tests/support/ui/ScreenTest.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Records layout passes and where it put its child.
class LayoutProbe : public View {
public:
    using View::View;
    int layouts = 0;
    // Set by the test before layout; while it is null the probe only counts passes.
    View* child = nullptr;
    void layoutSubviews() override
    {
        // The base pass runs before the child is placed, so the half-width frame set below is what
        // the test observes.
        View::layoutSubviews();
        ++layouts;
        // With a 100x40 probe the child gets (0, 0, 50, 40); after setWidth(200) it gets (0, 0,
        // 100, 40).
        if (child)
            child->setFrame({0, 0, width() / 2, height()});
    }
};

class TouchProbe : public View {
public:
    using View::View;
    int began = 0, ended = 0;
    void touchesBegan(const Touch&) override { ++began; }
    void touchesEnded(const Touch&) override { ++ended; }
};

class DrawProbe : public View {
public:
    using View::View;
    int draws = 0;
    void draw(QPainter& p, const Rect& r) override
    {
        ++draws;
        p.fillRect(r.toQRectF(), Qt::red);
    }
};

// Lets expectations compare subviews() with a brace list of pointers, back first and front last.
QList<View*> list(std::initializer_list<View*> l) { return QList<View*>(l); }

}  // namespace

TEST(ViewHierarchy, AddInsertFrontBackRemove)
{
    View root(Rect(0, 0, 100, 100));
    auto* a = new View;
    auto* b = new View;
    auto* c = new View;
    root.addSubview(a);
    root.addSubview(b);
    // Index 0 is the back, so c goes under a and b.
    root.insertSubview(c, 0);
    EXPECT_EQ(root.subviews(), list({c, a, b}));
    root.bringSubviewToFront(c);
    EXPECT_EQ(root.subviews(), list({a, b, c}));
    root.sendSubviewToBack(b);
    EXPECT_EQ(root.subviews(), list({b, a, c}));
    // Moves b to just above c, the frontmost view, so b ends up last.
    root.insertSubviewAbove(b, c);
    EXPECT_EQ(root.subviews(), list({a, c, b}));
    // Moves b back under a, which restores the order from two steps earlier.
    root.insertSubviewBelow(b, a);
    EXPECT_EQ(root.subviews(), list({b, a, c}));
    EXPECT_EQ(a->superview(), &root);

    // Removing keeps the view alive so it can be added again elsewhere.
    QPointer<View> ga(a);
    a->removeFromSuperview();
    EXPECT_EQ(root.subviews(), list({b, c}));
    EXPECT_EQ(a->superview(), nullptr);
    c->addSubview(a);
    EXPECT_EQ(a->superview(), c);
    // Descent is checked through every level: a is under c, which is under root.
    EXPECT_TRUE(a->isDescendantOf(&root));

    // Adding to another superview moves it.
    root.addSubview(a);
    // Moving a removes it from c without an explicit removeFromSuperview, and it lands frontmost
    // in root.
    EXPECT_TRUE(c->subviews().isEmpty());
    EXPECT_EQ(root.subviews(), list({b, c, a}));

    // A view never becomes its own ancestor's subview.
    a->addSubview(&root);
    // The refused add leaves root without a superview instead of making a cycle through a.
    EXPECT_EQ(root.superview(), nullptr);

    // Remove all destroys them (later).
    QPointer<View> gb(b);
    root.removeAllSubviews();
    EXPECT_TRUE(root.subviews().isEmpty());
    // removeAllSubviews schedules the deletes instead of deleting at once, so the posted deferred
    // deletes are flushed before the guards are checked. ga goes as well because a was a subview
    // of root at that point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gb.isNull());
    EXPECT_TRUE(ga.isNull());
}

TEST(ViewHierarchy, DeletingASubviewLeavesTheList)
{
    View root;
    auto* a = new View(&root);  // made with a parent: joins as a subview
    auto* b = new View;
    root.addSubview(b);
    EXPECT_EQ(root.subviews(), list({a, b}));
    // Deleting a child directly also takes it out of its superview's list, so subviews() holds no
    // pointer to the destroyed view.
    delete a;
    EXPECT_EQ(root.subviews(), list({b}));
}

TEST(ViewHierarchy, TagsFindDescendants)
{
    View root;
    auto* a = new View;
    auto* b = new View;
    root.addSubview(a);
    a->addSubview(b);
    b->setTag(7);
    // The lookup searches below the direct children, because b sits two levels down.
    EXPECT_EQ(root.viewWithTag(7), b);
    EXPECT_EQ(root.viewWithTag(8), nullptr);
}

TEST(ViewLayout, LayoutRunsAfterResizeAndOnDemand)
{
    LayoutProbe v(Rect(0, 0, 100, 40));
    auto* child = new View;
    v.child = child;
    v.addSubview(child);
    // One pass runs here and places the child in the left half: 100 / 2 = 50.
    v.layoutIfNeeded();
    EXPECT_EQ(v.layouts, 1);
    EXPECT_EQ(child->frame(), Rect(0, 0, 50, 40));
    v.layoutIfNeeded();
    EXPECT_EQ(v.layouts, 1);  // nothing changed
    v.setX(30);               // moving is no resize
    v.layoutIfNeeded();
    EXPECT_EQ(v.layouts, 1);
    v.setWidth(200);
    // A size change only marks the view; the pass waits for layoutIfNeeded or for the event loop.
    EXPECT_TRUE(v.needsLayout());
    v.layoutIfNeeded();
    EXPECT_EQ(v.layouts, 2);
    EXPECT_EQ(child->frame(), Rect(0, 0, 100, 40));
    // From the event loop as well.
    v.setHeight(10);
    // No explicit call here: settling the event loop runs the pending pass, which gives the child
    // height 10.
    uitest::settle();
    EXPECT_EQ(v.layouts, 3);
    EXPECT_EQ(child->height(), 10);
}

// Writes its name to a log on each layout pass; may delete another view then.
class NamedLayout : public View {
public:
    // log must outlive the view, since every pass appends name to it.
    NamedLayout(QString name, QStringList* log) : name_(std::move(name)), log_(log) { }
    // A guarded pointer that becomes null once its target is destroyed. Deleting the resulting
    // null data() does nothing.
    QPointer<View> victim;
    void layoutSubviews() override
    {
        View::layoutSubviews();
        *log_ << name_;
        // Deletes the target on every pass; after the first pass the guard is null.
        delete victim.data();
    }

private:
    QString name_;
    QStringList* log_;
};

TEST(ViewLayout, ASubviewDeletedByASiblingsLayoutIsSkipped)
{
    QStringList log;
    View root(Rect(0, 0, 100, 100));
    auto* a = new NamedLayout("a", &log);
    auto* b = new NamedLayout("b", &log);
    auto* c = new NamedLayout("c", &log);
    for (View* v : {static_cast<View*>(a), static_cast<View*>(b), static_cast<View*>(c)}) {
        root.addSubview(v);
        v->setFrame({0, 0, 10, 10});
    }
    a->victim = b;
    // a's pass deletes b while root walks its subviews. The walk skips b instead of calling into
    // it, so only a and c log.
    root.layoutIfNeeded();
    EXPECT_EQ(log, QStringList({"a", "c"}));
    EXPECT_EQ(root.subviews(), list({a, c}));
}

TEST(ViewLayout, BoundsOriginShiftsSubviews)
{
    View v(Rect(0, 0, 100, 100));
    auto* child = new View(Rect(10, 50, 20, 20));
    v.addSubview(child);
    // Origin y 30 scrolls the content: frames stay in bounds coordinates, while the child's widget
    // moves up by 30, from 50 to 20.
    v.setBounds({0, 30, 100, 100});
    EXPECT_EQ(child->frame(), Rect(10, 50, 20, 20));
    EXPECT_EQ(child->geometry().topLeft(), QPoint(10, 20));
    // (15, 55) lies inside the child's 10..30 by 50..70 frame, read in v's bounds coordinates, not
    // widget ones.
    EXPECT_EQ(v.hitTest({15, 55}), child);  // bounds coordinates
    // Conversion also answers in bounds coordinates, so the origin shift does not show here.
    EXPECT_EQ(child->convertPoint({0, 0}, &v), Point(10, 50));
}

TEST(ViewTouches, HitTestSkipsHiddenTransparentAndNonInteractive)
{
    View root(Rect(0, 0, 100, 100));
    auto* below = new View(Rect(0, 0, 100, 100));
    auto* top = new View(Rect(0, 0, 50, 50));
    root.addSubview(below);
    root.addSubview(top);
    // top is added last, so it is frontmost and wins where both views contain the point. (60, 60)
    // misses top's 0..50 square.
    EXPECT_EQ(root.hitTest({10, 10}), top);
    EXPECT_EQ(root.hitTest({60, 60}), below);
    EXPECT_EQ(root.hitTest({200, 10}), nullptr);
    top->setHidden(true);
    EXPECT_EQ(root.hitTest({10, 10}), below);
    top->setHidden(false);
    // Alpha 0 counts as transparent for hit testing even though the view is not hidden.
    top->setAlpha(0);
    EXPECT_EQ(root.hitTest({10, 10}), below);
    top->setAlpha(1);
    top->setUserInteractionEnabled(false);
    EXPECT_EQ(root.hitTest({10, 10}), below);
    // Labels let touches through by default.
    auto* label = new Label(Rect(0, 0, 100, 100));
    // The label is frontmost and covers all of root, yet the point falls through to below.
    root.addSubview(label);
    EXPECT_EQ(root.hitTest({60, 60}), below);
}

class ViewScreenTest : public uitest::ScreenTest { };

TEST_F(ViewScreenTest, TouchesReachTheViewOnTopAndPassUpWhenNotKept)
{
    // host spans the whole window, so any touch its children pass up ends with it.
    auto* host = new TouchProbe(window()->bounds());
    window()->addSubview(host);
    auto* plain = new View(Rect(0, 0, 100, 100));  // does not keep touches
    host->addSubview(plain);
    auto* keeper = new TouchProbe(Rect(200, 200, 50, 50));
    host->addSubview(keeper);
    // keeper handles touches itself, so host sees none of this tap.
    EXPECT_TRUE(uitest::tap(keeper));
    EXPECT_EQ(keeper->began, 1);
    EXPECT_EQ(keeper->ended, 1);
    EXPECT_EQ(host->began, 0);
    EXPECT_TRUE(uitest::tap(plain));  // reaches `plain`, which passes it to its superview
    EXPECT_EQ(host->began, 1);
    EXPECT_EQ(host->ended, 1);
    keeper->setUserInteractionEnabled(false);
    // tap reports false once keeper can no longer take the touch; the touch reaches host instead
    // and raises its count to 2.
    EXPECT_FALSE(uitest::tap(keeper));
    EXPECT_EQ(keeper->began, 1);
    EXPECT_EQ(host->began, 2);
}

TEST_F(ViewScreenTest, EndEditingResignsTheFieldInside)
{
    auto* box = new View(Rect(0, 0, 375, 200));
    window()->addSubview(box);
    auto* field = new TextField(Rect(10, 10, 200, 30));
    box->addSubview(field);
    // ASSERT, because everything after this depends on the field holding first responder.
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(View::currentFirstResponder(), field);
    auto* other = new View;
    window()->addSubview(other);
    // Returns true even though nothing resigns, because no first responder sits inside other.
    EXPECT_TRUE(other->endEditing());  // nothing edits inside it
    EXPECT_TRUE(field->isFirstResponder());
    // box is the field's superview, so ending editing here resigns the field and clears the global
    // first responder.
    EXPECT_TRUE(box->endEditing());
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(View::currentFirstResponder(), nullptr);
    // A plain view never becomes first responder.
    EXPECT_FALSE(box->becomeFirstResponder());
}

TEST(ViewDrawing, DrawHookPaintsOverBackground)
{
    DrawProbe v(Rect(0, 0, 20, 20));
    v.setBackgroundColor(Color::blueColor());
    QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
    v.render(&img);
    EXPECT_GE(v.draws, 1);
    // The centre pixel must be red, not blue, which shows that draw paints after the background.
    EXPECT_EQ(QColor(img.pixel(10, 10)), QColor(Qt::red));
}

TEST_F(ViewScreenTest, ViewsMadeInsideAShownViewAreShown)
{
    auto* host = new View(Rect(0, 0, 375, 667));
    window()->addSubview(host);
    uitest::settle();
    // Passing host as the parent makes the label a subview at once, and it is visible because host
    // is already shown.
    auto* child = new Label(Rect(10, 10, 100, 20), host);
    EXPECT_EQ(child->superview(), host);
    EXPECT_TRUE(child->isVisible());
    auto* later = new View(Rect(0, 0, 10, 10));
    host->addSubview(later);
    EXPECT_TRUE(later->isVisible());
    later->setHidden(true);
    EXPECT_FALSE(later->isVisible());
    later->setHidden(false);
    EXPECT_TRUE(later->isVisible());
}
