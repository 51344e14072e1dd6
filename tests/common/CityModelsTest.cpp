/*
 * Unit and view tests of the city models. CitysModel::transform gives a name's section letter and
 * CitysModel::listFromJson parses reply items. groupCitiesByLetter turns a citylist into
 * PelmarCityGroup sections and appends their titles to the caller's list. The view tests lay out
 * the section header, the recent-cities PelmarCityGroupCell and the LocationView panel at a width
 * of 375 and check frames against numbers derived from it. CityViewsTest clears swithCity around
 * each test because LocationView reads and writes that setting in the shared defaults.
 */
#include "common/CityModels.h"

#include "common/LocationView.h"
#include "common/PelmarCityGroupCell.h"
#include "common/PelmarCityHeaderView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Switch.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Ids count from 1 in list order, so the fifth name gets id "5", as the recent-cities tap test
// expects.
QJsonArray cityList(const QStringList& names)
{
    QJsonArray a;
    int id = 1;
    for (const QString& n : names)
        a.append(QJsonObject{{"cityid", QString::number(id++)}, {"cityname", n}});
    return a;
}

// "A:安庆|B:北京,保定"
QString describe(const QList<PelmarCityGroupPtr>& groups)
{
    QStringList parts;
    for (const auto& g : groups) {
        QStringList names;
        for (const auto& c : g->arrayCitys())
            names << c->cityName();
        parts << g->groupName() + ":" + names.join(",");
    }
    return parts.join("|");
}

TEST(CityModelsTest, InitialLetters)
{
    const struct {
        const char* name;
        const char* letter;
    } cases[] = {
        {"北京", "B"},   {"安庆", "A"},     {"上海", "S"},
        {"西安", "X"},   {"鄂尔多斯", "E"}, {"ürümqi", "U"},  // marks stripped
        {"lhasa", "L"},                                       // Latin stays, upper-cased
        {"  保定", "B"},                                      // leading blanks do not count
        {"", "#"},       {"   ", "#"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CitysModel::transform(QString::fromUtf8(c.name)), QString::fromUtf8(c.letter)) << c.name;
    // A first character of several code points (a flag, a toned emoji, a family) stays whole.
    for (const QString& first :
         {QStringLiteral("🇨🇳"), QStringLiteral("👍🏽"), QStringLiteral("👨‍👩‍👧")})
        EXPECT_EQ(CitysModel::transform(first + QStringLiteral("北京")), first);
    // One longer than the units read (a toned family of four: 19) is never read in part.
    EXPECT_EQ(CitysModel::transform(QStringLiteral("👨🏻‍👩🏻‍👧🏻‍👦🏻北京")), "#");
}

TEST(CityModelsTest, GroupingTable)
{
    // Each case gives a citylist, the titles it must append, and the groups written in describe's
    // "letter:names|..." form.
    const struct {
        const char* label;
        QJsonValue citylist;
        QStringList titles;
        const char* groups;
    } cases[] = {
        {"two letters, sorted", cityList({"北京", "安庆", "保定"}), {"A", "B"}, "A:安庆|B:北京,保定"},
        {"one letter keeps the reply's order",
         cityList({"保定", "北京", "蚌埠", "包头"}),
         {"B"},
         "B:保定,北京,蚌埠,包头"},
        {"empty list", QJsonArray(), {}, ""},
        {"not an array", QJsonValue("x"), {}, ""},
        {"missing", QJsonValue(), {}, ""},
        {"blank names go to a last section",
         cityList({"", "郑州", "  ", "安庆"}),
         {"A", "Z", "#"},
         "A:安庆|Z:郑州|#:,  "},
    };
    // A fresh titles list each round isolates the cases, since groupCitiesByLetter appends rather
    // than replaces.
    for (const auto& c : cases) {
        QStringList titles;
        const auto groups = groupCitiesByLetter(c.citylist, titles);
        EXPECT_EQ(titles, c.titles) << c.label;
        EXPECT_EQ(describe(groups), QString::fromUtf8(c.groups)) << c.label;
    }

    // Titles are appended after what the chooser holds ("最近").
    QStringList titles{"最近"};
    // Titles already held stay in front, and the new letters follow in order.
    groupCitiesByLetter(cityList({"北京", "安庆"}), titles);
    EXPECT_EQ(titles, QStringList({"最近", "A", "B"}));
}

TEST(CityModelsTest, ReplyItemsAreChecked)
{
    // Of the five items only the two objects become models. A numeric cityid becomes "12", and
    // fields of the wrong JSON type are left empty rather than dropping the item.
    const QJsonArray list{QJsonObject{{"cityid", 12}, {"cityname", "北京"}}, QJsonValue("junk"), 5,
                          QJsonObject{{"cityid", QJsonArray()}, {"cityname", QJsonObject()}}, QJsonValue()};
    const auto models = CitysModel::listFromJson(list);
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models[0]->cityid(), "12");
    EXPECT_EQ(models[0]->cityname(), "北京");
    EXPECT_TRUE(models[1]->cityid().isEmpty());
    EXPECT_TRUE(models[1]->cityname().isEmpty());

    QStringList titles;
    // Two groups result: B for 北京 and '#' for the object whose name came out empty.
    const auto groups = groupCitiesByLetter(list, titles);
    ASSERT_EQ(groups.size(), 2);
    const auto& bj = groups[0]->arrayCitys().at(0);
    EXPECT_EQ(bj->cityID(), "12");
    EXPECT_EQ(bj->cityName(), "北京");
    // A grouped city takes only the id and name from the reply. Its other name forms stay empty.
    EXPECT_TRUE(bj->shortName().isEmpty() && bj->pinyin().isEmpty() && bj->initials().isEmpty());
}

class CityViewsTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        pf::UserDefaults::standardUserDefaults().removeObjectForKey(CitySettings::kSwithCity);
    }
    void TearDown() override
    {
        pf::UserDefaults::standardUserDefaults().removeObjectForKey(CitySettings::kSwithCity);
        uitest::ScreenTest::TearDown();
    }
};

QList<CitysModelPtr> models(const QStringList& names) { return CitysModel::listFromJson(cityList(names)); }

TEST_F(CityViewsTest, HeaderLayout)
{
    PelmarCityHeaderView header(QStringLiteral("h"));
    header.setFrame({0, 0, 375, 23.5});
    header.titleLabel()->setText("A");
    header.layoutIfNeeded();
    // The title is inset 10 from the left and fills the rest: 375 - 10 = 365 wide, at the full
    // 23.5 height.
    EXPECT_EQ(header.titleLabel()->frame(), ui::Rect(10, 0, 365, 23.5));
    EXPECT_EQ(header.titleLabel()->font(), ui::Font::systemFont(16));
    EXPECT_EQ(header.titleLabel()->superview(), &header);
}

TEST_F(CityViewsTest, RecentCitiesRow)
{
    // An empty history still needs 47 points of height.
    EXPECT_EQ(PelmarCityGroupCell::getCellHeightOfCityArray({}), 47);

    PelmarCityGroupCell empty;
    empty.setFrame({0, 0, 375, 47});
    empty.titleLabel()->setText("最近访问城市");
    empty.setHistoryArray({});
    empty.layoutIfNeeded();
    EXPECT_FALSE(empty.titleLabel()->isHidden());
    EXPECT_FALSE(empty.noDataLabel()->isHidden());
    EXPECT_EQ(empty.noDataLabel()->text(), "暂无数据");
    EXPECT_TRUE(empty.citys().isEmpty());
    // T is the title's own height. The no-data label sits 8 below it, at y T + 8, and is indented
    // 18.5 against the title's 13.5.
    const double T = empty.titleLabel()->height();
    EXPECT_GT(T, 0);
    EXPECT_EQ(empty.titleLabel()->frame(), ui::Rect(13.5, 5, 375 - 13.5, T));
    EXPECT_EQ(empty.noDataLabel()->frame(), ui::Rect(18.5, T + 8, 375 - 18.5, T));

    PelmarCityGroupCell two;
    two.setFrame({0, 0, 375, 47});
    two.setHistoryArray(models({"北京", "上海"}));
    two.layoutIfNeeded();
    // With cities, both labels hide and the cities become buttons.
    EXPECT_TRUE(two.titleLabel()->isHidden());
    EXPECT_TRUE(two.noDataLabel()->isHidden());
    ASSERT_EQ(two.citys().size(), 2);
    // Three columns fit the width: 375 minus 120 of margins leaves 255, so C = 85. The first
    // button starts at 20, the second at 20 + 85 + 20 = 125, which is C + 40.
    const double C = (375 - 120) / 3.0;
    EXPECT_EQ(two.citys()[0]->frame(), ui::Rect(20, 0, C, 47));
    EXPECT_EQ(two.citys()[1]->frame(), ui::Rect(C + 40, 0, C, 47));
    EXPECT_EQ(two.citys()[1]->currentTitle(), "上海");
    // The tag is the button's index in the list, 1 for the second city.
    EXPECT_EQ(two.citys()[1]->tag(), 1);
    // Two buttons fit inside the width, so the strip's content is no wider than the cell.
    EXPECT_EQ(two.buttonStrip()->contentSize().width, 375);  // nothing to scroll
}

TEST_F(CityViewsTest, RecentCitiesBeyondTheWidthStayReachable)
{
    auto holder = std::make_shared<ui::ViewController>();
    show(holder);
    auto* cell = new PelmarCityGroupCell;
    cell->setFrame({0, 100, 375, 47});
    holder->view()->addSubview(cell);
    QList<PelmarCityPtr> chosen;
    cell->setCityHandler([&](const PelmarCityPtr& c) { chosen << c; });
    // With five cities the fifth button starts at 20 + 4 × (85 + 20) = 440 and ends at 525, beyond
    // the 375 width.
    cell->setHistoryArray(models({"北京", "上海", "天津", "重庆", "乌鲁木齐"}));
    uitest::settle();

    ui::Button* last = cell->citys().at(4);
    EXPECT_GT(last->frame().maxX(), 375);
    EXPECT_FALSE(uitest::tap(last));  // out of sight: the tap does not reach it
    cell->buttonStrip()->scrollRectToVisible(last->frame(), false);
    uitest::settle();
    ASSERT_TRUE(uitest::tap(last));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0]->cityName(), "乌鲁木齐");
    // The id "5" from cityList's counting shows that the handler received the model behind that
    // exact button.
    EXPECT_EQ(chosen[0]->cityID(), "5");

    // A fresh list replaces the buttons.
    cell->setHistoryArray(models({"北京"}));
    uitest::settle();
    EXPECT_EQ(cell->citys().size(), 1);
    // Only one button remains among the cell's subviews, so the old buttons are removed from the
    // cell and not merely left behind.
    EXPECT_EQ(uitest::findSubviews<ui::Button>(cell).size(), 1);
}

TEST_F(CityViewsTest, LocationPanel)
{
    auto holder = std::make_shared<ui::ViewController>();
    show(holder);
    auto* panel = new LocationView({0, 64, 375, 80});
    holder->view()->addSubview(panel);
    panel->setCity(QString());
    uitest::settle();
    EXPECT_EQ(panel->label2()->text(), "已关闭定位");
    EXPECT_FALSE(panel->swit()->isOn());  // "swithCity" missing
    // label1 starts at x 10 and label2 starts 10 after label1's right edge. The second row sits at
    // y 40, half the panel's 80. The switch ends 30 from the right edge and is centred on label3's
    // row.
    EXPECT_EQ(panel->label1()->frame().x, 10);
    EXPECT_EQ(panel->label2()->frame().x, panel->label1()->frame().maxX() + 10);
    EXPECT_EQ(panel->label3()->frame().y, 40);
    EXPECT_DOUBLE_EQ(panel->swit()->centerY(), panel->label3()->centerY());
    EXPECT_DOUBLE_EQ(panel->swit()->frame().maxX(), 375 - 30);

    panel->setCity("合肥");
    EXPECT_EQ(panel->label2()->text(), "合肥");

    // The switch writes "swithCity" at once, and only that.
    const QVariantMap before = pf::UserDefaults::standardUserDefaults().dictionaryRepresentation();
    ASSERT_TRUE(uitest::tap(panel->swit()));
    EXPECT_TRUE(panel->SwithCity());
    // Resetting the defaults reloads them from the file, so the checks see what reached the disk
    // and not just memory.
    pf::UserDefaults::resetStandardUserDefaults();  // read back from the file
    auto& defaults = pf::UserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults.objectForKey(CitySettings::kSwithCity).isValid());
    EXPECT_TRUE(defaults.boolForKey(CitySettings::kSwithCity));
    QVariantMap after = defaults.dictionaryRepresentation();
    after.remove(CitySettings::kSwithCity);
    EXPECT_EQ(after, before);

    // A new panel starts from the stored value; switching off stores false.
    auto* again = new LocationView({0, 200, 375, 80});
    holder->view()->addSubview(again);
    uitest::settle();
    // A new panel starts from the stored true value.
    EXPECT_TRUE(again->swit()->isOn());
    ASSERT_TRUE(uitest::tap(again->swit()));
    EXPECT_FALSE(pf::UserDefaults::standardUserDefaults().boolForKey(CitySettings::kSwithCity));
    // Switching off keeps the key present with false instead of removing it.
    EXPECT_TRUE(pf::UserDefaults::standardUserDefaults().objectForKey(CitySettings::kSwithCity).isValid());
}

}  // namespace
