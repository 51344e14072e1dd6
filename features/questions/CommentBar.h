#pragma once
// The orange comment bar of the question detail and the replies screen: a text box and
// "发送", enabled while there is text. Low (44) while the keyboard is down, high (90,
// text box 80) over it while it is up, with the input cover over the screen above it.
// Unsent text stays when the keyboard goes.

#include "features/questions/QuestionCoverView.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextView.h"

#include <QPointer>

#include <functional>

class CommentBar {
public:
    static constexpr double kLowHeight = 44;
    static constexpr double kHighHeight = 90;

    // Builds the bar at the bottom of `screen` (its view's size).
    CommentBar(ui::View* screen, std::weak_ptr<ui::TextViewDelegate> textDelegate);

    ui::View* bottomView() const { return bar_; }
    ui::TextView* putView() const { return putView_; }
    ui::Button* sendBtn() const { return sendBtn_; }
    QuestionCoverView* cover() const { return cover_.current(); }

    // The send button follows the text.
    void textDidChange();
    // Empties the box (after a sent comment).
    void clear();
    // A keyboard frame change: `keyboardTop` in the screen's coordinates. Returns how
    // far the content above should move up (0 while the keyboard is down).
    double keyboardWillChange(double keyboardTop, double keyboardHeight);

private:
    QPointer<ui::View> screen_;
    QPointer<ui::View> bar_;
    QPointer<ui::TextView> putView_;
    QPointer<ui::Button> sendBtn_;
    CoverSlot cover_;
};
