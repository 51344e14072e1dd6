/*
 * Runs the feedback form. viewDidLoad builds the "取消" and "提交" bar items and a text view limited
 * to 500 characters. Each text change calls updateSend, which enables "提交" only when something is
 * typed and no send is in flight. send sets sending_ before it posts the user id and the text, so
 * a second tap returns early. An "ok" message closes the form; any other reply, or an HTTP error,
 * goes to failed, which clears the flag and enables the button again.
 */
#include "features/mine/IdeaViewController.h"

#include "common/AccountModel.h"
#include "common/KeyboardFit.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Typed.h"

namespace {
// The text starts at the list rows' left inset.
constexpr double kFeedbackInset = 15;
}  // namespace

IdeaViewController::~IdeaViewController() = default;

void IdeaViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(QStringLiteral("意见反馈"));
    navigationItem()->setLeftBarButtonItem(
        ui::BarButtonItem::withTitle(QStringLiteral("取消"), ui::guard(this, &IdeaViewController::cancel)));
    sendItem_ = ui::BarButtonItem::withTitle(QStringLiteral("提交"), ui::guard(this, &IdeaViewController::send));
    navigationItem()->setRightBarButtonItem(sendItem_);
    // The whole view under the bar: the text view does not scroll its text clear of it.
    const ui::Rect b = view()->bounds();
    // The text is inset 15 on each side, so on a 375-wide view it is 345 wide. Its top sits at the
    // navigation bar's height.
    textView_ = new VLTextView(ui::Rect(kFeedbackInset, ui::NavigationBar::kHeight, b.width - 2 * kFeedbackInset,
                                        b.height - ui::NavigationBar::kHeight));
    fitAboveKeyboard(textView_);  // the text being written stays above the keyboard
    textView_->setFont(ui::Font::systemFont(14));
    textView_->setPlaceholder(QStringLiteral("在此输入您的意见..."));
    textView_->setMaximumLength(500);
    textView_->setCutNotice(QStringLiteral("意见最长500字，超出部分已截去"));
    textView_->setDelegate(weakSelf(this));
    view()->addSubview(textView_);
}

void IdeaViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    textView_->becomeFirstResponder();
    // The button is disabled on every appearance. Only a later text change, through
    // textViewDidChange and updateSend, enables it again.
    sendItem_->setEnabled(false);
}

void IdeaViewController::updateSend()
{
    if (sendItem_)
        sendItem_->setEnabled(!sending_ && textView_ && !ui::nothingTyped(textView_->text()));
}

void IdeaViewController::cancel() { dismissViewControllerAnimated(true); }

void IdeaViewController::send()
{
    // This repeats the button's own condition, so a call made while a request is out, or with
    // nothing typed, sends nothing.
    if (sending_ || ui::nothingTyped(textView_->text()))
        return;
    auto account = AccountModel::storedAccount();
    sending_ = true;
    updateSend();
    manager_->POST(pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("feedbackjk")),
                   QJsonObject{{"uid", account ? account->uid() : QString()}, {"feed", textView_->text()}},
                   ui::guard(this,
                             [](IdeaViewController* self, const QJsonValue& reply) {
                                 // Only a "message" of exactly "ok" counts as success. A missing
                                 // field or any other value goes to failed, which leaves the typed
                                 // text in place.
                                 if (reply.toObject().value(QLatin1String("message")).toString() !=
                                     QLatin1String("ok")) {
                                     self->failed();
                                     return;
                                 }
                                 self->sending_ = false;
                                 ui::ProgressHUD::showSuccess(QStringLiteral("提交成功！"));
                                 self->cancel();
                             }),
                   ui::guard(this, [](IdeaViewController* self, const pf::HTTPError&) { self->failed(); }));
}

void IdeaViewController::failed()
{
    sending_ = false;
    ui::ProgressHUD::showError(QStringLiteral("提交失败！"));
    updateSend();
}
