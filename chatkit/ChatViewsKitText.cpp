#include "chatkit/ChatViewsKitText.h"

#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"

#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVTextMessage.h"

#include <QStringList>
#include <QTimeZone>

namespace chatkit {

namespace {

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

} // namespace

QString digestOf(const QString& objectName, const ZVMessageContent* content, const QString& draft)
{
    if (!draft.isEmpty())
        return QStringLiteral("[草稿]") + draft;
    const QString mark = kindMark(objectName);
    if (!mark.isEmpty())
        return mark;
    if (content)
        if (auto own = content->conversationDigest())
            return *own;
    return {};
}

QString badgeText(int count)
{
    if (count <= 0)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

QString timeText(qint64 ms, const QDateTime& now)
{
    if (ms <= 0)
        return {};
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

QString bubbleText(const QString& objectName, const ZVMessageContent* content, bool* notice,
                   const std::function<QString(const QString&)>& nameOf)
{
    *notice = false;
    auto name = [&](const QString& id) { return nameOf ? nameOf(id) : id; };
    if (auto* d = dynamic_cast<const ZVDiscussionNotificationMessage*>(content)) {
        *notice = true;
        const QString who = name(d->operatorId.value_or(QString()));
        const QString extension = d->extension.value_or(QString());
        QStringList others;
        for (const QString& id : extension.split(QLatin1Char(','), Qt::SkipEmptyParts))
            others << name(id.trimmed());
        switch (d->type) {
        case 1:
            return QStringLiteral("%1 邀请 %2 加入了讨论组").arg(who, others.join(QStringLiteral("、")));
        case 2:
            return QStringLiteral("%1 退出了讨论组").arg(who);
        case 3:
            return QStringLiteral("%1 修改讨论组名称为“%2”").arg(who, extension);
        case 4:
            return QStringLiteral("%1 将 %2 移出了讨论组").arg(who, others.join(QStringLiteral("、")));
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
    if (dynamic_cast<const ZVRecallNotificationMessage*>(content) || objectName == QLatin1String("ZV:RcNtf")) {
        *notice = true;
        return QStringLiteral("这条消息已撤回");
    }
    if (content && (dynamic_cast<const ZVDiscussionNotificationMessage*>(content) ||
                    dynamic_cast<const ZVGroupNotificationMessage*>(content) ||
                    dynamic_cast<const ZVContactNotificationMessage*>(content))) {
        *notice = true;
        const QString digest = content->conversationDigest().value_or(QString());
        if (!digest.isEmpty())
            return digest;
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
    *notice = true;
    return QStringLiteral("当前版本暂不支持查看此消息");
}

} // namespace chatkit
