#include "features/chat/VLConversationViewController.h"

#include "common/AccountModel.h"
#include "features/chat/GeRenZhuYeViewController.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "platform/ui/NavigationController.h"

namespace {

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
    for (; i < text.size() && text.at(i).isDigit() && n < 1000000000000LL; ++i)
        n = n * 10 + text.at(i).digitValue();
    return negative ? -n : n;
}

} // namespace

void VLConversationViewController::viewDidLoad()
{
    ChatViewsKitConversationScreen::viewDidLoad();
    if (auto account = AccountModel::storedAccount())
        uid_ = account->uid();
}

ui::ViewControllerPtr VLConversationViewController::homePageFor(const QString& userId, const QString& uid)
{
    if (leadingNumber(userId) > 10000000) {
        auto person = std::make_shared<GeRenZhuYeViewController>();
        person->setUid(uid);
        person->setTaid(userId);
        return person;
    }
    auto company = std::make_shared<QiYeZhuYeViewController>();
    company->setCid(userId);
    company->setUid(uid);
    return company;
}

void VLConversationViewController::didTapCellPortrait(const QString& userId)
{
    if (auto* nav = navigationController())
        nav->pushViewController(homePageFor(userId, uid_), true);
}
