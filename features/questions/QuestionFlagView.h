#pragma once
// The related-tag bar of the question header: the caption "相关标签" over a bar with
// the tag and "查看更多>". A tap on the bar goes to the delegate; the header decides
// where it leads.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

class QuestionFlagView;

class QuestionFlagViewDelegate {
public:
    virtual ~QuestionFlagViewDelegate() = default;
    virtual void questionFlagView(QuestionFlagView* view, ui::Button* button) = 0;  // clickMoreButton
};

class QuestionFlagView : public ui::View {
public:
    explicit QuestionFlagView(const ui::Rect& frame = {}, QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<QuestionFlagViewDelegate> d) { delegate_ = std::move(d); }
    const QString& name() const { return name_; }
    // Lays the bar out for the tag's name; a null name lays out nothing.
    void setName(const QString& name);

    ui::Label* topLab() const { return topLab_; }
    ui::View* bgView() const { return bgView_; }
    ui::Label* tagLabel() const { return tagLabel_; }
    ui::Label* moreLabel() const { return moreLabel_; }
    ui::Button* button() const { return button_; }

    void clickMore();

private:
    ui::WeakDelegate<QuestionFlagViewDelegate> delegate_;
    QString name_;
    QPointer<ui::Label> topLab_;
    QPointer<ui::View> bgView_;
    QPointer<ui::Label> tagLabel_;
    QPointer<ui::Label> moreLabel_;
    QPointer<ui::Button> button_;
};
