// The conversation screen's draft over the real facade and a real store file: what the
// conversation list shows once a chat was opened and left.

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationList.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitEngine.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/TextView.h"
#include "tests/messaging/client/FacadeSurroundings.h"
#include "tests/support/ui/ScreenTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Each test gets a ZVIMClient built over FacadeSurroundings with a fake clock, a message store
// file for user "me" in the surroundings' directory, and a kit over that client through
// makeFacadeEngine, installed as the shared kit so screens created during the test find it.
class KitDraftStoreTest : public uitest::ScreenTest {
protected:
    FacadeSurroundings around;
    std::shared_ptr<ZVIMClient> client;
    std::shared_ptr<ChatViewsKit> kit;

    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        client = ZVIMClient::create(around.environment(nullptr, std::make_shared<pf::FakeClock>()));
        client->initIMClientWithAppKey("draft-key");
        // The kept file opened before the case writes (a write meanwhile is kept).
        client->userWrites()->waitForKeeping();
        client->setCurrentUserId(QString("me"));
        // A fatal assertion inside SetUp makes gtest skip the test body, so no case runs without
        // an open store.
        ASSERT_TRUE(Zuvonet::GetMessageStore().OpenMessageStore(around.dir.path().toStdString() + "/", "me"));
        kit = ChatViewsKit::create(makeFacadeEngine(client));
        ChatViewsKit::setShared(kit);
    }
    // Teardown undoes SetUp in order: the kit is released first, then the send queue's empty block
    // returns once the work queued ahead of it is done, and the main queue is drained before the
    // channel, current client and store close. The client goes last, and the main queue is drained
    // once more for anything its release posts.
    void TearDown() override
    {
        uitest::ScreenTest::TearDown();
        ChatViewsKit::setShared(nullptr);
        kit.reset();
        client->sendQueue().sync([] {});
        pf::drainMainQueue();
        Zuvonet::DestroyChannel(2);
        Zuvonet::ResetCurrentClient();
        Zuvonet::GetMessageStore().CloseMessageStore();
        client.reset();
        pf::drainMainQueue();
    }

    // The rows of a conversation list screen as it loads now.
    QStringList listedDigests()
    {
        // A new list is built, shown and refreshed on each call, so it reads the store as it is
        // now. Each row becomes "target:draft", so a row with no draft reads "peer:", and a
        // conversation that is absent gives no entry at all.
        auto list = std::make_shared<ChatViewsKitConversationList>(kit);
        show(list);
        list->refreshConversationTableViewIfNeeded();
        QStringList out;
        for (const auto& row : list->conversationListDataSource())
            out << row->targetId + ":" + row->draft;
        return out;
    }
};

TEST_F(KitDraftStoreTest, LeavingAChatKeepsADraftOnlyWhenThereIsOne)
{
    const struct {
        const char* name;
        std::optional<QString> stored;  // the draft before the chat opens
        bool hasMessage;                // the conversation already holds a message
        std::function<void(ui::TextView*)> edit;
        std::optional<QString> draftAfter;
        QStringList listed;
    } rows[] = {
        {"opened and left without a word", {}, false, [](ui::TextView*) {}, {}, {}},
        {"a word typed and left",
         {},
         false,
         [](ui::TextView* input) { uitest::type(input, "还没想好"); },
         "还没想好",
         {"peer:还没想好"}},
        {"a stored draft emptied",
         "写了一半",
         false,
         [](ui::TextView* input) { input->setText(QString()); },
         {},
         {"peer:"}},
        {"a stored draft left as it was", "写了一半", false, [](ui::TextView*) {}, "写了一半", {"peer:写了一半"}},
        {"a chat with messages left without a word", {}, true, [](ui::TextView*) {}, {}, {"peer:"}},
    };
    // Every row uses the same "peer" conversation and removes it first. Row five stores no draft
    // right after row four left one, yet expects an empty input, so the rows count on
    // removeConversation taking the draft with it.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        client->removeConversation(1, "peer");
        if (r.stored) {
            ASSERT_TRUE(client->saveTextMessageDraft(1, "peer", *r.stored));
        }
        if (r.hasMessage) {
            ASSERT_TRUE(client->insertIncomingMessage(1, "peer", "peer", 0,
                                                      ZVTextMessage::messageWithContent(QStringLiteral("你好")), 1000));
        }

        // The pushed screen sits on an empty root, so the pop goes back to it. Each settle lets
        // the screen's appear or disappear work finish before anything is checked.
        auto nav = showInNavigation(std::make_shared<ui::ViewController>());
        auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, "peer");
        nav->pushViewController(screen, false);
        uitest::settle();
        // On opening, the input shows the stored draft, or is empty when there is none.
        EXPECT_EQ(screen->inputTextView()->text(), r.stored.value_or(QString()));
        r.edit(screen->inputTextView());
        nav->popViewControllerAnimated(false);
        uitest::settle();

        // An emptied draft is expected to be gone (nullopt), not kept as an empty string. In row
        // one, opening and leaving a chat that has no draft and no message leaves no conversation
        // row at all.
        EXPECT_EQ(client->getTextMessageDraft(1, "peer"), r.draftAfter);
        EXPECT_EQ(listedDigests(), r.listed);
    }
}

}  // namespace
