/*
 * Builds, shows and takes away the touch-catching cover. CoverSlot::show first removes any cover
 * it still holds, then makes a new one as tall as the bar's y, wraps the caller's end-editing
 * action in the cover's block and lays it over the screen. A touch removes the cover before
 * running that block. The slot's guarded pointer goes null once the deleted cover is gone.
 */
#include "features/questions/QuestionCoverView.h"

#include "platform/ui/Window.h"

QuestionCoverView* QuestionCoverView::share() { return new QuestionCoverView; }

QuestionCoverView::QuestionCoverView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    setBackgroundColor(ui::Color::rgb(222, 222, 222, 0.5));
    setUserInteractionEnabled(true);
}

void QuestionCoverView::showOver(ui::View* screen)
{
    if (!screen)
        return;
    setFrame({0, 0, ui::Window::mainScreenBounds().width, viewHeight_});
    screen->addSubview(this);
    screen->bringSubviewToFront(this);
}

void QuestionCoverView::dismiss()
{
    removeFromSuperview();
    // deleteLater rather than immediate deletion, because dismiss can run from inside this cover's
    // own touch handler.
    deleteLater();
}

void QuestionCoverView::touchesBegan(const ui::Touch&)
{
    Block block = block_;
    dismiss();
    if (block)
        block(this);
}

void CoverSlot::show(ui::View* screen, double barY, std::function<void()> endEditing)
{
    dismiss();
    QuestionCoverView* cover = QuestionCoverView::share();
    cover->setViewHeight(barY);
    cover->setBlock([endEditing](QuestionCoverView*) {
        if (endEditing)
            endEditing();
    });
    cover->showOver(screen);
    cover_ = cover;
}

void CoverSlot::dismiss()
{
    if (cover_)
        cover_->dismiss();
    cover_ = nullptr;
}
