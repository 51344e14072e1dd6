#pragma once
// Pieces shared by the sign-up, login and recovery screens: the root view that ends
// editing when touched outside a field, the fields with their left icons, the wide
// orange buttons, the orange header of screens shown without a navigation bar, the
// SMS code box, and the reply's "message".

#include "common/AccountSteps.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

#include <QJsonValue>
#include <QPointer>
#include <QString>

#include <functional>

namespace accountform {

// A screen's root view: a touch outside the fields hides the keyboard.
class EndEditingView : public ui::View {
public:
    explicit EndEditingView(const ui::Rect& frame, QWidget* parent = nullptr);
    void touchesBegan(const ui::Touch& t) override;
};

// A form that scrolls (above the keyboard): a tap outside the fields hides the keyboard,
// as on the screen's root view.
class EndEditingScrollView : public ui::ScrollView {
public:
    using ui::ScrollView::ScrollView;

protected:
    void tapped(ui::Point) override;
};

// The field's left icon (25 x 15, picture centred, always shown) and its clear button
// while editing.
void setLeftIcon(ui::TextField* field, const QString& imageName);
// A field with a hairline under it, added to `parent`.
ui::TextField* addField(ui::View* parent, const ui::Rect& frame, const QString& placeholder, const QString& icon);
// A wide button with a white title on the "login_register_button_enable" picture.
ui::Button* addWideButton(ui::View* parent, const ui::Rect& frame, const QString& title);
// A text link in orange.
ui::Button* addLink(ui::View* parent, const ui::Rect& frame, const QString& title);
// The orange band under the status bar with a title and, when `back` is given, the
// white back arrow at the left.
ui::View* addHeader(ui::View* parent, const QString& title, std::function<void()> back);

// What a phone field keeps: far past a phone number's 11 characters, so that a pasted
// "+86…" or a 12th digit stays whole and the form's own check refuses it, rather than
// a cut that leaves someone else's number.
constexpr int kPhoneFieldMaximum = 32;
// What a phone field says when what comes in is no number (letters, other signs).
inline constexpr char16_t kPhoneRefusedText[] = u"手机号码只能输入数字";
// A phone field: the phone pad (a pasted number's spaces and dashes dropped), the
// maximum above and the refusal notice.
void setPhoneInput(ui::TextField* field);

// The white box of the SMS code screens: the phone field over the code field, the
// orange code button beside it and, hidden until a countdown runs, the grey
// "<n>s 后重发" view in the button's place.
struct CodeBox {
    QPointer<ui::TextField> phoneField, verifyField;
    QPointer<ui::Button> verifyBtn;
    QPointer<ui::View> bgView;
    QPointer<ui::Label> timeLabel, textLabel;
};
CodeBox addCodeBox(ui::View* root, const QString& phonePlaceholder, std::function<void()> getVerify);
// One countdown step: the seconds left, in the code button's place.
void showCountdownStep(const CodeBox& box, int remaining);
// The countdown's end: the code button again.
void showCodeButton(const CodeBox& box);

// "message" of a reply object as text (empty for anything else).
QString replyMessage(const QJsonValue& reply);

// A login reply as both login paths take it: on "OK" the account from the reply, with
// the typed password, is stored and true returned; else the refusal is shown.
bool acceptLogin(const QJsonValue& reply, const QString& password);

// A signed-in account enters the app: the tab shell becomes the key window's root. The web
// engine starts first, behind a busy cover where the person waits anyway (the shell must
// never start it once it shows); what the answer said (a success or an error notice)
// shows over the shell. Not bound to the screen that calls it; nothing happens once `step` is
// no longer the person's latest (the wait for the web engine included).
void enterApp(const account::Step& step);

// Account requests give up after 15 s of silence: a person still waits that long on
// the busy screen, and a slow mobile network answers well within it.
constexpr int kRequestDeadlineMs = 15000;
// What a failed account request tells the person.
inline constexpr char16_t kRequestFailedText[] = u"网络连接失败，请稍后重试";
// A request failed (no connection, an HTTP error, an unreadable reply, no reply before
// the deadline): the busy overlay, if one shows, gives way to the error message.
void showRequestFailed(const pf::HTTPError& error);

// The background of a form's main button: "login_register_button" when every field it
// needs holds text, else "login_register_button_enable".
void setFilledLook(ui::Button* button, bool filled);

}  // namespace accountform
