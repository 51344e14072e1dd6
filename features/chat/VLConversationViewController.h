#pragma once
// The one-to-one chat screen over the chat-views kit, opened with a conversation type
// and a target id. For now a page that names itself.

#include "common/PlaceholderViewController.h"

class VLConversationViewController : public PlaceholderViewController {
public:
    VLConversationViewController(int conversationType, const QString& targetId)
        : PlaceholderViewController(QStringLiteral("VLConversationViewController")),
          conversationType_(conversationType),
          targetId_(targetId)
    { }

    int conversationType() const { return conversationType_; }
    const QString& targetId() const { return targetId_; }

private:
    int conversationType_;
    QString targetId_;
};
