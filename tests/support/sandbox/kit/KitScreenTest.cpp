/*
 * SetUp runs the screen base, the sandbox, the client, then the kit, made shared and given the app
 * key; a sandbox that fails to start stops SetUp at its assertion. TearDown takes the screens down
 * before the engine and the kit.
 */
#include "tests/support/sandbox/kit/KitScreenTest.h"

#include "chatkit/ChatViewsKitEngine.h"

namespace sandboxtest {

KitScreenTest::KitScreenTest(QString appKey, bool ownHome, std::function<void(const QString&)> logger)
    : appKey_(std::move(appKey)), ownHome_(ownHome), logger_(std::move(logger))
{ }

void KitScreenTest::SetUp()
{
    uitest::ScreenTest::SetUp();
    ASSERT_TRUE(startSandbox(ownHome_, logger_));
    createClient();
    kit = ChatViewsKit::create(makeFacadeEngine(client));
    ChatViewsKit::setShared(kit);
    kit->initWithAppKey(appKey_);
}

void KitScreenTest::TearDown()
{
    uitest::ScreenTest::TearDown();
    stopEngine();
    ChatViewsKit::setShared(nullptr);
    kit.reset();
    stopSandbox();
}

}  // namespace sandboxtest
