/*
 * Checks the shared application state through its process-wide singletons: entering the background
 * or the foreground posts its notification on the default centre only once the state has changed,
 * and expiring background tasks runs the handler of each task still running. The fixture resets
 * the state before and after each test, and removes itself from the default centre, because both
 * outlive a test.
 */
#include "platform/foundation/AppState.h"

#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pf;

class AppStateTest : public ::testing::Test {
protected:
    void SetUp() override { state.reset(); }
    void TearDown() override
    {
        // Handlers added under this capture the test's locals by reference, so they must leave the
        // shared centre before those locals go.
        NotificationCenter::defaultCenter().removeObserver(this);
        state.reset();
    }
    AppState& state = AppState::shared();
};

TEST_F(AppStateTest, BackgroundAndForegroundPostTheirNotificationsAfterTheStateChanged)
{
    // The state is read inside each handler, so the recorded state is the one at delivery;
    // Background and Active show that the change came before the post.
    std::vector<std::pair<QString, ApplicationState>> seen;
    auto& center = NotificationCenter::defaultCenter();
    for (const QString& name :
         {AppState::didEnterBackgroundNotification(), AppState::willEnterForegroundNotification()})
        center.addObserver(this, name,
                           [&](const Notification& n) { seen.emplace_back(n.name, state.applicationState()); });

    state.enterBackground();
    state.enterForeground();

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "UIApplicationDidEnterBackgroundNotification");
    EXPECT_EQ(seen[0].second, ApplicationState::Background);
    EXPECT_EQ(seen[1].first, "UIApplicationWillEnterForegroundNotification");
    EXPECT_EQ(seen[1].second, ApplicationState::Active);
}

TEST_F(AppStateTest, ExpiryRunsEveryRunningTaskAndAHandlerMayEndItsOwnTask)
{
    int expired = 0;
    AppState::BackgroundTaskId first = AppState::kInvalidBackgroundTask;
    // first is declared before the call so the handler can capture it by reference and end its own
    // task; it already holds the returned id by the time expiry runs.
    first = state.beginBackgroundTask([&] {
        ++expired;
        state.endBackgroundTask(first);
    });
    const auto second = state.beginBackgroundTask([&] { ++expired; });
    const auto ended = state.beginBackgroundTask([&] { expired += 100; });
    EXPECT_NE(first, AppState::kInvalidBackgroundTask);
    state.endBackgroundTask(ended);
    state.endBackgroundTask(ended);  // twice: nothing

    // Only first and second still run, so expired is 1 + 1 = 2; the 100 from ended never counts.
    // first ended itself and leaves one task, second, until it is ended below.
    state.expireBackgroundTasks();
    EXPECT_EQ(expired, 2);
    EXPECT_EQ(state.backgroundTaskCount(), 1);
    state.endBackgroundTask(second);
    EXPECT_EQ(state.backgroundTaskCount(), 0);
}
