// An answer that acts on the signed-in account or on a screen that may have gone comes back
// after the person took another step on the account: it changes no account and shows nothing.
// One row per place such an answer acts: the sign-up's sign-in (stored, refused, failed), the
// login screen's sign-in, the password change's answer, its sign-in again (its timer, also
// once another account is signed in, and its answer) and the tags' answer that enters the
// app (also to a tags screen something still holds).

#include "common/ShellScreens.h"
#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "features/account/VLPublishViewController.h"
#include "features/account/YanZhengViewController.h"
#include "features/mine/ChangePasswordViewController.h"
#include "features/mine/MineLogout.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/TabBarController.h"
#include "tests/features/mine/MineFixture.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace minetest {
namespace {

// Holds the answers routed through it until opened; opened at the latest when it goes, so a
// failing case never leaves the server waiting.
class Gate {
public:
    ~Gate() { open(); }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // On the server's thread: tells that the request came, then waits.
    void pass()
    {
        arrived_ = true;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }
    bool arrived() const { return arrived_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::atomic<bool> arrived_{false};
};

const QString kNewPhone = QStringLiteral("13912345678");
const QString kOtherPhone = QStringLiteral("13700000001");

QJsonObject signedIn(const QString& uid, const QString& phone, const QString& token)
{
    return QJsonObject{{"message", "OK"}, {"uid", uid}, {"phone", phone}, {"token", token}, {"yun_token", "yt"}};
}

class AccountStepsTest : public MineScreenTest {
public:
    // What the person sees and what is stored, to compare before and after a late answer.
    struct Seen {
        QString uid, token;
        const ui::ViewController* root = nullptr;
        const ui::ViewController* visible = nullptr;
        QStringList huds;
    };
    Seen seen() const
    {
        Seen s;
        if (auto stored = AccountModel::storedAccount()) {
            s.uid = stored->uid();
            s.token = stored->token();
        }
        s.root = window()->rootViewController().get();
        s.visible = uitest::visibleController();
        for (const auto& e : ui::ProgressHUD::history())
            s.huds << QStringLiteral("%1:%2").arg(QString::fromLatin1(ui::hudKindName(e.kind)), e.text);
        return s;
    }

    // Sign-up as kNewPhone from the registration form up to its sign-in, whose answer the
    // gate holds.
    void signUpUntilItsSignIn(Gate& gate)
    {
        auto form = show(std::make_shared<RegisnViewController>());
        uitest::type(form->phoneField(), kNewPhone);
        uitest::type(form->pwdField(), "secret1");
        uitest::type(form->nameField(), "张三");
        ASSERT_TRUE(uitest::tap(form->regisnBtn()));
        uitest::settle();
        auto* verify = dynamic_cast<YanZhengViewController*>(form->presentedViewController().get());
        ASSERT_TRUE(verify);
        uitest::type(verify->verifyField(), "123456");
        ASSERT_TRUE(uitest::tap(verify->RegisnBtn()));
        ASSERT_TRUE(uitest::waitFor([&] { return gate.arrived(); }));
        uitest::settle();
    }
    // Back from the code screen, the login link, and a sign-in as the other account.
    void backAndSignInAsAnother()
    {
        auto* verify = uitest::visibleControllerAs<YanZhengViewController>();
        ASSERT_TRUE(verify);
        auto* back = uitest::findSubview<ui::Button>(verify->view(),
                                                     [](ui::Button* b) { return b->image().name() == "nav_back"; });
        ASSERT_TRUE(back);
        ASSERT_TRUE(uitest::tap(back));
        uitest::settle();
        ASSERT_TRUE(uitest::tapButton(QStringLiteral("已有账号？去登录")));
        uitest::settle();
        auto* login = uitest::visibleControllerAs<LoginViewController>();
        ASSERT_TRUE(login);
        uitest::type(login->phoneField(), kOtherPhone);
        uitest::type(login->pwdField(), "farm1234");
        ASSERT_TRUE(uitest::tap(login->loginBtn()));
        ASSERT_TRUE(uitest::waitFor(
            [&] { return dynamic_cast<ui::TabBarController*>(window()->rootViewController().get()) != nullptr; }));
        uitest::settle();
        ASSERT_EQ(AccountModel::storedAccount()->uid(), "10");
    }
    // The password screen in the mine tab's stack, the change sent and answered ok.
    void changePassword()
    {
        auto screen = pushed(std::make_shared<ChangePasswordViewController>(kit));
        uitest::type(screen->oldPassword(), kPassword);
        uitest::type(screen->currentPassword(), "newpass1");
        uitest::type(screen->oneAgree(), "newpass1");
        ASSERT_TRUE(uitest::tap(screen->submitBtn()));
    }
    void signOut() { mine::logoutCurrentAccount(*kit); }
    // Signed out while something still holds the tags screen (a pending callback, a
    // transition): its request's answer still reaches it.
    void signOutWithTheTagsHeld()
    {
        auto* tags = uitest::visibleControllerAs<VLPublishViewController>();
        ASSERT_TRUE(tags);
        held = tags->shared_from_this();
        signOut();
    }
    // Signed out, then signed in as another account from the login screen: an account is
    // stored again, but not by the step that was under way.
    void signOutAndSignInAsAnother()
    {
        signOut();
        uitest::settle();
        ASSERT_TRUE(uitest::tapButton(QStringLiteral("已有账号？去登录")));
        uitest::settle();
        auto* login = uitest::visibleControllerAs<LoginViewController>();
        ASSERT_TRUE(login);
        uitest::type(login->phoneField(), kOtherPhone);
        uitest::type(login->pwdField(), "farm1234");
        ASSERT_TRUE(uitest::tap(login->loginBtn()));
        ASSERT_TRUE(uitest::waitFor(
            [&] { return dynamic_cast<ui::TabBarController*>(window()->rootViewController().get()) != nullptr; }));
        uitest::settle();
        ASSERT_EQ(AccountModel::storedAccount()->uid(), "10");
    }
    void showTags() { show(shell::makeStack(std::make_shared<VLPublishViewController>())); }
    void letGo()
    {
        held.reset();
        uitest::settle();
    }
    void advance(long long ms)
    {
        if (clock)
            clock->advance(ms);
    }

    pf::FakeClock* clock = nullptr;
    std::shared_ptr<ui::ViewController> held;
};

TEST_F(AccountStepsTest, AnAnswerActsOnlyForThePersonsLatestStep)
{
    enum class Held { None, SignUpSignIn, SignIn, Change, Tags };
    const struct Row {
        const char* name;
        Held held;                                            // the answer the gate holds
        StubReply lateAnswer;                                 // what it says once let through
        std::function<void(AccountStepsTest&, Gate&)> start;  // until the held answer (or the timer) is due
        std::function<void(AccountStepsTest&)> moveOn;        // the person's later step
    } rows[] = {
        {"the sign-up's sign-in after a sign-in as another account", Held::SignUpSignIn,
         StubReply::json(signedIn("78", kNewPhone, "t78")), &AccountStepsTest::signUpUntilItsSignIn,
         &AccountStepsTest::backAndSignInAsAnother},
        {"the sign-up's refused sign-in after a sign-in as another account", Held::SignUpSignIn,
         StubReply::json(QJsonObject{{"message", "passworderror"}}), &AccountStepsTest::signUpUntilItsSignIn,
         &AccountStepsTest::backAndSignInAsAnother},
        {"the sign-up's failed sign-in after a sign-in as another account", Held::SignUpSignIn, StubReply::dropped(),
         &AccountStepsTest::signUpUntilItsSignIn, &AccountStepsTest::backAndSignInAsAnother},
        {"the password change's answer after a sign-out", Held::Change, message("ok"),
         [](AccountStepsTest& t, Gate& gate) {
             t.changePassword();
             ASSERT_TRUE(uitest::waitFor([&] { return gate.arrived(); }));
         },
         &AccountStepsTest::signOut},
        {"the sign-in again's timer after a sign-out within the 0.5 s",
         Held::None,
         {},
         [](AccountStepsTest& t, Gate&) {
             t.changePassword();
             ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "修改成功，重新登入！"; }));
             t.advance(100);
             uitest::settle();
         },
         &AccountStepsTest::signOut},
        {"the sign-in again's timer after a sign-out and a sign-in as another account within the 0.5 s",
         Held::None,
         {},
         [](AccountStepsTest& t, Gate&) {
             t.changePassword();
             ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "修改成功，重新登入！"; }));
             t.advance(100);
             uitest::settle();
         },
         &AccountStepsTest::signOutAndSignInAsAnother},
        {"the sign-in again's answer after a sign-out", Held::SignIn,
         StubReply::json(signedIn(kUid, "13812345678", "t2")),
         [](AccountStepsTest& t, Gate& gate) {
             t.changePassword();
             ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "修改成功，重新登入！"; }));
             t.advance(500);
             ASSERT_TRUE(uitest::waitFor([&] { return gate.arrived(); }));
         },
         &AccountStepsTest::signOut},
        {"the tags' answer after a sign-out", Held::Tags, message("ok"),
         [](AccountStepsTest& t, Gate& gate) {
             t.showTags();
             ASSERT_TRUE(uitest::tapButton(QStringLiteral("完成")));
             ASSERT_TRUE(uitest::waitFor([&] { return gate.arrived(); }));
         },
         &AccountStepsTest::signOut},
        {"the tags' answer after a sign-out, the tags screen still held", Held::Tags, message("ok"),
         [](AccountStepsTest& t, Gate& gate) {
             t.showTags();
             ASSERT_TRUE(uitest::tapButton(QStringLiteral("完成")));
             ASSERT_TRUE(uitest::waitFor([&] { return gate.arrived(); }));
         },
         &AccountStepsTest::signOutWithTheTagsHeld},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pf::ScopedFakeClock fake;
        clock = &fake.get();
        ui::ProgressHUD::reset();
        window()->setRootViewController(std::make_shared<ui::ViewController>());
        uitest::settle();
        nav.reset();
        ASSERT_TRUE(AccountModel::accountModelDict(signedIn(kUid, "13812345678", "t"))->store());
        // The gate outlives a server thread still in it (its copy of the fallback holds it): it
        // opens however the row ends, so the server never stays blocked in it.
        auto gatePtr = std::make_shared<Gate>();
        Gate& gate = *gatePtr;
        struct Released {
            farmlink::test::FakeApiServer& server;
            std::shared_ptr<Gate> gate;
            AccountStepsTest& test;
            ~Released()
            {
                gate->open();
                server.setFallback(nullptr);
                test.letGo();
            }
        } released{server, gatePtr, *this};
        const Held heldHere = row.held;
        const StubReply late = row.lateAnswer;
        server.clearReplies();
        server.setFallback([gatePtr, heldHere, late](const LoggedRequest& r) -> std::optional<StubReply> {
            Gate& gate = *gatePtr;
            const QString phone = r.json.toObject().value("phone").toString();
            if (r.action() == "dologinjk") {
                const bool held = (heldHere == Held::SignUpSignIn && phone == kNewPhone) ||
                                  (heldHere == Held::SignIn && phone == "13812345678");
                if (!held)
                    return StubReply::json(signedIn("10", phone, "t10"));
                gate.pass();
                return late;
            }
            if (r.action() == "changePasswordjk") {
                if (heldHere == Held::Change) {
                    gate.pass();
                    return late;
                }
                return message("ok");
            }
            if (r.action() == "loginFocusjk" && heldHere == Held::Tags) {
                gate.pass();
                return late;
            }
            if (r.action() == "isValidVerifyjk" || r.action() == "savejk")
                return StubReply::json(QJsonObject{{"message", "OK"}});
            return std::nullopt;
        });
        ASSERT_NO_FATAL_FAILURE(row.start(*this, gate));
        ASSERT_NO_FATAL_FAILURE(row.moveOn(*this));
        uitest::settle();
        const Seen before = seen();

        gate.open();
        advance(1000);
        ASSERT_TRUE(uitest::waitForRepliesHandled());
        advance(1000);
        ASSERT_TRUE(uitest::waitForRepliesHandled());
        const Seen after = seen();
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.token, before.token);
        EXPECT_EQ(after.root, before.root) << "the window's screens were replaced";
        EXPECT_EQ(after.visible, before.visible) << "a screen was shown";
        EXPECT_EQ(after.huds, before.huds);
        EXPECT_FALSE(uitest::visibleControllerAs<VLPublishViewController>());
        clock = nullptr;
    }
}

}  // namespace
}  // namespace minetest
