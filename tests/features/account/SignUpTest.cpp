// Registration form, SMS verification, automatic login and the sign-up countdown.

#include "app/VLNavigationController.h"
#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "features/account/VLPublishViewController.h"
#include "features/account/YanZhengViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "tests/features/account/AccountScreenFixture.h"

namespace {

using namespace accounttest;

// showVerify opens the code screen filled as the sign-up form hands it over. The role is "商家",
// which later request checks expect.
class SignUpTest : public AccountScreenTest {
protected:
    std::shared_ptr<YanZhengViewController> showVerify(const QString& phone = "13912345678",
                                                       const QString& pwd = "secret1")
    {
        auto verify = std::make_shared<YanZhengViewController>();
        verify->setPhoneString(phone);
        verify->setPwdString(pwd);
        verify->setNameString("张三");
        verify->setRolString("商家");
        return show(verify);
    }
};

TEST_F(SignUpTest, FormChecksLengthsBeforeHandingOver)
{
    const QString phoneMsg = "请输入有效的电话号码!";
    const QString lengthMsg = "密码长度应在6到15位之间!";
    // Boundaries traced by the rows: the phone must be exactly 11 characters of any kind, so
    // "+86*#013800" passes. The password must be 6 to 15 long. The name must be 2 to 15
    // characters. A name out of range gets the same length message as a password.
    struct Case {
        QString phone, pwd, name;
        QString hud;  // empty: the verification screen opens
    } cases[] = {
        {"", "secret1", "张三", phoneMsg},
        {"1391234567", "secret1", "张三", phoneMsg},
        {"139123456789", "secret1", "张三", phoneMsg},  // a 12th digit stays, so the form sees it
        {"+86*#013800", "secret1", "张三", {}},         // any 11 characters the phone pad types
        {"abcdefghijk", "secret1", "张三", phoneMsg},   // letters do not get into the field
        {"13912345678", "", "张三", lengthMsg},
        {"13912345678", "12345", "张三", lengthMsg},
        {"13912345678", "123456", "张三", {}},
        {"13912345678", "123456789012345", "张三", {}},
        {"13912345678", "1234567890123456", "张三", lengthMsg},
        {"13912345678", "secret1", "", lengthMsg},
        {"13912345678", "secret1", "张", lengthMsg},
        {"13912345678", "secret1", "张三", {}},
        {"13912345678", "secret1", "一二三四五六七八九十一二三四五", {}},
        {"13912345678", "secret1", "一二三四五六七八九十一二三四五六", lengthMsg},
    };
    // Each case gets a fresh form, so text typed for one case cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone.toStdString() + " / " + c.pwd.toStdString() + " / " + c.name.toStdString());
        ui::ProgressHUD::reset();
        auto regisn = show(std::make_shared<RegisnViewController>());
        uitest::type(regisn->phoneField(), c.phone);
        uitest::type(regisn->pwdField(), c.pwd);
        uitest::type(regisn->nameField(), c.name);
        ASSERT_TRUE(uitest::tap(regisn->regisnBtn()));
        // Null when the form refused, since nothing is presented then.
        auto* verify = dynamic_cast<YanZhengViewController*>(uitest::presented(regisn.get()));
        if (!c.hud.isEmpty()) {
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Info);
            EXPECT_EQ(ui::ProgressHUD::lastText(), c.hud);
            EXPECT_EQ(verify, nullptr);
            continue;
        }
        ASSERT_NE(verify, nullptr);
        // The phone field keeps exactly what was typed; the form hands it on unchanged.
        EXPECT_EQ(regisn->phoneField()->text(), c.phone);
        EXPECT_EQ(verify->phoneString(), c.phone);
        EXPECT_EQ(verify->pwdString(), c.pwd);
        EXPECT_EQ(verify->nameString(), c.name);
        // No role button is tapped, so the default role "农户" is what goes on.
        EXPECT_EQ(verify->rolString(), "农户");
        EXPECT_EQ(verify->phoneField()->text(), c.phone);
    }
    // After all 15 cases, nothing has been sent: the form only hands over, and the code screen
    // does the requesting.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SignUpTest, RoleButtonsAndLoginLink)
{
    auto regisn = show(std::make_shared<RegisnViewController>());
    // The chosen role's button is disabled, so tapping it again cannot change anything.
    EXPECT_EQ(regisn->role(), "农户");
    EXPECT_EQ(regisn->selectedBtn(), regisn->farmerBtn());
    EXPECT_FALSE(regisn->farmerBtn()->isEnabled());
    EXPECT_EQ(regisn->phoneField()->leftViewMode(), ui::TextFieldViewMode::Always);
    // A touch outside the fields hides the keyboard.
    uitest::type(regisn->nameField(), "x");
    ASSERT_TRUE(regisn->nameField()->isFirstResponder());
    // A tap on the 选择身份 label, outside every field, must leave no first responder.
    uitest::tap(uitest::findLabel(regisn->view(), "选择身份"));
    EXPECT_EQ(ui::View::currentFirstResponder(), nullptr);
    // Removes the stray "x", so the name later typed is 张三 alone.
    uitest::clearText(regisn->nameField());

    // Choosing merchant swaps the enabled states: its own button is disabled and the farmer button
    // is enabled again.
    ASSERT_TRUE(uitest::tap(regisn->merchantBtn()));
    EXPECT_EQ(regisn->role(), "商家");
    EXPECT_FALSE(regisn->merchantBtn()->isEnabled());
    EXPECT_TRUE(regisn->farmerBtn()->isEnabled());
    uitest::tap(regisn->merchantBtn());  // the chosen one does nothing
    EXPECT_EQ(regisn->role(), "商家");

    uitest::type(regisn->phoneField(), "13912345678");
    uitest::type(regisn->pwdField(), "secret1");
    uitest::type(regisn->nameField(), "张三");
    ASSERT_TRUE(uitest::tap(regisn->regisnBtn()));
    auto* verify = dynamic_cast<YanZhengViewController*>(uitest::presented(regisn.get()));
    ASSERT_NE(verify, nullptr);
    EXPECT_EQ(verify->rolString(), "商家");

    // A second fresh screen is used for the login link, so the code screen presented from the
    // first cannot get in the way.
    auto regisn2 = show(std::make_shared<RegisnViewController>());
    ASSERT_TRUE(uitest::tapButton("已有账号？去登录", regisn2->view()));
    auto* nav = dynamic_cast<VLNavigationController*>(uitest::presented(regisn2.get()));
    ASSERT_NE(nav, nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(nav->topViewController()));
}

TEST_F(SignUpTest, CodeRequestReplies)
{
    struct Case {
        const char* label;
        StubReply reply;
        QString hud;  // "kind:text" of the last HUD; empty: dismissed
        // Whether the shared registration countdown runs afterwards. Only an exact "OK" starts it.
        bool counting;
    } cases[] = {
        {"OK", reply("OK"), "success:发送成功!", true},
        {"registered", reply("registered"), "info:该号码已注册!", false},
        {"other", reply("busy"), {}, false},
        {"lower-case ok", reply("ok"), {}, false},
        {"not JSON", StubReply::raw("<html>", "text/html"), "error:网络连接失败，请稍后重试", false},
        {"transport failure", StubReply::dropped(), "error:网络连接失败，请稍后重试", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The registration countdown outlives its screens, so it is cancelled first. Otherwise an
        // earlier "OK" case would still be counting in this one.
        SMSCountdown::registration().cancel();
        ui::ProgressHUD::reset();
        server.clearLog();
        server.setReply("Public", "sendSMSjk", c.reply);
        auto verify = showVerify();
        // Replies are held after the screen shows, so the busy, masked HUD and the disabled button
        // can be seen while the request is in flight.
        server.holdReplies();
        ASSERT_TRUE(uitest::tap(verify->verifyBtn()));
        EXPECT_FALSE(verify->verifyBtn()->isEnabled());
        EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Busy);
        EXPECT_TRUE(ui::ProgressHUD::isMasked());
        server.releaseReplies();
        ASSERT_TRUE(waitForReplies(1, verify->requests().manager()));
        // The code request is marked with type "register", which sets it apart from recovery's
        // request.
        expectApiPost(server.requests().at(0), "sendSMSjk", {{"phone", "13912345678"}, {"type", "register"}});
        if (c.hud.isEmpty()) {
            // For "busy" or lower-case "ok" the HUD is dismissed with no message.
            EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::None);
        } else {
            EXPECT_EQ(hudTexts().last(), c.hud);
        }
        EXPECT_EQ(SMSCountdown::registration().isRunning(), c.counting);
        // After a refusal or failure the code can be asked for again.
        EXPECT_EQ(verify->verifyBtn()->isEnabled(), !c.counting);
    }
}

// The registration countdown starts at 60 and ticks once per 1000 ms of the fake clock. Two
// successful code requests must still give one tick per second.
TEST_F(SignUpTest, CountdownRunsOnceOnTheSharedCounter)
{
    pf::ScopedFakeClock clock;
    server.setReply("Public", "sendSMSjk", reply("OK"));
    auto verify = showVerify();
    ASSERT_TRUE(uitest::tap(verify->verifyBtn()));
    ASSERT_TRUE(waitForReplies(1, verify->requests().manager()));
    // The register button enables the code button again; a second request before the
    // first step must not start a second timer.
    ASSERT_TRUE(uitest::tap(verify->RegisnBtn()));
    // "errorcode" makes the check fail, so the screen stays with its code button enabled for the
    // second request.
    server.setReply("Public", "isValidVerifyjk", reply("errorcode"));
    ASSERT_TRUE(uitest::waitFor([&] { return verify->requests().manager()->runningTaskCount() == 0; }));
    ASSERT_TRUE(uitest::tap(verify->verifyBtn()));
    ASSERT_TRUE(uitest::waitFor([&] {
        return server.requestsFor("Public", "sendSMSjk").size() == 2 &&
               verify->requests().manager()->runningTaskCount() == 0;
    }));
    // The count box stays hidden until the first tick.
    EXPECT_TRUE(verify->bgView()->isHidden());

    clock->advance(1000);
    // 59 after one second. A second timer would have counted twice and shown 58.
    EXPECT_EQ(SMSCountdown::registration().counter(), 59);
    EXPECT_EQ(verify->timeLabel()->text(), "59s");
    EXPECT_FALSE(verify->bgView()->isHidden());
    EXPECT_TRUE(verify->verifyBtn()->isHidden());
    // The recovery countdown is a separate shared counter, so it stays at 60.
    EXPECT_EQ(SMSCountdown::recovery().counter(), 60);  // a counter of its own

    clock->advance(58000);
    // 59 − 58 = 1, so the label reads "1s" and the code button is still hidden.
    EXPECT_EQ(verify->timeLabel()->text(), "1s");
    EXPECT_TRUE(verify->verifyBtn()->isHidden());
    clock->advance(1000);
    // The tick that reaches zero ends the countdown: the counter goes back to 60 and the button
    // returns with its original title.
    EXPECT_FALSE(verify->verifyBtn()->isHidden());
    EXPECT_TRUE(verify->verifyBtn()->isEnabled());
    EXPECT_EQ(verify->verifyBtn()->title(), "获取验证码");
    EXPECT_TRUE(verify->bgView()->isHidden());
    EXPECT_EQ(SMSCountdown::registration().counter(), 60);
    EXPECT_FALSE(SMSCountdown::registration().isRunning());
    clock->advance(5000);
    // Still 60 after 5 more seconds, so the timer has stopped and is not counting a new round.
    EXPECT_EQ(SMSCountdown::registration().counter(), 60);
}

// The code screen is released when its block ends, and the counter keeps running: after 20 seconds
// it reads 60 − 20 = 40.
TEST_F(SignUpTest, CountdownGoesOnAfterTheScreenIsGone)
{
    pf::ScopedFakeClock clock;
    server.setReply("Public", "sendSMSjk", reply("OK"));
    {
        auto verify = showVerify();
        ASSERT_TRUE(uitest::tap(verify->verifyBtn()));
        ASSERT_TRUE(waitForReplies(1, verify->requests().manager()));
    }
    clock->advance(10000);
    show(std::make_shared<RegisnViewController>());
    clock->advance(10000);
    EXPECT_EQ(SMSCountdown::registration().counter(), 40);
    // A new screen picks up the running counter.
    auto again = showVerify();
    // A code request while the counter runs does not restart it. One second later the label shows
    // 39s, continuing from 40 rather than starting again at 60.
    ASSERT_TRUE(uitest::tap(again->verifyBtn()));
    ASSERT_TRUE(waitForReplies(2, again->requests().manager()));
    clock->advance(1000);
    EXPECT_EQ(again->timeLabel()->text(), "39s");
    clock->advance(39000);
    // 39 more seconds reach zero, which ends the countdown and brings the button back.
    EXPECT_FALSE(again->verifyBtn()->isHidden());
    EXPECT_EQ(SMSCountdown::registration().counter(), 60);
}

TEST_F(SignUpTest, VerifySaveAndLoginReplies)
{
    // A default StubReply, used for requests a case must never send; the request counts prove they
    // are not sent.
    const StubReply none;  // not asked
    struct Case {
        const char* label;
        // Replies for the three requests in the order the code screen sends them: code check,
        // save, then login.
        StubReply verify, save, login;
        int requests;      // verify, save, login
        QStringList huds;  // "kind:text" shown after the busy HUD, in order; a last busy
                           // HUD or none at all: dismissed at the end
        bool stored;
    } cases[] = {
        {"all OK",
         reply("OK"),
         reply("OK"),
         StubReply::json(QJsonObject{{"message", "OK"},
                                     {"uid", 77},
                                     {"phone", "13912345678"},
                                     {"name", "张三"},
                                     {"token", "t"},
                                     {"password", "from-reply"}}),
         3,
         {"success:验证成功!", "busy:", "success:注册成功!", "success:登入成功"},
         true},
        {"code wrong", reply("errorcode"), none, none, 1, {"error:验证码错误!"}, false},
        {"code other", reply("fail"), none, none, 1, {}, false},
        {"code no reply", StubReply::dropped(), none, none, 1, {"error:网络连接失败，请稍后重试"}, false},
        {"save refused", reply("OK"), reply("exists"), none, 2, {"success:验证成功!", "busy:"}, false},
        {"save no reply",
         reply("OK"),
         StubReply::dropped(),
         none,
         2,
         {"success:验证成功!", "busy:", "error:网络连接失败，请稍后重试"},
         false},
        {"login unregistered",
         reply("OK"),
         reply("OK"),
         reply("unregistered"),
         3,
         {"success:验证成功!", "busy:", "success:注册成功!", "info:该号码未注册"},
         false},
        {"login refused",
         reply("OK"),
         reply("OK"),
         reply("error"),
         3,
         {"success:验证成功!", "busy:", "success:注册成功!", "error:密码错误"},
         false},
        {"login lower-case ok",
         reply("OK"),
         reply("OK"),
         reply("ok"),
         3,
         {"success:验证成功!", "busy:", "success:注册成功!", "error:密码错误"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Stored state is cleared so the stored check reflects only this case.
        AccountModel::removeStored();
        ui::ProgressHUD::reset();
        server.clearLog();
        // Cleared so a reply from an earlier case cannot answer a request this case should not
        // reach.
        server.clearReplies();
        server.setReply("Public", "isValidVerifyjk", c.verify);
        server.setReply("Public", "savejk", c.save);
        server.setReply("Public", "dologinjk", c.login);
        auto verify = showVerify();
        uitest::type(verify->verifyField(), "123456");
        server.holdReplies();
        // The tap sends the code check, and the busy HUD is up while replies are held.
        ASSERT_TRUE(uitest::tap(verify->RegisnBtn()));
        EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Busy);
        server.releaseReplies();
        const int expected = c.requests;
        ASSERT_TRUE(uitest::waitFor([&] {
            // A successful case also opens the tag screen, which sends loginTopicjk, hence the
            // extra request. The history must also hold the initial busy HUD plus every expected
            // one before checking.
            return server.requestCount() >= expected + (c.stored ? 1 : 0) &&
                   verify->requests().manager()->runningTaskCount() == 0 &&
                   ui::ProgressHUD::history().size() >= size_t(c.huds.size() + 1) &&
                   ui::ProgressHUD::kind() != ui::HUDKind::Busy;
        }));
        // Runs queued main-thread work, so HUD updates posted by the last reply are in the history
        // before it is read.
        pf::drainMainQueue();
        QStringList shown = hudTexts();
        ASSERT_FALSE(shown.isEmpty());
        // The first HUD is always the busy one from the tap, so it is removed before comparing
        // with the case's list.
        EXPECT_EQ(shown.takeFirst(), "busy:");
        EXPECT_EQ(shown, c.huds);
        // A case whose list is empty or ends in busy must leave no HUD up.
        if (c.huds.isEmpty() || c.huds.last() == "busy:") {
            EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::None);
        }

        // The tag screen's load is left out, so indexes 0 to 2 are always the check, save and
        // login in order.
        std::vector<LoggedRequest> requests;
        for (const auto& r : server.requests())
            if (r.action() != "loginTopicjk")  // the tag subscription's own request
                requests.push_back(r);
        ASSERT_EQ(int(requests.size()), expected);
        expectApiPost(requests[0], "isValidVerifyjk", {{"phone", "13912345678"}, {"verifyCode", "123456"}});
        if (expected >= 2)
            expectApiPost(requests[1], "savejk",
                          {{"phone", "13912345678"}, {"password", "secret1"}, {"name", "张三"}, {"role", "商家"}});
        if (expected >= 3)
            expectApiPost(requests[2], "dologinjk", {{"phone", "13912345678"}, {"password", "secret1"}});

        auto stored = AccountModel::storedAccount();
        EXPECT_EQ(bool(stored), c.stored);
        // A navigation controller is presented only when the account was stored, and its top
        // screen is the tag screen.
        auto* presentedNav = dynamic_cast<VLNavigationController*>(uitest::presented(verify.get()));
        EXPECT_EQ(presentedNav != nullptr, c.stored);
        if (c.stored) {
            EXPECT_EQ(stored->uid(), "77");
            EXPECT_EQ(stored->token(), "t");
            // The typed password, not the reply's, so the password change works.
            EXPECT_TRUE(stored->matchesPassword("secret1"));
            EXPECT_FALSE(stored->matchesPassword("from-reply"));
            ASSERT_NE(presentedNav, nullptr);
            EXPECT_TRUE(std::dynamic_pointer_cast<VLPublishViewController>(presentedNav->topViewController()));
        }
    }
}

// The account exists on the server once saved: leaving the screen before the automatic
// login answers still stores it on the device.
TEST_F(SignUpTest, LoginAfterSignUpIsStoredWhenTheScreenIsGone)
{
    server.setReply("Public", "isValidVerifyjk", reply("OK"));
    server.setReply("Public", "savejk", reply("OK"));
    // The 300 ms delay gives time to drop the code screen while the login is still unanswered.
    server.setReply(
        "Public", "dologinjk",
        StubReply::json(QJsonObject{{"message", "OK"}, {"uid", 78}, {"phone", "13912345678"}}).withDelay(300));
    std::weak_ptr<YanZhengViewController> gone;
    {
        auto verify = showVerify();
        gone = verify;
        uitest::type(verify->verifyField(), "123456");
        ASSERT_TRUE(uitest::tap(verify->RegisnBtn()));
        // Waits until the login request is on its way, then replaces the window's root, which
        // releases the code screen.
        ASSERT_TRUE(uitest::waitFor([&] { return server.requestsFor("Public", "dologinjk").size() == 1; }));
        window()->setRootViewController(std::make_shared<ui::ViewController>());
    }
    uitest::settle();
    // The screen itself is gone, so storing the account cannot rely on it.
    EXPECT_TRUE(gone.expired());
    ASSERT_TRUE(uitest::waitFor([] { return bool(AccountModel::storedAccount()); }));
    EXPECT_EQ(AccountModel::storedAccount()->uid(), "78");
    // The stored password is the typed one, as in VerifySaveAndLoginReplies.
    EXPECT_TRUE(AccountModel::storedAccount()->matchesPassword("secret1"));
    // Signed in: the tags that lead into the app show from the screen in front.
    EXPECT_TRUE(uitest::waitFor([] { return uitest::visibleControllerAs<VLPublishViewController>() != nullptr; }));
}

// After 注册成功! the person goes back from the code screen, which goes; the sign-in it
// started fails (its deadline passes) and says nothing over the sign-up form.
TEST_F(SignUpTest, ASignInFailingAfterTheCodeScreenWentSaysNothingOverTheForm)
{
    // A fake clock, so the login deadline passes only when the test advances it.
    pf::ScopedFakeClock clock;
    server.setReply("Public", "isValidVerifyjk", reply("OK"));
    server.setReply("Public", "savejk", reply("OK"));
    // Answered by the sign-in's deadline on the driven clock, not by the server.
    server.setReply("Public", "dologinjk", reply("OK").withDelay(3600 * 1000));
    // Starting from the sign-up form means going back from the code screen returns to this form.
    auto form = show(std::make_shared<RegisnViewController>());
    uitest::type(form->phoneField(), "13912345678");
    uitest::type(form->pwdField(), "secret1");
    uitest::type(form->nameField(), "张三");
    ASSERT_TRUE(uitest::tap(form->regisnBtn()));
    uitest::settle();
    // A weak reference, so this test does not keep the code screen alive once it is left.
    std::weak_ptr<YanZhengViewController> gone =
        std::dynamic_pointer_cast<YanZhengViewController>(form->presentedViewController());
    {
        auto verify = gone.lock();
        ASSERT_TRUE(verify);
        uitest::type(verify->verifyField(), "123456");
        ASSERT_TRUE(uitest::tap(verify->RegisnBtn()));
        // Waits until the login is sent and the registration success HUD is shown; going back
        // happens after that point.
        ASSERT_TRUE(uitest::waitFor([&] {
            return server.requestsFor("Public", "dologinjk").size() == 1 && hudTexts().contains("success:注册成功!");
        }));
        // The back button is found by its image name, nav_back.
        auto* back = uitest::findSubview<ui::Button>(verify->view(),
                                                     [](ui::Button* b) { return b->image().name() == "nav_back"; });
        ASSERT_TRUE(back);
        ASSERT_TRUE(uitest::tap(back));
    }
    uitest::settle();
    // Both checks are asserted: the code screen is destroyed, and the sign-up form is the one in
    // view.
    ASSERT_TRUE(gone.expired());
    ASSERT_EQ(uitest::visibleController(), form.get());
    // The HUD history so far; the failing login must add nothing to it.
    const QStringList before = hudTexts();

    // Moves the clock exactly to the deadline. The reply's one-hour delay is never reached, so the
    // deadline alone ends the login.
    clock->advance(accountform::kRequestDeadlineMs);
    // The code screen's manager is gone with it, so the wait uses the total running-task count
    // across all managers.
    ASSERT_TRUE(uitest::waitFor([] { return pf::HTTPSessionManager::runningTaskTotal() == 0; }));
    uitest::settle();
    EXPECT_EQ(hudTexts(), before);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    // The login never succeeded, so nothing is stored on the device.
    EXPECT_FALSE(AccountModel::storedAccount());
}

}  // namespace

// A fresh sign-up form, the keyboard up for its phone field: everything the form holds
// shows above the keyboard, so no scroll bar shows.
TEST_F(SignUpTest, AFreshFormShowsNoScrollBar)
{
    // The keyboard is expected up after the settle, with the phone field focused by the fresh
    // form.
    auto regisn = show(std::make_shared<RegisnViewController>());
    uitest::settle();
    ASSERT_TRUE(ui::Keyboard::isVisible());
    auto* form = uitest::findSubview<ui::ScrollView>(regisn->view());
    ASSERT_TRUE(form);
    // An empty indicator rect means no scroll bar is drawn: the form's content fits above the
    // keyboard.
    EXPECT_TRUE(form->verticalIndicatorRect().isEmpty());
}
