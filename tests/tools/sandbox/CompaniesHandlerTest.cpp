// The companies handler: followed companies and their products.

#include "tests/tools/sandbox/SandboxFixture.h"

namespace {

// A company's page and the followed-companies list tell the same follow state, which a
// toggle flips for the one user who toggled; the company's own account follows none of it.
TEST_F(SandboxMineTest, CompanyFollowStateAgreesBetweenPageAndList)
{
    auto pageFollows = [&](const QString& uid) {
        return mine("Profile", "companyjk", {{"cid", "8001"}, {"uid", uid}})
            .json.value("aa")
            .toObject()
            .value("isfocus")
            .toBool();
    };
    auto listed = [&](const QString& uid) {
        QStringList ids;
        for (const QJsonValue& v : mine("Zhuanti", "companyFriendjk", {}, QString::fromStdString(tokenOf(uid)))
                                       .json.value("result")
                                       .toArray())
            ids << v.toObject().value("id").toString();
        return ids.contains("8001");
    };
    EXPECT_TRUE(pageFollows("10000001"));
    EXPECT_TRUE(listed("10000001"));
    const Reply toggled = mine("Public", "dofollowjk", {{"myid", "10000001"}, {"taid", "8001"}});
    EXPECT_EQ(toggled.json.value("message").toString(), "ok");
    EXPECT_FALSE(pageFollows("10000001"));
    EXPECT_FALSE(listed("10000001"));
    EXPECT_TRUE(pageFollows("10000002")) << "another user's state stays";
    EXPECT_TRUE(listed("10000002"));
    mine("Public", "dofollowjk", {{"myid", "10000001"}, {"taid", "8001"}});
    EXPECT_TRUE(pageFollows("10000001"));
    EXPECT_TRUE(listed("10000001"));
    // The company's own account (the merchant) does not follow itself.
    EXPECT_FALSE(pageFollows("8001"));
    EXPECT_FALSE(listed("8001"));
}

// "查看更多" of each of a company's product groups lists the products its page shows first
// (same names), only those, as many in all as the group's count and the merchant's
// "我的产品" say.
TEST_F(SandboxMineTest, AGroupListsTheProductsItsPageShows)
{
    std::map<QString, QString> classCounts;
    for (const QJsonValue& v : mine("Seeds", "gpListjk", {}, "&uid=8001").json.value("pfenlei").toArray())
        classCounts[v.toObject().value("pfid").toString()] = v.toObject().value("imageCount").toString();
    const QJsonArray groups =
        mine("Seeds", "companySeedsListjk", {{"cid", "8001"}, {"time", "0"}}).json.value("group").toArray();
    ASSERT_GT(groups.size(), 2);
    std::map<QString, QString> nums;
    for (const QJsonValue& g : groups) {
        const QJsonObject group = g.toObject();
        const QString gid = group.value("gid").toString();
        SCOPED_TRACE(gid.toStdString());
        std::map<QString, QString> shown;
        for (const QJsonValue& p : group.value("list").toArray())
            shown[p.toObject().value("id").toString()] = p.toObject().value("title").toString();
        std::map<QString, QString> listed;
        QString lid = "0";
        for (int page = 0; page < 5; ++page) {
            const QJsonObject reply =
                mine("Seeds", "groupSeedsListjk", {}, "&gid=" + gid + "&limit=20&lid=" + lid).json;
            for (const QJsonValue& p : reply.value("list").toArray())
                listed[p.toObject().value("id").toString()] = p.toObject().value("title").toString();
            lid = reply.value("lid").toString();
            if (!reply.value("hasmore").toBool())
                break;
        }
        for (const auto& [id, title] : shown)
            EXPECT_EQ(listed[id], title) << id.toStdString();
        EXPECT_EQ(QString::number(listed.size()), group.value("num").toString());
        nums[gid] = group.value("num").toString();
    }
    // Each of the merchant's classes is one of the company's groups, counted alike.
    for (const auto& [pfid, count] : classCounts)
        EXPECT_EQ(count, nums[pfid]) << pfid.toStdString();
}

// A merchant's upload is kept for the run: it heads its class's "查看所有", and the class
// counts it on "我的产品" and on the company's page; others' uploads are refused.
TEST_F(SandboxMineTest, AnUploadedProductIsListedAndCounted)
{
    auto classCount = [&] {
        for (const QJsonValue& v : mine("Seeds", "gpListjk", {}, "&uid=8001").json.value("pfenlei").toArray())
            if (v.toObject().value("pfid").toString() == "71")
                return v.toObject().value("imageCount").toString().toInt();
        return -1;
    };
    auto companyGroup = [&] {
        return mine("Seeds", "companySeedsListjk", {{"cid", "8001"}, {"time", "0"}})
            .json.value("group")
            .toArray()
            .first()
            .toObject();
    };
    auto firstListed = [&] {
        return mine("Seeds", "groupSeedsListjk", {}, "&gid=71&limit=20&lid=0")
            .json.value("list")
            .toArray()
            .first()
            .toObject();
    };
    const int before = classCount();
    const int groupBefore = companyGroup().value("num").toString().toInt();
    ASSERT_GT(before, 0);
    const QString picture = box->baseUrl(sandbox::Host::Upload) + "product-8001-1";
    const QJsonObject product{
        {"uid", "8001"},    {"uname", "丰收种业"}, {"name", "丰麦三号"},       {"jianjie", "抗倒伏"},
        {"image", picture}, {"pfid", "71"},        {"pfname", "小麦玉米良种"}, {"pzname", "小麦"}};
    const struct {
        const char* name;
        const char* key;
        const char* value;
    } refused[] = {{"a farmer", "uid", "10000001"},
                   {"no name", "name", " "},
                   {"a picture elsewhere", "image", "http://x.example/a.png"}};
    for (const auto& r : refused) {
        QJsonObject body = product;
        body[r.key] = r.value;
        EXPECT_EQ(mine("Seeds", "addNewProductjk", body).json.value("message").toString(), "error") << r.name;
    }
    EXPECT_EQ(classCount(), before);
    EXPECT_EQ(mine("Seeds", "addNewProductjk", product).json.value("message").toString(), "ok");
    EXPECT_EQ(classCount(), before + 1);
    EXPECT_EQ(firstListed().value("title").toString(), "丰麦三号");
    EXPECT_EQ(firstListed().value("image").toString(), picture);
    const QJsonObject group = companyGroup();
    EXPECT_EQ(group.value("num").toString().toInt(), groupBefore + 1);
    EXPECT_EQ(group.value("list").toArray().first().toObject().value("title").toString(), "丰麦三号");
    EXPECT_NE(mine("Seeds", "groupSeedsListjk", {}, "&gid=72&limit=20&lid=0")
                  .json.value("list")
                  .toArray()
                  .first()
                  .toObject()
                  .value("title")
                  .toString(),
              "丰麦三号")
        << "another class does not list it";
}

}  // namespace
