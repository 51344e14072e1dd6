#pragma once
// The activity feed's row: "来自<user>问题" or "来自<user>回答", the time, the question's
// first picture and title, the answer, likes, adoption and replies.

#include "features/questions/DongTaiModel.h"
#include "features/questions/NoticeCells.h"

class DongTaiCell : public AnswerRowCell {
public:
    static constexpr const char* kReuseIdentifier = "DongTaiCell";
    // A row of a one-line answer: rows are measured only as they come near the screen.
    static constexpr double kEstimatedHeight = 160;

    DongTaiCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                const QString& id = QString::fromLatin1(kReuseIdentifier), QWidget* parent = nullptr)
        : AnswerRowCell(style, id, parent)
    { }
    const DongTaiModelPtr& dongTaiM() const { return dongTaiM_; }
    void setDongTaiM(const DongTaiModelPtr& m);

private:
    DongTaiModelPtr dongTaiM_;
};
