// The tools handler: prices, price watches and varieties.

#include "tests/tools/sandbox/SandboxFixture.h"

namespace {

// The main API chooses a fixture reply by a query value or by body fields. It keeps collect state
// per user and per record kind, and it also serves an HTML page.
TEST_F(SandboxTest, RepliesPerParameterValueAndPages)
{
    // Returns the "cropname" of each row of the action's "crops" array, in reply order. A reply
    // without that array gives an empty list.
    auto crops = [&](const std::string& query) {
        QStringList names;
        const Reply r = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Photo&act=zwListjk" + query);
        for (const QJsonValue& v : r.json.value("crops").toArray())
            names << v.toObject().value("cropname").toString();
        return names;
    };
    // One reply per kind; a value without its own reply, or not fit for a file name, gets the action's.
    EXPECT_EQ(crops("&crops=3"), QStringList({"番茄", "黄瓜", "辣椒", "白菜"}));
    EXPECT_EQ(crops("&crops=4").value(0), "苹果");
    // No reply exists for this value, so it must equal the reply to the bare action.
    EXPECT_EQ(crops("&crops=9"), crops(""));
    // The value decodes to a relative path with slashes. It must be answered like any unknown
    // value, with the action's own reply, never with a reply found through that path.
    EXPECT_EQ(crops("&crops=..%2F..%2Faccounts"), crops(""));
    // Pins down what the default is, so the two checks above cannot pass by both sides being
    // empty.
    EXPECT_EQ(crops("").value(0), "水稻");

    // A body field picks its reply too: the detail of one disease, with where the user stands.
    auto post = [&](const std::string& target, const QJsonObject& body) {
        // A fresh client on the main API host each time. The target goes through signedIn because
        // both calls are in the access table: the collect always needs a valid token, and the
        // detail needs one once it names a uid.
        const QUrl base(box->baseUrl(sandbox::Host::MainApi));
        httplib::Client client(base.host().toStdString(), base.port());
        return toReply(
            client.Post(signedIn(target, body), QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    // Reads "isfavorites" from the detail reply. A missing field reads as false.
    auto collected = [&](const QJsonObject& body) {
        const Reply r = post("/index.php?app=wap&mod=Photo&act=detailjk&type=bh", body);
        return r.json.value("detail").toObject().value("isfavorites").toBool();
    };
    const QJsonObject disease{{"uid", "10000001"}, {"bhid", 13}};
    const std::string detail = "/index.php?app=wap&mod=Photo&act=detailjk&type=bh";
    EXPECT_EQ(post(detail, disease).json.value("detail").toObject().value("bhname").toString(), "白叶枯病");
    EXPECT_FALSE(collected(disease));
    const std::string collect = "/index.php?app=wap&mod=Photo&act=bhcollectjk&type=bh";
    // The collect toggles: the first call answers true, and the detail then agrees.
    EXPECT_TRUE(post(collect, disease).json.value("isfavorites").toBool());
    EXPECT_TRUE(collected(disease));
    // The state is per user: another uid asking for the same disease sees it uncollected.
    EXPECT_FALSE(collected({{"uid", "10000002"}, {"bhid", 13}}));
    // A second collect on the same pair turns it off again.
    EXPECT_FALSE(post(collect, disease).json.value("isfavorites").toBool());
    EXPECT_FALSE(collected(disease));
    // A pest's collect answers without the state; the detail still follows it. Pest 21
    // and disease 21 are two records.
    const QJsonObject both{{"uid", "10000001"}, {"bhid", 21}};
    const std::string pestCollect = "/index.php?app=wap&mod=Photo&act=bhcollectjk&type=ch";
    const Reply pest = post(pestCollect, both);
    EXPECT_EQ(pest.status, 200);
    // This collect answers 200 with a message only, unlike the disease collect.
    EXPECT_FALSE(pest.json.contains("isfavorites"));
    EXPECT_EQ(pest.json.value("message").toString(), "收藏成功");
    const QJsonObject pestDetail =
        post("/index.php?app=wap&mod=Photo&act=detailjk&type=ch", both).json.value("detail").toObject();
    EXPECT_TRUE(pestDetail.value("isfavorites").toBool());
    EXPECT_EQ(pestDetail.value("bhname").toString(), "稻飞虱");
    EXPECT_FALSE(collected(both));  // the disease of the same id stays apart
    // Id 21 names different records under the two types, so state and names are kept per type and
    // id.
    EXPECT_EQ(post(detail, both).json.value("detail").toObject().value("bhname").toString(), "叶霉病");

    const Reply page = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Zhuanti&act=mweather");
    EXPECT_EQ(page.status, 200);
    // rfind at position 0 is a prefix test, so a charset suffix on the content type still passes.
    EXPECT_EQ(page.contentType.rfind("text/html", 0), 0u);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
}

TEST_F(SandboxTest, PriceWatchesKeepAddsAndDeletes)
{
    const QUrl base(box->baseUrl(sandbox::Host::Price));
    httplib::Client client(base.host().toStdString(), base.port());
    // An empty body sends a bodiless POST; anything else goes as JSON.
    auto post = [&](const std::string& target, const QJsonObject& body = {}) {
        return toReply(body.isEmpty()
                           ? client.Post(target)
                           : client.Post(target, QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    // Formats each list row as its key's value, "x", then the size of its "grouplist". A crop
    // watched at two markets comes out with "x2".
    auto names = [&](const char* action, const char* key) {
        QStringList out;
        for (const QJsonValue& row : post(std::string("/index.php/Jk/") + action + "?uid=1000").json["list"].toArray())
            out << row.toObject().value(key).toString() + "x" +
                       QString::number(row.toObject().value("grouplist").toArray().size());
        return out;
    };
    // The seed has five watches, seen both ways: by crop 2+1+1+1 and by market 3+2.
    EXPECT_EQ(names("myCollectionjk", "cropname"), QStringList({"西红柿x2", "黄瓜x1", "大白菜x1", "土豆x1"}));
    EXPECT_EQ(names("marketCollectionjk", "market"), QStringList({"寿光蔬菜批发市场x3", "北京新发地农产品批发市场x2"}));

    const QJsonObject add{
        {"uid", "10000001"}, {"cid", "203"}, {"cropname", "茄子"}, {"mid", "11"}, {"market", "寿光蔬菜批发市场"}};
    EXPECT_EQ(post("/index.php/Jk/addCollectionjk", add).json["message"].toString(), "ok");
    // Adding the same watch twice still answers ok, but the market count goes from 3 to 4, not 5.
    EXPECT_EQ(post("/index.php/Jk/addCollectionjk", add).json["message"].toString(), "ok");  // kept once
    EXPECT_EQ(names("marketCollectionjk", "market"), QStringList({"寿光蔬菜批发市场x4", "北京新发地农产品批发市场x2"}));
    const QJsonArray rows = post("/index.php/Jk/myCollectionjk?uid=1000").json["list"].toArray();
    // The new crop is listed last, its watch carrying the market's price as a string.
    EXPECT_EQ(rows.last()["grouplist"][0]["price"].toString(), "2.60");

    EXPECT_EQ(post("/index.php/Jk/deleteCollectionjk?uid=1000&mid=11&cid=201").json["message"].toString(), "ok");
    // A second delete of the same pair finds nothing and answers "error".
    EXPECT_EQ(post("/index.php/Jk/deleteCollectionjk?uid=1000&mid=11&cid=201").json["message"].toString(), "error");
    // The first crop drops from two watches to one, and the added crop follows with one: five
    // watches again.
    EXPECT_EQ(names("myCollectionjk", "cropname"), QStringList({"西红柿x1", "黄瓜x1", "大白菜x1", "土豆x1", "茄子x1"}));

    // The history has the asked number of days, the last of them today.
    for (int days : {3, 7, 30}) {
        const QJsonArray list =
            post("/index.php/Jk/priceListjk?mid=11&zid=201&type=" + std::to_string(days)).json["list"].toArray();
        ASSERT_EQ(list.size(), days);
        // "data" holds seconds since the epoch as a string. The last entry's local date must be
        // today.
        const qint64 last = list.last()["data"].toString().toLongLong();
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(last).date(), QDate::currentDate());
    }
}

// A crop's price history ends at the price its tile shows, going the way its arrow
// points, whatever the crop and market.
TEST_F(SandboxTest, PriceHistoryEndsAtTheTilesPrice)
{
    const QUrl base(box->baseUrl(sandbox::Host::Price));
    httplib::Client client(base.host().toStdString(), base.port());
    // Every price call is a bodiless POST; only the reply's JSON is kept.
    auto post = [&](const std::string& target) { return toReply(client.Post(target)).json; };
    QList<QJsonObject> tiles;
    // Flattens every crop row into its watch tiles, each with "cropname", "id", "mid", "price" and
    // "isdrop".
    for (const QJsonValue& row : post("/index.php/Jk/myCollectionjk?uid=1000")["list"].toArray())
        for (const QJsonValue& w : row["grouplist"].toArray())
            tiles << w.toObject();
    // A crop nobody watches: the market's crop list gives its price.
    tiles << QJsonObject{{"cropname", "辣椒"}, {"id", "204"}, {"mid", "11"}, {"price", "4.80"}, {"isdrop", true}};
    // Guards against the loop passing vacuously on a short or empty watch list.
    ASSERT_GE(tiles.size(), 6);
    for (const QJsonObject& t : tiles) {
        const std::string name = (t["cropname"].toString() + "@" + t["mid"].toString()).toStdString();
        for (int days : {3, 30}) {
            const QJsonArray list =
                post("/index.php/Jk/priceListjk?mid=" + t["mid"].toString().toStdString() +
                     "&zid=" + t["id"].toString().toStdString() + "&type=" + std::to_string(days))["list"]
                    .toArray();
            ASSERT_EQ(list.size(), days) << name;
            // Compared as strings, so the history must also format the price as the tile does, two
            // decimals included.
            EXPECT_EQ(list.last()["price"].toString(), t["price"].toString()) << name << " " << days;
            // Index days-2 is the day before the last; for 3 days that is index 1. Only a strictly
            // lower last price counts as a drop, so an equal one must come with isdrop false.
            const double before = list[days - 2]["price"].toString().toDouble();
            const double now = list.last()["price"].toString().toDouble();
            EXPECT_EQ(now < before, t["isdrop"].toBool()) << name << " " << days;
            for (const QJsonValue& d : list)
                EXPECT_GT(d["price"].toString().toDouble(), 0) << name;
        }
    }
}

TEST_F(SandboxTest, VarietyListsOnTheirOwnPathWithPictures)
{
    // The crop named, as the results screen sends it (rice).
    const std::string rice = "&name=%E6%B0%B4%E7%A8%BB";
    const Reply first =
        get(sandbox::Host::MainApi, "/think1/index.php?app=wap&mod=Seeds&act=seedListjk&limit=15&id=0" + rice);
    ASSERT_EQ(first.status, 200);
    // The first page is full at the limit of 15 and says more follow.
    EXPECT_EQ(first.json["result"].toArray().size(), 15);
    EXPECT_EQ(first.json["hasmore"].toInt(), 1);
    const QString picture = first.json["result"][0]["bimage"].toString();
    // The picture must point at the sandbox's upload host, and fetching its path there must give
    // back a PNG.
    EXPECT_TRUE(picture.startsWith(box->baseUrl(sandbox::Host::Upload))) << picture.toStdString();
    const Reply image = get(sandbox::Host::Upload, QUrl(picture).path().toStdString());
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.contentType, "image/png");

    // The next page starts from the reply's "id" cursor, not from a row count.
    const std::string next =
        "/think1/index.php?app=wap&mod=Seeds&act=seedListjk&limit=15&id=" + first.json["id"].toString().toStdString() +
        rice;
    const Reply second = get(sandbox::Host::MainApi, next);
    EXPECT_GT(second.json["result"].toArray().size(), 0);
    // With a total of 18 (asserted below), the second page holds the remaining 3 and says no more
    // follow.
    EXPECT_NE(second.json["hasmore"].toInt(), 1);
    // A count: the rows of the choice's list; options no variety has leave none.
    auto count = [&](int options) {
        const QUrl base(box->baseUrl(sandbox::Host::MainApi));
        httplib::Client client(base.host().toStdString(), base.port());
        QJsonArray list;
        for (int i = 0; i < options; ++i)
            list.append(QJsonObject{{"scid", QString::number(i)}});
        const QJsonObject body{{"name", "水稻"}, {"list", list}};
        return toReply(client.Post("/think1/index.php?app=wap&mod=Seeds&act=seedListjk&limit=0&id=0",
                                   QJsonDocument(body).toJson().toStdString(), "application/json"))
            .json["count"]
            .toString();
    };
    // No options at all gives the crop's whole count.
    EXPECT_EQ(count(0), "18");
    // Any option given here matches no variety, so the count is "0".
    EXPECT_EQ(count(1), "0");
    EXPECT_EQ(count(9), "0");
}

// The variety finder's results are the varieties of the crop asked for, every page of
// them: no two crops share one, every crop of the choice has some, and the count of a
// choice is the crop's.
TEST_F(SandboxTest, VarietyResultsAreTheCropAskedFor)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto varieties = [&](const std::string& query, const QJsonObject& body) {
        return toReply(client.Post("/think1/index.php?app=wap&mod=Seeds&act=seedListjk" + query,
                                   QJsonDocument(body).toJson().toStdString(), "application/json"))
            .json;
    };
    // Maps each variety bid to the first crop listing it. A failed emplace flags a bid listed
    // twice, whether by two crops or on two pages of one crop.
    std::map<QString, QString> cropOf;  // by variety id
    int crops = 0;
    // Crop kinds 1 to 4, each choice listing its crops.
    for (int kind = 1; kind <= 4; ++kind) {
        const Reply choice = get(sandbox::Host::MainApi,
                                 "/index.php?app=wap&mod=Seeds&act=zwListjk&cropkindsid=" + std::to_string(kind));
        for (const QJsonValue& c : choice.json.value("crops").toArray()) {
            const QString crop = c.toObject().value("cropname").toString();
            SCOPED_TRACE(crop.toStdString());
            ++crops;
            int listed = 0;
            QString cursor = "0";
            // At most 10 pages of 15 per crop, so a cursor that never ends cannot loop forever.
            for (int page = 0; page < 10; ++page) {
                const QJsonObject reply = varieties("&limit=15&id=" + cursor.toStdString(), {{"name", crop}});
                for (const QJsonValue& v : reply.value("result").toArray()) {
                    const QString id = v.toObject().value("bid").toString();
                    const auto [at, fresh] = cropOf.emplace(id, crop);
                    EXPECT_TRUE(fresh) << id.toStdString() << " is listed for " << at->second.toStdString() << " too";
                    ++listed;
                }
                // Only a "hasmore" of exactly 1 fetches another page.
                if (reply.value("hasmore").toInt() != 1)
                    break;
                cursor = reply.value("id").toString();
            }
            EXPECT_GT(listed, 0);
            // The count for the crop with an empty option list must equal the rows gathered over
            // all its pages.
            EXPECT_EQ(varieties("&limit=0&id=0", {{"name", crop}, {"list", QJsonArray{}}}).value("count").toString(),
                      QString::number(listed));
        }
    }
    // More than four crops means at least one kind lists more than one crop.
    EXPECT_GT(crops, 4);
}

}  // namespace
