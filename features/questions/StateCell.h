#pragma once
// The row of a question list: "来自:", the tag button, the date; the answer-count box,
// the question text; the picture grid. Filled from a precomputed StateFrameModel.
// Every visible part starts 10 points below the row's top (the gap between rows).

#include "features/questions/StateFrameModel.h"
#include "features/questions/StatePotoListView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

class StateCell;

class StateCellDelegate {
public:
    virtual ~StateCellDelegate() = default;
    // The row's tag button was tapped; the frame model is the row's.
    virtual void stateCell(StateCell* cell, const StateFrameModelPtr& frame) = 0;
};

class StateCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "StateCell";
    // A row of a one-line question and no pictures, until the row is laid out.
    static constexpr double kEstimatedHeight = 100;

    explicit StateCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                       const QString& reuseIdentifier = QString::fromLatin1(kReuseIdentifier),
                       QWidget* parent = nullptr);

    ui::WeakDelegate<StateCellDelegate> delegate() const { return delegate_; }
    void setDelegate(ui::WeakDelegate<StateCellDelegate> d) { delegate_ = std::move(d); }

    const StateFrameModelPtr& stateFrameM() const { return stateFrameM_; }
    void setStateFrameM(const StateFrameModelPtr& frame);

    // The row's frame, less the 10-point gap at its top.
    void setFrame(const ui::Rect& frame) override;

    ui::View* originalView() const { return originalView_; }
    ui::Label* fromLabel() const { return fromLabel_; }
    ui::Button* flagButton() const { return flagButton_; }
    ui::Label* timeLabel() const { return timeLabel_; }
    ui::Label* indicateLabel() const { return indicateLabel_; }
    ui::Label* questionLabel() const { return questionLabel_; }
    StatePotoListView* photosView() const { return photosView_; }

    // Colour of the count box for `count` answers and the solved flag.
    static ui::Color indicateColor(long long count, bool solved);
    // Its text: the count, a line break, "回答" or (solved with answers) "解决".
    static QString indicateText(const QString& answerNumber, long long count, bool solved);

private:
    void clickFlagButton();

    ui::WeakDelegate<StateCellDelegate> delegate_;
    StateFrameModelPtr stateFrameM_;
    QPointer<ui::View> originalView_;
    QPointer<ui::Label> fromLabel_;
    QPointer<ui::Button> flagButton_;
    QPointer<ui::Label> timeLabel_;
    QPointer<ui::Label> indicateLabel_;
    QPointer<ui::Label> questionLabel_;
    QPointer<StatePotoListView> photosView_;
};
