// The sandbox as a whole over real HTTP: the router, the own-data rules, the fixtures
// every list serves, refused paths and abusive clients.

#include "platform/foundation/Config.h"
#include "tests/tools/sandbox/SandboxFixture.h"

#include <QScopeGuard>

#include <array>
#include <map>
#include <set>
#include <unistd.h>
#include <utility>

namespace {

// Every request that reads or changes a user's own data needs that user's service
// token: without one, with one never issued (the old guessable form too), or with
// another user's token naming this user, it is refused and nothing of the user is
// shown or changed; with the user's own token it is served.
TEST_F(SandboxTest, OwnDataNeedsTheUsersOwnToken)
{
    // Every request of this case goes straight to the main API host over HTTP. The client is built
    // from the running sandbox's own host and port, so the router, the token check and the
    // handlers are all exercised together.
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    // Row is one request. The module and action become the query's mod and act. The body is posted
    // as JSON, and query is appended before the credentials. Each row names the victim's uid
    // either in the body (uid or myid) or in that query.
    struct Row {
        const char* module;
        const char* action;
        QJsonObject body;
        std::string query;
    };
    const QString victim = "10000001";
    // The contact list that getDirectoryjk is sent with. It holds the victim's own number, so a
    // refused reply that leaked a match would carry it.
    const QJsonArray contacts{QJsonObject{{"tel", "13800000001"}}};
    // The password change last: with the user's own token it revokes that token.
    const Row rows[] = {
        {"Profile", "userInfojk", {}, "&uid=10000001"},
        {"Public", "changeUnamejk", {{"uid", victim}, {"uname", "冒名"}}, ""},
        {"Public", "changeAvatarjk", {{"uid", victim}, {"image", box->baseUrl(sandbox::Host::Upload) + "x.png"}}, ""},
        {"Public", "changeSexjk", {{"uid", victim}, {"sex", "女"}}, ""},
        {"Public", "changeIntrojk", {{"uid", victim}, {"qianming", "冒名"}}, ""},
        {"Public", "loginFocusjk", {{"uid", victim}, {"list", QJsonArray()}}, ""},
        {"Public", "dofollowjk", {{"myid", victim}, {"taid", "10000003"}}, ""},
        {"Public", "myFollowingjk", {{"uid", victim}, {"time", "0"}}, ""},
        {"Public", "myFollowerjk", {{"uid", victim}, {"time", "0"}}, ""},
        {"Public", "myNewFollowerjk", {{"uid", victim}, {"time", "0"}}, ""},
        {"Zhuanti", "sendRequestjk", {{"uid", victim}, {"friendid", "10000003"}, {"verify", "冒名"}}, ""},
        {"Zhuanti", "myVerifyListjk", {{"uid", victim}}, ""},
        {"Zhuanti", "addFriedndjk", {{"myid", victim}, {"touid", "10000003"}}, ""},
        {"Zhuanti", "getDirectoryjk", {{"uid", victim}, {"list", contacts}}, ""},
        {"Zhuanti", "searchFriedndjk", {{"uid", victim}, {"tel", "13800000001"}}, ""},
        {"Zhuanti", "feedbackjk", {{"uid", victim}, {"feed", "冒名"}}, ""},
        {"Zhuanti", "focusjk", {{"uid", victim}, {"cid", "101"}, {"isFocus", false}}, ""},
        {"Zhuanti", "myFocusjk", {}, "&uid=10000001"},
        {"Zhuanti", "subscribejk", {}, "&uid=10000001"},
        {"Zhuanti", "tagdetailjk", {}, "&tagid=101&uid=10000001"},
        {"News", "likejk", {{"uid", victim}, {"news_id", "2060"}, {"islike", false}}, ""},
        {"News", "collectjk", {{"uid", victim}, {"news_id", "2060"}, {"iscollect", false}}, ""},
        {"News", "addCommentjk", {{"uid", victim}, {"news_id", "2060"}, {"content", "冒名"}}, ""},
        {"News", "newsdetailjk", {}, "&id=2060&uid=10000001"},
        {"Question", "addQuestionjk", {{"uid", victim}, {"title", "冒名"}}, ""},
        {"Question", "addCommentjk", {{"uid", victim}, {"question_id", "5003"}, {"content", "冒名"}}, ""},
        {"Question", "doReplyjk", {{"uid", victim}, {"replay", "冒名"}}, ""},
        {"Question", "collectjk", {{"uid", victim}, {"question_id", "5001"}, {"isfavorites", false}}, ""},
        {"Question", "questiondetailjk", {}, "&id=5003&uid=10000001"},
        {"Photo", "bhcollectjk", {{"uid", victim}, {"bhid", 13}}, "&type=bh"},
        {"Photo", "detailjk", {{"uid", victim}, {"bhid", 13}}, "&type=bh"},
        {"Profile", "homepagejk", {{"uid", victim}, {"taid", "10000002"}}, ""},
        {"Profile", "companyjk", {{"uid", victim}, {"cid", "8001"}}, ""},
        {"Zhuanti", "deleteFriendjk", {}, "&uid=10000001&fid=10000002"},
        {"Public", "changePasswordjk", {{"uid", victim}, {"oldpwd", "farm1234"}, {"newpwd", "stolen1"}}, ""},
    };
    // Builds "/index.php?app=wap&mod=M&act=A", then the row's query, then the credentials
    // fragment. It always posts, even for rows with an empty body, which is sent as "{}". For
    // example, Profile/userInfojk with no token targets
    // "/index.php?app=wap&mod=Profile&act=userInfojk&uid=10000001".
    auto send = [&](const Row& row, const std::string& credentials) {
        const std::string target =
            std::string("/index.php?app=wap&mod=") + row.module + "&act=" + row.action + row.query + credentials;
        return toReply(client.Post(target, QJsonDocument(row.body).toJson().toStdString(), "application/json"));
    };
    // A real token, but of account 10000003. Used against rows that name 10000001, it must give
    // 403 rather than 401. This tells "signed in as someone else" apart from "not signed in".
    const std::string intruder = tokenOf("10000003");
    // Each way a stranger may try, with the status every row must then answer. The table has 4
    // forms and 35 rows, so the loop below sends 140 refused requests.
    const struct {
        const char* name;
        std::string credentials;
        int status;
    } strangers[] = {
        {"no token", "", 401},
        {"a made-up token", "&token=made-up", 401},
        {"the old guessable form", "&token=sandbox-token-10000001", 401},
        {"another user's token", intruder, 403},
    };
    // Texts a served reply could carry: the seed account's phone, account names, and reply keys
    // such as "meg" of the request list. None may appear in the raw body of a refused reply, even
    // inside an error text.
    const QByteArray secrets[] = {"13800000000", "演示农户", "玉米种植户老李", "isfriend", "isfocus", "meg"};
    // Read with the victim's own token, so it shows what the victim sees. It is taken before the
    // strangers' requests and again after them, and the two must be equal.
    auto profileOf = [&] {
        return toReply(client.Get("/index.php?app=wap&mod=Profile&act=userInfojk&uid=10000001" + tokenOf(victim)))
            .json.value("myinfo")
            .toObject();
    };
    // The requests addressed to uid, read with that uid's own token. Taken for 10000003, it would
    // show a sendRequestjk that a stranger got through in the victim's name.
    auto requestsTo = [&](const QString& uid) {
        return send(Row{"Zhuanti", "myVerifyListjk", {{"uid", uid}}, ""}, tokenOf(uid)).json.value("meg").toArray();
    };
    const QJsonObject profileBefore = profileOf();
    const QJsonArray requestsBefore = requestsTo("10000003");
    // Without this check, an empty profile (a failed read) would compare equal to itself later,
    // and the "nothing changed" check would pass for nothing.
    ASSERT_EQ(profileBefore.value("name").toString(), "演示农户");
    for (const auto& stranger : strangers)
        for (const Row& row : rows) {
            // The trace names both the credentials and the action, so a failure among the 140
            // requests points at one pair.
            SCOPED_TRACE(std::string(stranger.name) + " " + row.module + "/" + row.action);
            const Reply r = send(row, stranger.credentials);
            EXPECT_EQ(r.status, stranger.status);
            // Searched in the raw body bytes, not the parsed JSON, so a secret inside an error
            // message or an HTML page is caught too.
            for (const QByteArray& secret : secrets)
                EXPECT_EQ(r.body.find(secret.toStdString()), std::string::npos) << secret.toStdString();
        }
    // Nothing of the user changed: the profile, the requests in the user's name, the password.
    EXPECT_EQ(profileOf(), profileBefore);
    // Requests toward 10000003 are compared because sendRequestjk and dofollowjk in the victim's
    // name target that account.
    EXPECT_EQ(requestsTo("10000003"), requestsBefore);
    // Signing in as the victim still answers OK. So none of the strangers' changePasswordjk calls
    // took effect.
    EXPECT_EQ(signIn(victim).value("message").toString(), "OK");

    // The user's own token is served.
    for (const Row& row : rows) {
        // The rows run in table order, so changePasswordjk is the last one sent with this token;
        // the earlier rows still have a valid token.
        SCOPED_TRACE(std::string("own token ") + row.module + "/" + row.action);
        EXPECT_EQ(send(row, tokenOf(victim)).status, 200);
    }
    // Logging in with the phone and the new password from the last row proves that the owner's
    // password change was stored, not just answered with 200.
    EXPECT_EQ(message("dologinjk", {{"phone", "13800000000"}, {"password", "stolen1"}}), "OK")
        << "its owner's change holds";

    // The token-only requests: the token names the user.
    const char* tokenOnly[][2] = {{"Zhuanti", "getfriendlistjk"},
                                  {"Zhuanti", "companyFriendjk"},
                                  {"Public", "avatarUplodejk"},
                                  {"Question", "mobileUplodejk"}};
    // These actions carry no uid; the token alone names the user. So only the three invalid forms
    // are tried: another user's real token would be served as that user, not refused.
    for (const auto& [module, action] : tokenOnly)
        for (const char* credentials : {"", "&token=made-up", "&token=sandbox-token-10000001"}) {
            SCOPED_TRACE(std::string(module) + "/" + action + " " + credentials);
            const Reply r = send(Row{module, action, {}, ""}, credentials);
            EXPECT_EQ(r.status, 401);
            // A refused reply must hold neither key, so neither a friend list nor an upload token
            // reaches a client with a bad or missing token.
            EXPECT_FALSE(r.json.contains("result"));
            EXPECT_FALSE(r.json.contains("uptoken"));
        }
}

// Each crop's fixtures belong to that crop; search answers from the sandbox's own
// questions and news by the words asked.
TEST_F(SandboxTest, CropFixturesBelongToTheirCropAndSearchFindsOwnContent)
{
    // Posts body to "/index.php?app=wap&" + target and gathers the field `name` of each entry
    // under the array `list`. A missing array gives an empty list. A new client is made per call,
    // so the lambda works outside the case loop too.
    auto names = [&](const std::string& target, const QJsonObject& body, const char* list, const char* name) {
        const QUrl base(box->baseUrl(sandbox::Host::MainApi));
        httplib::Client client(base.host().toStdString(), base.port());
        const Reply r = toReply(client.Post("/index.php?app=wap&" + target, QJsonDocument(body).toJson().toStdString(),
                                            "application/json"));
        QStringList out;
        for (const QJsonValue& v : r.json.value(QLatin1String(list)).toArray())
            out << v.toObject().value(QLatin1String(name)).toString();
        return out;
    };
    // expected must equal one whole entry. never must not be a substring of any entry. An empty
    // expected or never skips that check; the search cases use this, and their words are checked
    // after the loop.
    const struct {
        const char* what;
        std::string target;
        QJsonObject body;
        const char* list;
        const char* name;
        QString expected;  // in some entry
        QString never;     // in none
    } cases[] = {
        {"wheat diagnosis",
         "mod=Photo&act=findDiseasejk",
         {{"cropname", "小麦"}},
         "result",
         "name",
         "条锈病",
         "稻瘟病"},
        {"corn diagnosis", "mod=Photo&act=findDiseasejk", {{"cropname", "玉米"}}, "result", "name", "大斑病", "稻瘟病"},
        {"rice diagnosis", "mod=Photo&act=findDiseasejk", {{"cropname", "水稻"}}, "result", "name", "稻瘟病", "条锈病"},
        {"wheat symptoms", "mod=Photo&act=bhConditionjk&zid=102", {}, "yelist", "name", "白色霉层", "梭形病斑"},
        {"wheat pests", "mod=Photo&act=chListjk&id=102", {}, "wormlist", "name", "蚜虫", "稻飞虱"},
        {"rice pests", "mod=Photo&act=chListjk&id=101", {}, "wormlist", "name", "稻飞虱", "玉米螟"},
        {"corn pests", "mod=Photo&act=chListjk&id=103", {}, "wormlist", "name", "玉米螟", "稻飞虱"},
        {"corn variety options", "mod=Seeds&act=findSeedsjk", {{"name", "玉米"}}, "screen", "sname", "株型", "果色"},
        {"tomato variety options", "mod=Seeds&act=findSeedsjk", {{"name", "番茄"}}, "screen", "sname", "果色", "株型"},
        {"corn topic",
         "mod=Question&act=questionTagjk&tagid=102&created=0",
         {},
         "timeline",
         "topic_name",
         "玉米",
         "小麦"},
        {"question search",
         "mod=Zhuanti&act=searchQuestionjk",
         {{"search", "玉米"}, {"time", "0"}},
         "list",
         "question_title",
         "",
         ""},
        {"news search",
         "mod=Zhuanti&act=searchNewsjk",
         {{"search", "田间 管理"}, {"time", "0"}},
         "list",
         "title",
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList got = names(c.target, c.body, c.list, c.name);
        // An empty answer, for example from a wrong list key, would otherwise pass the never check
        // for nothing.
        ASSERT_FALSE(got.isEmpty());
        if (!c.expected.isEmpty()) {
            // QStringList::contains compares whole strings, so the expected name must be an entry
            // exactly, not a part of one.
            EXPECT_TRUE(got.contains(c.expected)) << got.join(",").toStdString();
        }
        if (!c.never.isEmpty()) {
            // The entries are joined with "," and searched as one text, so never is caught even
            // inside a longer name.
            EXPECT_FALSE(got.join(",").contains(c.never)) << got.join(",").toStdString();
        }
    }
    // Every search hit holds every word asked.
    for (const QString& title :
         names("mod=Zhuanti&act=searchQuestionjk", {{"search", "玉米"}, {"time", "0"}}, "list", "question_title"))
        EXPECT_TRUE(title.contains("玉米")) << title.toStdString();
    // The news search is asked with two words separated by a space. Each hit must hold both, so
    // the words are each required, not matched as one phrase.
    for (const QString& title :
         names("mod=Zhuanti&act=searchNewsjk", {{"search", "田间 管理"}, {"time", "0"}}, "list", "title"))
        EXPECT_TRUE(title.contains("田间") && title.contains("管理")) << title.toStdString();
    // With a non-zero time cursor the search answers nothing. The hits for time 0 are therefore
    // the whole result, on one page.
    EXPECT_TRUE(names("mod=Zhuanti&act=searchQuestionjk", {{"search", "玉米"}, {"time", "1797000000"}}, "list",
                      "question_title")
                    .isEmpty());  // one page
}

// Every fixture file parses as a JSON object, a real request is served, and paths that reach
// outside the router answer 404.
TEST_F(SandboxTest, ServesFixturesAndRefusesOtherPaths)
{
    // Every fixture of the main API is a JSON object.
    QDirIterator it(QDir(dataDir()).filePath("main"), {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
    // At least 3 are required, so an empty or wrong data directory fails here instead of passing a
    // loop that checked nothing.
    int fixtures = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // fromJson writes its result into err. err starts zeroed so that a success reads as
        // NoError.
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
        EXPECT_EQ(err.error, QJsonParseError::NoError) << it.filePath().toStdString();
        EXPECT_TRUE(doc.isObject()) << it.filePath().toStdString();
        ++fixtures;
    }
    EXPECT_GE(fixtures, 3);

    // loginTopicjk is fetched by GET with no token: the topic list is served to anyone.
    const Reply topics = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Public&act=loginTopicjk");
    EXPECT_EQ(topics.status, 200);
    // rfind(prefix, 0) == 0 tests that the content type begins with "text/html". This allows a ";
    // charset" suffix, while the body is still read as JSON below.
    EXPECT_EQ(topics.contentType.rfind("text/html", 0), 0u);
    EXPECT_FALSE(topics.json.value("topiclist").toArray().isEmpty());
    // Sent through the fixture's api helper for a user with no data in the body's list. The
    // reply's message must still be "OK".
    EXPECT_EQ(api("loginFocusjk", {{"uid", "10000006"}, {"list", QJsonArray()}}).json.value("message").toString(),
              "OK");

    // Each target tries a way out of the router: an unknown action, ".." and an encoded "/" in mod
    // or act, an absolute path as mod, fixture files by their own paths, encoded dots, a climb
    // from the price host, and the bare upload root.
    const struct {
        sandbox::Host host;
        const char* target;
    } refused[] = {
        {sandbox::Host::MainApi, "/index.php?app=wap&mod=Public&act=noSuchActionjk"},
        {sandbox::Host::MainApi, "/index.php?app=wap&mod=..&act=accounts"},
        {sandbox::Host::MainApi, "/index.php?app=wap&mod=Public&act=..%2F..%2Faccounts"},
        {sandbox::Host::MainApi, "/index.php?app=wap&mod=%2Fetc&act=passwd"},
        {sandbox::Host::MainApi, "/accounts.json"},
        {sandbox::Host::MainApi, "/main/Public/loginTopicjk.json"},
        {sandbox::Host::MainApi, "/%2e%2e/accounts.json"},
        {sandbox::Host::Price, "/../main/Public/loginTopicjk.json"},
        {sandbox::Host::Upload, "/"},
    };
    for (const auto& r : refused) {
        const Reply reply = get(r.host, r.target);
        EXPECT_EQ(reply.status, 404) << r.target;
        // Besides the 404, no refused path may return account data: the text passwordHash must not
        // appear anywhere in the body.
        EXPECT_EQ(reply.body.find("passwordHash"), std::string::npos) << r.target;
    }
}

TEST_F(SandboxTest, FixturesNameTheRunningHostsAndTheirPicturesLoad)
{
    // Reads the picture of the first topic the served list holds.
    const Reply topics = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Public&act=loginTopicjk");
    const QString image = topics.json.value("topiclist").toArray().first().toObject().value("timage").toString();
    // It must begin with the running upload host's base URL, ports included. So fixtures are
    // served pointing at this sandbox, not at a fixed address.
    ASSERT_TRUE(image.startsWith(box->baseUrl(sandbox::Host::Upload))) << image.toStdString();

    QImage loaded;
    // "pending" marks that the callback has not run yet. An empty error after the callback means
    // success, so the two cases stay apart.
    QString error = "pending";
    // The load finishes later, through the callback. qWaitFor below runs the event loop for up to
    // 5000 ms until the callback has set error.
    pf::ImageLoader::shared().load(QUrl(image), [&](const QImage& img, const QString& e, pf::ImageCacheType) {
        loaded = img;
        error = e;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return error != "pending"; }, 5000));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // The picture must actually decode to its 160 by 160 pixels, not just answer with an empty
    // image and no error.
    EXPECT_EQ(loaded.size(), QSize(160, 160));

    // Pictures of the replies the handlers build, too: the topics one follows and may.
    const Reply followed = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Zhuanti&act=myFocusjk&uid=10000001");
    // The catalogue nests its topics: each item of "items" holds its own "items", and the loops
    // below read that inner level.
    const Reply catalogue = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Zhuanti&act=subscribejk&uid=10000001");
    QStringList pictures;
    for (const QJsonValue& t : followed.json.value("mytopic").toArray())
        pictures << t.toObject().value("image").toString();
    for (const QJsonValue& c : catalogue.json.value("items").toArray())
        for (const QJsonValue& t : c.toObject().value("items").toArray())
            pictures << t.toObject().value("image").toString();
    // More than 10 pictures are required, so a wrong key that yields empty lists cannot pass the
    // prefix check for nothing.
    EXPECT_GT(pictures.size(), 10);
    for (const QString& picture : pictures)
        EXPECT_TRUE(picture.startsWith(box->baseUrl(sandbox::Host::Upload))) << picture.toStdString();

    // The variety finder's host and the store lookup are answered here too.
    EXPECT_EQ(get(sandbox::Host::MainApi, "/lookup?id=1000000001").json.value("results").toArray().size(), 1);
    // The "/think1" path prefix is routed by the same host as well.
    EXPECT_EQ(get(sandbox::Host::MainApi, "/think1/index.php?app=wap&mod=Seeds&act=seedcityjk&uid=1").status, 200);
}

// Every id a list of the sandbox hands out opens its own record: each page of each list
// (each page its fixture holds), then each row's detail, whose id and title are the row's.
TEST_F(SandboxTest, EveryListedIdOpensItsOwnRecord)
{
    // Detail describes how a record opens. idParam names it in the query, query adds more
    // parameters, recordKey is the object holding it in the reply, and idKey and titleKey are read
    // from that object.
    struct Detail {
        const char* module;
        const char* action;
        const char* idParam;
        const char* query;      // more of the detail's query
        const char* recordKey;  // the record's object in the reply
        const char* idKey;      // the record's id, when it holds one
        const char* titleKey;
    };
    const Detail question{"Question", "questiondetailjk", "id", "", "meta", "question_id", "question_title"};
    const Detail article{"News", "newsdetailjk", "id", "", "meta", "news_id", "news_title"};
    // Diseases and pests share Photo/detailjk and differ only by type=bh or type=ch in the extra
    // query.
    const Detail disease{"Photo", "detailjk", "bhid", "&type=bh", "detail", "bhid", "bhname"};
    const Detail pest{"Photo", "detailjk", "bhid", "&type=ch", "detail", "bhid", "bhname"};
    // A product's and a company's detail replies hold no id field. For these, idKey is nullptr and
    // only the title is compared.
    const Detail product{"Seeds", "seedTopjk", "pid", "", "product", nullptr, "product_titlebar_title"};
    const Detail company{"Profile", "companyjk", "cid", "", "aa", nullptr, "name"};
    // detail is a reference to one of the Detail objects above. The question check later compares
    // its address with question's, not its fields.
    struct List {
        const char* fixture;  // under data/main, without ".json"
        const char* rowsKey;  // "a/b": the arrays under each row of "a"
        const char* idKeys;   // the first one a row holds, of "k1|k2"
        const char* titleKeys;
        const Detail& detail;
        const char* pages = "";  // pages besides the fixture's variants, "|" between their queries
    };
    const List lists[] = {
        {"Question/questionListjk", "timeQA", "question_id", "question_title", question},
        {"Question/questionTagjk", "timeline", "question_id", "question_title", question},
        {"Question/myAskjk", "myask", "qid", "qtitle", question},
        {"Question/myFocusQAjk", "myask", "qid", "qtitle", question},
        {"Profile/answerjk", "list", "qid", "qtitle", question},
        {"Question/myReplyjk", "timeline", "question_id", "question_title", question},
        {"Question/companyQaListjk", "timeline", "question_id", "question_title", question},
        {"Seeds/seedQuestionjk", "timeline", "question_id", "question_title", question},
        {"Zhuanti/searchQuestionjk", "list", "question_id", "question_title", question},
        {"Question/questionTrendsjk", "myDynamic", "qid", "question_title", question},
        {"Question/focusListjk", "myfocus", "qid", "qtitle", question},
        {"Question/inviteListjk", "invite", "qid", "qtitle", question},
        {"Question/adoptListjk", "adopt", "qid", "qtitle", question},
        {"Question/voteListjk", "vote", "qid", "qtitle", question},
        {"Question/myReplyListjk", "reply", "qid", "qtitle", question},
        {"News/newsjk", "timeline", "news_id", "news_title", article},
        {"News/newsTagjk", "timeline", "news_id", "news_title", article},
        {"News/companyNewsjk", "timeline", "news_id", "news_title", article},
        {"News/favoriteNewsjk", "list", "nid", "title", article},
        {"Seeds/seedNewsjk", "timeline", "news_id", "news_title", article},
        {"Zhuanti/searchNewsjk", "list", "nid", "title", article},
        {"Photo/findDiseasejk", "result", "id", "name", disease},
        {"Photo/favoriteBhjk", "list", "id", "name", disease, "|time=1700000000"},
        {"Photo/chListjk", "wormlist", "id", "name", pest},
        {"Photo/favoriteChjk", "list", "id", "name", pest, "|time=1700000000"},
        {"Seeds/seedListjk", "result", "bid", "bname", product},
        {"Seeds/groupSeedsListjk", "list", "id", "title", product},
        {"Seeds/companySeedsListjk", "group/list", "id", "title", product},
        {"Zhuanti/companyFriendjk", "result", "id", "title", company},
        {"Zhuanti/searchCompanyjk", "listinfo", "uid", "uname", company, "|name=种业|name=绿源|name=丰禾"},
    };
    // A JSON number becomes text through QString::number, so a small id given as 13 or as "13"
    // compares alike: both read "13".
    auto text = [](const QJsonValue& v) { return v.isDouble() ? QString::number(v.toDouble()) : v.toString(); };
    // Returns, as text, the value of the first key in "k1|k2" that the row holds. It returns ""
    // when the row holds none, which the id check below then fails.
    auto firstOf = [&](const QJsonObject& row, const char* keys) {
        for (const QString& k : QString::fromLatin1(keys).split('|'))
            if (row.contains(k))
                return text(row.value(k));
        return QString();
    };
    // For "a", this is the array under a. For "a/b", the b arrays of each object under a are
    // joined into one. For example {"group":[{"list":[p1,p2]},{"list":[p3]}]} with "group/list"
    // gives [p1,p2,p3].
    auto rowsOf = [](const QJsonObject& page, const char* path) {
        const QStringList keys = QString::fromLatin1(path).split('/');
        QJsonArray rows = page.value(keys[0]).toArray();
        if (keys.size() > 1) {
            QJsonArray inner;
            for (const QJsonValue& outer : rows)
                for (const QJsonValue& v : outer.toObject().value(keys[1]).toArray())
                    inner.append(v);
            rows = inner;
        }
        return rows;
    };
    for (const List& list : lists) {
        SCOPED_TRACE(list.fixture);
        // The fixture file is read directly, to learn every page it can answer, so no variant goes
        // untested.
        QFile f(dataDir() + "/main/" + list.fixture + ".json");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QJsonObject fixture = QJsonDocument::fromJson(f.readAll()).object();
        // Splitting "" on "|" gives one empty entry, so the default page (no extra query) is
        // always first. "|time=1700000000" gives the default page plus one page with that cursor.
        QStringList pages;
        for (const QString& page : QString::fromUtf8(list.pages).split('|'))
            pages << QUrlQuery(page).toString(QUrl::FullyEncoded);
        // Each variant's "when" object is turned into the query that selects it: its keys and
        // values, with numbers written as text, percent-encoded.
        for (const QJsonValue& v : fixture.value("_variants").toArray()) {
            QUrlQuery when;
            const QJsonObject w = v.toObject().value("when").toObject();
            for (auto it = w.begin(); it != w.end(); ++it)
                when.addQueryItem(it.key(), QString::fromUtf8(QUrl::toPercentEncoding(text(it.value()))));
            pages << when.toString(QUrl::FullyEncoded);
        }
        // "Question/myAskjk" splits into the mod and act of the request.
        const QStringList where = QString::fromLatin1(list.fixture).split('/');
        int opened = 0;
        for (const QString& page : pages) {
            SCOPED_TRACE(page.toStdString());
            // Each page is asked as user 10000001, with the page's own query after the fixed
            // parameters.
            const Reply reply =
                get(sandbox::Host::MainApi, QStringLiteral("/index.php?app=wap&mod=%1&act=%2&uid=10000001&%3")
                                                .arg(where[0], where[1], page)
                                                .toStdString());
            // A page that does not answer 200 ends this list's checks, since its rows would be
            // empty or wrong.
            ASSERT_EQ(reply.status, 200);
            for (const QJsonValue& v : rowsOf(reply.json, list.rowsKey)) {
                const QJsonObject row = v.toObject();
                const QString id = firstOf(row, list.idKeys);
                const QString title = firstOf(row, list.titleKeys);
                SCOPED_TRACE(id.toStdString());
                // A row without an id could open nothing, so it fails here before a detail is
                // requested with an empty id.
                ASSERT_FALSE(id.isEmpty());
                const Detail& d = list.detail;
                // The row's id goes under the detail's own parameter name. For example a disease
                // row with id 13 requests
                // "...mod=Photo&act=detailjk&uid=10000001&bhid=13&type=bh".
                const Reply detail =
                    get(sandbox::Host::MainApi, QStringLiteral("/index.php?app=wap&mod=%1&act=%2&uid=10000001&%3=%4%5")
                                                    .arg(d.module, d.action, d.idParam, id, d.query)
                                                    .toStdString());
                const QJsonObject record = detail.json.value(d.recordKey).toObject();
                if (d.idKey) {
                    EXPECT_EQ(text(record.value(d.idKey)), id);
                }
                // Compared as text. A row with none of its title keys has title "", and then the
                // record must have no title either.
                EXPECT_EQ(record.value(d.titleKey).toString(), title);
                ++opened;
                // A question's answers: as many as its row counts, none said twice.
                if (&d == &question) {
                    const QJsonArray answers = detail.json.value("answer").toArray();
                    // The count comes from answer_number or answer_count, whichever the row holds.
                    // A row with neither skips the count check, but still has its answers checked
                    // for duplicates.
                    const QString count = firstOf(row, "answer_number|answer_count");
                    if (!count.isEmpty()) {
                        EXPECT_EQ(answers.size(), count.toInt()) << "its answers";
                    }
                    // The number of distinct answer_content values must equal the number of
                    // answers. So two answers with the same text fail, even with the right count.
                    QSet<QString> said;
                    for (const QJsonValue& a : answers)
                        said.insert(a.toObject().value("answer_content").toString());
                    EXPECT_EQ(said.size(), answers.size()) << "an answer said twice";
                }
                // A question's topic of a company or a product opens that one's page.
                const QString topic = row.value("topic_type").toString();
                // A company tag opens Profile/companyjk with cid set to topic_id; a product tag
                // opens Seeds/seedTopjk with pid set to product_id. In both cases the page's name
                // must be the row's topic_name.
                if (topic == "company" || topic == "product") {
                    const bool isCompany = topic == "company";
                    const Reply page = get(sandbox::Host::MainApi,
                                           QStringLiteral("/index.php?app=wap&mod=%1&uid=10000001&%2")
                                               .arg(isCompany ? "Profile&act=companyjk" : "Seeds&act=seedTopjk",
                                                    isCompany ? "cid=" + row.value("topic_id").toString()
                                                              : "pid=" + row.value("product_id").toString())
                                               .toStdString());
                    EXPECT_EQ(page.json.value(isCompany ? "aa" : "product")
                                  .toObject()
                                  .value(isCompany ? "name" : "product_titlebar_title")
                                  .toString(),
                              row.value("topic_name").toString())
                        << "its topic";
                }
            }
        }
        // Every list must have opened at least one row over all its pages.
        EXPECT_GT(opened, 0) << "a list with no rows tests nothing";
    }
}

TEST_F(SandboxTest, FeedFixtureAnswersPerKindAndPage)
{
    // For each feed kind, a first page (created=0) and the page at the cursor after it. Each gives
    // 15 rows starting at firstId, with hasMore 1 and then 0. An unknown kind answers no rows and
    // hasMore 0.
    const struct {
        const char* query;
        const char* firstId;
        int hasMore;
    } pages[] = {
        {"type=23&created=0", "2060", 1},  {"type=23&created=1765220000", "2045", 0},
        {"type=24&created=0", "3060", 1},  {"type=24&created=1765210000", "3045", 0},
        {"type=99&created=0", nullptr, 0},
    };
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    for (const auto& p : pages) {
        const std::string target = std::string("/index.php?app=wap&mod=News&act=newsjk&limit=15&uid=1&") + p.query;
        // Each page is posted with a city in the body, as the feed is asked for from the app.
        const Reply r = toReply(client.Post(target, R"({"city":"合肥"})", "application/json"));
        ASSERT_EQ(r.status, 200) << p.query;
        const QJsonArray timeline = r.json.value("timeline").toArray();
        // A full page is exactly the limit of 15 asked in the target. A kind with no firstId must
        // answer an empty timeline.
        EXPECT_EQ(timeline.size(), p.firstId ? 15 : 0) << p.query;
        if (p.firstId) {
            EXPECT_EQ(timeline.first().toObject().value("news_id").toString(), p.firstId) << p.query;
        }
        EXPECT_EQ(r.json.value("hasMore").toInt(), p.hasMore) << p.query;
    }
}

TEST_F(SandboxTest, NoticesActivityTagAndSearchReplies)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    // The target is passed through signedIn with the same body that is then posted, so each of
    // these requests carries the credentials the fixture gives a signed-in user.
    auto post = [&](const std::string& pathAndQuery, const QJsonObject& body) {
        return toReply(client.Post(signedIn("/index.php?app=wap&" + pathAndQuery, body),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    // Every notice list holds rows under its own key; clearing answers "ok".
    const struct {
        const char* action;
        const char* key;
    } notices[] = {{"focusListjk", "myfocus"},
                   {"inviteListjk", "invite"},
                   {"myReplyListjk", "reply"},
                   {"voteListjk", "vote"},
                   {"adoptListjk", "adopt"}};
    // Each notice list must answer a non-empty array under its own key. A list served under
    // another key would read as empty here.
    for (const auto& n : notices)
        EXPECT_FALSE(post(std::string("mod=Question&act=") + n.action, {{"uid", "10000001"}})
                         .json.value(n.key)
                         .toArray()
                         .isEmpty())
            << n.action;
    // Clearing notices answers lowercase "ok", unlike the "OK" of other actions; the comparison is
    // exact.
    EXPECT_EQ(post("mod=Question&act=emptyNoticejk", {{"uid", "10000001"}, {"type", "回复"}}).json.value("message"),
              "ok");

    // Two pages each: the activity feed by GET, the tag's questions by POST.
    const Reply trends =
        get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Question&act=questionTrendsjk&uid=1&created=0&limit=8");
    EXPECT_EQ(trends.json.value("myDynamic").toArray().size(), 8);
    EXPECT_TRUE(trends.json.value("hasmore").toBool());
    const std::string next = trends.json.value("leastTimestamp").toString().toStdString();
    const Reply trends2 =
        get(sandbox::Host::MainApi,
            "/index.php?app=wap&mod=Question&act=questionTrendsjk&uid=1&created=" + next + "&limit=8");
    EXPECT_FALSE(trends2.json.value("myDynamic").toArray().isEmpty());
    EXPECT_FALSE(trends2.json.value("hasmore").toBool());

    // The same two-page walk for a tag's questions, with limit 10. This reply spells the flag
    // "hasMore", while the activity feed uses "hasmore", and each is read under its own spelling.
    const Reply tag = post("mod=Question&act=questionTagjk&tagid=100&limit=10&created=0", {});
    EXPECT_EQ(tag.json.value("timeline").toArray().size(), 10);
    EXPECT_TRUE(tag.json.value("hasMore").toBool());
    const std::string tagNext = tag.json.value("leastTimestamp").toString().toStdString();
    EXPECT_FALSE(post("mod=Question&act=questionTagjk&tagid=100&limit=10&created=" + tagNext, {})
                     .json.value("hasMore")
                     .toBool());

    // A search with a topic, one with questions only, one with nothing.
    auto search = [&](const QString& text, const QString& time) {
        // Searches as uid 1 with a limit of 8. The time argument is the cursor: "0" for the first
        // page, else the "time" of the previous reply.
        return post("mod=Zhuanti&act=searchQuestionjk&limit=8", {{"uid", "1"}, {"search", text}, {"time", time}}).json;
    };
    const QJsonObject wheat = search("小麦", "0");
    // A word that names a topic brings that topic back under "topic", together with more than one
    // page of questions.
    EXPECT_EQ(wheat.value("topic").toObject().value("name").toString(), "小麦");
    EXPECT_TRUE(wheat.value("hasmore").toBool());
    EXPECT_FALSE(search("小麦", wheat.value("time").toString()).value("list").toArray().isEmpty());
    const QJsonObject aphid = search("蚜虫", "0");
    // A word that matches questions but no topic brings no "topic" key at all.
    EXPECT_FALSE(aphid.contains("topic"));
    EXPECT_FALSE(aphid.value("list").toArray().isEmpty());
    // A word no question holds gives an empty list.
    EXPECT_TRUE(search("没有的词", "0").value("list").toArray().isEmpty());
    // Unfollowing topic 100 as 10000003, signed as that user, is answered "OK".
    EXPECT_EQ(post("mod=Zhuanti&act=focusjk", {{"uid", "10000003"}, {"cid", "100"}, {"isFocus", false}})
                  .json.value("message"),
              "OK");
}

// A client that sends its request a byte every 100 ms, until the server closes the
// connection or `giveUpMs` passed. True when the server closed it.
bool sendsSlowlyUntilClosed(int port, int giveUpMs)
{
    // The socket is checked together with connect below. An fd of -1 fails there, and only a valid
    // fd is closed.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    // The head declares a 100000-byte body and then sends it a byte at a time. With at most one
    // byte per 100 ms, 5000 ms sends about 50 bytes, so the loop ends in time only if the server
    // closes the connection.
    const std::string request = "POST /index.php?app=wap&mod=Public&act=dologinjk HTTP/1.1\r\nHost: x\r\n"
                                "Content-Length: 100000\r\n\r\n" +
                                std::string(100000, 'x');
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(giveUpMs);
    for (size_t i = 0; i < request.size() && std::chrono::steady_clock::now() < end; ++i) {
        // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising
        // SIGPIPE, which would end the whole test process.
        if (send(fd, &request[i], 1, MSG_NOSIGNAL) != 1) {
            closed = true;
            break;
        }
        // Waiting up to 100 ms for something to read is both the pace of the sending and the way
        // to notice the server answering or closing.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char c;
            // recv returns 0 on an orderly close and -1 on a reset; both count as closed. A byte
            // of a reply (a positive result) is not a close, and sending goes on.
            if (recv(fd, &c, 1, MSG_DONTWAIT) <= 0) {
                closed = true;
                break;
            }
        }
    }
    close(fd);
    return closed;
}

// `count` clients connect to `port` at once (non-blocking, from this thread) and each
// sends `request`; the reply status of each, 0 for those that had none (their
// connection failed or closed, or `giveUpMs` passed first).
std::vector<int> statusesOfABurst(int port, int count, const std::string& request, int giveUpMs)
{
    // Each client's progress. sent counts the request bytes written so far. reply gathers
    // everything read. done stops the client from being polled again.
    struct Client {
        int fd = -1;
        size_t sent = 0;
        std::string reply;
        bool done = false;
    };
    std::vector<Client> clients(static_cast<size_t>(count));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (Client& c : clients) {
        // The sockets are non-blocking and every connect is issued before the first poll, so all
        // clients reach the server at once. EINPROGRESS is the normal answer; any other failure
        // marks the client done with no reply, which gives status 0.
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (c.fd < 0 || (connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS))
            c.done = true;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(giveUpMs);
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<Client*> of;
        for (Client& c : clients)
            if (!c.done) {
                // The poll set is rebuilt on each pass. A client still sending waits to be
                // writable, which also tells it that its connect finished. A client that has sent
                // everything waits to read.
                waiting.push_back({c.fd, short(c.sent < request.size() ? POLLOUT : POLLIN), 0});
                of.push_back(&c);
            }
        // Time left until the deadline. The loop ends once no client is waiting or the deadline
        // has passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (waiting.empty() || left.count() <= 0)
            break;
        // A timeout, an error or EINTR goes back to the top. There the time left is computed
        // again, and at the deadline the loop ends.
        if (poll(waiting.data(), waiting.size(), int(left.count())) <= 0)
            continue;
        for (size_t i = 0; i < waiting.size(); ++i) {
            Client& c = *of[i];
            // A client whose socket had no event this round is left alone. POLLERR or POLLHUP
            // shows up through the send or recv below.
            if (waiting[i].revents == 0)
                continue;
            // A partial send advances sent, and the rest goes on the next writable round. EAGAIN
            // is retried. Any other error ends the client before it reads, leaving it with no
            // status.
            if (c.sent < request.size()) {
                const ssize_t n = send(c.fd, request.data() + c.sent, request.size() - c.sent, MSG_NOSIGNAL);
                if (n > 0)
                    c.sent += size_t(n);
                else if (n < 0 && errno != EAGAIN)
                    c.done = true;
                // No reading happens while the request is unfinished. The next pass polls this
                // client for reading once sent reaches the request's size.
                continue;
            }
            char buf[4096];
            const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
            // Reading does not stop at a complete reply. It goes on until the server closes or the
            // deadline passes, and the status is taken from whatever arrived.
            if (n > 0)
                c.reply.append(buf, size_t(n));
            else if (n == 0 || errno != EAGAIN) {
                // Closed at the server's end, as a real client does: the server waits a while
                // for a refused client to close, and the burst's last clients wait for it.
                close(c.fd);
                c.fd = -1;
                c.done = true;
            }
        }
    }
    std::vector<int> statuses;
    for (Client& c : clients) {
        // Clients still open at the deadline are closed here, and their status is still read from
        // the bytes they got.
        if (c.fd >= 0)
            close(c.fd);
        // "HTTP/1.1 200 OK"
        statuses.push_back(c.reply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(c.reply.c_str() + 9) : 0);
    }
    return statuses;
}

// What a service people use must hold against: guessing, abuse and slow clients.
TEST_F(SandboxTest, HoldsAgainstGuessingAndAbuse)
{
    // The sandbox's waits in the rows below follow this clock. clock->advance moves it, so the
    // per-minute and per-hour windows pass without sleeping.
    pf::ScopedFakeClock clock;
    // The fixture's own sandbox is stopped first. startSandbox then starts one with these limits,
    // whose 500 ms request deadline cuts off the slow clients of a later row.
    sandbox::Sandbox::Limits limits;
    limits.requestDeadlineMs = 500;
    box.reset();
    startSandbox(limits);
    const QString phone = "13800000000";  // the seed account, password farm1234
    // The rows run in order against one sandbox and one clock, so state carries from row to row.
    // Rows advance the clock to leave the earlier rows' send windows behind, and the later rows'
    // logins with the right password also show that earlier rows left the seed phone usable.
    const struct {
        const char* label;
        std::function<void()> check;
    } rows[] = {
        {"a code is void after 5 wrong guesses",
         [&] {
             // smsCode reads the code the sandbox issued for the phone, as the phone would receive
             // it.
             ASSERT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "find"}}), "OK");
             const QString code = box->smsCode(phone);
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", "wrong"}}), "errorcode");
             // After four wrong guesses the right code is still accepted: the code is voided only
             // at the limit, not before it.
             EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", code}}), "OK");  // 4 are allowed
             // The next code may be sent only one send gap after the previous one.
             clock->advance(sandbox::Sandbox::kCodeSendGapMs);
             ASSERT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "find"}}), "OK");
             const QString next = box->smsCode(phone);
             // kMaxCodeGuesses wrong guesses use up the code, so the right one is refused after
             // them.
             for (int i = 0; i < sandbox::Sandbox::kMaxCodeGuesses; ++i)
                 EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", "wrong"}}), "errorcode");
             EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", next}}), "errorcode");
             // With the code used up, a password reset for the phone is refused as well.
             EXPECT_EQ(message("resetPasswordjk", {{"phone", phone}, {"pwd", "newpass1"}}), "error");
         }},
        {"wrong guesses count per phone across new codes",
         [&] {
             // A phone that no earlier row used, so its guess count starts at zero.
             const QString other = "13900000077";
             auto send = [&] { return message("sendSMSjk", {{"phone", other}, {"type", "register"}}); };
             auto guess = [&](const QString& code) {
                 return message("isValidVerifyjk", {{"phone", other}, {"verifyCode", code}});
             };
             ASSERT_EQ(send(), "OK");
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(guess("wrong"), "errorcode");
             clock->advance(sandbox::Sandbox::kCodeSendGapMs);
             ASSERT_EQ(send(), "OK");  // a fresh code, the count goes on
             // 3 wrong guesses on the first code plus 2 on the second make 5 for the phone. The
             // third code is then refused even when guessed right, because the count belongs to
             // the phone, not to a code.
             for (int i = 0; i < 2; ++i)
                 EXPECT_EQ(guess("wrong"), "errorcode");
             clock->advance(sandbox::Sandbox::kCodeSendGapMs);
             ASSERT_EQ(send(), "OK");
             EXPECT_EQ(guess(box->smsCode(other)), "errorcode");  // even the right code, for the hour
             // Once kGuessWindowMs has passed, the phone's count is clear, and a fresh code is
             // accepted.
             clock->advance(sandbox::Sandbox::kGuessWindowMs);
             ASSERT_EQ(send(), "OK");
             EXPECT_EQ(guess(box->smsCode(other)), "OK");
         }},
        {"codes go to one phone once a minute and a few times an hour",
         [&] {
             // The first send is accepted. A second one at once, and one a millisecond short of
             // the gap, are refused. The loop adds kMaxCodeSendsPerHour - 1 sends a gap apart,
             // which fills the hour, so one more is refused. Another phone is not affected, and
             // after an hour this phone is served again.
             const QString other = "13900000088";
             auto send = [&] { return message("sendSMSjk", {{"phone", other}, {"type", "register"}}); };
             ASSERT_EQ(send(), "OK");
             EXPECT_EQ(send(), "toomany");
             clock->advance(sandbox::Sandbox::kCodeSendGapMs - 1);
             EXPECT_EQ(send(), "toomany");
             for (int i = 1; i < sandbox::Sandbox::kMaxCodeSendsPerHour; ++i) {
                 clock->advance(sandbox::Sandbox::kCodeSendGapMs);
                 EXPECT_EQ(send(), "OK") << i;
             }
             clock->advance(sandbox::Sandbox::kCodeSendGapMs);
             EXPECT_EQ(send(), "toomany");
             EXPECT_EQ(message("sendSMSjk", {{"phone", "13900000099"}, {"type", "register"}}), "OK");  // per phone
             clock->advance(3600000);
             EXPECT_EQ(send(), "OK");
         }},
        {"invitations to one phone go once a minute and a few times an hour",
         [&] {
             clock->advance(60000);  // a minute of its own for the sandbox's rate
             // Invitations have their own per-phone count. After the invitation limit is reached,
             // a registration code to the same phone is still sent.
             auto invite = [&] { return message("sendSMSjk", {{"phone", "13900000111"}, {"type", "invite"}}); };
             ASSERT_EQ(invite(), "OK");
             EXPECT_EQ(invite(), "toomany");
             for (int i = 1; i < sandbox::Sandbox::kMaxCodeSendsPerHour; ++i) {
                 clock->advance(sandbox::Sandbox::kCodeSendGapMs);
                 EXPECT_EQ(invite(), "OK") << i;
             }
             clock->advance(sandbox::Sandbox::kCodeSendGapMs);
             EXPECT_EQ(invite(), "toomany");
             EXPECT_EQ(message("sendSMSjk", {{"phone", "13900000111"}, {"type", "register"}}), "OK")
                 << "an invited person still gets a code";
             // An hour forward, so the next row starts with every per-phone window of this row
             // behind it.
             clock->advance(3600000);
         }},
        {"the whole sandbox sends a few SMS a minute, to any numbers",
         [&] {
             clock->advance(60000);
             // kMaxSmsPerMinute sends to distinct numbers, 13700000000 + i, all within one minute.
             // The limit is for the whole sandbox, not per phone.
             for (int i = 0; i < sandbox::Sandbox::kMaxSmsPerMinute; ++i)
                 EXPECT_EQ(message("sendSMSjk", {{"phone", QString::number(13700000000LL + i)}, {"type", "register"}}),
                           "OK")
                     << i;
             // Once the minute's sends are used, any further send is refused, to a new number and
             // of either type, until a minute passes.
             EXPECT_EQ(message("sendSMSjk", {{"phone", "13700000099"}, {"type", "register"}}), "toomany");
             EXPECT_EQ(message("sendSMSjk", {{"phone", "13700000098"}, {"type", "invite"}}), "toomany");
             clock->advance(60000);
             EXPECT_EQ(message("sendSMSjk", {{"phone", "13700000099"}, {"type", "register"}}), "OK");
             clock->advance(60000);
         }},
        {"logins of a phone pause after 5 wrong passwords",
         [&] {
             // kMaxLoginFailures wrong passwords pause the phone's logins. After that, even the
             // right password answers "toomany".
             for (int i = 0; i < sandbox::Sandbox::kMaxLoginFailures; ++i)
                 EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "guess"}}), "passworderror");
             EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "farm1234"}}), "toomany");
             // The pause holds until kLoginPauseMs is reached: one millisecond before, the login
             // is still refused; at exactly that moment it is answered "OK".
             clock->advance(sandbox::Sandbox::kLoginPauseMs - 1);
             EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "farm1234"}}), "toomany");
             clock->advance(1);
             EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "farm1234"}}), "OK");
         }},
        {"a body over the cap is refused",
         [&] {
             // A body one byte over maxBodyBytes is answered 413. The login after it shows that
             // the server still serves normally.
             const QUrl base(box->baseUrl(sandbox::Host::MainApi));
             httplib::Client client(base.host().toStdString(), base.port());
             const std::string big(limits.maxBodyBytes + 1, 'x');
             const auto res = client.Post("/index.php?app=wap&mod=Public&act=dologinjk", big, "application/json");
             ASSERT_TRUE(res);
             EXPECT_EQ(res->status, 413);
             EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "farm1234"}}), "OK");
         }},
        {"bodies declared past the cap are refused before they are sent, many at once",
         [&] {
             // The head declares a body far over the cap and the body is never sent. The server
             // must answer 413 from the Content-Length alone, to all 12 clients at once, on both
             // the main and the upload host.
             const std::string head = "POST /index.php?app=wap&mod=Public&act=dologinjk HTTP/1.1\r\nHost: x\r\n"
                                      "Content-Type: application/json\r\nContent-Length: 104857600\r\n\r\n";
             for (sandbox::Host host : {sandbox::Host::MainApi, sandbox::Host::Upload}) {
                 // More clients than the server's workers; each sends its head only.
                 const int port = QUrl(box->baseUrl(host)).port();
                 EXPECT_EQ(statusesOfABurst(port, 12, head, 30000), std::vector<int>(12, 413)) << int(host);
             }
             EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "farm1234"}}), "OK");
         }},
        {"a chunked body, which gives no length, is refused before it is read",
         [&] {
             // A content provider with no length makes the client send chunked. It writes 64 KiB
             // chunks and stops after 16 * maxBodyBytes / 65536 of them: with a cap of 1048576
             // bytes that is 256 chunks, 16 times the cap. A failed write returns false, ending
             // the upload once the server has closed.
             const QUrl base(box->baseUrl(sandbox::Host::MainApi));
             httplib::Client client(base.host().toStdString(), base.port());
             int chunks = 0;
             const auto res = client.Post(
                 "/index.php?app=wap&mod=Public&act=dologinjk",
                 [&](size_t, httplib::DataSink& sink) {
                     const std::string chunk(64 * 1024, 'x');
                     // Far past the cap if the server kept reading.
                     if (++chunks > int(16 * limits.maxBodyBytes / chunk.size()))
                         sink.done();
                     else if (!sink.write(chunk.data(), chunk.size()))
                         return false;
                     return true;
                 },
                 "application/json");
             // Refused with 411, or the connection closed while the client still sent.
             EXPECT_TRUE(!res || res->status == 411) << (res ? res->status : 0);
             EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "farm1234"}}), "OK");
         }},
        {"a body with neither a length nor chunks is refused at once, many at once",
         [&] {
             // Read until the client closes, it would fill memory past any cap.
             const std::string head = "POST /index.php?app=wap&mod=Public&act=dologinjk HTTP/1.1\r\nHost: x\r\n"
                                      "Content-Type: application/json\r\n\r\n{\"phone\":\"";
             for (sandbox::Host host : {sandbox::Host::MainApi, sandbox::Host::Upload}) {
                 const int port = QUrl(box->baseUrl(host)).port();
                 EXPECT_EQ(statusesOfABurst(port, 12, head, 30000), std::vector<int>(12, 411)) << int(host);
             }
             EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "farm1234"}}), "OK");
         }},
        {"slow clients are cut off and hold no one else up",
         [&] {
             // Twelve threads each run sendsSlowlyUntilClosed for up to 5000 ms. The 200 ms sleep
             // lets them connect and take the workers before the login is timed.
             const int port = QUrl(box->baseUrl(sandbox::Host::MainApi)).port();
             std::vector<std::future<bool>> slow;
             for (int i = 0; i < 12; ++i)  // more than the server's workers
                 slow.push_back(std::async(std::launch::async, sendsSlowlyUntilClosed, port, 5000));
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             const auto start = std::chrono::steady_clock::now();
             EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "farm1234"}}), "OK");
             // The login must be answered within 3000 ms while the slow clients are still
             // connected.
             EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
             // get waits for each thread. Each must report that the server closed its connection,
             // which the 500 ms request deadline set above should bring.
             for (auto& s : slow)
                 EXPECT_TRUE(s.get());
         }},
        {"the log escapes C1 controls and line separators",
         [&] {
             get(sandbox::Host::MainApi, "/a%C2%85b%E2%80%A8c%E2%80%A9d%1Be");
             // The first log line of this request, or "" if none. Each encoded character between
             // the letters is logged as one '?', so a request cannot split or forge a log line.
             const QString line = logLines().filter("main GET /a").value(0);
             EXPECT_EQ(line, "main GET /a?b?c?d?e");
         }},
    };
    // Each row runs under a trace of its label, so an EXPECT inside a lambda is reported with its
    // row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        row.check();
    }
}

// A burst of clients at once, more than the server's workers and its listen queue
// would take by themselves: every one is answered, none is left to retry its connection.
TEST_F(SandboxTest, ABurstOfClientsIsAnswered)
{
    // Raw sockets, not an HTTP client: all 400 requests are sent at once from one thread. A client
    // left waiting or refused gives status 0, and the count of 200s falls short.
    const int port = QUrl(box->baseUrl(sandbox::Host::MainApi)).port();
    const std::string request = "GET /index.php?app=wap&mod=Public&act=loginTopicjk HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::vector<int> statuses = statusesOfABurst(port, 400, request, 20000);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 400);
}

}  // namespace

namespace {

// "when" of each page a fixture holds, as a query, "" for its default page.
QStringList pagesOf(const QString& fixture)
{
    // A missing fixture gives no pages at all, so the caller's loop checks nothing for it.
    QFile f(dataDir() + "/main/" + fixture + ".json");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    // The default page, with an empty query, comes first. Each variant's "when" follows, encoded
    // as in the listed-id case.
    QStringList pages{QString()};
    for (const QJsonValue& v : o.value("_variants").toArray()) {
        QUrlQuery when;
        const QJsonObject w = v.toObject().value("when").toObject();
        for (auto it = w.begin(); it != w.end(); ++it)
            when.addQueryItem(
                it.key(), QString::fromUtf8(QUrl::toPercentEncoding(
                              it.value().isDouble() ? QString::number(it.value().toDouble()) : it.value().toString())));
        pages << when.toString(QUrl::FullyEncoded);
    }
    return pages;
}

}  // namespace

// Every count a reply gives is the rows of the list it counts: the follows, fans and
// subscriptions of each account on its mine tab and its home page, a merchant company's
// fans, the new fans among the fans, the variety finder's total of each crop and the
// answers of each question row.
TEST_F(SandboxMineTest, EveryCountIsTheRowsOfTheListItCounts)
{
    // Every row of a follow list, page after page.
    auto listed = [&](const QString& uid, const char* action) {
        // Walks the follow list a page at a time from cursor "0", for up to 20 pages. It stops
        // when hasmore is false, when no cursor comes back, or when the cursor repeats, so a reply
        // that never ends its list cannot loop forever.
        QStringList uids;
        QString cursor = "0";
        for (int page = 0; page < 20; ++page) {
            const QJsonObject reply = mine("Public", action, {{"uid", uid}, {"time", cursor}}).json;
            for (const QJsonValue& v : reply.value("myfocusper").toArray())
                uids << v.toObject().value("uid").toString();
            // toVariant reads the cursor and the flag alike, whether they are sent as numbers,
            // text or a boolean.
            const QString next = reply.value("time").toVariant().toString();
            if (!reply.value("hasmore").toVariant().toBool() || next.isEmpty() || next == cursor)
                break;
            cursor = next;
        }
        return uids;
    };
    // Every account of the account file is checked, not only the seed users.
    QFile f(dataDir() + "/accounts.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int accounts = 0;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value("accounts").toArray()) {
        const QString uid = v.toObject().value("uid").toString();
        SCOPED_TRACE(uid.toStdString());
        const QStringList following = listed(uid, "myFollowingjk");
        const QStringList fans = listed(uid, "myFollowerjk");
        const int topics = int(mine("Zhuanti", "myFocusjk", {{"uid", uid}}).json.value("mytopic").toArray().size());
        // The same counts as seen by 10000001 on the account's home page.
        const QJsonObject home =
            mine("Profile", "homepagejk", {{"uid", "10000001"}, {"taid", uid}}).json.value("tainfo").toObject();
        // The mine tab's profile and the home page must both give each count as text equal to the
        // listed rows. For example, 3 followed accounts must read "3" in both.
        for (const QJsonObject& counts : {profile(uid), home}) {
            EXPECT_EQ(counts.value("focus_count").toString(), QString::number(following.size()));
            EXPECT_EQ(counts.value("fans_count").toString(), QString::number(fans.size()));
            EXPECT_EQ(counts.value("dingyue_count").toString(), QString::number(topics));
        }
        // Each new follower must also be in the full follower list.
        for (const QString& fresh : listed(uid, "myNewFollowerjk"))
            EXPECT_TRUE(fans.contains(fresh)) << "new fan " << fresh.toStdString() << " is no fan";
        ++accounts;
    }
    EXPECT_GT(accounts, 3);

    // The company is checked as an account with id 8001: its page's fans count must be the rows of
    // that id's follower list.
    const QJsonObject company =
        mine("Profile", "companyjk", {{"uid", "10000001"}, {"cid", "8001"}}).json.value("aa").toObject();
    EXPECT_EQ(company.value("fans").toString(), QString::number(listed("8001", "myFollowerjk").size()))
        << "the merchant's company";

    // The finder's total of a crop, and the varieties its results list.
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto post = [&](const std::string& target, const QJsonObject& body) {
        return toReply(client.Post(target, QJsonDocument(body).toJson().toStdString(), "application/json")).json;
    };
    // Each crop's results are walked with limit 15 for up to 10 pages, with cursor "id". hasmore
    // equal to 1 means another page. The finder's count must equal the rows summed over all pages.
    for (const char* crop : {"番茄", "水稻", "玉米", "小麦", "大豆", "棉花"}) {
        SCOPED_TRACE(crop);
        int varieties = 0;
        QString cursor = "0";
        for (int page = 0; page < 10; ++page) {
            const QJsonObject reply =
                post("/think1/index.php?app=wap&mod=Seeds&act=seedListjk&limit=15&id=" + cursor.toStdString(),
                     {{"name", crop}});
            varieties += int(reply.value("result").toArray().size());
            if (reply.value("hasmore").toInt() != 1)
                break;
            cursor = reply.value("id").toString();
        }
        EXPECT_EQ(post("/index.php?app=wap&mod=Seeds&act=findSeedsjk&uid=10000001", {{"name", crop}})
                      .value("count")
                      .toString(),
                  QString::number(varieties));
    }

    // Each question row's answers, on each page of each list that counts them.
    const struct {
        const char* fixture;
        const char* rowsKey;
    } questionLists[] = {
        {"Question/questionListjk", "timeQA"},    {"Question/questionTagjk", "timeline"},
        {"Zhuanti/searchQuestionjk", "list"},     {"Question/myAskjk", "myask"},
        {"Question/myFocusQAjk", "myask"},        {"Question/myReplyjk", "timeline"},
        {"Question/companyQaListjk", "timeline"}, {"Seeds/seedQuestionjk", "timeline"},
    };
    int counted = 0;
    for (const auto& list : questionLists) {
        SCOPED_TRACE(list.fixture);
        const QStringList where = QString::fromLatin1(list.fixture).split('/');
        // Every page of each list fixture, the default one and each variant.
        for (const QString& page : pagesOf(list.fixture)) {
            const Reply reply =
                get(sandbox::Host::MainApi, QStringLiteral("/index.php?app=wap&mod=%1&act=%2&uid=10000001&%3")
                                                .arg(where[0], where[1], page)
                                                .toStdString());
            for (const QJsonValue& v : reply.json.value(list.rowsKey).toArray()) {
                const QJsonObject row = v.toObject();
                // The id comes from question_id, or else qid. The count comes from answer_number,
                // or else answer_count. Both are read with toString, so a count sent as a JSON
                // number reads "" and fails against the answers.
                const QString id = row.value(row.contains("question_id") ? "question_id" : "qid").toString();
                const QString count =
                    row.value(row.contains("answer_number") ? "answer_number" : "answer_count").toString();
                SCOPED_TRACE(id.toStdString());
                const QJsonObject detail =
                    get(sandbox::Host::MainApi,
                        "/index.php?app=wap&mod=Question&act=questiondetailjk&uid=10000001&id=" + id.toStdString())
                        .json;
                // The detail's answer array and its own answer_count must both equal the count the
                // row gave.
                EXPECT_EQ(QString::number(detail.value("answer").toArray().size()), count);
                EXPECT_EQ(detail.value("meta").toObject().value("answer_count").toString(), count);
                ++counted;
            }
        }
    }
    // More than 50 rows must be checked, so an empty walk of these lists cannot pass.
    EXPECT_GT(counted, 50);
}

namespace {

// What a reference of a reply opens: a topic's page, a company's, a product's or a
// person's (a person's id above the companies' is a person's home page).
enum class Opens { Topic, Company, Product, PersonOrCompany };

// Every object of a fixture's replies (its variants' replies and default, or the one
// reply it is), nested ones too; the variants' "when" are requests, not replies.
void everyObject(const QJsonValue& v, const std::function<void(const QJsonObject&)>& take)
{
    // Arrays are walked element by element. Scalars end the walk.
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            everyObject(e, take);
        return;
    }
    if (!v.isObject())
        return;
    QJsonObject o = v.toObject();
    // A fixture wrapper is not itself a reply. Only each variant's "reply" and the "_default" are
    // walked, so the "when" request objects are never taken.
    if (o.contains("_variants") || o.contains("_default")) {
        for (const QJsonValue& variant : o.value("_variants").toArray())
            everyObject(variant.toObject().value("reply"), take);
        everyObject(o.value("_default"), take);
        return;
    }
    // Each object is taken before the objects nested in it. Walking every value then reaches
    // objects inside arrays too.
    take(o);
    for (const QJsonValue& inner : o)
        everyObject(inner, take);
}

}  // namespace

// Every id a reply names opens what it names, under the name the reply shows: each tag
// (of an article, a question, a search, a topic list, the ask screen) its topic, company
// or product page, each comment's writer a home page, each follow list's person theirs.
// Walked over every fixture file, then over the rows a question asked this run gets.
TEST_F(SandboxTest, EveryIdAReplyNamesOpensWhatItNames)
{
    // Each (kind, id) page is fetched once and its name kept. Many rows name the same tag, and the
    // cache avoids asking for the same page again.
    std::map<std::pair<Opens, QString>, QString> opened;  // the name its page shows, "" for none
    auto pageName = [&](Opens kind, const QString& id) {
        // An id at or above kFirstPersonId opens a home page; a lower one opens a company page. An
        // id that is not a number reads as 0 and so opens as a company.
        if (kind == Opens::PersonOrCompany)
            kind = id.toLongLong() >= sandbox::Sandbox::kFirstPersonId ? Opens::PersonOrCompany : Opens::Company;
        const auto key = std::make_pair(kind, id);
        if (auto it = opened.find(key); it != opened.end())
            return it->second;
        // The id is percent-encoded, so one that holds a query character cannot change the
        // request.
        const QString query = QString::fromUtf8(QUrl::toPercentEncoding(id));
        QString name;
        switch (kind) {
        case Opens::Topic: {
            const QJsonObject topic =
                get(sandbox::Host::MainApi,
                    ("/index.php?app=wap&mod=Zhuanti&act=tagdetailjk&uid=10000001&tagid=" + query).toStdString())
                    .json.value("topic")
                    .toObject();
            // The topic's name counts only when the page answers for the asked id. A page that
            // answers some other topic gives "", which then fails against the shown name.
            name = topic.value("ncrid").toString() == id ? topic.value("name").toString() : QString();
            break;
        }
        case Opens::Company:
            name = get(sandbox::Host::MainApi,
                       ("/index.php?app=wap&mod=Profile&act=companyjk&uid=10000001&cid=" + query).toStdString())
                       .json.value("aa")
                       .toObject()
                       .value("name")
                       .toString();
            break;
        case Opens::Product:
            name = get(sandbox::Host::MainApi,
                       ("/index.php?app=wap&mod=Seeds&act=seedTopjk&uid=10000001&pid=" + query).toStdString())
                       .json.value("product")
                       .toObject()
                       .value("product_titlebar_title")
                       .toString();
            break;
        case Opens::PersonOrCompany:
            name = get(sandbox::Host::MainApi,
                       ("/index.php?app=wap&mod=Profile&act=homepagejk&uid=10000001&taid=" + query).toStdString())
                       .json.value("tainfo")
                       .toObject()
                       .value("name")
                       .toString();
            break;
        }
        opened[key] = name;
        return name;
    };
    // Returns the first of the keys whose value is a non-empty string. Keys whose values are
    // numbers are passed over.
    auto firstOf = [](const QJsonObject& o, std::initializer_list<const char*> keys) {
        for (const char* k : keys)
            if (o.value(k).isString() && !o.value(k).toString().isEmpty())
                return o.value(k).toString();
        return QString();
    };
    int checked = 0;
    // A tag as the lists, details and searches carry it: its kind, id and name.
    auto checkTag = [&](const QJsonObject& o) {
        const QString type = o.value("topic_type").toString();
        const QString name = firstOf(o, {"name", "topic_name", "tag", "tname"});
        if (name.isEmpty())
            return;  // no tag is drawn
        SCOPED_TRACE(name.toStdString());
        if (type == "product") {
            const QString id = o.value("product_id").toString();
            EXPECT_EQ(pageName(Opens::Product, id).toStdString(), name.toStdString()) << "product " << id.toStdString();
        } else {
            const QString id = firstOf(o, {"ncrid", "topic_id", "tag_id", "tid"});
            EXPECT_EQ(pageName(type == "company" ? Opens::Company : Opens::Topic, id).toStdString(), name.toStdString())
                << type.toStdString() << " " << id.toStdString();
        }
        ++checked;
    };
    // References that carry no kind: the kind is the list's.
    struct Named {
        const char* fixture;  // under data/main, without ".json"
        const char* idKey;
        const char* nameKey;  // nullptr: the reply shows no name
        Opens kind;
    };
    const Named named[] = {
        {"Zhuanti/myFocusjk", "ncrid", "name", Opens::Topic},
        {"Zhuanti/subscribejk", "id", "name", Opens::Topic},
        {"Public/loginTopicjk", "tid", "tname", Opens::Topic},
        {"Question/tagListjk", "ncrid", "name", Opens::Topic},
        {"Question/myFocusjk", "tagid", "tagname", Opens::Topic},
        {"Question/companyTagjk", "tagid", "tagname", Opens::Company},
        {"Question/productTagjk", "tagid", "tagname", Opens::Product},
        {"Question/questionTrendsjk", "topicid", nullptr, Opens::Topic},
        {"Question/voteListjk", "tagid", nullptr, Opens::Topic},
        {"Question/inviteListjk", "tagid", nullptr, Opens::Topic},
        {"Question/adoptListjk", "tagid", nullptr, Opens::Topic},
        {"Question/focusListjk", "tagid", nullptr, Opens::Topic},
        {"Question/myReplyListjk", "tagid", nullptr, Opens::Topic},
        {"Seeds/seedTopjk", "tid", "uname", Opens::Company},
        {"News/newsdetailjk", "uid", "uname", Opens::PersonOrCompany},
        {"Public/myFollowingjk", "uid", "uname", Opens::PersonOrCompany},
        {"Public/myFollowerjk", "uid", "uname", Opens::PersonOrCompany},
        {"Public/myNewFollowerjk", "uid", "uname", Opens::PersonOrCompany},
    };
    std::map<QString, const Named*> byFixture;
    for (const Named& n : named)
        byFixture[QString::fromLatin1(n.fixture)] = &n;
    // Every JSON file under main, at any depth.
    QDirIterator files(dataDir() + "/main", {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
    int fixtures = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        // The path relative to main, with ".json" removed by chopped(5):
        // ".../main/Public/myFollowingjk.json" becomes "Public/myFollowingjk", the form the table
        // uses.
        const QString fixture = QDir(dataDir() + "/main").relativeFilePath(path).chopped(5);
        // The template of an asked question's row, filled when one is asked (below).
        if (fixture == "Question/addQuestionjk")
            continue;
        SCOPED_TRACE(fixture.toStdString());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // count is checked first, so that operator[] does not insert a null entry for fixtures
        // outside the table.
        const Named* list = byFixture.count(fixture) ? byFixture[fixture] : nullptr;
        everyObject(QJsonDocument::fromJson(f.readAll()).object(), [&](const QJsonObject& o) {
            if (o.contains("topic_type"))
                checkTag(o);
            // Only a string id is opened. Objects carrying topic_type were checked as tags above
            // and are not counted twice.
            if (list && o.value(list->idKey).isString() && !o.contains("topic_type")) {
                const QString id = o.value(list->idKey).toString();
                SCOPED_TRACE(id.toStdString());
                const QString name = pageName(list->kind, id);
                EXPECT_FALSE(name.isEmpty()) << "opens nothing";
                if (list->nameKey) {
                    EXPECT_EQ(name.toStdString(), o.value(list->nameKey).toString().toStdString());
                }
                ++checked;
            }
        });
        ++fixtures;
    }
    // Both floors make sure the walk really covered the data: over 100 files and over 300
    // references.
    EXPECT_GT(fixtures, 100);
    EXPECT_GT(checked, 300);

    // A question asked this run under each kind of tag the ask screen offers: its row in
    // the feed and its detail open the tag's page.
    const QString offered[] = {
        get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Question&act=myFocusjk&uid=10000001")
            .json.value("tag")
            .toArray()
            .first()
            .toObject()
            .value("tagname")
            .toString(),
        get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Question&act=companyTagjk&uid=10000001")
            .json.value("tag")
            .toObject()
            .value("tagname")
            .toString(),
        get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Question&act=productTagjk&uid=10000001&id=9003")
            .json.value("tag")
            .toObject()
            .value("tagname")
            .toString(),
    };
    // One tag of each kind the ask screen offers: the first of the user's topics, the company tag,
    // and the tag of product 9003.
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    for (const QString& tag : offered) {
        SCOPED_TRACE(tag.toStdString());
        ASSERT_FALSE(tag.isEmpty());
        // The title ends with the tag, and the question is asked under that tag. Because it is
        // signed, the new question belongs to 10000001.
        const QJsonObject body{{"uid", "10000001"}, {"title", "麦苗发黄 " + tag}, {"topic", tag}, {"detail", ""}};
        const Reply asked = toReply(client.Post(signedIn("/index.php?app=wap&mod=Question&act=addQuestionjk", body),
                                                QJsonDocument(body).toJson().toStdString(), "application/json"));
        const QJsonObject row = asked.json.value("question").toObject();
        // The reply's row must carry the tag under topic_name, or the rest would check a question
        // under another tag.
        ASSERT_EQ(row.value("topic_name").toString(), tag);
        const QJsonObject newest =
            get(sandbox::Host::MainApi,
                "/index.php?app=wap&mod=Question&act=questionListjk&uid=10000001&type=new&created=0")
                .json.value("timeQA")
                .toArray()
                .first()
                .toObject();
        // The newest question of the feed must be this one before its tag is checked. Then both
        // the feed row and the detail's meta must open the tag's page under its name.
        EXPECT_EQ(newest.value("question_id").toString(), row.value("question_id").toString());
        checkTag(newest);
        checkTag(get(sandbox::Host::MainApi, ("/index.php?app=wap&mod=Question&act=questiondetailjk&uid=10000001&id=" +
                                              row.value("question_id").toString())
                                                 .toStdString())
                     .json.value("meta")
                     .toObject());
    }
}

// The variety finder's count of a choice is the rows its list shows, with no option
// chosen, each option alone and every pair of options (of one group and of two), for
// each crop; a group's options part the crop's varieties between them.
TEST_F(SandboxTest, AVarietyCountIsTheRowsOfItsListForEveryChoice)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto post = [&](const std::string& target, const QJsonObject& body) {
        return toReply(client.Post(target, QJsonDocument(body).toJson().toStdString(), "application/json")).json;
    };
    // "list" is left out when nothing is chosen, so the no-choice request matches what the finder
    // screen sends.
    auto body = [](const QString& crop, const QJsonArray& chosen) {
        QJsonObject b{{"name", crop}};
        if (!chosen.isEmpty())
            b.insert("list", chosen);
        return b;
    };
    // What the results screen lists, page after page.
    auto listed = [&](const QJsonObject& b) {
        // Rows over up to 20 pages at limit 15, following the "id" cursor while hasmore is 1.
        int rows = 0;
        QString cursor = "0";
        for (int page = 0; page < 20; ++page) {
            const QJsonObject reply =
                post("/think1/index.php?app=wap&mod=Seeds&act=seedListjk&limit=15&id=" + cursor.toStdString(), b);
            rows += int(reply.value("result").toArray().size());
            if (reply.value("hasmore").toInt() != 1)
                break;
            cursor = reply.value("id").toString();
        }
        return rows;
    };
    // The kind button's count: the finder's total with nothing chosen, else the choice's count.
    auto counted = [&](const QJsonObject& b) {
        // With options chosen, the count comes from the list itself asked with limit 0. With none
        // chosen, it comes from the finder's total.
        const std::string target = b.contains("list")
                                       ? "/think1/index.php?app=wap&mod=Seeds&act=seedListjk&limit=0&id=0"
                                       : "/index.php?app=wap&mod=Seeds&act=findSeedsjk&uid=10000001";
        return post(target, b).value("count").toString();
    };
    int choices = 0;
    for (const char* crop : {"玉米", "番茄", "水稻", "小麦", "大豆"}) {
        SCOPED_TRACE(crop);
        const QJsonObject finder = post("/index.php?app=wap&mod=Seeds&act=findSeedsjk&uid=10000001", {{"name", crop}});
        // All options of all groups in one array. groupOf[i] holds the group of options[i], so the
        // single-option rows can be summed per group.
        QJsonArray options;
        std::vector<int> groupOf;
        const QJsonArray groups = finder.value("screen").toArray();
        for (qsizetype g = 0; g < groups.size(); ++g)
            for (const QJsonValue& o : groups[g].toObject().value("list").toArray()) {
                options.append(o);
                groupOf.push_back(int(g));
            }
        // At least 3 options are needed for both single options and pairs to be tried.
        ASSERT_GT(options.size(), 2);
        const int all = listed(body(crop, {}));
        ASSERT_GT(all, 0);
        EXPECT_EQ(counted(body(crop, {})), QString::number(all));
        std::map<int, int> perGroup;  // rows of a group's options, one at a time
        // Each option alone, then each later option with it. n options give n + n(n-1)/2 choices:
        // 6 options give 6 + 15 = 21.
        for (qsizetype i = 0; i < options.size(); ++i) {
            const QJsonObject one = body(crop, {options[i]});
            SCOPED_TRACE(QJsonDocument(one).toJson(QJsonDocument::Compact).toStdString());
            const int rows = listed(one);
            EXPECT_EQ(counted(one), QString::number(rows));
            perGroup[groupOf[size_t(i)]] += rows;
            ++choices;
            for (qsizetype j = i + 1; j < options.size(); ++j) {
                const QJsonObject two = body(crop, {options[i], options[j]});
                SCOPED_TRACE(QJsonDocument(two).toJson(QJsonDocument::Compact).toStdString());
                EXPECT_EQ(counted(two), QString::number(listed(two)));
                ++choices;
            }
        }
        // Each group's single-option rows must add up to the crop's total. For example, options
        // with 4 and 6 rows of a crop with 10 varieties, as when each variety is under one option
        // of the group.
        for (const auto& [group, rows] : perGroup)
            EXPECT_EQ(rows, all) << "group " << group;
    }
    // More than 300 choices over all crops, so a finder with few options fails.
    EXPECT_GT(choices, 300);
}

// A company's four tabs answer that company's own content (its products, articles,
// questions and answers; nothing for a company with none), and a product's page and
// details describe that product under its own company.
TEST_F(SandboxTest, EveryCompanysTabsAnswerItsOwnContentAndAProductItsOwnPage)
{
    const std::string api = "/index.php?app=wap&uid=10000001&";
    // Rows under key from a GET as user 10000001.
    auto rows = [&](const std::string& target, const char* key) {
        return get(sandbox::Host::MainApi, api + target).json.value(key).toArray();
    };
    // A company's product ids, gathered from every group of its product list.
    auto productIds = [&](const std::string& cid) {
        QStringList ids;
        for (const QJsonValue& g : rows("mod=Seeds&act=companySeedsListjk&time=0&cid=" + cid, "group"))
            for (const QJsonValue& p : g.toObject().value("list").toArray())
                ids << p.toObject().value("id").toString();
        return ids;
    };
    // The first page of each tab, with limit 10 and created=0: articles, questions, and answers,
    // each asked with fid set to the company.
    auto tabs = [&](const std::string& cid) {
        const std::string fid = "&limit=10&created=0&fid=" + cid;
        return std::array<QJsonArray, 3>{rows("mod=News&act=companyNewsjk" + fid, "timeline"),
                                         rows("mod=Question&act=companyQaListjk" + fid, "timeline"),
                                         rows("mod=Question&act=myReplyjk" + fid, "timeline")};
    };
    const struct {
        const char* cid;
        const char* name;
        bool hasContent;
    } companies[] = {{"8001", "丰收种业", true}, {"8002", "绿源农资", true}, {"8003", "丰禾农业合作社", false}};
    // ownerOfProduct maps each product to the company that lists it. ownerOfRow collects, for each
    // listed row, every company whose tab shows it.
    std::map<QString, QString> ownerOfProduct;
    std::map<QString, std::set<QString>> ownerOfRow;  // a row a tab lists -> the companies listing it
    for (const auto& c : companies) {
        SCOPED_TRACE(c.cid);
        const QStringList products = productIds(c.cid);
        const auto [articles, questions, answers] = tabs(c.cid);
        // A company with content has all four tabs filled. The one without has all of them empty.
        EXPECT_EQ(!products.isEmpty(), c.hasContent) << "产品";
        EXPECT_EQ(!articles.isEmpty(), c.hasContent) << "文章";
        EXPECT_EQ(!questions.isEmpty(), c.hasContent) << "论坛";
        EXPECT_EQ(!answers.isEmpty(), c.hasContent) << "回答";
        for (const QString& id : products)
            ownerOfProduct[id] = c.cid;
        for (const QJsonValue& a : articles) {
            EXPECT_EQ(a.toObject().value("from").toString(), c.name) << "an article of another's";
            // Keys are prefixed with the row's kind, so a news id and a question id with the same
            // number stay apart.
            ownerOfRow["news " + a.toObject().value("news_id").toString()].insert(c.cid);
        }
        // A question names the company or one of its products, never another's.
        for (const QJsonArray& list : {questions, answers})
            for (const QJsonValue& v : list) {
                const QJsonObject q = v.toObject();
                const QString type = q.value("topic_type").toString();
                SCOPED_TRACE(q.value("question_title").toString().toStdString());
                if (type == "company") {
                    EXPECT_EQ(q.value("topic_id").toString(), c.cid);
                }
                if (type == "product")
                    ownerOfRow["product " + q.value("product_id").toString()].insert(c.cid);
                ownerOfRow["question " + q.value("question_id").toString()].insert(c.cid);
            }
    }
    for (const auto& [row, owners] : ownerOfRow) {
        SCOPED_TRACE(row.toStdString());
        // Each row must be listed by one company only.
        ASSERT_EQ(owners.size(), 1u) << "listed by one company";
        if (row.startsWith("product ")) {
            // mid(8) strips "product ", so "product 501" looks up "501". A product named in a
            // question but listed by no company reads as "" and fails.
            EXPECT_EQ(ownerOfProduct[row.mid(8)], *owners.begin()) << "a product of the company that lists it";
        }
    }

    // Each of a company's products: its page under its name and company, its details its own.
    QStringList seenDetails;
    // Only the first two companies list products, so each product page must name one of those two.
    for (const auto& [id, cid] : ownerOfProduct) {
        SCOPED_TRACE(id.toStdString());
        const QJsonObject page = get(sandbox::Host::MainApi, api + "mod=Seeds&act=seedTopjk&pid=" + id.toStdString())
                                     .json.value("product")
                                     .toObject();
        EXPECT_EQ(page.value("tid").toString(), cid);
        EXPECT_EQ(page.value("uname").toString(), cid == "8001" ? "丰收种业" : "绿源农资");
        // The product's details, asked with cid set to the product id. Their joined content must
        // differ from every earlier product's.
        const QJsonArray details = rows("mod=Seeds&act=seedDetailjk&cid=" + id.toStdString(), "list");
        ASSERT_FALSE(details.isEmpty());
        QString text;
        for (const QJsonValue& d : details)
            text += d.toObject().value("content").toString();
        EXPECT_FALSE(seenDetails.contains(text)) << "the details of another product";
        seenDetails << text;
    }
    // The fertiliser's page tells of a fertiliser, not of a wheat variety.
    QString fertiliser;
    // Product 501's title and content joined together. They must hold the first term and not the
    // second.
    for (const QJsonValue& d : rows("mod=Seeds&act=seedDetailjk&cid=501", "list"))
        fertiliser += d.toObject().value("title").toString() + d.toObject().value("content").toString();
    EXPECT_TRUE(fertiliser.contains("硫酸钾")) << fertiliser.toStdString();
    EXPECT_FALSE(fertiliser.contains("品种")) << fertiliser.toStdString();
    // The details of this product's pictures must not hold the term either.
    for (const QJsonValue& p : rows("mod=Seeds&act=seedImagejk&cpid=501", "images"))
        EXPECT_FALSE(p.toObject().value("detail").toString().contains("包衣")) << "a seed's coating";
    // An id of no product answers an empty list rather than some other product's details.
    EXPECT_TRUE(rows("mod=Seeds&act=seedDetailjk&cid=99999", "list").isEmpty()) << "no product's";
}

// Every article a list hands out opens with a body of its own; each body is written for
// its title (the crop it names) and its pictures name the running upload host.
TEST_F(SandboxTest, EveryArticleHasABodyOfItsOwn)
{
    QFile f(dataDir() + "/main/News/newsdetailjk.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The article bodies the fixture holds, keyed by article id. More than 60 are required.
    const QJsonObject bodies = QJsonDocument::fromJson(f.readAll()).object().value("_bodies").toObject();
    ASSERT_GT(bodies.size(), 60);
    std::map<QString, QString> seen;  // body -> id
    for (auto it = bodies.begin(); it != bodies.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // Each id is opened through the running sandbox, so the served body is checked, after the
        // upload placeholder has been filled in.
        const QJsonObject meta =
            get(sandbox::Host::MainApi,
                "/index.php?app=wap&mod=News&act=newsdetailjk&uid=10000001&id=" + it.key().toStdString())
                .json.value("meta")
                .toObject();
        const QString body = meta.value("news_content").toString();
        EXPECT_EQ(meta.value("news_id").toString(), it.key());
        EXPECT_FALSE(body.contains("示例文章")) << "the sample's placeholder";
        EXPECT_FALSE(body.contains("{{upload}}"));
        // Picture addresses in a body must point at this run's upload host, under "pictures/".
        EXPECT_TRUE(body.contains(box->baseUrl(sandbox::Host::Upload) + "pictures/"));
        // The crop or subject the title opens with is what the body tells of.
        const QString title = meta.value("news_title").toString();
        // The body must contain the title's first two characters. So a title that opens with a
        // two-character crop name needs a body that names that crop.
        EXPECT_TRUE(body.contains(title.left(2))) << title.toStdString();
        // emplace fails on a body already seen, and seen[body] then names the article that had it
        // first.
        EXPECT_TRUE(seen.emplace(body, it.key()).second) << "the same body as " << seen[body].toStdString();
    }
}

// A question asked during the run shows its asker's own name and picture to everyone,
// as they are now.
TEST_F(SandboxTest, AnAskedQuestionShowsItsAsker)
{
    // Asked and signed as 10000002, under a crop topic.
    const QJsonObject body{{"uid", "10000002"}, {"title", "玉米叶子发紫"}, {"topic", "玉米"}, {"detail", ""}};
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    const Reply asked = toReply(client.Post(signedIn("/index.php?app=wap&mod=Question&act=addQuestionjk", body),
                                            QJsonDocument(body).toJson().toStdString(), "application/json"));
    const QString id = asked.json.value("question").toObject().value("question_id").toString();
    ASSERT_FALSE(id.isEmpty());
    const QString picture = box->baseUrl(sandbox::Host::Upload) + "pictures/crop_rice.png";
    // The avatar is changed after the question was asked. The detail must show the new picture, so
    // it reads the asker as they are now, not a copy taken at asking.
    ASSERT_EQ(api("changeAvatarjk", {{"uid", "10000002"}, {"image", picture}}).json.value("message").toString(), "ok");
    // Viewed by the asker and by two other users, and all must see the same name and picture.
    for (const char* viewer : {"10000001", "10000002", "10000003"}) {
        SCOPED_TRACE(viewer);
        const QJsonObject meta =
            get(sandbox::Host::MainApi, std::string("/index.php?app=wap&mod=Question&act=questiondetailjk&uid=") +
                                            viewer + "&id=" + id.toStdString())
                .json.value("meta")
                .toObject();
        EXPECT_EQ(meta.value("asker_name").toString(), "玉米种植户老李");
        EXPECT_EQ(meta.value("asker_image").toString(), picture);
    }
}

// A sandbox program for a case: killed at the case's end, whatever its end.
struct SandboxProgram {
    // The sandbox runs as its own program from the build's path. It picks free ports, keeps its
    // state and log in the given files, and writes its hosts to configPath once it serves.
    QProcess process;
    QString configPath;
    QString logPath;
    SandboxProgram(const QString& statePath, const QString& config, const QString& log)
        : configPath(config), logPath(log)
    {
        process.setProgram(QStringLiteral(FARMLINK_SANDBOX_PROGRAM));
        process.setArguments({"--data", dataDir(), "--free-ports", "--state", statePath, "--log", logPath,
                              "--write-config", configPath});
        process.start();
    }
    // Killed and waited for even when the case fails early, so no sandbox outlives its case or
    // holds its ports.
    ~SandboxProgram()
    {
        process.kill();
        process.waitForFinished(30000);
    }
    // Once it serves: the base URL of each host, by Host, from the settings file it wrote.
    std::vector<QUrl> hosts()
    {
        // Waits up to 60 s for the settings file to appear or for the program to end. An ended
        // program gives an empty list.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning || QFileInfo::exists(configPath); },
                             60000) ||
            process.state() == QProcess::NotRunning)
            return {};
        QFile f(configPath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QJsonObject named = QJsonDocument::fromJson(f.readAll()).object().value("hosts").toObject();
        std::vector<QUrl> out;
        // Read in the order MainApi, Price, Upload, Navigation, so the result can be indexed by
        // Host. A name missing from the file gives an empty URL.
        for (const char* host :
             {pf::Config::kMainApi, pf::Config::kPrice, pf::Config::kUpload, pf::Config::kNavigation})
            out.emplace_back(named.value(QLatin1String(host)).toString());
        return out;
    }
    QString logged()
    {
        // The whole log as it is now; "" when the file cannot be opened.
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// Without --free-ports the sandbox listens on the ports its settings name, or not at all: one
// another server listens on (even one that would share it) stops the start, and what it says
// names that port; nothing else of it serves.
TEST(SandboxStateFileTest, WithoutFreePortsATakenPortStopsTheStartAndIsNamed)
{
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Four ports of this machine: each bound by the case, one of them listened on (as another
    // server that would share it), the others let go just before the start.
    std::array<int, 4> sockets{}, ports{};
    const auto closeAll = qScopeGuard([&] {
        for (int fd : sockets)
            if (fd > 0)
                ::close(fd);
    });
    // Each socket is bound to loopback port 0, and getsockname reads back the port the system
    // chose. The SO_REUSEADDR and SO_REUSEPORT options let a server that sets them too share the
    // listening port, which is the case this test covers.
    for (size_t i = 0; i < sockets.size(); ++i) {
        sockets[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sockets[i], 0);
        const int yes = 1;
        ::setsockopt(sockets[i], SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::setsockopt(sockets[i], SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(sockets[i], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::getsockname(sockets[i], reinterpret_cast<sockaddr*>(&address), &length), 0);
        ports[i] = ntohs(address.sin_port);
    }
    constexpr size_t kTaken = 2;  // the upload host's
    // Only this socket listens, and it stays open through the run. The other three only hold their
    // ports until just before the start.
    ASSERT_EQ(::listen(sockets[kTaken], 4), 0);
    QJsonObject hosts;
    const char* names[] = {pf::Config::kMainApi, pf::Config::kPrice, pf::Config::kUpload, pf::Config::kNavigation};
    // The settings file names the four ports in the order of names, so the upload host is given
    // the listening port.
    for (size_t i = 0; i < ports.size(); ++i)
        hosts[QLatin1String(names[i])] = QStringLiteral("http://127.0.0.1:%1/").arg(ports[i]);
    const QString config = dir.filePath("config.json");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"hosts", hosts}}).toJson());
    }
    // The other ports are released just before the start so that they are most likely still free.
    // Only the taken one can then stop it.
    for (size_t i = 0; i < sockets.size(); ++i)
        if (i != kTaken)
            ::close(std::exchange(sockets[i], -1));
    QProcess program;
    program.setProgram(QStringLiteral(FARMLINK_SANDBOX_PROGRAM));
    program.setArguments({"--data", dataDir(), "--config", config, "--state", dir.filePath("state.json")});
    program.start();
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(30000);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 60000))
        << "it serves on a taken port";
    // The sandbox must exit with 1, and its error output must name the taken address with that
    // port.
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("127.0.0.1:%1").arg(ports[kTaken]))) << qPrintable(said);
}

// Two sandboxes started from copies of one state file (as two runs at once on one checkout
// start): the ports the file names are taken by the first, and the second, finding them
// held, takes free ones; each host answers its own sandbox's requests, none the other's.
TEST(SandboxStateFileTest, TwoSandboxesFromCopiesOfOneStateFileEachAnswerOnPortsOfTheirOwn)
{
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString savedPath = dir.filePath("saved.json");
    {
        // A sandbox started and destroyed in this process leaves a state file at savedPath. The
        // copies below need the file to exist, and each names the ports that sandbox used.
        sandbox::Sandbox box(dataDir(), savedPath);
        box.setLogger([](const QString&) {});
        ASSERT_TRUE(box.start(0, 0, 0, 0));
    }
    for (const char* copy : {"first.json", "second.json"})
        ASSERT_TRUE(QFile::copy(savedPath, dir.filePath(copy)));
    // The first must be serving before the second starts, so it already holds the ports the state
    // file names.
    SandboxProgram first(dir.filePath("first.json"), dir.filePath("first-config.json"), dir.filePath("first.log"));
    const std::vector<QUrl> firstHosts = first.hosts();
    ASSERT_EQ(firstHosts.size(), 4u) << "the first serves";
    SandboxProgram second(dir.filePath("second.json"), dir.filePath("second-config.json"), dir.filePath("second.log"));
    const std::vector<QUrl> secondHosts = second.hosts();
    ASSERT_EQ(secondHosts.size(), 4u) << "the second serves";

    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(firstHosts[i].port(), 0);
        // Each host of the second must be on a port other than the first's same host.
        EXPECT_NE(firstHosts[i].port(), secondHosts[i].port()) << "a port of the first shared";
    }
    // Six requests to each: every one reaches the sandbox it was sent to.
    const std::pair<const std::vector<QUrl>*, std::string> targets[] = {{&firstHosts, "first"},
                                                                        {&secondHosts, "second"}};
    // Six rounds of a request to each sandbox's main host, with the sandbox's name in the path.
    // Only the logs are checked, so the replies are ignored.
    for (int n = 0; n < 6; ++n)
        for (const auto& [hosts, name] : targets) {
            httplib::Client client(hosts->at(0).host().toStdString(), hosts->at(0).port());
            client.Get("/probe-" + name + "-" + std::to_string(n));
        }
    // Both logs are read until all 12 requests are logged, with a limit of 10 s. Then each log
    // must hold exactly its own six and none of the other's.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return first.logged().count("GET /probe-") + second.logged().count("GET /probe-") >= 12; }, 10000))
        << "every request logged";
    EXPECT_EQ(first.logged().count("GET /probe-first-"), 6);
    EXPECT_EQ(first.logged().count("GET /probe-second-"), 0);
    EXPECT_EQ(second.logged().count("GET /probe-second-"), 6);
    EXPECT_EQ(second.logged().count("GET /probe-first-"), 0);
}

// A state file the sandbox cannot read (garbage, cut short, empty, or JSON of another
// shape: accounts not a list, an account without a phone, a field of another kind) stops
// it: it exits with an error naming the file, in the log too, and the file stays as it
// was (seeding afresh over it would lose every account registered since). So does the
// kept uploads' owners file. A sandbox inside another program does not start on them
// either.
TEST(SandboxStateFileTest, AStateFileThatCannotBeReadStopsTheStartAndStaysAsItWas)
{
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString goodPath = dir.filePath("good.json");
    {
        // A state file written by a sandbox itself, so the rows below can start from real content.
        sandbox::Sandbox box(dataDir(), goodPath);
        box.setLogger([](const QString&) {});
        ASSERT_TRUE(box.start(0, 0, 0, 0));
    }
    QFile good(goodPath);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray saved = good.readAll();
    // The saved state must hold the seed phone, or the reshaped rows would not be changing a real
    // account list.
    ASSERT_TRUE(saved.contains("13800000000"));

    const QByteArray garbage("\x7f"
                             "ELF not a state \x01\x02 {{ 玉米");
    // The saved state read as JSON, one thing in it of another shape.
    auto reshaped = [state = QJsonDocument::fromJson(saved).object()](const std::function<void(QJsonObject&)>& change) {
        QJsonObject changed = state;
        change(changed);
        return QJsonDocument(changed).toJson();
    };
    // Builds a change that edits accounts[index] and puts the edited list back into the state.
    auto account = [](int index, const std::function<void(QJsonObject&)>& change) {
        return [=](QJsonObject& state) {
            QJsonArray accounts = state.value("accounts").toArray();
            QJsonObject a = accounts.at(index).toObject();
            change(a);
            accounts.replace(index, a);
            state["accounts"] = accounts;
        };
    };
    // When owners is true, the bad contents go into the uploads' owners file and the state file
    // gets the good copy. Otherwise the state file gets them and the owners file holds "{}". why,
    // when set, must appear in the error.
    const struct {
        const char* name;
        QByteArray contents;
        bool owners;      // the uploads' owners file holds it (the state file is good)
        const char* why;  // what the message says is wrong (none: a read fault)
    } rows[] = {
        {"garbage", garbage, false, nullptr},
        {"cut short", saved.left(saved.size() / 2), false, nullptr},
        {"empty", QByteArray(), false, nullptr},
        {"garbage owners", garbage, true, nullptr},
        {"empty owners", QByteArray(), true, nullptr},
        {"accounts an object", reshaped([](QJsonObject& state) {
             state["accounts"] = QJsonObject{{"13800000000", state.value("accounts").toArray().at(0)}};
         }),
         false, "accounts is an object, not a list"},
        {"accounts a text", reshaped([](QJsonObject& state) { state["accounts"] = "13800000000"; }), false,
         "accounts is a text, not a list"},
        {"an account without a phone", reshaped(account(1, [](QJsonObject& a) { a.remove("phone"); })), false,
         "accounts[1] has no phone"},
        {"an account's name a number", reshaped(account(2, [](QJsonObject& a) { a["name"] = 7; })), false,
         "accounts[2].name is a number, not a text"},
        {"the next id a text", reshaped([](QJsonObject& state) { state["nextUid"] = "10000009"; }), false,
         "nextUid is a text, not a number"},
        {"a friendship not a pair", reshaped([](QJsonObject& state) { state["friends"] = QJsonArray{"10000001"}; }),
         false, "friends[0] is a text, not a list"},
        {"an owner not a text", QByteArray(R"({"photo.png": 10000001})"), true, "the owner of photo.png is not a text"},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own numbered files. The owners file sits in "<state name>-uploads" next
        // to the state file.
        const QString statePath = dir.filePath(QStringLiteral("state-%1.json").arg(++index));
        const QString ownersPath = dir.filePath(QStringLiteral("state-%1-uploads/owners.json").arg(index));
        const QString logPath = dir.filePath(QStringLiteral("sandbox-%1.log").arg(index));
        const QString configPath = dir.filePath(QStringLiteral("farmlink-%1.json").arg(index));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(ownersPath).path()));
        const std::map<QString, QByteArray> files = {
            {statePath, row.owners ? saved : row.contents},
            {ownersPath, row.owners ? row.contents : QByteArray("{}")},
        };
        for (const auto& [path, contents] : files) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Every byte must be written, so an empty row really leaves an empty file rather than
            // one left unwritten.
            ASSERT_EQ(f.write(contents), contents.size());
        }
        // The absolute path of the file at fault: the owners file for owners rows, else the state
        // file.
        const QString named = QFileInfo(row.owners ? ownersPath : statePath).absoluteFilePath();

        QProcess program;
        program.setProgram(QStringLiteral(FARMLINK_SANDBOX_PROGRAM));
        program.setArguments({"--data", dataDir(), "--free-ports", "--state", statePath, "--log", logPath,
                              "--write-config", configPath});
        program.start();
        ASSERT_TRUE(program.waitForStarted());
        // It ends, or (the fault) it serves and writes the settings file naming its hosts.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return program.state() == QProcess::NotRunning || QFileInfo::exists(configPath); }, 60000));
        if (program.state() != QProcess::NotRunning) {
            ADD_FAILURE() << "started on the unreadable file";
            program.kill();
            program.waitForFinished(30000);
        }
        // It must end by itself with a non-zero code, not crash.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(program.exitCode(), 0);
        const QString said = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(said.contains(named)) << qPrintable(said);
        EXPECT_TRUE(said.contains(" away to start")) << qPrintable(said);
        if (row.why) {
            EXPECT_TRUE(said.contains(row.why)) << qPrintable(said);
        }
        // The log must name the file as well, not only the error output.
        QFile log(logPath);
        EXPECT_TRUE(log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(named));
        // No settings file may be written, since nothing served.
        EXPECT_FALSE(QFileInfo::exists(configPath));

        // An in-process sandbox on the same paths must refuse to start as well, with an error
        // naming the file.
        sandbox::Sandbox inProcess(dataDir(), statePath);
        QString error;
        EXPECT_FALSE(inProcess.start(0, 0, 0, 0, &error));
        EXPECT_TRUE(error.contains(named)) << qPrintable(error);

        // Both files must still hold exactly what was written: neither the program nor the
        // in-process sandbox seeded afresh over them.
        for (const auto& [path, contents] : files) {
            QFile kept(path);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), contents) << qPrintable(path) << " is as it was";
        }
    }
}
