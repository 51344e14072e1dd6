// The article body in the real web engine: a too-wide picture, the reported total,
// and no second report for the same page. Also a picture of the article screen.
#include "features/news/WenZhangXiangqingController.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/web/WebEngineView.h"
#include "tests/features/news/NewsFixture.h"
#include "tests/support/QtTestMain.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

namespace newstest {
namespace {

QByteArray widePicture()
{
    QImage img(800, 120, QImage::Format_RGB32);
    img.fill(QColor(90, 160, 70));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return png;
}

class ArticleBodyWebTest : public NewsScreenTest {
protected:
    void SetUp() override
    {
        NewsScreenTest::SetUp();
        ui::installWebEngine();
    }
    void TearDown() override
    {
        nav_.reset();
        NewsScreenTest::TearDown();
        ui::WebView::setFactory({});
    }
    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(ArticleBodyWebTest, WidePictureIsNarrowedAndTheHeightReportedOnce)
{
    server_.setPathReply("/wide.png", StubReply::raw(widePicture(), "image/png"));
    const QString body = QStringLiteral("<p>当前小麦陆续进入返青拔节期，是决定穗数和穗粒数的关键阶段。</p>"
                                        "<p><img src=\"%1wide.png\"></p><p>二是防控病虫。</p>"
                                        // The server's HTML may try to leave: the cell keeps its own body.
                                        "<meta http-equiv=\"refresh\" content=\"0;url=%1refreshed\">"
                                        "<iframe src=\"%1framed\"></iframe>")
                             .arg(server_.baseUrl());
    server_.setReply("News", "newsdetailjk",
                     StubReply::json(QJsonObject{
                         {"meta", QJsonObject{{"news_id", "2060"},
                                              {"news_title", "小麦春季田间管理要点"},
                                              {"created", "1765490000"},
                                              {"from", "农民日报"},
                                              {"news_content", body},
                                              {"vote_number", "12"},
                                              {"hits", "3456"}}},
                         {"comment", QJsonArray{QJsonObject{{"comment_id", "1"},
                                                            {"uid", "10000021"},
                                                            {"uname", "种粮大户老李"},
                                                            {"content", "<span>很实用</span>"},
                                                            {"ctime", "1765480000"}}}},
                         {"tag", QJsonArray{QJsonObject{{"name", "小麦"}, {"ncrid", "31"}, {"topic_type", "tag"}}}}}));
    int reports = 0;
    pf::NotificationCenter::defaultCenter().addObserver(&reports, "UIRefreshTableViewNotification",
                                                        [&](const pf::Notification&) { ++reports; });
    auto article = std::make_shared<WenZhangXiangqingController>();
    article->setID("2060");
    nav_ = showInNavigation(article);
    // The rows around the body come first; the body's own measure follows.
    ASSERT_TRUE(uitest::waitFor([&] { return article->cellHeight() > 0; }, 20000));
    auto* cell = dynamic_cast<MetaCell*>(article->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    ui::WebView* web = cell->webView();
    ASSERT_TRUE(uitest::waitFor([&] { return web->frame().height > 0; }, 20000));
    ASSERT_TRUE(uitest::waitFor([&] { return !web->isLoading(); }, 20000));
    QVariant pictureWidth, pageHeight;
    web->evaluateAppScript("document.images[0].width", [&](const QVariant& v) { pictureWidth = v; });
    web->evaluateAppScript("document.documentElement.scrollHeight", [&](const QVariant& v) { pageHeight = v; });
    ASSERT_TRUE(uitest::waitFor([&] { return pictureWidth.isValid() && pageHeight.isValid(); }, 10000));
    EXPECT_GT(pictureWidth.toDouble(), 0);
    EXPECT_LE(pictureWidth.toDouble(), 355);
    const double title = cell->titleLab()->height();
    const double time = cell->timeLabel()->height();
    EXPECT_EQ(article->cellHeight(), title + time + pageHeight.toDouble() + 120 + 50);
    EXPECT_EQ(web->frame().height, pageHeight.toDouble());

    // The reload after the report loads the same page again: no second report.
    const int reported = reports;
    uitest::waitFor([] { return false; }, 1500);
    EXPECT_EQ(reports, reported);
    EXPECT_TRUE(server_.requestsForPath("/refreshed").empty());
    EXPECT_TRUE(server_.requestsForPath("/framed").empty());
    pf::NotificationCenter::defaultCenter().removeObserver(&reports);

    QString dir = qEnvironmentVariable("FARMLINK_TEST_SNAPSHOTS");
    if (dir.isEmpty())
        dir = QString::fromLocal8Bit(farmlink::test::testHomePath()) + "/snapshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(ui::snapshot(window(), dir + "/article.png"));
}

}  // namespace
}  // namespace newstest
