// Making friends: accepting requests, the search by phone number, the request form.

#include "features/chat/AddFriendViewController.h"
#include "features/chat/FaSongMessageViewController.h"
#include "features/chat/SearchViewController.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/chat/ChatFixture.h"
#include "tests/support/ui/HandAnimationClock.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace chattest {
namespace {

using AddFriendTest = ChatTest;

// Builds one entry of the verify list reply. Only the uid and the isaccept flag vary between
// callers; the name, empty image and note are fixed.
QJsonObject request(const QString& uid, bool accepted)
{
    return QJsonObject{{"uid", uid}, {"uname", "王大姐"}, {"uimage", ""}, {"vmeg", "想加你"}, {"isaccept", accepted}};
}

// Runs one pass per row, each with a fresh screen, list reply and accept reply. Only the row whose
// accept reply says "ok" ends with the title 已添加 after a post. An entry already accepted shows
// that title without any post.
TEST_F(AddFriendTest, AcceptingTurnsTheButtonOnlyOnOk)
{
    // accepted feeds isaccept in the list reply and reply is what addFriedndjk answers. title is
    // the expected button title at the end, and posts is how many addFriedndjk requests are
    // expected (0 or 1).
    struct Row {
        const char* name;
        bool accepted;
        StubReply reply;
        const char* title;
        int posts;
    };
    // "error" and an HTTP 500 each cost one post and leave 接受. The last row starts accepted, so
    // the tap must send nothing.
    const Row rows[] = {
        {"ok", false, StubReply::json(QJsonObject{{"message", "ok"}}), "已添加", 1},
        {"refused", false, StubReply::json(QJsonObject{{"message", "error"}}), "接受", 1},
        {"network", false, StubReply::raw("oops", "text/html", 500), "接受", 1},
        {"already added", true, StubReply::json(QJsonObject{{"message", "ok"}}), "已添加", 0},
    };
    for (const Row& r : rows) {
        // Clears the log so the counts and the [0] lookup below see only this row's requests;
        // otherwise the first row's post would be counted again in the second.
        server.clearLog();
        // Re-stubbed for every row because the isaccept value in the list differs per row.
        server.setReply("Zhuanti", "myVerifyListjk",
                        StubReply::json(QJsonObject{{"meg", QJsonArray{request("10000006", r.accepted)}}}));
        server.setReply("Zhuanti", "addFriedndjk", r.reply);
        // A new screen per row, so no button state carries over from the previous row; it loads
        // the list once shown.
        auto screen = std::make_shared<AddFriendViewController>();
        showInNavigation(screen);
        // Waits until the list reply has filled friendArr with its one entry, so row 0 exists
        // before a cell is asked for.
        ASSERT_TRUE(uitest::waitFor([&] { return screen->friendArr().size() == 1; })) << r.name;
        // Lets the table lay out, so cellForRowAtIndexPath returns the visible cell for row 0.
        uitest::settle();
        // dynamic_cast yields null if the cell is not a friendNewCell; the ASSERT below stops the
        // row before any dereference.
        auto* cell = dynamic_cast<friendNewCell*>(screen->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
        ASSERT_TRUE(cell);
        // The snapshot is taken only for the "ok" row, before the tap. mkpath creates the
        // directory first if it is missing.
        if (QString(r.name) == "ok") {
            QDir().mkpath(QStringLiteral(FARMLINK_SNAPSHOT_DIR));
            ui::snapshot(window(), QStringLiteral(FARMLINK_SNAPSHOT_DIR "/add-friend.png"));
        }
        ASSERT_TRUE(uitest::tap(cell->addButton()));
        // The post is awaited only where one is expected; in the already-added row this wait could
        // never end.
        if (r.posts) {
            ASSERT_TRUE(uitest::waitFor([&] { return server.requestsFor("Zhuanti", "addFriedndjk").size() == 1u; }));
        }
        // Each row ends with the button turned or a notice said.
        ASSERT_TRUE(uitest::waitFor([&] {
            // Ends on either outcome, the turned title or any notice. In the already-added row the
            // title matches at once.
            return cell->addButton()->title() == "已添加" || !ui::ProgressHUD::lastText().isEmpty();
        })) << r.name;
        EXPECT_EQ(cell->addButton()->title(), r.title) << r.name;
        // The logged count is cast to int to compare with posts.
        EXPECT_EQ(int(server.requestsFor("Zhuanti", "addFriedndjk").size()), r.posts) << r.name;
        if (r.posts) {
            // The body pairs myid 10000001, the same id the search body sends as uid below, with
            // touid, the uid of the listed request.
            const auto body = server.requestsFor("Zhuanti", "addFriedndjk")[0].json.toObject();
            EXPECT_EQ(body.value("myid").toString(), "10000001");
            EXPECT_EQ(body.value("touid").toString(), "10000006");
        }
        // Clears the notice, so the next row's wait cannot end on this row's text.
        ui::ProgressHUD::reset();
    }
}

// A reply with message "ok" but no meg array is shown as an empty list, not as a failure. There
// are no rows, yet the section still has its header title.
TEST_F(AddFriendTest, NoRequestsShowOnlyTheHeader)
{
    server.setReply("Zhuanti", "myVerifyListjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    auto screen = std::make_shared<AddFriendViewController>();
    showInNavigation(screen);
    // Waits first for the request, then for its reply to be handled, so the row count is read
    // after the reply and not before it arrived.
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestsFor("Zhuanti", "myVerifyListjk").size() == 1u; }));
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(screen->titleForHeaderInSection(screen->tableView(), 0), "新朋友");
}

// A list of requests that cannot be had says so, whatever came instead of it.
TEST_F(AddFriendTest, AFailedLoadSaysSo)
{
    // Each kind is given a name, a reply built from this valid empty-list reply, and a serverDown
    // flag.
    for (const auto& r : listFailureKinds(StubReply::json(QJsonObject{{"meg", QJsonArray{}}}))) {
        SCOPED_TRACE(r.name);
        server.setReply("Zhuanti", "myVerifyListjk", r.reply);
        // For the server-down kind the stub is stopped, and idle pooled connections are closed too
        // before the screen opens.
        if (r.serverDown) {
            server.stop();
            pf::HTTPSessionManager::closeIdleConnections();
        }
        // Cleared before the screen loads, so only this kind's notice can end the wait.
        ui::ProgressHUD::reset();
        auto screen = std::make_shared<AddFriendViewController>();
        showInNavigation(screen);
        // Waits up to 5000 ms for the notice.
        ASSERT_TRUE(uitest::waitFor([] { return !ui::ProgressHUD::lastText().isEmpty(); }, 5000));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "好友请求加载失败");
        // After a failed load the table has no rows.
        EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
    }
}

// 添加 slides in; its search field is tapped 50 ms later, and a phone number is typed
// at once: the search opens once the slide ended, and every digit reaches its field.
TEST_F(AddFriendTest, KeysTypedAfterATapOnTheSearchFieldDuringTheSlideAllArrive)
{
    server.setReply("Zhuanti", "myVerifyListjk", StubReply::json(QJsonObject{{"meg", QJsonArray{}}}));
    // A plain root, so the add-friend screen can be pushed onto it with its slide.
    auto nav = showInNavigation(std::make_shared<ui::ViewController>());
    uitest::settle();
    auto screen = std::make_shared<AddFriendViewController>();
    // With the hand clock and instant animation off, the push really animates and time moves only
    // through advanceBy.
    uitest::HandAnimationClock clock;
    ui::Animation::setInstant(false);
    nav->pushViewController(screen, true);
    uitest::settle();
    // 50 ms in, the slide must still be running when the field is tapped.
    clock.advanceBy(50);
    ASSERT_GE(ui::Animation::runningCount(), 1);
    ui::TextField* field = screen->searchBar()->textField();
    // The field's rectangle in window coordinates, cut to the window. Part of it can lie
    // off-screen mid-slide, so the click goes to the centre of the part that shows.
    const QRect shows =
        QRect(field->mapTo(window(), QPoint(0, 0)), field->QWidget::size()).intersected(window()->rect());
    ASSERT_FALSE(shows.isEmpty());
    QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, shows.center());
    // Keys go to the window handle, not the field, so they land wherever focus is. The test needs
    // them to end up in the search screen's field.
    for (const QChar c : QStringLiteral("13800000000"))
        QTest::keyClick(window()->windowHandle(), c.toLatin1());
    clock.advanceBy(400);  // 添加 has slid in; the search slides in over it
    uitest::settle();
    // Three controllers: the root, the add-friend screen and the search screen pushed over it.
    ASSERT_TRUE(uitest::waitFor([&] { return nav->viewControllers().size() == 3; }));
    clock.advanceBy(400);
    auto* search = dynamic_cast<SearchViewController*>(nav->topViewController().get());
    ASSERT_TRUE(search);
    // Waits for at least eleven characters, then checks the exact text below. The failure message
    // prints what arrived.
    ASSERT_TRUE(uitest::waitFor([&] { return search->searchBar()->textField()->text().size() >= 11; }))
        << search->searchBar()->textField()->text().toStdString();
    // Instant animation is restored before the last checks and the pop.
    ui::Animation::setInstant(true);
    EXPECT_EQ(search->searchBar()->textField()->text(), "13800000000");
    // None of the digits stayed in the add-friend screen's own field.
    EXPECT_EQ(field->text(), "");
    nav->popToRootViewControllerAnimated(false);
    uitest::settle();
}

// Keeps the navigation controller in nav, so tests can inspect its bar and stack.
class SearchTest : public ChatTest {
protected:
    void TearDown() override
    {
        // nav is dropped before the base TearDown runs.
        nav.reset();
        ChatTest::TearDown();
    }
    // Pushes the search screen without animation over a plain root, so a back move returns to the
    // root or the search screen.
    std::shared_ptr<SearchViewController> open()
    {
        auto screen = std::make_shared<SearchViewController>();
        nav = showInNavigation(std::make_shared<ui::ViewController>());
        nav->pushViewController(screen, false);
        uitest::settle();
        return screen;
    }
    // The number of searchFriedndjk requests logged so far.
    int searches() const { return int(server.requestsFor("Zhuanti", "searchFriedndjk").size()); }
    std::shared_ptr<ui::NavigationController> nav;
};

// Builds a found-user reply. Here isfriend false yields the title 加好友 and true yields 已添加.
StubReply found(const QString& uid, bool isFriend)
{
    return StubReply::json(QJsonObject{
        {"userinfo", QJsonObject{{"uid", uid}, {"uname", "果园主小王"}, {"uimage", ""}, {"isfriend", isFriend}}}});
}

TEST_F(SearchTest, SearchesAtElevenCharactersAndShowsWhatCame)
{
    server.setReply("Zhuanti", "searchFriedndjk", found("10000003", false));
    auto screen = open();
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(screen->searchBar()->cancelButton()->title(), "取消");
    auto* field = screen->searchBar()->textField();
    // With ten characters nothing is sent yet; the typed number shows in phoneLabel with indView
    // visible.
    uitest::type(field, "1380000000");
    uitest::settle();
    EXPECT_EQ(searches(), 0) << "ten characters";
    EXPECT_TRUE(uitest::isShown(screen->indView()));
    EXPECT_EQ(screen->phoneLabel()->text(), "1380000000");
    // The eleventh character sends exactly one search, whose body holds tel and uid 10000001.
    uitest::type(field, "2");
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::isShown(screen->friendView()); }));
    EXPECT_EQ(searches(), 1);
    EXPECT_EQ(server.requestsFor("Zhuanti", "searchFriedndjk")[0].json.toObject(),
              (QJsonObject{{"tel", "13800000002"}, {"uid", "10000001"}}));
    EXPECT_EQ(screen->addButton()->title(), "加好友");
    EXPECT_FALSE(uitest::isShown(screen->indView()));
    // A twelfth character typed at the end is refused, and the result stays shown.
    uitest::type(field, "9");
    EXPECT_EQ(field->text(), "13800000002") << "a twelfth character is not taken";
    EXPECT_EQ(searches(), 1);
    EXPECT_TRUE(uitest::isShown(screen->friendView())) << "a key not taken changes nothing";
    // An edit that starts within the first eleven characters is taken, a deletion too.
    auto key = [&](int position, int code, const QString& text) {
        field->editor()->setCursorPosition(position);
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(field->editor(), &press);
        uitest::settle();
    };
    // Backspace at position 11 removes the last digit, leaving ten characters and hiding the
    // result.
    key(11, Qt::Key_Backspace, QString());
    EXPECT_EQ(field->text(), "1380000000");
    EXPECT_FALSE(uitest::isShown(screen->friendView())) << "an edit goes back to the typed number";
    // Inserting 5 at position 3 of 1380000000 gives 13850000000. That is eleven characters, so a
    // second search goes out.
    key(3, Qt::Key_unknown, "5");
    EXPECT_EQ(field->text(), "13850000000");
    ASSERT_TRUE(uitest::waitFor([&] { return searches() == 2; }));
    // The same insert again gives 138550000000. It is accepted because it starts within the first
    // eleven, but at twelve characters no search is sent.
    key(3, Qt::Key_unknown, "5");
    EXPECT_EQ(field->text(), "138550000000") << "typed within the first eleven";
    EXPECT_EQ(searches(), 2) << "twelve characters";

    // Found and a friend already; nobody.
    server.setReply("Zhuanti", "searchFriedndjk", found("10000002", true));
    // Sets the text, then calls the change handler directly rather than sending key events.
    screen->searchBar()->setText("13800000001");
    screen->searchBarTextDidChange(screen->searchBar(), "13800000001");
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::isShown(screen->friendView()); }));
    EXPECT_EQ(screen->addButton()->title(), "已添加");
    // An empty userinfo object means nobody was found: warnLabel shows and the result hides.
    server.setReply("Zhuanti", "searchFriedndjk", StubReply::json(QJsonObject{{"userinfo", QJsonObject()}}));
    screen->searchBar()->setText("13900000000");
    screen->searchBarTextDidChange(screen->searchBar(), "13900000000");
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::isShown(screen->warnLabel()); }));
    EXPECT_FALSE(uitest::isShown(screen->friendView()));

    // The form opens from the result whatever its title.
    screen->searchBar()->setText("13800000001");
    // The result is titled 已添加 here, yet tapping it still opens the form.
    server.setReply("Zhuanti", "searchFriedndjk", found("10000002", true));
    screen->searchBarTextDidChange(screen->searchBar(), "13800000001");
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::isShown(screen->friendView()); }));
    ASSERT_TRUE(uitest::tap(screen->addButton()));
    uitest::settle();
    auto* form = dynamic_cast<FaSongMessageViewController*>(uitest::topController(nav.get()));
    ASSERT_TRUE(form);
    // The form carries the uid from the found reply.
    EXPECT_EQ(form->ID(), "10000002");
    EXPECT_FALSE(nav->isNavigationBarHidden()) << "the form has the bar";

    // Back from the form by the bar's back button: the search header again, with the keys.
    ASSERT_TRUE(nav->navigationBar()->backItemView());
    ASSERT_TRUE(uitest::tap(nav->navigationBar()->backItemView()));
    uitest::settle();
    // Back on the search screen, its own header returns with the bar hidden and the search bar
    // editing again.
    ASSERT_EQ(uitest::topController(nav.get()), screen.get());
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(uitest::isShown(screen->searchBar()));
    EXPECT_TRUE(screen->searchBar()->isEditing());
}

// After a request went out the result says so and offers no second one, also when the
// same user is found again; a failed send leaves the offer.
TEST_F(SearchTest, ARequestSentFromTheResultIsNotOfferedAgain)
{
    server.setReply("Zhuanti", "searchFriedndjk", found("10000003", false));
    auto screen = open();
    // Searches for tel and returns whether a result came into view.
    auto search = [&](const QString& tel) {
        screen->searchBar()->setText(tel);
        screen->searchBarTextDidChange(screen->searchBar(), tel);
        return uitest::waitFor([&] { return uitest::isShown(screen->friendView()); });
    };
    // Returns false at the first step that fails: tap, form shown, send tap. It returns true once
    // a notice appears, and resetting the HUD first keeps an old notice from ending that wait.
    auto sendFromResult = [&](const char* reply) {
        server.setReply("Zhuanti", "sendRequestjk", StubReply::json(QJsonObject{{"message", reply}}));
        ui::ProgressHUD::reset();
        if (!uitest::tap(screen->addButton()))
            return false;
        uitest::settle();
        if (!dynamic_cast<FaSongMessageViewController*>(uitest::topController(nav.get())))
            return false;
        return uitest::tapButton("发送") && uitest::waitFor([&] { return !ui::ProgressHUD::lastText().isEmpty(); });
    };
    ASSERT_TRUE(search("13800000002"));
    // A "fail" message leaves the form on top, so the test pops back to the search screen itself.
    ASSERT_TRUE(sendFromResult("fail"));
    uitest::settle();
    nav->popToViewController(screen.get(), false);
    uitest::settle();
    EXPECT_EQ(screen->addButton()->title(), "加好友") << "a failed send";
    EXPECT_TRUE(screen->addButton()->isEnabled());

    // On "ok" the form closes by itself, and the result turns to 已发送, disabled.
    ASSERT_TRUE(sendFromResult("ok"));
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::topController(nav.get()) == screen.get(); }));
    EXPECT_EQ(screen->addButton()->title(), "已发送");
    EXPECT_FALSE(screen->addButton()->isEnabled());
    // Tapping the disabled button opens nothing.
    uitest::tap(screen->addButton());
    uitest::settle();
    EXPECT_EQ(uitest::topController(nav.get()), screen.get()) << "no second form";

    // Found again (the other side has not answered): still sent; another user is offered.
    ASSERT_TRUE(search("13800000002"));
    EXPECT_EQ(screen->addButton()->title(), "已发送");
    server.setReply("Zhuanti", "searchFriedndjk", found("10000004", false));
    ASSERT_TRUE(search("13800000004"));
    EXPECT_EQ(screen->addButton()->title(), "加好友");
    EXPECT_TRUE(screen->addButton()->isEnabled());
    EXPECT_EQ(server.requestsFor("Zhuanti", "sendRequestjk").size(), 2u);
}

TEST_F(SearchTest, OnlyTheAnswerForTheTextShownNowShows)
{
    auto screen = open();
    // Replies are held until released, so the answer for 13800000002 arrives after the text has
    // changed.
    server.holdReplies();
    server.setReply("Zhuanti", "searchFriedndjk", found("10000003", false));
    screen->searchBar()->setText("13800000002");
    screen->searchBarTextDidChange(screen->searchBar(), "13800000002");
    // The first request must be logged before the text drops to ten characters, so its answer is
    // still pending.
    ASSERT_TRUE(uitest::waitFor([&] { return searches() == 1; }));
    screen->searchBar()->setText("1380000000");
    screen->searchBarTextDidChange(screen->searchBar(), "1380000000");
    server.releaseReplies();
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    EXPECT_FALSE(uitest::isShown(screen->friendView())) << "the older number's answer came late";
    EXPECT_TRUE(uitest::isShown(screen->indView()));
}

TEST_F(SearchTest, TheFormSendsTheTextOrTheSentenceAndOnlyOkCounts)
{
    // Rows give the typed text, the reply message, the expected verify field and the expected
    // notice. Empty text sends a default sentence, spaces are sent untrimmed, and "OK" in capitals
    // counts as failure.
    const struct {
        const char* typed;
        const char* reply;
        const char* verify;
        const char* hud;
    } rows[] = {
        {"", "ok", "演示农户请求添加你为好友！", "发送成功！"},
        {"  我是老张  ", "ok", "  我是老张  ", "发送成功！"},
        {"你好", "OK", "你好", "发送失败！"},
    };
    for (const auto& r : rows) {
        // Cleared each row, so [0] below is this row's request.
        server.clearLog();
        server.setReply("Zhuanti", "sendRequestjk", StubReply::json(QJsonObject{{"message", r.reply}}));
        auto below = open();  // hides the bar
        auto form = std::make_shared<FaSongMessageViewController>();
        form->setID("10000003");
        nav->pushViewController(form, false);
        uitest::settle();
        EXPECT_FALSE(nav->isNavigationBarHidden()) << "the form shows the bar";
        form->textView()->setText(QString::fromUtf8(r.typed));
        ui::ProgressHUD::reset();
        ASSERT_TRUE(uitest::tapButton("发送"));
        ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::lastText().isEmpty(); }));
        EXPECT_EQ(ui::ProgressHUD::lastText(), r.hud);
        EXPECT_EQ(server.requestsFor("Zhuanti", "sendRequestjk")[0].json.toObject().value("verify").toString(),
                  QString::fromUtf8(r.verify));
        uitest::settle();
        // On "ok" the form pops back to the search screen, whose hidden bar returns; otherwise the
        // form stays on top.
        if (QString(r.reply) == "ok") {
            EXPECT_EQ(uitest::topController(nav.get()), below.get());
            EXPECT_TRUE(nav->isNavigationBarHidden()) << "the search screen's own header again";
        } else {
            EXPECT_EQ(uitest::topController(nav.get()), form.get());
        }
    }
    // From a screen that shows the bar, the bar stays.
    server.setReply("Zhuanti", "sendRequestjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    // The form over a root that shows the bar is sent with its text untouched; after the pop back
    // the bar stays visible.
    auto home = std::make_shared<ui::ViewController>();
    auto plain = showInNavigation(home);
    auto form = std::make_shared<FaSongMessageViewController>();
    plain->pushViewController(form, false);
    uitest::settle();
    ASSERT_TRUE(uitest::tapButton("发送"));
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::topController(plain.get()) == home.get(); }));
    EXPECT_FALSE(plain->isNavigationBarHidden());
}

// A search that fails says so; the typed number stays and nothing is offered.
TEST_F(SearchTest, AFailedSearchSaysSoAndKeepsTheTypedNumber)
{
    // Kinds built from a valid found reply, each with a name, a reply and a serverDown flag.
    const auto rows = failureKinds(found("10000003", false));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        server.setReply("Zhuanti", "searchFriedndjk", r.reply);
        auto screen = open();
        if (r.serverDown) {
            server.stop();
            pf::HTTPSessionManager::closeIdleConnections();
        }
        ui::ProgressHUD::reset();
        // Eleven digits, so typing alone sends the search.
        uitest::type(screen->searchBar()->textField(), "13800000002");
        ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::lastText().isEmpty(); }));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败！");
        uitest::settle();
        // After the failure the typed number stays in phoneLabel, with neither a result nor the
        // nobody label.
        EXPECT_TRUE(uitest::isShown(screen->indView()));
        EXPECT_EQ(screen->phoneLabel()->text(), "13800000002");
        EXPECT_FALSE(uitest::isShown(screen->friendView()));
        EXPECT_FALSE(uitest::isShown(screen->warnLabel())) << "a failure is no \"nobody\"";
    }
}

// A send that fails in any way says so and leaves the form with its text.
TEST_F(SearchTest, AFailedSendSaysSoAndKeepsTheForm)
{
    // HTTP 500, a non-JSON body, a dropped reply and a stopped server all give the network notice.
    // A JSON body without message gives 发送失败！.
    const struct {
        const char* name;
        StubReply reply;
        bool serverDown;
        const char* hud;
    } rows[] = {
        {"HTTP 500", StubReply::raw("oops", "text/html", 500), false, "网络不给力，请稍后再试"},
        {"not JSON", StubReply::raw("<html>", "text/html"), false, "网络不给力，请稍后再试"},
        {"no message", StubReply::json(QJsonObject{{"meg", "ok"}}), false, "发送失败！"},
        {"dropped", StubReply::dropped(), false, "网络不给力，请稍后再试"},
        {"server down", StubReply::json(QJsonObject{{"message", "ok"}}), true, "网络不给力，请稍后再试"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        server.setReply("Zhuanti", "sendRequestjk", r.reply);
        auto below = open();
        auto form = std::make_shared<FaSongMessageViewController>();
        form->setID("10000003");
        nav->pushViewController(form, false);
        uitest::settle();
        form->textView()->setText("我是老张");
        // The server is stopped only after the form is up and filled, so only the send meets it.
        if (r.serverDown) {
            server.stop();
            pf::HTTPSessionManager::closeIdleConnections();
        }
        ui::ProgressHUD::reset();
        ASSERT_TRUE(uitest::tapButton("发送"));
        ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::lastText().isEmpty(); }, 5000));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), r.hud);
        uitest::settle();
        // The form stays on top and keeps the typed text.
        EXPECT_EQ(uitest::topController(nav.get()), form.get());
        EXPECT_EQ(form->textView()->text(), "我是老张");
    }
}

}  // namespace
}  // namespace chattest
