// The product home page and its pages against a FakeApiServer: header, pages and the
// ask button, follow per product, leaving, details rows, the picture set with its full
// screen page and saving, and a group's whole product list.

#include "features/companies/ChanPinCells.h"
#include "features/companies/ChanPinHomeViewController.h"
#include "features/companies/MoreViewController.h"
#include "features/companies/QuestionFeeds.h"
#include "features/companies/TuJiDetailViewController.h"
#include "features/companies/TuJiViewController.h"
#include "features/companies/XiangQingTableController.h"
#include "features/questions/QuestionViewController.h"
#include "platform/media/Photos.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextRender.h"
#include "tests/features/companies/CompanyFixture.h"
#include "tests/support/OwnFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

namespace companytest {
namespace {

QJsonObject product(bool focus = false, const QString& title = "丰麦一号")
{
    return QJsonObject{{"product_headimg", ""},
                       {"product_titlebar_title", title},
                       {"product_role", "丰收种业"},
                       {"product_fans", "326"},
                       {"isFocus", focus}};
}

QByteArray pngBytes()
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ProductPageTest : public CompanyScreenTest {
protected:
    std::shared_ptr<ChanPinHomeViewController> open(const QString& id, const StubReply& reply)
    {
        // The HUD is reset first so that a HUD left over from an earlier open cannot end the wait
        // below early.
        ui::ProgressHUD::reset();
        // The reply is registered before the page is pushed, so the page's first seedTopjk fetch
        // already gets this stub.
        server.setReply("Seeds", "seedTopjk", reply);
        auto page = std::make_shared<ChanPinHomeViewController>();
        page->setID(id);
        push(page);
        // The requests already logged are counted after the push, so the wait can tell this open's
        // own fetch from earlier ones.
        const size_t before = server.requestsFor("Seeds", "seedTopjk").size();
        // The wait ends on the first of three outcomes: a record was parsed, a HUD appeared (the
        // failure path), or more than one new request went out. A failing reply therefore cannot
        // hang the open.
        uitest::waitFor([&] {
            return page->ChanPinInfoM() || ui::ProgressHUD::isVisible() ||
                   server.requestsFor("Seeds", "seedTopjk").size() > before + 1;
        });
        uitest::settle();
        return page;
    }
    // A well-formed reply wrapping product(focus), for tests that only care about the follow
    // state.
    std::shared_ptr<ChanPinHomeViewController> open(const QString& id, bool focus = false)
    {
        return open(id, StubReply::json(QJsonObject{{"product", product(focus)}}));
    }
};

TEST_F(ProductPageTest, PagesSitUnderTheStripAndAskShowsOnlyOnQuestions)
{
    auto page = open("9001");
    ASSERT_TRUE(page->ChanPinInfoM());
    EXPECT_TRUE(nav->isNavigationBarHidden());
    // The top request carries the user's uid and the product's id as pid in its query.
    const auto sent = server.requestsFor("Seeds", "seedTopjk");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].queryValue("uid"), kUid);
    EXPECT_EQ(sent[0].queryValue("pid"), "9001");
    // The checks assume a 375 by 667 window. The header spans the full width and is 0.2 of the
    // height, which is 133.4.
    EXPECT_EQ(page->navigationView()->frame(), ui::Rect(0, 0, 375, 667 * 0.2));
    EXPECT_EQ(uitest::lowContrastTexts(page->navigationView()), QStringList())
        << "every text reads on the orange header";
    // The page strip starts exactly where the header ends.
    EXPECT_EQ(page->home()->titleView()->y(), 667 * 0.2);
    // The bottom bar is 44 tall and sits flush with the window's foot.
    EXPECT_EQ(page->bottomView()->frame(), ui::Rect(0, 667 - 44, 375, 44));
    EXPECT_EQ(page->attentionBtn()->title(), "关注该产品");

    ui::Button* ask = page->askButton()->button();
    const double h = page->view()->height();
    const double stripBottom = page->home()->stripBottom();
    // Every page is visited, and the loop ends back on page 1 to show that returning to an earlier
    // page also hides the ask button. Only index 3 shows it.
    for (int index : {0, 1, 2, 3, 1}) {
        page->home()->selectPage(index);
        uitest::settle();
        EXPECT_EQ(!ask->isHidden(), index == 3) << index;
        ui::ViewController* child = page->home()->page(index);
        // The pages sit side by side, one window width apart: page 2 at x 750, page 3 at 1125.
        EXPECT_EQ(child->view()->x(), 375.0 * index) << index;
        // Page 1 is the picture grid, a collection view whose adjusted inset is checked. The other
        // pages are tables with top inset stripBottom and a bottom inset of 64.
        if (index == 1) {
            EXPECT_EQ(child->view()->width(), 375) << index;
            auto* grid = dynamic_cast<TuJiViewController*>(child);
            ASSERT_TRUE(grid);
            ASSERT_TRUE(idle(grid->pager()));
            EXPECT_EQ(grid->collectionView()->adjustedContentInset().top, stripBottom)
                << "the pictures start under the strip";
        } else {
            EXPECT_EQ(page->home()->tableOf(index)->contentInset(), ui::EdgeInsets(stripBottom, 0, 64, 0)) << index;
        }
    }
    // Slid away on the questions and back: the button rests higher than at first.
    QJsonArray rows;
    // Twelve question rows give the table content to scroll through, so that content offsets can
    // move the button.
    for (int i = 0; i < 12; ++i)
        rows.append(
            QJsonObject{{"question_id", QString::number(i)}, {"question_title", "问题"}, {"topic_type", "tag"}});
    server.setReply("Seeds", "seedQuestionjk", StubReply::json(QJsonObject{{"timeline", rows}}));
    page->home()->selectPage(3);
    uitest::settle();
    ASSERT_TRUE(uitest::pullToRefresh(page->wenDa()->tableView()));
    ASSERT_TRUE(idle(page->wenDa()->pager()));
    // After the refresh the button rests 119 above the view's height.
    EXPECT_EQ(ask->y(), h - 119);
    ui::ScrollView* table = page->wenDa()->tableView();
    // At offset 300 the button's y equals the full height, which puts it below sight. At 200 it
    // returns to h - 125, six points above its first rest.
    table->setContentOffset({0, 300});
    EXPECT_EQ(ask->y(), h);
    table->setContentOffset({0, 200});
    EXPECT_EQ(ask->y(), h - 125);

    // Tapping ask pushes a question page for this product id, flagged as both company and product.
    // That page shows the bar, and popping it hides the bar again.
    ASSERT_TRUE(uitest::tap(ask));
    auto* question = topAs<QuestionViewController>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->cid(), "9001");
    EXPECT_TRUE(question->isCompany());
    EXPECT_TRUE(question->isProuduct());
    EXPECT_FALSE(nav->isNavigationBarHidden());
    nav->popViewControllerAnimated(false);
    uitest::settle();
    EXPECT_TRUE(nav->isNavigationBarHidden());
}

// A name of four lines shows whole: the header grows under it, the strip moves to its
// new bottom and every page's content, the pictures' own inset too, starts under the strip.
TEST_F(ProductPageTest, ALongNameGrowsTheHeaderAndThePagesFollow)
{
    // The twenty-character name is repeated three times, giving sixty characters.
    const QString name = QString("黑龙江省五常市稻花香大米种植专业合作社").repeated(3);
    auto page = open("9001", StubReply::json(QJsonObject{{"product", product(false, name)}}));
    ASSERT_TRUE(page->ChanPinInfoM());
    ProductNavigationView* header = page->navigationView();
    ui::Label* title = header->titleLabel();
    // The name is laid out with the label's own font, width and line limit. An untruncated result
    // means the whole name fits in the label.
    EXPECT_FALSE(ui::detail::layoutText(name, title->font(), title->width(), title->numberOfLines()).truncated);
    // The icon sits at least 10 below the grown title. The fans label still ends inside the
    // header.
    EXPECT_GE(header->iconImage()->y(), title->frame().maxY() + 10);
    EXPECT_LE(header->fansLabel()->frame().maxY(), header->height());
    EXPECT_EQ(page->home()->titleView()->y(), header->height());
    // The expected strip bottom is computed from the grown header height plus the fixed strip
    // height, not from the 0.2 proportion.
    const double stripBottom = header->height() + PagedTabsHome::kStripHeight;
    for (int index : {0, 1, 2, 3}) {
        page->home()->selectPage(index);
        uitest::settle();
        // The grid page is found by its type, not by its index. Every other page is checked as a
        // table.
        if (auto* grid = dynamic_cast<TuJiViewController*>(page->home()->page(index))) {
            ASSERT_TRUE(idle(grid->pager()));
            EXPECT_EQ(grid->collectionView()->adjustedContentInset().top, stripBottom);
        } else {
            EXPECT_EQ(page->home()->tableOf(index)->contentInset(), ui::EdgeInsets(stripBottom, 0, 64, 0)) << index;
        }
    }
}

TEST_F(ProductPageTest, EachPageKeepsItsOwnProductsFollowState)
{
    // Two products a page apart; the second opens followed.
    auto first = open("9001", false);
    auto second = open("501", true);
    EXPECT_EQ(first->attentionBtn()->title(), "关注该产品");
    EXPECT_EQ(second->attentionBtn()->title(), "已关注该产品");

    // Each step names the page tapped, the dofollowjk reply, and the button title and HUD text
    // expected after the tap.
    const struct {
        const char* name;
        ChanPinHomeViewController* page;
        StubReply reply;
        const char* title;
        const char* hud;
    } steps[] = {
        {"unfollow the second", second.get(), StubReply::json(QJsonObject{{"message", "ok"}}), "关注该产品",
         "取消关注！"},
        {"refused", second.get(), StubReply::json(QJsonObject{{"message", "error"}}), "关注该产品", "关注失败！"},
        {"failed", second.get(), StubReply::json(QJsonObject{}, 502), "关注该产品", "关注失败！"},
        {"follow the second", second.get(), StubReply::json(QJsonObject{{"message", "ok"}}, 200, "application/json"),
         "已关注该产品", "关注成功！"},
        // The other page's own state, not a count shared with it.
        {"follow the first", first.get(), StubReply::json(QJsonObject{{"message", "ok"}}), "已关注该产品",
         "关注成功！"},
    };
    for (const auto& s : steps) {
        // The HUD is reset on each step, so the wait below only sees this tap's message.
        ui::ProgressHUD::reset();
        server.setReply("Public", "dofollowjk", s.reply);
        // The log is cleared so that exactly one dofollowjk request is counted per tap.
        server.clearLog();
        // Order matters here. After the unfollow, the second page is not followed, so the refused
        // reply and the 502 both leave it showing the unfollowed title. Only the next step follows
        // it again.
        s.page->attentionBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        ASSERT_TRUE(uitest::waitFor([] { return !ui::ProgressHUD::lastText().isEmpty(); })) << s.name;
        EXPECT_EQ(ui::ProgressHUD::lastText(), QString::fromUtf8(s.hud)) << s.name;
        EXPECT_EQ(s.page->attentionBtn()->title(), QString::fromUtf8(s.title)) << s.name;
        const auto sent = server.requestsFor("Public", "dofollowjk");
        ASSERT_EQ(sent.size(), 1u) << s.name;
        // Follow and unfollow send the same body, with myid as the user and taid as the tapped
        // page's own ID.
        EXPECT_EQ(sent[0].json.toObject(), (QJsonObject{{"myid", kUid}, {"taid", s.page->ID()}})) << s.name;
    }
}

TEST_F(ProductPageTest, LeavingGivesTheBarBackAndFailuresStillLeave)
{
    // Each case pairs a seedTopjk reply with whether a product record should come of it.
    const struct {
        const char* name;
        StubReply reply;
        bool record;
    } cases[] = {
        {"record as json", StubReply::json(QJsonObject{{"product", product()}}, 200, "application/json"), true},
        {"no product", StubReply::json(QJsonObject{{"message", "ok"}}), false},
        {"server error", StubReply::json(QJsonObject{}, 500), false},
        {"not json", StubReply::raw("<html>", "text/html"), false},
    };
    for (const auto& c : cases) {
        // "返回该企业" goes back to whatever pushed the page.
        auto page = open("9001", c.reply);
        EXPECT_EQ(page->ChanPinInfoM() != nullptr, c.record) << c.name;
        // The failure HUD and the button title are checked only when no record came back.
        if (!c.record) {
            EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败") << c.name;
            EXPECT_EQ(page->attentionBtn()->title(), "关注改产品") << c.name;
        }
        // The header's back button has the same frame whether the load succeeded or not.
        EXPECT_EQ(page->navigationView()->backBtn()->frame(), ui::Rect(15, 20, 44, 44)) << c.name;
        ASSERT_TRUE(uitest::tap(page->backToCompanyBtn())) << c.name;
        uitest::settle();
        // After leaving, only the root controller remains and the bar is visible again, since the
        // product page hides it while shown.
        EXPECT_EQ(nav->viewControllers().size(), 1u) << c.name;
        EXPECT_FALSE(nav->isNavigationBarHidden()) << c.name;
        // The header's back button too.
        page = open("9001", c.reply);
        ASSERT_TRUE(uitest::tap(page->navigationView()->backBtn())) << c.name;
        uitest::settle();
        EXPECT_EQ(nav->viewControllers().size(), 1u) << c.name;
        EXPECT_FALSE(nav->isNavigationBarHidden()) << c.name;
    }
}

TEST_F(ProductPageTest, SharesTheProductPage)
{
    auto page = open("9001");
    // The share picture and "分享" reach past the button, as on the phone, and are seen whole.
    EXPECT_GT(lightPixelsPastTheRightOf(page->navigationView(), page->navigationView()->shareBtn()), 0);
    ASSERT_TRUE(uitest::tap(page->navigationView()->shareBtn()));
    // Picking QQ in the share sheet makes the share service record one request.
    ASSERT_TRUE(pf::ShareService::shared().choose(pf::SharePlatformQQ));
    const auto shared = pf::ShareService::shared().shareRequests();
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].page.title, "丰麦一号");
    // The shared link's query names the seed detail page and carries the product id 9001.
    EXPECT_EQ(QUrl(shared[0].page.webpageURL).query(), "app=seeds&mod=Index&act=detail&type=seed&id=9001");
}

TEST_F(ProductPageTest, DetailRowsPutTheTextBesideTheName)
{
    const QString longText = QString("特征特性").repeated(20);
    server.setReply(
        "Seeds", "seedDetailjk",
        StubReply::json(QJsonObject{{"list", QJsonArray{QJsonObject{{"title", "品种来源"}, {"content", "杂交选育"}},
                                                        QJsonObject{{"title", "特征特性"}, {"content", longText}},
                                                        QJsonObject{{"title", "适宜地区"}}}}}));
    auto details = std::make_shared<XiangQingTableController>();
    details->setID("9001");
    push(details);
    ASSERT_TRUE(idle(details->pager()));
    const auto sent = server.requestsFor("Seeds", "seedDetailjk");
    ASSERT_EQ(sent.size(), 1u);
    // The details are fetched with a POST whose JSON body holds only cid.
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].json.toObject(), (QJsonObject{{"cid", "9001"}}));
    ASSERT_EQ(details->dataArray().size(), 3u);
    const auto& shortRow = *details->dataArray()[0];
    const auto& longRow = *details->dataArray()[1];
    const auto& noText = *details->dataArray()[2];
    // The short row's name height serves as the height of one line.
    const double line = shortRow.nameLabelF().height;
    EXPECT_EQ(shortRow.nameLabelF().origin(), ui::Point(10, 10));
    // The detail text starts 20 to the right of the name's right edge. The row height is the
    // detail height plus 20.
    EXPECT_DOUBLE_EQ(shortRow.detailLabelF().x, shortRow.nameLabelF().maxX() + 20);
    EXPECT_DOUBLE_EQ(shortRow.cellHeight(), shortRow.detailLabelF().height + 20);
    // The long text wraps in what is left beside the name; the name stays on one line.
    EXPECT_GT(longRow.detailLabelF().height, 2 * line);
    EXPECT_LE(longRow.detailLabelF().maxX(), 375 - 10);
    EXPECT_DOUBLE_EQ(longRow.nameLabelF().height, line);
    EXPECT_DOUBLE_EQ(longRow.cellHeight(), longRow.detailLabelF().height + 20);
    // A row with no content takes its height from the name label instead.
    EXPECT_DOUBLE_EQ(noText.cellHeight(), noText.nameLabelF().height + 20);
    auto* cell = dynamic_cast<ZhuYeXiangQingCell*>(details->tableView()->cellForRowAtIndexPath({0, 2}));
    ASSERT_NE(cell, nullptr);
    // The title is shown with a trailing colon in the system font at 17.
    EXPECT_EQ(cell->nameLabel()->text(), "适宜地区:");
    EXPECT_EQ(cell->nameLabel()->font(), ui::Font::systemFont(17));
    // A pull-down replaces the rows.
    server.setReply("Seeds", "seedDetailjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    ASSERT_TRUE(uitest::pullToRefresh(details->tableView()));
    ASSERT_TRUE(idle(details->pager()));
    EXPECT_TRUE(details->dataArray().empty());
}

// A few rows are measured as the details open; of thousands, a row far from sight is
// measured only once it is scrolled to.
TEST_F(ProductPageTest, ThousandsOfDetailRowsAreMeasuredAsTheyComeNear)
{
    // The text is repeated three times so each row needs more height than the estimate.
    const QString longText = QString("半冬性中早熟品种，抗寒，抗倒伏，分蘖力强，成穗率高。").repeated(3);
    QJsonArray rows;
    for (int i = 0; i < 3000; ++i)
        rows.append(QJsonObject{{"title", QString("特征%1").arg(i)}, {"content", longText}});
    server.setReply("Seeds", "seedDetailjk", StubReply::json(QJsonObject{{"list", rows}}));
    auto details = std::make_shared<XiangQingTableController>();
    details->setID("9001");
    push(details);
    ASSERT_TRUE(idle(details->pager()));
    ASSERT_EQ(details->dataArray().size(), 3000u);
    ui::TableView* table = details->tableView();
    const ui::IndexPath last{0, 2999};
    // A row not yet measured reports kEstimatedRowHeight as its rect height.
    EXPECT_EQ(table->rectForRowAtIndexPath(last).height, XiangQingTableController::kEstimatedRowHeight)
        << "not measured while far from sight";
    // Asking the row model directly gives its own computed height. That height is larger than the
    // estimate, so the two values can be told apart.
    const double own = details->dataArray().back()->cellHeight();
    EXPECT_GT(own, XiangQingTableController::kEstimatedRowHeight);
    // Once the last row comes near, the table must lay it out at its own height rather than the
    // estimate.
    uitest::expectRowShownAtItsHeight(table, last, own);
}

TEST_F(ProductPageTest, PicturesOpenFullScreenEveryTapAndSave)
{
    server.setPathReply("/pic.png", StubReply::raw(pngBytes(), "image/png"));
    const QString raw = server.baseUrl() + "pic.png";
    server.setReply(
        "Seeds", "seedImagejk",
        StubReply::json(
            QJsonObject{
                {"images",
                 QJsonArray{QJsonObject{{"title", "种子"}, {"image", raw}, {"imageraw", raw}, {"detail", "籽粒饱满"}},
                            QJsonObject{{"title", "田间"}, {"imageraw", "x"}}}}},
            200, "application/json"));
    auto grid = std::make_shared<TuJiViewController>();
    grid->setID("9001");
    push(grid);
    ASSERT_TRUE(idle(grid->pager()));
    // The picture list request sends the product id as cpid.
    EXPECT_EQ(server.requestsFor("Seeds", "seedImagejk").front().queryValue("cpid"), "9001");
    EXPECT_TRUE(grid->promptLabel()->isHidden());
    // The second round checks that tapping again after dismissal presents the picture page anew.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(uitest::tapItem(grid->collectionView(), {0, 0})) << round;
        uitest::settle();
        auto* picture = dynamic_cast<TuJiDetailViewController*>(grid->presentedViewController().get());
        ASSERT_NE(picture, nullptr) << round;
        // The presented page takes its imageraw and detail from the tapped item.
        EXPECT_EQ(picture->imageraw(), raw);
        EXPECT_EQ(picture->detail(), "籽粒饱满");
        ASSERT_TRUE(uitest::tap(picture->backBtn())) << round;
        uitest::settle();
        EXPECT_EQ(grid->presentedViewController(), nullptr) << round;
    }
    // An empty set shows the prompt.
    server.setReply("Seeds", "seedImagejk", StubReply::json(QJsonObject{{"images", QJsonArray{}}}));
    ASSERT_TRUE(uitest::pullToRefresh(grid->collectionView()));
    ASSERT_TRUE(idle(grid->pager()));
    EXPECT_FALSE(grid->promptLabel()->isHidden());
    EXPECT_EQ(grid->promptLabel()->text(), "暂无数据！");
}

TEST_F(ProductPageTest, SavingWaitsForThePictureAndReportsTheAlbum)
{
    server.setPathReply("/pic.png", StubReply::raw(pngBytes(), "image/png").withDelay(0));
    const QString album = pf::PhotoLibrary::shared().albumPath();
    // Each case sets whether the picture has arrived before saving, whether the album path is
    // blocked, the HUD text expected, and how many camera roll assets should be added.
    const struct {
        const char* name;
        bool loaded;
        bool albumBroken;
        const char* hud;
        int added;
    } cases[] = {
        {"still loading", false, false, "图片正在下载", 0},
        {"album error", true, true, "保存失败", 0},
        {"saved", true, false, "保存成功", 1},
    };
    for (const auto& c : cases) {
        ui::ProgressHUD::reset();
        // Holding replies keeps /pic.png unanswered, so save is tapped before the picture arrives.
        if (!c.loaded)
            server.holdReplies();
        auto picture = std::make_shared<TuJiDetailViewController>();
        picture->setImageraw(server.baseUrl() + "pic.png");
        picture->setDetail("说明");
        nav->presentViewController(picture, false);
        uitest::settle();
        if (c.loaded) {
            ASSERT_TRUE(uitest::waitFor([&] { return picture->hasPicture(); })) << c.name;
        }
        // The album directory is replaced by a plain file at the same path, which makes saving
        // into it fail.
        if (c.albumBroken) {
            QDir(album).removeRecursively();
            QFile blocker(album);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)) << c.name;
        }
        const auto before = pf::PhotoLibrary::shared().cameraRollAssets().size();
        ASSERT_TRUE(uitest::tap(picture->saveBtn())) << c.name;
        EXPECT_EQ(ui::ProgressHUD::lastText(), QString::fromUtf8(c.hud)) << c.name;
        // The blocking file is removed right after the tap so later cases get a working album.
        if (c.albumBroken)
            QFile::remove(album);
        EXPECT_EQ(pf::PhotoLibrary::shared().cameraRollAssets().size(), before + c.added) << c.name;
        // Held replies are released before dismissal so the pending picture request can complete.
        if (!c.loaded)
            server.releaseReplies();
        nav->dismissViewControllerAnimated(false);
        uitest::settle();
    }
}

// Builds count items with ids first through first + count - 1. past is true for even ids:
// products(0, 21) gives ids 0 to 20, with past on 0, 2 and so on up to 20.
QJsonArray products(int first, int count)
{
    QJsonArray a;
    for (int i = first; i < first + count; ++i)
        a.append(QJsonObject{{"id", QString::number(i)},
                             {"title", QStringLiteral("产品%1").arg(i)},
                             {"imageraw", QStringLiteral("http://127.0.0.1/%1.png").arg(i)},
                             {"past", i % 2 == 0}});
    return a;
}

TEST_F(ProductPageTest, GroupListPagesByLidAndRoutesByPast)
{
    // The replies are queued in order. The first is 21 items with lid 921 and more to come; the
    // second is 3 items with lid 924 and no more.
    server.queueReply("Seeds", "groupSeedsListjk",
                      StubReply::json(QJsonObject{{"list", products(0, 21)}, {"lid", "921"}, {"hasmore", true}}));
    server.queueReply("Seeds", "groupSeedsListjk",
                      StubReply::json(QJsonObject{{"list", products(21, 3)}, {"lid", "924"}, {"hasmore", false}}, 200,
                                      "application/json"));
    // The bar is hidden before the push so the test can see the list page show it again.
    nav->setNavigationBarHidden(true, false);
    auto more = std::make_shared<MoreViewController>();
    more->setGid("g 7");
    push(more);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_EQ(more->navigationItem()->title(), "查看所有");
    ASSERT_TRUE(idle(more->pager()));
    EXPECT_EQ(more->dataArray().size(), 21u);
    // hasmore true leaves the load-more footer showing.
    EXPECT_FALSE(more->collectionView()->loadMoreFooter()->isHidden());
    ASSERT_TRUE(uitest::scrollToEnd(more->collectionView()));
    ASSERT_TRUE(idle(more->pager()));
    EXPECT_EQ(more->dataArray().size(), 24u);
    // A last page reached by loading more sets NoMoreData but keeps the footer visible.
    EXPECT_EQ(more->collectionView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);
    EXPECT_FALSE(more->collectionView()->loadMoreFooter()->isHidden());
    const auto sent = server.requestsFor("Seeds", "groupSeedsListjk");
    ASSERT_EQ(sent.size(), 2u);
    // The first request sends lid 0. The next sends the lid from the previous reply, 921. Both use
    // limit 21 and pass gid "g 7" with its space unchanged.
    const char* lids[] = {"0", "921"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].method, "POST");
        EXPECT_EQ(sent[i].queryItems, (QList<QPair<QString, QString>>{{"app", "wap"},
                                                                      {"mod", "Seeds"},
                                                                      {"act", "groupSeedsListjk"},
                                                                      {"gid", "g 7"},
                                                                      {"limit", "21"},
                                                                      {"lid", lids[i]},
                                                                      {"token", kToken}}));
    }
    // A product with a home page opens it; coming back shows the bar again.
    more->collectionView()->setContentOffset(more->collectionView()->minimumContentOffset());
    uitest::settle();
    // Item 0 has id 0, which is even, so past is true. It pushes a product home page, which hides
    // the bar.
    ASSERT_TRUE(uitest::tapItem(more->collectionView(), {0, 0}));
    uitest::settle();
    ASSERT_NE(topAs<ChanPinHomeViewController>(), nullptr);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    nav->popViewControllerAnimated(false);
    uitest::settle();
    EXPECT_FALSE(nav->isNavigationBarHidden());
    // One without presents its picture page.
    ASSERT_TRUE(uitest::tapItem(more->collectionView(), {0, 1}));
    uitest::settle();
    auto* picture = dynamic_cast<TuJiDetailViewController*>(nav->presentedViewController().get());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->imageraw(), "http://127.0.0.1/1.png");

    // A first page that is the last hides the footer.
    nav->dismissViewControllerAnimated(false);
    // A refresh whose first reply already has hasmore false gives two items and hides the footer
    // entirely.
    server.queueReply("Seeds", "groupSeedsListjk",
                      StubReply::json(QJsonObject{{"list", products(0, 2)}, {"hasmore", false}}));
    ASSERT_TRUE(uitest::pullToRefresh(more->collectionView()));
    ASSERT_TRUE(idle(more->pager()));
    EXPECT_EQ(more->dataArray().size(), 2u);
    EXPECT_TRUE(more->collectionView()->loadMoreFooter()->isHidden());
}

// A square product picture with its name written along its foot shows whole in the wide
// cells of the group lists and the picture set: the foot is not cut away.
TEST_F(ProductPageTest, ProductThumbnailsShowTheTextAtThePicturesFoot)
{
    // The picture is 160 by 160, red, with its bottom 20 rows (140 to 159) in pure blue.
    QImage picture(160, 160, QImage::Format_RGB32);
    picture.fill(QColor(230, 80, 60));
    for (int y = 140; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
            picture.setPixelColor(x, y, QColor(0, 0, 255));  // the caption's band
    const struct {
        const char* name;
        std::function<ui::CollectionViewCell*()> make;
        std::function<ui::ImageView*(ui::CollectionViewCell*)> image;
    } cells[] = {
        {"group list", [] { return new ChanPinCollectionViewCell(QStringLiteral("c")); },
         [](ui::CollectionViewCell* c) { return static_cast<ChanPinCollectionViewCell*>(c)->bgImage(); }},
        {"picture set", [] { return new TuJiCollectionViewCell(QStringLiteral("t")); },
         [](ui::CollectionViewCell* c) { return static_cast<TuJiCollectionViewCell*>(c)->bgImage(); }},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.name);
        // The unique_ptr owns the cell that the factory makes with new.
        std::unique_ptr<ui::CollectionViewCell> cell(c.make());
        // Both cells get the same 115 by 92 frame, wider than it is tall, in which the square
        // picture is shown.
        cell->setFrame(ui::Rect(0, 0, 115, 92));
        c.image(cell.get())->setImage(ui::Image(picture));
        const QImage shown = ui::renderImage(cell.get());
        int band = 0;
        // Counts exactly blue pixels in the rendered cell. Any count above zero means part of the
        // foot band was drawn.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                band += shown.pixelColor(x, y) == QColor(0, 0, 255);
        EXPECT_GT(band, 0) << "the picture's foot is shown";
    }
}

TEST_F(ProductPageTest, SnapshotsOfTheProductAndPicturePages)
{
    server.setReply(
        "Seeds", "seedDetailjk",
        StubReply::json(QJsonObject{
            {"list", QJsonArray{QJsonObject{{"title", "品种来源"}, {"content", "周麦16×郑麦9023"}},
                                QJsonObject{{"title", "特征特性"},
                                            {"content", "半冬性中早熟品种，抗寒，抗倒伏，分蘖力强，成穗率高。"}}}}}));
    auto page = open("9001");
    // Waits until the product page has asked for its details, then settles before the first
    // snapshot is written.
    ASSERT_TRUE(uitest::waitFor([&] { return !server.requestsFor("Seeds", "seedDetailjk").empty(); }));
    uitest::settle();
    ASSERT_TRUE(ui::snapshot(window(), farmlink::test::ownFilePath(QStringLiteral("product-page.png"))));

    server.setPathReply("/pic.png", StubReply::raw(pngBytes(), "image/png"));
    auto picture = std::make_shared<TuJiDetailViewController>();
    picture->setImageraw(server.baseUrl() + "pic.png");
    picture->setDetail("籽粒饱满，色泽光亮，千粒重45克左右。");
    nav->presentViewController(picture, false);
    // The second snapshot is taken only once the presented page has its picture.
    ASSERT_TRUE(uitest::waitFor([&] { return picture->hasPicture(); }));
    uitest::settle();
    ASSERT_TRUE(ui::snapshot(window(), farmlink::test::ownFilePath(QStringLiteral("picture-page.png"))));
}

}  // namespace
}  // namespace companytest
