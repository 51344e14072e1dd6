/*
 * Builds the question card. The constructor creates a white card inside the clear content view,
 * with its picture and labels. showQuestion fills them from a model, and layoutSubviews places the
 * card, picture, title and counts from the content view's size.
 */
#include "features/mine/QuestionCardCell.h"

#include "common/Extensions.h"
#include "features/mine/TaDeLists.h"

namespace questioncard {

ui::Label* addLabel(ui::View* card, double size, const ui::Color& color)
{
    auto* l = new ui::Label();
    l->setFont(ui::Font::systemFont(size));
    l->setTextColor(color);
    card->addSubview(l);
    return l;
}

ui::ImageView* addPicture(ui::View* card)
{
    auto* i = new ui::ImageView();
    i->setContentMode(ui::ContentMode::ScaleAspectFill);
    i->setClipsToBounds(true);
    card->addSubview(i);
    return i;
}

void loadPicture(ui::ImageView* view, const QString& address)
{
    // An empty address gives an empty QUrl rather than one built from nothing.
    view->setImageWithURL(address.isEmpty() ? QUrl() : PictureAddress::url(address),
                          ui::Image::named(QStringLiteral("placehoderImage")));
}

}  // namespace questioncard

QuestionCardCell::QuestionCardCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    setBackgroundColor(ui::Color::clearColor());
    contentView()->setBackgroundColor(ui::Color::clearColor());
    auto* card = new ui::View();
    card->setBackgroundColor(ui::Color::whiteColor());
    contentView()->addSubview(card);
    card_ = card;
    icon_ = questioncard::addPicture(card);
    title_ = questioncard::addLabel(card, 16, ui::Color::blackColor());
    title_->setNumberOfLines(2);
    counts_ = questioncard::addLabel(card, 13, ui::Color::grayColor());
    time_ = questioncard::addLabel(card, 13, ui::Color::grayColor());
}

void QuestionCardCell::showQuestion(const TaDeTiWenModel* question)
{
    // A null question reads from a default-built model, so every label is still reset on a reused
    // cell.
    const TaDeTiWenModel empty;
    const TaDeTiWenModel& q = question ? *question : empty;
    questioncard::loadPicture(icon_, q.qimage);
    title_->setText(q.qtitle);
    counts_->setText(QStringLiteral("%1人关注,%2人回答").arg(q.focused_count, q.answer_count));
    time_->setText(q.qtime());
}

double QuestionCardCell::textX() const { return icon_->frame().maxX() + 10; }

void QuestionCardCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    const double h = contentView()->height();
    // With a 320 by 120 content view, the card is 320 by 110 at y 10. The texts start at x 140 and
    // get 170 points: the title has two lines in 50, and the counts sit at y 70.
    card_->setFrame(ui::Rect(0, 10, w, h - 10));
    icon_->setFrame(ui::Rect(10, 10, 120, 90));
    const double x = textX();
    title_->setFrame(ui::Rect(x, 10, w - x - 10, 50));
    counts_->setFrame(ui::Rect(x, 70, w - x - 10, 20));
}
