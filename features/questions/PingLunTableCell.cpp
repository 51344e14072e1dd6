/*
 * Builds a reply row's avatar and three labels once. Each set then places them at the frames the
 * frame model works out and fills them from its reply. The avatar image arrives later, so its
 * completion holds only a guarded pointer to the view.
 */
#include "features/questions/PingLunTableCell.h"

#include "common/Extensions.h"

#include <QUrl>

PingLunTableCell::PingLunTableCell(ui::TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(style, reuseIdentifier, parent)
{
    iconImage_ = new ui::ImageView(contentView());
    auto label = [this](double size) {
        auto* l = new ui::Label(contentView());
        l->setFont(ui::Font::systemFont(size));
        return l;
    };
    nameLabel_ = label(14);
    timeLabel_ = label(12);
    contentLabel_ = label(12);
    // Zero lines lets the reply text wrap over as many lines as its frame's height holds.
    contentLabel_->setNumberOfLines(0);
}

void PingLunTableCell::setPingLunFrameM(const PingLunFrameModelPtr& frame)
{
    // A null frame or reply is still stored, but the views keep whatever they showed before.
    pingLunFrameM_ = frame;
    if (!frame || !frame->pingLunM())
        return;
    const PingLunModel& r = *frame->pingLunM();
    iconImage_->setFrame(frame->iconImageF());
    const ui::Image placeholder =
        ImageTool::imageWithImage(ui::Image::named(QStringLiteral("placehoderImage")), 0, ui::Color::redColor());
    // If the cell is gone when the download ends, the guarded pointer is null and nothing happens;
    // a download error leaves the placeholder in place.
    QPointer<ui::ImageView> icon = iconImage_;
    iconImage_->setImageWithURL(QUrl(r.userimage), placeholder,
                                [icon](const ui::Image& image, const QString& error, const QUrl&) {
                                    if (icon && error.isEmpty())
                                        icon->setImage(ImageTool::imageWithImage(image, 1, ui::Color::redColor()));
                                });
    nameLabel_->setText(r.username);
    nameLabel_->setFrame(frame->nameLabelF());
    timeLabel_->setText(r.replaytime());
    timeLabel_->setFrame(frame->timeLabelF());
    contentLabel_->setText(r.replay);
    contentLabel_->setFrame(frame->contentLabelF());
}
