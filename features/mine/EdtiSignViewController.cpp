/*
 * Edits the user's signature in a text view capped at 100 characters and posts it with the stored
 * account's uid. The send item's state is worked out only in textViewChange, from sending_ and
 * whether anything is typed. viewWillAppear starts the item disabled, and each text change, send
 * and failure works it out again. send sets sending_ before posting, so a second tap is ignored.
 * replied closes the editor on every answered request, while failed leaves it open for another
 * try.
 */
#include "features/mine/EdtiSignViewController.h"

#include "common/AccountModel.h"
#include "common/KeyboardFit.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Typed.h"

namespace {
// The text starts at the list rows' left inset.
constexpr double kSignInset = 15;
}  // namespace

EdtiSignViewController::~EdtiSignViewController() = default;

void EdtiSignViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(QStringLiteral("我的签名"));
    navigationItem()->setLeftBarButtonItem(
        ui::BarButtonItem::withTitle(QStringLiteral("取消"), ui::guard(this, &EdtiSignViewController::cancel)));
    sendItem_ = ui::BarButtonItem::withTitle(QStringLiteral("发布"), ui::guard(this, &EdtiSignViewController::send));
    navigationItem()->setRightBarButtonItem(sendItem_);
    // The whole view under the bar: the text view does not scroll its text clear of it.
    const ui::Rect b = view()->bounds();
    textView_ = new VLTextView(ui::Rect(kSignInset, ui::NavigationBar::kHeight, b.width - 2 * kSignInset,
                                        b.height - ui::NavigationBar::kHeight));
    fitAboveKeyboard(textView_);  // the text being written stays above the keyboard
    textView_->setFont(ui::Font::systemFont(14));
    textView_->setPlaceholder(QStringLiteral("在此输入签名内容..."));
    textView_->setMaximumLength(100);
    textView_->setCutNotice(QStringLiteral("签名最长100字，超出部分已截去"));
    textView_->setDelegate(weakSelf(this));
    view()->addSubview(textView_);
}

void EdtiSignViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    textView_->becomeFirstResponder();
    // Disabled until the first change arrives through textViewDidChange, even if the view already
    // holds text.
    sendItem_->setEnabled(false);
}

void EdtiSignViewController::textViewChange()
{
    // The item or the text view may already be gone when a late reply runs, so both are checked.
    if (sendItem_)
        sendItem_->setEnabled(!sending_ && textView_ && !ui::nothingTyped(textView_->text()));
}

void EdtiSignViewController::cancel() { dismissViewControllerAnimated(true); }

void EdtiSignViewController::send()
{
    // Repeats the test the item uses, because send is public and can be reached while the item is
    // still enabled.
    if (sending_ || ui::nothingTyped(textView_->text()))
        return;
    auto account = AccountModel::storedAccount();
    sending_ = true;
    // Turns the item off for as long as the request runs.
    textViewChange();
    manager_->POST(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("changeIntrojk")),
                   QJsonObject{{"uid", account ? account->uid() : QString()}, {"qianming", textView_->text()}},
                   ui::guard(this, &EdtiSignViewController::replied),
                   ui::guard(this, [](EdtiSignViewController* self, const pf::HTTPError&) { self->failed(); }));
}

void EdtiSignViewController::replied(const QJsonValue& reply)
{
    sending_ = false;
    auto self = shared_from_this();  // alive through the delegate call and the dismissal
    if (reply.toObject().value(QLatin1String("message")).toString() == QLatin1String("ok")) {
        ui::ProgressHUD::showSuccess(QStringLiteral("编辑成功！"));
        if (auto d = delegate_.lock())
            d->edtiSignViewControllerEdtiSignText(this, textView_->text());
    } else {
        ui::ProgressHUD::showError(QStringLiteral("编辑失败！"));
    }
    // Closes whether the reply was "ok" or not. Only the ok path tells the delegate, passing the
    // text as it stands now.
    dismissViewControllerAnimated(true);
}

void EdtiSignViewController::failed()
{
    sending_ = false;
    ui::ProgressHUD::showError(QStringLiteral("编辑失败！"));
    // The editor stays open with its text, so the item is enabled again here.
    textViewChange();
}
