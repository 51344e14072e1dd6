/*
 * Builds the friend request form and sends it. viewDidLoad records the navigation bar state left
 * by the screen below, shows the bar, reads the stored account's uid and name, and lays out a
 * 100-character text view with a send button, which viewWillAppear then focuses.
 * sendAddFriendRequest posts the asked user's id, the user's own uid and the verification text.
 * Only a reply whose message is "ok" counts as sent: it runs onSent_ and then goes back, restoring
 * the bar state recorded at load.
 */
#include "features/chat/FaSongMessageViewController.h"

#include "common/AccountModel.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Typed.h"

#include <QJsonObject>

FaSongMessageViewController::FaSongMessageViewController() { setTitle(QStringLiteral("添加好友")); }

// Every request still in flight is cancelled when the form is destroyed.
FaSongMessageViewController::~FaSongMessageViewController() { requests_.cancelAll(); }

void FaSongMessageViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setAutomaticallyAdjustsScrollViewInsets(false);
    if (auto* nav = navigationController()) {
        // This is read before the bar is forced visible, so it keeps the state the screen below
        // left, which the send reply puts back.
        barHiddenBelow_ = nav->isNavigationBarHidden();
        nav->setNavigationBarHidden(false, false);
    }
    // With no stored account, uid_ and name_ stay empty: the request then goes out with an empty
    // uid, and the default sentence carries no name.
    if (auto account = AccountModel::storedAccount()) {
        uid_ = account->uid();
        name_ = account->name();
    }
    // The box is inset 10 points on each side, so a 375-wide view gives a box 355 wide and 150
    // high.
    text_ = new VLTextView(ui::Rect(10, 74, view()->width() - 20, 150));
    text_->setFont(ui::Font::systemFont(16));
    text_->setPlaceholder(QStringLiteral("发送验证消息，等待对方确认，如：我是XXX"));
    text_->setMaximumLength(100);
    text_->setCutNotice(QStringLiteral("验证消息最长100字，超出部分已截去"));
    text_->setBackgroundColor(ui::Color::rgb(224, 224, 224));
    view()->addSubview(text_);
    // The button is centred 20 points below the text box; on a 375-wide view, x = (375 - 100) / 2
    // = 137.5.
    auto* send = new ui::Button(ui::Rect((view()->width() - 100) / 2, text_->frame().maxY() + 20, 100, 44));
    send->setBackgroundColor(ui::Color::redColor());
    send->setTitle(QStringLiteral("发送"));
    send->setTitleColor(ui::Color::whiteColor());
    send->addTarget(ui::guard(this, &FaSongMessageViewController::sendAddFriendRequest));
    view()->addSubview(send);
}

void FaSongMessageViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (text_)
        text_->becomeFirstResponder();
}

void FaSongMessageViewController::sendAddFriendRequest()
{
    // With no text view left, the text is empty and falls back to the default sentence.
    QString verify = text_ ? text_->text() : QString();
    if (ui::nothingTyped(verify))
        verify = QStringLiteral("%1请求添加你为好友！").arg(name_);
    requests_->POST(pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("sendRequestjk")),
                    QJsonObject{{"friendid", id_}, {"uid", uid_}, {"verify", verify}},
                    ui::guard(this,
                              [this](FaSongMessageViewController*, const QJsonValue& reply) {
                                  // Any reply whose message is not the string "ok", including a
                                  // reply that is not an object, is shown as a failure and leaves
                                  // the form open for another try.
                                  if (reply.toObject().value(QLatin1String("message")).toString() !=
                                      QLatin1String("ok")) {
                                      ui::ProgressHUD::showError(QStringLiteral("发送失败！"));
                                      return;
                                  }
                                  ui::ProgressHUD::showSuccess(QStringLiteral("发送成功！"));
                                  // onSent_ runs before the pop, while the screen that opened the
                                  // form is still below it.
                                  if (onSent_)
                                      onSent_();
                                  if (auto* nav = navigationController()) {
                                      // The value is read into a local before the pop, so
                                      // restoring the bar does not depend on this form still being
                                      // on the stack.
                                      const bool hidden = barHiddenBelow_;
                                      nav->popViewControllerAnimated(true);
                                      // The screen below gets its own bar state back.
                                      nav->setNavigationBarHidden(hidden, false);
                                  }
                              }),
                    [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("网络不给力，请稍后再试")); });
}
