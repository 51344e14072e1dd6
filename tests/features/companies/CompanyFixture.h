#pragma once
// Company and product screen tests: a FakeApiServer as the main API host, a stored
// account with uid 42, the app's screen makers installed, and a navigation stack the
// pages are pushed on (the key window's root, as the tab's stack is in the app).

#include "app/AppDelegate.h"
#include "common/AccountModel.h"
#include "common/Paging.h"
#include "common/PlaceholderViewController.h"
#include "platform/foundation/Config.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/services/ShareService.h"
#include "platform/services/URLOpener.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonArray>
#include <QJsonObject>

namespace companytest {

using farmlink::test::LoggedRequest;
using farmlink::test::StubReply;

inline const QString kUid = QStringLiteral("42");
// The signed-in account's service token, which every main API request carries.
inline const QString kToken = QStringLiteral("t&k=1 2");

class CompanyScreenTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        AppDelegate::installShellScreens();
        ASSERT_TRUE(server.start());
        previousHost_ = pf::Config::shared().mainApiHost();
        pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());
        auto account = AccountModel::accountModelDict(
            QJsonObject{{"uid", kUid}, {"phone", "13800000000"}, {"name", "老李"}, {"token", kToken}});
        ASSERT_TRUE(account->store());
        pf::ShareService::shared().reset();
        pf::URLOpener::shared().clear();
        ui::ProgressHUD::reset();
        auto first = std::make_shared<PlaceholderViewController>(QStringLiteral("opener"));
        nav = showInNavigation(first);
    }
    void TearDown() override
    {
        nav.reset();
        uitest::ScreenTest::TearDown();
        pf::HTTPSessionManager::closeIdleConnections();
        server.stop();
        pf::Config::shared().setHost(pf::Config::kMainApi, previousHost_);
        AccountModel::removeStored();
    }

    template <class T> std::shared_ptr<T> push(std::shared_ptr<T> vc)
    {
        nav->pushViewController(vc, false);
        uitest::settle();
        return vc;
    }
    ui::ViewController* top() const { return nav->topViewController().get(); }
    template <class T> T* topAs() const { return dynamic_cast<T*>(top()); }

    static bool idle(ListPager* pager)
    {
        return uitest::waitFor([&] { return pager && !pager->isLoadingFirstPage() && !pager->isLoadingNextPage(); });
    }

    farmlink::test::FakeApiServer server;
    std::shared_ptr<ui::NavigationController> nav;

private:
    QString previousHost_;
};

// Light pixels of `header`'s picture in the strip just right of `button` (the part of
// its picture and title that lies past its 44 points): none when they are cut off.
inline int lightPixelsPastTheRightOf(ui::View* header, ui::View* button)
{
    const QImage shot = ui::renderImage(header);
    const ui::Rect f = button->frame();
    int light = 0;
    for (int x = int(f.maxX()); x < int(f.maxX()) + 8 && x < shot.width(); ++x)
        for (int y = int(f.y); y < int(f.maxY()) && y < shot.height(); ++y)
            light += QColor(shot.pixel(x, y)).lightness() > 200;
    return light;
}

}  // namespace companytest
