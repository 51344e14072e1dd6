#pragma once
// This process as a signed-in app over the sandbox: the kit's screen test over the
// sandbox with the main API pointed at it. TearDown lets the screens go first
// (releaseScreens), then the engine and the sandbox, then the stored account.

#include "common/AccountModel.h"
#include "platform/foundation/Config.h"
#include "tests/support/sandbox/kit/KitScreenTest.h"

#include <QJsonObject>

#include <gtest/gtest.h>

class SandboxChatTest : public sandboxtest::KitScreenTest {
protected:
    explicit SandboxChatTest(QString appKey) : KitScreenTest(std::move(appKey)) { }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(KitScreenTest::SetUp());
        pointHostAtSandbox(pf::Config::kMainApi, sandbox::Host::MainApi);
    }
    void TearDown() override
    {
        releaseScreens();
        KitScreenTest::TearDown();
        AccountModel::removeStored();
    }
    // The test's own screens, dropped before the window goes.
    virtual void releaseScreens() { }
};
