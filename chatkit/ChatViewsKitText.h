#pragma once
// The kit's texts: digests of list rows, badge texts, time labels.

#include <QDateTime>
#include <QString>

#include <functional>

class ZVContactNotificationMessage;
class ZVMessageContent;

namespace chatkit {

// A list row's digest: a draft as "[草稿]" and its text, else the content's own digest,
// else the kind's mark ("[图片]", "[语音]", "[位置]", "[文件]"), else empty.
QString digestOf(const QString& objectName, const ZVMessageContent* content, const QString& draft = {});
// "" for none, "7", "99+" above 99.
QString badgeText(int count);
// "HH:mm" today, "昨天 HH:mm" yesterday, "MM-dd" this year, else "yyyy-MM-dd".
QString timeText(qint64 ms, const QDateTime& now);
// What the screen shows for a kind it cannot read.
extern const QString kUnsupportedText;
// A contact notice in words: the request with its message, the answer.
QString contactNoticeText(const ZVContactNotificationMessage& notice,
                          const std::function<QString(const QString&)>& nameOf = {});
// Text shown for a message's content in the conversation screen: the text, a notice,
// or "当前版本暂不支持查看此消息".
// `nameOf` names users in discussion notices (default: their ids); a notice names the
// first kNamedInNotice people it is about and counts them all past that ("等N人").
constexpr qsizetype kNamedInNotice = 3;
QString bubbleText(const QString& objectName, const ZVMessageContent* content, bool* notice,
                   const std::function<QString(const QString&)>& nameOf = {});

}  // namespace chatkit
