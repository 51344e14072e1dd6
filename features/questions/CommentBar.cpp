/*
 * Lays out the comment bar on a screen view and moves it with the keyboard. The constructor places
 * the low bar at the bottom, using the screen's size at that moment. keyboardWillChange switches
 * between the low and high layouts and shows or removes the input cover. textDidChange keeps the
 * send button in step with the text.
 */
#include "features/questions/CommentBar.h"

#include "common/AppColors.h"
#include "platform/ui/Typed.h"
CommentBar::CommentBar(ui::View* screen, std::weak_ptr<ui::TextViewDelegate> textDelegate) : screen_(screen)
{
    const double W = screen->width();
    const double H = screen->height();
    bar_ = new ui::View(ui::Rect(0, H - kLowHeight, W, kLowHeight), screen);
    bar_->setBackgroundColor(AppColors::barOrange());

    sendBtn_ = new ui::Button(ui::Rect(W - 50 - 5, 5, 50, 34), ui::ButtonType::Custom, bar_);
    sendBtn_->setTitle(QStringLiteral("发送"), ui::ControlStateNormal);
    // On a white pill its orange reads.
    sendBtn_->setTitleColor(AppColors::barOrange(), ui::ControlStateNormal);
    sendBtn_->setTitleColor(ui::Color::lightGrayColor(), ui::ControlStateDisabled);
    sendBtn_->setBackgroundColor(AppColors::rolePill());
    sendBtn_->setCornerRadius(5);
    // Disabled at first because the box starts empty.
    sendBtn_->setEnabled(false);

    // The box leaves room for the button. For example, with W = 375 it runs from x 5 to 320, and
    // "发送" runs from 320 to 370.
    putView_ = new ui::TextView(ui::Rect(5, 5, W - 10 - 50, 34), bar_);
    putView_->setFont(ui::Font::systemFont(16));
    putView_->setCornerRadius(5);
    putView_->setMaximumLength(500);
    putView_->setCutNotice(QStringLiteral("评论最长500字，超出部分已截去"));
    putView_->setDelegate(std::move(textDelegate));
}

void CommentBar::textDidChange()
{
    if (putView_ && sendBtn_)
        sendBtn_->setEnabled(!ui::nothingTyped(putView_->text()));
}

void CommentBar::clear()
{
    if (putView_)
        putView_->setText(QString());
    textDidChange();
}

double CommentBar::keyboardWillChange(double keyboardTop, double keyboardHeight)
{
    if (!screen_ || !bar_ || !putView_)
        return 0;
    // Any cover from an earlier change is dismissed before either layout is applied.
    cover_.dismiss();
    const double H = screen_->height();
    // A keyboard top at or below the screen's bottom means the keyboard is hidden: low layout, and
    // 0 is returned.
    if (keyboardTop >= H) {
        putView_->setHeight(34);
        bar_->setFrame({0, H - kLowHeight, bar_->width(), kLowHeight});
        textDidChange();
        return 0;
    }
    // The high bar sits right on the keyboard. For example, a keyboard top of 400 puts the bar at
    // y 310, 90 high.
    bar_->setFrame({0, keyboardTop - kHighHeight, bar_->width(), kHighHeight});
    putView_->setHeight(80);
    QPointer<ui::View> screen = screen_;
    // The cover spans the screen above the bar. Its callback ends editing on the screen, and does
    // nothing once the screen is gone.
    cover_.show(screen_, bar_->y(), [screen] {
        if (screen)
            screen->endEditing(true);
    });
    return keyboardHeight;
}
