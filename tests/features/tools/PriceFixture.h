#pragma once
// A signed-in user and the fake price host beside the fake main API, with the price
// host's replies built from short descriptions.

#include "common/AccountModel.h"
#include "tests/features/tools/ToolsFixture.h"

namespace toolstest {

class PriceTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        auto account = AccountModel::accountModelDict(QJsonObject{{"uid", "7&x=1"}, {"phone", "13900000000"}});
        ASSERT_TRUE(account->store());
    }
    void TearDown() override
    {
        ToolsTest::TearDown();
        AccountModel::removeStored();
    }

    static QString path(const char* action) { return QStringLiteral("/index.php/Jk/") + action; }
    size_t count(const char* action) const { return server_.requestsForPath(path(action)).size(); }
    bool waitForCount(const char* action, size_t n)
    {
        return uitest::waitFor([&] { return count(action) == n; });
    }
};

// One watched pair.
inline QJsonObject watch(const QString& crop, const QString& market, bool fell = false, const QString& price = "2.5")
{
    return QJsonObject{{"cropname", crop}, {"id", "z-" + crop},    {"price", price},
                       {"market", market}, {"mid", "m-" + market}, {"isdrop", fell}};
}

// {"list": [{"cropname": .., "grouplist": [n watches]}, ...]} with one row per count.
inline QJsonObject watchRows(const QList<int>& counts, const char* rowKey = "cropname")
{
    QJsonArray rows;
    for (int r = 0; r < counts.size(); ++r) {
        QJsonArray group;
        for (int i = 0; i < counts[r]; ++i)
            group.append(watch(QStringLiteral("作物%1").arg(r), QStringLiteral("市场%1").arg(i)));
        rows.append(QJsonObject{{rowKey, QStringLiteral("行%1").arg(r)}, {"grouplist", group}});
    }
    return QJsonObject{{"list", rows}};
}

}  // namespace toolstest
