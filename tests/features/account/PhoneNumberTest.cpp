// A phone number that is not one (a 12th digit, a "+86" typed in front, typed with spaces)
// is kept whole in the sign-up, login and recovery forms, so the form refuses it and sends
// nothing, rather than sending the 11 characters it would have been cut to. A number
// pasted with spaces or dashes, with its country code or in full-width digits keeps its
// digits; a paste that is no number is refused with a word.

#include "app/VLNavigationController.h"
#include "features/account/AccountFormViews.h"
#include "features/account/ForgetViewController.h"
#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "features/account/YanZhengViewController.h"
#include "platform/ui/EditMenu.h"
#include "tests/features/account/AccountScreenFixture.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QTest>

#include <functional>

namespace {

using namespace accounttest;

// Fixture that opens one of the three phone forms fresh and returns it as a Form, so the same rows
// run against sign-up, login and recovery. keep_ holds the screen shown last, so it stays alive
// while the row drives it.
class PhoneNumberTest : public AccountScreenTest {
public:
    // The form on screen: its phone field and what its button does with the rest filled in.
    struct Form {
        // Left null when the form could not be reached (Form{} from login or recovery). Every test
        // asserts on it before use.
        ui::TextField* phone = nullptr;
        // Fills every other field with values the forms accept, then taps the form's button, so
        // only the phone number decides whether the form refuses. For example, "secret1" is 7
        // characters, inside the 6–15 password range checked in SignUpTest.
        std::function<void()> submit;
        // Whether the form went on without a request (the sign-up form opens its code screen).
        std::function<bool()> wentOn = [] { return false; };
    };

    // The sign-up form goes on locally by presenting its code screen. wentOn therefore checks the
    // presented controller's type rather than the server log.
    Form signUp()
    {
        // Each call shows a new screen. The lambdas capture the shared_ptr as well, so submit and
        // wentOn still point at this row's screen.
        auto regisn = show(std::make_shared<RegisnViewController>());
        keep_ = regisn;
        return {regisn->phoneField(),
                [regisn] {
                    uitest::type(regisn->pwdField(), "secret1");
                    uitest::type(regisn->nameField(), "张三");
                    EXPECT_TRUE(uitest::tap(regisn->regisnBtn()));
                },
                [regisn] { return dynamic_cast<YanZhengViewController*>(uitest::presented(regisn.get())) != nullptr; }};
    }

    // The login screen is reached through the sign-up screen's login link. If the top of the
    // presented stack is not a LoginViewController, an empty Form comes back and the row fails at
    // ASSERT_TRUE(form.phone).
    Form login()
    {
        auto nav = openLoginStack();
        auto login = nav ? std::dynamic_pointer_cast<LoginViewController>(nav->topViewController()) : nullptr;
        if (!login)
            return {};
        // Login has no wentOn of its own. It goes on only by sending a request, so the default
        // false plus the server's request count describe it.
        return {login->phoneField(), [login] {
                    uitest::type(login->pwdField(), "secret1");
                    EXPECT_TRUE(uitest::tap(login->loginBtn()));
                }};
    }

    // Recovery is reached from login through forget(). The settle lets the push finish before
    // topViewController is read; without it the top would still be the login screen and the cast
    // would give null.
    Form recovery()
    {
        auto nav = openLoginStack();
        auto login = nav ? std::dynamic_pointer_cast<LoginViewController>(nav->topViewController()) : nullptr;
        if (!login)
            return {};
        login->forget();
        uitest::settle();
        auto forget = std::dynamic_pointer_cast<ForgetViewController>(nav->topViewController());
        if (!forget)
            return {};
        // Recovery needs only the phone, so submit taps its code button and types nothing else.
        return {forget->phoneField(), [forget] { EXPECT_TRUE(uitest::tap(forget->verifyBtn())); }};
    }

private:
    // The login screen in the stack the sign-up form presents.
    ui::NavigationController* openLoginStack()
    {
        // A sign-up screen is shown first because the login stack is presented from it. keep_
        // holds it so the presented stack is not released with it.
        auto regisn = show(std::make_shared<RegisnViewController>());
        keep_ = regisn;
        regisn->login();
        uitest::settle();
        // Null when what the sign-up screen presented is not a VLNavigationController; callers
        // turn that into an empty Form.
        return dynamic_cast<VLNavigationController*>(uitest::presented(regisn.get()));
    }

    // Replaced by each open, which releases the previous row's screen.
    std::shared_ptr<ui::ViewController> keep_;
};

// Has the same signature as pasteInto, so a row can pick either one through a plain function
// pointer.
void typeInto(ui::TextField* field, const QString& text) { uitest::type(field, text); }

// Goes through the system paste path rather than setText: text on the general pasteboard, focus on
// the field, then the platform Paste key sequence sent to the field's editor. This way the field's
// own paste handling cleans or refuses the text.
void pasteInto(ui::TextField* field, const QString& text)
{
    ui::Pasteboard::generalPasteboard().setString(text);
    field->becomeFirstResponder();
    QTest::keySequence(field->editor(), QKeySequence::Paste);
    uitest::settle();
}

TEST_F(PhoneNumberTest, ANumberThatIsNotOneIsKeptWholeAndRefused)
{
    const struct {
        const char* name;
        std::function<Form(PhoneNumberTest*)> open;
        // The recovery form's text ends in a full-width "！", unlike the other two, so each form
        // carries its own expected text.
        QString refused;
    } forms[] = {
        {"sign-up", &PhoneNumberTest::signUp, "请输入有效的电话号码!"},
        {"login", &PhoneNumberTest::login, "请输入有效的电话号码!"},
        {"recovery", &PhoneNumberTest::recovery, "请输入有效的电话号码！"},
    };
    const struct {
        const char* name;
        void (*enter)(ui::TextField*, const QString&);
        QString entered;
        // Typing drops spaces but keeps "+" and every digit, so "+86 139 1234 5678" becomes the
        // 14-character "+8613912345678", not 11 characters. A pasted "+86" with 12 digits after it
        // keeps its "+86", because dropping it would still leave no 11-digit number.
        QString kept;  // the phone pad drops spaces and dashes
    } numbers[] = {
        {"12 digits, typed", typeInto, "139123456789", "139123456789"},
        {"12 digits, pasted", pasteInto, "139123456789", "139123456789"},
        {"+86 and the number, typed", typeInto, "+8613912345678", "+8613912345678"},
        {"a number with spaces, typed", typeInto, "+86 139 1234 5678", "+8613912345678"},
        {"12 digits with spaces, typed", typeInto, "139 1234 56789", "139123456789"},
        {"12 digits with spaces, pasted", pasteInto, "139 1234 56789", "139123456789"},
        {"+86 and 12 digits, pasted", pasteInto, "+86 139-1234-56789", "+86139123456789"},
    };
    // 3 forms × 7 entries = 21 runs, each on a newly opened form.
    for (const auto& f : forms) {
        for (const auto& n : numbers) {
            SCOPED_TRACE(std::string(f.name) + ": " + n.name);
            // Cleared so requestCount below counts only this run's requests.
            server.clearLog();
            const Form form = f.open(this);
            ASSERT_TRUE(form.phone);
            n.enter(form.phone, n.entered);
            // Checks the entry step on its own, before submitting, so a failure points at the
            // field rather than the form's check.
            EXPECT_EQ(form.phone->text(), n.kept);
            // Reset so lastKind and lastText can only come from this submit.
            ui::ProgressHUD::reset();
            form.submit();
            uitest::settle();
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Info);
            EXPECT_EQ(ui::ProgressHUD::lastText(), f.refused);
            // Zero requests: the refusal happens before anything is sent.
            EXPECT_EQ(server.requestCount(), 0);
            EXPECT_FALSE(form.wentOn());
            EXPECT_EQ(form.phone->text(), n.kept) << "the number stays for the person to mend";
        }
    }
}

// Shared by the two tests below. There is no refusal text because one test expects the form to go
// on and the other expects the common paste-refusal text.
const struct {
    const char* name;
    std::function<PhoneNumberTest::Form(PhoneNumberTest*)> open;
} kForms[] = {
    {"sign-up", &PhoneNumberTest::signUp},
    {"login", &PhoneNumberTest::login},
    {"recovery", &PhoneNumberTest::recovery},
};

// Every paste here holds the same 11 digits under different dress: spaces, trailing space, dashes,
// surrounding whitespace with a newline, a "+86" or "0086" prefix, and full-width digits. Each
// must end as "13800000000".
TEST_F(PhoneNumberTest, APastedNumberKeepsItsDigitsAndTheFormGoesOn)
{
    const char* pasted[] = {"138 0000 0000",     "13800000000 ",       "138-0000-0000",     " 138 0000-0000\n",
                            "+86 138 0000 0000", "0086 138 0000 0000", "+86-138-0000-0000", "１３８ ００００ ００００"};
    for (const auto& f : kForms) {
        for (const char* p : pasted) {
            SCOPED_TRACE(std::string(f.name) + ": \"" + p + "\"");
            server.clearLog();
            const Form form = f.open(this);
            ASSERT_TRUE(form.phone);
            pasteInto(form.phone, QString::fromUtf8(p));
            EXPECT_EQ(form.phone->text(), "13800000000");
            form.submit();
            // Sign-up goes on without a request, while login and recovery send one, so either sign
            // counts. On timeout the last HUD text is printed to show why the form refused.
            ASSERT_TRUE(uitest::waitFor([&] { return form.wentOn() || server.requestCount() > 0; }))
                << ui::ProgressHUD::lastText().toStdString();
            if (!form.wentOn()) {
                // Only forms that sent something reach here. The body carries the cleaned 11
                // digits, not the pasted text.
                EXPECT_TRUE(server.requests().front().body.contains("13800000000"));
            }
            // Its reply lands here, not on the next row's form.
            EXPECT_TRUE(uitest::waitForRepliesHandled());
        }
    }
}

// A paste is refused whole even when digits could be pulled out of it: the Chinese word before the
// number or the parentheses make it no number.
TEST_F(PhoneNumberTest, APasteThatIsNoNumberIsRefusedWithAWord)
{
    const struct {
        const char* before;
        const char* pasted;
    } rows[] = {
        {"", "电话 138 0000 0000"},
        {"138", "abc"},
        {"", "(010) 8888-0000"},
    };
    for (const auto& f : kForms) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(f.name) + ": " + r.pasted);
            const Form form = f.open(this);
            ASSERT_TRUE(form.phone);
            // Set directly rather than typed, so the "138" row checks that a refused paste leaves
            // existing text as it was instead of replacing it or appending to it.
            form.phone->setText(QString::fromUtf8(r.before));
            ui::ProgressHUD::reset();
            pasteInto(form.phone, QString::fromUtf8(r.pasted));
            EXPECT_EQ(form.phone->text(), QString::fromUtf8(r.before));
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Info);
            // All three forms share one refusal text here, kept as a UTF-16 constant in
            // accountform.
            EXPECT_EQ(ui::ProgressHUD::lastText(), QString::fromUtf16(accountform::kPhoneRefusedText));
        }
    }
}

}  // namespace
