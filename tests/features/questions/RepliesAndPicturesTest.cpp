// The replies screen of an answer (list, reply targets, sending) and the picture
// column with its browser.

#include "common/ShellScreens.h"
#include "features/questions/PhotoListView.h"
#include "features/questions/PingLunViewController.h"
#include "features/questions/ShowPictureViewController.h"
#include "platform/media/Photos.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/questions/QuestionFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QPlainTextEdit>

namespace questiontest {
namespace {

// Selects all and deletes, as a person would.
void clearText(ui::TextView* view)
{
    // Focusing first makes the view the first responder, so the backspace goes where a keyboard
    // key would and the screen sees the same edit a user makes. settle() lets the resulting change
    // handling run before the caller reads the text or types more.
    view->becomeFirstResponder();
    view->editor()->selectAll();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(view->editor(), &press);
    uitest::settle();
}

// Builds one record in the shape the reply list and the send reply both return. Every record
// carries the same fixed "replaytime", so rows differ only by user id, name and text.
QJsonObject reply(const char* userid, const char* name, const char* text)
{
    return QJsonObject{{"userid", userid}, {"username", name}, {"replay", text}, {"replaytime", "1797033600"}};
}

class RepliesTest : public QuestionScreenTest {
protected:
    // The keyboard and HUD are static state shared by all screens. They are reset so that a
    // previous test's visibility or last HUD text cannot satisfy this test's waits early.
    void SetUp() override
    {
        QuestionScreenTest::SetUp();
        ui::Keyboard::reset();
        ui::ProgressHUD::reset();
    }
    void TearDown() override
    {
        // The stack is dropped before the base teardown, and the keyboard is reset again because
        // the replies screen raises it on open.
        nav_.reset();
        ui::Keyboard::reset();
        QuestionScreenTest::TearDown();
    }
    // Stubs the list with two rows, u1 at row 0 and u2 at row 1, and opens the screen for question
    // q7, answer a3, answerer u9. It then waits until both rows are parsed. The tests below rely
    // on that row order and on u9 as the target when no row is chosen.
    std::shared_ptr<PingLunViewController> showReplies()
    {
        server.setReply("Question", "replyListjk",
                        StubReply::json(QJsonObject{
                            {"replay", QJsonArray{reply("u1", "张三", "同意"), reply("u2", "李四", "在哪买药？")}}}));
        auto screen = std::make_shared<PingLunViewController>();
        screen->setQuestion_id("q7");
        screen->setAnswer_id("a3");
        screen->setAnswerer_id("u9");
        nav_ = shell::makeStack(screen);
        show(nav_);
        EXPECT_TRUE(uitest::waitFor([&] { return screen->replayArray().size() == 2; }));
        uitest::settle();
        return screen;
    }
    // back() needs at least one logged send, so every caller first waits for the request count to
    // reach what it expects.
    QJsonObject lastSent() const { return server.requestsFor("Question", "doReplyjk").back().json.toObject(); }
    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(RepliesTest, ListsTheRepliesWithTheKeyboardUp)
{
    auto screen = showReplies();
    EXPECT_EQ(screen->title(), "评论");
    EXPECT_EQ(server.requestsFor("Question", "replyListjk")[0].json.toObject(), (QJsonObject{{"answerid", "a3"}}));
    EXPECT_TRUE(screen->commentBar()->putView()->isFirstResponder());
    EXPECT_TRUE(ui::Keyboard::isVisible());
    // With the keyboard up, the comment bar's bottom view is 90 tall and the list keeps a 375-wide
    // frame from the top.
    EXPECT_EQ(screen->commentBar()->bottomView()->height(), 90);
    EXPECT_EQ(screen->tableView()->frame(), ui::Rect(0, 0, 375, 623));
    // The input starts empty, so send stays disabled until something is typed.
    EXPECT_FALSE(screen->commentBar()->sendBtn()->isEnabled());
}

TEST_F(RepliesTest, ReplyTargets)
{
    auto screen = showReplies();
    CommentBar* bar = screen->commentBar();
    // While the keyboard is up the cover lies over the list: it goes down first.
    auto tapRow = [&](int row) {
        screen->view()->endEditing(true);
        uitest::settle();
        ASSERT_TRUE(uitest::tapRow(screen->tableView(), {0, row}));
    };
    // textStart is a prefix. When a row is the target, the screen puts "回复<name>的评论：" before the
    // typed text. With no row chosen, the typed text goes as it is.
    const struct {
        const char* name;
        std::function<void()> act;
        const char* touid;
        const char* textStart;
    } steps[] = {
        {"to the answer", [&] { uitest::type(bar->putView(), "谢谢"); }, "u9", "谢谢"},
        {"after a row tap",
         [&] {
             tapRow(1);
             uitest::type(bar->putView(), "淘宝");
         },
         "u2", "回复李四的评论：淘宝"},
        {"the keyboard went down between",
         [&] {
             // Row 0's target must survive the keyboard going down again before typing, so touid
             // is still u1.
             tapRow(0);
             screen->view()->endEditing(true);
             uitest::type(bar->putView(), "好");
         },
         "u1", "回复张三的评论：好"},
        {"emptied by editing",
         [&] {
             // Clearing the whole text, prefix included, drops the row target, and the send falls
             // back to the answerer u9.
             tapRow(1);
             clearText(bar->putView());
             uitest::type(bar->putView(), "新的");
         },
         "u9", "新的"},
    };
    // The request log grows by one per step. Waiting until it holds `sent` entries means
    // lastSent() reads this step's body and not the previous one.
    int sent = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Without this reset, the previous step's "评论失败" would satisfy this step's wait at once.
        ui::ProgressHUD::reset();
        s.act();
        ASSERT_TRUE(uitest::tap(bar->sendBtn()));
        ++sent;
        ASSERT_TRUE(uitest::waitFor([&] { return int(server.requestsFor("Question", "doReplyjk").size()) == sent; }));
        const QJsonObject body = lastSent();
        EXPECT_EQ(body.value("touid").toString(), s.touid);
        EXPECT_TRUE(body.value("replay").toString().startsWith(QString::fromUtf8(s.textStart)))
            << body.value("replay").toString().toStdString();
        EXPECT_EQ(body.value("uid").toString(), "42");
        EXPECT_EQ(body.value("questionid").toString(), "q7");
        EXPECT_EQ(body.value("answerid").toString(), "a3");
        // The default reply stores nothing: the text stays for another try.
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "评论失败"; }));
        // Leaves an empty input, with no prefix, so the next step's target comes only from its own
        // actions.
        clearText(bar->putView());
    }
}

TEST_F(RepliesTest, SentReplyLeadsTheListAndClearsTheTarget)
{
    auto screen = showReplies();
    CommentBar* bar = screen->commentBar();
    // This send reply returns the stored record, so the send succeeds and the screen can show the
    // record without fetching the list.
    server.setReply("Question", "doReplyjk",
                    StubReply::json(QJsonObject{{"replay", reply("42", "我", "回复李四的评论：镇上农资店有")}}));
    // As in ReplyTargets, the keyboard goes down first, or the cover over the list takes the row
    // tap.
    screen->view()->endEditing(true);
    uitest::settle();
    ASSERT_TRUE(uitest::tapRow(screen->tableView(), {0, 1}));
    uitest::type(bar->putView(), "镇上农资店有");
    ASSERT_TRUE(uitest::tap(bar->sendBtn()));
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "评论成功"; }));
    // Two listed rows plus the sent one, which is put at index 0 and not appended.
    ASSERT_EQ(screen->replayArray().size(), 3u);
    EXPECT_EQ(screen->replayArray()[0]->pingLunM()->replay, "回复李四的评论：镇上农资店有");
    // Still one list request, so the new row came from the send reply alone.
    EXPECT_EQ(server.requestsFor("Question", "replyListjk").size(), 1u);  // not fetched again
    EXPECT_TRUE(bar->putView()->text().isEmpty());
    EXPECT_FALSE(screen->isAnswer());
    // After a successful send the target returns to the answerer u9, and the reply-to-a-row state
    // is off.
    EXPECT_EQ(screen->replyTarget(), "u9");
    EXPECT_FALSE(ui::Keyboard::isVisible());
    EXPECT_FALSE(bar->sendBtn()->isEnabled());
}

TEST_F(RepliesTest, FailuresKeepTheTextAndTheList)
{
    auto screen = showReplies();
    CommentBar* bar = screen->commentBar();
    // The three failure kinds are a dropped connection, an HTML body with status 500, and JSON
    // whose "replay" is a string and not a record. None of them may touch the text or the two
    // rows.
    const StubReply failures[] = {StubReply::dropped(), StubReply::raw("oops", "text/html", 500),
                                  StubReply::json(QJsonObject{{"replay", "not a record"}})};
    for (const StubReply& failure : failures) {
        ui::ProgressHUD::reset();
        server.queueReply("Question", "doReplyjk", failure);
        // The text is kept after each failure, so each round's "好" is added to what is already
        // there. That is why the text is read back after typing, not assumed.
        uitest::type(bar->putView(), "好");
        const QString text = bar->putView()->text();
        ASSERT_TRUE(uitest::tap(bar->sendBtn()));
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "评论失败"; }));
        EXPECT_EQ(bar->putView()->text(), text);
        EXPECT_EQ(screen->replayArray().size(), 2u);
    }
    // One reply at a time.
    server.holdReplies();
    const int started = uitest::requestsStarted();
    ASSERT_TRUE(uitest::tap(bar->sendBtn()));
    ASSERT_TRUE(uitest::tap(bar->sendBtn()));
    uitest::settle();
    EXPECT_EQ(uitest::requestsStarted(), started + 1);
    // Three failed sends plus the held one make four logged requests. Waiting for the fourth shows
    // it reached the server before its reply is let go.
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestsFor("Question", "doReplyjk").size() >= 4u; }));
    ui::ProgressHUD::reset();
    server.releaseReplies();
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "评论失败"; }));
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    // Still four after every reply is handled, so the second tap never sent anything.
    EXPECT_EQ(server.requestsFor("Question", "doReplyjk").size(), 4u);

    // A list that fails to come keeps the rows shown.
    server.queueReply("Question", "replyListjk", StubReply::dropped());
    // The keyboard goes down so that its cover does not take the pull gesture.
    screen->view()->endEditing(true);
    ASSERT_TRUE(uitest::pullToRefresh(screen->tableView()));
    ASSERT_TRUE(uitest::waitFor([&] { return !screen->tableView()->refreshHeader()->isRefreshing(); }));
    EXPECT_EQ(screen->replayArray().size(), 2u);
}

// A list that does not come, or comes with no replies in it (an empty body, an array, a
// number, {}), says so and keeps the rows shown.
TEST_F(RepliesTest, AFailedListSaysSoAndKeepsTheRows)
{
    // The sample reply holds one row, while the screen starts with two. A count of two afterwards
    // therefore shows the screen kept its rows and did not take the reply.
    const auto rows = farmlink::test::listFailureKinds(
        StubReply::json(QJsonObject{{"replay", QJsonArray{reply("u1", "张三", "同意")}}}));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each case starts from a freshly shown screen with its two rows loaded, before the case's
        // failure is installed.
        auto screen = showReplies();
        server.setReply("Question", "replyListjk", r.reply);
        if (r.serverDown) {
            server.stop();
            // Closing the idle connections makes the refresh open a new connection and fail
            // against the stopped server, instead of reusing a kept-alive one.
            pf::HTTPSessionManager::closeIdleConnections();
        }
        ui::ProgressHUD::reset();
        screen->view()->endEditing(true);
        uitest::settle();
        ASSERT_TRUE(uitest::pullToRefresh(screen->tableView()));
        // Waits up to 5000 ms because a failure against a stopped server can take longer than a
        // stubbed reply.
        ASSERT_TRUE(uitest::waitFor([] { return !ui::ProgressHUD::lastText().isEmpty(); }, 5000));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "加载失败！");
        EXPECT_TRUE(uitest::waitFor([&] { return !screen->tableView()->refreshHeader()->isRefreshing(); }));
        EXPECT_EQ(screen->replayArray().size(), 2u);
        EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
    }
}

class PictureBrowserTest : public uitest::ScreenTest {
protected:
    // The album writer is a static hook. It is cleared so that a lambda capturing one test's local
    // vector is not called after that test ends.
    void TearDown() override
    {
        ShowPictureViewController::setAlbumWriter({});
        uitest::ScreenTest::TearDown();
    }
};

TEST_F(PictureBrowserTest, OpensOnTheTouchedPictureAndNeverSavesAPlaceholder)
{
    show(std::make_shared<ui::ViewController>());
    auto* column = new PhotoListView(window()->rootViewController()->view());
    column->setFrame({10, 100, 100, 600});
    column->setPhotoArr({"p0.png", "p1.png", "p2.png", "p3.png", "p4.png"});
    column->layoutIfNeeded();
    ASSERT_EQ(column->subviews().size(), 5);
    // Tiles take the column's full width of 100 and are 100 tall with a 5 gap, so tile 2 starts at
    // 2 × 105 = 210.
    EXPECT_EQ(column->subviews()[2]->frame(), ui::Rect(0, 210, 100, 100));
    ASSERT_TRUE(uitest::tap(column->subviews()[2]));
    uitest::settle();
    auto* browser = dynamic_cast<ShowPictureViewController*>(uitest::visibleController(window()));
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->label()->text(), "3/5");
    // The browser opens on the touched index 2 at x = 2 × 375, and the counter is one-based, so it
    // shows "3/5".
    EXPECT_EQ(browser->scrollView()->contentOffset().x, 2 * 375);

    // The counter follows the nearest page.
    browser->scrollView()->setContentOffset({3 * 375 - 190, 0});
    EXPECT_EQ(browser->label()->text(), "3/5");
    browser->scrollView()->setContentOffset({3 * 375 - 180, 0});
    EXPECT_EQ(browser->label()->text(), "4/5");

    // Nothing loaded (the addresses do not load): only the placeholder, never saved.
    std::vector<QImage> saved;
    // Records each image handed over and reports success at once, so a save can be checked without
    // the photo library.
    ShowPictureViewController::setAlbumWriter([&](const QImage& image, std::function<void(bool)> done) {
        saved.push_back(image);
        done(true);
    });
    ui::ProgressHUD::reset();
    browser->save();
    EXPECT_EQ(ui::ProgressHUD::lastText(), "图片正在下载");
    EXPECT_TRUE(saved.empty());
}

TEST_F(PictureBrowserTest, SavesThePictureOfThePageShown)
{
    // A separate server serves three solid 8 × 8 PNGs in red, green and blue, one per page.
    farmlink::test::FakeApiServer pictures;
    ASSERT_TRUE(pictures.start());
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    QStringList urls;
    for (int i = 0; i < 3; ++i) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colours[i]);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        pictures.setPathReply(QStringLiteral("/p%1.png").arg(i), StubReply::raw(png, "image/png"));
        urls << pictures.baseUrl() + QStringLiteral("p%1.png").arg(i);
    }
    auto browser = std::make_shared<ShowPictureViewController>();
    browser->setPhotos(urls);
    browser->setTags(0);
    show(browser);
    // All three pictures must have arrived, so that the page picked next has a real picture to
    // save.
    ASSERT_TRUE(uitest::waitFor([&] { return browser->isLoaded(0) && browser->isLoaded(1) && browser->isLoaded(2); }));
    // The offset of one page width shows index 1, the green picture, and that is the only image
    // saved.
    browser->scrollView()->setContentOffset({375, 0});
    std::vector<QImage> saved;
    ShowPictureViewController::setAlbumWriter([&](const QImage& image, std::function<void(bool)> done) {
        saved.push_back(image);
        done(true);
    });
    browser->save();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].pixelColor(1, 1), QColor(Qt::green));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "保存成功");

    // By default the picture goes to the photo album.
    ShowPictureViewController::setAlbumWriter({});
    const size_t before = pf::PhotoLibrary::shared().cameraRollAssets().size();
    browser->save();
    const auto roll = pf::PhotoLibrary::shared().cameraRollAssets();
    ASSERT_EQ(roll.size(), before + 1);
    const QColor kept = pf::PhotoLibrary::shared().image(roll.back(), true).pixelColor(1, 1);
    // The colour is compared loosely because the stored copy may not keep the exact pixels.
    EXPECT_GT(kept.green(), 200);  // the album may re-encode it
    EXPECT_LT(kept.red() + kept.blue(), 40);
    pictures.stop();
}

// Of thousands of pictures, only the pages next to the one shown are built and load their
// picture; a swipe far away builds the pages there and lets the others go.
TEST_F(PictureBrowserTest, ThousandsOfPicturesBuildThePagesNearTheOneShown)
{
    QStringList urls;
    // These pictures never load, so every page shows only its placeholder.
    for (int i = 0; i < 1000; ++i)
        urls << QStringLiteral("http://127.0.0.1:1/p%1.png").arg(i);
    auto browser = std::make_shared<ShowPictureViewController>();
    browser->setPhotos(urls);
    // setTags chooses the starting index, so index 500 shows as "501/1000".
    browser->setTags(500);
    show(browser);
    auto built = [&] { return uitest::findSubviews<ui::ImageView>(browser->scrollView(), false).size(); };
    EXPECT_EQ(browser->label()->text(), "501/1000");
    EXPECT_TRUE(browser->imageViewAt(500));
    EXPECT_TRUE(browser->imageViewAt(501));
    EXPECT_FALSE(browser->imageViewAt(0));
    // Only the shown page and its neighbours are built, so at most five image views exist and
    // index 0 has none.
    EXPECT_LE(built(), 5);
    // Page i sits at x = i × 375 in a 375 × 375 square, so page 500 starts at 187500.
    EXPECT_EQ(browser->imageViewAt(500)->frame(), ui::Rect(500 * 375, 0, 375, 375));

    // Jumping to index 999 builds the last pages and lets page 500 go, keeping the count at five
    // or fewer.
    browser->scrollView()->setContentOffset({999 * 375, 0});
    uitest::settle();
    EXPECT_EQ(browser->label()->text(), "1000/1000");
    EXPECT_TRUE(browser->imageViewAt(999));
    EXPECT_FALSE(browser->imageViewAt(500));
    EXPECT_LE(built(), 5);
    // Its picture has not come: nothing to save yet.
    browser->save();
    EXPECT_EQ(ui::ProgressHUD::lastText(), "图片正在下载");
}

TEST_F(PictureBrowserTest, OnePictureAndAnEmptyColumn)
{
    PhotoListView column;
    // An empty list adds no tiles at all.
    column.setPhotoArr({});
    EXPECT_TRUE(column.subviews().isEmpty());
    auto browser = std::make_shared<ShowPictureViewController>();
    browser->setPhotos({"only.png"});
    browser->setTags(0);
    show(browser);
    EXPECT_EQ(browser->label()->text(), "1/1");
    // One picture gives a content width of one page, 375.
    EXPECT_EQ(browser->scrollView()->contentSize().width, 375);
}

}  // namespace
}  // namespace questiontest
