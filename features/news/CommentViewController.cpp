/*
 * Runs the new-comment form. viewDidLoad builds the bar items and the text view, and
 * updateSendItem enables "评论" only when nothing is in flight and there is text. send posts the
 * wrapped text, and replied or failed settle the request. sending_ is the shared state: send sets
 * it, replied or failed clear it, and it blocks a second send in between.
 */
#include "features/news/CommentViewController.h"

#include "common/AccountModel.h"
#include "common/KeyboardFit.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Typed.h"

#include <QDebug>

CommentViewController::CommentViewController() = default;

CommentViewController::~CommentViewController() = default;

void CommentViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(QStringLiteral("新评论"));
    navigationItem()->setLeftBarButtonItem(
        ui::BarButtonItem::withTitle(QStringLiteral("取消"), ui::guard(this, &CommentViewController::cancel)));
    // Kept so updateSendItem can enable and disable it later.
    sendItem_ = ui::BarButtonItem::withTitle(QStringLiteral("评论"), ui::guard(this, &CommentViewController::send));
    navigationItem()->setRightBarButtonItem(sendItem_);

    // The text starts below the navigation bar, which would cover its first lines.
    const ui::Rect b = view()->bounds();
    textView_ = new VLTextView(ui::Rect(0, ui::NavigationBar::kHeight, b.width, b.height - ui::NavigationBar::kHeight));
    fitAboveKeyboard(textView_);  // the text being written stays above the keyboard
    textView_->setFont(ui::Font::systemFont(14));
    textView_->setPlaceholder(QStringLiteral("在此输入评论内容..."));
    textView_->setMaximumLength(500);
    textView_->setCutNotice(QStringLiteral("评论最长500字，超出部分已截去"));
    textView_->setDelegate(weakSelf(this));
    view()->addSubview(textView_);
    // The text starts empty, so this disables sending at first.
    updateSendItem();
}

void CommentViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The keyboard comes up on each appearance.
    textView_->becomeFirstResponder();
    updateSendItem();
}

void CommentViewController::textViewDidChange(ui::TextView*) { updateSendItem(); }

void CommentViewController::updateSendItem()
{
    // sendItem_ and textView_ exist only after viewDidLoad, so an earlier call does nothing.
    if (sendItem_)
        sendItem_->setEnabled(!sending_ && textView_ && !ui::nothingTyped(textView_->text()));
}

void CommentViewController::cancel() { dismissViewControllerAnimated(true); }

void CommentViewController::send()
{
    // A tap while a request is out, or with empty text, is ignored.
    if (sending_ || ui::nothingTyped(textView_->text()))
        return;
    auto account = AccountModel::storedAccount();
    // The uid is empty when no account is stored. The content is escaped and wrapped the same way
    // CommentModel::stripSpan later undoes.
    const QJsonObject body{{QStringLiteral("news_id"), id_},
                           {QStringLiteral("uid"), account ? account->uid() : QString()},
                           {QStringLiteral("content"), CommentModel::wrapInSpan(textView_->text())}};
    // Set before the request, so the button turns off while the progress mask shows.
    sending_ = true;
    updateSendItem();
    ui::ProgressHUD::showWithMask();
    requests_->POST(pf::mainApiURL(QStringLiteral("News"), QStringLiteral("addCommentjk")), body,
                    ui::guard(this, &CommentViewController::replied),
                    ui::guard(this, [](CommentViewController* self, const pf::HTTPError& e) {
                        qDebug() << "comment failed:" << e.message;
                        self->failed();
                    }));
}

void CommentViewController::replied(const QJsonValue& reply)
{
    // A reply that is not an object becomes an empty object, so it has no comment_id and ends in
    // failed.
    auto comment = CommentModel::fromJson(reply.toObject());
    // Only a stored comment comes back with its id.
    if (comment->comment_id.isEmpty()) {
        failed();
        return;
    }
    sending_ = false;
    ui::ProgressHUD::dismiss();
    auto self = shared_from_this();  // alive through the dismissal and the post
    dismissViewControllerAnimated(true);
    // Posted with no sender. Listeners read the new comment from "comment".
    pf::NotificationCenter::defaultCenter().postNotificationName(
        QLatin1String(kSendTextNotification), QVariant::fromValue<QObject*>(nullptr),
        {{QStringLiteral("comment"), QVariant::fromValue(comment)}});
}

void CommentViewController::failed()
{
    // The text view keeps its text, and updateSendItem re-enables sending for a retry.
    sending_ = false;
    ui::ProgressHUD::showError(QStringLiteral("评论失败"));
    updateSendItem();
}
