// Every request of the account screens that fails tells the person: a refused
// connection, an HTTP error and a server that never answers (after the deadline, on
// the test clock) all end the busy overlay with the same error message.

#include "features/account/ForgetViewController.h"
#include "features/account/GetBackPasswordViewController.h"
#include "features/account/LoginViewController.h"
#include "features/account/YanZhengViewController.h"
#include "platform/foundation/Clock.h"
#include "tests/features/account/AccountScreenFixture.h"

#include <functional>

namespace {

using namespace accounttest;

// Written in the "kind:text" form that hudTexts returns. It is the one message every failure below
// must end on.
const QString kFailed = QStringLiteral("error:网络连接失败，请稍后重试");

// open shows the screen inside a navigation controller, as the app does, and returns the same
// pointer typed as given.
class RequestFailureTest : public AccountScreenTest {
public:
    template <class T> std::shared_ptr<T> open(std::shared_ptr<T> vc)
    {
        showInNavigation(vc);
        return vc;
    }
};

// Opens a screen and makes it send one request; returns the screen's request owner.
using Send = std::function<pf::RequestOwner*(RequestFailureTest*)>;

// A label for SCOPED_TRACE and a function that opens one screen and sends one request.
struct Action {
    const char* label;
    Send send;
};

enum class Failure { Refused, Http500, NeverAnswers };

// 3 kinds of failure × 6 requests = 18 runs. Each run starts with a reset HUD and a cleared
// server, and points the main API host at either the closed port or the fake server.
TEST_F(RequestFailureTest, EveryAccountRequestThatFailsSaysSo)
{
    // Each action types input its screen accepts, so the request is actually sent. It returns the
    // screen's request owner so the run can wait for that manager to go idle.
    const Action actions[] = {
        {"login",
         [](RequestFailureTest* t) {
             auto vc = t->open(std::make_shared<LoginViewController>());
             uitest::type(vc->phoneField(), "13912345678");
             uitest::type(vc->pwdField(), "secret1");
             EXPECT_TRUE(uitest::tap(vc->loginBtn()));
             return &vc->requests();
         }},
        {"sign-up code",
         [](RequestFailureTest* t) {
             auto vc = std::make_shared<YanZhengViewController>();
             // The phone is given before the screen shows, as the sign-up and recovery forms hand
             // it over.
             vc->setPhoneString("13912345678");
             t->open(vc);
             EXPECT_TRUE(uitest::tap(vc->verifyBtn()));
             return &vc->requests();
         }},
        {"sign-up check",
         [](RequestFailureTest* t) {
             auto vc = std::make_shared<YanZhengViewController>();
             vc->setPhoneString("13912345678");
             t->open(vc);
             uitest::type(vc->verifyField(), "123456");
             EXPECT_TRUE(uitest::tap(vc->RegisnBtn()));
             return &vc->requests();
         }},
        {"recovery code",
         [](RequestFailureTest* t) {
             auto vc = std::make_shared<ForgetViewController>();
             vc->setPhoneString("13912345678");
             t->open(vc);
             EXPECT_TRUE(uitest::tap(vc->verifyBtn()));
             return &vc->requests();
         }},
        {"recovery check",
         [](RequestFailureTest* t) {
             auto vc = std::make_shared<ForgetViewController>();
             vc->setPhoneString("13912345678");
             t->open(vc);
             uitest::type(vc->verifyField(), "123456");
             EXPECT_TRUE(uitest::tap(vc->nextBtn()));
             return &vc->requests();
         }},
        {"reset",
         [](RequestFailureTest* t) {
             auto vc = std::make_shared<GetBackPasswordViewController>();
             vc->setPhone("13912345678");
             t->open(vc);
             uitest::type(vc->pwdField(), "secret1");
             uitest::type(vc->agreePwdField(), "secret1");
             EXPECT_TRUE(uitest::tap(vc->queRenBtn()));
             return &vc->requests();
         }},
    };
    // A port that refuses: a server that listened there and stopped.
    farmlink::test::FakeApiServer gone;
    // Starting the extra server reserves a port and gives its URL. Stopping it leaves a URL where
    // connections are refused.
    ASSERT_TRUE(gone.start());
    const QString refusedUrl = gone.baseUrl();
    gone.stop();

    for (const Failure failure : {Failure::Refused, Failure::Http500, Failure::NeverAnswers}) {
        for (const Action& a : actions) {
            SCOPED_TRACE(testing::Message() << a.label << " / failure " << int(failure));
            ui::ProgressHUD::reset();
            // Cleared so replies or a default set for an earlier run cannot answer this one.
            server.clearReplies();
            server.clearLog();
            pf::Config::shared().setHost(pf::Config::kMainApi,
                                         failure == Failure::Refused ? refusedUrl : server.baseUrl());
            if (failure == Failure::Http500)
                server.setDefaultReply(StubReply::json(QJsonObject{{"message", "OK"}}, 500));
            // The fake clock exists only in the NeverAnswers runs, so the others run on real time.
            // It is destroyed at the end of each iteration.
            std::optional<pf::ScopedFakeClock> clock;
            if (failure == Failure::NeverAnswers) {
                clock.emplace();
                // Held replies keep the server silent, so only the deadline can end the request.
                server.holdReplies();
            }
            pf::RequestOwner* requests = a.send(this);
            if (failure == Failure::NeverAnswers) {
                // Waits until the request has reached the server before moving the clock, so the
                // deadline counts from the send. Advancing first would move time before the timer
                // starts.
                ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() == 1; }));
                (*clock)->advance(accountform::kRequestDeadlineMs - 1);
                uitest::settle();
                // One millisecond short of kRequestDeadlineMs, nothing may have failed yet. The
                // following step of 1 ms then crosses the deadline exactly.
                EXPECT_FALSE(hudTexts().contains(kFailed)) << "before the deadline";
                (*clock)->advance(1);
            }
            // Waits for the screen's manager to go idle, so every failure path has finished before
            // the HUD is read.
            ASSERT_TRUE(uitest::waitFor([&] { return requests->manager()->runningTaskCount() == 0; }));
            uitest::settle();
            // The busy overlay must have ended. A failure that left it up would block the screen.
            EXPECT_NE(ui::ProgressHUD::kind(), ui::HUDKind::Busy);
            ASSERT_FALSE(hudTexts().isEmpty());
            // Only the last entry is checked, so the busy HUD and any others shown before it are
            // allowed.
            EXPECT_EQ(hudTexts().last(), kFailed);
            // Lets any held reply go, so the next run does not start with a silent server.
            server.releaseReplies();
        }
    }
    // Points the host back at the fixture server, so a refused URL left by this test cannot reach
    // later tests.
    pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());
}

}  // namespace
