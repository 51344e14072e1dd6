#pragma once
// The half-transparent cover laid over a screen with a comment bar while the keyboard
// is up, from the top down to the bar. A touch on it takes it away and runs its block
// (the screen ends editing, which hides the keyboard).

#include "platform/ui/View.h"

#include <QPointer>

#include <functional>

class QuestionCoverView : public ui::View {
public:
    using Block = std::function<void(QuestionCoverView*)>;

    // A new cover each time.
    static QuestionCoverView* share();
    explicit QuestionCoverView(const ui::Rect& frame = {}, QWidget* parent = nullptr);

    double viewHeight() const { return viewHeight_; }
    void setViewHeight(double h) { viewHeight_ = h; }
    void setBlock(Block block) { block_ = std::move(block); }

    // Lies over `screen` (full width, `viewHeight` high) as its topmost subview.
    void showOver(ui::View* screen);
    void dismiss();
    void touchesBegan(const ui::Touch& t) override;

private:
    double viewHeight_ = 0;
    Block block_;
};

// What a screen with a comment bar keeps of its cover: at most one, taken away on the
// next keyboard change.
class CoverSlot {
public:
    void show(ui::View* screen, double barY, std::function<void()> endEditing);
    void dismiss();
    QuestionCoverView* current() const { return cover_; }

private:
    QPointer<QuestionCoverView> cover_;
};
