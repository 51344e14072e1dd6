/*
 * Tests for the diagnosis results screen, ZhenDuanTableController. It receives a crop and a list
 * of ticked symptom buttons, POSTs them grouped by plant part, shows the matching diseases, and
 * opens a disease page on a tap. ticked() builds the symptom buttons; the fixture owns them while
 * the list holds raw pointers to them. open() hands the list and a fixed crop to a new controller
 * shown in navigation, and the controller sends its request when it is shown. The tests check the
 * request body for each grouping case, how result rows are displayed and opened, and that a pull
 * to refresh reads the list as it is at that moment.
 */
#include "features/tools/BingQingTableController.h"
#include "features/tools/ButtonListView.h"
#include "features/tools/ZZButton.h"
#include "features/tools/ZhenDuanCell.h"
#include "features/tools/ZhenDuanTableController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/tools/ToolsFixture.h"

#include <QJsonDocument>

namespace toolstest {
namespace {

class DiagnosisTest : public ToolsTest {
protected:
    // The controller and its navigation are released before the buttons are freed, because the
    // symptom list points into buttons_.
    void TearDown() override
    {
        nav_.reset();
        results_.reset();
        ToolsTest::TearDown();
        buttons_.clear();
    }

    // Ticked buttons of (type, name), in ticking order.
    SymptomListPtr ticked(const QList<QPair<QString, QString>>& symptoms)
    {
        // The list holds raw ZZButton pointers, while buttons_ keeps the buttons alive for the
        // rest of the test.
        auto list = std::make_shared<SymptomList>();
        for (const auto& [type, name] : symptoms) {
            auto option = std::make_shared<zhengzhuagnModel>();
            option->type = type;
            option->name = name;
            // The id is set to the name, so each symptom's id is its text.
            option->ID = name;
            auto button = std::make_unique<ZZButton>();
            button->setZhengzhuangM(option);
            button->setNum(1);
            list->push_back(button.get());
            buttons_.push_back(std::move(button));
        }
        return list;
    }

    // The controller reads the list through a shared pointer. A test that keeps its own copy of
    // the pointer can change the list after opening.
    std::shared_ptr<ZhenDuanTableController> open(SymptomListPtr list)
    {
        auto crop = std::make_shared<ZuoWuXuanZeModel>();
        crop->cropname = "水稻";
        results_ = std::make_shared<ZhenDuanTableController>();
        results_->setZuoWuXuanZeM(crop);
        results_->setSymptomArray(std::move(list));
        nav_ = showInNavigation(results_);
        return results_;
    }

    std::vector<std::unique_ptr<ZZButton>> buttons_;
    std::shared_ptr<ZhenDuanTableController> results_;
    std::shared_ptr<ui::NavigationController> nav_;
};

QJsonArray names(const QStringList& list)
{
    QJsonArray a;
    for (const QString& n : list)
        a.append(QJsonObject{{"name", n}});
    return a;
}

// Builds the expected body: the crop name plus one array of {"name": …} objects under each of the
// five part keys. Every key is present even when its array is empty.
QJsonObject body(const QStringList& ye, const QStringList& jing, const QStringList& gen, const QStringList& guo,
                 const QStringList& hua)
{
    return QJsonObject{{"cropname", "水稻"}, {"ye", names(ye)},   {"jing", names(jing)},
                       {"gen", names(gen)},  {"guo", names(guo)}, {"hua", names(hua)}};
}

TEST_F(DiagnosisTest, BodyHoldsTheTickedSymptomsByPart)
{
    struct Row {
        const char* label;
        QList<QPair<QString, QString>> ticked;
        QJsonObject body;
    };
    // Types that are not one of the five known parts, including an empty type, go under "hua".
    // Within a part, names keep the order in which they were ticked.
    const Row rows[] = {
        {"nothing ticked", {}, body({}, {}, {}, {}, {})},
        {"one leaf", {{"ye", "黄叶"}}, body({"黄叶"}, {}, {}, {}, {})},
        {"every part",
         {{"gen", "烂根"}, {"jing", "茎枯"}, {"guo", "裂果"}, {"hua", "落花"}, {"ye", "卷叶"}},
         body({"卷叶"}, {"茎枯"}, {"烂根"}, {"裂果"}, {"落花"})},
        {"unknown type counts as flower", {{"zhi", "枝折"}, {"", "无名"}}, body({}, {}, {}, {}, {"枝折", "无名"})},
        {"tick order kept", {{"ye", "乙"}, {"ye", "甲"}, {"ye", "丙"}}, body({"乙", "甲", "丙"}, {}, {}, {}, {})},
    };
    // An empty result list, so each row only exercises the request body.
    server_.setReply("Photo", "findDiseasejk", StubReply::json(QJsonObject{{"result", QJsonArray()}}));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        server_.clearLog();
        open(ticked(row.ticked));
        ASSERT_TRUE(uitest::waitFor([&] { return server_.requestCount() == 1; }));
        const LoggedRequest r = *server_.lastRequest();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.action(), "findDiseasejk");
        EXPECT_TRUE(r.contentType.startsWith("application/json"));
        EXPECT_EQ(r.json.toObject(), row.body) << QJsonDocument(r.json.toObject()).toJson().toStdString();
        // Waits for the load to finish before the next row, so the next row's request is not
        // counted with this one.
        ASSERT_TRUE(uitest::waitFor([&] { return !results_->tableView()->refreshHeader()->isRefreshing(); }));
    }
}

TEST_F(DiagnosisTest, ResultsOpenTheDiseasePage)
{
    // Ids and similarity come both as numbers and as strings, and the second result has no image.
    // The first image URL contains Chinese characters and a space.
    const QJsonArray result{
        QJsonObject{{"id", "42"},
                    {"name", "稻瘟病"},
                    {"image", "http://127.0.0.1:1/图片 1.jpg"},
                    {"Similarity", 85},
                    {"detail", "叶片出现梭形病斑"}},
        QJsonObject{{"id", 7}, {"name", "纹枯病"}, {"Similarity", "60"}, {"detail", ""}},
    };
    server_.setReply("Photo", "findDiseasejk", StubReply::json(QJsonObject{{"result", result}}));
    open(ticked({{"ye", "黄叶"}}));
    ui::TableView* table = results_->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 2; }));
    EXPECT_EQ(results_->title(), "诊断结果");
    EXPECT_FALSE(table->refreshHeader()->isRefreshing());
    EXPECT_TRUE(table->refreshHeader()->automaticallyChangeAlpha());
    // The fixed row height is 80.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).height, 80);

    auto* cell = dynamic_cast<ZhenDuanCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    // Similarity 85 given as a number and "60" given as a string both show as "相似度" followed by
    // the number and "%".
    EXPECT_EQ(cell->similarityLabel()->text(), "相似度85%");
    EXPECT_EQ(cell->nameLabel()->text(), "稻瘟病");
    EXPECT_EQ(cell->detailLab()->text(), "叶片出现梭形病斑");
    EXPECT_EQ(cell->detailLab()->numberOfLines(), 2);
    EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    // The image URL is percent-encoded as UTF-8, with the space becoming %20.
    EXPECT_EQ(cell->ZDImageView()->imageURL().toEncoded(), "http://127.0.0.1:1/%E5%9B%BE%E7%89%87%201.jpg");
    auto* second = dynamic_cast<ZhenDuanCell*>(table->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->similarityLabel()->text(), "相似度60%");

    ASSERT_TRUE(uitest::tapRow(table, {0, 0}));
    uitest::settle();
    auto* page = topAs<BingQingTableController>(nav_);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->name(), "稻瘟病");
    // The id "42" was a string in the reply and reaches the disease page as the number 42. Pages
    // opened from diagnosis results have type "bh".
    EXPECT_EQ(page->ID(), 42);
    EXPECT_EQ(page->type(), "bh");
}

TEST_F(DiagnosisTest, PullDownAsksAgainWithTheCurrentList)
{
    server_.setReply("Photo", "findDiseasejk",
                     StubReply::json(QJsonObject{{"result", QJsonArray{QJsonObject{{"id", 1}, {"name", "稻瘟病"}}}}}));
    SymptomListPtr list = ticked({{"ye", "黄叶"}});
    open(list);
    ui::TableView* table = results_->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 1; }));
    // The shared list is emptied after the first load. The refresh below then sends an empty body,
    // so the list is read at each request, not copied on open.
    list->clear();
    ASSERT_TRUE(uitest::pullToRefresh(table));
    ASSERT_TRUE(uitest::waitFor([&] { return server_.requestCount() == 2; }));
    EXPECT_EQ(server_.lastRequest()->json.toObject(), body({}, {}, {}, {}, {}));

    // A reply without results empties the list.
    server_.setReply("Photo", "findDiseasejk", StubReply::json(QJsonObject{{"message", "ok"}}));
    // Waits for the second load to finish before pulling again.
    ASSERT_TRUE(uitest::waitFor([&] { return !table->refreshHeader()->isRefreshing(); }));
    ASSERT_TRUE(uitest::pullToRefresh(table));
    // A reply without a "result" key empties the table instead of keeping the old rows.
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 0; }));
}

}  // namespace
}  // namespace toolstest
