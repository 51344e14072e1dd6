/*
 * Tests use it the same way each time: they queue replies built with page(), drive a screen, then
 * read what the screen sent through feedRequests(). The server, the host setting and the account
 * set up in SetUp stay in place for the whole test. TearDown undoes them only after the base
 * class's own teardown has run.
 */
#pragma once
// Question-tab screen tests: a FakeApiServer as the main API host, a stored account
// with uid 42, the shell's screens installed, and feed replies made to measure.

#include "app/AppDelegate.h"
#include "common/AccountModel.h"
#include "features/questions/OutsideScreens.h"
#include "platform/foundation/Config.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonArray>
#include <QJsonObject>

namespace questiontest {

using farmlink::test::LoggedRequest;
using farmlink::test::StubReply;

class QuestionScreenTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        AppDelegate::installShellScreens();
        questions::installOutsideScreens({});
        ASSERT_TRUE(server.start());
        // The host in use before the test, kept so TearDown can put it back.
        previousHost_ = pf::Config::shared().mainApiHost();
        pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());
        // Stored last, so every screen a test shows reads uid 42 unless the test stores another
        // account.
        storeAccount(QStringLiteral("42"));
    }
    void TearDown() override
    {
        // The base teardown runs first, while the server is still up and the host still points at
        // it.
        uitest::ScreenTest::TearDown();
        server.stop();
        pf::Config::shared().setHost(pf::Config::kMainApi, previousHost_);
        AccountModel::removeStored();
    }

    // A failed store is a fatal failure that returns only from this helper, so the calling test
    // carries on.
    static void storeAccount(const QString& uid)
    {
        auto account = AccountModel::accountModelDict(QJsonObject{{"uid", uid}, {"phone", "13800000000"}});
        ASSERT_TRUE(account->store());
    }

    // `count` rows numbered from `first`: ids "q<n>", hot ids "h<n>", a tag on each.
    static QJsonObject page(int first, int count, const QJsonValue& hasMore, const QJsonValue& least = "1700000000")
    {
        // For each n the row gets answer_number n % 4 and issolved for even n, with the same
        // created time and topic_name on every row and no image; for example page(15, 15, false)
        // gives q15..q29 with hot ids h15..h29.
        QJsonArray rows;
        for (int n = first; n < first + count; ++n)
            rows.append(QJsonObject{{"question_id", QStringLiteral("q%1").arg(n)},
                                    {"hot_id", QStringLiteral("h%1").arg(n)},
                                    {"question_title", QStringLiteral("第%1个问题：麦苗发黄怎么办？").arg(n)},
                                    {"answer_number", QString::number(n % 4)},
                                    {"issolved", n % 2 == 0},
                                    {"created", "1797033600"},
                                    {"topic_id", QStringLiteral("t%1").arg(n)},
                                    {"topic_name", "小麦"},
                                    {"topic_type", "tag"},
                                    {"image", ""}});
        QJsonObject o{{"timeQA", rows}, {"hasMore", hasMore}};
        // An undefined least leaves leastTimestamp out of the reply; otherwise it defaults to
        // "1700000000".
        if (!least.isUndefined())
            o.insert("leastTimestamp", least);
        return o;
    }

    // Only the feed's requests, Question / questionListjk, in the order they were logged.
    std::vector<LoggedRequest> feedRequests() const { return server.requestsFor("Question", "questionListjk"); }
    bool waitForFeedRequests(size_t n)
    {
        // True once at least n feed requests have been logged.
        return uitest::waitFor([&] { return feedRequests().size() >= n; });
    }

    farmlink::test::FakeApiServer server;

private:
    QString previousHost_;
};

}  // namespace questiontest
