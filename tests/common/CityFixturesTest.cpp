// The sandbox's city-list fixtures give letter sections, and the news-tab chooser
// shows them (a picture of it goes to FARMLINK_TEST_SNAPSHOTS, else the test home).
#include "common/CityModels.h"
#include "common/ZiXunCityLocationViewController.h"
#include "platform/foundation/Config.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <gtest/gtest.h>

namespace {

// Reads a sandbox fixture below FARMLINK_SOURCE_DIR. A missing file gives empty bytes, which parse
// to an empty object that the callers' ASSERT_FALSE(reply.isEmpty()) rejects.
QByteArray fixture(const QString& relative)
{
    QFile f(qEnvironmentVariable("FARMLINK_SOURCE_DIR") + "/tools/sandbox/data/" + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(CityFixturesTest, EveryCityListGivesLetterSections)
{
    // history says whether the fixture also carries a non-empty historycitylist. The news list
    // carries none.
    const struct {
        const char* path;
        bool history;
    } cases[] = {
        {"main/News/cityjk.json", false},
        {"main/Seeds/seedcityjk.json", true},
        {"price/index.php/Jk/cityListjk.json", true},
    };
    for (const auto& c : cases) {
        const QJsonObject reply = QJsonDocument::fromJson(fixture(c.path)).object();
        ASSERT_FALSE(reply.isEmpty()) << c.path;
        QStringList titles;
        const auto groups = groupCitiesByLetter(reply.value("citylist"), titles);
        // Each real fixture must spread its cities over at least ten letters.
        EXPECT_GE(groups.size(), 10) << c.path;
        // Titles must already come out sorted, and each must be a single upper-case Latin letter,
        // so no '#' section appears for these lists.
        QStringList sorted = titles;
        sorted.sort();
        EXPECT_EQ(titles, sorted) << c.path;
        for (const QString& t : titles)
            EXPECT_TRUE(t.size() == 1 && t.at(0) >= 'A' && t.at(0) <= 'Z') << c.path << " " << t.toStdString();
        EXPECT_EQ(!CitysModel::listFromJson(reply.value("historycitylist")).isEmpty(), c.history) << c.path;
    }
}

// Each city goes under the letter a person reads its name with, also where the
// transliterator's first reading of the first character differs (长 zhǎng, 厦 shà...).
TEST(CityFixturesTest, EveryCityUnderTheLetterOfItsUsualReading)
{
    // Maps every fixture city, plus harder place names, to the letter of its usual reading.
    // transform is held to this even where a character has other readings.
    const QMap<QString, QString> usual{
        {"上海", "S"},
        {"东莞", "D"},
        {"乌鲁木齐", "W"},
        {"保定", "B"},
        {"兰州", "L"},
        {"包头", "B"},
        {"北京", "B"},
        {"南京", "N"},
        {"南宁", "N"},
        {"南昌", "N"},
        {"厦门", "X"},
        {"合肥", "H"},
        {"哈尔滨", "H"},
        {"大连", "D"},
        {"天津", "T"},
        {"太原", "T"},
        {"宁波", "N"},
        {"安庆", "A"},
        {"广州", "G"},
        {"徐州", "X"},
        {"成都", "C"},
        {"拉萨", "L"},
        {"昆明", "K"},
        {"杭州", "H"},
        {"武汉", "W"},
        {"沈阳", "S"},
        {"泉州", "Q"},
        {"济南", "J"},
        {"海口", "H"},
        {"深圳", "S"},
        {"烟台", "Y"},
        {"石家庄", "S"},
        {"福州", "F"},
        {"苏州", "S"},
        {"蚌埠", "B"},
        {"西宁", "X"},
        {"西安", "X"},
        {"贵阳", "G"},
        {"郑州", "Z"},
        {"重庆", "C"},
        {"银川", "Y"},
        {"长春", "C"},
        {"长沙", "C"},
        {"青岛", "Q"},
        // Not in the fixtures yet; read differently as place names all the same.
        {"长治", "C"},
        {"六安", "L"},
        {"乐山", "L"},
        {"朝阳", "C"},
        {"宿迁", "S"},
        {"番禺", "P"},
        {"单县", "S"},
        {"铅山", "Y"},
        {"蔚县", "Y"},
        {"涡阳", "G"},
        {"犍为", "Q"},
        {"乾县", "Q"},
        {"枞阳", "Z"},
        {"歙县", "S"},
        {"荥阳", "X"},
        {"莘县", "S"},
        {"什邡", "S"},
        {"盖州", "G"},
        {"泌阳", "B"},
        {"尉犁", "Y"},
        {"栎阳", "Y"},
        // Characters of the table that keep their first reading elsewhere in a name.
        {"无锡", "W"},
        {"齐齐哈尔", "Q"},
    };
    // First transform is checked alone for every name, including names that appear in no fixture.
    for (auto it = usual.begin(); it != usual.end(); ++it)
        EXPECT_EQ(CitysModel::transform(it.key()), it.value()) << it.key().toStdString();

    // Then every grouped city of each fixture must be in the map, so a new city in a fixture fails
    // with a hint to add it, and it must sit under its expected letter.
    for (const char* path :
         {"main/News/cityjk.json", "main/Seeds/seedcityjk.json", "price/index.php/Jk/cityListjk.json"}) {
        const QJsonObject reply = QJsonDocument::fromJson(fixture(path)).object();
        QStringList titles;
        const auto groups = groupCitiesByLetter(reply.value("citylist"), titles);
        int cities = 0;
        for (const auto& group : groups)
            for (const auto& city : group->arrayCitys()) {
                ++cities;
                ASSERT_TRUE(usual.contains(city->cityName())) << path << ": add " << city->cityName().toStdString();
                EXPECT_EQ(group->groupName(), usual.value(city->cityName()))
                    << path << " " << city->cityName().toStdString();
            }
        // Counting the grouped cities against listFromJson shows that grouping drops none of the
        // parsed entries.
        EXPECT_EQ(cities, CitysModel::listFromJson(reply.value("citylist")).size()) << path;
    }
}

class CityFixtureScreenTest : public uitest::ScreenTest { };

TEST_F(CityFixtureScreenTest, NewsChooserPicture)
{
    farmlink::test::FakeApiServer server;
    ASSERT_TRUE(server.start());
    // The fixture is served raw with an HTML content type, and the chooser must still read it as
    // JSON to show any sections.
    server.setReply("News", "cityjk",
                    farmlink::test::StubReply::raw(fixture("main/News/cityjk.json"), "text/html; charset=utf-8"));
    pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());

    auto chooser = std::make_shared<ZiXunCityLocationViewController>();
    showInNavigation(chooser);
    ASSERT_TRUE(uitest::waitFor([&] { return chooser->tableView()->numberOfSections() > 0; }));
    uitest::settle();
    // The side index repeats arraySection exactly, and the first visible row is 安庆, the expected
    // first city under A.
    EXPECT_EQ(chooser->tableView()->sectionIndexView()->titles(), chooser->arraySection());
    EXPECT_EQ(uitest::visibleRowTexts(chooser->tableView()).value(0), "安庆");

    // Pictures go to FARMLINK_TEST_SNAPSHOTS when it is set, else to a snapshots folder under the
    // test home, created if needed.
    QString dir = qEnvironmentVariable("FARMLINK_TEST_SNAPSHOTS");
    if (dir.isEmpty())
        dir = QString::fromLocal8Bit(farmlink::test::testHomePath()) + "/snapshots";
    QDir().mkpath(dir);
    const QString path = dir + "/news-city-chooser.png";
    ASSERT_TRUE(ui::snapshot(window(), path));
    // The picture is the whole 375 by 667 window.
    EXPECT_EQ(QImage(path).size(), QSize(375, 667));
    server.stop();
}

}  // namespace
