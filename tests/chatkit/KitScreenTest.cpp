// The kit's conversation screen over the fake engine: history pages, sending,
// receipts, typing title, drafts.

#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitConversationSettings.h"
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Audio.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "tests/chatkit/KitFixture.h"
#include "tests/support/ui/Ink.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QWindow>

namespace {

using KitScreenTest = KitTest;

std::shared_ptr<ChatViewsKitConversationScreen> open(KitScreenTest& t, int type, const QString& target,
                                                     std::shared_ptr<ui::NavigationController>* nav)
{
    // The screen comes from ChatViewsKit::shared(), so every test that opens through here runs
    // over the fixture's process-wide kit and engine; the last test builds its screen from a
    // second kit instead.
    auto screen = ChatViewsKit::shared().makeConversationScreen(type, target);
    screen->setTitle(QStringLiteral("老李"));
    *nav = t.showNav(screen);
    // The navigation controller is handed back through the out-parameter, so the caller holds it;
    // reusing the same variable in a later call replaces the earlier controller, and tests reset
    // it to close the chat.
    return screen;
}

// Three pages are checked in order: 20 shown on open with more to come, 40 after one pull, and 45
// after two with nothing older left.
TEST_F(KitScreenTest, HistoryComesTwentyAtATimeOnPullDown)
{
    // Directions alternate with i % 2 and sentTime is 1000 + i, so the final loop can check the
    // order row by row against i.
    for (int i = 0; i < 45; ++i)
        engine->store(1, "10000002", QString::number(i), i % 2, 1000 + i);
    std::shared_ptr<ui::NavigationController> nav;
    auto screen = open(*this, 1, "10000002", &nav);
    // Each pair is the count and the hasOlderMessages value expected before that round's pull.
    const std::pair<int, bool> pages[] = {{20, true}, {40, true}, {45, false}};
    for (const auto& [count, more] : pages) {
        EXPECT_EQ(screen->messages().size(), count);
        EXPECT_EQ(screen->hasOlderMessages(), more) << count;
        // The pull is asserted on every round, including the last where nothing older remains, so
        // the gesture itself must still succeed then.
        EXPECT_TRUE(uitest::pullToRefresh(screen->conversationMessageTableView()));
        uitest::settle();
    }
    EXPECT_EQ(screen->messages().size(), 45);
    // The check walks all 45 rows, so a page put in the wrong place, or a message shown twice,
    // fails at the first row whose time is not 1000 + i.
    for (int i = 0; i < 45; ++i)
        ASSERT_EQ(screen->messages()[i]->sentTime, 1000 + i) << "oldest first, none twice";
}

TEST_F(KitScreenTest, AnOlderPageGoesAboveWhatIsShownAndLeavesItWhereItWas)
{
    // Rows of different heights, so that a wrong shift shows.
    for (int i = 0; i < 45; ++i)
        engine->store(1, "10000002",
                      QString(i % 3 ? "短" : "一句要折成好几行的话，说的是地里的玉米").repeated(1 + i % 4), i % 2,
                      1000 + i * 600000);
    std::shared_ptr<ui::NavigationController> nav;
    auto screen = open(*this, 1, "10000002", &nav);
    auto* table = screen->conversationMessageTableView();
    // Two start offsets: the very top of the content and 40 points down. The kept position must
    // hold whether or not the list was already scrolled.
    for (const double start : {0.0, 40.0}) {
        table->setContentOffset(ui::Point(0, start));
        uitest::settle();
        // The first message's id and its row's distance from the visible top are recorded before
        // the load, to be compared after it.
        const qint64 first = screen->messages().first()->messageId;
        const double onScreen = table->rectForRowAtIndexPath(ui::IndexPath(0, 0)).y - table->contentOffset().y;
        const int before = int(screen->messages().size());
        screen->loadOlderMessages();
        uitest::settle();
        ASSERT_GT(screen->messages().size(), before);
        int row = 0;
        // The scan finds where the former first row went. It relies on that message still being in
        // the list, and the ASSERT_GT above makes sure new rows came.
        while (screen->messages()[row]->messageId != first)
            ++row;
        // The former first row's index must equal the number of messages added. For example, with
        // 20 shown and 40 after the load, it must now be row 20.
        EXPECT_EQ(row, screen->messages().size() - before) << "the older page goes above";
        // The row's distance from the visible top must match the earlier value within half a
        // point. The content offset has to move by exactly the height inserted above it.
        EXPECT_NEAR(table->rectForRowAtIndexPath(ui::IndexPath(0, row)).y - table->contentOffset().y, onScreen, 0.5)
            << "from offset " << start << ": the row that was first stays where the user saw it";
    }
}

TEST_F(KitScreenTest, AMessageReplacedByALongerOneIsLaidOutAgain)
{
    // store returns the stored message, so its id and fields can be copied into the longer
    // version.
    auto short_ = engine->store(1, "10000002", QStringLiteral("好"), true, 1000);
    std::shared_ptr<ui::NavigationController> nav;
    auto screen = open(*this, 1, "10000002", &nav);
    auto* table = screen->conversationMessageTableView();
    const double shortH = table->rectForRowAtIndexPath(ui::IndexPath(0, 0)).height;
    // The same message, its words now long (as a resent or edited copy arrives).
    auto long_ = std::make_shared<ZVMessage>(*short_);
    long_->content = ZVTextMessage::messageWithContent(QStringLiteral("这句话很长，").repeated(30));
    // The engine's first entry for this conversation is overwritten directly, so a reread finds
    // the long copy under the same id.
    engine->messages[FakeChatEngine::key(1, "10000002")][0] = long_;
    // The recall notification for the message id is what makes the screen take the message again.
    // The row must then be measured anew, more than 40 points taller.
    pf::NotificationCenter::defaultCenter().postNotificationName(ChatViewsKit::kRecallNotification, {},
                                                                 QVariantMap{{"messageId", short_->messageId}});
    uitest::settle();
    EXPECT_GT(table->rectForRowAtIndexPath(ui::IndexPath(0, 0)).height, shortH + 40);
}

// A text bubble draws the lines its row was measured with: the text is laid out once,
// however often the bubble is painted, for words and for emoji alike.
TEST_F(KitScreenTest, ABubbleDrawsTheLinesItsRowMeasured)
{
    // One mixed Chinese and Latin line, and 600 emoji built from a repeated pair, so both word
    // wrapping and emoji wrapping are covered.
    const QString texts[] = {QStringLiteral("这几天地里玉米螟又多了 wheat "), QStringLiteral("🌾🌽").repeated(300)};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        // The engine's messages are cleared between texts, so row 0 always holds the text under
        // test.
        engine->messages.clear();
        engine->store(1, "10000002", text, true, 1000);
        std::shared_ptr<ui::NavigationController> nav;
        auto screen = open(*this, 1, "10000002", &nav);
        auto* table = screen->conversationMessageTableView();
        table->layoutIfNeeded();
        auto* cell = dynamic_cast<ChatViewsKitMessageCell*>(table->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
        ASSERT_NE(cell, nullptr);
        const ui::TextLayoutPtr drawn = cell->contentLabel()->textLayout();
        ASSERT_NE(drawn, nullptr) << "the label lays the text out again";
        EXPECT_EQ(drawn->text(), text);
        // The label's cached layout must be valid for the label's current width. Otherwise the
        // lines drawn would differ from the lines measured.
        EXPECT_TRUE(drawn->serves(cell->contentLabel()->width())) << "drawn at a width it was not laid out for";
        // textLayoutCount is a global counter of layouts made. Three renders of the bubble must
        // leave it unchanged.
        const int before = ui::detail::textLayoutCount.load();
        for (int i = 0; i < 3; ++i)
            ui::renderImage(cell->bubbleView());
        EXPECT_EQ(ui::detail::textLayoutCount.load(), before) << "a repaint laid text out";
        // The screen is closed before the next text, so the next open measures from scratch.
        nav.reset();
        screen.reset();
        uitest::settle();
    }
}

TEST_F(KitScreenTest, SendingShowsTheSpinnerThenSentOrTheFailedMarkWhichResends)
{
    std::shared_ptr<ui::NavigationController> nav;
    auto screen = open(*this, 1, "10000002", &nav);
    // An empty text and one of only spaces and a newline are both tapped; neither may reach the
    // engine's send log.
    for (const QString& blank : {QString(), QStringLiteral("   \n ")}) {
        screen->inputTextView()->setText(blank);
        uitest::tap(screen->sendButton());
    }
    EXPECT_TRUE(engine->logged("send").isEmpty()) << "blank text is not sent";
    screen->inputTextView()->setText(QString());

    uitest::type(screen->inputTextView(), QStringLiteral("第一条"));
    // The input empties and the row appears as soon as the tap returns, before any settle.
    ASSERT_TRUE(uitest::tap(screen->sendButton()));
    EXPECT_EQ(screen->inputTextView()->text(), "");
    ASSERT_EQ(screen->messages().size(), 1);
    uitest::settle();
    // The cell is looked up from the table on every call rather than kept, since rows are reloaded
    // between the checks.
    auto cell = [&](int row) {
        return dynamic_cast<ChatViewsKitMessageCell*>(
            screen->conversationMessageTableView()->cellForRowAtIndexPath(ui::IndexPath(0, row)));
    };
    EXPECT_FALSE(cell(0)->spinnerView()->isHidden());
    // answerSend(true) ends the pending send successfully: the spinner hides and no failed mark
    // shows.
    engine->answerSend(true);
    uitest::settle();
    EXPECT_TRUE(cell(0)->spinnerView()->isHidden());
    EXPECT_TRUE(cell(0)->failedButton()->isHidden());

    uitest::type(screen->inputTextView(), QStringLiteral("第二条"));
    uitest::tap(screen->sendButton());
    // answerSend(false) fails the second send, so row 1 shows its failed mark.
    engine->answerSend(false);
    uitest::settle();
    ASSERT_FALSE(cell(1)->failedButton()->isHidden());
    const qint64 failedId = screen->messages()[1]->messageId;
    // Tapping the mark deletes the failed message and sends its text again. The log then holds the
    // second text twice, one delete for the failed id, and still two rows, the last one Sending.
    ASSERT_TRUE(uitest::tap(cell(1)->failedButton()));
    EXPECT_EQ(engine->logged("send"), (QStringList{"send 第一条", "send 第二条", "send 第二条"}));
    EXPECT_EQ(engine->logged("delete"), QStringList{QString("delete %1").arg(failedId)});
    ASSERT_EQ(screen->messages().size(), 2) << "the failed row makes way for the new send";
    EXPECT_EQ(screen->messages()[1]->sentStatus, ZVSentStatus::Sending);
}

// A portrait, or a failed message's "!", held while the person's own send is answered: the
// table reloads under it with the same messages, so the press stays and acts for its own row
// (the portrait's sender's page, the failed message sent again), by the mouse or a finger.
TEST_F(KitScreenTest, APortraitOrFailedMarkHeldWhileASendIsAnsweredActsForItsOwnRow)
{
    // Portraits records each portrait tap instead of opening a page, so the test can see which
    // sender a press acted for.
    class Portraits : public ChatViewsKitConversationScreen {
    public:
        using ChatViewsKitConversationScreen::ChatViewsKitConversationScreen;
        void didTapCellPortrait(const QString& userId) override { tapped << userId; }
        QStringList tapped;
    };
    // Six received group messages, each from its own sender id: "1000001" followed by i, for
    // example 10000013 for i = 3.
    for (int i = 0; i < 6; ++i)
        engine->store(ZVConversationType::Group, "g-1", QStringLiteral("第%1条").arg(i), true, 1000 + i)->senderUserId =
            QStringLiteral("1000001%1").arg(i);
    // Built directly over the fixture's kit rather than through makeConversationScreen, so the
    // override of didTapCellPortrait is used.
    auto screen = std::make_shared<Portraits>(kit, ZVConversationType::Group, QStringLiteral("g-1"));
    screen->setTitle(QStringLiteral("种植群"));
    auto nav = showNav(screen);
    ui::TableView* table = screen->conversationMessageTableView();
    auto cellOf = [&](int row) {
        return dynamic_cast<ChatViewsKitMessageCell*>(table->cellForRowAtIndexPath(ui::IndexPath(0, row)));
    };
    // A text that failed, its "!" showing.
    uitest::type(screen->inputTextView(), QStringLiteral("没发出去"));
    ASSERT_TRUE(uitest::tap(screen->sendButton()));
    // This send fails, leaving a row with its "!" that every round below presses or passes over.
    engine->answerSend(false, 1500);
    uitest::settle();
    // The touch device is static, so it is created once and reused by every finger round.
    static QPointingDevice* const finger = QTest::createTouchDevice();
    QWindow* handle = window()->windowHandle();
    // Four rounds: mouse and finger, each pressing a portrait and then a failed mark.
    for (bool byFinger : {false, true}) {
        for (bool portrait : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(byFinger ? "finger" : "mouse", portrait ? "portrait" : "\"!\"")
                             .toStdString());
            screen->tapped.clear();
            engine->log.clear();
            // Another text goes, and its answer comes while the press is held.
            uitest::type(screen->inputTextView(), QStringLiteral("收到"));
            // A second send is left unanswered, so its answer can arrive while the button is held.
            ASSERT_TRUE(uitest::tap(screen->sendButton()));
            uitest::settle();
            // The last failed row is found by scanning, because rows shift as each round adds a
            // message.
            int failedRow = -1;
            for (int i = 0; i < screen->messages().size(); ++i)
                if (screen->messages()[i]->sentStatus == ZVSentStatus::Failed)
                    failedRow = i;
            ASSERT_GE(failedRow, 0);
            // The portrait of the lowest message from another shown.
            int otherRow = -1;
            for (int i = 0; i < screen->messages().size(); ++i)
                if (screen->messages()[i]->messageDirection == ZVMessage::Receive)
                    otherRow = i;
            ASSERT_GE(otherRow, 0);
            const QString sender = screen->messages()[otherRow]->senderUserId.value_or(QString());
            ChatViewsKitMessageCell* cell = cellOf(portrait ? otherRow : failedRow);
            ASSERT_TRUE(cell);
            ui::Button* held = portrait ? cell->portraitButton() : cell->failedButton();
            ASSERT_TRUE(held && uitest::isShown(held));
            // The button's centre is mapped into window coordinates, as QTest's mouse and touch
            // events take them.
            const QPoint at = held->mapTo(window(), held->rect().center());
            engine->log.clear();
            if (byFinger)
                QTest::touchEvent(handle, finger).press(0, at, handle);
            else
                QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
            // The pending send is answered between press and release, so the table reloads while
            // the button is held.
            engine->answerSend(true, 2000);
            uitest::settle();
            if (byFinger)
                QTest::touchEvent(handle, finger).release(0, at, handle);
            else
                QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at);
            uitest::settle();
            if (portrait) {
                EXPECT_EQ(screen->tapped, QStringList{sender});
                // A portrait press must report exactly one sender and must send nothing.
                EXPECT_TRUE(engine->log.filter("send").isEmpty()) << engine->log.join(", ").toStdString();
            } else {
                EXPECT_EQ(screen->tapped, QStringList());
                // A press on the "!" must report no portrait and resend the failed text exactly
                // once.
                EXPECT_EQ(engine->log.filter("send"), QStringList{"send 没发出去"}) << "the failed text goes again";
                // It fails again, for the next round.
                ASSERT_FALSE(engine->held.empty());
                engine->answerSend(false, 2500);
                uitest::settle();
            }
        }
    }
}

// Written while the engine connects (a text, a picture, a file, a voice): the row shows as
// being sent and what was written is the engine's at once (the engine keeps it where it
// outlasts the screen and the app); nothing goes again when the connect answers, either
// way, as time passes or as the screen closes.
TEST_F(KitScreenTest, WrittenWhileConnectingGoesToTheEngineAtOnceAndOnce)
{
    // Four ways the connecting state can end: connected, refused, a minute passing, or the screen
    // closing.
    enum Then { Connected, Refused, TimePasses, Closed };
    const std::pair<Then, const char*> endings[] = {
        {Connected, "connected"}, {Refused, "refused"}, {TimePasses, "time passes"}, {Closed, "closed"}};
    // A real file in a temporary directory, so sendFile has something to send; the directory is
    // removed when the test ends.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("种子清单.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("玉米 20 斤");
    }
    using Write = std::function<void(ChatViewsKitConversationScreen&)>;
    // Each row pairs a way of writing with the single line the engine's send log must hold,
    // checked right after writing and again after the ending.
    const struct {
        const char* name;
        QString logged;  // what the engine was asked to send
        Write write;
    } writes[] = {
        {"text", QStringLiteral("send 在吗"),
         [](ChatViewsKitConversationScreen& s) {
             uitest::type(s.inputTextView(), QStringLiteral("在吗"));
             ASSERT_TRUE(uitest::tap(s.sendButton()));
         }},
        {"picture", QStringLiteral("send ZV:ImgMsg"),
         [](ChatViewsKitConversationScreen& s) {
             QImage picture(40, 20, QImage::Format_RGB32);
             picture.fill(Qt::darkGreen);
             // A 40 by 20 picture filled with one colour is enough to produce an image message.
             s.sendPictures({picture}, false);
         }},
        {"file", QStringLiteral("send ZV:FileMsg"), [file](ChatViewsKitConversationScreen& s) { s.sendFile(file); }},
        {"voice", QStringLiteral("send ZV:VcMsg"),
         [](ChatViewsKitConversationScreen& s) { s.sendVoice(pf::makeWave(QByteArray(16000, '\1')), 1); }},
    };
    for (const auto& what : writes)
        for (const auto& [then, name] : endings) {
            SCOPED_TRACE(std::string(what.name) + ", " + name);
            // The fake clock lets clock->advance move time without waiting. It is scoped to each
            // round.
            pf::ScopedFakeClock clock;
            engine->log.clear();
            engine->held.clear();
            engine->messages.clear();
            // The engine is set to Connecting before the screen opens, so the write happens with
            // no connection yet.
            engine->status = ZVConnectionStatus::Connecting;
            std::shared_ptr<ui::NavigationController> nav;
            auto screen = open(*this, 1, "10000002", &nav);
            what.write(*screen);
            uitest::settle();
            // Before any connect answer, the row already shows as Sending and the engine has
            // already been asked to send.
            ASSERT_EQ(screen->messages().size(), 1) << "the row shows at once";
            EXPECT_EQ(screen->messages()[0]->sentStatus, ZVSentStatus::Sending);
            EXPECT_EQ(engine->logged("send"), QStringList{what.logged}) << "the engine's at once";

            // Connected and refused endings both go through kit->onConnectionStatusChanged with
            // the engine's new status.
            if (then == Connected || then == Refused) {
                engine->status =
                    then == Connected ? ZVConnectionStatus::Connected : ZVConnectionStatus::NetworkUnavailable;
                kit->onConnectionStatusChanged(engine->status);
            } else if (then == TimePasses) {
                clock->advance(60 * 1000);
            } else {
                // Showing another controller and dropping both nav and screen closes the chat
                // while its send is still pending.
                show(std::make_shared<ui::ViewController>());
                nav.reset();
                screen.reset();
            }
            uitest::settle();
            // Whatever the ending, the send log still holds the one line; nothing was resent.
            EXPECT_EQ(engine->logged("send"), QStringList{what.logged}) << "once";
            // With the screen gone there is no row left to check.
            if (!screen)
                continue;
            ASSERT_EQ(screen->messages().size(), 1);
            // The row carries a positive id, so the engine registered the message.
            EXPECT_GT(screen->messages()[0]->messageId, 0);
            // Only the connected round answers with success. The others fail, and the row must
            // stay, marked Failed.
            engine->answerSend(then == Connected);
            uitest::settle();
            EXPECT_EQ(screen->messages()[0]->sentStatus, then == Connected ? ZVSentStatus::Sent : ZVSentStatus::Failed)
                << "sent, or failed with its row kept";
            // Another controller replaces the chat before the next round.
            show(std::make_shared<ui::ViewController>());
        }
    // Later tests expect a connected engine, so the status is put back.
    engine->status = ZVConnectionStatus::Connected;
}

TEST_F(KitScreenTest, OpeningSendsOneReceiptInAPrivateChatAndNoneInAGroup)
{
    // The private chat holds two received messages and one own; the group holds one received
    // message.
    engine->store(1, "10000002", "早", true, 1000);
    engine->store(1, "10000002", "在吗", true, 2000);
    engine->store(1, "10000002", "我的", false, 3000);
    engine->store(3, "g1", "群消息", true, 1000);
    std::shared_ptr<ui::NavigationController> nav;
    open(*this, 1, "10000002", &nav);
    // The receipt carries 2000, the time of the newest received message, not 3000, which is the
    // person's own.
    EXPECT_EQ(engine->logged("receipt"), QStringList{"receipt 1/10000002 2000"}) << "the newest received message";
    EXPECT_EQ(engine->logged("read"), QStringList{"read 1/10000002"});
    engine->log.clear();
    // Opening the group replaces the earlier navigation controller. A group open logs a read but
    // no receipt.
    open(*this, 3, "g1", &nav);
    EXPECT_TRUE(engine->logged("receipt").isEmpty());
    EXPECT_EQ(engine->logged("read"), QStringList{"read 3/g1"});
}

TEST_F(KitScreenTest, ReadShowsUnderOwnMessagesThePeerReadAndTypingShowsAsTitle)
{
    // Both messages are the person's own, sent at 1000 and 5000; a third own message sits in
    // another conversation.
    engine->store(1, "10000002", "早", false, 1000);
    engine->store(1, "10000002", "晚", false, 5000);
    engine->store(1, "10000003", "别人的", false, 1000);
    std::shared_ptr<ui::NavigationController> nav;
    auto screen = open(*this, 1, "10000002", &nav);
    EXPECT_FALSE(uitest::findLabel(screen->view(), "已读"));
    auto& center = pf::NotificationCenter::defaultCenter();
    // A receipt for another target must leave this screen without any read mark.
    center.postNotificationName(ChatViewsKit::kReadReceiptNotification, {},
                                {{"type", 1}, {"targetId", "10000003"}, {"time", 9000}});
    uitest::settle();
    EXPECT_FALSE(uitest::findLabel(screen->view(), "已读")) << "another conversation's receipt";
    // A receipt up to time 1000 marks the message sent at 1000 Read and leaves the one sent at
    // 5000 Sent.
    center.postNotificationName(ChatViewsKit::kReadReceiptNotification, {},
                                {{"type", 1}, {"targetId", "10000002"}, {"time", 1000}});
    uitest::settle();
    EXPECT_EQ(screen->messages()[0]->sentStatus, ZVSentStatus::Read);
    EXPECT_EQ(screen->messages()[1]->sentStatus, ZVSentStatus::Sent) << "sent after the time the peer read up to";
    EXPECT_TRUE(uitest::findLabel(screen->view(), "已读"));

    // The typing notice changes the title at once, with no settle needed.
    center.postNotificationName(ChatViewsKit::kTypingNotification, {},
                                {{"type", 1}, {"targetId", "10000002"}, {"typing", true}});
    EXPECT_EQ(screen->title(), "对方正在输入...");
    // A title set while the peer types is kept back and shown only when the typing notice ends.
    screen->setTitle("老李（果园）");
    EXPECT_EQ(screen->title(), "对方正在输入...") << "a new title waits for the typing to end";
    center.postNotificationName(ChatViewsKit::kTypingNotification, {},
                                {{"type", 1}, {"targetId", "10000002"}, {"typing", false}});
    EXPECT_EQ(screen->title(), "老李（果园）");

    // Typing into the input logs exactly one typing signal for this conversation.
    uitest::type(screen->inputTextView(), "好");
    EXPECT_EQ(engine->logged("typing"), QStringList{"typing 1/10000002"});
}

// A contact notice arriving shows as a grey notice in words; kinds that are never stored
// (commands, receipts) show nothing at all.
TEST_F(KitScreenTest, AContactNoticeReadsAsANoticeAndCommandsShowNothing)
{
    std::shared_ptr<ui::NavigationController> nav;
    auto screen = open(*this, 1, "10000003", &nav);
    // receive builds an inbound message with a fresh id from nextId and feeds it straight to
    // kit->onReceived, bypassing the engine's store.
    auto receive = [&](std::shared_ptr<ZVMessageContent> content) {
        auto m = std::make_shared<ZVMessage>(1, QString("10000003"), ZVMessage::Receive, engine->nextId++, content);
        m->objectName = content->objectName();
        m->senderUserId = QString("10000003");
        kit->onReceived(m, 0, {});
        uitest::settle();
    };
    // A command and a read receipt arrive first; the screen must still have no rows after both.
    receive(ZVCommandMessage::messageWithName(QStringLiteral("sync"), QStringLiteral("{}")));
    receive(ZVReadReceiptMessage::notificationWithLastMessageSendTime(5));
    EXPECT_TRUE(screen->messages().isEmpty());
    // The contact notice has operation "Request" and no extra field. It becomes the only row.
    receive(ZVContactNotificationMessage::notificationWithOperation(QStringLiteral("Request"),
                                                                    QStringLiteral("10000003"), QStringLiteral("me"),
                                                                    QStringLiteral("你好"), std::nullopt));
    ASSERT_EQ(screen->messages().size(), 1);
    auto* cell = dynamic_cast<ChatViewsKitMessageCell*>(
        screen->conversationMessageTableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    ASSERT_TRUE(cell);
    // The row shows its notice label, with the bubble hidden.
    EXPECT_FALSE(cell->noticeLabel()->isHidden());
    EXPECT_TRUE(cell->bubbleView()->isHidden());
    // The notice text is built from the source user id and the message carried.
    EXPECT_EQ(cell->noticeLabel()->text(), "10000003 请求添加你为好友：你好");
}

// The emoji board: emoji go in at the cursor, the delete key takes one back whole, the
// pages turn, and 发送 sends what the input holds.
TEST_F(KitScreenTest, EmojiBoardInsertsAtTheCursorDeletesAndSends)
{
    std::shared_ptr<ui::NavigationController> nav;
    auto screen = open(*this, 1, "10000002", &nav);
    auto* input = screen->inputTextView();
    uitest::type(input, "好天气");
    // The cursor sits after the first character, so insertion at the cursor can be told from
    // appending.
    input->setCursorPosition(1);
    ASSERT_TRUE(uitest::tap(screen->emojiButton()));
    auto* board = screen->emojiBoard();
    ASSERT_FALSE(board->isHidden());
    // The board replaces the on-screen keyboard, yet the input stays first responder, so key
    // presses still reach it.
    EXPECT_FALSE(ui::Keyboard::isVisible()) << "the board stands in for the on-screen keyboard";
    EXPECT_TRUE(input->isFirstResponder()) << "a keyboard's keys still go to the input";
    EXPECT_LE(screen->inputBar()->frame().maxY(), board->y());
    // The typing log is counted before the emoji, so exactly one more entry can be required.
    const auto typed = engine->logged("typing").size();
    ASSERT_TRUE(uitest::tap(board->emojiButton(0)));
    // The emoji lands at the cursor, between the first and second characters.
    EXPECT_EQ(input->text(), "好😀天气");
    EXPECT_EQ(engine->logged("typing").size(), typed + 1) << "an emoji is typing too";

    ASSERT_GE(ChatViewsKitEmojiBoard::pageCount(), 2);
    ASSERT_TRUE(uitest::tap(board->pageDot(1)));
    EXPECT_EQ(board->page(), 1);
    // The second page starts at index kPerPage of the emoji list, so its first button must show
    // that emoji.
    const QString second = ChatViewsKitEmojiBoard::emojis()[ChatViewsKitEmojiBoard::kPerPage];
    EXPECT_EQ(uitest::textOf(board->emojiButton(0)), second);
    ASSERT_TRUE(uitest::tap(board->emojiButton(0)));
    EXPECT_EQ(input->text(), "好😀" + second + "天气");
    // The delete key removes the emoji just inserted, whole even where it takes more than one
    // UTF-16 unit.
    ASSERT_TRUE(uitest::tap(board->deleteButton()));
    EXPECT_EQ(input->text(), "好😀天气") << "one emoji, not half of one";
    shoot(window(), "kit_emoji_board");

    // The plug-in board and the emoji board take turns.
    ASSERT_TRUE(uitest::tap(screen->plusButton()));
    EXPECT_TRUE(board->isHidden());
    ASSERT_TRUE(uitest::tap(screen->emojiButton()));
    EXPECT_TRUE(screen->pluginBoard()->isHidden());

    // The board's own send button sends what the input holds and empties it.
    ASSERT_TRUE(uitest::tap(board->sendButton()));
    EXPECT_EQ(engine->logged("send"), QStringList{"send 好😀天气"});
    EXPECT_TRUE(input->text().isEmpty());
    // Delete on an empty input leaves it empty, with no error.
    ASSERT_TRUE(uitest::tap(board->deleteButton()));
    EXPECT_TRUE(input->text().isEmpty()) << "nothing to delete";

    // A keyboard's keys go where the window's keys go: into the input, the board still open.
    ASSERT_FALSE(board->isHidden());
    // The key event goes to whatever widget has focus, as a real keyboard's would, and must land
    // in the input with the board still shown.
    QWidget* keys = QApplication::focusWidget();
    ASSERT_TRUE(keys);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(keys, &key);
    EXPECT_EQ(input->text(), "a");
    EXPECT_FALSE(board->isHidden());
    // Closed, the board gives the on-screen keyboard back.
    ASSERT_TRUE(uitest::tap(screen->emojiButton()));
    EXPECT_TRUE(board->isHidden());
    EXPECT_TRUE(ui::Keyboard::isVisible());
    EXPECT_TRUE(input->isFirstResponder());
}

// Whichever board is open, it stands in for the on-screen keyboard only: the keys a
// keyboard types go into the input, as they do with no board.
TEST_F(KitScreenTest, KeysTypedWithABoardOpenGoToTheInput)
{
    // Each row names a board, the button that toggles it, and the view that must show while it is
    // open.
    const struct {
        const char* board;
        std::function<ui::Button*(ChatViewsKitConversationScreen&)> button;
        std::function<ui::View*(ChatViewsKitConversationScreen&)> shown;
    } rows[] = {
        {"the emoji board", [](auto& s) { return s.emojiButton(); }, [](auto& s) { return s.emojiBoard(); }},
        {"the + board", [](auto& s) { return s.plusButton(); }, [](auto& s) { return s.pluginBoard(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.board);
        std::shared_ptr<ui::NavigationController> nav;
        // Each row opens its own screen, replacing the previous navigation controller.
        auto screen = open(*this, 1, "10000002", &nav);
        auto* input = screen->inputTextView();
        input->setText(QString());
        ASSERT_TRUE(uitest::tap(row.button(*screen)));
        ASSERT_TRUE(uitest::isShown(row.shown(*screen)));
        EXPECT_FALSE(ui::Keyboard::isVisible()) << "the board stands in for the on-screen keyboard";
        EXPECT_TRUE(input->isFirstResponder());
        // Qt's letter key codes run in alphabet order, so Key_A plus the offset of the letter
        // gives Key_B for "b".
        for (const char* key : {"a", "b"}) {
            // The focused widget is read again for every key, so a change of focus after the first
            // key is caught.
            QWidget* keys = QApplication::focusWidget();
            ASSERT_TRUE(keys) << "a key typed now goes nowhere";
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (key[0] - 'a'), Qt::NoModifier, QString::fromLatin1(key));
            QApplication::sendEvent(keys, &press);
        }
        EXPECT_EQ(input->text(), "ab");
        EXPECT_TRUE(uitest::isShown(row.shown(*screen))) << "typing leaves the board open";
        // Closed, the board gives the on-screen keyboard back.
        ASSERT_TRUE(uitest::tap(row.button(*screen)));
        EXPECT_FALSE(uitest::isShown(row.shown(*screen)));
        EXPECT_TRUE(ui::Keyboard::isVisible());
        EXPECT_TRUE(input->isFirstResponder());
        input->setText(QString());
    }
}

// The input's return key sends, as a phone's send key does; Shift+Return breaks the line.
// A return that reaches the input while an input method composes (one that passes the
// key on) commits the composition and sends nothing: the next return sends it all. A
// text of nothing a reader sees is not sent, as a blank one is not.
// A one-line text sits in the middle of the input, not against its top.
TEST_F(KitScreenTest, TheReturnKeySendsAndShiftReturnBreaksTheLine)
{
    // A row gives the typed text, an uncommitted composition, the key and modifiers, what that
    // first key sends, what the input keeps, and what a second plain return sends.
    const struct {
        const char* what;
        QString typed;
        QString composing;  // shown by the input method, not committed
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList sent;
        QString left;
        QStringList sentByNextReturn;
    } rows[] = {
        {"return sends", "你好", "", Qt::Key_Return, Qt::NoModifier, {"send 你好"}, "", {}},
        {"the keypad's enter sends", "好", "", Qt::Key_Enter, Qt::KeypadModifier, {"send 好"}, "", {}},
        {"a blank text is not sent, nor broken", "  ", "", Qt::Key_Return, Qt::NoModifier, {}, "  ", {}},
        {"shift+return breaks the line", "第一行", "", Qt::Key_Return, Qt::ShiftModifier, {}, "第一行\n", {}},
        {"return during a composition commits it",
         "你好",
         "nong",
         Qt::Key_Return,
         Qt::NoModifier,
         {},
         "你好nong",
         {"send 你好nong"}},
        {"shift+return during a composition commits it",
         "你好",
         "nong",
         Qt::Key_Return,
         Qt::ShiftModifier,
         {},
         "你好nong",
         {"send 你好nong"}},
        {"a zero-width space is not sent", "\u200B", "", Qt::Key_Return, Qt::NoModifier, {}, "\u200B", {}},
        {"joiners and a variation selector are not sent",
         "\u200D \u2060\uFE0F",
         "",
         Qt::Key_Return,
         Qt::NoModifier,
         {},
         "\u200D \u2060\uFE0F",
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::shared_ptr<ui::NavigationController> nav;
        auto screen = open(*this, 1, "10000002", &nav);
        auto* input = screen->inputTextView();
        input->setText(QString());
        engine->log.clear();
        uitest::type(input, row.typed);
        ASSERT_TRUE(input->isFirstResponder());
        QWidget* keys = QApplication::focusWidget();
        ASSERT_TRUE(keys);
        // A QInputMethodEvent with only a preedit string and no attributes shows a composition
        // without committing it.
        if (!row.composing.isEmpty()) {
            QInputMethodEvent composing(row.composing, {});
            QApplication::sendEvent(keys, &composing);
            ASSERT_EQ(input->text(), row.typed) << "a composition is not the text yet";
        }
        // The press carries "\r" as its text, as a real return key does.
        QKeyEvent press(QEvent::KeyPress, row.key, row.modifiers, QStringLiteral("\r"));
        QApplication::sendEvent(keys, &press);
        EXPECT_EQ(engine->logged("send"), row.sent);
        EXPECT_EQ(input->text(), row.left);
        // Rows with a composition expect the second plain return to send the committed text and
        // empty the input.
        if (!row.sentByNextReturn.isEmpty()) {
            engine->log.clear();
            QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(keys, &again);
            EXPECT_EQ(engine->logged("send"), row.sentByNextReturn);
            EXPECT_EQ(input->text(), "");
        }
        input->setText(QString());
    }

    std::shared_ptr<ui::NavigationController> nav;
    auto screen = open(*this, 1, "10000002", &nav);
    auto* input = screen->inputTextView();
    uitest::type(input, "你好");
    uitest::settle();
    // The cursor rectangle is mapped from the editor's viewport into the input's coordinates. The
    // gaps above and below the line must differ by at most 2 pixels.
    const QRect line = input->editor()->cursorRect();
    const QPoint top = input->editor()->viewport()->mapTo(input, line.topLeft());
    const double above = top.y(), below = input->height() - (top.y() + line.height());
    EXPECT_LE(std::abs(above - below), 2.0) << "above " << above << ", below " << below;
    shoot(window(), "kit_input_one_line");
}

// "发送", and the emoji board's, send what shows: a composition the input method holds
// goes with the rest, nothing of it dropped.
TEST_F(KitScreenTest, TheSendButtonsSendAComposition)
{
    // The same composition check runs for the bar's send button and for the emoji board's.
    for (const bool board : {false, true}) {
        SCOPED_TRACE(board ? "the emoji board's" : "the bar's");
        std::shared_ptr<ui::NavigationController> nav;
        auto screen = open(*this, 1, "10000002", &nav);
        auto* input = screen->inputTextView();
        input->setText(QString());
        engine->log.clear();
        uitest::type(input, "你好");
        if (board) {
            ASSERT_TRUE(uitest::tap(screen->emojiButton()));
        }
        // The composition goes straight to the editor and is not yet part of the input's text.
        QInputMethodEvent composing(QStringLiteral("nong"), {});
        QApplication::sendEvent(input->editor(), &composing);
        ASSERT_EQ(input->text(), "你好");
        ASSERT_TRUE(uitest::tap(board ? screen->emojiBoard()->sendButton() : screen->sendButton()));
        // The tap commits the composition and sends it joined to the typed text, "你好nong".
        EXPECT_EQ(engine->logged("send"), QStringList{"send 你好nong"});
        EXPECT_EQ(input->text(), "");
    }
}

// What the app's font draws of a text decides whether the chat takes it: a text with ink
// (an accent on a space, a spacing mark alone, a format character drawn as a sign) is sent
// and kept as the draft; one without is neither.
TEST_F(KitScreenTest, ATextTheFontDrawsIsSentAndKeptAsTheDraft)
{
    // one turns a single code point into a QString.
    auto one = [](char32_t c) { return QString::fromUcs4(&c, 1); };
    const QString texts[] = {
        QStringLiteral(" ") + one(0x0301),
        one(0x0903),
        one(0x1031),
        one(0x06DD),
        one(0x070F),
        one(0x20DD),
        QStringLiteral(" ") + one(0x20DD),
        QStringLiteral(" "),
        one(0x200D),
        QStringLiteral(" ") + one(0xFE0F),
    };
    for (const QString& text : texts) {
        // Whether a text counts is decided at run time by uitest::inkOf, so the expectation
        // follows the app's font, not a fixed answer per entry.
        const bool draws = uitest::inkOf(text) > 0;
        // The trace names the text by its last code point in hex.
        SCOPED_TRACE(QString::number(text.toUcs4().constLast(), 16).toStdString() +
                     (draws ? " draws" : " draws nothing"));
        engine->drafts.clear();
        engine->log.clear();
        std::shared_ptr<ui::NavigationController> nav;
        auto screen = open(*this, 1, "10000002", &nav);
        screen->inputTextView()->setText(text);
        // Pushing a page over the chat is what saves the draft; popping back must restore the same
        // text in the input.
        nav->pushViewController(std::make_shared<ui::ViewController>(), false);
        uitest::settle();
        // The draft entry exists only when the text draws ink; the send below follows the same
        // rule.
        EXPECT_EQ(engine->drafts.count("1/10000002"), draws ? 1u : 0u) << "the draft";
        nav->popViewControllerAnimated(false);
        uitest::settle();
        ASSERT_EQ(screen->inputTextView()->text(), text);
        uitest::tap(screen->sendButton());
        EXPECT_EQ(engine->logged("send"), draws ? QStringList{"send " + text} : QStringList()) << "the send";
    }
}

TEST_F(KitScreenTest, TheInputIsKeptAsDraftAndComesBack)
{
    std::shared_ptr<ui::NavigationController> nav;
    auto screen = open(*this, 1, "10000002", &nav);
    uitest::type(screen->inputTextView(), "还没想好");
    // Covering the chat saves the draft under the key "type/target", here "1/10000002".
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    uitest::settle();
    EXPECT_EQ(engine->drafts["1/10000002"], "还没想好");
    // A new screen for the same chat fills its input from that draft.
    auto again = open(*this, 1, "10000002", &nav);
    EXPECT_EQ(again->inputTextView()->text(), "还没想好");
    // Emptying the input and covering the chat again removes the draft entry rather than saving an
    // empty one.
    again->inputTextView()->setText(QString());
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    uitest::settle();
    EXPECT_EQ(engine->drafts.count("1/10000002"), 0u) << "an emptied input clears the draft";
}

// The input holds at most what a message carries, however a long text comes: a paste,
// an input method, the emoji board, a draft from the store. A cut says so.
TEST_F(KitScreenTest, TheInputHoldsAtMostWhatAMessageCarries)
{
    const int most = ChatViewsKitConversationScreen::kMaxTextLength;
    // "玉米wheat" is 7 characters. 64 * 1024 / 7 + 1 is 9363 copies, that is 65541 characters, cut
    // to 65536.
    const QString longWord = QString("玉米wheat").repeated(64 * 1024 / 7 + 1).left(64 * 1024);  // 64 KB, no spaces
    // The draft is seeded before the screen opens, so the first cut is the one made when the draft
    // is loaded.
    engine->drafts["1/10000002"] = longWord;
    std::shared_ptr<ui::NavigationController> nav;
    auto screen = open(*this, 1, "10000002", &nav);
    auto* input = screen->inputTextView();
    // characterCount includes the trailing paragraph separator QTextDocument keeps, hence the
    // minus one.
    auto laidOut = [&] { return input->editor()->document()->characterCount() - 1; };
    EXPECT_EQ(input->text(), longWord.left(most)) << "a draft from the store keeps its start";
    EXPECT_LE(laidOut(), most);

    struct Row {
        const char* name;
        std::function<void()> enter;
    };
    // Two more ways text comes in: a paste chosen from the edit menu, and a committed input-method
    // string.
    const Row rows[] = {
        {"a paste from the edit menu",
         [&] {
             ui::Pasteboard::generalPasteboard().setString(longWord);
             ASSERT_TRUE(input->showEditMenu());
             ASSERT_TRUE(ui::EditMenu::shared().chooseItem(QStringLiteral("粘贴")));
         }},
        {"an input method's text",
         [&] {
             QInputMethodEvent commit;
             commit.setCommitString(longWord);
             QApplication::sendEvent(input->editor(), &commit);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from two characters, only most - 2 characters of the long text fit: 2 + (most -
        // 2) = most.
        input->setText("种子");
        ui::ProgressHUD::reset();
        row.enter();
        EXPECT_EQ(input->text(), "种子" + longWord.left(most - 2));
        EXPECT_LE(laidOut(), most);
        EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitConversationScreen::kTextCutText);
    }
    // Full: an emoji from the board goes nowhere and says so; what is held goes out whole.
    ASSERT_TRUE(uitest::tap(screen->emojiButton()));
    ui::ProgressHUD::reset();
    ASSERT_TRUE(uitest::tap(screen->emojiBoard()->emojiButton(0)));
    EXPECT_EQ(input->length(), most);
    EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitConversationScreen::kTextCutText);
    ASSERT_TRUE(uitest::tap(screen->emojiBoard()->sendButton()));
    // The board's send button sends everything held, exactly the two characters plus the kept
    // part.
    EXPECT_EQ(engine->logged("send"), QStringList{"send 种子" + longWord.left(most - 2)});
}

TEST_F(KitScreenTest, LongPressOffersCopyDeleteAndRecallWithinTwoMinutes)
{
    // Times come from the shared clock, so "within two minutes" is measured against the same
    // source.
    const qint64 now = pf::Clock::shared().currentDateTime().toMSecsSinceEpoch();
    // One received message a second old, one own message ten minutes old, and one own message a
    // second old.
    engine->store(1, "10000002", "他的", true, now - 1000);
    engine->store(1, "10000002", "旧的", false, now - 10 * 60 * 1000);
    engine->store(1, "10000002", "新的", false, now - 1000);
    std::shared_ptr<ui::NavigationController> nav;
    auto screen = open(*this, 1, "10000002", &nav);
    auto& menu = ui::EditMenu::shared();
    screen->showMenuForRow(0);
    // A received message offers copy and delete, with no recall.
    EXPECT_EQ(menu.visibleTitles(), (QStringList{"复制", "删除"}));
    screen->showMenuForRow(1);
    // The old own message offers recall, but choosing it logs nothing and shows the two-minute
    // notice.
    EXPECT_EQ(menu.visibleTitles(), (QStringList{"复制", "删除", "撤回"}));
    ASSERT_TRUE(menu.chooseItem("撤回"));
    EXPECT_TRUE(engine->logged("recall").isEmpty());
    EXPECT_EQ(ui::ProgressHUD::lastText(), "只能撤回2分钟内发送的消息");
    // The recent own message's recall reaches the engine once.
    screen->showMenuForRow(2);
    ASSERT_TRUE(menu.chooseItem("撤回"));
    EXPECT_EQ(engine->logged("recall").size(), 1);
    screen->showMenuForRow(0);
    ASSERT_TRUE(menu.chooseItem("复制"));
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "他的");
    screen->showMenuForRow(0);
    // Deleting row 0 leaves the two own messages.
    ASSERT_TRUE(menu.chooseItem("删除"));
    EXPECT_EQ(screen->messages().size(), 2);
}

// Every way the kit deletes: a bubble's 删除, the failed mark (the failed one goes before it
// is sent again), leaving a group (its conversation goes). What the engine deleted goes from
// the screen; what it kept stays as it was, goes on to its end, and the person is told.
TEST_F(KitScreenTest, EveryDeleteTakesOnlyWhatTheEngineDeleted)
{
    enum class Way { Menu, FailedMark, LeaveGroup };
    const struct {
        const char* name;
        Way way;
        // A row gives the way of deleting, whose message it is, its status when the delete comes,
        // whether the engine keeps it, and the notice expected.
        bool own;        // the message is the person's own
        int sentStatus;  // an own message's status when the delete comes
        bool refused;    // the engine keeps it
        QString told;    // the notice, none when it went
    } rows[] = {
        {"删除 on a text being sent, handed over", Way::Menu, true, ZVSentStatus::Sending, true,
         ChatViewsKitConversationScreen::kDeleteRefusedText},
        {"删除 on a text being sent, not handed over yet", Way::Menu, true, ZVSentStatus::Sending, false, {}},
        {"删除 on a sent text", Way::Menu, true, ZVSentStatus::Sent, false, {}},
        {"删除 on a received text the store keeps", Way::Menu, false, 0, true,
         ChatViewsKitConversationScreen::kDeleteFailedText},
        {"the failed mark on a text the engine keeps", Way::FailedMark, true, ZVSentStatus::Failed, true,
         ChatViewsKitConversationScreen::kResendRefusedText},
        {"the failed mark on a text the engine deletes", Way::FailedMark, true, ZVSentStatus::Failed, false, {}},
        {"leaving a group whose conversation the store keeps", Way::LeaveGroup, false, 0, true,
         ChatViewsKitConversationSettings::kConversationKeptText},
        {"leaving a group", Way::LeaveGroup, false, 0, false, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets a new engine and kit, made the shared kit so open() uses them, so no
        // undeletable ids or logs leak between rows.
        engine = std::make_shared<FakeChatEngine>();
        kit = ChatViewsKit::create(engine);
        ChatViewsKit::setShared(kit);
        ui::ProgressHUD::reset();
        if (r.way == Way::LeaveGroup) {
            // The group's conversation comes from the fixture, and refuseRemove decides whether
            // the engine keeps it when the person leaves.
            conversation(3, "group-1", 1000);
            engine->refuseRemove = r.refused;
            auto root = std::make_shared<ui::ViewController>();
            auto nav = showNav(root);
            nav->pushViewController(std::make_shared<ChatViewsKitConversationSettings>(kit, 3, "group-1"), false);
            uitest::settle();
            ASSERT_TRUE(uitest::tapButton("退出群组"));
            ASSERT_TRUE(uitest::pressAlertButton("确定"));
            uitest::settle();
            // Exactly one remove is logged, then the notice is checked. The row ends here.
            EXPECT_EQ(engine->logged("remove"), QStringList{"remove 3/group-1"});
            EXPECT_EQ(ui::ProgressHUD::lastText(), r.told);
            continue;
        }
        std::shared_ptr<ui::NavigationController> nav;
        // An own message not yet Sent goes through sendMessage, so its send stays pending. Others
        // are stored, received unless own.
        if (r.own && r.sentStatus != ZVSentStatus::Sent)
            engine->sendMessage(1, "10000002", ZVTextMessage::messageWithContent(QStringLiteral("浇水")), {}, {});
        else
            engine->store(1, "10000002", QStringLiteral("浇水"), !r.own, 1000);
        // For the failed rows, the pending send is answered with failure before the screen opens.
        if (r.sentStatus == ZVSentStatus::Failed)
            engine->answerSend(false);
        auto screen = open(*this, 1, "10000002", &nav);
        uitest::settle();
        ASSERT_EQ(screen->messages().size(), 1);
        const auto m = screen->messages().at(0);
        // Listing the id as undeletable makes the engine keep the message when asked to delete it.
        if (r.refused)
            engine->undeletable << m->messageId;
        // The send count before the delete, so only a resend caused by the delete is counted.
        const int sends = int(engine->logged("send").size());
        if (r.way == Way::Menu) {
            screen->showMenuForRow(0);
            ASSERT_TRUE(ui::EditMenu::shared().chooseItem("删除"));
        } else {
            auto* cell = dynamic_cast<ChatViewsKitMessageCell*>(
                screen->conversationMessageTableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
            ASSERT_TRUE(cell);
            ASSERT_TRUE(uitest::tap(cell->failedButton()));
        }
        uitest::settle();
        // Every row asks the engine to delete exactly this message, once.
        EXPECT_EQ(engine->logged("delete"), QStringList{QString("delete %1").arg(m->messageId)});
        EXPECT_EQ(ui::ProgressHUD::lastText(), r.told);
        // An empty expected notice means the engine deleted it, and the row must be gone.
        if (r.told.isEmpty()) {
            EXPECT_FALSE(screen->messages().contains(m)) << "deleted, yet shown";
        } else {
            // A kept message gives an error notice and leaves the same message in the only row,
            // its status unchanged.
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
            ASSERT_EQ(screen->messages().size(), 1) << "kept, yet gone from the screen";
            EXPECT_EQ(screen->messages().at(0), m);
            EXPECT_EQ(m->sentStatus, r.sentStatus) << "the row keeps its state";
        }
        const int sentAgain = int(engine->logged("send").size()) - sends;
        // Only the failed mark on a message the engine deleted sends the text again.
        EXPECT_EQ(sentAgain, r.way == Way::FailedMark && !r.refused ? 1 : 0);
        // A kept message that was still being sent completes normally, and the same row turns
        // Sent.
        if (r.refused && r.sentStatus == ZVSentStatus::Sending) {
            // The send goes on to its end, and the row shows it.
            engine->answerSend(true);
            uitest::settle();
            EXPECT_EQ(screen->messages().at(0)->sentStatus, ZVSentStatus::Sent);
        }
    }
}

// A kit other than the process's: the screen it makes, and the settings that screen
// opens, read and send through that kit's engine alone.
TEST_F(KitScreenTest, TheScreenAndItsSettingsWorkOverTheKitThatMadeThem)
{
    auto otherEngine = std::make_shared<FakeChatEngine>();
    // The other engine holds one message and two conversations that the process's engine lacks.
    otherEngine->store(1, "10000002", QStringLiteral("另一个引擎里的话"), true, 1000);
    for (const QString& peer : {QStringLiteral("10000002"), QStringLiteral("10000003")}) {
        auto c = std::make_shared<ZVConversation>();
        c->conversationType = 1;
        c->targetId = peer;
        otherEngine->list << c;
    }
    // The process's kit gets a different peer, so candidates drawn from the wrong engine would
    // show.
    conversation(1, "10000009", 500);  // the process's kit has another peer
    // The second kit is created but never set as shared.
    auto other = ChatViewsKit::create(otherEngine);
    auto screen = other->makeConversationScreen(1, "10000002");
    auto nav = showNav(screen);
    ASSERT_EQ(screen->messages().size(), 1) << "the history of the kit that made the screen";
    // The row shown is the other engine's latest message for that chat.
    EXPECT_EQ(screen->messages()[0]->messageId, otherEngine->latestMessages(1, "10000002", 1)[0]->messageId);

    uitest::type(screen->inputTextView(), QStringLiteral("你好"));
    ASSERT_TRUE(uitest::tap(screen->sendButton()));
    EXPECT_EQ(otherEngine->logged("send"), QStringList{"send 你好"});
    // The process's engine logs neither the send nor the typing caused by writing.
    EXPECT_TRUE(engine->logged("send").isEmpty());
    EXPECT_TRUE(engine->logged("typing").isEmpty());

    ASSERT_TRUE(uitest::tapButton("设置"));
    auto* settings = dynamic_cast<ChatViewsKitConversationSettings*>(uitest::topController(nav.get()));
    ASSERT_TRUE(settings);
    // The settings screen lists the peers of the other engine's conversations, in that engine's
    // order.
    EXPECT_EQ(settings->candidates(), (QStringList{"10000002", "10000003"}));
}

}  // namespace
