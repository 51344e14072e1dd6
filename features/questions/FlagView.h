#pragma once
// The tag chooser at the top of the question form: the offered tags as bordered
// buttons in wrapped rows, then "更多>" (opens the crop-class chooser in a side cover)
// or, while a tapped tag stands alone, "重选" (brings the whole offer back). It never
// edits the list itself: it posts the choose notifications and the ask screen hands
// it a new list. Only the tags near sight have buttons, built as the form scrolls, so a
// long offer costs what a screenful does.

#include "features/questions/AskModels.h"
#include "platform/ui/Button.h"
#include "platform/ui/NearSight.h"
#include "platform/ui/View.h"

#include <QPointer>

#include <map>
#include <optional>
#include <vector>

class flagButton : public ui::Button {
public:
    explicit flagButton(const QuizFlagModel& tag, QWidget* parent = nullptr);
    const QuizFlagModel& quizFlagM() const { return quizFlagM_; }

private:
    QuizFlagModel quizFlagM_;
};

class FlagView : public ui::View {
public:
    explicit FlagView(const ui::Rect& frame = {}, QWidget* parent = nullptr);
    void layoutSubviews() override;

    // The offer in wrapped rows with the choose button last; the view becomes W - 20
    // wide and as high as its last row.
    void setFlagArray(const std::vector<QuizFlagModel>& tags);
    // One tag alone at (0, 0), no choose button (a company, product or topic tag).
    void setQuizFlagM(const std::optional<QuizFlagModel>& tag);

    const std::vector<QuizFlagModel>& flagArray() const { return flagArray_; }
    const std::optional<QuizFlagModel>& QuizFlagM() const { return quizFlagM_; }
    ui::Button* ChooseBtn() const { return chooseBtn_; }
    // A tapped tag stands alone: the choose button reads "重选" until it is tapped.
    bool isChange() const { return isChange_; }

    void clickFlagButton(flagButton* button);
    void clickChooseButton();
    // Where tag i of the offer sits (the choose button follows the last); empty past it.
    ui::Rect tagFrame(int i) const;
    // Builds the tags near sight when the last look found the view out of sight (its
    // row not yet grown): the form calls it as it lays itself out.
    void fillIfUnseen();

private:
    flagButton* makeTagButton(const QuizFlagModel& tag);
    void removeAllSubviews();
    // Builds the buttons of the tags near sight; those far from it go.
    void fillNearSight();

    std::vector<QuizFlagModel> flagArray_;
    std::optional<QuizFlagModel> quizFlagM_;
    QPointer<ui::Button> chooseBtn_;
    bool isChange_ = false;
    std::vector<ui::Rect> tagFrames_;                // of the list display
    std::map<int, QPointer<flagButton>> shownTags_;  // by offer index
    bool unseen_ = false;                            // the last fill found no sight
    ui::ScrollFollower follower_;
};
