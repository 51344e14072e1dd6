#pragma once
// The app's conversation screen: the kit's, with one decision of its own: a portrait
// tap opens a person's home page for ids above 10000000, else the company's page
// (made by the maker the app installs: the company pages live above this library).

#include "chatkit/ChatViewsKitConversationScreen.h"

#include <functional>

class VLConversationViewController : public ChatViewsKitConversationScreen {
public:
    // Over the kit of whoever opens it.
    explicit VLConversationViewController(std::shared_ptr<ChatViewsKit> kit);
    VLConversationViewController(std::shared_ptr<ChatViewsKit> kit, int conversationType, const QString& targetId);

    const QString& uid() const { return uid_; }
    void didTapCellPortrait(const QString& userId) override;

    using CompanyPageMaker = std::function<ui::ViewControllerPtr(const QString& cid, const QString& uid)>;
    static void setCompanyPageMaker(CompanyPageMaker maker);

    // The page a portrait opens for `userId` as seen by `uid` (none for a company while
    // no maker is installed); a person's page chats over `kit`.
    static ui::ViewControllerPtr homePageFor(const std::shared_ptr<ChatViewsKit>& kit, const QString& userId,
                                             const QString& uid);

protected:
    void viewDidLoad() override;

private:
    QString uid_;
};
