#pragma once
// A road through the app as a person walks it: the sandbox on free ports with its
// fixtures, every host pointed at it, a signed-in account and the app launched. A test
// prepares stored settings in `prepare()` before the launch.

#include "app/AppDelegate.h"
#include "app/VLTabBarController.h"
#include "common/AccountModel.h"
#include "common/CityModels.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ui/ScreenTest.h"
#include "tools/sandbox/Sandbox.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace approad {

class AppRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("FARMLINK_SOURCE_DIR"));
        box_ = std::make_unique<sandbox::Sandbox>(
            QDir(qEnvironmentVariable("FARMLINK_SOURCE_DIR")).filePath("tools/sandbox/data"));
        box_->setLogger([](const QString&) {});
        ASSERT_TRUE(box_->start(0, 0, 0, 0));
        // The main API server also answers the variety finder and the store lookup.
        for (const char* host : {pf::Config::kMainApi, pf::Config::kSeeds, pf::Config::kAppStore})
            pf::Config::shared().setHost(host, box_->baseUrl(sandbox::Host::MainApi));
        pf::Config::shared().setHost(pf::Config::kPrice, box_->baseUrl(sandbox::Host::Price));
        pf::Config::shared().setHost(pf::Config::kUpload, box_->baseUrl(sandbox::Host::Upload));
        // Signed in as the seed account (its service token; the chat is not connected).
        farmlink::test::LoggedRequest login;
        login.method = QStringLiteral("POST");
        login.path = QStringLiteral("/index.php");
        login.queryItems = {{"app", "wap"}, {"mod", "Public"}, {"act", "dologinjk"}};
        login.json = QJsonObject{{"phone", "13800000000"}, {"password", "farm1234"}};
        const QJsonObject reply = QJsonDocument::fromJson(box_->handle(sandbox::Host::MainApi, login).body).object();
        ASSERT_EQ(reply.value("message").toString(), "OK");
        auto account = AccountModel::accountModelDict(
            QJsonObject{{"uid", reply.value("uid")}, {"phone", "13800000000"}, {"token", reply.value("token")}});
        ASSERT_TRUE(account->store());
        prepare();
        ui::ProgressHUD::reset();
        delegate_ = std::make_shared<AppDelegate>();
        ui::Application::shared().setDelegate(delegate_);
        ASSERT_TRUE(ui::Application::shared().finishLaunching());
        window_ = delegate_->window();
    }
    void TearDown() override
    {
        delete window_;
        uitest::settle();
        AccountModel::removeStored();
        cleanUp();
        box_->stop();
    }
    // Stored settings before the launch, and their removal after the test.
    virtual void prepare() { }
    virtual void cleanUp() { }

    VLTabBarController* tabs() const
    {
        return window_ ? dynamic_cast<VLTabBarController*>(window_->rootViewController().get()) : nullptr;
    }
    // The stack of the tab shown now.
    ui::NavigationController* shownStack() const
    {
        VLTabBarController* t = tabs();
        return t ? dynamic_cast<ui::NavigationController*>(t->selectedViewController().get()) : nullptr;
    }
    template <class T> T* top() const
    {
        ui::NavigationController* nav = shownStack();
        return nav ? dynamic_cast<T*>(nav->topViewController().get()) : nullptr;
    }
    // A picture of the window, to look at (FARMLINK_TEST_SNAPSHOTS, else the test home).
    void snapshot(const QString& name)
    {
        QString dir = qEnvironmentVariable("FARMLINK_TEST_SNAPSHOTS");
        if (dir.isEmpty())
            dir = QString::fromLocal8Bit(farmlink::test::testHomePath()) + "/snapshots";
        QDir().mkpath(dir);
        EXPECT_TRUE(ui::snapshot(window_, dir + "/" + name + ".png"));
    }

    std::unique_ptr<sandbox::Sandbox> box_;
    std::shared_ptr<AppDelegate> delegate_;
    QPointer<ui::Window> window_;
};

// The city chosen by hand, with locating off, as the city chooser stores it; and its removal.
inline void chooseCityByHand(const QString& city)
{
    auto& d = pf::UserDefaults::standardUserDefaults();
    d.setObject(city, CitySettings::kChangeCity);
    d.setBool(true, CitySettings::kSwithCity);
}
inline void forgetChosenCity()
{
    auto& d = pf::UserDefaults::standardUserDefaults();
    d.removeObjectForKey(CitySettings::kChangeCity);
    d.removeObjectForKey(CitySettings::kSwithCity);
}

// The same road with the city chosen by hand: 合肥.
class HefeiRoadTest : public AppRoadTest {
protected:
    void prepare() override { chooseCityByHand(QStringLiteral("合肥")); }
    void cleanUp() override { forgetChosenCity(); }
};

}  // namespace approad
