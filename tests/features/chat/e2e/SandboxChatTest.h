#pragma once
// This process as a signed-in app over the sandbox: the sandbox started on free ports,
// the main API pointed at it, and the chat-views kit on a real messaging client that
// finds the sandbox's navigation. TearDown lets the screens go first (releaseScreens),
// then logs out and stops the engine before the sandbox goes.

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitEngine.h"
#include "common/AccountModel.h"
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ui/ScreenTest.h"
#include "tools/sandbox/Sandbox.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <httplib.h>

#include <gtest/gtest.h>

class SandboxChatTest : public uitest::ScreenTest {
protected:
    explicit SandboxChatTest(QString appKey) : appKey_(std::move(appKey)) { }

    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        box = std::make_unique<sandbox::Sandbox>(
            QDir(qEnvironmentVariable("FARMLINK_SOURCE_DIR")).filePath("tools/sandbox/data"),
            state.filePath("accounts.json"));
        box->setLogger([](const QString&) { });
        ASSERT_TRUE(box->start(0, 0, 0, 0));
        previousHost = pf::Config::shared().mainApiHost();
        pf::Config::shared().setHost(pf::Config::kMainApi, box->baseUrl(sandbox::Host::MainApi));
        settings = std::make_unique<pf::UserDefaults>(state.filePath("settings"));
        navi = std::make_unique<ZVNaviDataManager>(*settings);
        ZVIMClient::Environment env;
        env.settings = settings.get();
        env.navi = navi.get();
        env.configuration = &config;
        env.extensions = &extensions;
        env.appState = &appState;
        env.clock = std::make_shared<pf::FakeClock>();
        env.naviServer = QUrl(box->baseUrl(sandbox::Host::Navigation) + "navi.xml");
        client = ZVIMClient::create(env);
        ChatViewsKit::setShared(ChatViewsKit::create(makeFacadeEngine(client)));
        ChatViewsKit::shared().initWithAppKey(appKey_);
    }
    void TearDown() override
    {
        releaseScreens();
        uitest::ScreenTest::TearDown();
        client->logout();
        Zuvonet::DestroyChannel(2);
        EXPECT_TRUE(uitest::waitFor([] { return Zuvonet::LiveChannelThreads() == 0; }, 10000));
        pf::drainMainQueue();
        Zuvonet::ResetCurrentClient();
        Zuvonet::GetMessageStore().CloseMessageStore();
        ChatViewsKit::setShared(nullptr);
        client.reset();
        pf::drainMainQueue();
        pf::Config::shared().setHost(pf::Config::kMainApi, previousHost);
        AccountModel::removeStored();
        box.reset();
    }
    // The test's own screens, dropped before the window goes.
    virtual void releaseScreens() { }

    // A main API action posted as an app would, with a JSON body; the reply's object.
    QJsonObject post(const std::string& target, const QJsonObject& body)
    {
        const QUrl base(box->baseUrl(sandbox::Host::MainApi));
        httplib::Client http(base.host().toStdString(), base.port());
        auto res = http.Post("/index.php?app=wap&" + target, QJsonDocument(body).toJson().toStdString(),
                             "application/json");
        return res ? QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object() : QJsonObject();
    }
    QJsonObject login(const QString& phone)
    {
        return post("mod=Public&act=dologinjk", {{"phone", phone}, {"password", "farm1234"}});
    }

    QTemporaryDir state;
    std::unique_ptr<sandbox::Sandbox> box;
    QString previousHost;
    std::unique_ptr<pf::UserDefaults> settings;
    std::unique_ptr<ZVNaviDataManager> navi;
    ZVLocalConfiguration config{QVariantMap()};
    ZuvoIMLibExtensionManager extensions{{}};
    pf::AppState appState;
    std::shared_ptr<ZVIMClient> client;

private:
    QString appKey_;
};
