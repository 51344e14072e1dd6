#pragma once
// A facade over the real core, connected to the fake messaging server on loopback through a
// cached navigation answer; signed out, its channel's threads ended and its store closed as
// it goes, so the next session of the same program starts clean.

#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/navi/ZVNaviDataInfo.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/MainQueue.h"
#include "tests/messaging/client/FacadeSurroundings.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <chrono>
#include <memory>

// The navigation answer naming `server`, cached for `appKey`'s "token-1": a connect goes
// straight there.
inline void cacheNaviAnswer(FacadeSurroundings& around, const fakemsg::FakeMessagingServer& server,
                            const QString& appKey)
{
    const QString xml = QString("<navi><code>200</code><server>127.0.0.1:%1</server>"
                                "<uploadServer>http://127.0.0.1:1/</uploadServer></navi>")
                            .arg(server.port());
    around.navi.saveNavi(xml, ZVNaviDataInfo::decodeWithXmlString(xml), appKey, "token-1");
}

struct FacadeSession {
    FacadeSurroundings around;
    fakemsg::FakeMessagingServer server;
    fakemsg::ScriptedService service{server, 200};
    std::shared_ptr<ZVIMClient> client;
    bool ok = false;  // connected

    explicit FacadeSession(const QString& appKey,
                           const std::shared_ptr<ZVIMClientReceiveMessageDelegate>& delegate = nullptr)
    {
        cacheNaviAnswer(around, server, appKey);
        client = ZVIMClient::create(around.environment(nullptr, nullptr));
        client->initIMClientWithAppKey(appKey);
        // The kept file opened before the case writes (a write meanwhile is kept).
        client->userWrites()->waitForKeeping();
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
        fakemsg::WaitUntil([] { return Zuvonet::LiveChannelThreads() == 0; }, std::chrono::seconds(5));
        pf::drainMainQueue(1000);
        Zuvonet::ResetCurrentClient();
        Zuvonet::GetMessageStore().CloseMessageStore();
        client.reset();
        pf::drainMainQueue(1000);
    }
    FacadeSession(const FacadeSession&) = delete;
    FacadeSession& operator=(const FacadeSession&) = delete;
};
