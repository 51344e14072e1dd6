/*
 * Exercises the shared share service's bookkeeping without any UI. Platform keys are stored per
 * platform number, and a later set replaces an earlier one. Removed platforms drop out of the menu
 * list, and open-URL handling claims only schemes built from registered platforms' keys. Shares
 * and menu picks are recorded and called back. Every test resets the singleton before and after.
 */
#include "platform/services/ShareService.h"

#include <gtest/gtest.h>

using pf::ShareService;

namespace {

class ShareServiceTest : public ::testing::Test {
protected:
    void SetUp() override { svc().reset(); }
    void TearDown() override { svc().reset(); }
    static ShareService& svc() { return ShareService::shared(); }
};

TEST_F(ShareServiceTest, RecordsConfigurationAndReplacesAPlatform)
{
    svc().setAppKey("k1");
    svc().setPlatform(1, "wxabc", "secret", "http://r");
    svc().setPlatform(4, "123", "", "http://r");
    // Setting platform 1 again replaces its entry rather than adding one, so the count stays at 2
    // and the second key and secret win.
    svc().setPlatform(1, "wxdef", "s2", "http://r2");
    EXPECT_EQ(svc().appKey(), "k1");
    ASSERT_EQ(svc().platforms().size(), 2u);
    auto wechat = svc().platformConfig(1);
    ASSERT_TRUE(wechat);
    EXPECT_EQ(wechat->appKey, "wxdef");
    EXPECT_EQ(wechat->appSecret, "s2");
    EXPECT_TRUE(svc().platformConfig(4)->appSecret.isEmpty());
    EXPECT_FALSE(svc().platformConfig(2));
}

TEST_F(ShareServiceTest, RemovedPlatformsLeaveTheMenu)
{
    svc().removePlatformProviders({0, 3, 15, 18});
    EXPECT_EQ(svc().removedPlatforms(), (QList<int>{0, 3, 15, 18}));
    // The menu keeps the platforms that were not removed, in ascending order: 1, 2, 4, 5.
    EXPECT_EQ(svc().menuPlatforms(), (QList<int>{1, 2, 4, 5}));
}

TEST_F(ShareServiceTest, OpenURLAnswersOnlyForRegisteredPlatforms)
{
    svc().setPlatform(1, "wx0123456789abcdef", "s", "http://r");
    svc().setPlatform(4, "1104881792", "", "http://r");
    struct Case {
        const char* url;
        bool taken;
    } cases[] = {
        {"wx0123456789abcdef://platformId=wechat", true},
        {"tencent1104881792://response", true},
        {"tencent999://response", false},
        {"http://example.org/x", false},
        {"no-scheme", false},
    };
    // Platform 1's key is used directly as a scheme, and platform 4's key after a prefix; an
    // unregistered number, a web URL and a string with no scheme all return false.
    for (const auto& c : cases)
        EXPECT_EQ(svc().handleOpenURL(QUrl(c.url)), c.taken) << c.url;
    // Every URL passed in is logged, claimed or not, so five cases give five entries.
    EXPECT_EQ(svc().openedURLs().size(), 5);
}

TEST_F(ShareServiceTest, ShareIsRecordedAndMenuPickCallsBack)
{
    svc().removePlatformProviders({0, 3, 15, 18});
    int screen = 0;
    pf::ShareWebPage page{"t", "d", {}, "", "http://x/page"};
    bool result = false;
    svc().shareWebPage(2, page, &screen, [&](bool ok) { result = ok; });
    EXPECT_TRUE(result);
    // Platform 0 was removed above, so sharing to it reports false, yet it is still logged as the
    // second request.
    svc().shareWebPage(0, page, &screen, [&](bool ok) { result = ok; });
    EXPECT_FALSE(result);  // removed from the menu
    ASSERT_EQ(svc().shareRequests().size(), 2u);
    EXPECT_EQ(svc().shareRequests()[0].platform, 2);
    EXPECT_EQ(svc().shareRequests()[0].page.webpageURL, "http://x/page");
    EXPECT_EQ(svc().shareRequests()[0].presenter, &screen);

    EXPECT_FALSE(svc().choose(1));  // no menu shown
    int picked = -1;
    svc().showShareMenu(&screen, [&](int p) { picked = p; });
    EXPECT_TRUE(svc().isMenuShown());
    // 18 is one of the removed platforms, so choosing it is refused and the menu stays up for the
    // later pick of 4.
    EXPECT_FALSE(svc().choose(18));
    EXPECT_TRUE(svc().choose(4));
    EXPECT_EQ(picked, 4);
    EXPECT_FALSE(svc().isMenuShown());
}

}  // namespace
