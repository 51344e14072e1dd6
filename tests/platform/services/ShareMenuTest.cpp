// The share menu as a person meets it: a sheet of the platforms over the window; a
// pick shares, and the stand-in copies the link and says so.
#include "platform/services/ShareService.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/support/ui/ScreenTest.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// The share service is a shared singleton, so it is reset both before and after each test;
// otherwise a menu or its removals would leak into the next test.
class ShareMenuTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        svc().reset();
        // Removing these four platforms leaves the sheet with exactly the titles the first test
        // lists.
        svc().removePlatformProviders({pf::SharePlatformSinaWeibo, pf::SharePlatformWechatFavorite,
                                       pf::SharePlatformRenren, pf::SharePlatformDouban});
        // A plain view controller gives the sheet a window to appear over.
        show(std::make_shared<ui::ViewController>());
    }
    void TearDown() override
    {
        svc().reset();
        ScreenTest::TearDown();
    }
    static pf::ShareService& svc() { return pf::ShareService::shared(); }
    static ui::AlertBase* sheet() { return ui::AlertBase::topAlert(); }
};

TEST_F(ShareMenuTest, MenuShowsThePlatformsAndAPickSharesTheLink)
{
    const struct {
        const char* pressed;
        int platform;  // -1: nothing shared
    } rows[] = {{"QQ好友", pf::SharePlatformQQ}, {"微信朋友圈", pf::SharePlatformWechatTimeLine}, {"取消", -1}};
    const pf::ShareWebPage page{"标题", "说明", {}, "", "http://127.0.0.1:1/index.php?id=7"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pressed);
        int picked = -1;
        // The HUD text and the clipboard are cleared for each row, so each row's checks see only
        // its own share.
        ui::ProgressHUD::reset();
        QGuiApplication::clipboard()->clear();
        svc().showShareMenu(this, [&](int p) {
            picked = p;
            svc().shareWebPage(p, page, this);
        });
        ASSERT_TRUE(sheet());
        EXPECT_EQ(sheet()->buttonTitles(), QStringList({"微信好友", "微信朋友圈", "QQ好友", "QQ空间", "取消"}));
        // The pressed title is looked up among the sheet's own titles, so the tap hits the button
        // at that index.
        ASSERT_TRUE(uitest::tap(sheet()->buttonAtIndex(sheet()->buttonTitles().indexOf(row.pressed))));
        uitest::settle();
        EXPECT_FALSE(sheet());
        EXPECT_FALSE(svc().isMenuShown());
        EXPECT_EQ(picked, row.platform);
        if (row.platform >= 0) {
            EXPECT_EQ(QGuiApplication::clipboard()->text(), page.webpageURL);
            EXPECT_EQ(ui::ProgressHUD::lastText(), "链接已复制");
        } else {
            EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
        }
    }
}

// A pick made for the person (tests, a second menu) closes the sheet shown.
TEST_F(ShareMenuTest, ChoosingOrAnotherMenuClosesTheSheet)
{
    int picks = 0;
    svc().showShareMenu(this, [&](int) { ++picks; });
    // Showing a second menu while one is up must not stack sheets: only one alert stays visible,
    // and the single choose runs one callback once.
    svc().showShareMenu(this, [&](int) { ++picks; });
    EXPECT_EQ(ui::AlertBase::visibleAlerts().size(), 1);
    EXPECT_TRUE(svc().choose(pf::SharePlatformQQ));
    uitest::settle();
    EXPECT_EQ(picks, 1);
    EXPECT_FALSE(sheet());
}

}  // namespace
