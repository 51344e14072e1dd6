#pragma once
// Kit tests: a fresh kit over a fake engine as the process's kit, a fresh window.

#include "tests/chatkit/FakeChatEngine.h"

#include "chatkit/ChatViewsKit.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/support/ui/ScreenTest.h"

class KitTest : public uitest::ScreenTest {
public:
    std::shared_ptr<ui::NavigationController> showNav(ui::ViewControllerPtr vc) { return showInNavigation(vc); }

protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        engine = std::make_shared<FakeChatEngine>();
        kit = ChatViewsKit::create(engine);
        ChatViewsKit::setShared(kit);
    }
    void TearDown() override
    {
        uitest::ScreenTest::TearDown();
        ChatViewsKit::setShared(nullptr);
        kit.reset();
    }
    // A conversation row of the store.
    std::shared_ptr<ZVConversation> conversation(int type, const QString& target, qint64 time, int unread = 0,
                                                 bool top = false)
    {
        auto c = std::make_shared<ZVConversation>();
        c->conversationType = type;
        c->targetId = target;
        c->sentTime = time;
        c->unreadMessageCount = quint32(unread);
        c->isTop = top;
        c->objectName = ZVTextMessage::getObjectName();
        c->lastestMessage = ZVTextMessage::messageWithContent(QStringLiteral("消息") + target);
        engine->list << c;
        return c;
    }

    std::shared_ptr<FakeChatEngine> engine;
    std::shared_ptr<ChatViewsKit> kit;
};
