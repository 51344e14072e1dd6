#pragma once
// The app's conversation screen: the kit's, with one decision of its own: a portrait
// tap opens a person's home page for ids above 10000000, else the company's page.

#include "chatkit/ChatViewsKitConversationScreen.h"

class VLConversationViewController : public ChatViewsKitConversationScreen {
public:
    VLConversationViewController() = default;
    VLConversationViewController(int conversationType, const QString& targetId)
        : ChatViewsKitConversationScreen(conversationType, targetId)
    { }

    const QString& uid() const { return uid_; }
    void didTapCellPortrait(const QString& userId) override;

    // The page a portrait opens for `userId` as seen by `uid`.
    static ui::ViewControllerPtr homePageFor(const QString& userId, const QString& uid);

protected:
    void viewDidLoad() override;

private:
    QString uid_;
};
