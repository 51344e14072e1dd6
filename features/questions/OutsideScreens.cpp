/*
 * Keeps one process-wide set of makers for other tabs' screens, which starts as placeholder pages
 * named after their screens. installOutsideScreens replaces each maker the app supplies and puts
 * back the placeholder for any left empty. As a result, every maker in the set that outsideScreens
 * returns can always be called.
 */
#include "features/questions/OutsideScreens.h"

#include "common/PlaceholderViewController.h"

namespace questions {
namespace {

OutsideScreens placeholders()
{
    OutsideScreens s;
    // The topic placeholder is the only one that uses an argument: it titles the page with the
    // tag's name.
    s.topicPage = [](const QString&, const QString& name) {
        auto vc = std::make_shared<PlaceholderViewController>(QStringLiteral("DingYueXiangQingViewController"));
        vc->setTitle(name);
        return vc;
    };
    s.companyHome = [](const QString&, const QString&) {
        return std::make_shared<PlaceholderViewController>(QStringLiteral("QiYeZhuYeViewController"));
    };
    s.personHome = [](const QString&, const QString&) {
        return std::make_shared<PlaceholderViewController>(QStringLiteral("GeRenZhuYeViewController"));
    };
    s.productHome = [](const QString&) {
        return std::make_shared<PlaceholderViewController>(QStringLiteral("ChanPinHomeViewController"));
    };
    s.searchScreen = [] {
        return std::make_shared<PlaceholderViewController>(QStringLiteral("ZiXunSearchViewController"));
    };
    return s;
}

OutsideScreens& current()
{
    // This is a function-local static, built on first use, so a read that comes before any install
    // already finds the placeholders.
    static OutsideScreens screens = placeholders();
    return screens;
}

}  // namespace

void installOutsideScreens(OutsideScreens screens)
{
    // A fresh placeholder set supplies the fallback for each slot. An empty maker therefore
    // restores the placeholder even after an earlier install replaced it.
    const OutsideScreens fallback = placeholders();
    OutsideScreens& s = current();
    s.topicPage = screens.topicPage ? std::move(screens.topicPage) : fallback.topicPage;
    s.companyHome = screens.companyHome ? std::move(screens.companyHome) : fallback.companyHome;
    s.personHome = screens.personHome ? std::move(screens.personHome) : fallback.personHome;
    s.productHome = screens.productHome ? std::move(screens.productHome) : fallback.productHome;
    s.searchScreen = screens.searchScreen ? std::move(screens.searchScreen) : fallback.searchScreen;
}

const OutsideScreens& outsideScreens() { return current(); }

}  // namespace questions
