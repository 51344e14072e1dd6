#pragma once
// Mine screen tests: a FakeApiServer as the main API and the upload host, a stored
// farmer account (uid 42, password "oldpass1"), the app's screen makers installed, and
// the chat kit over a fake engine, as the chat tests have it.

#include "app/AppDelegate.h"
#include "chatkit/ChatViewsKit.h"
#include "common/AccountModel.h"
#include "common/PlaceholderViewController.h"
#include "features/mine/MineModel.h"
#include "platform/foundation/Config.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/chatkit/FakeChatEngine.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonObject>

#include <functional>

namespace minetest {

using farmlink::test::LoggedRequest;
using farmlink::test::StubReply;

inline const QString kUid = QStringLiteral("42");
inline const QString kPassword = QStringLiteral("oldpass1");

inline QJsonObject profileJson(const QString& role, const QString& sign = QStringLiteral("种地三十年"))
{
    return QJsonObject{{"id", kUid},        {"name", "老李"},   {"image", ""},          {"role", role},
                       {"vNum", "3"},       {"qianming", sign}, {"dingyue_count", "5"}, {"focus_count", "12"},
                       {"fans_count", "8"}, {"points", "260"},  {"Renzheng", "未认证"}, {"sex", "男"}};
}

inline StubReply message(const char* text) { return StubReply::json(QJsonObject{{"message", text}}); }

// `onLogout` runs when the engine is told of a logout, to see what is still there then.
class LogoutWatchingEngine : public FakeChatEngine {
public:
    void logout() override
    {
        FakeChatEngine::logout();
        if (onLogout)
            onLogout();
    }
    std::function<void()> onLogout;
};

class MineScreenTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        AppDelegate::installShellScreens();
        ASSERT_TRUE(server.start());
        previousApi_ = pf::Config::shared().mainApiHost();
        previousUpload_ = pf::Config::shared().uploadHost();
        pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());
        pf::Config::shared().setHost(pf::Config::kUpload, server.baseUrl());
        auto account = AccountModel::accountModelDict(
            QJsonObject{{"uid", kUid}, {"phone", "13812345678"}, {"name", "老李"}, {"yun_token", "yt"}});
        account->setPassword(kPassword);
        ASSERT_TRUE(account->store());
        engine = std::make_shared<LogoutWatchingEngine>();
        engine->me = kUid;
        kit = ChatViewsKit::create(engine);
        ChatViewsKit::setShared(kit);
        ui::ProgressHUD::reset();
    }
    void TearDown() override
    {
        nav.reset();
        uitest::ScreenTest::TearDown();
        ChatViewsKit::setShared(nullptr);
        kit.reset();
        pf::HTTPSessionManager::closeIdleConnections();
        server.stop();
        pf::Config::shared().setHost(pf::Config::kMainApi, previousApi_);
        pf::Config::shared().setHost(pf::Config::kUpload, previousUpload_);
        AccountModel::removeStored();
    }

    // `vc` pushed over a first screen, as the mine tab's stack holds it.
    template <class T> std::shared_ptr<T> pushed(std::shared_ptr<T> vc)
    {
        nav = showInNavigation(std::make_shared<PlaceholderViewController>(QStringLiteral("opener")));
        nav->pushViewController(vc, false);
        uitest::settle();
        return vc;
    }
    bool waitIdle(const std::shared_ptr<pf::HTTPSessionManager>& m)
    {
        return uitest::waitFor([&] { return m->runningTaskCount() == 0; });
    }

    farmlink::test::FakeApiServer server;
    std::shared_ptr<LogoutWatchingEngine> engine;
    std::shared_ptr<ChatViewsKit> kit;
    std::shared_ptr<ui::NavigationController> nav;

private:
    QString previousApi_, previousUpload_;
};

}  // namespace minetest
