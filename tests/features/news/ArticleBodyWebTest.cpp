// The article body in the real web engine: a too-wide picture, the reported total,
// and no second report for the same page. Also a picture of the article screen.
#include "features/news/WenZhangXiangqingController.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/web/WebEngineView.h"
#include "tests/features/news/NewsFixture.h"
#include "tests/support/QtTestMain.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWebEngineView>
#include <QWheelEvent>

namespace newstest {
namespace {

// Builds an 800×120 PNG in memory, wider than the body's page lets a picture be drawn. The stub
// server serves these bytes at /wide.png.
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
        // After the base setup, the real web engine is installed; TearDown clears the web view
        // factory again.
        ui::installWebEngine();
    }
    void TearDown() override
    {
        // The navigation stack is released before the base teardown, so the article screen and its
        // web view go before the window and server they use.
        nav_.reset();
        NewsScreenTest::TearDown();
        ui::WebView::setFactory({});
    }
    // Keeps each test's shown stack, and with it the article screen, alive until TearDown.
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
    // The detail reply carries meta, one comment and one tag, the three parts the article screen
    // reads.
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
    // Counts each UIRefreshTableViewNotification, which is the body's height report. The observer
    // is keyed by the counter's address.
    int reports = 0;
    pf::NotificationCenter::defaultCenter().addObserver(&reports, "UIRefreshTableViewNotification",
                                                        [&](const pf::Notification&) { ++reports; });
    // Gone with the test however it ends: the observer counts into this frame.
    const std::shared_ptr<void> stopCounting(
        nullptr, [&reports](void*) { pf::NotificationCenter::defaultCenter().removeObserver(&reports); });
    auto article = std::make_shared<WenZhangXiangqingController>();
    article->setID("2060");
    nav_ = showInNavigation(article);
    // The rows around the body come first; the body's own measure follows.
    ASSERT_TRUE(uitest::waitFor([&] { return article->cellHeight() > 0; }, 20000));
    // Row (0, 0) is the MetaCell that holds the title, the time and the web view.
    auto* cell = dynamic_cast<MetaCell*>(article->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    ui::WebView* web = cell->webView();
    // Scripts run only once the web view has a measured height and has finished loading.
    ASSERT_TRUE(uitest::waitFor([&] { return web->frame().height > 0; }, 20000));
    ASSERT_TRUE(uitest::waitFor([&] { return !web->isLoading(); }, 20000));
    QVariant pictureWidth, pageHeight;
    // Script results arrive through callbacks, so they fill QVariants, and the wait checks that
    // both are valid.
    web->evaluateAppScript("document.images[0].width", [&](const QVariant& v) { pictureWidth = v; });
    web->evaluateAppScript("document.documentElement.scrollHeight", [&](const QVariant& v) { pageHeight = v; });
    ASSERT_TRUE(uitest::waitFor([&] { return pictureWidth.isValid() && pageHeight.isValid(); }, 10000));
    EXPECT_GT(pictureWidth.toDouble(), 0);
    // The 800-pixel picture must be drawn at no more than 355 wide.
    EXPECT_LE(pictureWidth.toDouble(), 355);
    const double title = cell->titleLab()->height();
    const double time = cell->timeLabel()->height();
    // The cell height is the title and time label heights, plus the page's scroll height, plus 120
    // and 50. For example, labels of 20 and 14 with a 600 page give 20+14+600+120+50 = 804.
    EXPECT_EQ(article->cellHeight(), title + time + pageHeight.toDouble() + 120 + 50);
    // The web view's frame is exactly the page height, so the body needs no scrolling of its own.
    EXPECT_EQ(web->frame().height, pageHeight.toDouble());

    // The reload after the report loads the same page again: no second report. Once the
    // body is loaded, a script sent after it answers after the load's own measure (the
    // page answers scripts in turn): a report would have come by then.
    const int reported = reports;
    ASSERT_TRUE(uitest::waitFor([&] { return !web->isLoading(); }, 20000));
    bool answered = false;
    // The "0" script is only a marker: its answer means earlier page work has been handled.
    web->evaluateAppScript("0", [&](const QVariant&) { answered = true; });
    ASSERT_TRUE(uitest::waitFor([&] { return answered; }, 10000));
    // Lets any queued notification be delivered before the count is compared.
    uitest::settle();
    EXPECT_EQ(reports, reported);
    // Neither the refresh target nor the iframe's source was ever requested from the server.
    EXPECT_TRUE(server_.requestsForPath("/refreshed").empty());
    EXPECT_TRUE(server_.requestsForPath("/framed").empty());

    // The snapshot directory comes from the environment variable, or falls back to a snapshots
    // folder under the test home.
    QString dir = qEnvironmentVariable("FARMLINK_TEST_SNAPSHOTS");
    if (dir.isEmpty())
        dir = QString::fromLocal8Bit(farmlink::test::testHomePath()) + "/snapshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(ui::snapshot(window(), dir + "/article.png"));
}

// Over the body, the wheel, a drag and the paging keys move the article's list as over any
// other row: down to its last comment and back.
TEST_F(ArticleBodyWebTest, ArticleScrollsOverItsBodyToItsLastComment)
{
    QString body;
    // Thirty paragraphs make the body long enough that the list has to scroll.
    for (int i = 0; i < 30; ++i)
        body += QStringLiteral("<p>第%1段：返青拔节期的水肥管理和病虫防控要点。</p>").arg(i);
    QJsonArray comments;
    // Six comments add rows below the body, so the list's end is the last comment.
    for (int i = 0; i < 6; ++i)
        comments.append(QJsonObject{{"comment_id", QString::number(i + 1)},
                                    {"uid", "10000021"},
                                    {"uname", "种粮大户老李"},
                                    {"content", QStringLiteral("<span>评论%1</span>").arg(i)},
                                    {"ctime", "1765480000"}});
    server_.setReply("News", "newsdetailjk",
                     StubReply::json(QJsonObject{{"meta", QJsonObject{{"news_id", "2060"},
                                                                      {"news_title", "小麦春季田间管理要点"},
                                                                      {"created", "1765490000"},
                                                                      {"from", "农民日报"},
                                                                      {"news_content", body},
                                                                      {"vote_number", "12"},
                                                                      {"hits", "3456"}}},
                                                 {"comment", comments}}));
    auto article = std::make_shared<WenZhangXiangqingController>();
    article->setID("2060");
    nav_ = showInNavigation(article);
    ASSERT_TRUE(uitest::waitFor([&] { return article->cellHeight() > 0; }, 20000));
    ui::TableView* table = article->tableView();
    auto* cell = dynamic_cast<MetaCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    // Cast to the engine-backed view to reach its QWebEngineView; the test needs the real engine.
    auto* web = dynamic_cast<ui::WebEngineView*>(cell->webView());
    ASSERT_TRUE(web);
    ASSERT_TRUE(uitest::waitFor([&] { return web->frame().height > 667; }, 20000));
    QWidget* input = nullptr;
    // Events go to the engine view's focus proxy, the widget that receives input. It appears only
    // after the page is shown, so the test waits for it.
    ASSERT_TRUE(uitest::waitFor([&] { return (input = web->engineView()->focusProxy()) != nullptr; }, 20000));
    // Maps x 100, 300 points below the current offset, from table coordinates through the window
    // into the input widget. Every event then lands over the body wherever the list has scrolled.
    auto over = [&] {  // a point of the body that shows now
        const ui::Point p = table->convertPoint({100, table->contentOffset().y + 300}, nullptr);
        return input->mapFromGlobal(window()->mapToGlobal(QPoint(int(p.x), int(p.y))));
    };
    const double end = table->maximumContentOffset().y;
    ASSERT_GT(end, 667);

    // Each turn sends one wheel notch downward (angle delta −120) over the body. The loop stops at
    // the end offset or after 200 turns. If the body kept the wheel events, the offset would stay
    // short and the check below would fail.
    for (int turn = 0; turn < 200 && table->contentOffset().y < end; ++turn) {
        const QPoint at = over();
        QWheelEvent wheel(at, input->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(input, &wheel);
    }
    EXPECT_EQ(table->contentOffset().y, end) << "wheel";
    // At the end offset, the last row of the last section must fit inside the visible height.
    const int last = table->numberOfRowsInSection(table->numberOfSections() - 1) - 1;
    const ui::Rect lastRow = table->rectForRowAtIndexPath({table->numberOfSections() - 1, last});
    EXPECT_LE(lastRow.maxY(), table->contentOffset().y + table->height());

    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    // The list is first moved 100 below its top so that Home has a distance to cover.
    table->setContentOffset({0, table->minimumContentOffset().y + 100});
    QCoreApplication::sendEvent(input, &home);
    EXPECT_EQ(table->contentOffset().y, table->minimumContentOffset().y) << "Home";
    QKeyEvent endKey(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    // End, sent from the top, must jump straight to the end offset.
    QCoreApplication::sendEvent(input, &endKey);
    EXPECT_EQ(table->contentOffset().y, end) << "End";

    table->setContentOffset({0, table->minimumContentOffset().y});
    const QPoint from = over();
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, input->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &e);
    };
    // A drag: press, ten moves of 20 each up to 200 above the start, then release there. Moving
    // upward scrolls the list down.
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int dy = 20; dy <= 200; dy += 20)
        mouse(QEvent::MouseMove, from - QPoint(0, dy), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, from - QPoint(0, 200), Qt::NoButton);
    // The wait's own result is ignored; the check below decides the outcome.
    uitest::waitFor([&] { return !table->isDecelerating(); });
    EXPECT_GT(table->contentOffset().y, table->minimumContentOffset().y + 150) << "drag";
}

}  // namespace
}  // namespace newstest
