/*
 * Holds the base fixture and page builder the news screen tests share. NewsScreenTest starts
 * FakeApiServer and points the main API host at it, stores the city and an account in SetUp, and
 * undoes each of these in TearDown. feedRequests and waitForFeedRequests read the server's log for
 * the News/newsjk action. feedPage builds replies in the shape the feed reads, with optional
 * cursor and flag keys.
 */
#pragma once
// A signed-in user (with an id that would break a query unescaped), the stored city
// "合肥", and the fake main API: the fixture of the news screen tests.

#include "common/AccountModel.h"
#include "common/CityModels.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Animation.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace newstest {

using farmlink::test::FakeApiServer;
using farmlink::test::LoggedRequest;
using farmlink::test::StubReply;

// Tests expect the logged uid to equal this whole string and act to stay newsjk.
inline const QString kUid = QStringLiteral("7&act=x");

// A feed page: `count` items with ids firstId, firstId - 1, ...
inline QJsonObject feedPage(int firstId, int count, const QJsonValue& least = QStringLiteral("1765000000"),
                            const QJsonValue& hasMore = 1)
{
    QJsonArray items;
    // Every row shares the same created time and an empty image; only the id and the title differ.
    for (int i = 0; i < count; ++i)
        items.append(QJsonObject{{"news_id", QString::number(firstId - i)},
                                 {"news_title", QStringLiteral("新闻%1").arg(firstId - i)},
                                 {"from", "农民日报"},
                                 {"created", "1765500000"},
                                 {"image", ""}});
    QJsonObject o{{"message", "ok"}, {"timeline", items}};
    // Passing QJsonValue::Undefined leaves the key out, which is how tests send a reply with no
    // cursor or no more-flag.
    if (!least.isUndefined())
        o.insert("leastTimestamp", least);
    if (!hasMore.isUndefined())
        o.insert("hasMore", hasMore);
    return o;
}

class NewsScreenTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        ASSERT_TRUE(server_.start());
        pf::Config::shared().setHost(pf::Config::kMainApi, server_.baseUrl());
        auto& d = pf::UserDefaults::standardUserDefaults();
        d.setObject(QStringLiteral("合肥"), CitySettings::kChangeCity);
        // Leaves the location switch unset, so tests that need it must set it themselves.
        d.removeObjectForKey(CitySettings::kSwithCity);
        auto account = AccountModel::accountModelDict(QJsonObject{{"uid", kUid}, {"phone", "13900000000"}});
        // The stored account carries kUid, which the feed sends as its uid parameter.
        ASSERT_TRUE(account->store());
    }
    void TearDown() override
    {
        uitest::ScreenTest::TearDown();
        // Makes animations instant again, undoing a test that turned them on.
        ui::Animation::setInstant(true);
        // Idle connections are closed before the server stops, so the next test does not reuse a
        // connection to this server.
        pf::HTTPSessionManager::closeIdleConnections();
        server_.stop();
        AccountModel::removeStored();
        auto& d = pf::UserDefaults::standardUserDefaults();
        d.removeObjectForKey(CitySettings::kChangeCity);
        d.removeObjectForKey(CitySettings::kSwithCity);
    }

    std::vector<LoggedRequest> feedRequests() const { return server_.requestsFor("News", "newsjk"); }
    bool waitForFeedRequests(size_t n)
    {
        // Uses >= so that extra requests do not stall the wait; returns false if waitFor gives up
        // first.
        return uitest::waitFor([&] { return feedRequests().size() >= n; });
    }

    FakeApiServer server_;
};

}  // namespace newstest
