/*
 * A matched contact's row, where the button's title drives what a tap does. setMobilePeopleM
 * stores the model and loads the avatar. showState picks the button title, button color and detail
 * text from the model's invited, isfriend and requested fields, and inviteButton branches on
 * whatever title is showing. An invitation is marked on the shared model before its SMS request
 * goes out, so a redrawn row keeps showing it; a failed request clears the mark again. Adding a
 * friend is handed to onAdd_.
 */
#include "features/chat/MobilePeopleCell.h"

#include "common/Extensions.h"
#include "platform/net/APIURL.h"
#include "platform/ui/ProgressHUD.h"

namespace {

const QString kInvite = QStringLiteral("去邀请Ta");
const QString kAdd = QStringLiteral("添加");
const QString kAdded = QStringLiteral("已添加");
const QString kInvited = QStringLiteral("已邀请");
const QString kRequested = QStringLiteral("已发送");
constexpr ui::Color kInviteColor = ui::Color::rgb(255, 163, 175);
constexpr ui::Color kAddColor = ui::Color::rgb(219, 232, 176);
constexpr ui::Color kDoneColor = ui::Color::rgb(237, 236, 223);

}  // namespace

MobilePeopleCell::MobilePeopleCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    icon_ = new ui::ImageView(ui::Rect(10, 5, 40, 40));
    icon_->setContentMode(ui::ContentMode::ScaleAspectFill);
    name_ = new ui::Label();
    name_->setFont(ui::Font::systemFont(15));
    detail_ = new ui::Label();
    detail_->setFont(ui::Font::systemFont(12));
    detail_->setTextColor(ui::Color::rgb(140, 140, 140));
    button_ = new ui::Button(ui::ButtonType::Custom);
    button_->titleLabel()->setFont(ui::Font::systemFont(13));
    button_->setTitleColor(ui::Color::rgb(80, 80, 80));
    button_->setCornerRadius(4);
    button_->addTarget([this] { inviteButton(); });
    contentView()->addSubview(icon_);
    contentView()->addSubview(name_);
    contentView()->addSubview(detail_);
    contentView()->addSubview(button_);
    setSeparatorInset(ui::EdgeInsets(0, 60, 0, 0));
}

void MobilePeopleCell::setMobilePeopleM(std::shared_ptr<MobilePeopleModel> m)
{
    model_ = std::move(m);
    const ui::Color red = ui::Color::rgb(255, 59, 48);
    // The placeholder and any downloaded avatar both pass through the same ImageTool call with 0
    // and red, so they come out alike.
    const ui::Image placeholder =
        ImageTool::imageWithImage(ui::Image::named(QStringLiteral("placehoderImage")), 0, red);
    if (model_ && !model_->image.isEmpty())
        icon_->setImageWithURL(PictureAddress::url(model_->image), placeholder,
                               [this, red](const ui::Image& img, const QString& error, const QUrl&) {
                                   // The downloaded image is used only when there is no error and
                                   // the image is not null; otherwise the placeholder stays.
                                   if (error.isEmpty() && !img.isNull())
                                       icon_->setImage(ImageTool::imageWithImage(img, 0, red));
                               });
    else
        icon_->setImage(placeholder);
    // With no model the name is cleared, but showState returns at once, so the button and detail
    // keep whatever the previous model set.
    name_->setText(model_ ? model_->phonename : QString());
    showState();
}

void MobilePeopleCell::showState()
{
    if (!model_)
        return;
    // The order of checks matters. invited comes first, so an invited contact shows 已邀请 whatever
    // isfriend says. requested counts only when isfriend is "1": for example, isfriend "1" with
    // requested true shows 已发送, and with requested false shows 添加.
    if (model_->invited) {
        button_->setTitle(kInvited);
        button_->setBackgroundColor(kDoneColor);
        detail_->setText(QStringLiteral("Ta还没有注册Verdalo帐号哦！"));
    } else if (model_->isfriend == QLatin1String("0")) {
        button_->setTitle(kInvite);
        button_->setBackgroundColor(kInviteColor);
        detail_->setText(QStringLiteral("Ta还没有注册Verdalo帐号哦！"));
    } else if (model_->isfriend == QLatin1String("1") && model_->requested) {
        button_->setTitle(kRequested);
        button_->setBackgroundColor(kDoneColor);
        detail_->setText(model_->vlname);
    } else if (model_->isfriend == QLatin1String("1")) {
        button_->setTitle(kAdd);
        button_->setBackgroundColor(kAddColor);
        detail_->setText(model_->vlname);
    } else if (model_->isfriend == QLatin1String("2")) {
        button_->setTitle(kAdded);
        button_->setBackgroundColor(kDoneColor);
        detail_->setText(model_->vlname);
    }
    // Any other state leaves the row as it was.
}

void MobilePeopleCell::inviteButton()
{
    // The tap is decided by the title, not by the model, so it depends on showState having set the
    // title. 已添加 and 已邀请 both show the same waiting message.
    const QString title = button_->currentTitle();
    if (title == kAdd) {
        if (model_ && onAdd_)
            onAdd_(*model_);
    } else if (title == kRequested) {
        ui::ProgressHUD::showInfo(QStringLiteral("已发送好友请求，请耐心等候！"));
    } else if (title == kAdded || title == kInvited) {
        ui::ProgressHUD::showInfo(QStringLiteral("已邀请Ta，请耐心等候！"));
    } else if (title == kInvite) {
        ui::ProgressHUD::showInfo(QStringLiteral("已邀请Ta，请耐心等候！"));
        if (!model_)
            return;
        // The model is marked before the request is sent, so the row shows 已邀请 at once and a
        // second tap only gets the info message.
        model_->invited = true;
        showState();
        // The reply says nothing the row shows; a failure gives the invitation back.
        auto record = model_;
        // record keeps the model alive for the failure handler. The flag on record is always
        // reset, but the row redraws only if it still shows that same model, so a cell reused for
        // another contact stays as it is. A successful reply does nothing.
        requests_->POST(
            pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("sendSMSjk")),
            QJsonObject{{"phone", model_->tel}, {"type", "invite"}}, [](const QJsonValue&) {},
            [this, record](const pf::HTTPError&) {
                record->invited = false;
                if (model_ == record)
                    showState();
                ui::ProgressHUD::showError(QStringLiteral("邀请失败!"));
            });
    }
}

void MobilePeopleCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    // Name and detail start at x 60, matching the separator inset. The button is 72 wide and spans
    // w-82 to w-10, and the text width of w-150 ends at w-90, leaving 8 points before the button.
    const double w = contentView()->width();
    name_->setFrame(ui::Rect(60, 6, w - 150, 20));
    detail_->setFrame(ui::Rect(60, 27, w - 150, 17));
    button_->setFrame(ui::Rect(w - 82, 12, 72, 26));
}
