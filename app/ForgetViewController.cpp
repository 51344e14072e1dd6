/*
 * Runs the first step of password recovery. buildViews and setTextFieldImage lay out the phone and
 * code fields, the code button with its countdown overlay, and the next button. getVerify asks the
 * server for an SMS code and runs the countdown from SMSCountdown::recovery(). next checks the
 * code and pushes GetBackPasswordViewController with the phone number. Every button, field, HTTP
 * and countdown callback holds only a weak pointer, so one that fires after the screen is gone
 * does nothing. The HTTP manager is made on first use, and its operations are cancelled when the
 * screen is destroyed.
 */
#include "app/ForgetViewController.h"

#include "app/AccountFormViews.h"
#include "app/GetBackPasswordViewController.h"
#include "app/SMSCountdown.h"
#include "platform/net/APIURL.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <QJsonObject>

ForgetViewController::~ForgetViewController()
{
    // Only a manager that was actually built is cancelled; a screen that never sent a request
    // makes none here.
    if (manager_)
        manager_->cancelAllOperations();
}

std::shared_ptr<pf::HTTPSessionManager> ForgetViewController::manager()
{
    if (!manager_)
        manager_ = pf::HTTPSessionManager::manager();
    return manager_;
}

void ForgetViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // setTextFieldImage uses the fields and buttons that buildViews creates, so it has to come
    // after it.
    buildViews();
    setupNav();
    setTextFieldImage();
}

void ForgetViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The back button from setupNav lives in this bar, so the bar is shown on every appearance.
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

void ForgetViewController::buildViews()
{
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    std::weak_ptr<ForgetViewController> weak = weakSelf(this);

    auto* box = new ui::View(ui::Rect(0, 84, root->width(), 100));
    box->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(box);
    // Both fields sit inside the white 100-point box at y 84. The code field stops 155 points
    // short of the right edge, leaving room for the 105-point code button at width − 125, which
    // ends 20 points from the edge.
    phoneField_ = accountform::addField(box, ui::Rect(20, 3, root->width() - 40, 44),
                                        QStringLiteral("请输入手机号码"), {});
    verifyField_ = accountform::addField(box, ui::Rect(20, 53, root->width() - 155, 44),
                                         QStringLiteral("请输入验证码"), {});
    verifyField_->setKeyboardType(ui::KeyboardType::NumberPad);

    // The button and bgView_ share this frame, so the countdown overlay takes exactly the button's
    // place; the two are shown in turn.
    const ui::Rect codeFrame(root->width() - 125, 58, 105, 34);
    verifyBtn_ = new ui::Button(codeFrame, ui::ButtonType::Custom);
    verifyBtn_->setTitle(QStringLiteral("获取验证码"));
    verifyBtn_->setTitleColor(ui::Color::whiteColor());
    verifyBtn_->titleLabel()->setFont(ui::Font::systemFont(14));
    verifyBtn_->setBackgroundColor(ui::Color::orangeColor());
    verifyBtn_->addTarget([weak] {
        if (auto self = weak.lock())
            self->getVerify();
    });
    box->addSubview(verifyBtn_);

    // The overlay puts the seconds in timeLabel_ (40 wide, right-aligned) and the fixed suffix in
    // textLabel_ from x 42.
    bgView_ = new ui::View(codeFrame);
    bgView_->setBackgroundColor(ui::Color::rgb(200, 200, 200));
    bgView_->setCornerRadius(6);
    timeLabel_ = new ui::Label(ui::Rect(0, 0, 40, 34));
    timeLabel_->setTextAlignment(ui::TextAlignment::Right);
    timeLabel_->setFont(ui::Font::systemFont(14));
    timeLabel_->setTextColor(ui::Color::whiteColor());
    bgView_->addSubview(timeLabel_);
    textLabel_ = new ui::Label(ui::Rect(42, 0, 63, 34));
    textLabel_->setText(QStringLiteral("后重发"));
    textLabel_->setFont(ui::Font::systemFont(14));
    textLabel_->setTextColor(ui::Color::whiteColor());
    bgView_->addSubview(textLabel_);
    box->addSubview(bgView_);

    nextBtn_ = accountform::addWideButton(root, ui::Rect(20, 214, root->width() - 40, 44), QStringLiteral("下一步"));
    nextBtn_->addTarget([weak] {
        if (auto self = weak.lock())
            self->next();
    });
}

void ForgetViewController::setupNav()
{
    setTitle(QStringLiteral("忘记密码"));
    auto* back = new ui::Button(ui::Rect(0, 0, 44, 44), ui::ButtonType::Custom);
    back->setImage(ui::Image::named(QStringLiteral("nav_back")));
    std::weak_ptr<ForgetViewController> weak = weakSelf(this);
    back->addTarget([weak] {
        if (auto self = weak.lock())
            self->backClick();
    });
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(back));
}

void ForgetViewController::setTextFieldImage()
{
    // The phone field takes focus at load with the phone keypad, and any preset phoneString_ is
    // filled in before the next button's look is computed.
    phoneField_->becomeFirstResponder();
    phoneField_->setKeyboardType(ui::KeyboardType::PhonePad);
    accountform::setLeftIcon(phoneField_, QStringLiteral("phone"));
    accountform::setLeftIcon(verifyField_, QStringLiteral("yaoshi"));
    phoneField_->setText(phoneString_);
    verifyBtn_->setCornerRadius(6);
    verifyBtn_->setClipsToBounds(true);
    // The overlay stays hidden until the first countdown tick.
    bgView_->setHidden(true);
    // The look is computed once here for the preset text; later edits come in through the
    // EditingChanged targets.
    phoneFieldTextFieldDidChangeValue();
    std::weak_ptr<ForgetViewController> weak = weakSelf(this);
    phoneField_->addTarget(
        [weak] {
            if (auto self = weak.lock())
                self->phoneFieldTextFieldDidChangeValue();
        },
        ui::ControlEvent::EditingChanged);
    verifyField_->addTarget(
        [weak] {
            if (auto self = weak.lock())
                self->verifyFieldTextFieldDidChangeValue();
        },
        ui::ControlEvent::EditingChanged);
}

// The next button looks filled only when both fields are non-empty (isPwd_ follows the code
// field). No length is checked here.
void ForgetViewController::refreshNextLook() { accountform::setFilledLook(nextBtn_, isPhone_ && isPwd_); }

void ForgetViewController::phoneFieldTextFieldDidChangeValue()
{
    isPhone_ = !phoneField_->text().isEmpty();
    refreshNextLook();
}

void ForgetViewController::verifyFieldTextFieldDidChangeValue()
{
    isPwd_ = !verifyField_->text().isEmpty();
    refreshNextLook();
}

void ForgetViewController::getVerify()
{
    const QString phone = phoneField_->text();
    // Only a number of exactly 11 characters is sent. Anything else shows a notice and sends no
    // request.
    if (phone.isEmpty() || phone.length() != 11) {
        ui::ProgressHUD::showInfo(QStringLiteral("请输入有效的电话号码！"));
        return;
    }
    ui::ProgressHUD::showWithMask();
    std::weak_ptr<ForgetViewController> weak = weakSelf(this);
    // Sends the phone with type "find". A reply of "OK" shows success and starts the countdown,
    // and "noregister" shows a notice. Any other reply, or a network failure, just dismisses the
    // mask HUD.
    manager()->POST(
        pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("sendSMSjk")),
        QJsonObject{{"phone", phone}, {"type", "find"}},
        [weak](const QJsonValue& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            const QString message = accountform::replyMessage(reply);
            if (message == QLatin1String("OK")) {
                ui::ProgressHUD::showSuccess(QStringLiteral("发送成功!"));
                std::weak_ptr<ForgetViewController> w = self;
                // Each tick goes to timerFireMethod, and the end goes to countdownEnded.
                SMSCountdown::recovery().start(
                    [w](int remaining) {
                        if (auto s = w.lock())
                            s->timerFireMethod(remaining);
                    },
                    [w] {
                        if (auto s = w.lock())
                            s->countdownEnded();
                    });
            } else if (message == QLatin1String("noregister")) {
                ui::ProgressHUD::showInfo(QStringLiteral("该号码未注册!"));
            } else {
                ui::ProgressHUD::dismiss();
            }
        },
        [](const pf::HTTPError&) { ui::ProgressHUD::dismiss(); });
}

// Every tick swaps the button for the overlay, which only matters on the first tick. For example,
// remaining 58 shows "58s".
void ForgetViewController::timerFireMethod(int remaining)
{
    bgView_->setHidden(false);
    verifyBtn_->setHidden(true);
    timeLabel_->setText(QStringLiteral("%1s").arg(remaining));
}

// Puts the button's title back and shows the button again in place of the overlay.
void ForgetViewController::countdownEnded()
{
    verifyBtn_->setTitle(QStringLiteral("获取验证码"), ui::ControlStateNormal);
    verifyBtn_->setEnabled(true);
    bgView_->setHidden(true);
    verifyBtn_->setHidden(false);
}

void ForgetViewController::next()
{
    // The number that was checked goes on, also if the field changes meanwhile.
    const QString phone = phoneField_->text();
    std::weak_ptr<ForgetViewController> weak = weakSelf(this);
    // Sends the phone and code as they are at the tap. "OK" pushes the reset screen with that
    // phone, and "errorcode" shows a notice. Other replies and network failures change nothing on
    // screen.
    manager()->POST(
        pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("isValidVerifyjk")),
        QJsonObject{{"phone", phone}, {"verifyCode", verifyField_->text()}},
        [weak, phone](const QJsonValue& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            const QString message = accountform::replyMessage(reply);
            if (message == QLatin1String("OK")) {
                auto reset = std::make_shared<GetBackPasswordViewController>();
                reset->setPhone(phone);
                if (ui::NavigationController* nav = self->navigationController())
                    nav->pushViewController(reset, true);
            } else if (message == QLatin1String("errorcode")) {
                ui::ProgressHUD::showInfo(QStringLiteral("验证码错误!"));
            }
        },
        [](const pf::HTTPError&) {});
}

void ForgetViewController::backClick()
{
    if (ui::NavigationController* nav = navigationController())
        nav->popViewControllerAnimated(true);
}
