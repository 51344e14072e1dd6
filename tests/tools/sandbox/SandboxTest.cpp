// The local sandbox over real HTTP: sign-up, login and reset state, fixtures, refused paths.

#include "tools/sandbox/Sandbox.h"

#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/wire/PacketCodec.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ImageLoader.h"
#include "platform/media/QRCode.h"
#include "proto/Payload.pb.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tools/sandbox/CodePictures.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

QString dataDir()
{
    return QDir(qEnvironmentVariable("FARMLINK_SOURCE_DIR")).filePath("tools/sandbox/data");
}

struct Reply {
    int status = 0;
    std::string contentType;
    QJsonObject json;
    std::string body;
};

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("FARMLINK_SOURCE_DIR"));
        ASSERT_TRUE(state.isValid());
        statePath = state.filePath("accounts.json");
        startSandbox();
    }
    void startSandbox(const sandbox::Sandbox::Limits& limits = {})
    {
        box = std::make_unique<sandbox::Sandbox>(dataDir(), statePath);
        box->setLimits(limits);
        box->setLogger([this](const QString& line) {
            std::lock_guard lock(logMutex);
            log << line;
        });
        ASSERT_TRUE(box->start(0, 0, 0, 0));
    }
    Reply get(sandbox::Host host, const std::string& target)
    {
        httplib::Client client(QUrl(box->baseUrl(host)).host().toStdString(), QUrl(box->baseUrl(host)).port());
        return toReply(client.Get(host == sandbox::Host::MainApi ? signedIn(target) : target));
    }
    Reply api(const QString& action, const QJsonObject& body)
    {
        const QUrl base(box->baseUrl(sandbox::Host::MainApi));
        httplib::Client client(base.host().toStdString(), base.port());
        const std::string target = "/index.php?app=wap&mod=Public&act=" + action.toStdString();
        Reply reply = toReply(
            client.Post(signedIn(target, body), QJsonDocument(body).toJson().toStdString(), "application/json"));
        // A login replaces the user's earlier token.
        if (action == "dologinjk" && reply.json.contains("token"))
            serviceTokens[reply.json.value("uid").toString()] = reply.json.value("token").toString();
        return reply;
    }
    // A seed account's login (password farm1234), which replaces its earlier tokens.
    QJsonObject signIn(const QString& uid)
    {
        QFile f(dataDir() + "/accounts.json");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value("accounts").toArray())
            if (v.toObject().value("uid").toString() == uid) {
                return api("dologinjk", {{"phone", v.toObject().value("phone")}, {"password", "farm1234"}}).json;
            }
        return {};
    }
    // The service token of a seed account, from one login per test.
    QString serviceToken(const QString& uid)
    {
        if (!serviceTokens.count(uid))
            signIn(uid);
        return serviceTokens[uid];
    }
    // "&token=<the seed account's service token>".
    std::string tokenOf(const QString& uid)
    {
        return "&token=" + QUrl::toPercentEncoding(serviceToken(uid)).toStdString();
    }
    // A main API target as the app of the user it names sends it: with that user's
    // service token (the user named by "uid" or "myid" in the body or the query).
    std::string signedIn(std::string target, const QJsonObject& body = {})
    {
        const QUrlQuery query(QUrl(QString::fromStdString(target)).query());
        QString uid = body.value("uid").toVariant().toString();
        if (uid.isEmpty())
            uid = body.value("myid").toVariant().toString();
        if (uid.isEmpty())
            uid = query.queryItemValue("uid");
        if (uid.isEmpty())
            uid = query.queryItemValue("myid");
        if (uid.isEmpty() || query.hasQueryItem("token") || query.queryItemValue("act") == "dologinjk")
            return target;
        const QString token = serviceToken(uid);
        return token.isEmpty() ? target : target + "&token=" + QUrl::toPercentEncoding(token).toStdString();
    }
    static Reply toReply(const httplib::Result& res)
    {
        Reply r;
        if (!res)
            return r;
        r.status = res->status;
        r.contentType = res->get_header_value("Content-Type");
        r.body = res->body;
        r.json = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
        return r;
    }
    QString message(const QString& action, const QJsonObject& body)
    {
        return api(action, body).json.value("message").toString();
    }
    QStringList logLines()
    {
        std::lock_guard lock(logMutex);
        return log;
    }

    QTemporaryDir state;
    QString statePath;
    std::unique_ptr<sandbox::Sandbox> box;
    std::mutex logMutex;
    QStringList log;
    std::map<QString, QString> serviceTokens;  // by uid
};

TEST_F(SandboxTest, SignUpLoginAndPasswordReset)
{
    pf::ScopedFakeClock clock;
    const QString phone = "13911112222";
    EXPECT_EQ(message("savejk", {{"phone", phone}, {"password", "secret1"}, {"name", "李四"}}), "error");  // unverified
    EXPECT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "find"}}), "noregister");
    EXPECT_EQ(message("sendSMSjk", {{"phone", "139"}, {"type", "register"}}), "error");
    EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "secret1"}}), "unregistered");

    EXPECT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "register"}}), "OK");
    const QString code = box->smsCode(phone);
    ASSERT_EQ(code.size(), 6);
    EXPECT_TRUE(logLines().join('\n').contains(code));  // a person reads it there
    EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", "000000x"}}), "errorcode");
    EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", ""}}), "errorcode");
    EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", code}}), "OK");
    EXPECT_EQ(message("savejk", {{"phone", phone}, {"password", "secret1"}, {"name", "李四"}, {"role", "商家"}}),
              "OK");
    EXPECT_EQ(message("savejk", {{"phone", phone}, {"password", "secret1"}, {"name", "李四"}}), "error");
    EXPECT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "register"}}), "registered");

    const Reply login = api("dologinjk", {{"phone", phone}, {"password", "secret1"}});
    EXPECT_EQ(login.status, 200);
    EXPECT_EQ(login.contentType.rfind("text/html", 0), 0u) << login.contentType;
    EXPECT_EQ(login.json.value("message").toString(), "OK");
    EXPECT_EQ(login.json.value("phone").toString(), phone);
    EXPECT_EQ(login.json.value("name").toString(), "李四");
    EXPECT_EQ(login.json.value("role").toString(), "商家");
    EXPECT_FALSE(login.json.value("uid").toString().isEmpty());
    EXPECT_FALSE(login.json.contains("password"));
    EXPECT_NE(message("dologinjk", {{"phone", phone}, {"password", "secret2"}}), "OK");

    // Recovery: a verified code allows one reset.
    EXPECT_EQ(message("resetPasswordjk", {{"phone", phone}, {"pwd", "newpass1"}}), "error");
    clock->advance(sandbox::Sandbox::kCodeSendGapMs);  // codes go out once a minute
    EXPECT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "find"}}), "OK");
    EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", box->smsCode(phone)}}), "OK");
    EXPECT_EQ(message("resetPasswordjk", {{"phone", phone}, {"pwd", "newpass1"}}), "ok");
    EXPECT_EQ(message("resetPasswordjk", {{"phone", phone}, {"pwd", "newpass2"}}), "error");
    EXPECT_NE(message("dologinjk", {{"phone", phone}, {"password", "secret1"}}), "OK");
    EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "newpass1"}}), "OK");

    for (const QString& line : logLines())
        for (const char* secret : {"secret1", "secret2", "newpass1"})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();

    // The account outlives a restart through the state file, which holds no password.
    const QString uid = login.json.value("uid").toString();
    box.reset();
    startSandbox();
    EXPECT_TRUE(box->isRegistered(phone));
    const Reply again = api("dologinjk", {{"phone", phone}, {"password", "newpass1"}});
    EXPECT_EQ(again.json.value("uid").toString(), uid);
    QFile stateFile(statePath);
    ASSERT_TRUE(stateFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stateFile.readAll().contains("newpass1"));
    EXPECT_EQ(stateFile.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(SandboxTest, SeedAccountLogsIn)
{
    EXPECT_EQ(message("dologinjk", {{"phone", "13800000000"}, {"password", "farm1234"}}), "OK");
    EXPECT_NE(message("dologinjk", {{"phone", "13800000000"}, {"password", "farm12345"}}), "OK");
}

TEST_F(SandboxTest, FriendsAreFoundAskedAcceptedAndDeleted)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto zhuanti = [&](const std::string& action, const QJsonObject& body, const std::string& query = {}) {
        return toReply(client.Post(signedIn("/index.php?app=wap&mod=Zhuanti&act=" + action + query, body),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"))
            .json;
    };
    auto friendsOf = [&](const char* uid) {
        QStringList ids;
        const std::string token = QUrl::toPercentEncoding(serviceToken(uid)).toStdString();
        for (const QJsonValue& f : zhuanti("getfriendlistjk", {}, "&token=" + token).value("result").toArray())
            ids << f.toObject().value("id").toString();
        return ids;
    };
    EXPECT_EQ(friendsOf("10000001"), (QStringList{"10000002", "10000004", "10000005"}));
    EXPECT_TRUE(friendsOf("10000003").isEmpty()) << "the third seed account is nobody's friend";
    EXPECT_EQ(zhuanti("getfriendlistjk", {}, "&token=forged").value("message").toString(), "error");

    const QJsonObject found =
        zhuanti("searchFriedndjk", {{"tel", "13800000000"}, {"uid", "10000003"}}).value("userinfo").toObject();
    EXPECT_EQ(found.value("uid").toString(), "10000001");
    EXPECT_FALSE(found.value("isfriend").toBool());
    EXPECT_TRUE(zhuanti("searchFriedndjk", {{"tel", "13900000000"}, {"uid", "10000003"}})
                    .value("userinfo")
                    .toObject()
                    .value("uid")
                    .isUndefined());

    const int kept = box->messaging()->keptCount("10000001");
    EXPECT_EQ(zhuanti("sendRequestjk", {{"uid", "10000003"}, {"friendid", "10000001"}, {"verify", "我是小王"}})
                  .value("message")
                  .toString(),
              "ok");
    EXPECT_EQ(box->messaging()->keptCount("10000001"), kept + 1) << "the contact notice waits for the asked";
    const QJsonArray requests = zhuanti("myVerifyListjk", {{"uid", "10000001"}}).value("meg").toArray();
    ASSERT_EQ(requests.size(), 2) << "the new one and the seeded one";
    EXPECT_EQ(requests[0].toObject().value("uid").toString(), "10000003");
    EXPECT_EQ(requests[0].toObject().value("vmeg").toString(), "我是小王");
    EXPECT_FALSE(requests[0].toObject().value("isaccept").toBool());

    EXPECT_EQ(zhuanti("addFriedndjk", {{"myid", "10000001"}, {"touid", "10000009"}}).value("message").toString(),
              "error")
        << "no such request";
    EXPECT_EQ(zhuanti("addFriedndjk", {{"myid", "10000001"}, {"touid", "10000003"}}).value("message").toString(), "ok");
    EXPECT_TRUE(friendsOf("10000003").contains("10000001"));
    EXPECT_TRUE(friendsOf("10000001").contains("10000003"));
    EXPECT_EQ(box->messaging()->keptCount("10000003"), 1) << "the asker hears the acceptance";
    EXPECT_TRUE(zhuanti("myVerifyListjk", {{"uid", "10000001"}}).value("meg").toArray()[0].toObject().value("isaccept").toBool());

    EXPECT_EQ(zhuanti("deleteFriendjk", {}, "&uid=10000003&fid=10000001").value("message").toString(), "ok");
    EXPECT_FALSE(friendsOf("10000001").contains("10000003"));
    EXPECT_EQ(zhuanti("deleteFriendjk", {}, "&uid=10000003&fid=10000001").value("message").toString(), "error");
}

// Every request that reads or changes a user's own data needs that user's service
// token: without one, with one never issued (the old guessable form too), or with
// another user's token naming this user, it is refused and nothing of the user is
// shown or changed; with the user's own token it is served.
TEST_F(SandboxTest, OwnDataNeedsTheUsersOwnToken)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    struct Row {
        const char* module;
        const char* action;
        QJsonObject body;
        std::string query;
    };
    const QString victim = "10000001";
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
    auto send = [&](const Row& row, const std::string& credentials) {
        const std::string target =
            std::string("/index.php?app=wap&mod=") + row.module + "&act=" + row.action + row.query + credentials;
        return toReply(client.Post(target, QJsonDocument(row.body).toJson().toStdString(), "application/json"));
    };
    const std::string intruder = tokenOf("10000003");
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
    const QByteArray secrets[] = {"13800000000", "演示农户", "玉米种植户老李", "isfriend", "isfocus", "meg"};
    auto profileOf = [&] {
        return toReply(client.Get("/index.php?app=wap&mod=Profile&act=userInfojk&uid=10000001" + tokenOf(victim)))
            .json.value("myinfo")
            .toObject();
    };
    auto requestsTo = [&](const QString& uid) {
        return send(Row{"Zhuanti", "myVerifyListjk", {{"uid", uid}}, ""}, tokenOf(uid)).json.value("meg").toArray();
    };
    const QJsonObject profileBefore = profileOf();
    const QJsonArray requestsBefore = requestsTo("10000003");
    ASSERT_EQ(profileBefore.value("name").toString(), "演示农户");
    for (const auto& stranger : strangers)
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(stranger.name) + " " + row.module + "/" + row.action);
            const Reply r = send(row, stranger.credentials);
            EXPECT_EQ(r.status, stranger.status);
            for (const QByteArray& secret : secrets)
                EXPECT_EQ(r.body.find(secret.toStdString()), std::string::npos) << secret.toStdString();
        }
    // Nothing of the user changed: the profile, the requests in the user's name, the password.
    EXPECT_EQ(profileOf(), profileBefore);
    EXPECT_EQ(requestsTo("10000003"), requestsBefore);
    EXPECT_EQ(signIn(victim).value("message").toString(), "OK");

    // The user's own token is served.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("own token ") + row.module + "/" + row.action);
        EXPECT_EQ(send(row, tokenOf(victim)).status, 200);
    }
    EXPECT_EQ(message("dologinjk", {{"phone", "13800000000"}, {"password", "stolen1"}}), "OK")
        << "its owner's change holds";

    // The token-only requests: the token names the user.
    const char* tokenOnly[][2] = {{"Zhuanti", "getfriendlistjk"},
                                  {"Zhuanti", "companyFriendjk"},
                                  {"Public", "avatarUplodejk"},
                                  {"Question", "mobileUplodejk"}};
    for (const auto& [module, action] : tokenOnly)
        for (const char* credentials : {"", "&token=made-up", "&token=sandbox-token-10000001"}) {
            SCOPED_TRACE(std::string(module) + "/" + action + " " + credentials);
            const Reply r = send(Row{module, action, {}, ""}, credentials);
            EXPECT_EQ(r.status, 401);
            EXPECT_FALSE(r.json.contains("result"));
            EXPECT_FALSE(r.json.contains("uptoken"));
        }
}

// Each crop's fixtures belong to that crop; search answers from the sandbox's own
// questions and news by the words asked.
TEST_F(SandboxTest, CropFixturesBelongToTheirCropAndSearchFindsOwnContent)
{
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
    const struct {
        const char* what;
        std::string target;
        QJsonObject body;
        const char* list;
        const char* name;
        QString expected;  // in some entry
        QString never;     // in none
    } cases[] = {
        {"wheat diagnosis", "mod=Photo&act=findDiseasejk", {{"cropname", "小麦"}}, "result", "name", "条锈病", "稻瘟病"},
        {"corn diagnosis", "mod=Photo&act=findDiseasejk", {{"cropname", "玉米"}}, "result", "name", "大斑病", "稻瘟病"},
        {"rice diagnosis", "mod=Photo&act=findDiseasejk", {{"cropname", "水稻"}}, "result", "name", "稻瘟病", "条锈病"},
        {"wheat symptoms", "mod=Photo&act=bhConditionjk&zid=102", {}, "yelist", "name", "白色霉层", "梭形病斑"},
        {"wheat pests", "mod=Photo&act=chListjk&id=102", {}, "wormlist", "name", "蚜虫", "稻飞虱"},
        {"rice pests", "mod=Photo&act=chListjk&id=101", {}, "wormlist", "name", "稻飞虱", "玉米螟"},
        {"corn pests", "mod=Photo&act=chListjk&id=103", {}, "wormlist", "name", "玉米螟", "稻飞虱"},
        {"corn variety options", "mod=Seeds&act=findSeedsjk", {{"name", "玉米"}}, "screen", "sname", "株型", "果色"},
        {"tomato variety options", "mod=Seeds&act=findSeedsjk", {{"name", "番茄"}}, "screen", "sname", "果色", "株型"},
        {"corn topic", "mod=Question&act=questionTagjk&tagid=102&created=0", {}, "timeline", "topic_name", "玉米", "小麦"},
        {"question search", "mod=Zhuanti&act=searchQuestionjk", {{"search", "玉米"}, {"time", "0"}}, "list",
         "question_title", "", ""},
        {"news search", "mod=Zhuanti&act=searchNewsjk", {{"search", "田间 管理"}, {"time", "0"}}, "list", "title", "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList got = names(c.target, c.body, c.list, c.name);
        ASSERT_FALSE(got.isEmpty());
        if (!c.expected.isEmpty()) {
            EXPECT_TRUE(got.contains(c.expected)) << got.join(",").toStdString();
        }
        if (!c.never.isEmpty()) {
            EXPECT_FALSE(got.join(",").contains(c.never)) << got.join(",").toStdString();
        }
    }
    // Every search hit holds every word asked.
    for (const QString& title : names("mod=Zhuanti&act=searchQuestionjk", {{"search", "玉米"}, {"time", "0"}}, "list",
                                      "question_title"))
        EXPECT_TRUE(title.contains("玉米")) << title.toStdString();
    for (const QString& title :
         names("mod=Zhuanti&act=searchNewsjk", {{"search", "田间 管理"}, {"time", "0"}}, "list", "title"))
        EXPECT_TRUE(title.contains("田间") && title.contains("管理")) << title.toStdString();
    EXPECT_TRUE(names("mod=Zhuanti&act=searchQuestionjk", {{"search", "玉米"}, {"time", "1797000000"}}, "list",
                      "question_title")
                    .isEmpty());  // one page
}

// An answer written to a question shows first in its detail, and the feeds count it
// as the detail does.
TEST_F(SandboxTest, AnswersAreKeptAndCountedAlike)
{
    auto post = [&](const std::string& target, const QJsonObject& body) {
        const QUrl base(box->baseUrl(sandbox::Host::MainApi));
        httplib::Client client(base.host().toStdString(), base.port());
        return toReply(client.Post(signedIn("/index.php?app=wap&" + target, body),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    auto detailAnswers = [&](const QString& id) {
        return post("mod=Question&act=questiondetailjk&id=" + id.toStdString(), {{"uid", "10000003"}}).json;
    };
    auto feedCounts = [&] {
        std::map<QString, int> counts;
        const Reply feed = post("mod=Question&act=questionListjk&type=new&created=0", {{"uid", "10000003"}});
        for (const QJsonValue& v : feed.json.value("timeQA").toArray())
            counts[v.toObject().value("question_id").toString()] =
                v.toObject().value("answer_number").toString().toInt();
        return counts;
    };
    // The feed's numbers agree with the details' lists.
    const auto before = feedCounts();
    ASSERT_FALSE(before.empty());
    for (const auto& [id, count] : before) {
        const QJsonObject d = detailAnswers(id);
        EXPECT_EQ(d.value("answer").toArray().size(), count) << id.toStdString();
        EXPECT_EQ(d.value("meta").toObject().value("answer_count").toString().toInt(), count) << id.toStdString();
    }
    const QString id = before.begin()->first;
    const Reply sent = post("mod=Question&act=addCommentjk",
                            {{"uid", "10000003"}, {"question_id", id}, {"content", "叶面喷施磷酸二氢钾试试"}});
    EXPECT_EQ(sent.json.value("message").toString(), "ok");
    const QJsonObject d = detailAnswers(id);
    const QJsonArray answers = d.value("answer").toArray();
    ASSERT_EQ(answers.size(), before.at(id) + 1);
    EXPECT_EQ(answers.at(0).toObject().value("answer_content").toString(), "叶面喷施磷酸二氢钾试试");
    EXPECT_EQ(answers.at(0).toObject().value("answerer_id").toString(), "10000003");
    EXPECT_EQ(d.value("meta").toObject().value("answer_count").toString().toInt(), answers.size());
    EXPECT_EQ(feedCounts().at(id), answers.size());
    // Nothing to keep without a question or a text.
    EXPECT_EQ(post("mod=Question&act=addCommentjk", {{"uid", "10000003"}, {"question_id", id}, {"content", ""}})
                  .json.value("message")
                  .toString(),
              "error");
}

TEST_F(SandboxTest, RepliesPerParameterValueAndPages)
{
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
    EXPECT_EQ(crops("&crops=9"), crops(""));
    EXPECT_EQ(crops("&crops=..%2F..%2Faccounts"), crops(""));
    EXPECT_EQ(crops("").value(0), "水稻");

    // A body field picks its reply too: the detail of one disease, with where the user stands.
    auto post = [&](const std::string& target, const QJsonObject& body) {
        const QUrl base(box->baseUrl(sandbox::Host::MainApi));
        httplib::Client client(base.host().toStdString(), base.port());
        return toReply(
            client.Post(signedIn(target, body), QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    auto collected = [&](const QJsonObject& body) {
        const Reply r = post("/index.php?app=wap&mod=Photo&act=detailjk&type=bh", body);
        return r.json.value("detail").toObject().value("isfavorites").toBool();
    };
    const QJsonObject disease{{"uid", "10000001"}, {"bhid", 13}};
    const std::string detail = "/index.php?app=wap&mod=Photo&act=detailjk&type=bh";
    EXPECT_EQ(post(detail, disease).json.value("detail").toObject().value("bhname").toString(), "白叶枯病");
    EXPECT_FALSE(collected(disease));
    const std::string collect = "/index.php?app=wap&mod=Photo&act=bhcollectjk&type=bh";
    EXPECT_TRUE(post(collect, disease).json.value("isfavorites").toBool());
    EXPECT_TRUE(collected(disease));
    EXPECT_FALSE(collected({{"uid", "10000002"}, {"bhid", 13}}));
    EXPECT_FALSE(post(collect, disease).json.value("isfavorites").toBool());
    EXPECT_FALSE(collected(disease));
    // A pest's collect answers without the state; the detail still follows it. Pest 21
    // and disease 21 are two records.
    const QJsonObject both{{"uid", "10000001"}, {"bhid", 21}};
    const std::string pestCollect = "/index.php?app=wap&mod=Photo&act=bhcollectjk&type=ch";
    const Reply pest = post(pestCollect, both);
    EXPECT_EQ(pest.status, 200);
    EXPECT_FALSE(pest.json.contains("isfavorites"));
    EXPECT_EQ(pest.json.value("message").toString(), "收藏成功");
    const QJsonObject pestDetail =
        post("/index.php?app=wap&mod=Photo&act=detailjk&type=ch", both).json.value("detail").toObject();
    EXPECT_TRUE(pestDetail.value("isfavorites").toBool());
    EXPECT_EQ(pestDetail.value("bhname").toString(), "稻飞虱");
    EXPECT_FALSE(collected(both));  // the disease of the same id stays apart
    EXPECT_EQ(post(detail, both).json.value("detail").toObject().value("bhname").toString(), "叶霉病");

    const Reply page = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Zhuanti&act=mweather");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType.rfind("text/html", 0), 0u);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
}

TEST_F(SandboxTest, ServesFixturesAndRefusesOtherPaths)
{
    // Every fixture of the main API is a JSON object.
    QDirIterator it(QDir(dataDir()).filePath("main"), {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
    int fixtures = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
        EXPECT_EQ(err.error, QJsonParseError::NoError) << it.filePath().toStdString();
        EXPECT_TRUE(doc.isObject()) << it.filePath().toStdString();
        ++fixtures;
    }
    EXPECT_GE(fixtures, 3);

    const Reply topics = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Public&act=loginTopicjk");
    EXPECT_EQ(topics.status, 200);
    EXPECT_EQ(topics.contentType.rfind("text/html", 0), 0u);
    EXPECT_FALSE(topics.json.value("topiclist").toArray().isEmpty());
    EXPECT_EQ(api("loginFocusjk", {{"uid", "10000006"}, {"list", QJsonArray()}}).json.value("message").toString(),
              "OK");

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
        EXPECT_EQ(reply.body.find("passwordHash"), std::string::npos) << r.target;
    }
}

struct UploadCase {
    const char* name;
    bool goodToken;
    const char* key;
    QByteArray data;
    int status;
};

class SandboxUploadTest : public SandboxTest {
protected:
    Reply upload(const QString& token, const std::string& key, const QByteArray& data)
    {
        const QUrl base(box->baseUrl(sandbox::Host::Upload));
        httplib::Client client(base.host().toStdString(), base.port());
        httplib::MultipartFormDataItems items{
            {"token", token.toStdString(), "", ""},
            {"key", key, "", ""},
            {"file", data.toStdString(), "file", "application/octet-stream"},
        };
        return toReply(client.Post("/", items));
    }
};

TEST_F(SandboxUploadTest, UploadsRoundTripUnderACheckedKey)
{
    const Reply tokenReply =
        get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Question&act=mobileUplodejk" + tokenOf("10000001"));
    const QString token = tokenReply.json.value("uptoken").toString();
    const QString domain = tokenReply.json.value("bucketDomain").toString();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(domain + "/", box->baseUrl(sandbox::Host::Upload));

    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');
    const Reply stored = upload(token, "/1700000000", png);
    EXPECT_EQ(stored.status, 200);
    EXPECT_EQ(stored.json.value("key").toString(), "/1700000000");
    EXPECT_EQ(stored.json.value("hash").toString().size(), 40);
    // Served back at the address the app builds: the domain, "/", then the key.
    const Reply back = get(sandbox::Host::Upload, QUrl(domain + "/" + "/1700000000").path().toStdString());
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.contentType, "image/png");
    EXPECT_EQ(QByteArray::fromStdString(back.body), png);

    const UploadCase refused[] = {
        {"wrong token", false, "/2", "x", 401},
        {"parent folder", true, "/../accounts.json", "x", 400},
        {"inner slash", true, "a/b", "x", 400},
        {"empty key", true, "", "x", 400},
        {"only a slash", true, "/", "x", 400},
        {"empty file", true, "/3", "", 400},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const Reply r = upload(c.goodToken ? token : QStringLiteral("guess"), c.key, c.data);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.json.contains("hash"));
    }
    EXPECT_EQ(get(sandbox::Host::Upload, "/2").status, 404);
    EXPECT_EQ(get(sandbox::Host::Upload, "/3").status, 404);
}

// Upload tokens go to signed-in users only, one per user, and end; an object is its
// storer's, never replaced by another user; each user has a share of the store.
TEST_F(SandboxUploadTest, UploadTokensAreEachUsersAndObjectsStayTheirOwners)
{
    pf::ScopedFakeClock clock(QDateTime::currentDateTime());
    sandbox::Sandbox::Limits limits;
    limits.uploadQuotaBytes = 1000;
    box.reset();
    startSandbox(limits);
    auto tokenFor = [&](const char* action, const std::string& credentials) {
        return get(sandbox::Host::MainApi, std::string("/index.php?app=wap&mod=") + action + credentials)
            .json.value("uptoken")
            .toString();
    };
    const char* actions[] = {"Question&act=mobileUplodejk", "Public&act=avatarUplodejk"};
    for (const char* action : actions) {
        SCOPED_TRACE(action);
        EXPECT_TRUE(tokenFor(action, "").isEmpty()) << "no token";
        EXPECT_TRUE(tokenFor(action, "&token=made-up").isEmpty());
    }
    const QString first = tokenFor(actions[0], tokenOf("10000001"));
    const QString second = tokenFor(actions[0], tokenOf("10000002"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(tokenFor(actions[1], tokenOf("10000001")), first) << "one per user";

    const QByteArray mine = QByteArray("\x89PNG\r\n\x1a\n", 8) + "first's";
    ASSERT_EQ(upload(first, "/avatar-1", mine).status, 200);
    EXPECT_EQ(upload(second, "/avatar-1", "second's").status, 403);
    EXPECT_EQ(QByteArray::fromStdString(get(sandbox::Host::Upload, "/avatar-1").body), mine);
    EXPECT_EQ(upload(first, "/avatar-1", mine + "again").status, 200) << "its owner may store it anew";

    // A share of the store: the first user's fills, the second still stores.
    const QByteArray big(250, 'b');  // four would fill the share alone
    int stored = 0;
    while (stored < 10 && upload(first, "/big-" + std::to_string(stored), big).status == 200)
        ++stored;
    EXPECT_EQ(stored, int(limits.uploadQuotaBytes / big.size()) - 1) << "the first object counts too";
    EXPECT_EQ(upload(first, "/one-more", big).status, 507);
    EXPECT_EQ(upload(second, "/theirs", big).status, 200);

    // A token ends; the user then gets a new one.
    clock->advance(sandbox::Sandbox::kUploadTokenLifetimeMs);
    EXPECT_EQ(upload(second, "/later", "x").status, 401);
    const QString renewed = tokenFor(actions[0], tokenOf("10000002"));
    EXPECT_NE(renewed, second);
    EXPECT_EQ(upload(renewed, "/later", "x").status, 200);

    // A new login ends the user's earlier upload token with the others.
    signIn("10000002");
    EXPECT_EQ(upload(renewed, "/after-login", "x").status, 401);
    const QString afterLogin = tokenFor(actions[0], tokenOf("10000002"));
    EXPECT_NE(afterLogin, renewed);
    EXPECT_EQ(upload(afterLogin, "/after-login", "x").status, 200);
}

TEST_F(SandboxTest, FixturesNameTheRunningHostsAndTheirPicturesLoad)
{
    const Reply topics = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Public&act=loginTopicjk");
    const QString image = topics.json.value("topiclist").toArray().first().toObject().value("timage").toString();
    ASSERT_TRUE(image.startsWith(box->baseUrl(sandbox::Host::Upload))) << image.toStdString();

    QImage loaded;
    QString error = "pending";
    pf::ImageLoader::shared().load(QUrl(image), [&](const QImage& img, const QString& e, pf::ImageCacheType) {
        loaded = img;
        error = e;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return error != "pending"; }, 5000));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(loaded.size(), QSize(160, 160));

    // The variety finder's host and the store lookup are answered here too.
    EXPECT_EQ(get(sandbox::Host::MainApi, "/lookup?id=1000000001").json.value("results").toArray().size(), 1);
    EXPECT_EQ(get(sandbox::Host::MainApi, "/think1/index.php?app=wap&mod=Seeds&act=seedcityjk&uid=1").status, 200);
}

// The news feeds' pictures have the shape of a feed row's thumbnail (110 x 80, filled), so
// nothing of them is cut off, their caption at the bottom included.
TEST_F(SandboxTest, NewsPicturesHaveTheFeedThumbnailsShape)
{
    const Reply feed = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=News&act=newsjk&uid=1&type=23&created=0");
    const QJsonArray rows = feed.json.value("timeline").toArray();
    ASSERT_FALSE(rows.isEmpty()) << feed.body;
    QSet<QString> pictures;
    for (const QJsonValue& r : rows)
        pictures.insert(QUrl(r.toObject().value("image").toString()).path());
    ASSERT_FALSE(pictures.isEmpty());
    for (const QString& path : pictures) {
        const Reply got = get(sandbox::Host::Upload, path.toStdString());
        const QImage picture = QImage::fromData(QByteArray::fromStdString(got.body));
        ASSERT_FALSE(picture.isNull()) << path.toStdString();
        EXPECT_EQ(picture.width() * 80, picture.height() * 110) << path.toStdString() << " " << picture.width() << "x"
                                                               << picture.height();
    }
}

TEST_F(SandboxTest, QuestionFeedsServeTwoPagesEach)
{
    const struct {
        const char* first;
        const char* second;
    } feeds[] = {
        {"type=new&created=0", "type=new&created=%1"},
        {"type=hot&hot_id=0", "type=hot&hot_id=%1"},
        {"type=solved&created=0", "type=solved&created=%1"},
    };
    const std::string base = "/index.php?app=wap&mod=Question&act=questionListjk&uid=1000&limit=15&";
    for (const auto& f : feeds) {
        const Reply first = get(sandbox::Host::MainApi, base + f.first);
        ASSERT_EQ(first.status, 200) << f.first;
        const QJsonArray rows = first.json.value("timeQA").toArray();
        EXPECT_EQ(rows.size(), 15) << f.first;
        EXPECT_TRUE(first.json.value("hasMore").toBool()) << f.first;
        const bool hot = QByteArray(f.first).startsWith("type=hot");
        const QString cursor = hot ? rows.last().toObject().value("hot_id").toString()
                                   : first.json.value("leastTimestamp").toString();
        const Reply second = get(sandbox::Host::MainApi, base + QString::fromLatin1(f.second).arg(cursor).toStdString());
        EXPECT_EQ(second.json.value("timeQA").toArray().size(), 15) << f.second;
        EXPECT_FALSE(second.json.value("hasMore").toBool()) << f.second;
        EXPECT_NE(second.json.value("timeQA").toArray().first(), rows.first()) << f.second;
    }
    // Pictures name the running upload host.
    const Reply page = get(sandbox::Host::MainApi, base + "type=new&created=0");
    QString image;
    for (const QJsonValue& row : page.json.value("timeQA").toArray())
        if (image.isEmpty())
            image = row.toObject().value("image").toString();
    EXPECT_TRUE(image.startsWith(box->baseUrl(sandbox::Host::Upload) + "pictures/")) << image.toStdString();
    const Reply other = get(sandbox::Host::MainApi, base + "type=other&created=0");
    EXPECT_EQ(other.status, 200);
    EXPECT_TRUE(other.json.value("timeQA").toArray().isEmpty());
}

TEST_F(SandboxTest, QuestionDetailActions)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto post = [&](const std::string& action, const QJsonObject& body) {
        return toReply(client.Post(signedIn("/index.php?app=wap&mod=Question&act=" + action, body),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    const Reply detail = toReply(
        client.Post("/index.php?app=wap&mod=Question&act=questiondetailjk&id=5003", std::string(), "application/json"));
    EXPECT_EQ(detail.json.value("meta").toObject().value("question_id").toString(), "5003");
    EXPECT_FALSE(detail.json.value("answer").toArray().isEmpty());

    EXPECT_TRUE(post("collectjk", {{"uid", "10000001"}, {"isfavorites", false}}).json.value("iscollect").toBool());
    EXPECT_FALSE(post("collectjk", {{"uid", "10000001"}, {"isfavorites", true}}).json.value("iscollect").toBool());

    const QJsonObject stored =
        post("doReplyjk", {{"uid", "10000001"}, {"replay", "回复张三的评论：谢谢"}}).json.value("replay").toObject();
    EXPECT_EQ(stored.value("replay").toString(), "回复张三的评论：谢谢");
    EXPECT_EQ(stored.value("userid").toString(), "10000001");

    // "举报" opens a report form that posts, and the post thanks the user.
    const Reply report = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Zhuanti&act=mreport&uid=1000&qid=5003");
    EXPECT_EQ(report.status, 200);
    EXPECT_EQ(report.contentType.rfind("text/html", 0), 0u);
    EXPECT_NE(report.body.find("<form method=\"post\" action=\"index.php?app=wap&amp;mod=Zhuanti&amp;act=mreportjk\""),
              std::string::npos);
    const Reply thanks = toReply(client.Post("/index.php?app=wap&mod=Zhuanti&act=mreportjk",
                                             "uid=1000&qid=5003&reason=%E5%B9%BF%E5%91%8A&detail=",
                                             "application/x-www-form-urlencoded"));
    EXPECT_EQ(thanks.status, 200);
    EXPECT_NE(thanks.body.find("感谢您的举报"), std::string::npos);
}

// Every id a list of the sandbox hands out opens its own record: each page of each list
// (each page its fixture holds), then each row's detail, whose id and title are the row's.
TEST_F(SandboxTest, EveryListedIdOpensItsOwnRecord)
{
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
    const Detail disease{"Photo", "detailjk", "bhid", "&type=bh", "detail", "bhid", "bhname"};
    const Detail pest{"Photo", "detailjk", "bhid", "&type=ch", "detail", "bhid", "bhname"};
    const Detail product{"Seeds", "seedTopjk", "pid", "", "product", nullptr, "product_titlebar_title"};
    const Detail company{"Profile", "companyjk", "cid", "", "aa", nullptr, "name"};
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
    auto text = [](const QJsonValue& v) { return v.isDouble() ? QString::number(v.toDouble()) : v.toString(); };
    auto firstOf = [&](const QJsonObject& row, const char* keys) {
        for (const QString& k : QString::fromLatin1(keys).split('|'))
            if (row.contains(k))
                return text(row.value(k));
        return QString();
    };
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
        QFile f(dataDir() + "/main/" + list.fixture + ".json");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QJsonObject fixture = QJsonDocument::fromJson(f.readAll()).object();
        QStringList pages;
        for (const QString& page : QString::fromUtf8(list.pages).split('|'))
            pages << QUrlQuery(page).toString(QUrl::FullyEncoded);
        for (const QJsonValue& v : fixture.value("_variants").toArray()) {
            QUrlQuery when;
            const QJsonObject w = v.toObject().value("when").toObject();
            for (auto it = w.begin(); it != w.end(); ++it)
                when.addQueryItem(it.key(), QString::fromUtf8(QUrl::toPercentEncoding(text(it.value()))));
            pages << when.toString(QUrl::FullyEncoded);
        }
        const QStringList where = QString::fromLatin1(list.fixture).split('/');
        int opened = 0;
        for (const QString& page : pages) {
            SCOPED_TRACE(page.toStdString());
            const Reply reply =
                get(sandbox::Host::MainApi, QStringLiteral("/index.php?app=wap&mod=%1&act=%2&uid=10000001&%3")
                                                .arg(where[0], where[1], page)
                                                .toStdString());
            ASSERT_EQ(reply.status, 200);
            for (const QJsonValue& v : rowsOf(reply.json, list.rowsKey)) {
                const QJsonObject row = v.toObject();
                const QString id = firstOf(row, list.idKeys);
                const QString title = firstOf(row, list.titleKeys);
                SCOPED_TRACE(id.toStdString());
                ASSERT_FALSE(id.isEmpty());
                const Detail& d = list.detail;
                const Reply detail =
                    get(sandbox::Host::MainApi, QStringLiteral("/index.php?app=wap&mod=%1&act=%2&uid=10000001&%3=%4%5")
                                                    .arg(d.module, d.action, d.idParam, id, d.query)
                                                    .toStdString());
                const QJsonObject record = detail.json.value(d.recordKey).toObject();
                if (d.idKey) {
                    EXPECT_EQ(text(record.value(d.idKey)), id);
                }
                EXPECT_EQ(record.value(d.titleKey).toString(), title);
                ++opened;
                // A question's topic of a company or a product opens that one's page.
                const QString topic = row.value("topic_type").toString();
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
        EXPECT_GT(opened, 0) << "a list with no rows tests nothing";
    }
}

// A star set on a question stays when the question opens again, for its user only.
TEST_F(SandboxTest, QuestionFavouritesAreKeptPerUser)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto starred = [&](const char* uid, const char* id) {
        const Reply detail = toReply(client.Post(
            signedIn(std::string("/index.php?app=wap&mod=Question&act=questiondetailjk&uid=") + uid + "&id=" + id),
            std::string(), "application/json"));
        return detail.json.value("meta").toObject().value("isfavorites").toBool();
    };
    auto tap = [&](const char* uid, const char* id) {
        const QJsonObject body{{"uid", uid}, {"question_id", id}, {"isfavorites", starred(uid, id)}};
        return toReply(client.Post(signedIn("/index.php?app=wap&mod=Question&act=collectjk", body),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"))
            .json.value("iscollect")
            .toBool();
    };
    ASSERT_TRUE(starred("10000001", "5000")) << "the fixture stars it";
    ASSERT_FALSE(starred("10000001", "5001"));
    struct Row {
        const char* uid;
        const char* id;
        bool after;
    };
    const Row rows[] = {{"10000001", "5000", false}, {"10000001", "5001", true}, {"10000001", "5001", false},
                        {"10000002", "5001", true}};
    for (const Row& r : rows) {
        EXPECT_EQ(tap(r.uid, r.id), r.after) << r.uid << " " << r.id;
        EXPECT_EQ(starred(r.uid, r.id), r.after) << r.uid << " " << r.id << " opened again";
    }
    EXPECT_TRUE(starred("10000002", "5000")) << "another user's star is not changed";
}

TEST_F(SandboxTest, FeedFixtureAnswersPerKindAndPage)
{
    const struct {
        const char* query;
        const char* firstId;
        int hasMore;
    } pages[] = {
        {"type=23&created=0", "2060", 1},
        {"type=23&created=1765220000", "2045", 0},
        {"type=24&created=0", "3060", 1},
        {"type=24&created=1765210000", "3045", 0},
        {"type=99&created=0", nullptr, 0},
    };
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    for (const auto& p : pages) {
        const std::string target =
            std::string("/index.php?app=wap&mod=News&act=newsjk&limit=15&uid=1&") + p.query;
        const Reply r = toReply(client.Post(target, R"({"city":"合肥"})", "application/json"));
        ASSERT_EQ(r.status, 200) << p.query;
        const QJsonArray timeline = r.json.value("timeline").toArray();
        EXPECT_EQ(timeline.size(), p.firstId ? 15 : 0) << p.query;
        if (p.firstId) {
            EXPECT_EQ(timeline.first().toObject().value("news_id").toString(), p.firstId) << p.query;
        }
        EXPECT_EQ(r.json.value("hasMore").toInt(), p.hasMore) << p.query;
    }
}

// An article opens under the title and time of the row the user tapped, whichever
// list the row was in.
TEST_F(SandboxTest, AnArticleOpensAsItsRowShowsIt)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto post = [&](const std::string& action, const std::string& query, const QJsonObject& body = {}) {
        const std::string target = signedIn("/index.php?app=wap&mod=News&act=" + action + query, body);
        return toReply(client.Post(target, QJsonDocument(body).toJson().toStdString(), "application/json")).json;
    };
    struct List {
        const char* name;
        QJsonObject reply;
        const char* key;
    };
    const List lists[] = {
        {"feed", post("newsjk", "&limit=15&uid=1&type=23&created=0", {{"city", "合肥"}}), "timeline"},
        {"company", post("companyNewsjk", "&fid=8001&created=0"), "timeline"},
        {"favourites", post("favoriteNewsjk", "&uid=10000001&time=0"), "list"},
    };
    for (const List& l : lists) {
        const QJsonArray rows = l.reply.value(l.key).toArray();
        ASSERT_GE(rows.size(), 3) << l.name;
        for (const QJsonValue& v : rows) {
            const QJsonObject row = v.toObject();
            const QString id = row.value("news_id").toString(row.value("nid").toString());
            const QJsonObject meta = post("newsdetailjk", "&uid=10000001&id=" + id.toStdString()).value("meta").toObject();
            EXPECT_EQ(meta.value("news_id").toString(), id) << l.name;
            EXPECT_EQ(meta.value("news_title").toString(), row.value("news_title").toString(row.value("title").toString()))
                << l.name << " " << id.toStdString();
            EXPECT_EQ(meta.value("created").toString(), row.value("created").toString()) << l.name << " " << id.toStdString();
        }
    }
}

TEST_F(SandboxTest, ArticlesKeepThisRunsLikesAndComments)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto post = [&](const std::string& action, const QJsonObject& body, const std::string& query = {}) {
        const std::string target = signedIn("/index.php?app=wap&mod=News&act=" + action + query, body);
        return toReply(client.Post(target, QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    auto article = [&] { return post("newsdetailjk", {}, "&id=2060&uid=10000001").json; };
    const QJsonObject before = article();
    EXPECT_EQ(before.value("meta").toObject().value("news_title").toString(), "小麦春季田间管理要点");
    EXPECT_EQ(before.value("meta").toObject().value("vote_number").toString(), "12");
    const int comments = before.value("comment").toArray().size();
    ASSERT_GT(comments, 0);
    // Another listed id gets the sample article under its own id; an id no list hands
    // out is no article's.
    EXPECT_EQ(
        post("newsdetailjk", {}, "&id=2031&uid=10000001").json.value("meta").toObject().value("news_id").toString(),
        "2031");
    const QJsonObject unlisted = post("newsdetailjk", {}, "&id=77&uid=10000001").json;
    EXPECT_FALSE(unlisted.contains("meta"));
    EXPECT_EQ(unlisted.value("message").toString(), "error");

    EXPECT_TRUE(post("likejk", {{"uid", "10000001"}, {"news_id", "2060"}, {"islike", false}}).json.value("islike").toBool());
    EXPECT_FALSE(post("collectjk", {{"uid", "10000001"}, {"news_id", "2060"}, {"iscollect", true}})
                     .json.value("iscollect")
                     .toBool(true));
    const QJsonObject added =
        post("addCommentjk", {{"uid", "10000001"}, {"news_id", "2060"}, {"content", "<span>好</span>"}}).json;
    EXPECT_FALSE(added.value("comment_id").toString().isEmpty());
    EXPECT_EQ(added.value("uname").toString(), "演示农户");

    const QJsonObject after = article();
    EXPECT_EQ(after.value("meta").toObject().value("vote_number").toString(), "13");
    EXPECT_TRUE(after.value("meta").toObject().value("islike").toBool());
    EXPECT_EQ(after.value("comment").toArray().size(), comments + 1);
    EXPECT_EQ(after.value("comment").toArray().first().toObject().value("content").toString(), "<span>好</span>");
    // Another user sees none of it.
    EXPECT_EQ(post("newsdetailjk", {}, "&id=2060&uid=10000002").json.value("meta").toObject().value("vote_number").toString(),
              "12");
}

TEST_F(SandboxTest, SubscriptionsFollowTheTogglesPerUser)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto post = [&](const std::string& action, const QJsonObject& body, const std::string& query = {}) {
        const std::string target = signedIn("/index.php?app=wap&mod=Zhuanti&act=" + action + query, body);
        return toReply(client.Post(target, QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    auto mine = [&](const char* uid) {
        QStringList ids;
        for (const QJsonValue& v : post("myFocusjk", {}, std::string("&uid=") + uid).json.value("mytopic").toArray())
            ids << v.toObject().value("ncrid").toString();
        return ids;
    };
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

    const QStringList seeded = mine("10000003");
    EXPECT_TRUE(seeded.contains("100"));
    EXPECT_FALSE(seeded.contains("101"));
    EXPECT_EQ(tagFocus().value("name").toString(), "水稻");
    EXPECT_FALSE(tagFocus().value("isFocus").toBool());

    EXPECT_EQ(post("focusjk", {{"uid", "10000003"}, {"cid", "101"}, {"isFocus", false}}).json.value("message"), "OK");
    EXPECT_TRUE(mine("10000003").contains("101"));
    EXPECT_TRUE(followedInCatalogue("101"));
    EXPECT_TRUE(tagFocus().value("isFocus").toBool());
    EXPECT_TRUE(searchFocus().value("isFocus").toBool());
    EXPECT_EQ(searchFocus().value("tid").toString(), "101");
    EXPECT_EQ(mine("10000004"), seeded);  // another user's stay

    post("focusjk", {{"uid", "10000003"}, {"cid", "101"}, {"isFocus", true}});
    EXPECT_EQ(mine("10000003"), seeded);
    EXPECT_FALSE(followedInCatalogue("101"));
    EXPECT_FALSE(searchFocus().value("isFocus").toBool());

    // A new user's subscriptions are the topics chosen at sign-up (by name: the sign-up
    // list has ids of its own; a choice that is no topic is left out).
    const QJsonArray chosen{QJsonObject{{"tid", "101"}, {"tname", "玉米"}}, QJsonObject{{"tid", "103"}, {"tname", "水稻"}},
                            QJsonObject{{"tid", "110"}, {"tname", "病虫害"}}};
    EXPECT_EQ(api("loginFocusjk", {{"uid", "10000006"}, {"list", chosen}}).json.value("message").toString(), "OK");
    EXPECT_EQ(mine("10000006"), QStringList({"101", "102"}));
    EXPECT_EQ(mine("10000004"), seeded);
}

TEST_F(SandboxTest, PriceWatchesKeepAddsAndDeletes)
{
    const QUrl base(box->baseUrl(sandbox::Host::Price));
    httplib::Client client(base.host().toStdString(), base.port());
    auto post = [&](const std::string& target, const QJsonObject& body = {}) {
        return toReply(body.isEmpty() ? client.Post(target)
                                      : client.Post(target, QJsonDocument(body).toJson().toStdString(),
                                                    "application/json"));
    };
    auto names = [&](const char* action, const char* key) {
        QStringList out;
        for (const QJsonValue& row : post(std::string("/index.php/Jk/") + action + "?uid=1000").json["list"].toArray())
            out << row.toObject().value(key).toString() + "x" +
                       QString::number(row.toObject().value("grouplist").toArray().size());
        return out;
    };
    EXPECT_EQ(names("myCollectionjk", "cropname"), QStringList({"西红柿x2", "黄瓜x1", "大白菜x1", "土豆x1"}));
    EXPECT_EQ(names("marketCollectionjk", "market"), QStringList({"寿光蔬菜批发市场x3", "北京新发地农产品批发市场x2"}));

    const QJsonObject add{{"uid", "10000001"}, {"cid", "203"}, {"cropname", "茄子"}, {"mid", "11"}, {"market", "寿光蔬菜批发市场"}};
    EXPECT_EQ(post("/index.php/Jk/addCollectionjk", add).json["message"].toString(), "ok");
    EXPECT_EQ(post("/index.php/Jk/addCollectionjk", add).json["message"].toString(), "ok");  // kept once
    EXPECT_EQ(names("marketCollectionjk", "market"), QStringList({"寿光蔬菜批发市场x4", "北京新发地农产品批发市场x2"}));
    const QJsonArray rows = post("/index.php/Jk/myCollectionjk?uid=1000").json["list"].toArray();
    EXPECT_EQ(rows.last()["grouplist"][0]["price"].toString(), "2.60");

    EXPECT_EQ(post("/index.php/Jk/deleteCollectionjk?uid=1000&mid=11&cid=201").json["message"].toString(), "ok");
    EXPECT_EQ(post("/index.php/Jk/deleteCollectionjk?uid=1000&mid=11&cid=201").json["message"].toString(), "error");
    EXPECT_EQ(names("myCollectionjk", "cropname"), QStringList({"西红柿x1", "黄瓜x1", "大白菜x1", "土豆x1", "茄子x1"}));

    // The history has the asked number of days, the last of them today.
    for (int days : {3, 7, 30}) {
        const QJsonArray list =
            post("/index.php/Jk/priceListjk?mid=11&zid=201&type=" + std::to_string(days)).json["list"].toArray();
        ASSERT_EQ(list.size(), days);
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
    auto post = [&](const std::string& target) { return toReply(client.Post(target)).json; };
    QList<QJsonObject> tiles;
    for (const QJsonValue& row : post("/index.php/Jk/myCollectionjk?uid=1000")["list"].toArray())
        for (const QJsonValue& w : row["grouplist"].toArray())
            tiles << w.toObject();
    // A crop nobody watches: the market's crop list gives its price.
    tiles << QJsonObject{{"cropname", "辣椒"}, {"id", "204"}, {"mid", "11"}, {"price", "4.80"}, {"isdrop", true}};
    ASSERT_GE(tiles.size(), 6);
    for (const QJsonObject& t : tiles) {
        const std::string name = (t["cropname"].toString() + "@" + t["mid"].toString()).toStdString();
        for (int days : {3, 30}) {
            const QJsonArray list = post("/index.php/Jk/priceListjk?mid=" + t["mid"].toString().toStdString()
                                         + "&zid=" + t["id"].toString().toStdString()
                                         + "&type=" + std::to_string(days))["list"]
                                        .toArray();
            ASSERT_EQ(list.size(), days) << name;
            EXPECT_EQ(list.last()["price"].toString(), t["price"].toString()) << name << " " << days;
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
    EXPECT_EQ(first.json["result"].toArray().size(), 15);
    EXPECT_EQ(first.json["hasmore"].toInt(), 1);
    const QString picture = first.json["result"][0]["bimage"].toString();
    EXPECT_TRUE(picture.startsWith(box->baseUrl(sandbox::Host::Upload))) << picture.toStdString();
    const Reply image = get(sandbox::Host::Upload, QUrl(picture).path().toStdString());
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.contentType, "image/png");

    const std::string next =
        "/think1/index.php?app=wap&mod=Seeds&act=seedListjk&limit=15&id=" + first.json["id"].toString().toStdString() +
        rice;
    const Reply second = get(sandbox::Host::MainApi, next);
    EXPECT_GT(second.json["result"].toArray().size(), 0);
    EXPECT_NE(second.json["hasmore"].toInt(), 1);
    // A count: fewer the more options are chosen.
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
    EXPECT_EQ(count(0), "18");
    EXPECT_EQ(count(1), "13");
    EXPECT_EQ(count(9), "1");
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
    std::map<QString, QString> cropOf;  // by variety id
    int crops = 0;
    for (int kind = 1; kind <= 4; ++kind) {
        const Reply choice = get(sandbox::Host::MainApi,
                                 "/index.php?app=wap&mod=Seeds&act=zwListjk&cropkindsid=" + std::to_string(kind));
        for (const QJsonValue& c : choice.json.value("crops").toArray()) {
            const QString crop = c.toObject().value("cropname").toString();
            SCOPED_TRACE(crop.toStdString());
            ++crops;
            int listed = 0;
            QString cursor = "0";
            for (int page = 0; page < 10; ++page) {
                const QJsonObject reply = varieties("&limit=15&id=" + cursor.toStdString(), {{"name", crop}});
                for (const QJsonValue& v : reply.value("result").toArray()) {
                    const QString id = v.toObject().value("bid").toString();
                    const auto [at, fresh] = cropOf.emplace(id, crop);
                    EXPECT_TRUE(fresh) << id.toStdString() << " is listed for " << at->second.toStdString() << " too";
                    ++listed;
                }
                if (reply.value("hasmore").toInt() != 1)
                    break;
                cursor = reply.value("id").toString();
            }
            EXPECT_GT(listed, 0);
            EXPECT_EQ(varieties("&limit=0&id=0", {{"name", crop}, {"list", QJsonArray{}}}).value("count").toString(),
                      QString::number(listed));
        }
    }
    EXPECT_GT(crops, 4);
}

TEST_F(SandboxTest, NoticesActivityTagAndSearchReplies)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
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
    for (const auto& n : notices)
        EXPECT_FALSE(post(std::string("mod=Question&act=") + n.action, {{"uid", "10000001"}})
                         .json.value(n.key)
                         .toArray()
                         .isEmpty())
            << n.action;
    EXPECT_EQ(post("mod=Question&act=emptyNoticejk", {{"uid", "10000001"}, {"type", "回复"}}).json.value("message"), "ok");

    // Two pages each: the activity feed by GET, the tag's questions by POST.
    const Reply trends = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Question&act=questionTrendsjk&uid=1&created=0&limit=8");
    EXPECT_EQ(trends.json.value("myDynamic").toArray().size(), 8);
    EXPECT_TRUE(trends.json.value("hasmore").toBool());
    const std::string next = trends.json.value("leastTimestamp").toString().toStdString();
    const Reply trends2 = get(sandbox::Host::MainApi,
                              "/index.php?app=wap&mod=Question&act=questionTrendsjk&uid=1&created=" + next + "&limit=8");
    EXPECT_FALSE(trends2.json.value("myDynamic").toArray().isEmpty());
    EXPECT_FALSE(trends2.json.value("hasmore").toBool());

    const Reply tag = post("mod=Question&act=questionTagjk&tagid=100&limit=10&created=0", {});
    EXPECT_EQ(tag.json.value("timeline").toArray().size(), 10);
    EXPECT_TRUE(tag.json.value("hasMore").toBool());
    const std::string tagNext = tag.json.value("leastTimestamp").toString().toStdString();
    EXPECT_FALSE(post("mod=Question&act=questionTagjk&tagid=100&limit=10&created=" + tagNext, {})
                     .json.value("hasMore")
                     .toBool());

    // A search with a topic, one with questions only, one with nothing.
    auto search = [&](const QString& text, const QString& time) {
        return post("mod=Zhuanti&act=searchQuestionjk&limit=8", {{"uid", "1"}, {"search", text}, {"time", time}}).json;
    };
    const QJsonObject wheat = search("小麦", "0");
    EXPECT_EQ(wheat.value("topic").toObject().value("name").toString(), "小麦");
    EXPECT_TRUE(wheat.value("hasmore").toBool());
    EXPECT_FALSE(search("小麦", wheat.value("time").toString()).value("list").toArray().isEmpty());
    const QJsonObject aphid = search("蚜虫", "0");
    EXPECT_FALSE(aphid.contains("topic"));
    EXPECT_FALSE(aphid.value("list").toArray().isEmpty());
    EXPECT_TRUE(search("没有的词", "0").value("list").toArray().isEmpty());
    EXPECT_EQ(post("mod=Zhuanti&act=focusjk", {{"uid", "10000003"}, {"cid", "100"}, {"isFocus", false}})
                  .json.value("message"),
              "OK");
}

// A tag tells as many articles and questions as its two tabs list, wherever it is shown:
// its page, the subscription catalogue and the search header.
TEST_F(SandboxTest, TagCountsAreTheRowsItsTabsList)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto post = [&](const QString& pathAndQuery, const QJsonObject& body = {}) {
        return toReply(client.Post("/index.php?app=wap&" + pathAndQuery.toStdString(),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"))
            .json;
    };
    auto listed = [&](const QString& moduleAction, const QString& tag, const char* idKey) {
        QSet<QString> ids;
        QString created = "0";
        for (int page = 0; page < 10; ++page) {
            const QJsonObject reply =
                post(QStringLiteral("%1&tagid=%2&limit=10&created=%3").arg(moduleAction, tag, created));
            for (const QJsonValue& v : reply.value("timeline").toArray())
                ids.insert(v.toObject().value(idKey).toString());
            const QJsonValue more = reply.value("hasMore");
            if (!(more.toBool() || more.toInt() == 1))
                break;
            created = reply.value("leastTimestamp").toString();
        }
        return QString::number(ids.size());
    };
    auto text = [](const QJsonValue& v) { return v.isString() ? v.toString() : QString::number(v.toInt()); };
    int tags = 0;
    for (const QJsonValue& c : post("mod=Zhuanti&act=subscribejk", {{"uid", "0"}}).value("items").toArray())
        for (const QJsonValue& t : c.toObject().value("items").toArray()) {
            const QJsonObject shown = t.toObject();
            const QString id = shown.value("id").toString();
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
    EXPECT_GT(tags, 20);
    const QJsonObject wheat = post("mod=Zhuanti&act=tagdetailjk&tagid=100&uid=0").value("topic").toObject();
    for (const char* action : {"searchNewsjk", "searchQuestionjk"}) {
        SCOPED_TRACE(action);
        const QJsonObject topic = post(QStringLiteral("mod=Zhuanti&act=%1&limit=8").arg(action),
                                       {{"uid", "1"}, {"search", "小麦"}, {"time", "0"}})
                                      .value("topic")
                                      .toObject();
        EXPECT_EQ(text(topic.value("countNews")), text(wheat.value("countNews")));
        EXPECT_EQ(text(topic.value("countQuestion")), text(wheat.value("countQuestion")));
    }
}

TEST_F(SandboxTest, AskedQuestionHeadsTheNewestFeedAndOpens)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto post = [&](const std::string& action, const QJsonObject& body) {
        return toReply(client.Post(signedIn("/index.php?app=wap&mod=Question&act=" + action, body),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    // The ask screen's other replies: tags, crop classes and crops.
    EXPECT_FALSE(post("myFocusjk", {}).json.value("tag").toArray().isEmpty());
    EXPECT_FALSE(post("companyTagjk", {}).json.value("tag").toObject().value("tagname").toString().isEmpty());
    EXPECT_FALSE(post("productTagjk", {}).json.value("tag").toObject().value("tagname").toString().isEmpty());
    const QJsonArray classes = post("tagClassifyjk", {}).json.value("topic").toArray();
    ASSERT_FALSE(classes.isEmpty());
    for (const QJsonValue& c : classes) {
        const std::string pid = c.toObject().value("nclid").toString().toStdString();
        const Reply crops = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Question&act=tagListjk&pid=" + pid);
        EXPECT_FALSE(crops.json.value("topic").toArray().isEmpty()) << pid;
    }

    const QString image = box->baseUrl(sandbox::Host::Upload) + "/1000-1-ab-0";
    const Reply asked =
        post("addQuestionjk", {{"uid", "10000001"}, {"title", "麦苗发黄"}, {"topic", "小麦"}, {"detail", "去年也有"}, {"image", image}});
    EXPECT_EQ(asked.json.value("message").toString(), "ok");
    const QString id = asked.json.value("question").toObject().value("question_id").toString();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(post("addQuestionjk", {{"uid", "10000001"}}).json.value("message").toString(), "error");

    const std::string feed = "/index.php?app=wap&mod=Question&act=questionListjk&uid=1000&limit=15&type=";
    const QJsonObject first = get(sandbox::Host::MainApi, feed + "new&created=0").json.value("timeQA").toArray().first().toObject();
    EXPECT_EQ(first.value("question_id").toString(), id);
    EXPECT_EQ(first.value("question_title").toString(), "麦苗发黄");
    EXPECT_EQ(first.value("topic_name").toString(), "小麦");
    EXPECT_EQ(first.value("image").toString(), image);
    // Only the first page of the newest feed carries it.
    EXPECT_NE(get(sandbox::Host::MainApi, feed + "hot&hot_id=0").json.value("timeQA").toArray().first().toObject().value("question_id").toString(), id);

    const QJsonObject meta =
        post("questiondetailjk&uid=10000003&id=" + id.toStdString(), {}).json.value("meta").toObject();
    EXPECT_EQ(meta.value("question_title").toString(), "麦苗发黄");
    EXPECT_EQ(meta.value("question_content").toString(), "去年也有");

    // The asker's 我的提问 starts with it (first page only); another user's does not.
    auto myAsk = [&](const char* uid, const char* created) {
        return get(sandbox::Host::MainApi, std::string("/index.php?app=wap&mod=Question&act=myAskjk&limit=10&uid=") + uid
                                               + "&created=" + created)
            .json.value("myask")
            .toArray();
    };
    const QJsonObject mine = myAsk("10000001", "0").first().toObject();
    EXPECT_EQ(mine.value("qid").toString(), id);
    EXPECT_EQ(mine.value("qtitle").toString(), "麦苗发黄");
    EXPECT_EQ(mine.value("qimage").toString(), image);
    EXPECT_NE(myAsk("10000002", "0").first().toObject().value("qid").toString(), id);
    for (const QJsonValue& v : myAsk("10000001", "1797000000"))
        EXPECT_NE(v.toObject().value("qid").toString(), id);
}

// A client that sends its request a byte every 100 ms, until the server closes the
// connection or `giveUpMs` passed. True when the server closed it.
bool sendsSlowlyUntilClosed(int port, int giveUpMs)
{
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
    const std::string request = "POST /index.php?app=wap&mod=Public&act=dologinjk HTTP/1.1\r\nHost: x\r\n"
                                "Content-Length: 100000\r\n\r\n" + std::string(100000, 'x');
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(giveUpMs);
    for (size_t i = 0; i < request.size() && std::chrono::steady_clock::now() < end; ++i) {
        if (send(fd, &request[i], 1, MSG_NOSIGNAL) != 1) {
            closed = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char c;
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
                waiting.push_back({c.fd, short(c.sent < request.size() ? POLLOUT : POLLIN), 0});
                of.push_back(&c);
            }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (waiting.empty() || left.count() <= 0)
            break;
        if (poll(waiting.data(), waiting.size(), int(left.count())) <= 0)
            continue;
        for (size_t i = 0; i < waiting.size(); ++i) {
            Client& c = *of[i];
            if (waiting[i].revents == 0)
                continue;
            if (c.sent < request.size()) {
                const ssize_t n = send(c.fd, request.data() + c.sent, request.size() - c.sent, MSG_NOSIGNAL);
                if (n > 0)
                    c.sent += size_t(n);
                else if (n < 0 && errno != EAGAIN)
                    c.done = true;
                continue;
            }
            char buf[4096];
            const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
            if (n > 0)
                c.reply.append(buf, size_t(n));
            else if (n == 0 || errno != EAGAIN)
                c.done = true;
        }
    }
    std::vector<int> statuses;
    for (Client& c : clients) {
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
    pf::ScopedFakeClock clock;
    sandbox::Sandbox::Limits limits;
    limits.requestDeadlineMs = 500;
    box.reset();
    startSandbox(limits);
    const QString phone = "13800000000";  // the seed account, password farm1234
    const struct {
        const char* label;
        std::function<void()> check;
    } rows[] = {
        {"a code is void after 5 wrong guesses",
         [&] {
             ASSERT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "find"}}), "OK");
             const QString code = box->smsCode(phone);
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", "wrong"}}), "errorcode");
             EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", code}}), "OK");  // 4 are allowed
             clock->advance(sandbox::Sandbox::kCodeSendGapMs);
             ASSERT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "find"}}), "OK");
             const QString next = box->smsCode(phone);
             for (int i = 0; i < sandbox::Sandbox::kMaxCodeGuesses; ++i)
                 EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", "wrong"}}), "errorcode");
             EXPECT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", next}}), "errorcode");
             EXPECT_EQ(message("resetPasswordjk", {{"phone", phone}, {"pwd", "newpass1"}}), "error");
         }},
        {"wrong guesses count per phone across new codes",
         [&] {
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
             for (int i = 0; i < 2; ++i)
                 EXPECT_EQ(guess("wrong"), "errorcode");
             clock->advance(sandbox::Sandbox::kCodeSendGapMs);
             ASSERT_EQ(send(), "OK");
             EXPECT_EQ(guess(box->smsCode(other)), "errorcode");  // even the right code, for the hour
             clock->advance(sandbox::Sandbox::kGuessWindowMs);
             ASSERT_EQ(send(), "OK");
             EXPECT_EQ(guess(box->smsCode(other)), "OK");
         }},
        {"codes go to one phone once a minute and a few times an hour",
         [&] {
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
             clock->advance(3600000);
         }},
        {"the whole sandbox sends a few SMS a minute, to any numbers",
         [&] {
             clock->advance(60000);
             for (int i = 0; i < sandbox::Sandbox::kMaxSmsPerMinute; ++i)
                 EXPECT_EQ(message("sendSMSjk", {{"phone", QString::number(13700000000LL + i)}, {"type", "register"}}),
                           "OK")
                     << i;
             EXPECT_EQ(message("sendSMSjk", {{"phone", "13700000099"}, {"type", "register"}}), "toomany");
             EXPECT_EQ(message("sendSMSjk", {{"phone", "13700000098"}, {"type", "invite"}}), "toomany");
             clock->advance(60000);
             EXPECT_EQ(message("sendSMSjk", {{"phone", "13700000099"}, {"type", "register"}}), "OK");
             clock->advance(60000);
         }},
        {"logins of a phone pause after 5 wrong passwords",
         [&] {
             for (int i = 0; i < sandbox::Sandbox::kMaxLoginFailures; ++i)
                 EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "guess"}}), "passworderror");
             EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "farm1234"}}), "toomany");
             clock->advance(sandbox::Sandbox::kLoginPauseMs - 1);
             EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "farm1234"}}), "toomany");
             clock->advance(1);
             EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "farm1234"}}), "OK");
         }},
        {"a body over the cap is refused",
         [&] {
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
        {"slow clients are cut off and hold no one else up",
         [&] {
             const int port = QUrl(box->baseUrl(sandbox::Host::MainApi)).port();
             std::vector<std::future<bool>> slow;
             for (int i = 0; i < 12; ++i)  // more than the server's workers
                 slow.push_back(std::async(std::launch::async, sendsSlowlyUntilClosed, port, 5000));
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             const auto start = std::chrono::steady_clock::now();
             EXPECT_EQ(message("dologinjk", {{"phone", phone}, {"password", "farm1234"}}), "OK");
             EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
             for (auto& s : slow)
                 EXPECT_TRUE(s.get());
         }},
        {"the log escapes C1 controls and line separators",
         [&] {
             get(sandbox::Host::MainApi, "/a%C2%85b%E2%80%A8c%E2%80%A9d%1Be");
             const QString line = logLines().filter("main GET /a").value(0);
             EXPECT_EQ(line, "main GET /a?b?c?d?e");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        row.check();
    }
}

} // namespace

// A burst of clients at once, more than the server's workers and its listen queue
// would take by themselves: every one is answered, none is left to retry its connection.
TEST_F(SandboxTest, ABurstOfClientsIsAnswered)
{
    const int port = QUrl(box->baseUrl(sandbox::Host::MainApi)).port();
    const std::string request = "GET /index.php?app=wap&mod=Public&act=loginTopicjk HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::vector<int> statuses = statusesOfABurst(port, 400, request, 20000);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 400);
}

TEST_F(SandboxTest, NavigationAnswersIssuedTokensAndTakesLogUploads)
{
    const QUrl base(box->baseUrl(sandbox::Host::Navigation));
    httplib::Client client(base.host().toStdString(), base.port());
    Reply refused = toReply(client.Post("/navi.xml", "token=abc&v=2.7.0", "application/x-www-form-urlencoded"));
    EXPECT_EQ(refused.status, 401);
    EXPECT_NE(refused.body.find("<code>403</code>"), std::string::npos);

    const QString token = api("dologinjk", {{"phone", "13800000000"}, {"password", "farm1234"}})
                              .json.value("yun_token")
                              .toString();
    ASSERT_GE(token.size(), 20) << "random, not derived from the user id";
    EXPECT_EQ(box->userOfMessagingToken(token), "10000001");
    const std::string form = "token=" + QUrl::toPercentEncoding(token).toStdString() + "&v=2.7.0";
    Reply navi = toReply(client.Post("/navi.xml", form, "application/x-www-form-urlencoded"));
    EXPECT_EQ(navi.status, 200);
    EXPECT_EQ(navi.contentType.rfind("text/xml", 0), 0u);
    EXPECT_NE(navi.body.find("<server>127.0.0.1:" + std::to_string(box->messagingPort()) + "</server>"),
              std::string::npos)
        << navi.body;

    httplib::Headers headers{{"ZV-User-Token", "secret-token"}};
    httplib::MultipartFormDataItems items{{"fileLog", std::string(1234, 'z'), "dev_1.gzip", "application/octet-stream"}};
    Reply upload = toReply(client.Post("/", headers, items));
    EXPECT_EQ(upload.status, 200);
    const QString lines = logLines().join('\n');
    EXPECT_TRUE(lines.contains("log upload of 1234 bytes")) << qPrintable(lines);
    EXPECT_FALSE(lines.contains("secret-token"));
    EXPECT_FALSE(lines.contains(token));
}

// Two signed-in clients, each the real core in a process of its own.
class SandboxMessagingTest : public SandboxTest {
protected:
    QString login(const QString& phone)
    {
        return api("dologinjk", {{"phone", phone}, {"password", "farm1234"}}).json.value("yun_token").toString();
    }
    // `port`: the messaging server's unless given; `env`: added to the process's environment.
    std::unique_ptr<QProcess> peer(const QString& token, QStringList tail, const QString& home = {}, int port = 0,
                                   const std::map<QString, QString>& env = {})
    {
        auto p = std::make_unique<QProcess>();
        homes.push_back(std::make_unique<QTemporaryDir>());
        p->setProgram(QCoreApplication::applicationFilePath());
        p->setArguments(QStringList{"--peer", QString::number(port != 0 ? port : box->messagingPort()), token,
                                    home.isEmpty() ? homes.back()->path() : home} +
                        tail);
        if (!env.empty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const auto& [name, value] : env)
                environment.insert(name, value);
            p->setProcessEnvironment(environment);
        }
        p->start();
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    static QString finish(QProcess& p, int expectedCode = 0)
    {
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), expectedCode) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
};

TEST_F(SandboxMessagingTest, TwoClientsExchangeMessagesOfflineAndOnline)
{
    const QString first = login("13800000000"), second = login("13800000001");
    auto* relay = box->messaging();
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->keptCount("10000001"), 4) << "the seed's waiting messages, one in a group";
    EXPECT_EQ(relay->keptCount("10000002"), 2) << "a picture and a voice wait for the second";

    // The first is offline: the second's message is kept for it.
    auto offline = peer(second, {"10000001", "明天一起去看看玉米地", "0", "10"});
    const QString sent = finish(*offline);
    EXPECT_TRUE(sent.contains("CONNACK 0 10000002")) << qPrintable(sent);
    EXPECT_TRUE(sent.contains("SENT 0"));
    EXPECT_EQ(relay->keptCount("10000001"), 5);

    // The first comes online, pulls what waits, then hears a message as it is sent.
    auto receiver = peer(first, {"6", "20"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay->isOnline("10000001"); }, 10000));
    auto online = peer(second, {"10000001", "化肥已经到了", "0", "10"});
    finish(*online);
    const QString heard = finish(*receiver);
    EXPECT_TRUE(heard.contains("CONNACK 0 10000001")) << qPrintable(heard);
    for (const char* text : {"玉米螟", "测土配方施肥", "明天一起去看看玉米地", "化肥已经到了"})
        EXPECT_TRUE(heard.contains(QString::fromUtf8(text))) << text << "\n" << qPrintable(heard);
    EXPECT_EQ(heard.count("RECV 10000002"), 6);
    // The five pulled wait for the next sync's acknowledgement; the one relayed is acknowledged.
    EXPECT_TRUE(QTest::qWaitFor([&] { return relay->keptCount("10000001") == 5; }, 10000))
        << relay->keptCount("10000001");

    // A token never issued is refused.
    auto stranger = peer("not-issued", {"0", "5"});
    finish(*stranger, 4);
}

// A login's tokens replace the user's earlier ones; a password change or reset revokes
// them, and the messaging server refuses a revoked token as incorrect; a restart keeps
// the tokens still valid, a token past its lifetime is void.
TEST_F(SandboxMessagingTest, OldTokensAreReplacedRevokedAndEnd)
{
    const QString phone = "13800000001", uid = "10000002";
    auto tokens = [&](const QString& password) {
        const QJsonObject reply = api("dologinjk", {{"phone", phone}, {"password", password}}).json;
        return std::pair{reply.value("token").toString(), reply.value("yun_token").toString()};
    };
    auto valid = [&](const std::pair<QString, QString>& t) {
        const bool service = box->userOfServiceToken(t.first) == uid;
        const bool messaging = box->userOfMessagingToken(t.second) == uid;
        EXPECT_EQ(service, messaging);
        return service && messaging;
    };
    auto connects = [&](const QString& yunToken) {
        auto p = peer(yunToken, {"0", "10"});
        const bool done = p->waitForFinished(30000);
        EXPECT_TRUE(done);
        return p->exitCode() == 0 ? QStringLiteral("connected") : QString::number(p->exitCode());
    };
    const auto first = tokens("farm1234");
    const auto second = tokens("farm1234");
    ASSERT_FALSE(first.first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_FALSE(valid(first)) << "a new login replaces the earlier tokens";
    EXPECT_TRUE(valid(second));
    EXPECT_EQ(connects(first.second), "4") << "refused as token-incorrect";
    EXPECT_EQ(connects(second.second), "connected");

    box.reset();
    startSandbox();
    EXPECT_TRUE(valid(second)) << "a valid token outlives a restart";

    const std::string target = "/index.php?app=wap&mod=Public&act=changePasswordjk&token=" +
                               QUrl::toPercentEncoding(second.first).toStdString();
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    const QJsonObject change{{"uid", uid}, {"oldpwd", "farm1234"}, {"newpwd", "newpass1"}};
    ASSERT_EQ(toReply(client.Post(target, QJsonDocument(change).toJson().toStdString(), "application/json"))
                  .json.value("message")
                  .toString(),
              "ok");
    EXPECT_FALSE(valid(second)) << "a password change revokes them";
    EXPECT_EQ(connects(second.second), "4");

    const auto third = tokens("newpass1");
    ASSERT_TRUE(valid(third));
    ASSERT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "find"}}), "OK");
    ASSERT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", box->smsCode(phone)}}), "OK");
    ASSERT_EQ(message("resetPasswordjk", {{"phone", phone}, {"pwd", "newpass2"}}), "ok");
    EXPECT_FALSE(valid(third)) << "a reset revokes them";
    box.reset();
    startSandbox();
    EXPECT_FALSE(valid(third)) << "a revoked token stays revoked after a restart";

    // A token's lifetime, across a restart.
    pf::ScopedFakeClock clock(QDateTime::currentDateTime());
    const auto fourth = tokens("newpass2");
    clock->advance(sandbox::Sandbox::kTokenLifetimeMs - 1);
    box.reset();
    startSandbox();
    EXPECT_TRUE(valid(fourth));
    clock->advance(1);
    EXPECT_FALSE(valid(fourth));
    box.reset();
    startSandbox();
    EXPECT_FALSE(valid(fourth));
    QFile state(statePath);
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_FALSE(state.readAll().contains(fourth.first.toUtf8())) << "an ended token is not kept";
}

// A message reaches a recipient whose app died before storing it: the recipient's
// process is stopped (its socket still takes the relayed bytes), the sender is told
// "sent", the recipient is killed and starts again on the same home; its next sync
// brings the message, once. Privately and in a discussion.
TEST_F(SandboxMessagingTest, AMessageOutlivesARecipientThatDiedBeforeStoringIt)
{
    const QString first = login("13800000000"), second = login("13800000001");
    box->messaging()->addGroup("diz-kept", "看地", {"10000001", "10000002"}, 2);
    const struct {
        const char* name;
        const char* target;
        const char* text;
    } rows[] = {
        {"private", "10000002", "暂停时发的私信"},
        {"discussion", "2:diz-kept", "暂停时发的讨论组消息"},
    };
    // The recipient's home holds what waited for it (its seeded picture and voice).
    QTemporaryDir home;
    finish(*peer(second, {"2", "20"}, home.path()));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto receiver = peer(second, {"99", "60"}, home.path());
        QString heard;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                heard += QString::fromUtf8(receiver->readAllStandardOutput());
                return heard.contains("CONNACK 0") && box->messaging()->isOnline("10000002");
            },
            20000))
            << qPrintable(heard);
        ::kill(pid_t(receiver->processId()), SIGSTOP);
        auto sender = peer(first, {QString::fromLatin1(row.target), QString::fromUtf8(row.text), "0", "10"});
        EXPECT_TRUE(finish(*sender).contains("SENT 0"));
        receiver->kill();
        ASSERT_TRUE(receiver->waitForFinished(30000));
        EXPECT_FALSE(
            (heard + QString::fromUtf8(receiver->readAllStandardOutput())).contains(QString::fromUtf8(row.text)));

        auto again = peer(second, {"1", "20"}, home.path());
        const QString later = finish(*again);
        EXPECT_EQ(later.count(QString::fromUtf8(row.text)), 1) << qPrintable(later);
    }
}

// Reconnects a client gave up on while the server stalled reach the server late, each
// as a connection of the user that then closes; the connection still open keeps the
// user reachable (the messages to it were kept, not relayed, until its next login).
TEST_F(SandboxMessagingTest, AStaleConnectionClosingLeavesTheUserOnline)
{
    const QString first = login("13800000000"), second = login("13800000001");
    auto* relay = box->messaging();
    ASSERT_TRUE(relay);
    auto receiver = peer(first, {"5", "20"});  // the four waiting messages and the live one
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay->isOnline("10000001"); }, 10000));
    auto stale = peer(first, {"0", "5"});
    finish(*stale);
    QTest::qWait(300);  // the server sees it close
    EXPECT_TRUE(relay->isOnline("10000001"));
    const int kept = relay->keptCount("10000001");
    auto online = peer(second, {"10000001", "还在线吗", "0", "10"});
    finish(*online);
    const QString heard = finish(*receiver);
    EXPECT_TRUE(heard.contains(QString::fromUtf8("还在线吗"))) << qPrintable(heard);
    EXPECT_TRUE(QTest::qWaitFor([&] { return relay->keptCount("10000001") == kept; }, 10000))
        << "relayed and acknowledged: " << relay->keptCount("10000001");
}

// A home that kept the messages of an earlier run of the sandbox still gets those of a
// later run: the server's message ids do not repeat across runs (a client drops a
// message whose id it has stored).
TEST_F(SandboxMessagingTest, ALaterRunsMessagesReachAHomeThatKeptAnEarlierRuns)
{
    QTemporaryDir home;  // the third account's (nothing waits for it), kept across the runs
    for (const char* text : {"第一次运行", "第二次运行"}) {
        SCOPED_TRACE(text);
        if (QString::fromUtf8(text) == "第二次运行") {
            box.reset();
            startSandbox();
        }
        const QString third = login("13800000002"), second = login("13800000001");
        auto receiver = peer(third, {"1", "20"}, home.path());
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->messaging()->isOnline("10000003"); }, 10000));
        auto sender = peer(second, {"10000003", QString::fromUtf8(text), "0", "10"});
        finish(*sender);
        const QString heard = finish(*receiver);
        EXPECT_TRUE(heard.contains(QString::fromUtf8(text))) << qPrintable(heard);
    }
}

TEST_F(SandboxMessagingTest, SeededMessagesReachAKeptHomeOnceAcrossRuns)
{
    QTemporaryDir home;  // the first account's, kept across the runs
    const QString first = login("13800000000");
    auto receiver = peer(first, {"4", "20"}, home.path());
    const QString heard = finish(*receiver);
    EXPECT_EQ(heard.count("RECV 10000002"), 4) << qPrintable(heard);

    box.reset();
    startSandbox();
    const QString again = login("13800000000"), second = login("13800000001");
    // The seeds come first on connect: were they taken again, the one message looked for would be a seed.
    receiver = peer(again, {"1", "20"}, home.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->messaging()->isOnline("10000001"); }, 10000));
    auto sender = peer(second, {"10000001", QString::fromUtf8("第二次运行"), "0", "10"});
    finish(*sender);
    const QString later = finish(*receiver);
    EXPECT_TRUE(later.contains(QString::fromUtf8("第二次运行"))) << qPrintable(later);
    EXPECT_FALSE(later.contains(QString::fromUtf8("玉米螟"))) << qPrintable(later);
}

namespace {

// Reads one whole frame from a socket: header, checksum, length, then the body
// unscrambled. False at the end of the stream or on a malformed frame.
bool readMessagingFrame(int fd, uint8_t& header, fakemsg::Bytes& body)
{
    auto readAll = [fd](uint8_t* to, size_t n) {
        for (size_t got = 0; got < n;) {
            const ssize_t r = ::recv(fd, to + got, n - got, 0);
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return true;
    };
    uint8_t head[2];
    if (!readAll(head, 2))
        return false;
    size_t length = 0;
    for (int shift = 0;; shift += 7) {
        uint8_t b = 0;
        if (shift > 21 || !readAll(&b, 1))
            return false;
        length |= size_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    header = head[0];
    body.assign(length, 0);
    if (!readAll(body.data(), length))
        return false;
    fakemsg::Scramble(body);
    return true;
}

fakemsg::Bytes queryFrame(const std::string& topic, uint16_t id, const std::string& payload)
{
    fakemsg::Bytes body(8, 0);  // signature
    fakemsg::PutText(body, topic);
    fakemsg::PutText(body, "");
    fakemsg::PutU16(body, id);
    body.insert(body.end(), payload.begin(), payload.end());
    return fakemsg::EncodeFrame(uint8_t(fakemsg::kQuery << 4 | 1 << 1), body);
}

int loopbackSocket(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port != 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A bare client of the sandbox's messaging server: sends sync requests from the times
// a test gives and reads the answers as they come, frame by frame.
class BareSyncClient {
public:
    BareSyncClient(int port, const QString& token) : fd_(loopbackSocket(port))
    {
        if (fd_ < 0)
            return;
        timeval wait{30, 0};  // a failing test ends instead of hanging
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        fakemsg::Bytes body;
        fakemsg::PutText(body, "WMTP");
        body.insert(body.end(), {3, 0x40, 60, 0});  // version, password flag, keep-alive
        fakemsg::PutText(body, "bare-client");
        fakemsg::PutText(body, token.toStdString());
        send(fakemsg::EncodeFrame(fakemsg::kConnect << 4, body));
        uint8_t header = 0;
        Zuvonet::ConnAckBody ack;
        connected_ = readMessagingFrame(fd_, header, body) && header >> 4 == fakemsg::kConnAck &&
                     Zuvonet::DecodeConnAck(body.data(), body.size(), ack) && ack.returnCode == 0;
    }
    ~BareSyncClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connected() const { return connected_; }

    struct Answer {
        bool answered = false;
        int64_t syncTime = 0;
        std::vector<std::string> ids;
        std::vector<int64_t> notified;  // "s_ntf" times that came before the answer
    };
    // Skips other publishes (relayed messages stay unacknowledged, so kept).
    Answer pull(int64_t from)
    {
        Zuvonet::pb::SyncRequestMsg request;
        request.set_synctime(from);
        const uint16_t id = ++lastId_;
        send(queryFrame("pullMsg", id, request.SerializeAsString()));
        Answer answer;
        uint8_t header = 0;
        fakemsg::Bytes body;
        while (readMessagingFrame(fd_, header, body)) {
            if (header >> 4 == fakemsg::kPublish) {
                Zuvonet::ServerPublishBody publish;
                Zuvonet::pb::NotifyMsg notify;
                if (Zuvonet::DecodeServerPublish(body.data(), body.size(), publish) && publish.topic == "s_ntf" &&
                    notify.ParseFromArray(publish.payload.data(), int(publish.payload.size())))
                    answer.notified.push_back(notify.time());
                continue;
            }
            Zuvonet::QueryAckBody ack;
            if (header >> 4 != fakemsg::kQueryAck || !Zuvonet::DecodeQueryAck(body.data(), body.size(), ack) ||
                ack.messageId != id)
                continue;
            Zuvonet::pb::HistoryMessagesOuput page;
            answer.answered = ack.status == 0 && page.ParseFromArray(ack.payload.data(), int(ack.payload.size()));
            answer.syncTime = page.synctime();
            for (const auto& entry : page.list())
                answer.ids.push_back(entry.msgid());
            return answer;
        }
        return answer;
    }
    // Waits for the "s_ntf" the server sends behind the CONNACK when something is kept.
    bool waitForNotice()
    {
        uint8_t header = 0;
        fakemsg::Bytes body;
        while (readMessagingFrame(fd_, header, body))
            if (header >> 4 == fakemsg::kPublish)
                return true;
        return false;
    }

private:
    void send(const fakemsg::Bytes& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    int fd_ = -1;
    bool connected_ = false;
    uint16_t lastId_ = 0;
};

// Between one client and the sandbox's messaging server: passes everything both ways
// until the client asks for a sync page from a time past 0 (its next page). That
// request reaches the server; then both sides are closed before any answer comes back.
class NextPageCuttingProxy {
public:
    explicit NextPageCuttingProxy(int serverPort) : serverPort_(serverPort), listen_(loopbackSocket(0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_, 1);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        accepter_ = std::thread([this] { run(); });
    }
    ~NextPageCuttingProxy()
    {
        ::shutdown(listen_, SHUT_RDWR);
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (int fd : {client_, server_})
                if (fd >= 0)
                    ::shutdown(fd, SHUT_RDWR);
        }
        accepter_.join();
        for (int fd : {listen_, client_, server_})
            if (fd >= 0)
                ::close(fd);
    }
    int port() const { return port_; }
    bool cut() const { return cut_; }

private:
    void run()
    {
        const int client = ::accept(listen_, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = loopbackSocket(serverPort_);
        {
            std::lock_guard lock(mutex_);
            client_ = client;
            server_ = server;
            if (stopping_ || server < 0)
                return;
        }
        std::thread down([this] { pumpDown(); });
        pumpUp();
        down.join();
    }
    // Server to client, until the cut.
    void pumpDown()
    {
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(server_, chunk, sizeof chunk, 0);
            std::lock_guard lock(mutex_);
            if (n <= 0 || cutting_) {
                ::shutdown(client_, SHUT_RDWR);
                return;
            }
            (void)!::send(client_, chunk, size_t(n), MSG_NOSIGNAL);
        }
    }
    // Client to server, frame by frame, until the client asks for its next page.
    void pumpUp()
    {
        uint8_t header = 0;
        fakemsg::Bytes body;
        while (readMessagingFrame(client_, header, body)) {
            Zuvonet::ClientPublishBody query;
            fakemsg::SyncRequestFields request;
            const bool nextPage = header >> 4 == fakemsg::kQuery &&
                                  Zuvonet::DecodeClientPublish(body.data(), body.size(), query) &&
                                  query.topic == "pullMsg" && fakemsg::DecodeSyncRequest(query.payload, request) &&
                                  request.syncTime > 0;
            if (nextPage) {
                std::lock_guard lock(mutex_);
                cutting_ = true;
            }
            const fakemsg::Bytes frame = fakemsg::EncodeFrame(header, body);
            (void)!::send(server_, frame.data(), frame.size(), MSG_NOSIGNAL);
            if (nextPage) {
                // The server reads the request before the end of the stream.
                ::shutdown(server_, SHUT_WR);
                ::shutdown(client_, SHUT_RDWR);
                cut_ = true;
                return;
            }
        }
        ::shutdown(server_, SHUT_WR);
    }

    const int serverPort_;
    int listen_ = -1;
    int port_ = 0;
    std::thread accepter_;
    std::mutex mutex_;
    int client_ = -1;
    int server_ = -1;
    bool stopping_ = false;
    bool cutting_ = false;  // guarded by mutex_: nothing more reaches the client
    std::atomic<bool> cut_{false};
};

fakemsg::DownMessage backlogMessage(int index, int64_t time)
{
    fakemsg::DownMessage m;
    m.from = "10000002";
    m.type = 1 + index % 3;  // private, discussion, group
    m.groupId = m.type == 2 ? "diz-backlog" : m.type == 3 ? "grp-backlog" : "";
    m.content = "{\"content\":\"积压 " + std::to_string(index) + "\"}";
    m.dataTime = time;
    m.msgId = "backlog-" + std::to_string(index);
    return m;
}

// The contents a peer's output says it received, each with the number of times.
void countReceived(const QString& output, std::map<QString, int>& seen)
{
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("RECV ")))
            ++seen[line.section(QLatin1Char(' '), 2)];
}

} // namespace

// What waits for a user is served at most 200 a page, an "s_ntf" ahead of the answer
// telling of more; a message stays kept until a request asks from past its time,
// whatever its kind (private, discussion, group, a notice).
TEST_F(SandboxMessagingTest, SyncPagesHoldAtMostTwoHundredAndKeepWhatIsNotAskedPast)
{
    const QString token = login("13800000002");
    auto* relay = box->messaging();
    relay->addGroup("diz-backlog", "看地", {"10000002", "10000003"}, 2);
    relay->addGroup("grp-backlog", "种植", {"10000002", "10000003"}, 3);
    const int64_t start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    std::vector<std::string> ids;
    for (int i = 0; i < 250; ++i) {
        relay->keep("10000003", backlogMessage(i, start + i));
        ids.push_back("backlog-" + std::to_string(i));
    }
    relay->notify("10000002", "10000003", "ZV:ContactNtf", "{\"operation\":\"Request\"}");
    ASSERT_EQ(relay->keptCount("10000003"), 251);

    BareSyncClient client(box->messagingPort(), token);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.waitForNotice());
    const std::vector<std::string> firstPage(ids.begin(), ids.begin() + 200);

    const BareSyncClient::Answer first = client.pull(0);
    ASSERT_TRUE(first.answered);
    EXPECT_EQ(first.ids, firstPage);
    EXPECT_EQ(first.syncTime, start + 199);
    ASSERT_EQ(first.notified.size(), 1u) << "more waits";
    EXPECT_GT(first.notified[0], start + 249);

    const BareSyncClient::Answer again = client.pull(0);
    EXPECT_EQ(again.ids, firstPage) << "served, not yet asked past: still kept";
    EXPECT_EQ(relay->keptCount("10000003"), 251);

    const BareSyncClient::Answer second = client.pull(start + 199);
    ASSERT_EQ(second.ids.size(), 51u);
    EXPECT_EQ(std::vector<std::string>(second.ids.begin(), second.ids.end() - 1),
              std::vector<std::string>(ids.begin() + 200, ids.end()));
    EXPECT_TRUE(second.notified.empty());
    EXPECT_EQ(relay->keptCount("10000003"), 51);

    const BareSyncClient::Answer notice = client.pull(start + 249);
    EXPECT_EQ(notice.ids, std::vector<std::string>{second.ids.back()}) << "the notice is kept like the rest";
    EXPECT_EQ(relay->keptCount("10000003"), 1);
    EXPECT_TRUE(client.pull(second.syncTime).ids.empty());
    EXPECT_EQ(relay->keptCount("10000003"), 0);
}

// A page never ends inside one time's messages: the next request's time drops them all.
TEST_F(SandboxMessagingTest, ASyncPageEndsBetweenTwoTimes)
{
    const QString token = login("13800000002");
    auto* relay = box->messaging();
    const int64_t start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    const struct {
        const char* name;
        int distinct;  // messages of a time of their own, then
        int shared;    // messages of one later time
        size_t firstPage;
    } rows[] = {
        {"a time across the page's end", 199, 3, 199},
        {"one time fills the page", 0, 201, 201},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int index = 0;
        for (; index < row.distinct; ++index)
            relay->keep("10000003", backlogMessage(index, start + index));
        for (int i = 0; i < row.shared; ++i, ++index)
            relay->keep("10000003", backlogMessage(index, start + row.distinct));
        BareSyncClient client(box->messagingPort(), token);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.waitForNotice());
        const BareSyncClient::Answer first = client.pull(0);
        EXPECT_EQ(first.ids.size(), row.firstPage);
        const BareSyncClient::Answer rest = client.pull(first.syncTime);
        EXPECT_EQ(first.ids.size() + rest.ids.size(), size_t(index));
        EXPECT_TRUE(client.pull(start + row.distinct).ids.empty());
        EXPECT_EQ(relay->keptCount("10000003"), 0);
    }
}

// A long backlog and a recipient whose first sync is cut short, then a sign-in on the
// same home: every message arrives, once. Cut by the app ending at the first commit
// that would store a message, or by the connection closing once the app asks for
// its next page.
class SandboxBacklogTest : public SandboxMessagingTest {};

TEST_F(SandboxBacklogTest, ABacklogArrivesWholeAfterAFirstSyncCutShort)
{
    enum class Cut { AppEndsAtItsFirstStore, ConnectionClosesAtTheNextPage };
    const struct {
        int count;
        Cut cut;
    } rows[] = {
        {250, Cut::AppEndsAtItsFirstStore},
        {2000, Cut::AppEndsAtItsFirstStore},
        {250, Cut::ConnectionClosesAtTheNextPage},
        {2000, Cut::ConnectionClosesAtTheNextPage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << (row.cut == Cut::AppEndsAtItsFirstStore ? " app ends" : " cut"));
        box.reset();
        startSandbox();
        const QString token = login("13800000002");
        auto* relay = box->messaging();
        relay->addGroup("diz-backlog", "看地", {"10000002", "10000003"}, 2);
        relay->addGroup("grp-backlog", "种植", {"10000002", "10000003"}, 3);
        const int64_t start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        for (int i = 0; i < row.count; ++i)
            relay->keep("10000003", backlogMessage(i, start + i));

        QTemporaryDir home;
        std::map<QString, int> seen;
        if (row.cut == Cut::AppEndsAtItsFirstStore) {
            auto first = peer(token, {QString::number(row.count), "25"}, home.path(), 0,
                              {{"FARMLINK_PEER_END_AT_FIRST_STORE", "1"}});
            countReceived(finish(*first, 9), seen);
        } else {
            NextPageCuttingProxy proxy(box->messagingPort());
            auto first = peer(token, {QString::number(row.count), "25"}, home.path(), proxy.port());
            EXPECT_TRUE(QTest::qWaitFor([&] { return proxy.cut(); }, 30000));
            first->kill();
            ASSERT_TRUE(first->waitForFinished(30000));
            countReceived(QString::fromUtf8(first->readAllStandardOutput()), seen);
        }
        const int before = int(seen.size());
        auto again = peer(token, {QString::number(row.count - before), "25"}, home.path());
        countReceived(finish(*again), seen);
        EXPECT_EQ(int(seen.size()), row.count) << before << " before the sign-in";
        for (const auto& [content, times] : seen)
            EXPECT_EQ(times, 1) << qPrintable(content);
    }
}

namespace {

// The app's facade (the real core, in this process) as the first account, through the
// sandbox's navigation and messaging server; the second account in a child process.
struct FacadeInbox : ZVIMClientReceiveMessageDelegate {
    std::mutex mutex;
    QStringList texts;
    std::vector<std::shared_ptr<ZVMessage>> media;
    void onReceived(const std::shared_ptr<ZVMessage>& m, int, const std::any&) override
    {
        const auto* text = dynamic_cast<const ZVTextMessage*>(m->content.get());
        std::lock_guard lock(mutex);
        texts << (text ? text->content.value_or(QString()) : QString());
        if (!text)
            media.push_back(m);
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return int(texts.size());
    }
};

TEST_F(SandboxMessagingTest, TheFacadeConnectsThroughTheSandboxAndHearsTheOtherAccount)
{
    const QString first = login("13800000000"), second = login("13800000001");
    QTemporaryDir dir;
    pf::UserDefaults settings(dir.filePath("settings"));
    ZVNaviDataManager navi(settings);
    ZuvoIMLibExtensionManager extensions{{}};
    ZVLocalConfiguration config{QVariantMap()};
    pf::AppState appState;
    ZVIMClient::Environment env;
    env.settings = &settings;
    env.navi = &navi;
    env.configuration = &config;
    env.extensions = &extensions;
    env.appState = &appState;
    env.clock = std::make_shared<pf::FakeClock>();
    env.naviServer = QUrl(box->baseUrl(sandbox::Host::Navigation) + "navi.xml");
    auto client = ZVIMClient::create(env);
    static int runs = 0;  // a key of its own per run: fresh store folders
    client->initIMClientWithAppKey(QString("sandbox-app-%1").arg(++runs));
    auto inbox = std::make_shared<FacadeInbox>();
    client->setReceiveMessageDelegate(inbox);
    // As the second account: a picture and a voice from the first wait for it.
    client->connect(second, {}, {}, {});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected && inbox->count() >= 2; }, 15000));

    // The seeded picture and voice: a thumbnail, the picture downloads, the voice plays.
    {
        std::lock_guard lock(inbox->mutex);
        ASSERT_EQ(inbox->media.size(), 2u);
        auto* image = dynamic_cast<ZVImageMessage*>(inbox->media[0]->content.get());
        auto* voice = dynamic_cast<ZVVoiceMessage*>(inbox->media[1]->content.get());
        ASSERT_TRUE(image && voice);
        EXPECT_FALSE(image->thumbnailImage().isNull());
        const auto wav = voice->wavAudioData();
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->size(), 48 + 100 * 320) << "two seconds of tone";
        EXPECT_EQ(voice->duration, 2);
    }
    std::optional<QString> downloaded;
    client->downloadMediaMessage(inbox->media[0]->messageId, {}, [&](const QString& p) { downloaded = p; }, {}, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloaded.has_value(); }, 10000));
    EXPECT_EQ(QImage(*downloaded).size(), QImage(dataDir() + "/upload/pictures/crop_corn.png").size());

    auto peerProcess = peer(first, {"10000002", "晚上开会", "0", "10"});
    finish(*peerProcess);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox->count() >= 3; }, 10000));
    EXPECT_EQ(client->currentUserId(), "10000002");
    {
        std::lock_guard lock(inbox->mutex);
        EXPECT_EQ(inbox->texts.last(), "晚上开会");
    }

    // The other account's name and portrait, from the sandbox's accounts.
    std::shared_ptr<ZVUserInfo> other;
    std::atomic<int> failed{0};
    client->getUserInfo(
        "10000001", [&](const std::shared_ptr<ZVUserInfo>& u) { other = u; }, [&](int code) { failed = code; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return other || failed != 0; }, 10000));
    ASSERT_TRUE(other) << failed.load();
    EXPECT_EQ(other->name(), QString::fromUtf8("演示农户"));
    const QUrl portrait(other->portraitUri().value_or(QString()));
    EXPECT_EQ(portrait.path(), "/portraits/10000001.png");
    QImage picture;
    bool loaded = false;
    pf::ImageLoader loader;
    loader.setDiskDirectory(dir.filePath("images"));
    loader.load(portrait, [&](const QImage& image, const QString&, pf::ImageCacheType) {
        picture = image;
        loaded = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
    EXPECT_EQ(picture.size(), QSize(96, 96));
    failed = 0;
    client->getUserInfo("9999", {}, [&](int code) { failed = code; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed != 0; }, 10000)) << "an unknown user is an error";

    // A public-service page's upload of the user's details is answered with its token.
    QString token;
    failed = 0;
    client->uploadUserInfoWithName(
        "8sdj", R"({"name":"演示"})", [&](const QString& t) { token = t; }, [&](int code, const QString&) { failed = code; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !token.isEmpty() || failed != 0; }, 10000));
    EXPECT_TRUE(token.startsWith("ps-token-10000002-")) << token.toStdString() << " " << failed.load();
    // Every answer carries the server's clock, which the client sets its own by: what it
    // stores while offline keeps today's time.
    EXPECT_LT(std::llabs(client->getDeltaTime()), 60000) << client->getDeltaTime();

    client->logout();
    Zuvonet::DestroyChannel(2);
    EXPECT_TRUE(QTest::qWaitFor([] { return Zuvonet::LiveChannelThreads() == 0; }, 10000));
    pf::drainMainQueue();
    Zuvonet::ResetCurrentClient();
    Zuvonet::GetMessageStore().CloseMessageStore();
    client.reset();
    pf::drainMainQueue();
}

} // namespace

namespace {

class SandboxMineTest : public SandboxTest {
protected:
    Reply mine(const QString& module, const QString& action, const QJsonObject& body, const QString& query = {})
    {
        const QUrl base(box->baseUrl(sandbox::Host::MainApi));
        httplib::Client client(base.host().toStdString(), base.port());
        const std::string target =
            QStringLiteral("/index.php?app=wap&mod=%1&act=%2%3").arg(module, action, query).toStdString();
        return toReply(
            client.Post(signedIn(target, body), QJsonDocument(body).toJson().toStdString(), "application/json"));
    }
    QJsonObject profile(const QString& uid)
    {
        return mine("Profile", "userInfojk", {}, "&uid=" + uid).json.value("myinfo").toObject();
    }
};

TEST_F(SandboxMineTest, ProfileShowsEveryChangeAndTheMerchantIsTheSeededCompany)
{
    const QJsonObject farmer = profile("10000001");
    EXPECT_EQ(farmer.value("id").toString(), "10000001");
    EXPECT_EQ(farmer.value("role").toString(), "农户");
    EXPECT_FALSE(farmer.value("dingyue_count").toString().isEmpty());
    const QJsonObject merchant = profile("8001");
    EXPECT_EQ(merchant.value("role").toString(), "商家");
    EXPECT_TRUE(merchant.value("image").toString().startsWith(box->baseUrl(sandbox::Host::Upload)));
    EXPECT_EQ(message("dologinjk", {{"phone", "13800000009"}, {"password", "farm1234"}}), "OK");
    EXPECT_FALSE(mine("Profile", "userInfojk", {}, "&uid=9999").json.contains("myinfo"));
    // The merchant's own tab and its company's page tell one level and one points figure.
    const QJsonObject company = mine("Profile", "companyjk", {{"cid", "8001"}, {"uid", "8001"}}).json.value("aa").toObject();
    EXPECT_EQ(merchant.value("vNum").toString(), company.value("level").toString());
    EXPECT_EQ(merchant.value("points").toString(), company.value("points").toString());

    const Reply name = mine("Public", "changeUnamejk", {{"uid", "10000001"}, {"uname", "新名字"}});
    EXPECT_TRUE(name.json.contains("useinfo"));
    EXPECT_EQ(mine("Public", "changeSexjk", {{"uid", "10000001"}, {"sex", "女"}}).json.value("message").toString(), "ok");
    EXPECT_EQ(mine("Public", "changeIntrojk", {{"uid", "10000001"}, {"qianming", "  "}}).json.value("message").toString(),
              "ok");
    const QString picture = box->baseUrl(sandbox::Host::Upload) + "avatar-10000001-1-ab";
    const Reply avatar = mine("Public", "changeAvatarjk", {{"uid", "10000001"}, {"image", picture}});
    EXPECT_EQ(avatar.json.value("useinfo").toObject().value("image").toString(), picture);
    const QJsonObject changed = profile("10000001");
    EXPECT_EQ(changed.value("name").toString(), "新名字");
    EXPECT_EQ(changed.value("sex").toString(), "女");
    EXPECT_EQ(changed.value("qianming").toString(), "  ");
    EXPECT_EQ(changed.value("image").toString(), picture);

    struct Refused {
        const char* action;
        QJsonObject body;
    };
    const Refused refused[] = {
        {"changeUnamejk", {{"uid", "10000001"}, {"uname", " "}}},
        {"changeUnamejk", {{"uid", "9999"}, {"uname", "x"}}},
        {"changeSexjk", {{"uid", "10000001"}, {"sex", "other"}}},
        {"changeAvatarjk", {{"uid", "10000001"}, {"image", "http://elsewhere.example/a.png"}}},
        {"changePasswordjk", {{"uid", "10000001"}, {"oldpwd", "wrong"}, {"newpwd", "newpass1"}}},
        {"changePasswordjk", {{"uid", "10000001"}, {"oldpwd", "farm1234"}, {"newpwd", "short"}}},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.action);
        const Reply reply = mine("Public", r.action, r.body);
        EXPECT_EQ(reply.json.value("message").toString(), "error");
        EXPECT_FALSE(reply.json.contains("useinfo"));
    }
}

// A user's home page agrees with the user's own profile (avatar, level, points,
// signature, also after a change) and with the follow lists (picture, follow state); a
// sample farmer of those lists can be asked to be a friend.
TEST_F(SandboxMineTest, HomePagesAgreeWithProfilesAndFollowLists)
{
    auto page = [&](const QString& ta) {
        return mine("Profile", "homepagejk", {{"uid", "10000003"}, {"taid", ta}}).json.value("tainfo").toObject();
    };
    for (const char* uid : {"10000001", "10000002", "8001"}) {
        SCOPED_TRACE(uid);
        const QJsonObject own = profile(uid), shown = page(uid);
        EXPECT_TRUE(own.value("image").toString().startsWith(box->baseUrl(sandbox::Host::Upload)));
        for (const char* key : {"image", "vNum", "points", "qianming"})
            EXPECT_EQ(own.value(key).toString(), shown.value(key).toString()) << key;
    }
    EXPECT_FALSE(page("10000001").value("qianming").toString().isEmpty());
    mine("Public", "changeIntrojk", {{"uid", "10000001"}, {"qianming", "新签名"}});
    EXPECT_EQ(page("10000001").value("qianming").toString(), "新签名");

    auto rows = [&](const char* action) {
        std::map<QString, QJsonObject> out;
        for (const char* time : {"0", "1796990000", "1796975000", "1796960000"})
            for (const QJsonValue& v :
                 mine("Public", action, {{"uid", "10000001"}, {"time", time}}).json.value("myfocusper").toArray())
                out[v.toObject().value("uid").toString()] = v.toObject();
        return out;
    };
    const auto following = rows("myFollowingjk"), fans = rows("myFollowerjk"), fresh = rows("myNewFollowerjk");
    int samples = 0;
    for (const auto& list : {following, fans, fresh})
        for (const auto& [uid, row] : list) {
            if (uid.toLongLong() < 10000200)
                continue;
            SCOPED_TRACE(uid.toStdString());
            ++samples;
            const QJsonObject shown = mine("Profile", "homepagejk", {{"uid", "10000001"}, {"taid", uid}})
                                          .json.value("tainfo")
                                          .toObject();
            EXPECT_EQ(row.value("uimage").toString(), shown.value("image").toString());
            EXPECT_FALSE(shown.value("image").toString().isEmpty());
            EXPECT_EQ(row.value("isfocus").toBool(), shown.value("isfocus").toBool());
            // Followed by the viewer, so at least one fan.
            EXPECT_GE(shown.value("fans_count").toString().toInt(), shown.value("isfocus").toBool() ? 1 : 0);
        }
    EXPECT_GT(samples, 12);
    EXPECT_EQ(mine("Zhuanti", "sendRequestjk", {{"uid", "10000001"}, {"friendid", "10000204"}, {"verify", "你好"}})
                  .json.value("message")
                  .toString(),
              "ok");
    EXPECT_EQ(mine("Zhuanti", "sendRequestjk", {{"uid", "10000001"}, {"friendid", "10009999"}, {"verify", "你好"}})
                  .json.value("message")
                  .toString(),
              "error");
}

// A company's page and the followed-companies list tell the same follow state, which a
// toggle flips for the one user who toggled.
TEST_F(SandboxMineTest, CompanyFollowStateAgreesBetweenPageAndList)
{
    auto pageFollows = [&](const QString& uid) {
        return mine("Profile", "companyjk", {{"cid", "8001"}, {"uid", uid}}).json.value("aa").toObject().value("isfocus").toBool();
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
}

// "查看更多" of each of a company's product groups lists the products its page shows first
// (same names), only those, as many in all as the group's count and the merchant's
// "我的产品" say.
TEST_F(SandboxMineTest, AGroupListsTheProductsItsPageShows)
{
    std::map<QString, QString> classCounts;
    for (const QJsonValue& v : mine("Seeds", "gpListjk", {}, "&uid=8001").json.value("pfenlei").toArray())
        classCounts[v.toObject().value("pfid").toString()] = v.toObject().value("imageCount").toString();
    const QJsonArray groups = mine("Seeds", "companySeedsListjk", {{"cid", "8001"}, {"time", "0"}}).json.value("group").toArray();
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
            const QJsonObject reply = mine("Seeds", "groupSeedsListjk", {}, "&gid=" + gid + "&limit=20&lid=" + lid).json;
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
        return mine("Seeds", "groupSeedsListjk", {}, "&gid=71&limit=20&lid=0").json.value("list").toArray().first().toObject();
    };
    const int before = classCount();
    const int groupBefore = companyGroup().value("num").toString().toInt();
    ASSERT_GT(before, 0);
    const QString picture = box->baseUrl(sandbox::Host::Upload) + "product-8001-1";
    const QJsonObject product{{"uid", "8001"},   {"uname", "丰收种业"}, {"name", "丰麦三号"}, {"jianjie", "抗倒伏"},
                              {"image", picture}, {"pfid", "71"},       {"pfname", "小麦玉米良种"}, {"pzname", "小麦"}};
    const struct {
        const char* name;
        const char* key;
        const char* value;
    } refused[] = {{"a farmer", "uid", "10000001"}, {"no name", "name", " "}, {"a picture elsewhere", "image", "http://x.example/a.png"}};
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

TEST_F(SandboxMineTest, PasswordChangeFeedbackAndTheAvatarToken)
{
    EXPECT_EQ(mine("Public", "changePasswordjk", {{"uid", "10000002"}, {"oldpwd", "farm1234"}, {"newpwd", "newpass1"}})
                  .json.value("message")
                  .toString(),
              "ok");
    EXPECT_NE(message("dologinjk", {{"phone", "13800000001"}, {"password", "farm1234"}}), "OK");
    EXPECT_EQ(message("dologinjk", {{"phone", "13800000001"}, {"password", "newpass1"}}), "OK");

    EXPECT_EQ(mine("Zhuanti", "feedbackjk", {{"uid", "10000001"}, {"feed", "好用"}}).json.value("message").toString(), "ok");
    EXPECT_EQ(mine("Zhuanti", "feedbackjk", {{"uid", "10000001"}, {"feed", ""}}).json.value("message").toString(), "error");
    EXPECT_TRUE(logLines().join("\n").contains("好用"));

    const Reply token =
        get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Public&act=avatarUplodejk" + tokenOf("10000001"));
    EXPECT_EQ(token.json.value("uptoken").toString(), box->uploadTokenOf("10000001")->first);
    EXPECT_EQ(token.json.value("bucketDomain").toString() + "/", box->baseUrl(sandbox::Host::Upload));
}

}  // namespace

namespace {

// Phone contacts match by digits (a country code in front too): a friend, a user, nobody;
// an invitation is only noted; a profile page names its user; the code pictures read back.
TEST_F(SandboxTest, ContactsInvitationsProfilePagesAndCodePictures)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    const QJsonObject body{{"uid", "10000001"},
                           {"list", QJsonArray{QJsonObject{{"name", "李"}, {"tel", "8613800000001"}},
                                               QJsonObject{{"tel", "13800000002"}},
                                               QJsonObject{{"name", "x"}, {"tel", "139"}}}}};
    const Reply r = toReply(client.Post(signedIn("/index.php?app=wap&mod=Zhuanti&act=getDirectoryjk", body),
                                        QJsonDocument(body).toJson().toStdString(), "application/json"));
    const QJsonArray info = r.json.value("info").toArray();
    ASSERT_EQ(info.size(), 3);
    const char* states[] = {"2", "1", "0"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(info[i].toObject().value("isfriend").toString(), states[i]) << i;
    EXPECT_EQ(info[1].toObject().value("vlname").toString(), "果园主小王");
    EXPECT_FALSE(info[1].toObject().contains("phonename"));

    EXPECT_EQ(message("sendSMSjk", {{"phone", "139"}, {"type", "invite"}}), "OK");
    EXPECT_TRUE(logLines().contains("  invitation to 139"));

    const Reply page = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Profile&act=index&uid=10000002");
    EXPECT_NE(page.body.find("玉米种植户老李"), std::string::npos);

    QTemporaryDir album;
    ASSERT_TRUE(sandbox::writeAlbumPictures(album.path(), "http://pages.test/"));
    const QStringList texts{
        pf::qr::read(QImage(album.filePath("IMG_20260101080000_c0de0001.png"))).at(0).text,
        pf::qr::read(QImage(album.filePath("IMG_20260101080100_c0de0002.png"))).at(0).text};
    EXPECT_EQ(texts, (QStringList{"http://pages.test/index.php?app=wap&mod=Profile&act=index&uid=10000002",
                                  "玉米种子 郑单958 批次20260301"}));
}

} // namespace
