#pragma once
// The fake main API and a tab shell whose selected stack shows the screen under test, as
// the tools tab shows it (crop tiles push on the selected tab's stack).

#include "common/AccountModel.h"
#include "platform/foundation/Config.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TabBarController.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace toolstest {

using farmlink::test::FakeApiServer;
using farmlink::test::LoggedRequest;
using farmlink::test::StubReply;

class ToolsTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        ASSERT_TRUE(server_.start());
        pf::Config::shared().setHost(pf::Config::kMainApi, server_.baseUrl());
        pf::Config::shared().setHost(pf::Config::kPrice, server_.baseUrl());
    }
    void TearDown() override
    {
        uitest::ScreenTest::TearDown();
        server_.stop();
        AccountModel::removeStored();
    }

    // A signed-in user with uid 7.
    static void signIn()
    {
        auto account = AccountModel::accountModelDict(QJsonObject{{"uid", "7"}, {"phone", "13900000000"}});
        ASSERT_TRUE(account->store());
    }

    // `root` as the first screen of the second tab's stack, that tab selected.
    std::shared_ptr<ui::NavigationController> showInTab(ui::ViewControllerPtr root)
    {
        auto tabs = std::make_shared<ui::TabBarController>();
        tabs->addChildViewController(
            std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>()));
        auto nav = std::make_shared<ui::NavigationController>(std::move(root));
        tabs->addChildViewController(nav);
        show(tabs);
        tabs->setSelectedIndex(1);
        uitest::settle();
        return nav;
    }

    // A picture of the window, kept in $FARMLINK_TEST_SNAPSHOTS (else under the test home) for a look.
    QImage snapshotOfWindow(const QString& name)
    {
        QString dir = qEnvironmentVariable("FARMLINK_TEST_SNAPSHOTS");
        if (dir.isEmpty())
            dir = QString::fromLocal8Bit(farmlink::test::testHomePath()) + "/snapshots";
        QDir().mkpath(dir);
        const QString path = dir + "/" + name + ".png";
        EXPECT_TRUE(ui::snapshot(window(), path));
        return QImage(path);
    }

    template <class T> static T* topAs(const std::shared_ptr<ui::NavigationController>& nav)
    {
        return dynamic_cast<T*>(nav->topViewController().get());
    }

    FakeApiServer server_;
};

// {"cropkinds": [...]} of (id, name) pairs.
inline QJsonObject kindsReply(const QList<QPair<QString, QString>>& kinds)
{
    QJsonArray a;
    for (const auto& [id, name] : kinds)
        a.append(QJsonObject{{"cropkindsid", id}, {"cropkindsname", name}});
    return QJsonObject{{"cropkinds", a}};
}

// {"crops": [...]} of names; ids and zids follow from the names.
inline QJsonObject cropsReply(const QStringList& names)
{
    QJsonArray a;
    for (const QString& name : names)
        a.append(QJsonObject{{"cropid", "c-" + name}, {"zid", "z-" + name}, {"cropname", name}, {"cropimage", ""}});
    return QJsonObject{{"crops", a}};
}

}  // namespace toolstest
