// Digests, badge texts and time labels of the kit's rows.

#include "chatkit/ChatViewsKitText.h"
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVMessageContent.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVRealTimeLocationMessages.h"
#include "messaging/client/content/ZVRichContentMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/records/ZVUserInfo.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TEST(KitTextTest, DigestPerContentKind)
{
    const auto text = ZVTextMessage::messageWithContent(QStringLiteral("明天下雨"));
    ZVMessageContent unknown;  // no digest of its own
    struct Row {
        const char* objectName;
        const ZVMessageContent* content;
        const char* draft;
        const char* digest;
    } rows[] = {
        {"ZV:TxtMsg", text.get(), "", "明天下雨"},
        {"ZV:ImgMsg", nullptr, "", "[图片]"},
        {"ZV:VcMsg", nullptr, "", "[语音]"},
        {"ZV:LBSMsg", nullptr, "", "[位置]"},
        {"ZV:FileMsg", nullptr, "", "[文件]"},
        {"ZV:TxtMsg", text.get(), "还没写完", "[草稿]还没写完"},
        {"ZV:RcNtf", nullptr, "", "撤回了一条消息"},
        {"App:Custom", &unknown, "", ""},
        {"", nullptr, "", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(chatkit::digestOf(QString::fromUtf8(r.objectName), r.content, QString::fromUtf8(r.draft)),
                  QString::fromUtf8(r.digest))
            << r.objectName << " " << r.draft;
}

TEST(KitTextTest, BadgeTexts)
{
    const std::pair<int, const char*> rows[] = {{0, ""}, {-3, ""}, {7, "7"}, {99, "99"}, {100, "99+"}};
    for (const auto& [count, text] : rows)
        EXPECT_EQ(chatkit::badgeText(count), QString::fromUtf8(text)) << count;
}

TEST(KitTextTest, TimeLabels)
{
    const QDateTime now(QDate(2026, 5, 20), QTime(15, 30), QTimeZone::utc());
    auto at = [&](QDate d, QTime t) { return QDateTime(d, t, QTimeZone::utc()).toMSecsSinceEpoch(); };
    EXPECT_EQ(chatkit::timeText(at(QDate(2026, 5, 20), QTime(9, 5)), now), "09:05");
    EXPECT_EQ(chatkit::timeText(at(QDate(2026, 5, 19), QTime(22, 0)), now), "昨天 22:00");
    EXPECT_EQ(chatkit::timeText(at(QDate(2026, 2, 3), QTime(8, 0)), now), "02-03");
    EXPECT_EQ(chatkit::timeText(at(QDate(2025, 12, 31), QTime(8, 0)), now), "2025-12-31");
    EXPECT_EQ(chatkit::timeText(0, now), "");
}

TEST(KitTextTest, BubbleTextsOfNoticesAndUnknownContents)
{
    bool notice = false;
    const auto text = ZVTextMessage::messageWithContent(QStringLiteral("你好"));
    EXPECT_EQ(chatkit::bubbleText("ZV:TxtMsg", text.get(), &notice), "你好");
    EXPECT_FALSE(notice);
    ZVRecallNotificationMessage recalled;
    EXPECT_EQ(chatkit::bubbleText("ZV:RcNtf", &recalled, &notice), "这条消息已撤回");
    EXPECT_TRUE(notice);
    ZVMessageContent unknown;
    EXPECT_EQ(chatkit::bubbleText("App:Custom", &unknown, &notice), "当前版本暂不支持查看此消息");
    EXPECT_TRUE(notice);
    EXPECT_EQ(chatkit::bubbleText("App:Custom", nullptr, &notice), "当前版本暂不支持查看此消息");
}

// Every stored kind the engine registers reads as words: never the unsupported text,
// never an empty line.
TEST(KitTextTest, EveryStoredKindTheEngineDecodesReads)
{
    auto decoded = [](auto content, const char* body) {
        content->decodeWithData(QByteArray(body));
        return std::shared_ptr<ZVMessageContent>(content);
    };
    auto names = [](const QString& id) { return id == "10000003" ? QStringLiteral("果园主小王") : id; };
    struct Row {
        std::shared_ptr<ZVMessageContent> content;
        const char* text;
        bool notice;
    } rows[] = {
        {ZVTextMessage::messageWithContent("你好"), "你好", false},
        {std::make_shared<ZVImageMessage>(), "[图片]", false},
        {std::make_shared<ZVVoiceMessage>(), "[语音]", false},
        {std::make_shared<ZVLocationMessage>(), "[位置]", false},
        {decoded(std::make_shared<ZVFileMessage>(), R"({"name":"a.pdf","size":3})"), "[文件] a.pdf", false},
        {decoded(std::make_shared<ZVContactNotificationMessage>(),
                 R"({"operation":"Request","sourceUserId":"10000003","targetUserId":"10000001","message":"我是小王"})"),
         "果园主小王 请求添加你为好友：我是小王", true},
        {decoded(std::make_shared<ZVContactNotificationMessage>(),
                 R"({"operation":"Request","sourceUserId":"10000003","targetUserId":"10000001"})"),
         "果园主小王 请求添加你为好友", true},
        {decoded(std::make_shared<ZVContactNotificationMessage>(),
                 R"({"operation":"AcceptResponse","sourceUserId":"10000003","targetUserId":"10000001"})"),
         "你们已经是好友了，现在可以开始聊天", true},
        {decoded(std::make_shared<ZVContactNotificationMessage>(), R"("abc")"), "好友关系有了变化", true},
        {decoded(std::make_shared<ZVGroupNotificationMessage>(), R"({"operation":"Add","message":"老李加入了群组"})"),
         "老李加入了群组", true},
        {std::make_shared<ZVGroupNotificationMessage>(), "群组信息已更新", true},
        {decoded(std::make_shared<ZVProfileNotificationMessage>(),
                 R"({"operation":"Update","user":{"id":"1","name":"老李"}})"),
         "老李 更新了个人资料", true},
        {std::make_shared<ZVProfileNotificationMessage>(), "对方更新了个人资料", true},
        {ZVCommandNotificationMessage::notificationWithName("refresh", "数据已更新"), "数据已更新", true},
        {ZVCommandNotificationMessage::notificationWithName("refresh", std::nullopt), "收到一条通知", true},
        {ZVInformationNotificationMessage::notificationWithMessage("欢迎", std::nullopt), "欢迎", true},
        {ZVDiscussionNotificationMessage::notificationWithType(2, "10000003", ""), "果园主小王 退出了讨论组", true},
        {ZVRichContentMessage::messageWithTitle("玉米种植", "三个要点", "", ""), "玉米种植\n三个要点", false},
        {decoded(std::make_shared<ZVPublicServiceRichContentMessage>(),
                 R"({"articles":[{"title":"春耕","digest":"要点"}]})"),
         "春耕\n要点", false},
        {decoded(std::make_shared<ZVPublicServiceMultiRichContentMessage>(),
                 R"({"articles":[{"title":"春耕"},{"title":"秋收"}]})"),
         "春耕\n秋收", false},
        {std::make_shared<ZVRecallNotificationMessage>(), "这条消息已撤回", true},
        {ZVRealTimeLocationStartMessage::messageWithExtra(std::nullopt), "开始位置共享", true},
        {ZVRealTimeLocationEndMessage::messageWithExtra(std::nullopt), "位置共享已结束", true},
    };
    for (const Row& r : rows) {
        bool notice = !r.notice;
        const QString name = r.content->objectName();
        EXPECT_EQ(chatkit::bubbleText(name, r.content.get(), &notice, names), QString::fromUtf8(r.text))
            << name.toStdString();
        EXPECT_EQ(notice, r.notice) << name.toStdString();
        EXPECT_TRUE(r.content->flag() & ZVMessageContent::kStored) << name.toStdString() << " is a stored kind";
    }
}

}  // namespace
