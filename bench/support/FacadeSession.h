#pragma once
// A facade over the real core, connected to the fake messaging server on loopback through a
// cached navigation answer; signed out, its channel's threads ended and its store closed as
// it goes, so the next session of the same program starts clean.

#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/navi/ZVNaviDataInfo.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/AppState.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <memory>
#include <thread>

struct FacadeSession {
    QTemporaryDir dir;
    pf::UserDefaults settings{dir.filePath("settings")};
    ZVNaviDataManager navi{settings};
    ZuvoIMLibExtensionManager extensions{{}};
    ZVLocalConfiguration config{QVariantMap()};
    pf::AppState appState;
    fakemsg::FakeMessagingServer server;
    fakemsg::ScriptedService service{server, 200};
    std::shared_ptr<ZVIMClient> client;
    bool ok = false;  // connected

    explicit FacadeSession(const QString& appKey,
                           const std::shared_ptr<ZVIMClientReceiveMessageDelegate>& delegate = nullptr)
    {
        const QString xml = QString("<navi><code>200</code><server>127.0.0.1:%1</server>"
                                    "<uploadServer>http://127.0.0.1:1/</uploadServer></navi>")
                                .arg(server.port());
        navi.saveNavi(xml, ZVNaviDataInfo::decodeWithXmlString(xml), appKey, "token-1");
        ZVIMClient::Environment env;
        env.settings = &settings;
        env.navi = &navi;
        env.configuration = &config;
        env.extensions = &extensions;
        env.appState = &appState;
        env.naviServer = QUrl("http://127.0.0.1:1/navi.xml");
        client = ZVIMClient::create(env);
        client->initIMClientWithAppKey(appKey);
        if (delegate)
            client->setReceiveMessageDelegate(delegate);
        client->connect("token-1", {}, {}, {});
        ok = pf::runMainQueueUntil([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; },
                                   10000);
    }
    ~FacadeSession()
    {
        client->logout();
        Zuvonet::DestroyChannel(2);
        for (int i = 0; i < 5000 && Zuvonet::LiveChannelThreads() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pf::drainMainQueue(1000);
        Zuvonet::ResetCurrentClient();
        Zuvonet::GetMessageStore().CloseMessageStore();
        client.reset();
        pf::drainMainQueue(1000);
    }
    FacadeSession(const FacadeSession&) = delete;
    FacadeSession& operator=(const FacadeSession&) = delete;
};
