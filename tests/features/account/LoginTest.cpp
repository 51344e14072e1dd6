// Login, its password-change entry, and password recovery.

#include "app/VLNavigationController.h"
#include "app/VLTabBarController.h"
#include "features/account/ForgetViewController.h"
#include "features/account/GetBackPasswordViewController.h"
#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/net/HTTPSessionManager.h"
#include "tests/features/account/AccountScreenFixture.h"

namespace {

using namespace accounttest;

// Shares the account fixture and adds a way to reach the login screen the way users do, through
// the registration form.
class LoginTest : public AccountScreenTest {
protected:
    // The login screen as the registration form opens it.
    std::shared_ptr<LoginViewController> openLogin()
    {
        // The registration screen presents login inside its own navigation controller, so the
        // login screen is that stack's top.
        auto regisn = show(std::make_shared<RegisnViewController>());
        regisn->login();
        uitest::settle();
        auto* nav = dynamic_cast<VLNavigationController*>(uitest::presented(regisn.get()));
        EXPECT_NE(nav, nullptr);
        // A null result signals that nothing was presented; the EXPECT_NE above has already
        // recorded the failure.
        return nav ? std::dynamic_pointer_cast<LoginViewController>(nav->topViewController()) : nullptr;
    }
};

// Table of login attempts. Both fields are checked before anything is sent. Only a reply whose
// message is exactly "OK" and whose HTTP status is 200 logs in. Lower-case "ok", other messages
// and non-object bodies all show the password error. A dropped connection, or a 500 status even
// with an "OK" body, shows the network error.
TEST_F(LoginTest, RepliesDecideAccountAndRoot)
{
    struct Case {
        const char* label;
        QString phone, pwd;
        StubReply reply;
        QString hud;  // "kind:text" last shown; empty: dismissed
        bool loggedIn;
    } cases[] = {
        {"empty phone", "", "secret1", reply("OK"), "info:请输入电话或密码", false},
        {"empty password", "13912345678", "", reply("OK"), "info:请输入电话或密码", false},
        {"OK", "13912345678", "secret1",
         StubReply::json(QJsonObject{{"message", "OK"},
                                     {"uid", "42"},
                                     {"phone", "13912345678"},
                                     {"yun_token", "y"},
                                     {"password", "from-reply"}}),
         "success:登入成功", true},
        {"lower-case ok", "13912345678", "secret1", reply("ok"), "error:密码错误", false},
        {"unregistered", "13912345678", "secret1", reply("unregistered"), "info:该号码未注册", false},
        {"other", "13912345678", "secret1", reply("wrong"), "error:密码错误", false},
        {"not an object", "13912345678", "secret1", StubReply::raw("[1]", "text/html"), "error:密码错误", false},
        {"transport failure", "13912345678", "secret1", StubReply::dropped(), "error:网络连接失败，请稍后重试", false},
        {"HTTP 500", "13912345678", "secret1", StubReply::json(QJsonObject{{"message", "OK"}}, 500),
         "error:网络连接失败，请稍后重试", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared per case so an account stored by the OK case cannot make a later case look
        // logged in.
        AccountModel::removeStored();
        // What the screens of the case before asked for has landed before the log is read.
        ASSERT_TRUE(uitest::waitFor([] { return pf::HTTPSessionManager::runningTaskTotal() == 0; }));
        // The log is cleared only after the earlier requests have finished, so no late request
        // lands in this case's log.
        server.clearLog();
        server.setReply("Public", "dologinjk", c.reply);
        auto login = openLogin();
        ASSERT_TRUE(login);
        ui::ProgressHUD::reset();
        uitest::type(login->phoneField(), c.phone);
        uitest::type(login->pwdField(), c.pwd);
        // Replies are held so the busy, masked HUD can be seen before the reply replaces it.
        server.holdReplies();
        ASSERT_TRUE(uitest::tap(login->loginBtn()));
        // A request goes out only when both fields are non-empty; the two empty-field cases must
        // log nothing.
        const bool sends = !c.phone.isEmpty() && !c.pwd.isEmpty();
        if (sends) {
            EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Busy);
            EXPECT_TRUE(ui::ProgressHUD::isMasked());
            server.releaseReplies();
            ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() != ui::HUDKind::Busy; }));
            ASSERT_EQ(server.requestCount(), 1);
            expectApiPost(server.requests()[0], "dologinjk", {{"phone", c.phone}, {"password", c.pwd}});
        } else {
            server.releaseReplies();
            EXPECT_EQ(server.requestCount(), 0);
        }
        if (c.hud.isEmpty()) {
            EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::None);
        } else {
            EXPECT_EQ(hudTexts().last(), c.hud);
        }

        auto stored = AccountModel::storedAccount();
        EXPECT_EQ(bool(stored), c.loggedIn);
        // A successful login replaces the window's root with the tab shell of 5 children. Failure
        // leaves the root unchanged.
        auto tabs = std::dynamic_pointer_cast<VLTabBarController>(window()->rootViewController());
        EXPECT_EQ(bool(tabs), c.loggedIn);
        if (c.loggedIn) {
            EXPECT_EQ(stored->uid(), "42");
            EXPECT_EQ(stored->yun_token(), "y");
            // The stored password is the one typed. The "password" field in the reply is ignored.
            EXPECT_TRUE(stored->matchesPassword("secret1"));
            EXPECT_FALSE(stored->matchesPassword("from-reply"));
            EXPECT_EQ(tabs->childViewControllers().size(), 5u);
        } else {
            // Nothing lost: the screen stays with what was typed.
            EXPECT_EQ(login->phoneField()->text(), c.phone);
            EXPECT_EQ(login->pwdField()->text(), c.pwd);
        }
        // Any reply that arrives, good or bad, resigns both fields. A dropped connection and the
        // 500 case are left out of this check.
        if (sends && !c.reply.dropConnection && c.reply.status == 200) {  // a reply came
            EXPECT_FALSE(login->phoneField()->isFirstResponder());
            EXPECT_FALSE(login->pwdField()->isFirstResponder());
        }
    }
}

// The button image named "login_register_button" is used only while both fields hold text.
// Otherwise the image named "login_register_button_enable" is shown. Typing a phone sets isPhone,
// and clearing it resets isPhone.
TEST_F(LoginTest, ButtonLookFollowsBothFields)
{
    auto login = openLogin();
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->phoneField()->isFirstResponder());
    EXPECT_EQ(login->phoneField()->keyboardType(), ui::KeyboardType::PhonePad);
    auto look = [&] { return login->loginBtn()->backgroundImage().name(); };
    EXPECT_EQ(look(), "login_register_button_enable");
    uitest::type(login->phoneField(), "1");
    EXPECT_TRUE(login->isPhone());
    EXPECT_EQ(look(), "login_register_button_enable");
    uitest::type(login->pwdField(), "x");
    EXPECT_EQ(look(), "login_register_button");
    uitest::clearText(login->phoneField());
    EXPECT_FALSE(login->isPhone());
    EXPECT_EQ(look(), "login_register_button_enable");
    EXPECT_TRUE(login->navigationController()->isNavigationBarHidden());
}

// Presenting the screen with the change-password flag set logs in at once with the given phone and
// password. The flag is cleared during presentation, so the automatic login runs once.
TEST_F(LoginTest, PasswordChangeEntryLogsInWithoutATap)
{
    server.setReply("Public", "dologinjk",
                    StubReply::json(QJsonObject{{"message", "OK"}, {"uid", "9"}, {"phone", "13900000000"}}));
    auto root = show(std::make_shared<ui::ViewController>());
    auto login = std::make_shared<LoginViewController>();
    login->setPhone("13900000000");
    login->setPassword("newpass1");
    login->setIsChangePassword(true);
    root->presentViewController(login, true);
    EXPECT_FALSE(login->isChangePassword());
    EXPECT_EQ(login->phoneField()->text(), "13900000000");
    ASSERT_TRUE(uitest::waitFor(
        [&] { return bool(std::dynamic_pointer_cast<VLTabBarController>(window()->rootViewController())); }));
    ASSERT_EQ(server.requestCount(), 1);
    expectApiPost(server.requests()[0], "dologinjk", {{"phone", "13900000000"}, {"password", "newpass1"}});
    auto stored = AccountModel::storedAccount();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->uid(), "9");
    EXPECT_TRUE(stored->matchesPassword("newpass1"));
    // Without a stack the forgotten-password link does nothing.
    login->forget();
    // The screen was presented bare, so it has no stack to push onto.
    EXPECT_EQ(login->navigationController(), nullptr);
}

TEST_F(LoginTest, ForgottenPasswordLinkCarriesThePhoneText)
{
    // What the phone pad let in is carried: letters and Chinese never were.
    const struct {
        QString typed, phone;
    } rows[] = {{{}, {}}, {"139", "139"}, {"13912345678", "13912345678"}, {"1391abc中2", "13912"}};
    for (const auto& [typed, phone] : rows) {
        auto login = openLogin();
        ASSERT_TRUE(login);
        uitest::type(login->phoneField(), typed);
        ASSERT_TRUE(uitest::tap(login->forgetBtn()));
        auto* nav = login->navigationController();
        auto forget = std::dynamic_pointer_cast<ForgetViewController>(nav->topViewController());
        ASSERT_TRUE(forget);
        EXPECT_EQ(forget->phoneString(), phone);
        EXPECT_EQ(forget->phoneField()->text(), phone);
        // isPhone on the recovery screen is true only when a phone was carried over.
        EXPECT_EQ(forget->isPhone(), !phone.isEmpty());
        EXPECT_FALSE(nav->isNavigationBarHidden());
        EXPECT_EQ(forget->title(), "忘记密码");
        EXPECT_TRUE(forget->bgView()->isHidden());
        forget->backClick();
        uitest::settle();
        // Going back shows the login screen again and hides the navigation bar that the recovery
        // screen showed.
        EXPECT_EQ(nav->topViewController(), login);
        EXPECT_TRUE(nav->isNavigationBarHidden());
    }
}

// Reaches the recovery screen through login's forgotten-password link. login_ keeps the login
// screen so a test can check whether the stack returned to it.
class RecoveryTest : public LoginTest {
protected:
    std::shared_ptr<ForgetViewController> openForget(const QString& phone)
    {
        auto login = openLogin();
        login_ = login;
        uitest::type(login->phoneField(), phone);
        login->forget();
        uitest::settle();
        return std::dynamic_pointer_cast<ForgetViewController>(login->navigationController()->topViewController());
    }
    std::shared_ptr<LoginViewController> login_;
};

TEST_F(RecoveryTest, CodeRequestReplies)
{
    struct Case {
        const char* label;
        QString phone;
        StubReply reply;
        QString hud;  // "kind:text" last shown; empty: dismissed
        bool counting;
    } cases[] = {
        {"empty phone", "", reply("OK"), "info:请输入有效的电话号码！", false},
        {"short phone", "1391234567", reply("OK"), "info:请输入有效的电话号码！", false},
        {"OK", "13912345678", reply("OK"), "success:发送成功!", true},
        {"noregister", "13912345678", reply("noregister"), "info:该号码未注册!", false},
        {"other", "13912345678", reply("registered"), {}, false},
        {"transport failure", "13912345678", StubReply::dropped(), "error:网络连接失败，请稍后重试", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The countdown is a shared singleton, so it is stopped before each case. Otherwise the OK
        // case would leave it running into the next one.
        SMSCountdown::recovery().cancel();
        server.clearLog();
        server.setReply("Public", "sendSMSjk", c.reply);
        auto forget = openForget(c.phone);
        ASSERT_TRUE(forget);
        ui::ProgressHUD::reset();
        server.holdReplies();
        ASSERT_TRUE(uitest::tap(forget->verifyBtn()));
        if (c.hud.startsWith("info:请输入有效")) {
            server.releaseReplies();
            EXPECT_EQ(hudTexts(), QStringList{c.hud});
            EXPECT_EQ(server.requestCount(), 0);
            continue;
        }
        EXPECT_TRUE(ui::ProgressHUD::isMasked());
        // The busy HUD masks the screen, but the button is not disabled while the request runs.
        EXPECT_TRUE(forget->verifyBtn()->isEnabled());
        server.releaseReplies();
        ASSERT_TRUE(waitForReplies(1, forget->requests().manager()));
        // The request marks this code as a recovery code with type "find".
        expectApiPost(server.requests()[0], "sendSMSjk", {{"phone", c.phone}, {"type", "find"}});
        if (c.hud.isEmpty()) {
            EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::None);
        } else {
            EXPECT_EQ(hudTexts().last(), c.hud);
        }
        EXPECT_EQ(SMSCountdown::recovery().isRunning(), c.counting);
        EXPECT_FALSE(SMSCountdown::registration().isRunning());
    }
}

TEST_F(RecoveryTest, CountdownIgnoresASecondTap)
{
    // Under the fake clock the countdown moves only when advance is called. Both taps therefore
    // happen at the same moment.
    pf::ScopedFakeClock clock;
    server.setReply("Public", "sendSMSjk", reply("OK"));
    auto forget = openForget("13912345678");
    ASSERT_TRUE(forget);
    ASSERT_TRUE(uitest::tap(forget->verifyBtn()));
    ASSERT_TRUE(waitForReplies(1, forget->requests().manager()));
    // The countdown has not ticked yet, so the button is still shown and the second tap sends a
    // second request.
    ASSERT_TRUE(uitest::tap(forget->verifyBtn()));  // still shown until the first step
    ASSERT_TRUE(waitForReplies(2, forget->requests().manager()));
    clock->advance(1000);
    // After 1000 ms the label reads 59s and the button is hidden. After another 59000 ms, 60 s in
    // all, the button returns and the counters are back at 60.
    EXPECT_EQ(forget->timeLabel()->text(), "59s");
    EXPECT_TRUE(forget->verifyBtn()->isHidden());
    clock->advance(59000);
    EXPECT_FALSE(forget->verifyBtn()->isHidden());
    EXPECT_TRUE(forget->bgView()->isHidden());
    EXPECT_EQ(SMSCountdown::recovery().counter(), 60);
    // The registration countdown shares the same start value, and the recovery run left it
    // untouched.
    EXPECT_EQ(SMSCountdown::registration().counter(), 60);
}

TEST_F(RecoveryTest, CodeCheckReplies)
{
    struct Case {
        const char* label;
        QString code;
        StubReply reply;
        bool pushed;
        QString hud;
    } cases[] = {
        {"OK", "654321", reply("OK"), true, {}},
        {"errorcode", "654321", reply("errorcode"), false, "info:验证码错误!"},
        {"other", "654321", reply("ok"), false, {}},
        {"empty code", "", reply("errorcode"), false, "info:验证码错误!"},
        {"transport failure", "654321", StubReply::dropped(), false, "error:网络连接失败，请稍后重试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.clearLog();
        server.setReply("Public", "isValidVerifyjk", c.reply);
        auto forget = openForget("13912345678");
        ASSERT_TRUE(forget);
        ui::ProgressHUD::reset();
        uitest::type(forget->verifyField(), c.code);
        server.holdReplies();  // the reply must not beat the look at the HUD
        ASSERT_TRUE(uitest::tap(forget->nextBtn()));
        EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::None);  // no busy HUD here
        server.releaseReplies();
        ASSERT_TRUE(waitForReplies(1, forget->requests().manager()));
        // Settling lets the push animation finish before the stack's top is read.
        uitest::settle();
        expectApiPost(server.requests()[0], "isValidVerifyjk", {{"phone", "13912345678"}, {"verifyCode", c.code}});
        auto top = forget->navigationController()->topViewController();
        auto reset = std::dynamic_pointer_cast<GetBackPasswordViewController>(top);
        EXPECT_EQ(bool(reset), c.pushed);
        if (reset) {
            EXPECT_EQ(reset->phone(), "13912345678");
        }
        EXPECT_EQ(hudTexts(), c.hud.isEmpty() ? QStringList() : QStringList{c.hud});
    }
}

TEST_F(RecoveryTest, ResetChecksAndReplies)
{
    const QString lengthMsg = "info:密码长度应在6到15位之间!";
    struct Case {
        const char* label;
        QString pwd, again;
        StubReply reply;
        QString hud;  // empty: nothing shown
        bool sent;
        bool backToLogin;
    } cases[] = {
        {"differ before length", "12345", "123456", reply("ok"), "info:密码不一致！", false, false},
        {"short", "12345", "12345", reply("ok"), lengthMsg, false, false},
        {"16 characters", "1234567890123456", "1234567890123456", reply("ok"), lengthMsg, false, false},
        {"15 characters ok", "123456789012345", "123456789012345", reply("ok"), "success:修改成功！", true, true},
        {"upper-case OK fails", "secret1", "secret1", reply("OK"), "error:修改失败！", true, false},
        {"other", "secret1", "secret1", reply("error"), "error:修改失败！", true, false},
        {"transport failure", "secret1", "secret1", StubReply::dropped(), "error:网络连接失败，请稍后重试", true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.clearLog();
        auto forget = openForget("13912345678");
        ASSERT_TRUE(forget);
        // The navigation controller is held through shared_from_this, so it stays alive as a
        // shared_ptr for the pushes and checks below.
        auto nav =
            std::static_pointer_cast<ui::NavigationController>(forget->navigationController()->shared_from_this());
        auto reset = std::make_shared<GetBackPasswordViewController>();
        reset->setPhone("13912345678");
        nav->pushViewController(reset, true);
        uitest::settle();
        EXPECT_EQ(reset->title(), "重置密码");
        EXPECT_TRUE(reset->pwdField()->isFirstResponder());
        server.setReply("Public", "resetPasswordjk", c.reply);
        ui::ProgressHUD::reset();
        uitest::type(reset->pwdField(), c.pwd);
        uitest::type(reset->agreePwdField(), c.again);
        // Both fields are filled at this point, so the button shows the image named
        // "login_register_button".
        EXPECT_EQ(reset->queRenBtn()->backgroundImage().name(), "login_register_button");
        ASSERT_TRUE(uitest::tap(reset->queRenBtn()));
        if (c.sent) {
            ASSERT_TRUE(waitForReplies(1, reset->requests().manager()));
            uitest::settle();
            // The body carries the second field as "pwd". The fields are equal in every case that
            // is sent.
            expectApiPost(server.requests()[0], "resetPasswordjk", {{"phone", "13912345678"}, {"pwd", c.again}});
        } else {
            EXPECT_EQ(server.requestCount(), 0);
        }
        EXPECT_EQ(hudTexts(), c.hud.isEmpty() ? QStringList() : QStringList{c.hud});
        // On success the stack returns to the login screen kept by openForget. In every other case
        // the reset screen stays on top.
        EXPECT_EQ(nav->topViewController() == login_, c.backToLogin);
        EXPECT_EQ(nav->topViewController() == reset, !c.backToLogin);
    }
}

}  // namespace
