// Words the store refused (a full disk) over the fake engine: they belong to the account and
// the chat that wrote them. Every screen of that chat shows them or the draft keeps them
// beyond any later save; they never reach another account; none is cut.

#include "chatkit/ChatViewsKitConversationScreen.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextView.h"
#include "tests/chatkit/KitFixture.h"

namespace {

using KitRefusedWordsTest = KitTest;

const QString kPeer = QStringLiteral("10000002");

std::shared_ptr<ChatViewsKitConversationScreen> push(ui::NavigationController& nav)
{
    auto screen = ChatViewsKit::shared().makeConversationScreen(1, kPeer);
    nav.pushViewController(screen, false);
    uitest::settle();
    return screen;
}

void pop(ui::NavigationController& nav)
{
    nav.popViewControllerAnimated(false);
    uitest::settle();
}

// Sends `words`; the store refuses them when the case says so.
void write(ChatViewsKitConversationScreen& screen, const QString& words)
{
    screen.inputTextView()->setText(words);
    screen.sendText();
    ASSERT_EQ(screen.inputTextView()->text(), "") << "sent";
}

// The same chat open twice, one covered by a page and the other on top of it: the words
// given back to either reach the draft whatever leaves first, and the covered one shows
// them when it shows again.
TEST_F(KitRefusedWordsTest, AChatOpenTwiceKeepsTheWordsWhicheverScreenLeavesLast)
{
    enum class Then { PopBoth, PopToFirst, PopToRoot, BothCovered, PushedOver };
    const struct {
        const char* name;
        bool coveredOneWrote;  // the screen underneath sent them (the refusal came later)
        Then then;
        QString told;
    } rows[] = {
        {"the top one leaves, then the covered one", false, Then::PopBoth,
         ChatViewsKitConversationScreen::kRefusedToInputText},
        {"back to the covered one at once", false, Then::PopToFirst,
         ChatViewsKitConversationScreen::kRefusedToInputText},
        {"both leave together", false, Then::PopToRoot, ChatViewsKitConversationScreen::kRefusedToInputText},
        {"written underneath, the top one leaves, then the covered one", true, Then::PopBoth,
         ChatViewsKitConversationScreen::kRefusedToInputText},
        {"both covered when they come back", false, Then::BothCovered,
         ChatViewsKitConversationScreen::kRefusedToDraftText},
        {"back in the one input, then the chat opened again over it", true, Then::PushedOver,
         ChatViewsKitConversationScreen::kRefusedToInputText},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        engine->drafts.clear();
        ui::ProgressHUD::reset();
        const QString words = QStringLiteral("A写给老李的话");
        auto root = std::make_shared<ui::ViewController>();
        auto nav = showNav(root);
        auto first = push(*nav);
        if (r.coveredOneWrote)
            write(*first, words);
        if (r.then == Then::PushedOver) {
            engine->refuseSend();
            uitest::settle();
            EXPECT_EQ(ui::ProgressHUD::lastText(), r.told);
            ASSERT_EQ(first->inputTextView()->text(), words);
            auto second = push(*nav);
            EXPECT_EQ(second->inputTextView()->text(), words) << "the chat opened again shows them";
            pop(*nav);
            EXPECT_EQ(first->inputTextView()->text(), words);
            pop(*nav);
            EXPECT_EQ(engine->draft(1, kPeer).value_or(QString()), words) << "lost to a later save";
            nav.reset();
            uitest::settle();
            continue;
        }
        auto page = std::make_shared<ui::ViewController>();
        nav->pushViewController(page, false);
        uitest::settle();
        auto second = push(*nav);
        if (!r.coveredOneWrote)
            write(*second, words);
        if (r.then == Then::BothCovered) {
            nav->pushViewController(std::make_shared<ui::ViewController>(), false);
            uitest::settle();
        }
        engine->refuseSend();
        uitest::settle();
        EXPECT_EQ(ui::ProgressHUD::lastText(), r.told);
        switch (r.then) {
        case Then::BothCovered:
            pop(*nav);
            EXPECT_EQ(second->inputTextView()->text(), words) << "the top one shows them";
            [[fallthrough]];
        case Then::PopBoth:
            pop(*nav);
            pop(*nav);
            EXPECT_EQ(first->inputTextView()->text(), words) << "the covered one shows them";
            pop(*nav);
            break;
        case Then::PopToFirst:
            nav->popToViewController(first.get(), false);
            uitest::settle();
            EXPECT_EQ(first->inputTextView()->text(), words) << "the covered one shows them";
            pop(*nav);
            break;
        case Then::PopToRoot:
            nav->popToRootViewControllerAnimated(false);
            uitest::settle();
            break;
        case Then::PushedOver:
            break;
        }
        EXPECT_EQ(engine->draft(1, kPeer).value_or(QString()), words) << "lost to a later save";
        nav.reset();
        uitest::settle();
    }
}

// A refusal told after the account that wrote the words signed out: they reach no other
// account (its draft for the same peer, its open chat with them), and are in the draft of
// the account that wrote them once it signs in again.
TEST_F(KitRefusedWordsTest, WordsRefusedAfterASignOutWaitForTheirOwnAccount)
{
    enum class Meanwhile { Nobody, OtherWithChatOpen, OtherWithDraft };
    const struct {
        const char* name;
        Meanwhile meanwhile;
    } rows[] = {
        {"nobody signed in when the refusal comes", Meanwhile::Nobody},
        {"another account signed in, typing in its chat with the same peer", Meanwhile::OtherWithChatOpen},
        {"another account signed in, with a draft for the same peer", Meanwhile::OtherWithDraft},
    };
    const QString words = QStringLiteral("A写给老李的话");
    const QString other = QStringLiteral("B的草稿");
    const auto signIn = [&](const QString& user) {
        engine->signInAs(user);
        kit->connectWithToken("token-" + user, {}, {}, {});
        engine->connectSuccess(user);
        uitest::settle();
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        signIn("A");
        engine->drafts.clear();
        auto nav = showNav(std::make_shared<ui::ViewController>());
        auto screen = push(*nav);
        write(*screen, words);
        pop(*nav);
        screen.reset();
        kit->logout();
        engine->signInAs(QString());
        std::shared_ptr<ChatViewsKitConversationScreen> theirs;
        if (r.meanwhile != Meanwhile::Nobody) {
            signIn("B");
            engine->drafts.clear();
            if (r.meanwhile == Meanwhile::OtherWithDraft) {
                engine->saveDraft(1, kPeer, other);
            } else {
                theirs = push(*nav);
                uitest::type(theirs->inputTextView(), other);
            }
        }
        ui::ProgressHUD::reset();
        engine->refuseSend();
        uitest::settle();
        EXPECT_EQ(ui::ProgressHUD::lastText(), "") << "told to whoever is there now";
        if (theirs) {
            EXPECT_EQ(theirs->inputTextView()->text(), other) << "in another account's input";
            pop(*nav);
        }
        if (r.meanwhile != Meanwhile::Nobody) {
            EXPECT_EQ(engine->draft(1, kPeer).value_or(QString()), other) << "in another account's draft";
            kit->logout();
        }
        signIn("A");
        EXPECT_EQ(engine->draft(1, kPeer).value_or(QString()), words) << "not in their own account's draft";
        EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitConversationScreen::kRefusedToDraftText);
        kit->logout();
        nav.reset();
        uitest::settle();
    }
    engine->signInAs(QStringLiteral("me"));
}

// Texts refused one after another that together pass what the input holds: the input takes
// the ones that fit whole, the draft keeps every one, and the notice says where; leaving and
// opening the chat again cuts nothing.
TEST_F(KitRefusedWordsTest, RefusedWordsPastWhatTheInputHoldsStayWholeInTheDraft)
{
    const int most = ChatViewsKitConversationScreen::kMaxTextLength;
    QStringList texts;
    for (const char* start : {"一", "二", "三"})
        texts << QString::fromUtf8(start) + QString(1500, QChar(0x6c34));
    const QString all = texts.join(QChar(u'\n'));
    ASSERT_GT(all.size(), most);
    const QString fits = texts.mid(0, 2).join(QChar(u'\n'));
    for (const bool showing : {true, false}) {
        SCOPED_TRACE(showing ? "the chat shows" : "the chat went first");
        engine->drafts.clear();
        ui::ProgressHUD::reset();
        auto nav = showNav(std::make_shared<ui::ViewController>());
        auto screen = push(*nav);
        for (const QString& t : texts)
            write(*screen, t);
        if (!showing) {
            pop(*nav);
            screen.reset();
        }
        QStringList told;
        for (int i = 0; i < 3; ++i) {
            engine->refuseSend();
            uitest::settle();
            told << ui::ProgressHUD::lastText();
        }
        if (showing) {
            EXPECT_EQ(told, (QStringList{ChatViewsKitConversationScreen::kRefusedToInputText,
                                         ChatViewsKitConversationScreen::kRefusedToInputText,
                                         ChatViewsKitConversationScreen::kRefusedBeyondInputText}));
            EXPECT_EQ(screen->inputTextView()->text(), fits) << "the input takes those that fit whole";
            EXPECT_EQ(engine->draft(1, kPeer).value_or(QString()), all) << "the draft holds every one";
            pop(*nav);
            screen.reset();
        } else {
            EXPECT_EQ(told.last(), ChatViewsKitConversationScreen::kRefusedToDraftText);
        }
        EXPECT_EQ(engine->draft(1, kPeer).value_or(QString()), all) << "cut by a save";
        // Opened again: the input holds what fits, and leaving keeps the rest.
        screen = push(*nav);
        EXPECT_EQ(screen->inputTextView()->text(), fits);
        pop(*nav);
        EXPECT_EQ(engine->draft(1, kPeer).value_or(QString()), all) << "cut by opening and leaving";
        // What the input held sent, the rest waits in the draft.
        screen = push(*nav);
        screen->sendText();
        engine->answerSend(true);
        EXPECT_EQ(engine->draft(1, kPeer).value_or(QString()), texts.last());
        pop(*nav);
        EXPECT_EQ(engine->draft(1, kPeer).value_or(QString()), texts.last());
        screen.reset();
        nav.reset();
        uitest::settle();
    }
}

}  // namespace
