/*
 * Conversation screen that decides where a portrait tap leads. homePageFor reads the leading
 * number of the tapped id: ids above 10000000 get a person page built here, and all others go to
 * the company page maker. That maker sits in a function-local static, so setCompanyPageMaker
 * replaces it for every screen. viewDidLoad takes the viewer's uid from the stored account, and
 * that uid is passed to either kind of page.
 */
#include "features/chat/VLConversationViewController.h"

#include "chatkit/ChatViewsKit.h"
#include "common/AccountModel.h"
#include "features/chat/GeRenZhuYeViewController.h"
#include "platform/ui/NavigationController.h"

namespace {

VLConversationViewController::CompanyPageMaker& companyPageMaker()
{
    // Created on first use, shared by all screens, and empty until a maker is set.
    static VLConversationViewController::CompanyPageMaker maker;
    return maker;
}

// The leading decimal digits as a number (0 without any), as the service compares ids.
long long leadingNumber(const QString& text)
{
    long long n = 0;
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    // Reading stops once n reaches 10^12, so a long run of digits cannot overflow; an id that long
    // is far above the person threshold anyway. Examples: "12345678abc" gives 12345678, " -5"
    // gives -5, "abc" gives 0.
    for (; i < text.size() && text.at(i).isDigit() && n < 1000000000000LL; ++i)
        n = n * 10 + text.at(i).digitValue();
    return negative ? -n : n;
}

}  // namespace

VLConversationViewController::VLConversationViewController(std::shared_ptr<ChatViewsKit> kit)
    : ChatViewsKitConversationScreen(std::move(kit))
{ }

VLConversationViewController::VLConversationViewController(std::shared_ptr<ChatViewsKit> kit, int conversationType,
                                                           const QString& targetId)
    : ChatViewsKitConversationScreen(std::move(kit), conversationType, targetId)
{ }

void VLConversationViewController::viewDidLoad()
{
    ChatViewsKitConversationScreen::viewDidLoad();
    if (auto account = AccountModel::storedAccount())
        uid_ = account->uid();
}

ui::ViewControllerPtr VLConversationViewController::homePageFor(const std::shared_ptr<ChatViewsKit>& kit,
                                                                const QString& userId, const QString& uid)
{
    // "10000001" opens a person page; "10000000" is not above the threshold and "abc" reads as 0,
    // so both go to the company maker.
    if (leadingNumber(userId) > 10000000) {
        auto person = std::make_shared<GeRenZhuYeViewController>(kit);
        person->setUid(uid);
        person->setTaid(userId);
        return person;
    }
    // Null when no maker has been installed.
    return companyPageMaker() ? companyPageMaker()(userId, uid) : nullptr;
}

void VLConversationViewController::setCompanyPageMaker(CompanyPageMaker maker)
{
    companyPageMaker() = std::move(maker);
}

void VLConversationViewController::didTapCellPortrait(const QString& userId)
{
    // uid_ is empty when there is no stored account.
    auto page = homePageFor(kit(), userId, uid_);
    // Pushed only when there is both a navigation controller and a page.
    if (auto* nav = navigationController(); nav && page)
        nav->pushViewController(page, true);
}
