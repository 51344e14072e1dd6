#pragma once
// Shared fixture of the session-manager tests: a fake API server on loopback that the
// configured hosts point at, and a way to wait for one completion.

#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/HTTPSessionManager.h"
#include "tests/support/FakeApiServer.h"

#include <gtest/gtest.h>

#include <optional>

struct Outcome {
    bool done = false;
    bool onMainThread = false;
    std::optional<QJsonValue> value;
    std::optional<pf::HTTPError> error;
};

class NetTest : public ::testing::Test {
protected:
    farmlink::test::FakeApiServer server;

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        for (const char* h : {pf::Config::kMainApi, pf::Config::kPrice, pf::Config::kUpload})
            pf::Config::shared().setHost(h, server.baseUrl());
    }
    void TearDown() override { server.stop(); }

    // Callbacks that fill `o`.
    static pf::HTTPSessionManager::Success onSuccess(Outcome& o)
    {
        return [&o](const QJsonValue& v) {
            o.onMainThread = pf::mainQueue().isCurrent();
            o.value = v;
            o.done = true;
        };
    }
    static pf::HTTPSessionManager::Failure onFailure(Outcome& o)
    {
        return [&o](const pf::HTTPError& e) {
            o.onMainThread = pf::mainQueue().isCurrent();
            o.error = e;
            o.done = true;
        };
    }
    static bool wait(const Outcome& o, int ms = 5000)
    {
        return pf::runMainQueueUntil([&] { return o.done; }, ms);
    }
};
