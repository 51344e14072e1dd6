/*
 * Builds the text the chat screens show: the conversation list's digest, the unread badge, the
 * list's time label, and the text of a message bubble. digestOf prefers a draft, then a fixed mark
 * that kindMark chooses by object name, and then the content's own digest. bubbleText tries the
 * known content classes one after another with dynamic_cast. It sets *notice for notifications,
 * recalls and unmatched kinds, while plain text, cards and media marks leave it false. Content
 * that matches nothing ends at kUnsupportedText.
 */
#include "chatkit/ChatViewsKitText.h"

#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVRichContentMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/records/ZVUserInfo.h"

#include <QStringList>
#include <QTimeZone>

#include <algorithm>

namespace chatkit {

const QString kUnsupportedText = QStringLiteral("当前版本暂不支持查看此消息");

namespace {

// Object names must match exactly. An unknown name returns an empty string, so the caller goes on
// to the content.
QString kindMark(const QString& objectName)
{
    if (objectName == QLatin1String("ZV:ImgMsg"))
        return QStringLiteral("[图片]");
    if (objectName == QLatin1String("ZV:VcMsg"))
        return QStringLiteral("[语音]");
    if (objectName == QLatin1String("ZV:LBSMsg"))
        return QStringLiteral("[位置]");
    if (objectName == QLatin1String("ZV:FileMsg"))
        return QStringLiteral("[文件]");
    if (objectName == QLatin1String("ZV:RcNtf"))
        return QStringLiteral("撤回了一条消息");
    return {};
}

}  // namespace

QString digestOf(const QString& objectName, const ZVMessageContent* content, const QString& draft)
{
    // A draft wins over everything, even when content is null.
    if (!draft.isEmpty())
        return QStringLiteral("[草稿]") + draft;
    const QString mark = kindMark(objectName);
    if (!mark.isEmpty())
        return mark;
    // Null content, or content with no digest, gives an empty string.
    if (content)
        if (auto own = content->conversationDigest())
            return *own;
    return {};
}

QString badgeText(int count)
{
    // Zero or a negative count gives no badge; 99 shows "99" and 100 shows "99+".
    if (count <= 0)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

QString timeText(qint64 ms, const QDateTime& now)
{
    // A time of zero or below counts as no time and shows nothing.
    if (ms <= 0)
        return {};
    // The message time is converted into now's time zone, so that "today" and "yesterday" are
    // compared by one calendar. With now on 10 March, 9 March 22:15 gives "昨天 22:15", 2 January of
    // the same year gives "01-02", and any earlier year gives the full date.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, now.timeZone());
    const QDate today = now.date();
    if (t.date() == today)
        return t.toString(QStringLiteral("HH:mm"));
    if (t.date() == today.addDays(-1))
        return QStringLiteral("昨天 ") + t.toString(QStringLiteral("HH:mm"));
    if (t.date().year() == today.year())
        return t.toString(QStringLiteral("MM-dd"));
    return t.toString(QStringLiteral("yyyy-MM-dd"));
}

QString contactNoticeText(const ZVContactNotificationMessage& notice,
                          const std::function<QString(const QString&)>& nameOf)
{
    const QString from = notice.sourceUserId.value_or(QString());
    // A missing sender shows "对方"; without nameOf, the raw id is shown.
    const QString who = from.isEmpty() ? QStringLiteral("对方") : (nameOf ? nameOf(from) : from);
    const QString words = notice.message.value_or(QString()).trimmed();
    const QString operation = notice.operation.value_or(QString());
    // Operations are matched as exact strings. An unknown operation shows the trimmed words, or a
    // generic line when there are none.
    if (operation == QLatin1String("Request"))
        return words.isEmpty() ? QStringLiteral("%1 请求添加你为好友").arg(who)
                               : QStringLiteral("%1 请求添加你为好友：%2").arg(who, words);
    if (operation == QLatin1String("AcceptResponse"))
        return QStringLiteral("你们已经是好友了，现在可以开始聊天");
    if (operation == QLatin1String("RejectResponse"))
        return QStringLiteral("%1 拒绝了你的好友请求").arg(who);
    return words.isEmpty() ? QStringLiteral("好友关系有了变化") : words;
}

QString bubbleText(const QString& objectName, const ZVMessageContent* content, bool* notice,
                   const std::function<QString(const QString&)>& nameOf)
{
    *notice = false;
    auto name = [&](const QString& id) { return nameOf ? nameOf(id) : id; };
    if (auto* d = dynamic_cast<const ZVDiscussionNotificationMessage*>(content)) {
        *notice = true;
        const QString who = name(d->operatorId.value_or(QString()));
        const QString extension = d->extension.value_or(QString());
        // A discussion made with hundreds keeps its notice to a few lines: the first
        // people named, the rest counted.
        const QStringList ids = extension.split(QLatin1Char(','), Qt::SkipEmptyParts);
        QStringList named;
        for (const QString& id : ids.first(std::min(ids.size(), kNamedInNotice)))
            named << name(id.trimmed());
        QString others = named.join(QStringLiteral("、"));
        if (ids.size() > kNamedInNotice)
            others += QStringLiteral("等%1人").arg(ids.size());
        switch (d->type) {
        case 1:
            return QStringLiteral("%1 邀请 %2 加入了讨论组").arg(who, others);
        case 2:
            return QStringLiteral("%1 退出了讨论组").arg(who);
        case 3:
            // Type 3 shows the raw extension as the new name, not as an id list.
            return QStringLiteral("%1 修改讨论组名称为“%2”").arg(who, extension);
        case 4:
            return QStringLiteral("%1 将 %2 移出了讨论组").arg(who, others);
        // An unknown type leaves *notice true and falls through to the checks below.
        default:
            break;
        }
    }
    if (auto* text = dynamic_cast<const ZVTextMessage*>(content))
        return text->content.value_or(QString());
    if (auto* info = dynamic_cast<const ZVInformationNotificationMessage*>(content)) {
        *notice = true;
        return info->conversationDigest().value_or(QString());
    }
    // A recall is recognised by its class or by its object name, so one whose content is not a
    // recall class still shows as recalled.
    if (dynamic_cast<const ZVRecallNotificationMessage*>(content) || objectName == QLatin1String("ZV:RcNtf")) {
        *notice = true;
        return QStringLiteral("这条消息已撤回");
    }
    if (auto* contact = dynamic_cast<const ZVContactNotificationMessage*>(content)) {
        *notice = true;
        return contactNoticeText(*contact, nameOf);
    }
    if (auto* group = dynamic_cast<const ZVGroupNotificationMessage*>(content)) {
        *notice = true;
        const QString words = group->message.value_or(QString());
        return words.isEmpty() ? QStringLiteral("群组信息已更新") : words;
    }
    if (auto* profile = dynamic_cast<const ZVProfileNotificationMessage*>(content)) {
        *notice = true;
        const QString who =
            profile->senderUserInfo ? profile->senderUserInfo->storedName().value_or(QString()) : QString();
        return who.isEmpty() ? QStringLiteral("对方更新了个人资料") : QStringLiteral("%1 更新了个人资料").arg(who);
    }
    if (auto* command = dynamic_cast<const ZVCommandNotificationMessage*>(content)) {
        *notice = true;
        const QString words = command->data.value_or(QString());
        return words.isEmpty() ? QStringLiteral("收到一条通知") : words;
    }
    // Cards: the title over the digest.
    auto card = [](const ZVText& title, const ZVText& digest) {
        QStringList lines;
        for (const ZVText& t : {title, digest})
            if (t && !t->isEmpty())
                lines << *t;
        return lines.isEmpty() ? QStringLiteral("[图文]") : lines.join(QLatin1Char('\n'));
    };
    if (auto* rich = dynamic_cast<const ZVRichContentMessage*>(content))
        return card(rich->title, rich->digest);
    if (auto* ps = dynamic_cast<const ZVPublicServiceRichContentMessage*>(content))
        return ps->richConent ? card(ps->richConent->title, ps->richConent->digest) : QStringLiteral("[图文]");
    if (auto* multi = dynamic_cast<const ZVPublicServiceMultiRichContentMessage*>(content)) {
        QStringList titles;
        // A multi-item card lists only the non-empty titles of its items, one per line.
        for (const auto& item : multi->richConents)
            if (item && item->title && !item->title->isEmpty())
                titles << *item->title;
        return titles.isEmpty() ? QStringLiteral("[图文]") : titles.join(QLatin1Char('\n'));
    }
    // Media bubbles draw themselves; the text names the kind (for copies and lists).
    if (dynamic_cast<const ZVImageMessage*>(content))
        return QStringLiteral("[图片]");
    if (dynamic_cast<const ZVVoiceMessage*>(content))
        return QStringLiteral("[语音]");
    if (dynamic_cast<const ZVLocationMessage*>(content))
        return QStringLiteral("[位置]");
    if (auto* file = dynamic_cast<const ZVFileMessage*>(content))
        return file->conversationDigest().value_or(QStringLiteral("[文件]"));
    // Any other kind that tells its own digest (location sharing, for one) shows it.
    if (content && !dynamic_cast<const ZVUnknownMessage*>(content))
        if (auto own = content->conversationDigest(); own && !own->isEmpty()) {
            *notice = true;
            return *own;
        }
    *notice = true;
    return kUnsupportedText;
}

}  // namespace chatkit
