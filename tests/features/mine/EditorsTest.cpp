// The small editors and forms of the mine tab: signature, sex, settings with the cache,
// password change with its sign-in again, and feedback; each one's replies and the
// submit that waits for its reply.

#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "features/mine/ChangePasswordViewController.h"
#include "features/mine/EdtiSignViewController.h"
#include "features/mine/IdeaViewController.h"
#include "features/mine/SettingTableController.h"
#include "features/mine/SexTableController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ImageLoader.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "tests/features/mine/MineFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

namespace minetest {
namespace {

// Records each text the editor hands its delegate, in order, so a case can check that the delegate
// was told the typed text exactly once or not at all.
struct SignSeen : EdtiSignViewControllerDelegate {
    QStringList texts;
    void edtiSignViewControllerEdtiSignText(EdtiSignViewController*, const QString& text) override { texts << text; }
};

// Records each sex the chooser reports to its delegate, so a case can tell a reported choice from
// a silent failure.
struct SexSeen : SexTableControllerDelegate {
    QStringList sexes;
    void sexTableControllerChooseSex(SexTableController*, const QString& sex) override { sexes << sex; }
};

// Adds a way to show a form the way the mine tab presents one, and to read afterwards whether that
// form is still up.
class EditorsTest : public MineScreenTest {
protected:
    // `vc` presented in its own stack over a first screen, as the mine tab does.
    template <class T> std::shared_ptr<T> presentedForm(std::shared_ptr<T> vc)
    {
        // Replaces the fixture's nav with a fresh stack whose first screen is a placeholder, so
        // each call starts from one known opener whatever the last case left behind.
        nav = showInNavigation(std::make_shared<PlaceholderViewController>(QStringLiteral("opener")));
        // Wraps the form in its own navigation controller so it gets a bar for its title and send
        // item. It is presented without animation, so one settle leaves it fully shown.
        nav->presentViewController(std::make_shared<ui::NavigationController>(vc), false);
        uitest::settle();
        return vc;
    }
    // Reads the stack that presentedForm set, so it is only meaningful after that call; a case's
    // "closes" is checked as its negation.
    bool isPresented() const { return nav->presentedViewController() != nullptr; }
};

// Each case presents a fresh editor, types a text with spaces around it, sends it once while the
// reply is held, and checks the request, the delegate, the HUD and whether the form closed.
TEST_F(EditorsTest, SignatureEditorReplies)
{
    // "told" means the delegate got the text, "closes" means the form was dismissed, and "hud" is
    // the last HUD text. An uppercase "OK" counts as failure yet still closes the form; a 500
    // keeps the form open with its text and send item back.
    const struct {
        const char* name;
        StubReply reply;
        bool told;
        bool closes;
        const char* hud;
    } cases[] = {
        {"ok", message("ok"), true, true, "编辑成功！"},
        {"OK is no success", message("OK"), false, true, "编辑失败！"},
        {"request fails", StubReply::raw("x", "text/plain", 500), false, false, "编辑失败！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log makes requestsFor see only this case's requests, so the single-request
        // check below is per case.
        server.clearLog();
        auto seen = std::make_shared<SignSeen>();
        auto editor = std::make_shared<EdtiSignViewController>();
        editor->setDelegate(seen);
        presentedForm(editor);
        EXPECT_EQ(editor->title(), "我的签名");
        EXPECT_TRUE(editor->textView()->isFirstResponder());
        EXPECT_TRUE(editor->textView()->text().isEmpty());
        EXPECT_FALSE(editor->sendItem()->isEnabled());
        // The text keeps its surrounding spaces to show that the editor neither trims it before
        // enabling send nor before sending it.
        uitest::type(editor->textView(), "  种田 ");
        EXPECT_TRUE(editor->sendItem()->isEnabled()) << "spaces around words are kept";
        server.setReply("Public", "changeIntrojk", c.reply);
        // Holding the reply keeps the request in flight, so the disabled send item can be seen and
        // a second trigger can be tried while it runs.
        server.holdReplies();
        editor->sendItem()->trigger();
        EXPECT_FALSE(editor->sendItem()->isEnabled()) << "no second send while one runs";
        // A second trigger during the first send; the check that exactly one request went proves
        // that it sent nothing.
        editor->sendItem()->trigger();
        server.releaseReplies();
        // The expected HUD text marks the reply as handled. The settle after it lets any dismissal
        // finish before isPresented is read.
        ASSERT_TRUE(uitest::waitFor([&] { return ui::ProgressHUD::lastText() == c.hud; }));
        uitest::settle();
        const auto sent = server.requestsFor("Public", "changeIntrojk");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].json.toObject().value("qianming").toString(), "  种田 ");
        EXPECT_EQ(sent[0].json.toObject().value("uid").toString(), kUid);
        EXPECT_EQ(seen->texts, c.told ? QStringList{"  种田 "} : QStringList{});
        EXPECT_EQ(isPresented(), !c.closes);
        if (!c.closes) {
            EXPECT_EQ(editor->textView()->text(), "  种田 ");
            EXPECT_TRUE(editor->sendItem()->isEnabled());
        }
        // Cases two and three end on the same failure text. Without this reset, the third case's
        // wait would succeed at once on the text left by the second, before its own reply came.
        ui::ProgressHUD::reset();
    }
}

// Each case pushes a fresh chooser, checks its three rows, taps the middle one while the reply is
// held, and then checks what was sent, told, popped and shown.
TEST_F(EditorsTest, SexChooserReplies)
{
    // "chosen" means that the delegate was told and the chooser left the stack. Uppercase "OK" and
    // a 500 both count as failure here.
    const struct {
        const char* name;
        StubReply reply;
        bool chosen;
    } cases[] = {
        {"ok", message("ok"), true},
        {"OK is no success", message("OK"), false},
        {"request fails", StubReply::raw("x", "text/plain", 500), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearLog();
        // The HUD is reset before the case so lastText at the end reflects only this case's reply.
        ui::ProgressHUD::reset();
        auto seen = std::make_shared<SexSeen>();
        auto chooser = std::make_shared<SexTableController>();
        chooser->setDelegate(seen);
        pushed(chooser);
        EXPECT_EQ(chooser->title(), "更改性别");
        QStringList rows;
        // Reads the labels of the three rows in section 0 to fix their order; the row tapped below
        // is index 1.
        for (int r = 0; r < 3; ++r)
            rows << chooser->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, r))->textLabel()->text();
        EXPECT_EQ(rows, (QStringList{"保密", "男", "女"}));
        server.setReply("Public", "changeSexjk", c.reply);
        server.holdReplies();
        // Tapping row 1 sends that row's label as the sex, as the request check confirms.
        ASSERT_TRUE(uitest::tap(chooser->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 1))));
        // A tap while the change runs sends nothing.
        chooser->didSelectRowAtIndexPath(chooser->tableView(), ui::IndexPath(0, 2));
        server.releaseReplies();
        // This waits on isSending rather than on a HUD text, because success and failure show
        // different texts.
        ASSERT_TRUE(uitest::waitFor([&] { return !chooser->isSending(); }));
        uitest::settle();
        const auto sent = server.requestsFor("Public", "changeSexjk");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].json.toObject().value("sex").toString(), "男");
        EXPECT_EQ(seen->sexes, c.chosen ? QStringList{"男"} : QStringList{});
        // On success the chooser is popped, so it stays on top only when the change failed.
        EXPECT_EQ(nav->topViewController() == chooser, !c.chosen);
        EXPECT_EQ(ui::ProgressHUD::lastText(), c.chosen ? "修改成功！" : "修改失败！");
    }
}

// A plain test with no fixture. The size is rounded to the nearest decimal million: 499999 gives
// 0.499999 and so 0, 2400000 gives 2.4 and so 2, and 12600000 gives 12.6 and so 13.
TEST(CacheTitleTest, SizeInWholeMillionsOfBytes)
{
    const struct {
        qint64 bytes;
        const char* title;
    } cases[] = {{0, "清理缓存（已使用0MB）"},
                 {499999, "清理缓存（已使用0MB）"},
                 {2400000, "清理缓存（已使用2MB）"},
                 {12600000, "清理缓存（已使用13MB）"}};
    for (const auto& c : cases)
        EXPECT_EQ(SettingTableController::cacheTitle(c.bytes), c.title) << c.bytes;
}

TEST_F(EditorsTest, SettingsClearTheCacheAndOpenThePasswordChange)
{
    // With the fake clock, the clearing's delayed success notice only comes when the test advances
    // time.
    pf::ScopedFakeClock clock;
    auto& loader = pf::ImageLoader::shared();
    // The cache directory may not exist yet, and the file write below needs it.
    QDir().mkpath(loader.diskDirectory());
    {
        QFile f(loader.diskDirectory() + "/cached");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 2,600,000 bytes, which cacheTitle rounds to the 3MB shown in row 1's title.
        f.write(QByteArray(2600000, 'x'));
    }
    auto settings = pushed(std::make_shared<SettingTableController>(kit));
    EXPECT_EQ(settings->title(), "设置");
    auto row = [&](int r) { return settings->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, r)); };
    EXPECT_EQ(row(1)->textLabel()->text(), "清理缓存（已使用3MB）");
    // Tapping the cache row empties the disk at once under a masked busy HUD, but the success text
    // waits for the clock.
    ASSERT_TRUE(uitest::tap(row(1)));
    EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Busy);
    EXPECT_TRUE(ui::ProgressHUD::isMasked());
    EXPECT_EQ(ui::ProgressHUD::text(), "正在清除...");
    EXPECT_EQ(loader.diskSize(), 0);
    // One second lets the delayed success notice fire and the row's title refresh to 0MB.
    clock->advance(1000);
    uitest::settle();
    EXPECT_EQ(ui::ProgressHUD::lastText(), "清除成功！");
    EXPECT_EQ(row(1)->textLabel()->text(), "清理缓存（已使用0MB）");

    // After this reset, a lastKind of None shows that row 3 raised no HUD at all.
    ui::ProgressHUD::reset();
    // Row 3 neither shows a HUD nor pushes a screen; settings stays on top.
    ASSERT_TRUE(uitest::tap(row(3)));
    EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::None);
    EXPECT_EQ(nav->topViewController(), settings);
    ASSERT_TRUE(uitest::tap(row(2)));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "该功能尚未完善！");
    // Row 0 pushes the password change onto the same stack.
    ASSERT_TRUE(uitest::tap(row(0)));
    EXPECT_TRUE(dynamic_cast<ChangePasswordViewController*>(nav->topViewController().get()));
}

// Adds helpers that open the password screen, fill its three fields, and store a signed-in account
// whose saved password is kPassword.
class PasswordTest : public EditorsTest {
protected:
    std::shared_ptr<ChangePasswordViewController> open()
    {
        auto screen = pushed(std::make_shared<ChangePasswordViewController>(kit));
        return screen;
    }
    // Clears all three fields before typing, so that when one screen is reused across cases each
    // case starts from empty fields.
    void fill(ChangePasswordViewController& s, const QString& old, const QString& fresh, const QString& again)
    {
        for (ui::TextField* f : {s.oldPassword(), s.currentPassword(), s.oneAgree()})
            uitest::clearText(f);
        uitest::type(s.oldPassword(), old);
        uitest::type(s.currentPassword(), fresh);
        uitest::type(s.oneAgree(), again);
    }
    // 老李 signed in with kPassword, as stored on the phone.
    void storeSignedIn()
    {
        // The account carries no token field. Its password is set separately so the stored hash
        // knows kPassword, while a different old password such as "changed1" will not match it.
        auto account = AccountModel::accountModelDict(
            QJsonObject{{"uid", kUid}, {"phone", "13812345678"}, {"name", "老李"}, {"yun_token", "yt"}});
        account->setPassword(kPassword);
        // A fatal assert only returns from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the case.
        ASSERT_TRUE(account->store());
    }
};

// All three fields and the button lie below the bar: the old password, which takes the
// keys, must be seen and tapped.
TEST_F(PasswordTest, FieldsLieBelowTheBar)
{
    auto screen = open();
    ASSERT_TRUE(screen->navigationController());
    ASSERT_FALSE(screen->navigationController()->isNavigationBarHidden());
    // Maps each view's origin into window coordinates. QRect's bottom is top+height-1, hence the
    // +1 when comparing with the window height.
    for (ui::View* v : std::initializer_list<ui::View*>{screen->oldPassword(), screen->currentPassword(),
                                                        screen->oneAgree(), screen->submitBtn()}) {
        const QWidget* window = v->window();
        const QRect r(v->mapTo(window, QPoint(0, 0)), v->QWidget::size());
        // Tracing the top tells which of the four views broke the check.
        SCOPED_TRACE(r.top());
        EXPECT_GE(r.top(), int(ui::NavigationBar::kHeight));
        EXPECT_LE(r.bottom() + 1, window->height());
    }
}

TEST_F(PasswordTest, ChecksRunInOrderBeforeAnythingIsSent)
{
    auto screen = open();
    EXPECT_EQ(screen->title(), "修改密码");
    EXPECT_TRUE(screen->oldPassword()->isFirstResponder());
    EXPECT_FALSE(screen->submitBtn()->isEnabled());
    // Lengths 6 and 15 pass and 5 and 16 are refused, so the bounds are inclusive. "12345"/"54321"
    // is both too short and mismatched yet gets the length text, which shows that length is
    // checked before equality.
    const struct {
        const char* old;
        const char* fresh;
        const char* again;
        const char* refusal;  // null: sent
    } cases[] = {
        {"oldpass1", "12345", "12345", "新密码长度应在6到15位之间!"},
        {"oldpass1", "1234567890123456", "1234567890123456", "新密码长度应在6到15位之间!"},
        {"oldpass1", "123456", "123457", "两次密码输入不一样！"},
        {"oldpass1", "12345", "54321", "新密码长度应在6到15位之间!"},
        {"oldpass1", "123456", "123456", nullptr},
        {"oldpass1", "123456789012345", "123456789012345", nullptr},
    };
    // Every case that does send gets the same "error" reply; only what was sent is checked.
    server.setReply("Public", "changePasswordjk", message("error"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fresh);
        server.clearLog();
        ui::ProgressHUD::reset();
        fill(*screen, c.old, c.fresh, c.again);
        // Submit enables once all three fields hold text, whether or not they would pass the
        // checks.
        ASSERT_TRUE(screen->submitBtn()->isEnabled());
        // The reply waits until the button is looked at (a loaded machine would let it in first).
        server.holdReplies();
        ASSERT_TRUE(uitest::tap(screen->submitBtn()));
        // A refusal is read right after the tap without waiting, because it shows before any
        // request; the empty request log confirms that nothing went.
        if (c.refusal) {
            server.releaseReplies();
            EXPECT_EQ(ui::ProgressHUD::lastText(), c.refusal);
            EXPECT_TRUE(server.requestsFor("Public", "changePasswordjk").empty());
            continue;
        }
        // While the held reply is pending, the button stays disabled.
        EXPECT_FALSE(screen->submitBtn()->isEnabled()) << "no second submit while one runs";
        server.releaseReplies();
        // Waiting for the send to finish re-enables the button for the next case on the same
        // screen.
        ASSERT_TRUE(uitest::waitFor([&] { return !screen->isSending(); }));
        const auto sent = server.requestsFor("Public", "changePasswordjk");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].json.toObject().value("oldpwd").toString(), c.old);
        EXPECT_EQ(sent[0].json.toObject().value("newpwd").toString(), c.fresh);
        EXPECT_EQ(sent[0].json.toObject().value("uid").toString(), kUid);
    }
    // Emptying a field disables submit again.
    uitest::clearText(screen->oneAgree());
    EXPECT_FALSE(screen->submitBtn()->isEnabled());
}

// An "error" reply is reported according to whether the old password typed matches the stored
// hash: the case names take "oldpass1" as matching and "typo1234" as not. A failed request gives
// the network text whatever was typed.
TEST_F(PasswordTest, RefusalsReadByWhetherTheStoredHashKnewTheOldPassword)
{
    const struct {
        const char* name;
        const char* old;
        StubReply reply;
        const char* hud;
    } cases[] = {
        {"hash matched, refused", "oldpass1", message("error"), "修改失败！"},
        {"hash did not match, refused", "typo1234", message("error"), "旧密码输入不正确！"},
        {"request fails", "oldpass1", StubReply::raw("x", "text/plain", 500), "网络连接失败，请稍后重试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ProgressHUD::reset();
        // A fresh screen each case, so no sending state carries over.
        auto screen = open();
        server.setReply("Public", "changePasswordjk", c.reply);
        fill(*screen, c.old, "newpass1", "newpass1");
        ASSERT_TRUE(uitest::tap(screen->submitBtn()));
        ASSERT_TRUE(uitest::waitFor([&] { return !screen->isSending(); }));
        EXPECT_EQ(ui::ProgressHUD::lastText(), c.hud);
        // After any refusal or failure the account stays stored and the button is usable again.
        EXPECT_TRUE(AccountModel::storedAccount());
        EXPECT_TRUE(screen->submitBtn()->isEnabled());
    }
}

TEST_F(PasswordTest, AChangeSignsInAgainAndAFailedSignInSignsOut)
{
    // The same change runs twice: once with a sign-in that is accepted, then with one that is
    // refused.
    for (bool signInWorks : {true, false}) {
        SCOPED_TRACE(signInWorks ? "sign-in works" : "sign-in refused");
        pf::ScopedFakeClock clock;
        int engineLogouts = 0;
        // Counts engine logouts, which should be 0 when the sign-in works and 1 when it is
        // refused.
        engine->onLogout = [&] { ++engineLogouts; };
        ui::ProgressHUD::reset();
        server.clearLog();
        ASSERT_NO_FATAL_FAILURE(storeSignedIn());
        // A changed-elsewhere password: the hash does not know it, the service says ok.
        auto screen = open();
        server.setReply("Public", "changePasswordjk", message("ok"));
        // The accepted answer carries a new yun_token, "yt2", which is checked on the stored
        // account afterwards.
        server.setReply("Public", "dologinjk",
                        signInWorks
                            ? StubReply::json(QJsonObject{
                                  {"message", "OK"}, {"uid", kUid}, {"phone", "13812345678"}, {"yun_token", "yt2"}})
                            : StubReply::json(QJsonObject{{"message", "passworderror"}}));
        // "changed1" does not match the stored hash, yet the service says ok, so the change is
        // still reported as made.
        fill(*screen, "changed1", "newpass1", "newpass1");
        ASSERT_TRUE(uitest::tap(screen->submitBtn()));
        ASSERT_TRUE(uitest::waitFor([&] { return !screen->isSending(); }));
        EXPECT_EQ(ui::ProgressHUD::lastText(), "修改成功，重新登入！");
        EXPECT_TRUE(AccountModel::storedAccount()) << "kept until the new sign-in";
        EXPECT_FALSE(screen->presentedViewController());
        // At 499 ms nothing has been shown yet; one more millisecond reaches 500 and sends the
        // sign-in, so the delay is exactly 500 ms.
        clock->advance(499);
        uitest::settle();
        EXPECT_FALSE(screen->presentedViewController());
        clock->advance(1);
        uitest::settle();
        ASSERT_TRUE(uitest::waitFor([&] { return !server.requestsFor("Public", "dologinjk").empty(); }));
        const auto login = server.requestsFor("Public", "dologinjk");
        EXPECT_EQ(login[0].json.toObject().value("phone").toString(), "13812345678");
        EXPECT_EQ(login[0].json.toObject().value("password").toString(), "newpass1");
        // Accepted: the window's root becomes a tab bar, and the stored account holds the new
        // yun_token and matches the new password.
        if (signInWorks) {
            ASSERT_TRUE(uitest::waitFor(
                [&] { return dynamic_cast<ui::TabBarController*>(window()->rootViewController().get()) != nullptr; }));
            auto stored = AccountModel::storedAccount();
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->yun_token(), "yt2");
            EXPECT_TRUE(stored->matchesPassword("newpass1"));
            EXPECT_EQ(engineLogouts, 0);
        } else {
            // Refused: the root becomes the registration screen with the login screen showing, the
            // account is removed, and the phone is filled in.
            ASSERT_TRUE(uitest::waitFor(
                [&] { return dynamic_cast<RegisnViewController*>(window()->rootViewController().get()) != nullptr; }));
            uitest::settle();
            EXPECT_FALSE(AccountModel::storedAccount());
            EXPECT_EQ(engineLogouts, 1);
            auto* login = uitest::visibleControllerAs<LoginViewController>();
            ASSERT_TRUE(login);
            EXPECT_EQ(login->phoneField()->text(), "13812345678");
        }
        // The hook captures the loop's counter by reference, so it is cleared before that counter
        // goes out of scope.
        engine->onLogout = nullptr;
        nav.reset();
    }
}

// After the change's notice the sign-in has ended: whatever the person does in the next
// moments (back from the password screen, which goes, at any time; another tab), the login
// screen shows from the screen in front and signs in with the new password.
TEST_F(PasswordTest, TheSignInAgainHappensWhateverScreenThePersonIsOn)
{
    // "atMs" is counted from the notice. Back before 500 ms must take the password screen; at 600
    // ms the tap lands on whatever covers that spot by then.
    enum class Act { Back, OtherTab };
    const struct {
        const char* name;
        Act act;
        int atMs;  // after the notice
    } cases[] = {
        {"back at once", Act::Back, 0},
        {"back at 100 ms", Act::Back, 100},
        {"back at 300 ms", Act::Back, 300},
        {"back at 600 ms", Act::Back, 600},
        {"another tab at 100 ms", Act::OtherTab, 100},
        {"another tab at 600 ms", Act::OtherTab, 600},
    };
    server.setReply("Public", "changePasswordjk", message("ok"));
    server.setReply(
        "Public", "dologinjk",
        StubReply::json(QJsonObject{{"message", "OK"}, {"uid", kUid}, {"phone", "13812345678"}, {"yun_token", "yt2"}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::ScopedFakeClock clock;
        ui::ProgressHUD::reset();
        server.clearLog();
        ASSERT_NO_FATAL_FAILURE(storeSignedIn());
        // The mine tab's stack, the password screen on top, beside another tab.
        auto tabs = std::make_shared<ui::TabBarController>();
        auto news = std::make_shared<ui::NavigationController>(
            std::make_shared<PlaceholderViewController>(QStringLiteral("资讯")));
        auto mine = std::make_shared<ui::NavigationController>(
            std::make_shared<PlaceholderViewController>(QStringLiteral("opener")));
        tabs->setViewControllers({news, mine});
        show(tabs);
        tabs->setSelectedIndex(1);
        uitest::settle();
        // A weak pointer, so the test does not keep the screen alive; expired() then shows whether
        // the back tap removed it.
        std::weak_ptr<ChangePasswordViewController> screen;
        {
            auto password = std::make_shared<ChangePasswordViewController>(kit);
            screen = password;
            mine->pushViewController(password, false);
            uitest::settle();
            fill(*password, kPassword, "newpass1", "newpass1");
            ASSERT_TRUE(uitest::tap(password->submitBtn()));
            ASSERT_TRUE(uitest::waitFor([&] { return !password->isSending(); }));
        }
        ASSERT_EQ(ui::ProgressHUD::lastText(), "修改成功，重新登入！");
        // The back button's position is taken before time passes, because later a different screen
        // may lie there.
        ui::View* back = mine->navigationBar()->backItemView();
        ASSERT_TRUE(back);
        const QPoint backAt = back->mapTo(window(), back->rect().center());
        clock->advance(c.atMs);
        uitest::settle();
        if (c.act == Act::Back) {
            // As a person's tap there: whatever lies on top takes it.
            QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, backAt);
            uitest::settle();
        } else {
            uitest::tapTab(tabs.get(), 0);
        }
        if (c.atMs < 500 && c.act == Act::Back) {
            EXPECT_TRUE(screen.expired()) << "the back tap did not take the password screen";
        }
        // 1000 ms more covers the 500 ms delay in every case, the latest being 600 + 1000.
        clock->advance(1000);
        uitest::settle();
        // Entered means a new tab bar replaced the test's own shell.
        const bool entered = uitest::waitFor([&] {
            auto* root = dynamic_cast<ui::TabBarController*>(window()->rootViewController().get());
            return root && root != tabs.get();
        });
        EXPECT_TRUE(entered) << "the person stays in the old shell";
        const auto login = server.requestsFor("Public", "dologinjk");
        auto stored = AccountModel::storedAccount();
        // The window is reset before the continue below, so the next case starts blank even when
        // entering failed.
        window()->setRootViewController(std::make_shared<ui::ViewController>());
        uitest::settle();
        if (!entered)
            continue;
        ASSERT_EQ(login.size(), 1u);
        EXPECT_EQ(login[0].json.toObject().value("phone").toString(), "13812345678");
        EXPECT_EQ(login[0].json.toObject().value("password").toString(), "newpass1");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->yun_token(), "yt2");
        EXPECT_TRUE(stored->matchesPassword("newpass1"));
    }
}

// The notice of a change and the sign-in after it belong to the window: back tapped at once
// takes the password screen with it, but neither the notice nor the sign-in and what it says.
TEST_F(PasswordTest, TheNoticeAndTheSignInAgainOutliveThePasswordScreen)
{
    server.setReply("Public", "changePasswordjk", message("ok"));
    server.setReply(
        "Public", "dologinjk",
        StubReply::json(QJsonObject{{"message", "OK"}, {"uid", kUid}, {"phone", "13812345678"}, {"yun_token", "yt2"}}));
    pf::ScopedFakeClock clock;
    const QString notice = QStringLiteral("修改成功，重新登入！");
    {
        auto password = open();
        fill(*password, kPassword, "newpass1", "newpass1");
        ASSERT_TRUE(uitest::tap(password->submitBtn()));
        ASSERT_TRUE(uitest::waitFor([&] { return !password->isSending(); }));
        ASSERT_TRUE(ui::ProgressHUD::isVisible());
        ASSERT_EQ(ui::ProgressHUD::text(), notice);
        // The screen is popped while the notice is up; when the block ends, the test's pointer
        // goes too.
        nav->popViewControllerAnimated(false);
    }
    uitest::settle();
    // The notice must still be showing once the screen is gone.
    EXPECT_TRUE(ui::ProgressHUD::isVisible() && ui::ProgressHUD::text() == notice)
        << "the notice went with the password screen";
    // The old root is kept to tell the new tab bar from whatever was there before.
    const auto oldRoot = window()->rootViewController();
    // 500 ms fires the sign-in, although the password screen is gone.
    clock->advance(500);
    ASSERT_TRUE(uitest::waitFor([&] {
        return dynamic_cast<ui::TabBarController*>(window()->rootViewController().get()) &&
               window()->rootViewController() != oldRoot;
    }));
    EXPECT_TRUE(uitest::waitFor([] {
        return ui::ProgressHUD::isVisible() && ui::ProgressHUD::text() == QStringLiteral("登入成功");
    })) << "the sign-in says nothing";
    // A blank root, so later tests do not start inside the shell entered here.
    window()->setRootViewController(std::make_shared<ui::ViewController>());
    uitest::settle();
}

// 提交 tapped again and again around a change the service makes: the service answers the
// first request ok and refuses any later one as the sandbox does (the old password and
// token are gone). One request goes, the change is told as made and nothing speaks over
// it, and the sign-in again follows with the new password.
TEST_F(PasswordTest, AChangeIsToldAsMadeHoweverOftenSubmitIsTapped)
{
    // With no hold, the one tap after the answer is a double click. Six taps after a quick answer
    // span 250 to 1500 ms, across the 500 ms sign-in moment.
    const struct {
        const char* name;
        bool held;          // the answer held while the first taps come
        int tapsWhileHeld;  // every 250 ms after the first
        int tapsAfter;      // every 250 ms once the answer is in
    } rows[] = {
        {"a double click, the answer in between", false, 0, 1},
        {"taps every 250 ms while the answer is held", true, 8, 0},
        {"taps every 250 ms while held and after", true, 4, 4},
        {"taps every 250 ms after a quick answer", false, 0, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pf::ScopedFakeClock clock;
        ui::ProgressHUD::reset();
        server.clearReplies();
        server.clearLog();
        // The queued "ok" answers the first change request; the 401 "error" set after it answers
        // any later one.
        server.queueReply("Public", "changePasswordjk", message("ok"));
        server.setReply("Public", "changePasswordjk", StubReply::json(QJsonObject{{"message", "error"}}, 401));
        server.setReply("Public", "dologinjk",
                        StubReply::json(QJsonObject{
                            {"message", "OK"}, {"uid", kUid}, {"phone", "13812345678"}, {"yun_token", "yt2"}}));
        ASSERT_NO_FATAL_FAILURE(storeSignedIn());
        const auto oldRoot = window()->rootViewController();
        {
            auto screen = open();
            fill(*screen, kPassword, "newpass1", "newpass1");
            // Releases held replies however the block is left, even through an early assert, so
            // the server never stays held into the next row.
            struct Released {
                farmlink::test::FakeApiServer& server;
                ~Released() { server.releaseReplies(); }
            } released{server};
            if (row.held)
                server.holdReplies();
            ASSERT_TRUE(uitest::tap(screen->submitBtn()));
            for (int i = 0; i < row.tapsWhileHeld; ++i) {
                clock->advance(250);
                // These taps are not asserted, because the button may be disabled or covered by
                // then.
                uitest::tap(screen->submitBtn());
            }
            server.releaseReplies();
            ASSERT_TRUE(uitest::waitFor([&] { return !screen->isSending(); }));
            ASSERT_TRUE(uitest::waitForRepliesHandled());
            for (int i = 0; i < row.tapsAfter; ++i) {
                clock->advance(250);
                // Where 提交 lay, whatever lies there now.
                uitest::tap(screen->submitBtn());
                // Each tap's request, if any, is answered before the next tap, so ordering stays
                // fixed.
                ASSERT_TRUE(uitest::waitForRepliesHandled());
            }
        }
        // 1000 ms passes the sign-in delay even for rows with no taps after the answer.
        clock->advance(1000);
        uitest::settle();
        const bool entered = uitest::waitFor([&] {
            return dynamic_cast<ui::TabBarController*>(window()->rootViewController().get()) &&
                   window()->rootViewController() != oldRoot;
        });
        // Collects every HUD text that was shown, so a refusal that was later overwritten is still
        // caught.
        QStringList told;
        for (const auto& e : ui::ProgressHUD::history())
            told << e.text;
        // Exactly one change request and, further down, one sign-in, however many taps there were.
        EXPECT_EQ(server.requestsFor("Public", "changePasswordjk").size(), 1u);
        EXPECT_TRUE(told.contains(QStringLiteral("修改成功，重新登入！"))) << told.join(" | ").toStdString();
        for (const char* wrong : {"网络连接失败，请稍后重试", "修改失败！", "旧密码输入不正确！"})
            EXPECT_FALSE(told.contains(QString::fromUtf8(wrong))) << told.join(" | ").toStdString();
        EXPECT_TRUE(entered) << "no sign-in again followed the change";
        const auto login = server.requestsFor("Public", "dologinjk");
        EXPECT_EQ(login.size(), 1u);
        if (!login.empty()) {
            EXPECT_EQ(login[0].json.toObject().value("password").toString(), "newpass1");
        }
        window()->setRootViewController(std::make_shared<ui::ViewController>());
        uitest::settle();
        nav.reset();
    }
}

// The signature and feedback texts start under the bar, where they can be read, and
// reach the keyboard while it is up, the bottom of the screen once it is down; what is
// typed starts at the screen's usual left inset.
TEST_F(EditorsTest, FormTextsLieUnderTheBar)
{
    // Each entry presents its form fresh through presentedForm and returns its text view.
    const std::pair<const char*, std::function<ui::TextView*()>> forms[] = {
        {"signature", [this] { return presentedForm(std::make_shared<EdtiSignViewController>())->textView(); }},
        {"feedback", [this] { return presentedForm(std::make_shared<IdeaViewController>())->textView(); }},
    };
    for (const auto& [name, open] : forms) {
        SCOPED_TRACE(name);
        ui::TextView* text = open();
        ASSERT_TRUE(text);
        const QWidget* screen = text->window();
        const QRect r(text->mapTo(screen, QPoint(0, 0)), text->QWidget::size());
        // The text view starts exactly at the bar's bottom edge.
        EXPECT_EQ(r.top(), int(ui::NavigationBar::kHeight));
        ASSERT_TRUE(ui::Keyboard::isVisible());
        // With the keyboard up, the text view's bottom meets the keyboard's top.
        EXPECT_EQ(r.bottom() + 1, int(ui::Keyboard::frame().y));
        ui::Keyboard::hide();
        // With the keyboard down, the text view's bottom edge reaches the screen's bottom.
        EXPECT_EQ(text->mapTo(screen, QPoint(0, text->QWidget::height())).y(), screen->height());
        // The keyboard comes back before typing, to match the usual state.
        ui::Keyboard::show();
        uitest::type(text, "种了二十年小麦");
        const QImage shown = ui::renderImage(text);
        // Scans columns left to right for the first pixel darker than lightness 160; ink stays at
        // the width if none is found.
        int ink = shown.width();
        for (int x = 0; x < shown.width() && ink == shown.width(); ++x)
            for (int y = 0; y < shown.height(); ++y)
                if (shown.pixelColor(x, y).lightness() < 160) {
                    ink = x;
                    break;
                }
        // The first ink's x in the window must lie in [15, 25).
        EXPECT_GE(r.left() + ink, 15);
        EXPECT_LT(r.left() + ink, 25);
    }
}

// Unlike the signature editor, a refusal here keeps the form open, and the request goes to Zhuanti
// with no delegate to tell.
TEST_F(EditorsTest, FeedbackReplies)
{
    const struct {
        const char* name;
        StubReply reply;
        bool closes;
        const char* hud;
    } cases[] = {
        {"ok", message("ok"), true, "提交成功！"},
        {"refused", message("error"), false, "提交失败！"},
        {"request fails", StubReply::raw("x", "text/plain", 500), false, "提交失败！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearLog();
        // Cases two and three share the failure text, so the HUD is reset first.
        ui::ProgressHUD::reset();
        auto form = presentedForm(std::make_shared<IdeaViewController>());
        EXPECT_EQ(form->title(), "意见反馈");
        EXPECT_TRUE(form->textView()->isFirstResponder());
        EXPECT_FALSE(form->sendItem()->isEnabled());
        uitest::type(form->textView(), " 好 ");
        EXPECT_TRUE(form->sendItem()->isEnabled());
        server.setReply("Zhuanti", "feedbackjk", c.reply);
        server.holdReplies();
        form->sendItem()->trigger();
        EXPECT_FALSE(form->sendItem()->isEnabled()) << "no second send while one runs";
        server.releaseReplies();
        ASSERT_TRUE(uitest::waitFor([&] { return ui::ProgressHUD::lastText() == c.hud; }));
        uitest::settle();
        const auto sent = server.requestsFor("Zhuanti", "feedbackjk");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].json.toObject().value("feed").toString(), " 好 ");
        EXPECT_EQ(sent[0].json.toObject().value("uid").toString(), kUid);
        // Only "ok" closes the form; otherwise the text stays and send is enabled again.
        EXPECT_EQ(isPresented(), !c.closes);
        if (!c.closes) {
            EXPECT_EQ(form->textView()->text(), " 好 ");
            EXPECT_TRUE(form->sendItem()->isEnabled());
        }
    }
}

}  // namespace
}  // namespace minetest
