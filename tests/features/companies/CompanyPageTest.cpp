// The company home page against a FakeApiServer: header and bar, the four pages and
// the ask button, follow, phone, chat, ask and share.

#include "chatkit/ChatViewsKit.h"
#include "features/chat/VLConversationViewController.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "features/companies/QuestionFeeds.h"
#include "features/questions/QuestionViewController.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextRender.h"
#include "tests/features/companies/CompanyFixture.h"
#include "tests/support/OwnFiles.h"

#include <QDir>

namespace companytest {
namespace {

// The record sent as the "aa" object of the companyjk reply. following becomes "isfocus", and tel
// is the number the phone button uses. The name, fans and points are what the header and share
// tests read back.
QJsonObject company(bool following = false, const QString& tel = "0551-6578 1234")
{
    return QJsonObject{{"name", "丰收种业"}, {"level", "3"},       {"location", "安徽省合肥市"},
                       {"image", ""},        {"role", "企业认证"}, {"fans", "1268"},
                       {"points", "3560"},   {"tel", tel},         {"isfocus", following}};
}

class CompanyPageTest : public CompanyScreenTest {
protected:
    // The page for company 8001, once its record request has been answered.
    std::shared_ptr<QiYeZhuYeViewController> open(const StubReply& reply, const QString& uid = kUid)
    {
        ui::ProgressHUD::reset();
        server.setReply("Profile", "companyjk", reply);
        auto page = std::make_shared<QiYeZhuYeViewController>(ChatViewsKit::shared().shared_from_this());
        page->setCid("8001");
        page->setUid(uid);
        push(page);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function and this
        // helper returns the page.
        EXPECT_TRUE(uitest::waitFor([&] { return !server.requestsFor("Profile", "companyjk").empty(); }));
        // This wait is not asserted: it ends when the bottom bar exists (record applied) or a HUD
        // is up (failure). The settle that follows lets layout finish.
        uitest::waitFor([&] { return page->bottomView() || ui::ProgressHUD::isVisible(); });
        uitest::settle();
        return page;
    }
};

TEST_F(CompanyPageTest, BarComesWithTheRecordAndBackWorksWithout)
{
    // Each case pairs a reply to the record request with whether the bottom bar should be built.
    // Only a reply carrying "aa" builds the bar, including one labelled "application/json".
    const struct {
        const char* name;
        StubReply reply;
        bool bar;
    } cases[] = {
        {"record", StubReply::json(QJsonObject{{"aa", company()}}), true},
        {"record labelled json", StubReply::json(QJsonObject{{"aa", company()}}, 200, "application/json"), true},
        {"no aa", StubReply::json(QJsonObject{{"message", "ok"}}), false},
        {"server error", StubReply::json(QJsonObject{}, 500), false},
        {"dropped", StubReply::dropped(), false},
    };
    for (const auto& c : cases) {
        ui::ProgressHUD::reset();
        auto page = open(c.reply);
        // The page hides the navigation bar whether or not the record came.
        EXPECT_TRUE(nav->isNavigationBarHidden()) << c.name;
        EXPECT_EQ(page->bottomView() != nullptr, c.bar) << c.name;
        if (!c.bar) {
            EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败") << c.name;
        }
        auto* back = page->navigationView()->backBtn();
        // The back button has the same fixed frame in every case, so it works even when the record
        // never came.
        EXPECT_EQ(back->frame(), ui::Rect(15, 20, 44, 44)) << c.name;
        ASSERT_TRUE(uitest::tap(back)) << c.name;
        uitest::settle();
        EXPECT_EQ(nav->viewControllers().size(), 1u) << c.name;
        EXPECT_FALSE(nav->isNavigationBarHidden()) << c.name;
        // Clearing the log makes the next open's wait see only its own record request.
        server.clearLog();
    }
}

// The record's failure, answered after the page went back, says nothing over the screen
// it went back to.
TEST_F(CompanyPageTest, ARecordFailingAfterThePageWentSaysNothing)
{
    // holdReplies keeps the 500 back until after the page is popped; releaseReplies then lets it
    // through to a page that is gone.
    server.setReply("Profile", "companyjk", StubReply::json(QJsonObject{}, 500));
    server.holdReplies();
    auto page = std::make_shared<QiYeZhuYeViewController>(ChatViewsKit::shared().shared_from_this());
    page->setCid("8001");
    page->setUid(kUid);
    push(page);
    ASSERT_TRUE(uitest::waitFor([&] { return !server.requestsFor("Profile", "companyjk").empty(); }));
    nav->popViewControllerAnimated(false);
    uitest::settle();
    server.releaseReplies();
    // Waiting until no HTTP task is running ensures the held reply has been handled before the HUD
    // is checked.
    ASSERT_TRUE(uitest::waitFor([] { return pf::HTTPSessionManager::runningTaskTotal() == 0; }));
    uitest::settle();
    EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::None) << ui::ProgressHUD::text().toStdString();
    // Checking the history also catches an error HUD that was shown and then hidden again.
    for (const auto& said : ui::ProgressHUD::history())
        EXPECT_NE(said.kind, ui::HUDKind::Error) << said.text.toStdString();
}

TEST_F(CompanyPageTest, CompanyAndFollowRequestsCarryTheIds)
{
    const struct {
        const char* uid;
        QJsonObject company;
        QJsonObject follow;
    } cases[] = {
        {"42", {{"cid", "8001"}, {"uid", "42"}}, {{"myid", "42"}, {"taid", "8001"}}},
        {"", {{"cid", "8001"}}, {{"taid", "8001"}}},  // a missing uid is left out
    };
    for (const auto& c : cases) {
        server.clearLog();
        auto page = open(StubReply::json(QJsonObject{{"aa", company()}}), c.uid);
        ASSERT_TRUE(page->bottomView());
        EXPECT_EQ(server.requestsFor("Profile", "companyjk").front().json.toObject(), c.company);
        ASSERT_TRUE(uitest::tap(page->bottomView()->attentionBtn()));
        ASSERT_TRUE(uitest::waitFor([&] { return !server.requestsFor("Public", "dofollowjk").empty(); }));
        EXPECT_EQ(server.requestsFor("Public", "dofollowjk").front().json.toObject(), c.follow);
        // Popping to the root removes this case's page before the next case pushes a new one.
        nav->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
}

TEST_F(CompanyPageTest, FollowFlipsTheRecordsOwnState)
{
    const struct {
        const char* name;
        bool following;
        StubReply reply;
        const char* title;
        const char* hud;
        // The columns are: isfocus before, the follow reply, the button title and HUD after, and
        // isfocus after. Only an "ok" message flips the state; a "no" message or a 500 leaves the
        // title and isfocus as they were.
        bool nowFollowing;
    } cases[] = {
        {"follow", false, StubReply::json(QJsonObject{{"message", "ok"}}), "已关注该企业", "关注成功！", true},
        {"unfollow", true, StubReply::json(QJsonObject{{"message", "ok"}}), "关注该企业", "取消关注！", false},
        {"refused", false, StubReply::json(QJsonObject{{"message", "no"}}), "关注该企业", "关注失败！", false},
        {"failed", true, StubReply::json(QJsonObject{}, 500), "已关注该企业", "关注失败！", true},
    };
    for (const auto& c : cases) {
        auto page = open(StubReply::json(QJsonObject{{"aa", company(c.following)}}));
        ASSERT_TRUE(page->bottomView()) << c.name;
        ui::ProgressHUD::reset();
        server.setReply("Public", "dofollowjk", c.reply);
        ASSERT_TRUE(uitest::tap(page->bottomView()->attentionBtn())) << c.name;
        // The outcome of the tap is reported only through the HUD, so any HUD text ends the wait.
        ASSERT_TRUE(uitest::waitFor([] { return !ui::ProgressHUD::lastText().isEmpty(); })) << c.name;
        EXPECT_EQ(ui::ProgressHUD::lastText(), QString::fromUtf8(c.hud)) << c.name;
        EXPECT_EQ(page->bottomView()->attentionBtn()->title(), QString::fromUtf8(c.title)) << c.name;
        // The page's own record flips along with the title, so the next tap sends the opposite
        // request.
        EXPECT_EQ(page->qiYeM()->isfocus, c.nowFollowing) << c.name;
        nav->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
}

TEST_F(CompanyPageTest, PhoneGoesOutOnlyAsAPlainNumber)
{
    // Spaces are dropped while '-' and a leading '+' are kept. Empty or blank numbers, a ';', a
    // scheme prefix and full-width digits are all refused with nothing opened.
    const struct {
        const char* tel;
        const char* opened;  // empty: refused with the prompt
    } cases[] = {
        {"0551-6578 1234", "tel:0551-65781234"},
        {"+86 138 0000 0000", "tel:+8613800000000"},
        {"", ""},
        {"   ", ""},
        {"0551;reboot", ""},
        {"tel://123", ""},
        {"１２３", ""},
    };
    for (const auto& c : cases) {
        pf::URLOpener::shared().clear();
        ui::ProgressHUD::reset();
        auto page = open(StubReply::json(QJsonObject{{"aa", company(false, QString::fromUtf8(c.tel))}}));
        ASSERT_TRUE(page->bottomView()) << c.tel;
        ASSERT_TRUE(uitest::tap(page->bottomView()->phoneBtn())) << c.tel;
        const auto opened = pf::URLOpener::shared().opened();
        // A non-empty expectation means exactly one URL was opened. It is compared in the form
        // URLOpener::checked gives for the expected address.
        if (*c.opened) {
            ASSERT_EQ(opened.size(), 1u) << c.tel;
            EXPECT_EQ(opened.front(), pf::URLOpener::checked(QUrl(QString::fromUtf8(c.opened)))) << c.tel;
        } else {
            EXPECT_TRUE(opened.empty()) << c.tel;
            EXPECT_EQ(ui::ProgressHUD::lastText(), "该企业号码暂时为空！") << c.tel;
        }
        nav->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
}

// The merchant's company is the merchant's own account: its page opens no chat with
// itself and follows not itself, whether the opener gave the merchant's id or only the signed-in account is.
TEST_F(CompanyPageTest, TheMerchantsOwnCompanyOpensNoChatWithItself)
{
    // In both cases the signed-in uid equals 8001, the company id that open sets. The second case
    // gives the page no uid at all.
    const struct {
        const char* name;
        const char* pageUid;
        const char* signedIn;
    } cases[] = {
        {"opened by the merchant", "8001", "8001"},
        {"merchant signed in, no id given", "", "8001"},
    };
    for (const auto& c : cases) {
        auto account = AccountModel::accountModelDict(
            QJsonObject{{"uid", c.signedIn}, {"phone", "13800000009"}, {"name", "丰收种业"}, {"token", kToken}});
        // This stores over the fixture's account for this case; the fixture's TearDown removes it.
        ASSERT_TRUE(account->store());
        auto page = open(StubReply::json(QJsonObject{{"aa", company()}}), QString::fromUtf8(c.pageUid));
        ASSERT_TRUE(page->bottomView()) << c.name;
        ui::ProgressHUD::reset();
        ASSERT_TRUE(uitest::tap(page->bottomView()->messageBtn())) << c.name;
        uitest::settle();
        // The chat tap pushes nothing: the page stays on top.
        EXPECT_EQ(top(), page.get()) << c.name;
        EXPECT_EQ(ui::ProgressHUD::lastText(), "不能和自己聊天！") << c.name;
        // Nor does it follow itself.
        server.clearLog();
        ASSERT_TRUE(uitest::tap(page->bottomView()->attentionBtn())) << c.name;
        uitest::settle();
        EXPECT_EQ(ui::ProgressHUD::lastText(), "不能关注自己！") << c.name;
        // The self-follow is refused before any request goes out.
        EXPECT_TRUE(server.requestsFor("Public", "dofollowjk").empty()) << c.name;
        nav->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
}

TEST_F(CompanyPageTest, ChatAskAndShareOpenWithTheCompany)
{
    auto page = open(StubReply::json(QJsonObject{{"aa", company()}}));
    ASSERT_TRUE(page->bottomView());
    ASSERT_TRUE(uitest::tap(page->bottomView()->messageBtn()));
    auto* chat = topAs<VLConversationViewController>();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->conversationType(), 1);
    // The chat targets the company id and takes the company's name as its title.
    EXPECT_EQ(chat->targetId(), "8001");
    EXPECT_EQ(chat->title(), "丰收种业");
    nav->popViewControllerAnimated(false);
    uitest::settle();
    // Coming back from the chat hides the navigation bar again.
    EXPECT_TRUE(nav->isNavigationBarHidden());

    // Page 2 is one of the question pages, where the ask button shows.
    page->home()->selectPage(2);
    uitest::settle();
    ASSERT_TRUE(uitest::tap(page->askButton()->button()));
    auto* ask = topAs<QuestionViewController>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->cid(), "8001");
    EXPECT_TRUE(ask->isCompany());
    EXPECT_FALSE(ask->isProuduct());
    nav->popViewControllerAnimated(false);
    uitest::settle();

    ASSERT_TRUE(uitest::tap(page->navigationView()->shareBtn()));
    // choose stands for the user picking a platform on the share sheet; the share request is
    // recorded only after it.
    ASSERT_TRUE(pf::ShareService::shared().choose(pf::SharePlatformWechatSession));
    const auto shared = pf::ShareService::shared().shareRequests();
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].page.title, "丰收种业");
    EXPECT_EQ(shared[0].page.description, "丰收种业");
    // The shared link is the profile page of uid 8001, the company id, and the title and
    // description are both the company's name.
    EXPECT_EQ(QUrl(shared[0].page.webpageURL).query(), "app=public&mod=Profile&act=index&uid=8001");
}

TEST_F(CompanyPageTest, AskButtonShowsOnTheQuestionPagesAndSlidesWithEitherList)
{
    // Fifteen rows per list, so both tables can scroll as far as offsets 200 to 400.
    QJsonArray rows;
    for (int i = 0; i < 15; ++i)
        rows.append(QJsonObject{{"question_id", QString::number(i)},
                                {"question_title", "问题"},
                                {"topic_type", "tag"},
                                {"created", "1797033600"}});
    server.setReply("Question", "companyQaListjk",
                    StubReply::json(QJsonObject{{"timeline", rows}, {"hasMore", false}}));
    server.setReply("Question", "myReplyjk", StubReply::json(QJsonObject{{"timeline", rows}, {"hasMore", false}}));
    auto page = open(StubReply::json(QJsonObject{{"aa", company()}}));
    // Both question lists load while the page is built.
    ASSERT_TRUE(idle(page->lunVc()->pager()));
    ASSERT_TRUE(idle(page->huiVc()->pager()));
    ui::Button* ask = page->askButton()->button();
    const double h = page->view()->height();
    // The button is 50 × 50, 20 points from the right (width − 70) and 69 points from the bottom
    // (h − 119 + 50 = h − 69).
    EXPECT_EQ(ask->frame(), ui::Rect(page->view()->width() - 70, h - 119, 50, 50));

    // Pages 2 and 3 show the button, pages 0 and 1 do not, and going back to page 0 hides it
    // again.
    const bool shownOn[] = {false, false, true, true, false};
    const int order[] = {0, 1, 2, 3, 0};
    for (int i = 0; i < 5; ++i) {
        page->home()->selectPage(order[i]);
        uitest::settle();
        EXPECT_EQ(!ask->isHidden(), shownOn[i]) << "page " << order[i];
    }

    page->home()->selectPage(2);
    uitest::settle();
    ui::ScrollView* forum = page->lunVc()->tableView();
    ui::ScrollView* answers = page->huiVc()->tableView();
    uitest::scrollTo(forum, {0, 200});
    uitest::settle();
    // Scrolling the forum list down by 200 moves the button fully below the view (y = h).
    EXPECT_EQ(ask->y(), h);
    EXPECT_EQ(page->askButton()->rememberedOffset(), 200);
    page->home()->selectPage(3);
    uitest::settle();
    uitest::scrollTo(answers, {0, 400});
    uitest::settle();
    // One offset is remembered for both lists: whichever list was scrolled last.
    EXPECT_EQ(page->askButton()->rememberedOffset(), 400);
    // The forum list, still at 200, compares with the answers' 400: one move down to
    // 300 is up by 100 against the shared offset.
    page->home()->selectPage(2);
    uitest::settle();
    forum->setContentOffset({0, 300});
    uitest::settle();
    // The button comes back into view after an upward move, here at h − 125 rather than its
    // resting h − 119.
    EXPECT_EQ(ask->y(), h - 125);
    page->home()->selectPage(0);
    uitest::settle();
    // Leaving the question pages hides the button wherever it had moved to.
    EXPECT_TRUE(ask->isHidden());
}

TEST_F(CompanyPageTest, HeaderLaysOutFromTheRecord)
{
    // The record is changed to have an empty level, a long name and a very long address, so the
    // title needs two lines, the level reads a bare "V" and the address gets cut.
    QJsonObject noLevel = company();
    noLevel.insert("level", "");
    noLevel.insert("name", "一个名字很长很长很长的农业科技有限公司");
    noLevel.insert("location", "安徽省合肥市蜀山区长江西路丰收农业科技园八号楼三层东侧办公室再往里走到底左转第二间");
    auto page = open(StubReply::json(QJsonObject{{"aa", noLevel}}));
    auto* header = page->navigationView();
    // 375 × 667 is the window size; the snapshot test below checks the same size.
    const double W = 375;
    // A quarter of the screen, grown for the address's two lines; the tab strip right under it.
    EXPECT_GT(header->height(), 667.0 / 4);
    EXPECT_EQ(header->frame(), ui::Rect(0, 0, W, header->height()));
    EXPECT_EQ(page->home()->titleView()->y(), header->height());
    // The title is centred on the screen, whole, clear of the back button: on two lines
    // when one is not enough.
    const ui::Rect title = header->titleLabel()->frame();
    EXPECT_DOUBLE_EQ(header->titleLabel()->centerX(), W / 2);
    EXPECT_DOUBLE_EQ(header->titleLabel()->centerY(), 42);
    EXPECT_GE(title.x, header->backBtn()->frame().maxX());
    EXPECT_GT(title.height, header->titleLabel()->font().lineHeight()) << "this name takes two lines";
    EXPECT_LE(header->titleLabel()->sizeThatFits({title.width, ui::kUnbounded}).height, title.height + 1)
        << "(a size that fits is rounded up)";
    EXPECT_FALSE(ui::detail::layoutText(header->titleLabel()->text(), header->titleLabel()->font(), title.width,
                                        header->titleLabel()->numberOfLines())
                     .truncated);
    // "V" with nothing behind it.
    EXPECT_EQ(header->VLabel()->text(), "V");
    EXPECT_EQ(header->levelLabel()->text(), "");
    EXPECT_EQ(header->levelLabel()->frame().x, header->VLabel()->frame().maxX());
    // Icon: a square from 10 under the back button to 10 above the header's own bottom.
    const double side = 667.0 / 4 - 84;
    // The side is 667 / 4 − 84 = 82.75. It runs from y 74 (10 below the back button's bottom at
    // 64) to 156.75, which is 10 above 166.75.
    EXPECT_EQ(header->iconImage()->frame(), ui::Rect(15, 74, side, side));
    // The address ends 10 points before the edge and above the tab strip under the
    // header: two lines at most, the last cut with "…".
    EXPECT_DOUBLE_EQ(header->locationLabel()->frame().maxX(), W - 10);
    EXPECT_LE(header->locationLabel()->frame().maxY(), header->height());
    EXPECT_EQ(header->locationLabel()->numberOfLines(), 2);
    EXPECT_NEAR(header->locationLabel()->height(), 2 * header->locationLabel()->font().lineHeight(), 1);
    EXPECT_EQ(header->fansLabel()->text(), "粉丝 1268");
    EXPECT_EQ(uitest::lowContrastTexts(header), QStringList()) << "every text reads on the orange header";
    EXPECT_EQ(header->pointsLabel()->text(), "积分 3560");
    // The share button is a 44-point square, 20 from the right edge (W − 64), level with the role
    // label.
    EXPECT_EQ(header->shareBtn()->frame(), ui::Rect(W - 64, header->roleLabel()->y(), 44, 44));
    // Its picture and "分享" reach past the button, as on the phone, and are seen whole.
    EXPECT_GT(lightPixelsPastTheRightOf(header, header->shareBtn()), 0);
}

TEST_F(CompanyPageTest, SnapshotOfTheCompanyPage)
{
    // One group of four products, the first of them flagged "past"; the snapshot later checks that
    // product's label is fully visible.
    QJsonArray groups{QJsonObject{{"gid", "71"},
                                  {"name", "小麦良种"},
                                  {"num", "5"},
                                  {"list", QJsonArray{QJsonObject{{"id", "1"}, {"title", "丰麦一号"}, {"past", true}},
                                                      QJsonObject{{"id", "2"}, {"title", "丰麦二号"}},
                                                      QJsonObject{{"id", "3"}, {"title", "丰玉368"}},
                                                      QJsonObject{{"id", "4"}, {"title", "丰玉99"}}}}}};
    server.setReply("Seeds", "companySeedsListjk", StubReply::json(QJsonObject{{"group", groups}, {"hasmore", false}}));
    auto page = open(StubReply::json(QJsonObject{{"aa", company()}}));
    ASSERT_TRUE(uitest::waitFor([&] { return !server.requestsFor("Seeds", "companySeedsListjk").empty(); }));
    // Waiting for every reply to be handled lets the product list be drawn before the snapshot.
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    const QString path = farmlink::test::ownFilePath(QStringLiteral("company-page.png"));
    ASSERT_TRUE(ui::snapshot(window(), path));
    // The whole window, with the company's name over the header and its first product
    // shown uncovered.
    const QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(375, 667));
    // shownInPicture gives the fraction of a label seen in the picture; 1 means wholly visible.
    EXPECT_DOUBLE_EQ(uitest::shownInPicture(picture, page->navigationView()->titleLabel()), 1);
    ui::Label* product = uitest::findLabel(page->view(), "丰麦一号");
    ASSERT_TRUE(product);
    EXPECT_DOUBLE_EQ(uitest::shownInPicture(picture, product), 1);
}

}  // namespace
}  // namespace companytest
