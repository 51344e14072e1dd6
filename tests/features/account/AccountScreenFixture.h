#pragma once
// Screen tests of the account screens: a FakeApiServer as the main API host, no stored
// account, both SMS countdowns idle, the shell installed, and helpers to wait for replies.

#include "app/AppDelegate.h"
#include "common/AccountModel.h"
#include "features/account/SMSCountdown.h"
#include "platform/foundation/Config.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace accounttest {

using farmlink::test::LoggedRequest;
using farmlink::test::StubReply;

class AccountScreenTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        AppDelegate::installShellScreens();  // login and sign-up end in the tab shell
        ASSERT_TRUE(server.start());
        previousHost_ = pf::Config::shared().mainApiHost();
        pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());
        AccountModel::removeStored();
        SMSCountdown::registration().cancel();
        SMSCountdown::recovery().cancel();
    }
    void TearDown() override
    {
        SMSCountdown::registration().cancel();
        SMSCountdown::recovery().cancel();
        uitest::ScreenTest::TearDown();
        server.stop();
        pf::Config::shared().setHost(pf::Config::kMainApi, previousHost_);
        AccountModel::removeStored();
    }

    static StubReply reply(const QString& message) { return StubReply::json(QJsonObject{{"message", message}}); }

    // Waits until `n` requests were logged and the app has handled the last reply
    // (the manager has nothing running).
    bool waitForReplies(int n, const std::shared_ptr<pf::HTTPSessionManager>& manager)
    {
        return uitest::waitFor([&] { return server.requestCount() >= n && manager->runningTaskCount() == 0; });
    }
    // Waits until the HUD shows something other than the busy HUD.
    static bool waitForHUDSettled()
    {
        return uitest::waitFor([] { return ui::ProgressHUD::kind() != ui::HUDKind::Busy; });
    }
    static QStringList hudTexts()
    {
        QStringList out;
        for (const auto& e : ui::ProgressHUD::history())
            out << QStringLiteral("%1:%2").arg(QString::fromLatin1(ui::hudKindName(e.kind)), e.text);
        return out;
    }
    // Checks a main API POST with a JSON body.
    static void expectApiPost(const LoggedRequest& r, const QString& action, const QJsonObject& body)
    {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/index.php");
        EXPECT_EQ(r.queryValue("app"), "wap");
        EXPECT_EQ(r.module(), "Public");
        EXPECT_EQ(r.action(), action);
        EXPECT_TRUE(r.contentType.startsWith("application/json")) << r.contentType.toStdString();
        EXPECT_EQ(r.json.toObject(), body) << r.body.toStdString();
    }

    farmlink::test::FakeApiServer server;

private:
    QString previousHost_;
};

}  // namespace accounttest
