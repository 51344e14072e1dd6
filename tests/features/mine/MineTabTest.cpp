// The mine tab: the header's layout from the profile, the menu per role and what each
// row opens, the profile asked again after a failure, and the logout's order.

#include "common/Extensions.h"
#include "features/account/RegisnViewController.h"
#include "features/chat/FollowListScreens.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "features/companies/WoDeProductViewController.h"
#include "features/mine/ErWeiMaViewController.h"
#include "features/mine/GeRenDataViewController.h"
#include "features/mine/IdeaViewController.h"
#include "features/mine/MineListScreens.h"
#include "features/mine/MineLogout.h"
#include "features/mine/SettingTableController.h"
#include "features/mine/WoDeViewController.h"
#include "features/news/DingYueViewController.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "tests/features/mine/MineFixture.h"
#include "tests/support/OwnFiles.h"

#include <QDir>
#include <QFile>

namespace minetest {
namespace {

class MineTabTest : public MineScreenTest {
protected:
    // Installs the profile reply before the tab is built, so the profile the tab fetches on
    // appearing is the one given here. It then waits until the table exists and lets pending
    // layout settle, so callers can read the header and rows directly.
    std::shared_ptr<WoDeViewController> showTab(const QJsonObject& profile)
    {
        server.setReply("Profile", "userInfojk", StubReply::json(QJsonObject{{"message", "ok"}, {"myinfo", profile}}));
        auto tab = std::make_shared<WoDeViewController>(kit);
        nav = showInNavigation(tab);
        EXPECT_TRUE(uitest::waitFor([&] { return tab->tableView() != nullptr; }));
        uitest::settle();
        return tab;
    }
    // Asks the table for the cell at the given section and row. A null result means that row is
    // not laid out.
    ui::TableViewCell* row(WoDeViewController& tab, int section, int r)
    {
        return tab.tableView()->cellForRowAtIndexPath(ui::IndexPath(section, r));
    }
};

TEST_F(MineTabTest, HeaderLaysOutTheProfile)
{
    // The farmer role with an empty signature, so the header must fall back to its default
    // signature text.
    auto tab = showTab(profileJson("农户", ""));
    MineNavigationView* header = tab->navView();
    const double W = header->width();
    // The header takes a quarter of the 667-point window height that the snapshot test checks,
    // which gives 166.75.
    EXPECT_DOUBLE_EQ(header->height(), 667.0 / 4);
    EXPECT_EQ(header->signLabel()->text(), "主人还没有留下签名哦!");
    EXPECT_EQ(header->nameLabel()->text(), "老李");
    EXPECT_EQ(header->levelLabel()->text(), "3");
    // The name starts after a 10-point margin, an avatar 0.3 of the header's height wide, and
    // another 10-point gap. With a height of 166.75 that is 10 + 50.025 + 10 = 70.025.
    EXPECT_DOUBLE_EQ(header->nameLabel()->x(), 10 + header->height() * 0.3 + 10);
    EXPECT_DOUBLE_EQ(header->editBtn()->x(), header->signLabel()->frame().maxX() + 10);
    EXPECT_DOUBLE_EQ(header->getPonitBtn()->frame().maxX(), W - 10) << "the points pill is not cut by the edge";
    QStringList counts;
    // The four count buttons split the width evenly. With a width of 375, each is 93.75 wide and
    // the fourth starts at 281.25.
    for (int i = 0; i < 4; ++i) {
        ui::Button* b = header->buttonArr()[i];
        counts << b->title();
        EXPECT_DOUBLE_EQ(b->x(), W / 4 * i);
        EXPECT_DOUBLE_EQ(b->width(), W / 4);
    }
    EXPECT_EQ(counts, (QStringList{"5\n订阅", "12\n关注", "8\n粉丝", "260\n积分"}));
    EXPECT_EQ(uitest::lowContrastTexts(header), QStringList()) << "every text reads on the orange header";
    // Only the three inner edges between the four buttons get a divider.
    ASSERT_EQ(header->dividersArr().size(), 3);
    EXPECT_DOUBLE_EQ(header->dividersArr()[2]->x(), W / 4 * 3);
    // The last divider sits at the start of the fourth quarter and is 10 points shorter than the
    // score strip that holds it.
    EXPECT_DOUBLE_EQ(header->dividersArr()[2]->height(), header->scoreView()->height() - 10);

    // A long signature is cut at the height of 25 "叽" and two lines.
    const QString longSign(80, QChar(0x5730));
    // Calls the signature editor's callback directly, with no sender, as if an edit had just been
    // confirmed.
    tab->edtiSignViewControllerEdtiSignText(nullptr, longSign);
    // The width the signature may use is what remains right of the name's start, less 40 points.
    const double maxW = W - header->nameLabel()->x() - 40;
    // The expected label height is what 25 reference characters measure at 14-point system font
    // within that width. The 80-character signature must be clipped to it.
    const ui::Size cap = StringExtension::sizeWithFont(QString(25, QChar(0x53FD)), ui::Font::systemFont(14), maxW);
    EXPECT_EQ(header->signLabel()->text(), longSign);
    EXPECT_DOUBLE_EQ(header->signLabel()->height(), cap.height);
    EXPECT_EQ(header->signLabel()->numberOfLines(), 2);
    // The new signature is written into the tab's profile model as well, not only into the label.
    EXPECT_EQ(tab->mineM()->qianming, longSign);
    // Relaying out the header after the edit must replace its elements rather than add to them, so
    // the count stays at 10 and the button array at 4.
    EXPECT_EQ(header->subviews().size(), 10) << "the earlier elements are gone";
    EXPECT_EQ(header->buttonArr().size(), 4);

    // The points button and count only say that they are not ready.
    ASSERT_TRUE(uitest::tap(header->getPonitBtn()));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "该功能尚未完善！");
    // Clears the HUD record so the second tap's message is known to come from the count button,
    // not the points pill.
    ui::ProgressHUD::reset();
    ASSERT_TRUE(uitest::tap(header->buttonArr()[3]));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "该功能尚未完善！");
    // Neither tap pushes anything; the tab stays alone on the stack.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// Builds a predicate that is true when the opened controller has the given type. The menu table
// below uses it for rows whose target needs no further check.
template <class T> bool is(ui::ViewController* vc) { return dynamic_cast<T*>(vc) != nullptr; }

TEST_F(MineTabTest, MenuPerRoleAndWhatEachRowOpens)
{
    struct Role {
        const char* role;
        bool merchant;
    };
    // Only the merchant role switches to the merchant menu. The role "其他" and an empty role must
    // both get the farmer's titles and targets.
    const Role roles[] = {{"商家", true}, {"农户", false}, {"其他", false}, {"", false}};
    struct Entry {
        int section, row;
        const char* farmerTitle;
        const char* merchantTitle;
        std::function<bool(ui::ViewController*)> farmerOpens, merchantOpens;
        // True for the one row that presents its screen modally instead of pushing it, which
        // changes both where to look for it and how to close it.
        bool presented;
    };
    auto questions = [](ui::ViewController* vc) {
        auto* l = dynamic_cast<TaDeTiWenTableController*>(vc);
        // The questions list must be opened for the user's own id, in both of its id fields.
        return l && l->uid() == kUid && l->ID() == kUid;
    };
    auto company = [](ui::ViewController* vc) {
        auto* p = dynamic_cast<QiYeZhuYeViewController*>(vc);
        return p && p->cid() == kUid && p->uid() == kUid;
    };
    const Entry entries[] = {
        {0, 0, "个人资料", "企业资料", is<GeRenDataViewController>, is<GeRenDataViewController>, false},
        {0, 1, "我的二维码", "企业二维码", is<ErWeiMaViewController>, is<ErWeiMaViewController>, false},
        {1, 0, "新的粉丝", "新的粉丝", is<XinFansTableController>, is<XinFansTableController>, false},
        {1, 1, "我的收藏", "我的收藏", is<WoDeCollectionTableController>, is<WoDeCollectionTableController>, false},
        {2, 0, "我的提问", "我的主页", questions, company, false},
        {2, 1, "我关注的问题", "我的产品", is<WoGuanZhuQuestionTableController>, is<WoDeProductViewController>, false},
        {3, 0, "意见反馈", "意见反馈", is<IdeaViewController>, is<IdeaViewController>, true},
    };
    for (const Role& r : roles) {
        SCOPED_TRACE(r.role);
        auto tab = showTab(profileJson(QString::fromUtf8(r.role)));
        ASSERT_TRUE(tab->tableView());
        EXPECT_TRUE(tab->exitButton());
        for (const Entry& e : entries) {
            SCOPED_TRACE(e.farmerTitle);
            ui::TableViewCell* cell = row(*tab, e.section, e.row);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->textLabel()->text(), QString::fromUtf8(r.merchant ? e.merchantTitle : e.farmerTitle));
            ASSERT_TRUE(uitest::tap(cell));
            uitest::settle();
            // A presented screen is looked up on the navigation controller's presented slot, a
            // pushed one on top of its stack.
            ui::ViewController* opened = e.presented ? uitest::presented(nav.get()) : nav->topViewController().get();
            // A presented screen arrives wrapped in its own navigation controller, so the check
            // uses that controller's top screen.
            if (e.presented && opened)
                opened = uitest::topController(dynamic_cast<ui::NavigationController*>(opened));
            EXPECT_TRUE((r.merchant ? e.merchantOpens : e.farmerOpens)(opened));
            // Each row is closed the way it was opened, so the next row is tapped from the tab
            // again.
            if (e.presented)
                nav->dismissViewControllerAnimated(false);
            else
                nav->popToRootViewControllerAnimated(false);
            uitest::settle();
        }
        // The header's counts open their screens too.
        ASSERT_TRUE(uitest::tap(tab->navView()->buttonArr()[0]));
        // The first count button opens the subscriptions screen under the title "我的订阅".
        auto* topics = dynamic_cast<DingYueViewController*>(nav->topViewController().get());
        ASSERT_TRUE(topics);
        EXPECT_EQ(topics->title(), "我的订阅");
        nav->popToRootViewControllerAnimated(false);
        ASSERT_TRUE(uitest::tap(tab->navView()->buttonArr()[2]));
        EXPECT_TRUE(is<FansTableController>(nav->topViewController().get()));
        nav->popToRootViewControllerAnimated(false);
        ASSERT_TRUE(uitest::tap(tab->navView()->setBtn()));
        EXPECT_TRUE(is<SettingTableController>(nav->topViewController().get()));
        nav->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
}

TEST_F(MineTabTest, AFailedProfileIsAskedForAgainWhenTheTabAppears)
{
    // Two kinds of failure: an HTTP 500 with a text body, and a JSON reply whose message is not
    // "ok".
    const std::vector<StubReply> failures = {StubReply::raw("down", "text/plain", 500),
                                             StubReply::json(QJsonObject{{"message", "error"}})};
    for (const StubReply& failure : failures) {
        server.clearLog();
        ui::ProgressHUD::reset();
        // The queued failure answers the first profile request. The standing ok reply set next
        // answers the later ones.
        server.queueReply("Profile", "userInfojk", failure);
        server.setReply("Profile", "userInfojk",
                        StubReply::json(QJsonObject{{"message", "ok"}, {"myinfo", profileJson("农户")}}));
        auto tab = std::make_shared<WoDeViewController>(kit);
        nav = showInNavigation(tab);
        // The tab reports the failed fetch with the HUD text "获取失败", whichever of the two failures
        // it got.
        ASSERT_TRUE(uitest::waitFor([&] { return ui::ProgressHUD::lastText() == "获取失败"; }));
        // Without its profile the tab still leads out of the account.
        EXPECT_TRUE(tab->tableView());
        EXPECT_TRUE(tab->exitButton() && uitest::isShown(tab->exitButton()));
        EXPECT_TRUE(uitest::findButton(tab->navView(), QStringLiteral("设置")));
        // Exactly one request went out on first appearance, and it carried the user's id.
        const auto first = server.requestsFor("Profile", "userInfojk");
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].queryValue("uid"), kUid);
        // Leaving and coming back asks again.
        nav->pushViewController(std::make_shared<PlaceholderViewController>(QStringLiteral("other")), false);
        nav->popViewControllerAnimated(false);
        // The second fetch gets the ok reply, so the tab now holds a profile model.
        ASSERT_TRUE(uitest::waitFor([&] { return tab->mineM() != nullptr; }));
        EXPECT_TRUE(tab->exitButton());
        EXPECT_EQ(server.requestsFor("Profile", "userInfojk").size(), 2u);
        // Once shown, it is not asked for again.
        nav->pushViewController(std::make_shared<PlaceholderViewController>(QStringLiteral("other")), false);
        nav->popViewControllerAnimated(false);
        uitest::settle();
        // With the profile loaded, a further reappearance sends no request and the count stays at
        // 2.
        EXPECT_EQ(server.requestsFor("Profile", "userInfojk").size(), 2u);
    }
}

TEST_F(MineTabTest, LogoutTellsTheEngineFirstThenClearsAndShowsRegistrationAsRoot)
{
    server.setReply("Profile", "userInfojk",
                    StubReply::json(QJsonObject{{"message", "ok"}, {"myinfo", profileJson("农户")}}));
    auto& defaults = pf::UserDefaults::standardUserDefaults();
    // Stores a consent setting so the test can show that logout removes it.
    defaults.setObject(QVariantMap{{"svc", true}}, QString::fromLatin1(mine::kConsentSettingKey));
    // One file in the documents folder and one in the caches folder, so the test can check that
    // both folders are emptied.
    const QString docFile = pf::AppHome::documentsPath() + "/store.db";
    const QString cacheFile = pf::AppHome::cachesPath() + "/news.db";
    for (const QString& f : {docFile, cacheFile}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    struct Seen {
        int calls = 0;
        bool userStored = false, documentsThere = false;
    } seen;
    // Records the state at the moment the engine hears of the logout. This proves the account and
    // the documents still exist when it is told.
    engine->onLogout = [&] {
        ++seen.calls;
        seen.userStored = AccountModel::storedAccount() != nullptr;
        seen.documentsThere = QFile::exists(docFile);
    };

    auto shell = show(AppDelegate::makeRootViewController());
    auto* tabs = dynamic_cast<ui::TabBarController*>(shell.get());
    ASSERT_TRUE(tabs);
    // Tab index 4 is where this shell puts the mine tab.
    ASSERT_TRUE(uitest::tapTab(tabs, 4));
    WoDeViewController* tab = nullptr;
    ASSERT_TRUE(uitest::waitFor([&] {
        tab = uitest::visibleControllerAs<WoDeViewController>();
        return tab && tab->exitButton();
    }));
    ASSERT_TRUE(uitest::tap(tab->exitButton()));
    ASSERT_TRUE(ui::AlertBase::topAlert());
    EXPECT_EQ(ui::AlertBase::topAlert()->title(), "退出当前账号");
    // Cancelling the confirmation must neither tell the engine nor drop the stored account.
    ASSERT_TRUE(uitest::pressAlertButton("取消"));
    EXPECT_EQ(seen.calls, 0);
    EXPECT_TRUE(AccountModel::storedAccount());

    ASSERT_TRUE(uitest::tap(tab->exitButton()));
    ASSERT_TRUE(uitest::pressAlertButton("确定"));
    uitest::settle();
    // Unhooks the callback before the checks, so no later logout call writes into the stack-local
    // record.
    engine->onLogout = nullptr;
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.userStored) << "the engine is told before the account goes";
    EXPECT_TRUE(seen.documentsThere) << "the engine is told before its folders go";
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("user")).isValid());
    EXPECT_FALSE(defaults.objectForKey(QString::fromLatin1(mine::kConsentSettingKey)).isValid());
    // The shared account model keeps no uid or chat token after logout.
    EXPECT_TRUE(AccountModel::sharedAccountModel()->uid().isEmpty());
    EXPECT_TRUE(AccountModel::sharedAccountModel()->yun_token().isEmpty());
    EXPECT_FALSE(QFile::exists(docFile));
    EXPECT_FALSE(QFile::exists(cacheFile));
    // Registration is the root, as at a start: no tabs behind it to go back to.
    EXPECT_TRUE(dynamic_cast<RegisnViewController*>(window()->rootViewController().get()));
}

// The picture written is the whole window, and shows the header's name and the role's
// own first row, uncovered.
TEST_F(MineTabTest, SnapshotsOfTheTabForAFarmerAndAMerchant)
{
    // Each role pairs with its snapshot file name and the first-row title that role must show.
    const struct {
        const char* role;
        const char* file;
        const char* firstRow;
    } roles[] = {{"农户", "farmer", "个人资料"}, {"商家", "merchant", "企业资料"}};
    for (const auto& r : roles) {
        SCOPED_TRACE(r.file);
        auto tab = showTab(profileJson(QString::fromUtf8(r.role)));
        const QString path = farmlink::test::ownFilePath(QStringLiteral("mine-tab-%1.png").arg(r.file));
        // Renders the whole window, not just the tab, into a PNG file in the test's own folder.
        ASSERT_TRUE(ui::snapshot(window(), path));
        const QImage picture(path);
        ASSERT_FALSE(picture.isNull());
        // The picture is the full 375 by 667 window.
        EXPECT_EQ(picture.size(), QSize(375, 667));
        EXPECT_EQ(tab->navView()->nameLabel()->text(), "老李");
        // A value of 1 means the name label is fully visible in the picture, with nothing covering
        // it.
        EXPECT_DOUBLE_EQ(uitest::shownInPicture(picture, tab->navView()->nameLabel()), 1);
        ui::TableViewCell* first = row(*tab, 0, 0);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->textLabel()->text(), QString::fromUtf8(r.firstRow));
        EXPECT_DOUBLE_EQ(uitest::shownInPicture(picture, first->textLabel()), 1);
    }
}

}  // namespace
}  // namespace minetest
