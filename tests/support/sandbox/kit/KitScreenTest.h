#pragma once
// A screen test over the sandbox: the chat-views kit (shared, as the app has it) on a
// real messaging client that finds the sandbox's navigation. TearDown takes the screens
// down first, then logs out and stops the engine, the kit, the client and the sandbox.

#include "chatkit/ChatViewsKit.h"
#include "tests/support/sandbox/SandboxClient.h"
#include "tests/support/ui/ScreenTest.h"

namespace sandboxtest {

class KitScreenTest : public uitest::ScreenTest, protected SandboxClient {
protected:
    // `ownHome` and `logger` as for startSandbox; the sandbox is quiet by default.
    explicit KitScreenTest(
        QString appKey, bool ownHome = false, std::function<void(const QString&)> logger = [](const QString&) {});

    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<ChatViewsKit> kit;

private:
    QString appKey_;
    bool ownHome_;
    std::function<void(const QString&)> logger_;
};

}  // namespace sandboxtest
