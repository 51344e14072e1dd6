#pragma once
// Who a message mentions: everybody (type 1) or the listed users (type 2).

#include "messaging/client/base/ZVText.h"

#include <QStringList>

class ZVMentionedInfo {
public:
    enum Type : quint32 { All = 1, Users = 2 };

    ZVMentionedInfo() = default;
    ZVMentionedInfo(quint32 type, QStringList userIdList, ZVText mentionedContent);

    quint32 type = 0;
    QStringList userIdList;
    ZVText mentionedContent;

    bool isMentionedMe(const QString& currentUserId) const;
};
