// The state the facade shares with its services: read on any queue while the main
// queue writes it, and empty once the facade is gone.
#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/records/ZVUserInfo.h"
#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(ClientState, RetiredItReadsSignedOutWithAGenerationNothingMatches)
{
    ZVClientState state;
    state.setCurrentUserId(QString("u1"));
    state.setCurrentUserInfo(std::make_shared<ZVUserInfo>(QString("u1"), QString("Ann"), std::nullopt));
    state.setFileServer(QString("http://files"));
    state.setWatch(std::make_shared<ZVWatchKitStatusDelegate>());
    state.nextEpoch();
    state.nextEpoch();
    EXPECT_EQ(state.epoch(), 2u);
    EXPECT_EQ(state.currentUserId(), QString("u1"));

    state.retire();
    EXPECT_EQ(state.currentUserId(), std::nullopt);
    EXPECT_EQ(state.currentUserInfo(), nullptr);
    EXPECT_EQ(state.fileServer(), std::nullopt);
    EXPECT_EQ(state.watch(), nullptr);
    EXPECT_EQ(state.epoch(), ZVClientState::kRetired);
}

TEST(ClientState, AnotherQueueReadsWholeValuesWhileTheOwnerWrites)
{
    auto state = std::make_shared<ZVClientState>();
    pf::SerialQueue reader{"test.reader"};
    std::atomic<int> torn{0};
    for (int i = 0; i < 200; ++i)
        reader.async([state, &torn] {
            const auto id = state->currentUserId();
            const auto info = state->currentUserInfo();
            if (id && id != QString("a") && id != QString("b"))
                ++torn;
            if (info && info->userId() != QString("a") && info->userId() != QString("b"))
                ++torn;
            (void)state->watch();
            (void)state->fileServer();
        });
    for (int i = 0; i < 200; ++i) {
        const QString id = i % 2 ? QString("a") : QString("b");
        state->setCurrentUserId(id);
        state->setCurrentUserInfo(std::make_shared<ZVUserInfo>(id, std::nullopt, std::nullopt));
        state->setFileServer(id);
        state->setWatch(std::make_shared<ZVWatchKitStatusDelegate>());
        state->nextEpoch();
    }
    reader.sync([] {});
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(state->epoch(), 200u);
}
