/*
 * Holds one mention and checks a user against it.
 */
#include "messaging/client/content/ZVMentionedInfo.h"

ZVMentionedInfo::ZVMentionedInfo(quint32 t, QStringList ids, ZVText content)
    : type(t), userIdList(std::move(ids)), mentionedContent(std::move(content))
{ }

bool ZVMentionedInfo::isMentionedMe(const QString& currentUserId) const
{
    // Type All mentions everyone; an empty id never matches.
    return type == All || (!currentUserId.isEmpty() && userIdList.contains(currentUserId));
}
