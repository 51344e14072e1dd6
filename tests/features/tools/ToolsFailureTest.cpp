/*
 * Runs each tools screen against a fake server where one request's reply is swapped, in turn, for
 * every entry of kToolsFailures. Each round checks that the error HUD shows "获取失败" and that what
 * was already on screen stays. Some tests build a fresh screen for each failure; others load the
 * screen once with good replies and then make the same request fail round after round. Every round
 * starts with ProgressHUD::reset, so waiting for an Error kind cannot be met by the previous
 * round's HUD.
 */
#include "common/VLButton.h"
#include "features/tools/BingQingTableController.h"
#include "features/tools/ToolLinks.h"
#include "features/tools/XuanZeViewController.h"
#include "features/tools/ZhenDuanTableController.h"
#include "features/tools/ZhengZhuangViewController.h"
#include "features/tools/contentView.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/tools/ToolsFixture.h"

namespace toolstest {
namespace {

// One failing reply, plus the label SCOPED_TRACE prints with any assertion that fails in its
// round.
struct ToolsFailure {
    const char* label;
    StubReply reply;
};

// Four transport or format failures come first, then four bodies that parse but carry no usable
// list; every test below runs through all eight in this order.
const ToolsFailure kToolsFailures[] = {
    {"HTTP 500", StubReply::json(QJsonObject{{"message", "error"}}, 500)},
    {"malformed JSON", StubReply::raw("{\"cropkinds\": [", "text/html")},
    {"wrong content type", StubReply::raw("<html></html>", "image/png")},
    {"dropped connection", StubReply::dropped()},
    // Replies no list can be read from.
    {"an empty 200", StubReply::raw("", "text/html")},
    {"an array", StubReply::raw("[]", "text/html")},
    {"a number", StubReply::raw("7", "text/html")},
    {"an empty object", StubReply::raw("{}", "text/html")},
};

class ToolsFailureTest : public ToolsTest { };

TEST_F(ToolsFailureTest, KindListFailureLeavesBothPanesEmpty)
{
    for (const ToolsFailure& f : kToolsFailures) {
        SCOPED_TRACE(f.label);
        // Clearing the log makes the zwListjk check at the end see only this round's requests.
        server_.clearLog();
        ui::ProgressHUD::reset();
        server_.setReply("Photo", "zwCategoryjk", f.reply);
        auto chooser = std::make_shared<XuanZeViewController>();
        chooser->setLinkArr(toollinks::diseaseTool());
        showInTab(chooser);
        // This is an ASSERT because, without the error, the rest of the round would read a screen
        // still waiting for its reply.
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() == ui::HUDKind::Error; }));
        EXPECT_EQ(ui::ProgressHUD::text(), "获取失败");
        // The failure HUD is expected not to mask the screen behind it.
        EXPECT_FALSE(ui::ProgressHUD::isMasked());
        EXPECT_EQ(chooser->LeftTableView()->numberOfRowsInSection(0), 0);
        EXPECT_TRUE(chooser->RightView()->tiles().isEmpty());
        // A failed kind list must not lead on to the crop list request.
        EXPECT_TRUE(server_.requestsFor("Photo", "zwListjk").empty());
    }
}

TEST_F(ToolsFailureTest, CropListFailureKeepsTheTiles)
{
    // Two kinds and two crops give a loaded screen; zwListjk stays good until the loop replaces
    // its reply.
    server_.setReply("Photo", "zwCategoryjk", StubReply::json(kindsReply({{"1", "粮食作物"}, {"2", "蔬菜"}})));
    server_.setReply("Photo", "zwListjk", StubReply::json(cropsReply({"水稻", "小麦"})));
    auto chooser = std::make_shared<XuanZeViewController>();
    chooser->setLinkArr(toollinks::diseaseTool());
    showInTab(chooser);
    contentView* pane = chooser->RightView();
    ASSERT_TRUE(uitest::waitFor([&] { return pane->tiles().size() == 2; }));
    for (const ToolsFailure& f : kToolsFailures) {
        SCOPED_TRACE(f.label);
        ui::ProgressHUD::reset();
        server_.setReply("Photo", "zwListjk", f.reply);
        // Row {0, 1} is the second kind, so each tap asks zwListjk again and gets this round's
        // failing reply.
        ASSERT_TRUE(uitest::tapRow(chooser->LeftTableView(), {0, 1}));
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() == ui::HUDKind::Error; }));
        EXPECT_EQ(ui::ProgressHUD::text(), "获取失败");
        // The tiles from the first good reply survive every failure, and the pane keeps the first
        // link of diseaseTool() as its flag.
        ASSERT_EQ(pane->tiles().size(), 2);
        EXPECT_EQ(pane->tiles()[0]->title(), "水稻");
        EXPECT_EQ(pane->flag(), toollinks::diseaseTool()[0]);
    }
}

TEST_F(ToolsFailureTest, SymptomFailureStillLetsTheUserSubmit)
{
    for (const ToolsFailure& f : kToolsFailures) {
        SCOPED_TRACE(f.label);
        ui::ProgressHUD::reset();
        // Only the symptom list fails, and the screen is rebuilt each round.
        server_.setReply("Photo", "bhConditionjk", f.reply);
        auto picker = std::make_shared<ZhengZhuangViewController>();
        picker->setZuoWuXuanZeM(std::make_shared<ZuoWuXuanZeModel>());
        auto nav = showInNavigation(picker);
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() == ui::HUDKind::Error; }));
        EXPECT_EQ(ui::ProgressHUD::text(), "获取失败");
        // No symptoms were read, so the table has no sections, yet the submit button must still
        // work.
        EXPECT_EQ(picker->tableView()->numberOfSections(), 0);
        ui::ProgressHUD::reset();
        // Submitting with nothing chosen still pushes the results screen onto the stack
        // showInNavigation returned.
        ASSERT_TRUE(uitest::tapButton("提交", picker->view()));
        uitest::settle();
        auto* results = dynamic_cast<ZhenDuanTableController*>(nav->topViewController().get());
        ASSERT_TRUE(results);
        // Its request ends before the next round.
        ASSERT_TRUE(uitest::waitFor([&] { return !results->tableView()->refreshHeader()->isRefreshing(); }));
    }
}

TEST_F(ToolsFailureTest, DiagnosisFailureEndsTheHeaderAndKeepsTheResults)
{
    // One good diagnosis result gives the table one row, which every failing refresh must leave in
    // place.
    server_.setReply("Photo", "findDiseasejk",
                     StubReply::json(QJsonObject{{"result", QJsonArray{QJsonObject{{"id", 1}, {"name", "稻瘟病"}}}}}));
    auto results = std::make_shared<ZhenDuanTableController>();
    results->setSymptomArray(std::make_shared<SymptomList>());
    results->setZuoWuXuanZeM(std::make_shared<ZuoWuXuanZeModel>());
    showInNavigation(results);
    ui::TableView* table = results->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 1; }));
    for (const ToolsFailure& f : kToolsFailures) {
        SCOPED_TRACE(f.label);
        ui::ProgressHUD::reset();
        server_.setReply("Photo", "findDiseasejk", f.reply);
        // Each pull-to-refresh sends findDiseasejk again and gets this round's failing reply.
        ASSERT_TRUE(uitest::pullToRefresh(table));
        // Waiting for the header to stop first proves that a failed refresh ends it; the HUD and
        // row checks then read a settled screen.
        ASSERT_TRUE(uitest::waitFor([&] { return !table->refreshHeader()->isRefreshing(); }));
        EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::text(), "获取失败");
        EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    }
}

TEST_F(ToolsFailureTest, DetailFailureEndsTheHeaderAndKeepsThePage)
{
    const QJsonObject detail{{"detail", QJsonObject{{"bhname", "稻瘟病"}, {"symptom", "叶片发黄"}, {"images", ""}}},
                             {"plan", QJsonArray{QJsonObject{{"detail", "清除病残体"}}}}};
    server_.setReply("Photo", "detailjk", StubReply::json(detail));
    auto page = std::make_shared<BingQingTableController>();
    page->setType("bh");
    showInNavigation(page);
    ui::TableView* table = page->tableView();
    // Section 1 holding the one plan row shows that the detail reply was read.
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(1) == 1; }));
    for (const ToolsFailure& f : kToolsFailures) {
        SCOPED_TRACE(f.label);
        ui::ProgressHUD::reset();
        server_.setReply("Photo", "detailjk", f.reply);
        ASSERT_TRUE(uitest::pullToRefresh(table));
        ASSERT_TRUE(uitest::waitFor([&] { return !table->refreshHeader()->isRefreshing(); }));
        EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::text(), "获取失败");
        // Both sections and the stored symptom text stay as the first good reply left them.
        EXPECT_EQ(table->numberOfRowsInSection(0), 1);
        EXPECT_EQ(table->numberOfRowsInSection(1), 1);
        EXPECT_EQ(page->DetailFrameM()->detailM()->symptom, "叶片发黄");
    }
}

}  // namespace
}  // namespace toolstest
