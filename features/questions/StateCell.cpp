/*
 * Builds a question row's views once, all inside one white originalView_, and fills them from a
 * StateFrameModel. Texts and colours come from the item, and every frame comes from the model, so
 * a reused cell needs only setStateFrameM. The question label draws the model's own text layout
 * instead of measuring again. Tag taps go to a weak delegate along with the row's frame model, and
 * setFrame trims 10 points off the top of whatever frame the table gives.
 */
#include "features/questions/StateCell.h"

#include "features/questions/StatePotoListView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Label.h"

StateCell::StateCell(ui::TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(style, reuseIdentifier, parent)
{
    originalView_ = new ui::View;
    originalView_->setBackgroundColor(ui::Color::whiteColor());
    contentView()->addSubview(originalView_);

    // This makes a label with the given font size and alignment inside originalView_; text and
    // frame come later from the model.
    auto label = [this](double size, ui::TextAlignment alignment) {
        auto* l = new ui::Label;
        l->setFont(ui::Font::systemFont(size));
        l->setTextAlignment(alignment);
        originalView_->addSubview(l);
        return l;
    };
    fromLabel_ = label(13, ui::TextAlignment::Center);

    flagButton_ = new ui::Button(ui::ButtonType::Custom);
    flagButton_->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
    flagButton_->titleLabel()->setFont(ui::Font::systemFont(13));
    flagButton_->setCornerRadius(7);
    flagButton_->setBorderWidth(1);
    flagButton_->setBorderColor(ui::Color::redColor());
    flagButton_->setClipsToBounds(true);
    flagButton_->addTarget(ui::guard(this, &StateCell::clickFlagButton));
    originalView_->addSubview(flagButton_);

    timeLabel_ = label(12, ui::TextAlignment::Center);
    indicateLabel_ = label(13, ui::TextAlignment::Center);
    // Zero lines lets the count box show its two lines, the count and the word below it.
    indicateLabel_->setNumberOfLines(0);
    questionLabel_ = label(16, ui::TextAlignment::Left);
    questionLabel_->setNumberOfLines(0);

    photosView_ = new StatePotoListView;
    originalView_->addSubview(photosView_);
}

// No answers gives red whatever the flag says. With answers, solved gives pale green and unsolved
// gives orange. For example, count 0 with solved true is red.
ui::Color StateCell::indicateColor(long long count, bool solved)
{
    if (count == 0)
        return ui::Color::rgb(225, 77, 62);
    return solved ? ui::Color::rgb(215, 236, 203) : ui::Color::orangeColor();
}

// The count parsed from answer_number decides the word, but the raw text is what gets shown. So
// "3" solved gives "3\n解决", and "abc" gives count 0 and "abc\n回答".
QString StateCell::indicateText(const QString& answerNumber, long long count, bool solved)
{
    const bool showsSolved = count != 0 && solved;
    return QStringLiteral("%1\n%2").arg(answerNumber, showsSolved ? QStringLiteral("解决") : QStringLiteral("回答"));
}

void StateCell::setStateFrameM(const StateFrameModelPtr& frame)
{
    // A null model, or one without an item, is stored but leaves the views showing what they had.
    stateFrameM_ = frame;
    if (!frame || !frame->stateM())
        return;
    const StateModel& item = *frame->stateM();

    // The first frame read lays the whole row out; later reads return the stored frames.
    originalView_->setFrame(frame->originalViewF());
    fromLabel_->setText(QStringLiteral("来自:"));
    fromLabel_->setFrame(frame->fromLabelF());
    flagButton_->setTitle(item.topic_name, ui::ControlStateNormal);
    flagButton_->setFrame(frame->flagButtonF());
    timeLabel_->setText(item.created());
    timeLabel_->setFrame(frame->timeLabelF());

    const long long count = item.answerCount();
    indicateLabel_->setBackgroundColor(indicateColor(count, item.issolved));
    indicateLabel_->setText(indicateText(item.answer_number, count, item.issolved));
    indicateLabel_->setFrame(frame->indicateLabelF());

    // The label takes the same layout the model measured, so the text is not laid out twice.
    questionLabel_->setTextLayout(frame->questionLayout());
    questionLabel_->setFrame(frame->questionLabelF());

    const QStringList photos = item.photoList();
    // A hidden grid keeps its old frame and tiles; only a row with pictures sets them.
    photosView_->setHidden(photos.isEmpty());
    if (!photos.isEmpty()) {
        photosView_->setPhotoArr(photos);
        photosView_->setFrame(frame->photosViewF());
    }
}

void StateCell::setFrame(const ui::Rect& frame)
{
    // With y 100 and height 110, the cell gets y 110 and height 100. cellHeight adds these 10
    // points back, so the row's content keeps its full height.
    ui::TableViewCell::setFrame({frame.x, frame.y + 10, frame.width, frame.height - 10});
}

void StateCell::clickFlagButton()
{
    // Once the delegate is gone, a tap does nothing.
    if (auto d = delegate_.lock())
        d->stateCell(this, stateFrameM_);
}
