#pragma once
// Gesture recognisers attached to any view: they watch the touches that reach the
// view or anything inside it (without taking them away) and run their actions.
//
//   auto* tap = new ui::TapGestureRecognizer([this](ui::GestureRecognizer*) { close(); });
//   tap->setNumberOfTapsRequired(2);
//   ui::addGestureRecognizer(cover, tap);        // the view owns it
#include "platform/foundation/Clock.h"
#include "platform/ui/View.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace ui {

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer : public QObject {
public:
    using Action = std::function<void(GestureRecognizer*)>;
    explicit GestureRecognizer(Action action = {});
    ~GestureRecognizer() override;

    void addTarget(Action action);
    View* view() const { return view_; }
    GestureRecognizerState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    // On (the default for long presses): once recognised, the touch is taken from the
    // views under it (they get touchesCancelled and no release), so a long press on a
    // row does not also select it.
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool on) { cancelsTouches_ = on; }
    // Where the touch is (or last was), in `v`'s coordinates (null: the window).
    Point locationInView(const View* v) const;

    // Touches in window coordinates. The view's touches arrive here by themselves;
    // tests may call these directly.
    void touchBegan(Point windowPoint);
    void touchMoved(Point windowPoint);
    void touchEnded(Point windowPoint);
    // The touch held on the recogniser's view no longer stands for what it touched (the
    // view's cell went to another row, the list was scrolled): it ends without acting.
    void cancelTouch();
    // Cancels the touch of every recogniser held on `v` or a view inside it.
    static void cancelTouchesWithin(const View* v);
    // Whether a touch is down now on a recogniser of `v` or of a view inside it.
    static bool touchHeldWithin(const View* v);
    // Where the touch went down, in `v`'s coordinates (null: the window): what a long press
    // acts for was under it then.
    Point beganLocationInView(const View* v) const;

protected:
    friend void addGestureRecognizer(View* view, GestureRecognizer* g);
    friend void removeGestureRecognizer(View* view, GestureRecognizer* g);
    virtual void began(Point) { }
    virtual void moved(Point) { }
    virtual void ended(Point) { }
    virtual void cancelled() { }
    // Changes state and runs the actions for Began, Changed, Ended and Cancelled.
    void setState(GestureRecognizerState s);
    // Back to Possible without actions (the next touch starts over).
    void reset() { state_ = GestureRecognizerState::Possible; }
    // Takes the current touch away from the views under it.
    void cancelTouchesInView();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<View> view_;
    std::vector<Action> actions_;
    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    bool enabled_ = true;
    bool down_ = false;
    bool cancelsTouches_ = false;
    bool touchTaken_ = false;
    QPointer<QWidget> pressTarget_;
    Point location_;
    Point beganAt_;
    const QEvent* lastEvent_ = nullptr;
    int lastType_ = 0;
    quint64 lastStamp_ = 0;
};

// The view takes the recogniser (it is destroyed with the view).
void addGestureRecognizer(View* view, GestureRecognizer* g);
void removeGestureRecognizer(View* view, GestureRecognizer* g);
QList<GestureRecognizer*> gestureRecognizers(const View* view);

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = std::max(1, n); }

protected:
    void began(Point p) override;
    void moved(Point p) override;
    void ended(Point p) override;
    void cancelled() override { count_ = 0; }

private:
    int taps_ = 1;
    int count_ = 0;
    long long lastUpMs_ = 0;
    Point start_;
    bool moved_ = false;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    explicit LongPressGestureRecognizer(Action action = {});
    ~LongPressGestureRecognizer() override;
    // Milliseconds of pf::Clock::shared() the finger rests before Began.
    long long minimumPressDuration() const { return pressMs_; }
    void setMinimumPressDuration(long long ms) { pressMs_ = ms; }

protected:
    void began(Point p) override;
    void moved(Point p) override;
    void ended(Point p) override;
    void cancelled() override { cancelTimer(); }

private:
    void cancelTimer();
    long long pressMs_ = 500;
    pf::TimerPtr timer_;
    Point start_;
};

enum SwipeDirection : unsigned {
    SwipeDirectionRight = 1,
    SwipeDirectionLeft = 2,
    SwipeDirectionUp = 4,
    SwipeDirectionDown = 8
};

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction() const { return direction_; }
    void setDirection(unsigned d) { direction_ = d; }

protected:
    void began(Point p) override;
    void ended(Point p) override;

private:
    unsigned direction_ = SwipeDirectionRight;
    Point start_;
};

}  // namespace ui
