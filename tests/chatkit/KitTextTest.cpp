// Digests, badge texts and time labels of the kit's rows.

#include "chatkit/ChatViewsKitText.h"

#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVMessageContent.h"
#include "messaging/client/content/ZVTextMessage.h"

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

} // namespace
