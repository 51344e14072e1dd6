// The news handler: articles, their likes and comments, topics and subscriptions.

#include "tests/tools/sandbox/SandboxFixture.h"

namespace {

// The news feeds' pictures have the shape of a feed row's thumbnail (110 x 80, filled), so
// nothing of them is cut off, their caption at the bottom included.
TEST_F(SandboxTest, NewsPicturesHaveTheFeedThumbnailsShape)
{
    // The feed of type 23 is read as uid 1; get appends that user's token because the host is
    // MainApi.
    const Reply feed = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=News&act=newsjk&uid=1&type=23&created=0");
    const QJsonArray rows = feed.json.value("timeline").toArray();
    ASSERT_FALSE(rows.isEmpty()) << feed.body;
    // A set, so a picture shared by several rows is fetched and checked only once; only the URL
    // path is kept because the picture is then requested from the Upload host's own address.
    QSet<QString> pictures;
    for (const QJsonValue& r : rows)
        pictures.insert(QUrl(r.toObject().value("image").toString()).path());
    ASSERT_FALSE(pictures.isEmpty());
    for (const QString& path : pictures) {
        // Upload requests go out unsigned, since get signs MainApi targets only.
        const Reply got = get(sandbox::Host::Upload, path.toStdString());
        const QImage picture = QImage::fromData(QByteArray::fromStdString(got.body));
        ASSERT_FALSE(picture.isNull()) << path.toStdString();
        // Cross-multiplied so that no integer division rounds: 220 x 160 gives 17600 on both sides
        // and passes, while 220 x 150 gives 17600 against 16500 and fails.
        EXPECT_EQ(picture.width() * 80, picture.height() * 110)
            << path.toStdString() << " " << picture.width() << "x" << picture.height();
    }
}

// An article opens under the title, source and time of the row the user tapped,
// whichever list the row was in.
TEST_F(SandboxTest, AnArticleOpensAsItsRowShowsIt)
{
    // One client serves every request of this test through the post lambda.
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    // post signs the target for the uid found in the body or the query and sends the body as JSON;
    // it returns only the parsed object, so a reply that is not a JSON object becomes empty and
    // the checks below fail on missing values.
    auto post = [&](const std::string& action, const std::string& query, const QJsonObject& body = {}) {
        const std::string target = signedIn("/index.php?app=wap&mod=News&act=" + action + query, body);
        return toReply(client.Post(target, QJsonDocument(body).toJson().toStdString(), "application/json")).json;
    };
    // The product list lives in the Seeds module, so it is requested directly rather than through
    // post, which fixes the module to News.
    const QJsonObject productArticles =
        toReply(client.Post(signedIn("/index.php?app=wap&mod=Seeds&act=seedNewsjk&cpid=9001&created=0", {}), "{}",
                            "application/json"))
            .json;
    // One entry per list: a name for failure messages, its reply, the key of its row array and the
    // least number of rows it must have.
    struct List {
        const char* name;
        QJsonObject reply;
        const char* key;
        int rows;
    };
    const List lists[] = {
        {"feed", post("newsjk", "&limit=15&uid=1&type=23&created=0", {{"city", "合肥"}}), "timeline", 3},
        {"company", post("companyNewsjk", "&fid=8001&created=0"), "timeline", 3},
        {"favourites", post("favoriteNewsjk", "&uid=10000001&time=0"), "list", 3},
        {"product", productArticles, "timeline", 2},
    };
    for (const List& l : lists) {
        const QJsonArray rows = l.reply.value(l.key).toArray();
        // An assertion rather than an expectation, because a short list would otherwise let the
        // row loop below check too little without stopping.
        ASSERT_GE(rows.size(), l.rows) << l.name;
        for (const QJsonValue& v : rows) {
            const QJsonObject row = v.toObject();
            // Rows give their id as news_id, or as nid in lists that use that key; toString's
            // default falls back to nid when news_id is absent.
            const QString id = row.value("news_id").toString(row.value("nid").toString());
            // Every detail is requested as user 10000001, whichever user the list was fetched for,
            // so the title, source and time must not depend on the user.
            const QJsonObject meta =
                post("newsdetailjk", "&uid=10000001&id=" + id.toStdString()).value("meta").toObject();
            EXPECT_EQ(meta.value("news_id").toString(), id) << l.name;
            // The row's title is read as news_title, or as title when that key is missing.
            EXPECT_EQ(meta.value("news_title").toString(),
                      row.value("news_title").toString(row.value("title").toString()))
                << l.name << " " << id.toStdString();
            EXPECT_EQ(meta.value("created").toString(), row.value("created").toString())
                << l.name << " " << id.toStdString();
            EXPECT_EQ(meta.value("from").toString(), row.value("from").toString()) << l.name << " " << id.toStdString();
        }
    }
}

// Likes, favourites and comments sent by one user to article 2060 show in that user's later detail
// of it and in no other user's.
TEST_F(SandboxTest, ArticlesKeepThisRunsLikesAndComments)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    // This post returns the whole Reply, not just its JSON.
    auto post = [&](const std::string& action, const QJsonObject& body, const std::string& query = {}) {
        const std::string target = signedIn("/index.php?app=wap&mod=News&act=" + action + query, body);
        return toReply(client.Post(target, QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    // Called before and after the changes below, so each difference is what those changes added.
    auto article = [&] { return post("newsdetailjk", {}, "&id=2060&uid=10000001").json; };
    const QJsonObject before = article();
    EXPECT_EQ(before.value("meta").toObject().value("news_title").toString(), "小麦春季田间管理要点");
    // The vote count is compared as a string, so the sandbox must send it as a JSON string; a JSON
    // number would read as empty.
    EXPECT_EQ(before.value("meta").toObject().value("vote_number").toString(), "12");
    // Taken from the reply rather than fixed, so the later count check holds for whatever number
    // of comments the data seeds.
    const int comments = before.value("comment").toArray().size();
    ASSERT_GT(comments, 0);
    // Another listed id gets the sample article under its own id; an id no list hands
    // out is no article's.
    EXPECT_EQ(
        post("newsdetailjk", {}, "&id=2031&uid=10000001").json.value("meta").toObject().value("news_id").toString(),
        "2031");
    // An id outside every list returns no meta and the message "error".
    const QJsonObject unlisted = post("newsdetailjk", {}, "&id=77&uid=10000001").json;
    EXPECT_FALSE(unlisted.contains("meta"));
    EXPECT_EQ(unlisted.value("message").toString(), "error");

    // islike carries the state the user saw before the tap; false is sent, so true in the reply is
    // the state after the toggle.
    EXPECT_TRUE(
        post("likejk", {{"uid", "10000001"}, {"news_id", "2060"}, {"islike", false}}).json.value("islike").toBool());
    // The favourite toggles the other way, from true to false; the default true in toBool makes a
    // missing key fail the check instead of passing it.
    EXPECT_FALSE(post("collectjk", {{"uid", "10000001"}, {"news_id", "2060"}, {"iscollect", true}})
                     .json.value("iscollect")
                     .toBool(true));
    // The markup in the content must come back unchanged in the detail, not stripped or escaped.
    const QJsonObject added =
        post("addCommentjk", {{"uid", "10000001"}, {"news_id", "2060"}, {"content", "<span>好</span>"}}).json;
    EXPECT_FALSE(added.value("comment_id").toString().isEmpty());
    // The reply names the account that commented.
    EXPECT_EQ(added.value("uname").toString(), "演示农户");

    const QJsonObject after = article();
    // The seeded 12 plus this user's one like gives 13.
    EXPECT_EQ(after.value("meta").toObject().value("vote_number").toString(), "13");
    EXPECT_TRUE(after.value("meta").toObject().value("islike").toBool());
    EXPECT_EQ(after.value("comment").toArray().size(), comments + 1);
    // The new comment heads the list.
    EXPECT_EQ(after.value("comment").toArray().first().toObject().value("content").toString(), "<span>好</span>");
    // Another user sees none of it.
    EXPECT_EQ(
        post("newsdetailjk", {}, "&id=2060&uid=10000002").json.value("meta").toObject().value("vote_number").toString(),
        "12");
}

// Topic 101 followed and then unfollowed by user 10000003 shows in the user's list, the catalogue,
// the tag page and the search header, and never in user 10000004's list.
TEST_F(SandboxTest, SubscriptionsFollowTheTogglesPerUser)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto post = [&](const std::string& action, const QJsonObject& body, const std::string& query = {}) {
        const std::string target = signedIn("/index.php?app=wap&mod=Zhuanti&act=" + action + query, body);
        return toReply(client.Post(target, QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    // Returns the ncrid of each of the user's subscribed topics, in the reply's order, so
    // comparisons below also check order.
    auto mine = [&](const char* uid) {
        QStringList ids;
        for (const QJsonValue& v : post("myFocusjk", {}, std::string("&uid=") + uid).json.value("mytopic").toArray())
            ids << v.toObject().value("ncrid").toString();
        return ids;
    };
    // Reads the catalogue for user 10000003 whatever id is asked, searching each category's nested
    // items; an id found nowhere reads as not followed.
    auto followedInCatalogue = [&](const QString& id) {
        const Reply r = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Zhuanti&act=subscribejk&uid=10000003");
        for (const QJsonValue& c : r.json.value("items").toArray())
            for (const QJsonValue& t : c.toObject().value("items").toArray())
                if (t.toObject().value("id").toString() == id)
                    return t.toObject().value("followed").toBool();
        return false;
    };
    auto tagFocus = [&] { return post("tagdetailjk", {}, "&tagid=101&uid=10000003").json.value("topic").toObject(); };
    auto searchFocus = [&] {
        return post("searchNewsjk", {{"uid", "10000003"}, {"search", "水稻"}, {"time", "0"}})
            .json.value("topic")
            .toObject();
    };

    // Kept so the unfollow below can be shown to restore the exact list, order included.
    const QStringList seeded = mine("10000003");
    EXPECT_TRUE(seeded.contains("100"));
    EXPECT_FALSE(seeded.contains("101"));
    // Tag 101 is named 水稻 on its page, which is why the search for 水稻 reports it later.
    EXPECT_EQ(tagFocus().value("name").toString(), "水稻");
    EXPECT_FALSE(tagFocus().value("isFocus").toBool());

    // isFocus sent false means the topic was not followed before the tap, so this follows it.
    EXPECT_EQ(post("focusjk", {{"uid", "10000003"}, {"cid", "101"}, {"isFocus", false}}).json.value("message"), "OK");
    EXPECT_TRUE(mine("10000003").contains("101"));
    EXPECT_TRUE(followedInCatalogue("101"));
    EXPECT_TRUE(tagFocus().value("isFocus").toBool());
    EXPECT_TRUE(searchFocus().value("isFocus").toBool());
    EXPECT_EQ(searchFocus().value("tid").toString(), "101");
    EXPECT_EQ(mine("10000004"), seeded);  // another user's stay

    // isFocus sent true means the topic was followed, so this unfollows it.
    post("focusjk", {{"uid", "10000003"}, {"cid", "101"}, {"isFocus", true}});
    EXPECT_EQ(mine("10000003"), seeded);
    EXPECT_FALSE(followedInCatalogue("101"));
    EXPECT_FALSE(searchFocus().value("isFocus").toBool());

    // A new user's subscriptions are the topics chosen at sign-up (by name: the sign-up
    // list has ids of its own; a choice that is no topic is left out).
    const QJsonArray chosen{QJsonObject{{"tid", "101"}, {"tname", "玉米"}},
                            QJsonObject{{"tid", "103"}, {"tname", "水稻"}},
                            QJsonObject{{"tid", "110"}, {"tname", "病虫害"}}};
    // Sign-up topics go through the Public module with the api helper.
    EXPECT_EQ(api("loginFocusjk", {{"uid", "10000006"}, {"list", chosen}}).json.value("message").toString(), "OK");
    // Three choices yield two ids, and the tid sent with each choice is not what is stored: 水稻 was
    // sent as 103 yet topic 101 bears that name.
    EXPECT_EQ(mine("10000006"), QStringList({"101", "102"}));
    // Sign-up of user 10000006 leaves user 10000004's list as seeded.
    EXPECT_EQ(mine("10000004"), seeded);
}

// A tag tells as many articles and questions as its two tabs list, wherever it is shown:
// its page, the subscription catalogue and the search header.
TEST_F(SandboxTest, TagCountsAreTheRowsItsTabsList)
{
    // Tag counts must equal the distinct rows each tab lists, on the tag page, in the catalogue
    // and in both search headers.
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    // This post does not go through signedIn, so no token is added; requests run as uid 0 or 1.
    auto post = [&](const QString& pathAndQuery, const QJsonObject& body = {}) {
        return toReply(client.Post("/index.php?app=wap&" + pathAndQuery.toStdString(),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"))
            .json;
    };
    // Counts the distinct ids a tag's tab lists across its pages, each next page asked from the
    // previous reply's leastTimestamp; the count comes back as text so it compares with text()
    // below.
    auto listed = [&](const QString& moduleAction, const QString& tag, const char* idKey) {
        QSet<QString> ids;
        QString created = "0";
        // At most 10 pages of 10, so a tab whose hasMore never turns false still ends; a tab
        // listing more than 100 rows would be undercounted.
        for (int page = 0; page < 10; ++page) {
            const QJsonObject reply =
                post(QStringLiteral("%1&tagid=%2&limit=10&created=%3").arg(moduleAction, tag, created));
            for (const QJsonValue& v : reply.value("timeline").toArray())
                ids.insert(v.toObject().value(idKey).toString());
            const QJsonValue more = reply.value("hasMore");
            // hasMore may come as a boolean or as the number 1; either one asks for another page.
            if (!(more.toBool() || more.toInt() == 1))
                break;
            created = reply.value("leastTimestamp").toString();
        }
        return QString::number(ids.size());
    };
    // Counts may come as strings or numbers: both "7" and 7 become "7".
    auto text = [](const QJsonValue& v) { return v.isString() ? v.toString() : QString::number(v.toInt()); };
    int tags = 0;
    for (const QJsonValue& c : post("mod=Zhuanti&act=subscribejk", {{"uid", "0"}}).value("items").toArray())
        for (const QJsonValue& t : c.toObject().value("items").toArray()) {
            const QJsonObject shown = t.toObject();
            const QString id = shown.value("id").toString();
            // Failures inside the loop carry the tag id they were found for.
            SCOPED_TRACE(id.toStdString());
            ++tags;
            const QString news = listed("mod=News&act=newsTagjk", id, "news_id");
            const QString questions = listed("mod=Question&act=questionTagjk", id, "question_id");
            const QJsonObject page =
                post(QStringLiteral("mod=Zhuanti&act=tagdetailjk&tagid=%1&uid=0").arg(id)).value("topic").toObject();
            EXPECT_EQ(text(page.value("countNews")), news);
            EXPECT_EQ(text(page.value("countQuestion")), questions);
            EXPECT_EQ(text(shown.value("countNews")), news);
            EXPECT_EQ(text(shown.value("countQuestion")), questions);
        }
    // Guards against an empty catalogue letting the loop pass while checking nothing.
    EXPECT_GT(tags, 20);
    // Tag 100's page counts are the reference that both searches for 小麦 must repeat.
    const QJsonObject wheat = post("mod=Zhuanti&act=tagdetailjk&tagid=100&uid=0").value("topic").toObject();
    for (const char* action : {"searchNewsjk", "searchQuestionjk"}) {
        SCOPED_TRACE(action);
        // limit 8 trims the search results but must leave the header counts whole.
        const QJsonObject topic = post(QStringLiteral("mod=Zhuanti&act=%1&limit=8").arg(action),
                                       {{"uid", "1"}, {"search", "小麦"}, {"time", "0"}})
                                      .value("topic")
                                      .toObject();
        EXPECT_EQ(text(topic.value("countNews")), text(wheat.value("countNews")));
        EXPECT_EQ(text(topic.value("countQuestion")), text(wheat.value("countQuestion")));
    }
}

}  // namespace
