// The account screens on a real X server: keys and clicks enter through the X server
// (XTest), so window activation and Qt's focus take the same road as a person's.
#include "app/AppDelegate.h"
#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationSettings.h"
#include "chatkit/ChatViewsKitFiles.h"
#include "common/AccountModel.h"
#include "common/AccountSteps.h"
#include "common/ZiXunCityLocationViewController.h"
#include "features/account/AccountFormViews.h"
#include "features/account/ForgetViewController.h"
#include "features/account/GetBackPasswordViewController.h"
#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "features/account/YanZhengViewController.h"
#include "features/chat/AddFriendViewController.h"
#include "features/chat/FaSongMessageViewController.h"
#include "features/chat/GeRenZhuYeViewController.h"
#include "features/chat/SearchViewController.h"
#include "features/chat/TianJiaShouJiViewController.h"
#include "features/chat/VLConversationViewController.h"
#include "features/mine/ChangePasswordViewController.h"
#include "features/mine/GeRenDataViewController.h"
#include "features/mine/IdeaViewController.h"
#include "features/mine/MineLogout.h"
#include "features/news/ZiXunSearchViewController.h"
#include "features/tools/JiaGeViewController.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Config.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/WebEngineModule.h"
#include "tests/app/xcb/ClipboardText.h"
#include "tests/chatkit/KitFixture.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/OwnFiles.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ui/HandAnimationClock.h"
#include "tests/support/ui/ScreenTest.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <xcb/xcb.h>

namespace {

Display* display = nullptr;

// Markers sent through the X server to the app's own window. The server hands a client
// its events in the order it made them: once a marker has come in, every key, click,
// focus change and size the test caused before it has come in too.
class XMarkers : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
        if (cm->type != atom)
            return false;
        arrived = std::max(arrived, long(cm->data.data32[0]));
        return true;
    }
    Atom atom = 0;
    long sent = 0;
    long arrived = 0;
};

// Waits until what the test sent to the X server so far has reached the app, then
// runs what those events queued.
void roundTrip()
{
    static XMarkers* markers = [] {
        auto* m = new XMarkers;
        m->atom = XInternAtom(display, "FARMLINK_TEST_MARKER", False);
        qApp->installNativeEventFilter(m);
        return m;
    }();
    Window target = 0;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle()) {
            target = Window(w->winId());
            break;
        }
    ASSERT_NE(target, Window(0)) << "no window of the app on the display";
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = markers->atom;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = ++markers->sent;
    // No event mask: the event goes to the client that made the window, the app.
    XSendEvent(display, target, False, NoEventMask, &ev);
    XFlush(display);
    ASSERT_TRUE(QTest::qWaitFor([] { return markers->arrived >= markers->sent; }, uitest::kEventWaitMs));
    uitest::settle();
}

// A press and release of each character's key, as typed on a keyboard.
void typeKeys(const QString& text)
{
    for (QChar c : text) {
        const QByteArray name = QString(c).toLatin1();
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.constData()));
        ASSERT_NE(code, 0) << "no key for " << name.constData();
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        roundTrip();
    }
}

// ctrl+v, as a person presses it.
void pressPaste()
{
    const KeyCode control = XKeysymToKeycode(display, XStringToKeysym("Control_L"));
    const KeyCode v = XKeysymToKeycode(display, XStringToKeysym("v"));
    ASSERT_NE(control, 0);
    ASSERT_NE(v, 0);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, v, True, CurrentTime);
    XTestFakeKeyEvent(display, v, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
}

// One press and release of a named key ("Return").
void pressKey(const char* keysym)
{
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    ASSERT_NE(code, 0) << "no key " << keysym;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
    roundTrip();
}

// A left click at `at` on the screen, sent to the X server: the app takes it in only once
// its event loop reads it.
void queueClickAt(const QPoint& at)
{
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

// A left click at the middle of `v`, wherever its window stands on the screen.
void click(ui::View* v)
{
    queueClickAt(v->mapToGlobal(v->rect().center()));
    roundTrip();
}

bool waitForText(ui::TextField* field, const QString& text)
{
    return QTest::qWaitFor([&] { return field && field->text() == text; }, uitest::kEventWaitMs);
}

class RealDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ui::Animation::setInstant(true);
        delegate = std::make_shared<AppDelegate>();
        ui::Application::shared().setDelegate(delegate);
        ui::Application::shared().finishLaunching();
    }
    static void TearDownTestSuite() { delegate.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(delegate->window());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(delegate->window()));
    }
    ui::Window* window() const { return delegate->window(); }

    // The screen as the only screen of a new stack at the window's root.
    template <class T> std::shared_ptr<T> open(std::shared_ptr<T> vc)
    {
        window()->setRootViewController(std::make_shared<ui::NavigationController>(vc));
        uitest::settle();
        return vc;
    }

    static inline std::shared_ptr<AppDelegate> delegate;
};

TEST_F(RealDisplayTest, LoginOpenedFromSignUpTakesKeysAtOnceAndFieldsTakeClicks)
{
    // Launched with no account: the registration form; its link opens the login screen.
    ui::Button* link = uitest::findButton(window(), QStringLiteral("已有账号？去登录"));
    ASSERT_TRUE(link);
    click(link);
    auto* login = dynamic_cast<LoginViewController*>(uitest::visibleController(window()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            login = dynamic_cast<LoginViewController*>(uitest::visibleController(window()));
            return login != nullptr;
        },
        uitest::kEventWaitMs));
    typeKeys(QStringLiteral("138"));
    EXPECT_TRUE(waitForText(login->phoneField(), QStringLiteral("138"))) << login->phoneField()->text().toStdString();

    // A click elsewhere ends editing; a click on a field starts it again.
    click(login->view());  // below the form: the blank screen
    ASSERT_TRUE(QTest::qWaitFor([] { return ui::View::currentFirstResponder() == nullptr; }, uitest::kEventWaitMs));
    typeKeys(QStringLiteral("9"));
    click(login->pwdField());
    typeKeys(QStringLiteral("secret"));
    EXPECT_TRUE(waitForText(login->pwdField(), QStringLiteral("secret")));
    click(login->phoneField());
    typeKeys(QStringLiteral("00"));
    EXPECT_TRUE(waitForText(login->phoneField(), QStringLiteral("13800")));
}

TEST_F(RealDisplayTest, SearchFieldTakesKeysAtOnceAndReturnOrItsButtonSearches)
{
    auto screen = open(std::make_shared<ZiXunSearchViewController>());
    ui::SearchBar* bar = screen->searchBar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isEditing(); }, uitest::kEventWaitMs));
    typeKeys(QStringLiteral("maize"));
    EXPECT_TRUE(waitForText(bar->textField(), QStringLiteral("maize")));

    // Return starts the search: the shared busy cover, the keyboard put away.
    ui::ProgressHUD::reset();
    pressKey("Return");
    auto searched = [] {
        for (const auto& e : ui::ProgressHUD::history())
            if (e.kind == ui::HUDKind::Busy && e.masked)
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(searched, uitest::kEventWaitMs));
    EXPECT_FALSE(bar->isEditing());
    // No service here: both searches fail and the cover goes.
    ASSERT_TRUE(QTest::qWaitFor([] { return !ui::ProgressHUD::isMasked(); }, uitest::kEventWaitMs));

    // The bar's own button, with the field emptied, asks for words.
    bar->setText(QString());
    ui::ProgressHUD::reset();
    click(bar->cancelButton());
    EXPECT_TRUE(QTest::qWaitFor([] { return ui::ProgressHUD::lastText() == QStringLiteral("请输入搜索内容!"); },
                                uitest::kEventWaitMs));
}

// Going back from screens with a paged strip, by a click on the back button, while the
// animations take their time as on a display: the app keeps running and the first
// screen shows again.
TEST_F(RealDisplayTest, BackFromPagedScreensWithAnimationsRunning)
{
    const struct {
        const char* name;
        std::function<ui::ViewControllerPtr()> make;
    } rows[] = {
        {"news search", [] { return std::make_shared<ZiXunSearchViewController>(); }},
        {"prices", [] { return std::make_shared<JiaGeViewController>(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto first = open(std::make_shared<ui::ViewController>());
        auto* nav = first->navigationController();
        ASSERT_TRUE(nav);
        ui::Animation::setInstant(false);
        for (int round = 0; round < 2; ++round) {
            nav->pushViewController(row.make(), true);
            ASSERT_TRUE(QTest::qWaitFor([] { return ui::Animation::runningCount() == 0; }, uitest::kEventWaitMs));
            ui::Button* back = uitest::findButton(nav->navigationBar(), QStringLiteral("‹ 返回"));
            ASSERT_TRUE(back);
            click(back);
            ASSERT_TRUE(QTest::qWaitFor([&] { return nav->viewControllers().size() == 1; }, uitest::kEventWaitMs));
            ASSERT_TRUE(QTest::qWaitFor([] { return ui::Animation::runningCount() == 0; }, uitest::kEventWaitMs));
            uitest::settle();  // the popped screen goes once the loop runs
            EXPECT_EQ(nav->topViewController().get(), first.get());
            EXPECT_TRUE(window()->isVisible());
        }
        ui::Animation::setInstant(true);
    }
}

// The add-friend screen's bar opens the number search; its "取消" comes back to the
// add-friend screen and stays there, while the animations take their time.
TEST_F(RealDisplayTest, NumberSearchCancelReturnsToTheAddFriendScreen)
{
    auto add = open(std::make_shared<AddFriendViewController>());
    auto* nav = add->navigationController();
    ASSERT_TRUE(nav);
    ui::Animation::setInstant(false);
    auto settled = [] {
        return QTest::qWaitFor([] { return ui::Animation::runningCount() == 0; }, uitest::kEventWaitMs);
    };
    // No service here: the request list fails; its notice goes first.
    ASSERT_TRUE(QTest::qWaitFor([] { return ui::ProgressHUD::isVisible(); }, uitest::kEventWaitMs))
        << "the failed request list told the user nothing";
    ui::ProgressHUD::dismiss();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        click(add->searchBar()->textField());
        ASSERT_TRUE(QTest::qWaitFor([&] { return nav->viewControllers().size() > 1; }, uitest::kEventWaitMs));
        ASSERT_TRUE(settled());
        ASSERT_EQ(nav->viewControllers().size(), 2u);  // one search screen
        auto search = std::dynamic_pointer_cast<SearchViewController>(nav->topViewController());
        ASSERT_TRUE(search);
        ASSERT_TRUE(QTest::qWaitFor([&] { return search->searchBar()->isEditing(); }, uitest::kEventWaitMs));
        click(search->searchBar()->cancelButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return nav->viewControllers().size() == 1; }, uitest::kEventWaitMs));
        ASSERT_TRUE(settled());
        roundTrip();  // a late focus change would have come in by now
        ASSERT_TRUE(settled());
        EXPECT_EQ(nav->viewControllers().size(), 1u);
        EXPECT_EQ(nav->topViewController().get(), add.get());
        EXPECT_FALSE(nav->isNavigationBarHidden());
        EXPECT_FALSE(add->searchBar()->isEditing());
    }
    ui::Animation::setInstant(true);
}

// 添加 pushed with its slide taking its time: a click on its search field 50 ms in and a
// number typed at once open the search once the slide ended, every digit in its field.
TEST_F(RealDisplayTest, KeysTypedAfterAClickOnTheSearchFieldDuringTheSlideAllArrive)
{
    auto root = open(std::make_shared<ui::ViewController>());
    auto* nav = root->navigationController();
    ASSERT_TRUE(nav);
    auto add = std::make_shared<AddFriendViewController>();
    uitest::HandAnimationClock clock;
    ui::Animation::setInstant(false);
    nav->pushViewController(add, true);
    uitest::settle();
    clock.advanceBy(50);
    ASSERT_GE(ui::Animation::runningCount(), 1);
    click(add->searchBar()->textField());
    typeKeys("13800000000");
    clock.advanceBy(400);  // 添加 has slid in; the search slides in over it
    uitest::settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->viewControllers().size() == 3; }, uitest::kEventWaitMs));
    clock.advanceBy(400);
    auto search = std::dynamic_pointer_cast<SearchViewController>(nav->topViewController());
    ASSERT_TRUE(search);
    EXPECT_TRUE(waitForText(search->searchBar()->textField(), "13800000000"))
        << search->searchBar()->textField()->text().toStdString();
    EXPECT_EQ(add->searchBar()->textField()->text(), "");
    ui::Animation::setInstant(true);
    ui::ProgressHUD::dismiss();
}

// The slide goes on while keys come in: each key press reaching the app comes 10 ms after
// the one before, so the slide may end between the key's arrival and its delivery.
class SlideMovesWithKeys : public QAbstractNativeEventFilter {
public:
    explicit SlideMovesWithKeys(uitest::HandAnimationClock& clock) : clock_(clock)
    {
        qApp->installNativeEventFilter(this);
    }
    ~SlideMovesWithKeys() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type == "xcb_generic_event_t" &&
            (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_KEY_PRESS)
            clock_.advanceBy(10);
        return false;
    }

private:
    uitest::HandAnimationClock& clock_;
};

// A click on 添加's search field at every 10 ms of its slide, then a number typed as the
// slide goes on: every digit arrives in the search's field.
TEST_F(RealDisplayTest, KeysTypedAfterAClickAnywhereInTheSlideAllArrive)
{
    ui::Animation::setInstant(false);
    for (int at = 0; at <= 300; at += 10) {
        SCOPED_TRACE(at);
        uitest::HandAnimationClock clock;  // from 0 with the slide
        auto root = open(std::make_shared<ui::ViewController>());
        auto* nav = root->navigationController();
        ASSERT_TRUE(nav);
        auto add = std::make_shared<AddFriendViewController>();
        nav->pushViewController(add, true);
        uitest::settle();
        clock.advanceBy(at);
        click(add->searchBar()->textField());
        {
            SlideMovesWithKeys moving(clock);
            typeKeys("13800000000");
        }
        clock.advanceBy(400);  // 添加 has slid in; the search slides in over it
        uitest::settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return nav->viewControllers().size() == 3; }, uitest::kEventWaitMs));
        clock.advanceBy(400);
        auto search = std::dynamic_pointer_cast<SearchViewController>(nav->topViewController());
        ASSERT_TRUE(search);
        EXPECT_TRUE(waitForText(search->searchBar()->textField(), "13800000000"))
            << search->searchBar()->textField()->text().toStdString();
        EXPECT_EQ(add->searchBar()->textField()->text(), "");
        ui::ProgressHUD::dismiss();
    }
    ui::Animation::setInstant(true);
}

// The friend request form's text takes keys at once, by every road that opens it: at
// the root, and pushed with the animation taking its time over the number search (whose
// field is editing), the phone contacts and a user's home page.
TEST_F(RealDisplayTest, FriendRequestFormTakesKeysAtOnce)
{
    const struct {
        const char* name;
        std::function<ui::ViewControllerPtr()> below;  // none: the form is the root
        bool refusedContacts;                          // an alert says the contacts are refused
    } rows[] = {
        {"root", nullptr, false},
        {"number search", [] { return std::make_shared<SearchViewController>(); }, false},
        {"phone contacts", [] { return std::make_shared<TianJiaShouJiViewController>(); }, true},
        {"home page",
         [] { return std::make_shared<GeRenZhuYeViewController>(ChatViewsKit::shared().shared_from_this()); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto form = std::make_shared<FaSongMessageViewController>();
        if (!row.below) {
            open(form);
        } else {
            auto below = open(row.below());
            roundTrip();
            ui::Animation::setInstant(false);
            below->navigationController()->pushViewController(form, true);
            ASSERT_TRUE(QTest::qWaitFor([] { return ui::Animation::runningCount() == 0; }, uitest::kEventWaitMs));
            ui::Animation::setInstant(true);
            roundTrip();
        }
        typeKeys(QStringLiteral("hello"));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return form->textView()->text() == QStringLiteral("hello"); }, uitest::kEventWaitMs))
            << form->textView()->text().toStdString();
        // The screens below load from no service and no contacts here: their notices go
        // before the next case.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (ui::AlertBase::topAlert() != nullptr) == row.refusedContacts; },
                                    uitest::kEventWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([] { return !ui::ProgressHUD::isMasked(); }, uitest::kEventWaitMs));
        ui::ProgressHUD::dismiss();
        if (ui::AlertBase::topAlert())  // the contacts refused here
            uitest::pressAlertButton(QStringLiteral("取消"));
    }
}

// A chat opened from a list takes keys in its input at once, the animation taking its time.
TEST_F(RealDisplayTest, ChatInputTakesKeysAtOnce)
{
    auto list = open(std::make_shared<ui::ViewController>());
    ui::Animation::setInstant(false);
    auto chat = std::make_shared<VLConversationViewController>(ChatViewsKit::shared().shared_from_this(), 1,
                                                               QStringLiteral("10000002"));
    list->navigationController()->pushViewController(chat, true);
    ASSERT_TRUE(QTest::qWaitFor([] { return ui::Animation::runningCount() == 0; }, uitest::kEventWaitMs));
    ui::Animation::setInstant(true);
    typeKeys(QStringLiteral("hello"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return chat->inputTextView()->text() == QStringLiteral("hello"); }, uitest::kEventWaitMs))
        << chat->inputTextView()->text().toStdString();
}

// The chat screens over a fake engine for one test; the process's kit comes back after.
class FakeChat {
public:
    FakeChat() : engine(std::make_shared<FakeChatEngine>()), kit(ChatViewsKit::create(engine))
    {
        ChatViewsKit::setShared(kit);
    }
    ~FakeChat() { ChatViewsKit::setShared(nullptr); }
    std::shared_ptr<FakeChatEngine> engine;
    std::shared_ptr<ChatViewsKit> kit;
};

// The top screen once it is a T; none if it never became one.
template <class T> T* topAs(ui::NavigationController* nav)
{
    T* top = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            top = dynamic_cast<T*>(uitest::topController(nav));
            return top != nullptr;
        },
        uitest::kEventWaitMs);
    return shown ? top : nullptr;
}

// Chat -> + -> 文件 shows the user's documents and never the engine's store, logs or
// settings; the file clicked goes out.
TEST_F(RealDisplayTest, FilePickerOffersTheUsersFilesNeverTheEngines)
{
    FakeChat chat;
    UserHome home;
    for (const QString& own :
         {pf::AppHome::documentsPath() + "/farmlinkdev01/10000001/storage",
          pf::AppHome::documentsPath() + "/farmlinkdev01/10000001/storage-wal",
          pf::AppHome::cachesPath() + "/Zuvonet/zv.log", pf::AppHome::preferencesPath() + "/farmlink.settings"})
        UserHome::write(own);
    UserHome::write(home.path() + "/Documents/施肥表.xlsx", 2048);
    auto screen = open(std::make_shared<VLConversationViewController>(ChatViewsKit::shared().shared_from_this(), 1,
                                                                      QStringLiteral("10000002")));
    auto* nav = screen->navigationController();
    click(screen->plusButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->pluginBoard()->isHidden(); }, uitest::kEventWaitMs));
    click(screen->pluginBoard()->button(3));
    auto* chooser = topAs<ChatViewsKitFileChooser>(nav);
    ASSERT_TRUE(chooser);
    ASSERT_EQ(chooser->entries().size(), 1);
    EXPECT_EQ(chooser->entries()[0].path, home.path() + "/Documents/施肥表.xlsx");
    for (const auto& e : chooser->entries())
        EXPECT_FALSE(ChatViewsKitFiles::isAppData(e.path)) << e.path.toStdString();
    uitest::settle();
    click(chooser->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.engine->logged("send").size() == 1; }, uitest::kEventWaitMs));
    EXPECT_EQ(chat.engine->logged("send"), QStringList{"send ZV:FileMsg"});
    EXPECT_EQ(uitest::topController(nav), screen.get());
}

// The emoji board: a click types the emoji at the cursor, the delete key takes it back
// whole, 发送 sends; closing the board gives the keys back to the input.
TEST_F(RealDisplayTest, EmojiBoardTypesAtTheCursorAndSends)
{
    FakeChat chat;
    // Another chat than the one the earlier screens kept a draft for.
    auto screen = open(std::make_shared<VLConversationViewController>(ChatViewsKit::shared().shared_from_this(), 1,
                                                                      QStringLiteral("10000003")));
    auto* input = screen->inputTextView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->isFirstResponder(); }, uitest::kEventWaitMs));
    typeKeys(QStringLiteral("ab"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->text() == QStringLiteral("ab"); }, uitest::kEventWaitMs))
        << input->text().toStdString();
    click(screen->emojiButton());
    auto* board = screen->emojiBoard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->isHidden(); }, uitest::kEventWaitMs));
    // With the board open, the keyboard's keys still go into the input.
    typeKeys(QStringLiteral("c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->text() == QStringLiteral("abc"); }, uitest::kEventWaitMs))
        << input->text().toStdString();
    click(board->deleteButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->text() == QStringLiteral("ab"); }, uitest::kEventWaitMs))
        << input->text().toStdString();
    const QStringList& all = ChatViewsKitEmojiBoard::emojis();
    click(board->emojiButton(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return input->text() == "ab" + all[0]; }, uitest::kEventWaitMs))
        << input->text().toStdString();
    click(board->deleteButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return input->text() == QStringLiteral("ab"); }, uitest::kEventWaitMs))
        << input->text().toStdString();
    click(board->emojiButton(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->text() == "ab" + all[1]; }, uitest::kEventWaitMs));
    click(board->sendButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.engine->logged("send").size() == 1; }, uitest::kEventWaitMs));
    EXPECT_EQ(chat.engine->logged("send"), QStringList{"send ab" + all[1]});
    click(screen->emojiButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->isHidden(); }, uitest::kEventWaitMs));
    typeKeys(QStringLiteral("c"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return input->text() == QStringLiteral("c"); }, uitest::kEventWaitMs))
        << input->text().toStdString();
}

// The + board open, keys typed on the keyboard still go into the input, as with the
// emoji board.
TEST_F(RealDisplayTest, KeysTypedWithThePlusBoardOpenGoToTheInput)
{
    FakeChat chat;
    auto screen = open(std::make_shared<VLConversationViewController>(ChatViewsKit::shared().shared_from_this(), 1,
                                                                      QStringLiteral("10000004")));
    auto* input = screen->inputTextView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->isFirstResponder(); }, uitest::kEventWaitMs));
    click(screen->plusButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->pluginBoard()->isHidden(); }, uitest::kEventWaitMs));
    typeKeys(QStringLiteral("ab"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return input->text() == QStringLiteral("ab"); }, uitest::kEventWaitMs))
        << input->text().toStdString();
    EXPECT_FALSE(screen->pluginBoard()->isHidden());
    input->setText(QString());
}

// A text of several megabytes that another program put on the clipboard arrives in
// pieces while the paste waits, and that program takes the clipboard again and again
// meanwhile (as clipboard keepers do): ctrl+v in the chat input, time after time, never
// crashes and never holds more than the input's maximum of that text. Once the other
// program keeps still, a paste keeps exactly what fits and says so.
TEST_F(RealDisplayTest, LargePasteFromAnotherProgramKeepsWhatFits)
{
    FakeChat chat;
    auto screen = open(std::make_shared<VLConversationViewController>(ChatViewsKit::shared().shared_from_this(), 1,
                                                                      QStringLiteral("10000004")));
    auto* input = screen->inputTextView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->isFirstResponder(); }, uitest::kEventWaitMs));
    const int most = VLConversationViewController::kMaxTextLength;
    const int length = 5'000'000;
    const QString whole = farmlink::test::clipboardText(length);
    const QString fitting = whole.left(whole.at(most - 1).isHighSurrogate() ? most - 1 : most);
    auto cutNotices = [] {
        int n = 0;
        for (const auto& e : ui::ProgressHUD::history())
            n += e.text == VLConversationViewController::kTextCutText;
        return n;
    };

    QProcess owner;
    owner.start(QStringLiteral(FARMLINK_CLIPBOARD_OWNER), {});
    ASSERT_TRUE(owner.waitForStarted());
    auto ask = [&](const QByteArray& line, const QByteArray& answer) {
        owner.write(line + "\n");
        if (answer.isEmpty())
            return true;
        return QTest::qWaitFor([&] { return owner.canReadLine(); }, 30000) && owner.readLine().trimmed() == answer;
    };
    ASSERT_TRUE(ask("own " + QByteArray::number(length), "owned")) << owner.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, uitest::kEventWaitMs));
    ASSERT_TRUE(ask("churn", {}));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        input->setText(QString());
        ui::ProgressHUD::reset();
        // A "q" after the paste shows that the paste is over: it follows what was pasted,
        // or, with the input full, it is refused with the notice as the paste's cut was.
        pressPaste();
        typeKeys(QStringLiteral("q"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return input->text().endsWith('q') || cutNotices() == 2; }, 60000))
            << input->length();
        QString held = input->text();
        if (held.endsWith('q'))
            held.chop(1);
        EXPECT_LE(input->length(), most);
        EXPECT_TRUE(whole.startsWith(held)) << held.size();
    }
    ASSERT_TRUE(ask("still", "still"));
    input->setText(QString());
    ui::ProgressHUD::reset();
    pressPaste();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cutNotices() == 1; }, 60000)) << input->length();
    EXPECT_EQ(input->text(), fitting);
    EXPECT_EQ(owner.state(), QProcess::Running) << "the other program keeps running";
    owner.closeWriteChannel();
    EXPECT_TRUE(owner.waitForFinished(uitest::kEventWaitMs));
}

// A discussion opened without a title shows the engine's name; a rename typed in its
// settings retitles the open conversation at once, and so does another member's.
TEST_F(RealDisplayTest, DiscussionRenameRetitlesTheOpenConversation)
{
    FakeChat chat;
    chat.engine->discussions["diz-1"] =
        std::make_shared<ZVDiscussion>("diz-1", "周末看地", "me", 2, QStringList{"me", "10000002"}, 0, 0);
    auto screen = open(std::make_shared<VLConversationViewController>(ChatViewsKit::shared().shared_from_this(), 2,
                                                                      QStringLiteral("diz-1")));
    auto* nav = screen->navigationController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->title() == QStringLiteral("周末看地"); }, uitest::kEventWaitMs))
        << screen->title().toStdString();
    click(uitest::findButton(window(), QStringLiteral("设置")));
    auto* settings = topAs<ChatViewsKitConversationSettings>(nav);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->nameField() != nullptr; }, uitest::kEventWaitMs));
    settings->nameField()->setText(QString());
    click(settings->nameField());
    typeKeys(QStringLiteral("harvest"));
    ASSERT_TRUE(waitForText(settings->nameField(), QStringLiteral("harvest")));
    click(uitest::findButton(window(), QStringLiteral("保存名称")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->title() == QStringLiteral("harvest"); }, uitest::kEventWaitMs))
        << screen->title().toStdString();
    EXPECT_EQ(chat.engine->logged("rename"), QStringList{"rename diz-1 harvest"});
    click(nav->navigationBar()->backItemView());
    ASSERT_TRUE(QTest::qWaitFor([&] { return uitest::topController(nav) == screen.get(); }, uitest::kEventWaitMs));
    EXPECT_EQ(nav->navigationBar()->topItem()->title(), QStringLiteral("harvest"));

    auto notice = std::make_shared<ZVMessage>(2, QString("diz-1"), ZVMessage::Receive, 99,
                                              ZVDiscussionNotificationMessage::notificationWithType(
                                                  3, QStringLiteral("10000002"), QStringLiteral("秋收互助")));
    notice->objectName = ZVDiscussionNotificationMessage::getObjectName();
    chat.kit->onReceived(notice, 0, {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->title() == QStringLiteral("秋收互助"); }, uitest::kEventWaitMs));
}

// A discussion of 15: its settings open at the members with no keyboard; they scroll under
// the wheel until "退出讨论组" shows; the name field clicked there takes keys, above the
// keyboard; the quit button quits.
TEST_F(RealDisplayTest, DiscussionSettingsScrollToTheirLastButton)
{
    FakeChat chat;
    QStringList members{"me"};
    for (int i = 0; i < 14; ++i)
        members << QString::number(20000000 + i);
    chat.engine->discussions["diz-9"] = std::make_shared<ZVDiscussion>("diz-9", "周末看地", "me", 2, members, 0, 0);
    auto root = std::make_shared<ui::ViewController>();
    open(root);
    auto* nav = root->navigationController();
    auto settings = std::make_shared<ChatViewsKitConversationSettings>(chat.kit, 2, QStringLiteral("diz-9"));
    nav->pushViewController(settings, false);
    uitest::settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->discussion() != nullptr; }, uitest::kEventWaitMs));
    auto* quit = uitest::findButton(settings->view(), QStringLiteral("退出讨论组"));
    ASSERT_TRUE(quit);
    auto bottomOf = [&](ui::View* v) { return v->convertRect(v->bounds(), nullptr).maxY(); };
    auto* list = uitest::findSubview<ui::ScrollView>(settings->view());
    ASSERT_TRUE(list);
    uitest::settle();
    EXPECT_FALSE(settings->nameField()->isFirstResponder()) << "a list opens with no keyboard";
    EXPECT_EQ(list->contentOffset().y, list->minimumContentOffset().y) << "opened at the members";
    ASSERT_GT(bottomOf(quit), window()->height()) << "below the window from the members' top";
    const QPoint over = settings->view()->mapToGlobal(settings->view()->rect().center());
    XTestFakeMotionEvent(display, -1, over.x(), over.y(), CurrentTime);
    for (int turn = 0; turn < 40 && bottomOf(quit) > window()->height(); ++turn) {
        XTestFakeButtonEvent(display, 5, True, CurrentTime);  // the wheel, down
        XTestFakeButtonEvent(display, 5, False, CurrentTime);
        XFlush(display);
        roundTrip();
    }
    ASSERT_LE(bottomOf(quit), window()->height()) << "the wheel brought it into the window";
    ui::TextField* field = settings->nameField();
    click(field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isFirstResponder(); }, uitest::kEventWaitMs));
    EXPECT_LE(bottomOf(field), ui::Keyboard::frame().y) << "the field shows above the keyboard";
    typeKeys(QStringLiteral("ab"));
    EXPECT_TRUE(waitForText(field, QStringLiteral("周末看地ab")));
    EXPECT_TRUE(ui::snapshot(window(), farmlink::test::ownFilePath("xcb_discussion_settings_keyboard.png")));
    field->resignFirstResponder();
    uitest::settle();
    click(quit);
    // Leaving asks first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui::AlertBase::topAlert() != nullptr; }, uitest::kEventWaitMs));
    click(ui::AlertBase::topAlert()->buttonAtIndex(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return chat.engine->logged("quit") == QStringList{"quit diz-9"}; },
                                uitest::kEventWaitMs));
}

// The login screen that a password reset returns to gives its phone field the keys again.
TEST_F(RealDisplayTest, LoginBackFromPasswordResetTakesKeysAtOnce)
{
    auto login = open(std::make_shared<LoginViewController>());
    auto* nav = login->navigationController();
    nav->pushViewController(std::make_shared<ForgetViewController>(), false);
    auto reset = std::make_shared<GetBackPasswordViewController>();
    nav->pushViewController(reset, false);
    uitest::settle();
    typeKeys(QStringLiteral("abc123"));
    ASSERT_TRUE(waitForText(reset->pwdField(), QStringLiteral("abc123")));
    ui::Animation::setInstant(false);
    reset->backButton();  // where a reset that went through leads
    ASSERT_TRUE(QTest::qWaitFor([] { return ui::Animation::runningCount() == 0; }, uitest::kEventWaitMs));
    ui::Animation::setInstant(true);
    ASSERT_EQ(nav->topViewController().get(), login.get());
    typeKeys(QStringLiteral("139"));
    EXPECT_TRUE(waitForText(login->phoneField(), QStringLiteral("139"))) << login->phoneField()->text().toStdString();
}

// The mine tab's forms: the password change's first field takes keys at once and the
// others take clicks; the nickname bar's field takes keys when its row is clicked; the
// feedback text view takes keys at once.
TEST_F(RealDisplayTest, MineFormsTakeKeys)
{
    auto password = open(std::make_shared<ChangePasswordViewController>(ChatViewsKit::shared().shared_from_this()));
    typeKeys(QStringLiteral("old123"));
    EXPECT_TRUE(waitForText(password->oldPassword(), QStringLiteral("old123")));
    click(password->currentPassword());
    typeKeys(QStringLiteral("new123"));
    EXPECT_TRUE(waitForText(password->currentPassword(), QStringLiteral("new123")));
    click(password->oneAgree());
    typeKeys(QStringLiteral("new123"));
    EXPECT_TRUE(waitForText(password->oneAgree(), QStringLiteral("new123")));
    EXPECT_TRUE(password->submitBtn()->isEnabled());

    auto data = std::make_shared<GeRenDataViewController>(ChatViewsKit::shared().shared_from_this());
    auto model = std::make_shared<MineModel>();
    model->role = QStringLiteral("农户");
    data->setMineM(model);
    open(data);
    click(data->tableView()->cellForRowAtIndexPath(ui::IndexPath(1, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !data->buildToolbar()->isHidden(); }, uitest::kEventWaitMs));
    typeKeys(QStringLiteral("abc"));
    EXPECT_TRUE(waitForText(data->textField(), QStringLiteral("abc")));
    EXPECT_TRUE(data->confirmBtn()->isEnabled());

    auto idea = open(std::make_shared<IdeaViewController>());
    typeKeys(QStringLiteral("good"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return idea->textView()->text() == QStringLiteral("good"); }, uitest::kEventWaitMs))
        << idea->textView()->text().toStdString();
    EXPECT_TRUE(idea->sendItem()->isEnabled());
}

// 提交 clicked on the password screen as a person clicks it again and again: a double click
// whose first answer came between the clicks, and clicks while the answer is held. The
// service changes the password at the first request and refuses any later one (the old
// password and token are gone): one request goes, the change is told as made and nothing
// speaks over it, and the sign-in with the new password enters the app.
TEST_F(RealDisplayTest, AChangeIsToldAsMadeHoweverOftenSubmitIsClicked)
{
    using farmlink::test::StubReply;
    farmlink::test::FakeApiServer server;
    ASSERT_TRUE(server.start());
    const QString previousApi = pf::Config::shared().mainApiHost();
    pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());
    struct Restore {
        farmlink::test::FakeApiServer& server;
        QString api;
        ui::Window* window;
        ~Restore()
        {
            server.releaseReplies();
            window->setRootViewController(std::make_shared<ui::ViewController>());
            uitest::settle();
            AccountModel::removeStored();
            pf::Config::shared().setHost(pf::Config::kMainApi, api);
        }
    } restore{server, previousApi, window()};
    const struct {
        const char* name;
        bool held;   // the answer held until every click is in
        int clicks;  // in all
    } rows[] = {
        {"a double click, the answer in between", false, 2},
        {"clicks while the answer is held", true, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.clearReplies();
        server.clearLog();
        server.queueReply("Public", "changePasswordjk", StubReply::json(QJsonObject{{"message", "ok"}}));
        server.setReply("Public", "changePasswordjk", StubReply::json(QJsonObject{{"message", "error"}}, 401));
        server.setReply(
            "Public", "dologinjk",
            StubReply::json(QJsonObject{{"message", "OK"}, {"uid", "42"}, {"phone", "13812345678"}, {"token", "t2"}}));
        auto account = AccountModel::accountModelDict(
            QJsonObject{{"uid", "42"}, {"phone", "13812345678"}, {"token", "t1"}, {"yun_token", "yt"}});
        account->setPassword(QStringLiteral("oldpass1"));
        ASSERT_TRUE(account->store());
        ui::ProgressHUD::reset();
        auto password = open(std::make_shared<ChangePasswordViewController>(ChatViewsKit::shared().shared_from_this()));
        const auto screen = window()->rootViewController();
        typeKeys(QStringLiteral("oldpass1"));
        click(password->currentPassword());
        typeKeys(QStringLiteral("newpass1"));
        click(password->oneAgree());
        typeKeys(QStringLiteral("newpass1"));
        ASSERT_TRUE(waitForText(password->oneAgree(), QStringLiteral("newpass1")));
        const QPoint submitAt = password->submitBtn()->mapToGlobal(password->submitBtn()->rect().center());
        if (row.held)
            server.holdReplies();
        for (int i = 0; i < row.clicks; ++i) {
            queueClickAt(submitAt);
            roundTrip();
            if (i == 0 && !row.held) {
                ASSERT_TRUE(QTest::qWaitFor(
                    [] { return ui::ProgressHUD::lastText() == QStringLiteral("修改成功，重新登入！"); },
                    uitest::kEventWaitMs));
            }
        }
        server.releaseReplies();
        password.reset();
        const bool entered = QTest::qWaitFor(
            [&] {
                return dynamic_cast<ui::TabBarController*>(window()->rootViewController().get()) &&
                       window()->rootViewController() != screen;
            },
            uitest::kEventWaitMs);
        uitest::settle();
        QStringList told;
        for (const auto& e : ui::ProgressHUD::history())
            told << e.text;
        EXPECT_EQ(server.requestsFor("Public", "changePasswordjk").size(), 1u);
        EXPECT_TRUE(told.contains(QStringLiteral("修改成功，重新登入！"))) << told.join(" | ").toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("网络连接失败，请稍后重试"))) << told.join(" | ").toStdString();
        EXPECT_TRUE(entered) << "no sign-in again followed the change";
        const auto login = server.requestsFor("Public", "dologinjk");
        EXPECT_EQ(login.size(), 1u);
        if (!login.empty()) {
            EXPECT_EQ(login[0].json.toObject().value("password").toString(), "newpass1");
        }
    }
}

// Back clicked on the password screen's bar just as the sign-in with the new password
// enters the app: the click was made on the screen that goes, so nothing in the shell
// that comes acts on it. The same click once the shell shows opens what lies there (the
// news tab's city chooser), so the spot is not an empty one.
TEST_F(RealDisplayTest, BackClickedAsTheAppIsEnteredActsOnNothingInTheShell)
{
    auto root = open(std::make_shared<ui::ViewController>());
    auto* nav = root->navigationController();
    ASSERT_TRUE(nav);
    nav->pushViewController(std::make_shared<ChangePasswordViewController>(ChatViewsKit::shared().shared_from_this()),
                            false);
    uitest::settle();
    ui::Button* back = uitest::findButton(nav->navigationBar(), QStringLiteral("‹ 返回"));
    ASSERT_TRUE(back);
    const QPoint at = back->mapToGlobal(back->rect().center());
    ASSERT_FALSE(ui::webViewStartsEngine()) << "the shell would wait for the engine";
    uitest::HandAnimationClock clock;
    ui::Animation::setInstant(false);
    struct Restore {
        ~Restore()
        {
            ui::Animation::setInstant(true);
            ui::ProgressHUD::dismiss();
        }
    } restore;
    auto chooserShows = [this] {
        auto* tabs = dynamic_cast<ui::TabBarController*>(window()->rootViewController().get());
        auto* stack = tabs ? dynamic_cast<ui::NavigationController*>(tabs->selectedViewController().get()) : nullptr;
        return stack && std::dynamic_pointer_cast<ZiXunCityLocationViewController>(stack->topViewController());
    };
    // Made before the root changes, in the app only after.
    queueClickAt(at);
    accountform::enterApp(account::Step::begin());
    ASSERT_NE(window()->rootViewController().get(), nav);
    roundTrip();
    clock.advanceBy(1000);
    uitest::settle();
    EXPECT_FALSE(chooserShows()) << "the back clicked on the password screen opened the city chooser";
    queueClickAt(at);
    roundTrip();
    clock.advanceBy(1000);
    uitest::settle();
    EXPECT_TRUE(chooserShows()) << "nothing of the shell lies where the back was";
}

// A click made on the screen that goes just as the person is signed out: nothing of the
// account screen that comes acts on it. Once that screen shows, its first field has the
// keyboard and the same click opens what the link lying there leads to, so the spot is
// not an empty one.
TEST_F(RealDisplayTest, ClickedAsTheAccountIsSignedOutActsOnNothingOnTheAccountScreen)
{
    const struct {
        const char* name;
        std::function<void()> signOut;
        std::function<ui::TextField*(ui::Window*)> firstField;
        const char* typed;  // in the first field once "9" is typed
        // The link the click lands on, and whether what it opens shows.
        std::function<ui::View*(ui::Window*)> link;
        std::function<bool(ui::ViewController*)> opened;
    } rows[] = {
        {"signed out to registration", [] { mine::logoutCurrentAccount(ChatViewsKit::shared()); },
         [](ui::Window* w) -> ui::TextField* {
             auto* registration = dynamic_cast<RegisnViewController*>(w->rootViewController().get());
             return registration ? registration->phoneField() : nullptr;
         },
         "9", [](ui::Window* w) -> ui::View* { return uitest::findButton(w, QStringLiteral("已有账号？去登录")); },
         [](ui::ViewController* shown) { return dynamic_cast<LoginViewController*>(shown) != nullptr; }},
        {"signed out to login", [] { mine::signOutToLogin(ChatViewsKit::shared(), QStringLiteral("138")); },
         [](ui::Window* w) -> ui::TextField* {
             auto* login = uitest::visibleControllerAs<LoginViewController>(w);
             return login ? login->phoneField() : nullptr;
         },
         "1389",
         [](ui::Window* w) -> ui::View* {
             auto* login = uitest::visibleControllerAs<LoginViewController>(w);
             return login ? login->forgetBtn() : nullptr;
         },
         [](ui::ViewController* shown) { return dynamic_cast<ForgetViewController*>(shown) != nullptr; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Where the link lies once the account screen shows.
        open(std::make_shared<ui::ViewController>());
        row.signOut();
        uitest::settle();
        ui::View* link = row.link(window());
        ASSERT_TRUE(link);
        const QPoint at = link->mapToGlobal(link->rect().center());
        open(std::make_shared<ui::ViewController>());

        uitest::HandAnimationClock clock;
        ui::Animation::setInstant(false);
        struct Restore {
            ~Restore()
            {
                ui::Animation::setInstant(true);
                if (ui::View* editing = ui::View::currentFirstResponder())
                    editing->resignFirstResponder();
            }
        } restore;
        // Made before the root changes, in the app only after.
        queueClickAt(at);
        row.signOut();
        roundTrip();
        clock.advanceBy(1000);
        uitest::settle();
        if (row.opened(uitest::visibleController(window()))) {
            ADD_FAILURE() << "the click made before the sign-out acted on the account screen";
            continue;
        }

        ui::TextField* field = row.firstField(window());
        ASSERT_TRUE(field);
        typeKeys(QStringLiteral("9"));
        EXPECT_TRUE(waitForText(field, QString::fromUtf8(row.typed))) << field->text().toStdString();
        queueClickAt(at);
        roundTrip();
        clock.advanceBy(1000);
        uitest::settle();
        EXPECT_TRUE(row.opened(uitest::visibleController(window())))
            << "nothing of the account screen lies where the click was";
    }
}

TEST_F(RealDisplayTest, WindowKeepsThePhoneScreenSizeAndIsTitled)
{
    ui::Window* w = window();
    EXPECT_EQ(w->windowTitle(), QGuiApplication::applicationDisplayName());
    EXPECT_FALSE(w->windowTitle().isEmpty());
    EXPECT_EQ(w->minimumSize(), QSize(375, 667));
    EXPECT_EQ(w->maximumSize(), QSize(375, 667));
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    // The desktop forces another size on it (no window manager here holds the hints).
    XResizeWindow(display, w->winId(), 600, 800);
    XFlush(display);
    roundTrip();  // the new size has come in
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->QWidget::size() == QSize(375, 667); }, uitest::kEventWaitMs))
        << w->QWidget::width() << "x" << w->QWidget::height();
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(display, w->winId(), &attrs));
    EXPECT_EQ(attrs.width, 375);
    EXPECT_EQ(attrs.height, 667);
}

struct Screen {
    const char* name;
    std::function<ui::TextField*(RealDisplayTest*)> open;
    const char* expected;  // after typing "12345"
};

void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }

class EachAccountScreen : public RealDisplayTest, public ::testing::WithParamInterface<Screen> {
public:
    using RealDisplayTest::open;
};

TEST_P(EachAccountScreen, FirstFieldTakesKeysWithoutAClick)
{
    ui::TextField* field = GetParam().open(this);
    ASSERT_TRUE(field);
    typeKeys(QStringLiteral("12345"));
    EXPECT_TRUE(waitForText(field, QString::fromUtf8(GetParam().expected)))
        << GetParam().name << ": " << field->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Account, EachAccountScreen,
    ::testing::Values(
        Screen{
            "sign-up",
            [](RealDisplayTest* t) {
                return static_cast<EachAccountScreen*>(t)->open(std::make_shared<RegisnViewController>())->phoneField();
            },
            "12345"},
        Screen{
            "login",
            [](RealDisplayTest* t) {
                return static_cast<EachAccountScreen*>(t)->open(std::make_shared<LoginViewController>())->phoneField();
            },
            "12345"},
        Screen{"sign-up code",
               [](RealDisplayTest* t) {
                   auto vc = std::make_shared<YanZhengViewController>();
                   vc->setPhoneString(QStringLiteral("13800000000"));
                   return static_cast<EachAccountScreen*>(t)->open(vc)->verifyField();
               },
               "12345"},
        Screen{"forgot password",
               [](RealDisplayTest* t) {
                   auto vc = std::make_shared<ForgetViewController>();
                   vc->setPhoneString(QStringLiteral("138"));
                   return static_cast<EachAccountScreen*>(t)->open(vc)->phoneField();
               },
               "13812345"},
        Screen{"reset password",
               [](RealDisplayTest* t) {
                   return static_cast<EachAccountScreen*>(t)
                       ->open(std::make_shared<GetBackPasswordViewController>())
                       ->pwdField();
               },
               "12345"}),
    [](const ::testing::TestParamInfo<Screen>& info) {
        std::string n = info.param.name;
        for (char& c : n)
            if (c == ' ' || c == '-')
                c = '_';
        return n;
    });

// The shared test main runs on the platform the environment names (xcb here).
const farmlink::test::BeforeApplication openDisplay([] {
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::printf("SKIPPED: no X display to run on (DISPLAY=%s)\n", qgetenv("DISPLAY").constData());
        std::fflush(stdout);
        std::_Exit(77);
    }
    if (qgetenv("QT_QPA_PLATFORM") != "xcb")
        qputenv("QT_QPA_PLATFORM", "xcb");
});

}  // namespace
