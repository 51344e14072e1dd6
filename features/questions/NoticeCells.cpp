/*
 * Builds and lays out the table rows of the notice lists. Each row constructor creates its
 * subviews once through the shared addLabel and addImage helpers. A setter stores the record and
 * copies its fields into those views, and layoutSubviews places the views at fixed offsets from
 * the content width. AnswerRowCell and YaoQingQuestionCell cut 10 points off the top of the frame
 * they are given, and MarkedNoticeCell places a mark view that its subclass creates. The row
 * heights computed by the records' cellHeight follow the offsets used here, so the two must change
 * together.
 */
#include "features/questions/NoticeCells.h"

#include "common/Extensions.h"

#include <QUrl>

namespace {

// Ground of the title label that stands in for a missing question picture in showPictureOrTitle.
const ui::Color kTitleGround = ui::Color::rgb(255, 163, 175);

// Layouts place right-hand views from this width; for example, W - 110 with width 100 ends 10
// points short of the right edge.
double contentWidth(const ui::TableViewCell* cell) { return cell->contentView()->width(); }

}  // namespace

// ---- shared ---------------------------------------------------------------------------

ui::Label* NoticeCell::addLabel(double fontSize, int lines)
{
    // The label is parented to the content view. The line count is passed straight through:
    // callers use 1 (the default), 2, and 0 for the texts that wrap.
    auto* l = new ui::Label(contentView());
    l->setFont(ui::Font::systemFont(fontSize));
    l->setNumberOfLines(lines);
    return l;
}

ui::ImageView* NoticeCell::addImage(double cornerRadius)
{
    auto* v = new ui::ImageView(contentView());
    // Aspect fill can draw past the frame, so the view is clipped below. The radius is applied
    // only when positive; 40 on an 80x80 frame gives a circle.
    v->setContentMode(ui::ContentMode::ScaleAspectFill);
    if (cornerRadius > 0)
        v->setCornerRadius(cornerRadius);
    v->setClipsToBounds(true);
    return v;
}

void NoticeCell::loadPicture(ui::ImageView* view, const QString& address)
{
    // Every picture in these rows goes through here, so all of them share one placeholder image.
    view->setImageWithURL(QUrl(address), ui::Image::named(QStringLiteral("placehoderImage")));
}

void NoticeCell::showPictureOrTitle(ui::ImageView* picture, ui::Label* title, const NoticeRecord& r, bool shown)
{
    // Exactly one of the two views is visible, because a reused cell may arrive with either one
    // shown for its last record.
    picture->setHidden(!shown);
    title->setHidden(shown);
    if (shown) {
        loadPicture(picture, r.qimage().value_or(QString()));
        return;
    }
    // Stops any load still pending for the picture view, which stays hidden from here on.
    picture->cancelImageLoad();
    title->setText(r.qtitle);
    title->setBackgroundColor(kTitleGround);
}

// ---- rows about an answer --------------------------------------------------------------

AnswerRowCell::AnswerRowCell(ui::TableViewCellStyle style, const QString& id, QWidget* parent)
    : NoticeCell(style, id, parent)
{
    // Grey ground behind the whole row: fillRow sets its colour and layoutSubviews sizes it to the
    // content bounds.
    bgView = new ui::View(contentView());
    userNameLab = addLabel(14);
    timeLab = addLabel(12);
    timeLab->setTextColor(ui::Color::grayColor());
    timeLab->setTextAlignment(ui::TextAlignment::Right);
    iconImage = addImage();
    titleLab = addLabel(15, 2);
    answerLab = addLabel(14, 0);
    voteImage = addImage();
    // The vote and adoption marks keep their aspect inside small fixed frames rather than filling
    // them.
    voteImage->setContentMode(ui::ContentMode::ScaleAspectFit);
    votecountLab = addLabel(12);
    adoptImage = addImage();
    adoptImage->setContentMode(ui::ContentMode::ScaleAspectFit);
    // The adoption picture is set once here; fillRow only hides or shows it.
    adoptImage->setImage(ui::Image::named(QStringLiteral("caina")));
    replycountLab = addLabel(12);
    replycountLab->setTextAlignment(ui::TextAlignment::Right);
}

void AnswerRowCell::fillRow(const AnswerRow& row)
{
    bgView->setBackgroundColor(ui::Color::rgb(240, 240, 240));
    userNameLab->setText(row.who);
    timeLab->setText(row.time);
    loadPicture(iconImage, row.picture);
    titleLab->setText(row.title);
    answerLab->setText(row.answer);
    voteImage->setImage(
        ui::Image::named(row.liked ? QStringLiteral("timeline_like_select") : QStringLiteral("timeline_like")));
    votecountLab->setText(row.votecount);
    // Hidden rather than removed, so the picture set in the constructor is still there for the
    // next adopted answer.
    adoptImage->setHidden(!row.adopted);
    replycountLab->setText(QStringLiteral("%1条回复").arg(row.replycount));
    // Layout is requested because the answer's wrapped height, and so the position of the bottom
    // line, depends on the new text.
    setNeedsLayout();
}

void AnswerRowCell::setFrame(const ui::Rect& frame)
{
    // For example, a 160-high frame at y 0 becomes 150 high at y 10.
    NoticeCell::setFrame({frame.x, frame.y + 10, frame.width, frame.height - 10});
}

void AnswerRowCell::layoutSubviews()
{
    NoticeCell::layoutSubviews();
    const double W = contentWidth(this);
    bgView->setFrame(contentView()->bounds());
    // With W 375, the name spans 10..255 and the time 265..365, and the two-line title sits beside
    // the 50x50 icon from x 70.
    userNameLab->setFrame({10, 10, W - 130, 20});
    timeLab->setFrame({W - 110, 10, 100, 20});
    iconImage->setFrame({10, 40, 50, 50});
    titleLab->setFrame({70, 40, W - 80, 50});
    // Measured with the same 14-point font and W - 20 width as the label, so the frame fits the
    // wrapped answer. GuanZhuQuestionModel::cellHeight measures the same text at the screen width
    // minus 20.
    const double answerH = StringExtension::sizeWithFont(answerLab->text(), ui::Font::systemFont(14), W - 20).height;
    answerLab->setFrame({10, 100, W - 20, answerH});
    // The bottom line starts 5 below the answer; an answerH of 34 gives y 139. The 16-point icons
    // sit at y + 2 to centre them on the 20-high labels. The line ends at 125 + answerH.
    const double y = 100 + answerH + 5;
    voteImage->setFrame({10, y + 2, 16, 16});
    votecountLab->setFrame({30, y, 50, 20});
    adoptImage->setFrame({90, y + 2, 50, 15});
    replycountLab->setFrame({W - 110, y, 100, 20});
}

// ---- followed questions -----------------------------------------------------------------

void GuanZhuQuestionCell::setGuanZhuM(const std::shared_ptr<GuanZhuQuestionModel>& m)
{
    // The record is kept even when null, so guanZhuM() reads back what was set; on null the views
    // keep their old contents.
    guanZhuM_ = m;
    if (!m)
        return;
    // Maps the record onto the shared answer row. The first line names the answerer, and the
    // picture is the first of the question's addresses, or empty when there is none.
    fillRow({QStringLiteral("%1回答了该问题").arg(m->username), m->time(), m->qimage().value_or(QString()), m->qtitle,
             m->answer, m->isvote, m->votecount, m->isadopt, m->replycount});
}

// ---- invitations ------------------------------------------------------------------------

YaoQingQuestionCell::YaoQingQuestionCell(ui::TableViewCellStyle style, const QString& id, QWidget* parent)
    : NoticeCell(style, id, parent)
{
    // Grey strip behind the question part of the row (y 55..105), separate from the cell's own
    // ground.
    bgView = new ui::View(contentView());
    // Round avatar: a 40x40 frame with radius 20.
    iconImage = addImage(20);
    nameLabel = addLabel(15);
    timeLabel = addLabel(12);
    timeLabel->setTextColor(ui::Color::grayColor());
    timeLabel->setTextAlignment(ui::TextAlignment::Right);
    iconPicture = addImage();
    titleLab = addLabel(14, 2);
}

void YaoQingQuestionCell::setYaoQingM(const std::shared_ptr<YaoQingQuestionModel>& m)
{
    yaoQingM_ = m;
    if (!m)
        return;
    bgView->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    loadPicture(iconImage, m->userimage);
    nameLabel->setText(m->username);
    timeLabel->setText(m->time());
    // Unlike the reply and marked rows, this row always loads into the picture view and has no
    // title fallback; an absent qimage loads an empty address.
    loadPicture(iconPicture, m->qimage().value_or(QString()));
    titleLab->setText(m->qtitle);
}

void YaoQingQuestionCell::setFrame(const ui::Rect& frame)
{
    NoticeCell::setFrame({frame.x, frame.y + 10, frame.width, frame.height - 10});
}

void YaoQingQuestionCell::layoutSubviews()
{
    NoticeCell::layoutSubviews();
    const double W = contentWidth(this);
    // The kind's 120-point row minus the 10-point band leaves 110. The avatar and name sit on top,
    // and the strip below holds the picture inset 5 points with the title from x 65.
    iconImage->setFrame({10, 8, 40, 40});
    nameLabel->setFrame({60, 18, W - 170, 20});
    timeLabel->setFrame({W - 110, 18, 100, 20});
    bgView->setFrame({10, 55, W - 20, 50});
    iconPicture->setFrame({15, 60, 40, 40});
    titleLab->setFrame({65, 55, W - 80, 50});
}

// ---- replies ----------------------------------------------------------------------------

HuiFuQuestionCell::HuiFuQuestionCell(ui::TableViewCellStyle style, const QString& id, QWidget* parent)
    : NoticeCell(style, id, parent)
{
    // Round avatar (80x80 frame, radius 40) on the left. The question picture and the centred
    // title share the right-hand square, and showPictureOrTitle keeps only one of them visible.
    iconImage = addImage(40);
    iconPicture = addImage();
    nameLabel = addLabel(15);
    replyLabel = addLabel(15, 0);
    replytime = addLabel(12);
    replytime->setTextColor(ui::Color::grayColor());
    titleLab = addLabel(13, 0);
    titleLab->setTextAlignment(ui::TextAlignment::Center);
}

void HuiFuQuestionCell::setHuiFuM(const std::shared_ptr<HuiFuQuestionModel>& m)
{
    huiFuM_ = m;
    if (!m)
        return;
    loadPicture(iconImage, m->userimage);
    // An empty address has no picture to show: the title stands in for it.
    showPictureOrTitle(iconPicture, titleLab, *m, !m->qimage().value_or(QString()).isEmpty());
    nameLabel->setText(m->username);
    replyLabel->setText(m->reply);
    replytime->setText(m->replytime());
    // Needed because layoutSubviews sizes the name and the reply from the stored record, not from
    // the labels.
    setNeedsLayout();
}

void HuiFuQuestionCell::layoutSubviews()
{
    NoticeCell::layoutSubviews();
    const double W = contentWidth(this);
    const ui::Font font = ui::Font::systemFont(15);
    const QString name = huiFuM_ ? huiFuM_->username : QString();
    const QString reply = huiFuM_ ? huiFuM_->reply : QString();
    // Mirrors HuiFuQuestionModel::cellHeight: the time label sits at 10 + n + 5 + r + 5 with
    // height n, so its bottom is 2n + r + 20.
    const double n = StringExtension::sizeWithFont(name, font).height;
    // The reply wraps at W - 200, the text column between the left avatar (ending at 90) and the
    // right square (starting at W - 90), with 10-point gaps.
    const double r = StringExtension::sizeWithFont(reply, font, W - 200).height;
    iconImage->setFrame({10, 10, 80, 80});
    nameLabel->setFrame({100, 10, W - 200, n});
    replyLabel->setFrame({100, 10 + n + 5, W - 200, r});
    replytime->setFrame({100, 10 + n + 5 + r + 5, W - 200, n});
    iconPicture->setFrame({W - 90, 10, 80, 80});
    titleLab->setFrame({W - 90, 10, 80, 80});
}

// ---- agreements and adoptions -------------------------------------------------------------

MarkedNoticeCell::MarkedNoticeCell(ui::TableViewCellStyle style, const QString& id, QWidget* parent, ui::View* mark)
    : NoticeCell(style, id, parent), mark_(mark)
{
    iconImage = addImage(40);
    nameLabel = addLabel(15);
    // The subclass creates the mark with its own size; this class adds it and places it between
    // the name and the time.
    contentView()->addSubview(mark);
    timeLabel = addLabel(12);
    timeLabel->setTextColor(ui::Color::grayColor());
    iconPicture = addImage();
    titleLab = addLabel(13, 0);
    titleLab->setTextAlignment(ui::TextAlignment::Center);
}

void MarkedNoticeCell::fillRow(const NoticeRecord& r)
{
    loadPicture(iconImage, r.userimage);
    nameLabel->setText(r.username);
    timeLabel->setText(r.time());
    // A stricter test than HuiFuQuestionCell's non-empty check: an address that is present but
    // does not start with "http" shows the title here.
    showPictureOrTitle(iconPicture, titleLab, r, r.qimage().value_or(QString()).startsWith(QLatin1String("http")));
}

void MarkedNoticeCell::layoutSubviews()
{
    NoticeCell::layoutSubviews();
    const double W = contentWidth(this);
    iconImage->setFrame({10, 10, 80, 80});
    nameLabel->setFrame({100, 12, W - 200, 20});
    // Keeps the mark's own size. At y 39, a 22-high button ends at 61, between the name (12..32)
    // and the time (66..86).
    mark_->setFrame({100, 39, mark_->width(), mark_->height()});
    timeLabel->setFrame({100, 66, W - 200, 20});
    iconPicture->setFrame({W - 90, 10, 80, 80});
    titleLab->setFrame({W - 90, 10, 80, 80});
}

TongYiQuestionCell::TongYiQuestionCell(ui::TableViewCellStyle style, const QString& id, QWidget* parent)
    : TongYiQuestionCell(style, id, parent, new ui::Button(ui::Rect(0, 0, 80, 22)))
{ }

TongYiQuestionCell::TongYiQuestionCell(ui::TableViewCellStyle style, const QString& id, QWidget* parent,
                                       ui::Button* vote)
    : MarkedNoticeCell(style, id, parent, vote), voteButton(vote)
{
    voteButton->titleLabel()->setFont(ui::Font::systemFont(13));
}

void TongYiQuestionCell::setTongYiM(const std::shared_ptr<TongYiQuestionModel>& m)
{
    tongYiM_ = m;
    if (!m)
        return;
    fillRow(*m);
    // The button's picture, title and colour are the same for every record; each record only
    // refills the shared fields.
    voteButton->setImage(ui::Image::named(QStringLiteral("timeline_like_select")), ui::ControlStateNormal);
    voteButton->setTitle(QStringLiteral("赞了我"), ui::ControlStateNormal);
    voteButton->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
}

CaiNaQuestionCell::CaiNaQuestionCell(ui::TableViewCellStyle style, const QString& id, QWidget* parent)
    : CaiNaQuestionCell(style, id, parent, new ui::ImageView(ui::Rect(0, 0, 50, 15)))
{ }

CaiNaQuestionCell::CaiNaQuestionCell(ui::TableViewCellStyle style, const QString& id, QWidget* parent,
                                     ui::ImageView* adopt)
    : MarkedNoticeCell(style, id, parent, adopt), adoptImage(adopt)
{
    adoptImage->setContentMode(ui::ContentMode::ScaleAspectFit);
}

void CaiNaQuestionCell::setCaiNaM(const std::shared_ptr<CaiNaQuestionModel>& m)
{
    caiNaM_ = m;
    if (!m)
        return;
    fillRow(*m);
    adoptImage->setImage(ui::Image::named(QStringLiteral("caina")));
}
