/*
 * The registration form. It builds phone, password and name fields, two role buttons, a register
 * button and two links inside a scroll view that keeps the edited field above the keyboard. The
 * chosen role button is shown disabled, and role_ follows its title, starting with the farmer
 * button. regisnBtnClick checks the phone length and the password and name lengths, then presents
 * YanZhengViewController with all four values.
 */
#include "features/account/RegisnViewController.h"

#include "common/FarmerMerchanBtn.h"
#include "common/KeyboardFit.h"
#include "common/ShellScreens.h"
#include "features/account/AccountFormViews.h"
#include "features/account/LoginViewController.h"
#include "features/account/YanZhengViewController.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Typed.h"
#include "platform/ui/Window.h"

namespace {

// One colour serves the role titles, the chosen button's fill and the role borders.
const ui::Color kRoleColor = ui::Color::rgb(237, 178, 177);

// The normal state is white with a coloured title and the disabled state is the inverse. Because
// the chosen role is the disabled one, it shows filled.
FarmerMerchanBtn* makeRoleButton(ui::View* parent, const ui::Rect& frame, const QString& title)
{
    auto* b = new FarmerMerchanBtn();
    b->setFrame(frame);
    b->setTitle(title);
    b->setTitleColor(kRoleColor, ui::ControlStateNormal);
    b->setTitleColor(ui::Color::whiteColor(), ui::ControlStateDisabled);
    b->setBackgroundImage(ui::Image::fromColor(ui::Color::whiteColor()), ui::ControlStateNormal);
    b->setBackgroundImage(ui::Image::fromColor(kRoleColor), ui::ControlStateDisabled);
    b->titleLabel()->setFont(ui::Font::systemFont(15));
    parent->addSubview(b);
    return b;
}

}  // namespace

void RegisnViewController::loadView() { setView(new accountform::EndEditingView(ui::Window::mainScreenBounds())); }

void RegisnViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setTitle(QStringLiteral("注册"));
    buildForm();
    setupIndicateImage();
    // The farmer button is chosen first, and role_ takes its title. The next line sets the same
    // literal.
    farmerAndMerchan(farmerBtn_);
    role_ = QStringLiteral("农户");
    phoneField_->becomeFirstResponder();
}

void RegisnViewController::buildForm()
{
    ui::View* screen = view();
    screen->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    // The form keeps the screen's places and scrolls only to bring its end above the
    // keyboard (a short screen covers the links).
    setAutomaticallyAdjustsScrollViewInsets(false);
    auto* root = new accountform::EndEditingScrollView(screen->bounds());
    // The content is exactly the screen's size, so the view scrolls only when the keyboard
    // handling moves it.
    root->setContentSize(screen->bounds().size());
    screen->addSubview(root);
    scrollEditingAboveKeyboard(root);
    // Under the navigation bar when pushed on a stack; the screen's own header otherwise.
    accountform::addHeader(screen, QStringLiteral("注册"), {});

    // bgView_ is 150 high and holds three 44-high fields at y 3, 53 and 103, 50 points apart.
    bgView_ = new ui::View(ui::Rect(0, 84, root->width(), 150));
    bgView_->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(bgView_);
    phoneField_ =
        accountform::addField(bgView_, ui::Rect(20, 3, root->width() - 40, 44), QStringLiteral("请输入手机号码"), {});
    accountform::setPhoneInput(phoneField_);
    pwdField_ = accountform::addField(bgView_, ui::Rect(20, 53, root->width() - 40, 44),
                                      QStringLiteral("请输入密码(6到15位)"), {});
    pwdField_->setSecureTextEntry(true);
    nameField_ = accountform::addField(bgView_, ui::Rect(20, 103, root->width() - 40, 44),
                                       QStringLiteral("请输入姓名(2到15位)"), {});
    // Room past the 15 a password or a name may have, so that a longer one hears why it fails.
    pwdField_->setMaximumLength(32);
    nameField_->setMaximumLength(32);
    nameField_->setCutNotice(QStringLiteral("姓名最长32字，超出部分已截去"));

    auto* roleLabel = new ui::Label(ui::Rect(20, 254, 90, 36));
    roleLabel->setText(QStringLiteral("选择身份"));
    roleLabel->setFont(ui::Font::systemFont(15));
    roleLabel->setTextColor(ui::Color::darkGrayColor());
    root->addSubview(roleLabel);
    // The role buttons sit in one row with the label at y 254, at x 125 and x 245, each 100 wide.
    farmerBtn_ = makeRoleButton(root, ui::Rect(125, 254, 100, 36), QStringLiteral("农户"));
    merchantBtn_ = makeRoleButton(root, ui::Rect(245, 254, 100, 36), QStringLiteral("商家"));
    for (FarmerMerchanBtn* b : {farmerBtn_.data(), merchantBtn_.data()}) {
        // Each lambda holds a QPointer to its button. If the button is gone it passes null, which
        // farmerAndMerchan ignores.
        QPointer<FarmerMerchanBtn> button = b;
        b->addTarget(ui::guard(this, [button](RegisnViewController* self) { self->farmerAndMerchan(button); }));
    }

    regisnBtn_ = accountform::addWideButton(root, ui::Rect(20, 320, root->width() - 40, 44), QStringLiteral("注册"));
    // The register button is filled from the start and does not follow the fields as the login
    // button does.
    accountform::setFilledLook(regisnBtn_, true);
    regisnBtn_->addTarget(ui::guard(this, &RegisnViewController::regisnBtnClick));

    ui::Button* loginLink = accountform::addLink(root, ui::Rect(20, 376, 140, 30), QStringLiteral("已有账号？去登录"));
    loginLink->addTarget(ui::guard(this, &RegisnViewController::login));
    ui::Button* serviceLink =
        accountform::addLink(root, ui::Rect(root->width() - 120, 376, 100, 30), QStringLiteral("服务条款"));
    serviceLink->setTitleColor(ui::Color::grayColor());
    serviceLink->addTarget(ui::guard(this, &RegisnViewController::service));
}

void RegisnViewController::setupIndicateImage()
{
    accountform::setLeftIcon(phoneField_, QStringLiteral("phone"));
    accountform::setLeftIcon(pwdField_, QStringLiteral("suo"));
    accountform::setLeftIcon(nameField_, QStringLiteral("name"));
    for (FarmerMerchanBtn* b : {farmerBtn_.data(), merchantBtn_.data()}) {
        b->setCornerRadius(10);
        b->setBorderWidth(1);
        b->setBorderColor(kRoleColor);
        b->setClipsToBounds(true);
    }
    regisnBtn_->setCornerRadius(6);
    regisnBtn_->setClipsToBounds(true);
}

void RegisnViewController::farmerAndMerchan(FarmerMerchanBtn* button)
{
    if (!button)
        return;
    // The previous choice is enabled again before the new one is disabled, so only one role shows
    // as chosen.
    if (selectedBtn_)
        selectedBtn_->setEnabled(true);
    button->setEnabled(false);
    selectedBtn_ = button;
    // role_ is the button's title, so tapping the second button sets it to that title.
    role_ = button->title();
}

void RegisnViewController::regisnBtnClick()
{
    const QString phone = phoneField_->text();
    const QString pwd = pwdField_->text();
    const QString name = nameField_->text();
    // Exactly 11 characters pass. For example, a 12-digit entry stops here.
    if (phone.isEmpty() || phone.length() != 11) {
        ui::ProgressHUD::showInfo(QStringLiteral("请输入有效的电话号码!"));
        return;
    }
    // The password must have 6 to 15 characters and the name 2 to 15 after the ui::nothingTyped
    // check. A failing name gets the same notice as a failing password.
    if (pwd.isEmpty() || pwd.length() < 6 || pwd.length() > 15 || ui::nothingTyped(name) || name.length() < 2 ||
        name.length() > 15) {
        ui::ProgressHUD::showInfo(QStringLiteral("密码长度应在6到15位之间!"));
        return;
    }
    auto verify = std::make_shared<YanZhengViewController>();
    verify->setPhoneString(phone);
    verify->setPwdString(pwd);
    verify->setNameString(name);
    verify->setRolString(role_);
    // The verification screen is presented, not pushed, and receives the values as typed.
    presentViewController(verify, true);
}

void RegisnViewController::login()
{
    // The login screen gets its own stack from shell::makeStack, so its forgot-password link has a
    // navigation controller to push onto.
    presentViewController(shell::makeStack(std::make_shared<LoginViewController>()), true);
}
