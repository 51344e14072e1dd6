/*
 * Builds the views the account screens share and reads their replies. Each add helper creates its
 * view and adds it to the given parent. The code box comes back as QPointer handles, which
 * showCountdownStep and showCodeButton use to swap the code button and the countdown. acceptLogin
 * stores a signed-in account, then enterApp replaces the key window's root, first starting the web
 * engine when needed.
 */
#include "features/account/AccountFormViews.h"

#include "common/AccountModel.h"
#include "common/AppColors.h"
#include "common/ShellScreens.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/WebEngineModule.h"
#include "platform/ui/Window.h"

#include <QJsonObject>

namespace accountform {

EndEditingView::EndEditingView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent) { }

void EndEditingView::touchesBegan(const ui::Touch&) { endEditing(true); }

void EndEditingScrollView::tapped(ui::Point) { endEditing(true); }

void setLeftIcon(ui::TextField* field, const QString& imageName)
{
    // The 25-point width sets where the text starts from the field's left edge, whatever size the
    // picture is.
    auto* icon = new ui::ImageView(ui::Rect(0, 0, 25, 15));
    icon->setImage(ui::Image::named(imageName));
    icon->setContentMode(ui::ContentMode::Center);
    field->setLeftView(icon);
    field->setLeftViewMode(ui::TextFieldViewMode::Always);
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
}

ui::TextField* addField(ui::View* parent, const ui::Rect& frame, const QString& placeholder, const QString& icon)
{
    auto* field = new ui::TextField(frame);
    field->setPlaceholder(placeholder);
    field->setFont(ui::Font::systemFont(16));
    parent->addSubview(field);
    // The hairline is a sibling of the field, not its child. It runs along the field's bottom edge
    // at the same x and width, 0.5 point tall.
    auto* line = new ui::View(ui::Rect(frame.x, frame.maxY(), frame.width, 0.5));
    line->setBackgroundColor(ui::Color::rgb(220, 220, 220));
    parent->addSubview(line);
    // An empty icon name gives neither a left icon nor a clear button, since setLeftIcon sets
    // both.
    if (!icon.isEmpty())
        setLeftIcon(field, icon);
    return field;
}

void setPhoneInput(ui::TextField* field)
{
    field->setKeyboardType(ui::KeyboardType::PhonePad);
    field->setMaximumLength(kPhoneFieldMaximum);
    field->setRefusedNotice(QString::fromUtf16(kPhoneRefusedText));
}

ui::Button* addWideButton(ui::View* parent, const ui::Rect& frame, const QString& title)
{
    auto* button = new ui::Button(frame, ui::ButtonType::Custom);
    button->setTitle(title);
    button->setTitleColor(ui::Color::whiteColor());
    button->titleLabel()->setFont(ui::Font::systemFont(17));
    // Every wide button starts with the not-filled background; screens switch it with
    // setFilledLook as their fields fill.
    setFilledLook(button, false);
    parent->addSubview(button);
    return button;
}

ui::Button* addLink(ui::View* parent, const ui::Rect& frame, const QString& title)
{
    auto* button = new ui::Button(frame, ui::ButtonType::Custom);
    button->setTitle(title);
    button->setTitleColor(ui::Color::orangeColor());
    button->titleLabel()->setFont(ui::Font::systemFont(14));
    parent->addSubview(button);
    return button;
}

ui::View* addHeader(ui::View* parent, const QString& title, std::function<void()> back)
{
    // The 64 points cover a 20-point status band plus a 44-point bar. The title is inset 60 points
    // on each side so it clears the 44-point back button.
    auto* header = new ui::View(ui::Rect(0, 0, parent->width(), 64));
    header->setBackgroundColor(AppColors::barOrange());
    auto* label = new ui::Label(ui::Rect(60, 20, parent->width() - 120, 44));
    label->setText(title);
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::boldSystemFont(17));
    label->setTextAlignment(ui::TextAlignment::Center);
    header->addSubview(label);
    if (back) {
        auto* button = new ui::Button(ui::Rect(0, 20, 44, 44), ui::ButtonType::Custom);
        button->setImage(ui::Image::named(QStringLiteral("nav_back")));
        button->addTarget(std::move(back));
        header->addSubview(button);
    }
    parent->addSubview(header);
    return header;
}

CodeBox addCodeBox(ui::View* root, const QString& phonePlaceholder, std::function<void()> getVerify)
{
    CodeBox c;
    auto* box = new ui::View(ui::Rect(0, 84, root->width(), 100));
    box->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(box);
    // For a 375-point root, the phone field spans 20 to 355 and the code field 20 to 240. The
    // 105-point code button sits at 250 to 355, right-aligned with the phone field.
    c.phoneField = addField(box, ui::Rect(20, 3, root->width() - 40, 44), phonePlaceholder, {});
    c.verifyField = addField(box, ui::Rect(20, 53, root->width() - 155, 44), QStringLiteral("请输入验证码"), {});
    c.verifyField->setKeyboardType(ui::KeyboardType::NumberPad);
    setPhoneInput(c.phoneField);
    c.verifyField->setMaximumLength(6);  // the codes the service sends

    const ui::Rect codeFrame(root->width() - 125, 58, 105, 34);
    c.verifyBtn = new ui::Button(codeFrame, ui::ButtonType::Custom);
    c.verifyBtn->setTitle(QStringLiteral("获取验证码"));
    c.verifyBtn->setTitleColor(ui::Color::whiteColor());
    c.verifyBtn->titleLabel()->setFont(ui::Font::systemFont(14));
    c.verifyBtn->setBackgroundColor(AppColors::barOrange());
    c.verifyBtn->setCornerRadius(6);
    c.verifyBtn->setClipsToBounds(true);
    c.verifyBtn->addTarget(std::move(getVerify));
    box->addSubview(c.verifyBtn);

    // The countdown view takes the code button's exact frame, so swapping their visibility shows
    // one in the other's place.
    c.bgView = new ui::View(codeFrame);
    c.bgView->setBackgroundColor(ui::Color::rgb(200, 200, 200));
    c.bgView->setCornerRadius(6);
    // The seconds are right-aligned in the first 40 points, and the "后重发" text starts 2 points
    // after; together they fill the 105-point width.
    c.timeLabel = new ui::Label(ui::Rect(0, 0, 40, 34));
    c.timeLabel->setTextAlignment(ui::TextAlignment::Right);
    c.timeLabel->setFont(ui::Font::systemFont(14));
    c.timeLabel->setTextColor(ui::Color::whiteColor());
    c.bgView->addSubview(c.timeLabel);
    c.textLabel = new ui::Label(ui::Rect(42, 0, 63, 34));
    c.textLabel->setText(QStringLiteral("后重发"));
    c.textLabel->setFont(ui::Font::systemFont(14));
    c.textLabel->setTextColor(ui::Color::whiteColor());
    c.bgView->addSubview(c.textLabel);
    box->addSubview(c.bgView);
    c.bgView->setHidden(true);
    return c;
}

void showCountdownStep(const CodeBox& box, int remaining)
{
    box.bgView->setHidden(false);
    box.verifyBtn->setHidden(true);
    // Each tick repeats the visibility swap, so the countdown's first step needs no separate call.
    box.timeLabel->setText(QStringLiteral("%1s").arg(remaining));
}

void showCodeButton(const CodeBox& box)
{
    box.verifyBtn->setTitle(QStringLiteral("获取验证码"), ui::ControlStateNormal);
    box.verifyBtn->setEnabled(true);
    box.bgView->setHidden(true);
    box.verifyBtn->setHidden(false);
}

QString replyMessage(const QJsonValue& reply)
{
    const QJsonValue message = reply.toObject().value(QLatin1String("message"));
    // A missing, numeric or null "message", or a reply that is not an object, gives an empty
    // string. That empty string matches none of the words the callers compare with.
    return message.isString() ? message.toString() : QString();
}

bool acceptLogin(const QJsonValue& reply, const QString& password)
{
    const QString message = replyMessage(reply);
    // The match is exact and case-sensitive. Any message other than "OK" and "unregistered",
    // including an empty one, is reported as a wrong password.
    if (message != QLatin1String("OK")) {
        if (message == QLatin1String("unregistered"))
            ui::ProgressHUD::showInfo(QStringLiteral("该号码未注册"));
        else
            ui::ProgressHUD::showError(QStringLiteral("密码错误"));
        return false;
    }
    ui::ProgressHUD::showSuccess(QStringLiteral("登入成功"));
    auto account = AccountModel::accountModelDict(reply.toObject());
    // The typed password, so that the password change can compare with it.
    account->setPassword(password);
    account->store();
    return true;
}

void enterApp(const account::Step& step)
{
    // The step is checked again inside the closure because the closure can run later, after the
    // web engine starts.
    auto enter = [step] {
        if (!step.isLatest())
            return;
        // A tap made on the screen that goes (a back on the password screen) may arrive as
        // the shell shows: the shell fades in under the window's shield.
        if (ui::Window* window = ui::Window::keyWindow())
            window->setRootViewController(shell::makeMainScreen(), true);
    };
    // With no engine to start, the shell appears at once and the current notice is left untouched.
    if (!ui::webViewStartsEngine()) {
        enter();
        return;
    }
    // The current notice's kind and text are read before the mask replaces them, so they can be
    // shown again over the shell.
    const ui::HUDKind kind = ui::ProgressHUD::kind();
    const QString text = ui::ProgressHUD::text();
    ui::ProgressHUD::showWithMask();
    ui::startWebEngineThen([enter, kind, text, step] {
        // If a newer step began during the wait, the app stays where it is: neither the shell nor
        // the restored notice appears.
        if (!step.isLatest())
            return;
        enter();
        if (kind == ui::HUDKind::Success)
            ui::ProgressHUD::showSuccess(text);
        else if (kind == ui::HUDKind::Error)
            ui::ProgressHUD::showError(text);
        else if (kind == ui::HUDKind::Info)
            ui::ProgressHUD::showInfo(text);
    });
}

void setFilledLook(ui::Button* button, bool filled)
{
    button->setBackgroundImage(ui::Image::named(filled ? QStringLiteral("login_register_button")
                                                       : QStringLiteral("login_register_button_enable")),
                               ui::ControlStateNormal);
}

// The error's details are ignored: every failure shows the same text.
void showRequestFailed(const pf::HTTPError&) { ui::ProgressHUD::showError(QString::fromUtf16(kRequestFailedText)); }

}  // namespace accountform
