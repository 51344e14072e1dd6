// A conversation opened before the chat tab was ever shown, in the signed-in app over the
// sandbox with the engine real: a company's "在线客户" from its home page. What is sent
// there goes out, under the sender's own name, and the chat tab then lists it.

#include "app/AppDelegate.h"
#include "app/VLTabBarController.h"
#include "chatkit/ChatViewsKitConversationList.h"
#include "features/chat/HuiHuaViewController.h"
#include "features/chat/LiaoTianViewController.h"
#include "features/chat/VLConversationViewController.h"
#include "features/companies/BottomView.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/ui/NavigationController.h"
#include "tests/features/chat/e2e/SandboxChatTest.h"

namespace {

const QString kMe = QStringLiteral("10000001");
const QString kCompany = QStringLiteral("8001");

class ChatBeforeChatTabTest : public SandboxChatTest {
protected:
    ChatBeforeChatTabTest() : SandboxChatTest(QStringLiteral("chat-first-e2e")) { }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SandboxChatTest::SetUp());
        AppDelegate::installShellScreens();
    }
    void releaseScreens() override { tabs.reset(); }
    void sendFromTheCompanyPageThenOpenTheChatTab(bool whileConnecting);
    ui::NavigationController* stack(int tab) const
    {
        return dynamic_cast<ui::NavigationController*>(tabs->viewControllers()[tab].get());
    }

    std::shared_ptr<VLTabBarController> tabs;
};

// Sent as soon as the signed-in app shows, or while the engine still connects (its
// server's answer kept back until the text is written: the row waits as being sent).
TEST_F(ChatBeforeChatTabTest, ACompanysOnlineServiceChatSendsAndIsListedOnceTheChatTabOpens)
{
    for (const bool whileConnecting : {false, true}) {
        SCOPED_TRACE(whileConnecting ? "while connecting" : "connected");
        ASSERT_NO_FATAL_FAILURE(sendFromTheCompanyPageThenOpenTheChatTab(whileConnecting));
        if (!whileConnecting) {
            // Afresh: signed out, the engine's store gone, as before a first sign-in.
            releaseScreens();
            show(std::make_shared<ui::ViewController>());
            kit->logout();
            ASSERT_TRUE(uitest::waitFor([&] { return !box->messaging()->isOnline(kMe); }, 10000));
        }
    }
}

void ChatBeforeChatTabTest::sendFromTheCompanyPageThenOpenTheChatTab(bool whileConnecting)
{
    ASSERT_TRUE(AccountModel::accountModelDict(login("13800000000"))->store());
    if (whileConnecting)
        box->messaging()->holdAnswers();
    // The signed-in app on its first tab; the chat tab is not shown.
    tabs = std::make_shared<VLTabBarController>(kit);
    show(tabs);
    uitest::settle();
    if (whileConnecting) {
        ASSERT_TRUE(uitest::waitFor([&] { return box->messaging()->isOnline(kMe); }, 10000));
        ASSERT_EQ(kit->connectionStatus(), ZVConnectionStatus::Connecting);
    }
    auto company = std::make_shared<QiYeZhuYeViewController>(kit);
    company->setCid(kCompany);
    company->setUid(kMe);
    stack(0)->pushViewController(company, false);
    ASSERT_TRUE(uitest::waitFor([&] { return company->bottomView() != nullptr; }, 10000));
    uitest::settle();
    ASSERT_TRUE(uitest::tap(company->bottomView()->messageBtn()));
    uitest::settle();
    auto* screen = uitest::visibleControllerAs<VLConversationViewController>(window());
    ASSERT_TRUE(screen);

    const QString text = whileConnecting ? QStringLiteral("明天能发货吗") : QStringLiteral("请问玉米种子还有货吗");
    uitest::type(screen->inputTextView(), text);
    ASSERT_TRUE(uitest::tap(screen->sendButton()));
    ASSERT_FALSE(screen->messages().isEmpty()) << "the row shows at once";
    const auto ours = [&] { return screen->messages().last(); };
    if (whileConnecting) {
        uitest::settle();
        EXPECT_EQ(ours()->sentStatus, ZVSentStatus::Sending) << "waits for the connect, not failed";
        box->messaging()->releaseAnswers();
    }
    EXPECT_TRUE(uitest::waitFor([&] { return ours()->sentStatus == ZVSentStatus::Sent; }, 15000))
        << "ended " << ours()->sentStatus << " (id " << ours()->messageId << ")";
    EXPECT_GT(ours()->messageId, 0) << "kept in the store";
    EXPECT_TRUE(uitest::waitFor([&] { return kit->userInfo(kMe)->name().value_or(QString()) == "演示农户"; }))
        << "the sender's own name, not the id: " << kit->userInfo(kMe)->name().value_or(QString()).toStdString();
    EXPECT_NE(kit->userInfo(kMe)->portraitUri().value_or(QString()), ChatViewsKit::kPlaceholderImage);

    // The chat tab, opened now, lists the conversation with what was sent.
    stack(0)->popToRootViewControllerAnimated(false);
    uitest::settle();
    ASSERT_TRUE(uitest::tapTab(tabs.get(), 3));
    uitest::settle();
    auto* chat = dynamic_cast<LiaoTianViewController*>(stack(3)->viewControllers().front().get());
    ASSERT_TRUE(chat);
    HuiHuaViewController* page = chat->conversationPage().get();
    ASSERT_TRUE(uitest::waitFor([&] { return bool(page->chatList()); }, 15000)) << "the list shows";
    auto list = page->chatList();
    EXPECT_TRUE(uitest::waitFor(
        [&, sent = text] {
            list->refreshConversationTableViewIfNeeded();
            for (const auto& row : list->conversationListDataSource()) {
                auto* text = dynamic_cast<const ZVTextMessage*>(row->lastestMessage.get());
                if (row->conversationType == ZVConversationType::Private && row->targetId == kCompany && text)
                    return text->content == sent;
            }
            return false;
        },
        15000))
        << "the company's conversation with the text sent";
}

}  // namespace
