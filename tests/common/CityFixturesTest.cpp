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

#include <gtest/gtest.h>

namespace {

QByteArray fixture(const QString& relative)
{
    QFile f(qEnvironmentVariable("FARMLINK_SOURCE_DIR") + "/tools/sandbox/data/" + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(CityFixturesTest, EveryCityListGivesLetterSections)
{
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
        EXPECT_GE(groups.size(), 10) << c.path;
        QStringList sorted = titles;
        sorted.sort();
        EXPECT_EQ(titles, sorted) << c.path;
        for (const QString& t : titles)
            EXPECT_TRUE(t.size() == 1 && t.at(0) >= 'A' && t.at(0) <= 'Z') << c.path << " " << t.toStdString();
        EXPECT_EQ(!CitysModel::listFromJson(reply.value("historycitylist")).isEmpty(), c.history) << c.path;
    }
}

class CityFixtureScreenTest : public uitest::ScreenTest { };

TEST_F(CityFixtureScreenTest, NewsChooserPicture)
{
    farmlink::test::FakeApiServer server;
    ASSERT_TRUE(server.start());
    server.setReply("News", "cityjk",
                    farmlink::test::StubReply::raw(fixture("main/News/cityjk.json"), "text/html; charset=utf-8"));
    pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());

    auto chooser = std::make_shared<ZiXunCityLocationViewController>();
    showInNavigation(chooser);
    ASSERT_TRUE(uitest::waitFor([&] { return chooser->tableView()->numberOfSections() > 0; }));
    uitest::settle();
    EXPECT_EQ(chooser->tableView()->sectionIndexView()->titles(), chooser->arraySection());
    EXPECT_EQ(uitest::visibleRowTexts(chooser->tableView()).value(0), "安庆");

    QString dir = qEnvironmentVariable("FARMLINK_TEST_SNAPSHOTS");
    if (dir.isEmpty())
        dir = QString::fromLocal8Bit(farmlink::test::testHomePath()) + "/snapshots";
    QDir().mkpath(dir);
    const QString path = dir + "/news-city-chooser.png";
    ASSERT_TRUE(ui::snapshot(window(), path));
    EXPECT_EQ(QImage(path).size(), QSize(375, 667));
    server.stop();
}

}  // namespace
