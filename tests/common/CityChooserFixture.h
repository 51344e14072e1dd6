#pragma once
// A signed-in user, the fake main API and price hosts, and no chosen city: the fixture of
// the city chooser tests here and in the features that open the choosers.

#include "common/AccountModel.h"
#include "common/CityModels.h"
#include "common/ZiXunCityLocationViewController.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Location.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace citytest {

using farmlink::test::FakeApiServer;
using farmlink::test::StubReply;

inline QJsonArray cities(const QList<QPair<QString, QString>>& items)
{
    QJsonArray a;
    for (const auto& [id, name] : items)
        a.append(QJsonObject{{"cityid", id}, {"cityname", name}});
    return a;
}

const QJsonObject kReply{
    {"citylist", cities({{"1", "北京"}, {"2", "安庆"}, {"3", "保定"}})},
    {"historycitylist", cities({{"3", "保定"}, {"9", "合肥"}})},
};

class CityChoosersTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        ASSERT_TRUE(server_.start());
        pf::Config::shared().setHost(pf::Config::kMainApi, server_.baseUrl());
        pf::Config::shared().setHost(pf::Config::kPrice, server_.baseUrl());
        auto& d = pf::UserDefaults::standardUserDefaults();
        d.removeObjectForKey(CitySettings::kChangeCity);
        d.removeObjectForKey(CitySettings::kSwithCity);
        // Location refused unless a test grants it, so nothing located changes the city.
        pf::LocationDevice::shared().configure(QJsonObject{{"authorization", "denied"}});
        auto account = AccountModel::accountModelDict(QJsonObject{{"uid", "7&act=x"}, {"phone", "13900000000"}});
        ASSERT_TRUE(account->store());
    }
    void TearDown() override
    {
        uitest::ScreenTest::TearDown();
        server_.stop();
        AccountModel::removeStored();
        pf::LocationDevice::shared().reload();
        auto& d = pf::UserDefaults::standardUserDefaults();
        d.removeObjectForKey(CitySettings::kChangeCity);
        d.removeObjectForKey(CitySettings::kSwithCity);
    }

    static bool sectionsLoaded(ui::TableView* table, int n)
    {
        return uitest::waitFor([&] { return table->numberOfSections() == n; });
    }
    // A device that lets the app locate it in 合肥市, 安徽省 (without a locality: only
    // the province).
    static void allowLocating(bool withLocality = true)
    {
        QJsonObject device{{"authorization", "notDetermined"},
                           {"answer", "always"},
                           {"latitude", 31.82},
                           {"longitude", 117.23},
                           {"administrativeArea", "安徽省"}};
        if (withLocality)
            device["locality"] = "合肥市";
        pf::LocationDevice::shared().configure(device);
    }
    static QString storedCity()
    {
        return pf::UserDefaults::standardUserDefaults().stringForKey(CitySettings::kChangeCity);
    }

    FakeApiServer server_;
};

struct NewsTab : ZiXunCityLocationViewControllerDelegate {
    QStringList heard;         // city names
    QStringList storedAtCall;  // "ChangeCity" when the call came
    void ziXunCityLocationViewController(const QString& name) override
    {
        heard << name;
        storedAtCall << pf::UserDefaults::standardUserDefaults().stringForKey(CitySettings::kChangeCity);
    }
};

}  // namespace citytest
