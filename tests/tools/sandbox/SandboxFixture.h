/*
 * Starts a sandbox for each test from the source tree's data directory, over a state file in a
 * fresh temporary directory, and sends requests to it as the app of a seed account would. Main API
 * targets go through signedIn, which takes the user from "uid" or "myid" in the body and then in
 * the query, and appends that user's service token. The token comes from one dologinjk login per
 * user per test: api stores it in serviceTokens, and serviceToken triggers the login on first use.
 * Every response is folded into a Reply, with the body also parsed as a JSON object.
 * SandboxMineTest adds calls to any module over the same signed path.
 */
#pragma once
// The sandbox test fixture: a running sandbox over a fresh state file, requests as the
// app of a seed account sends them (with that user's service token), and the mine tab's
// fixture over it.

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
#include "tools/sandbox/Sandbox.h"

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

// The sandbox's data directory under FARMLINK_SOURCE_DIR; SetUp asserts that variable is set
// before anything uses it.
inline QString dataDir() { return QDir(qEnvironmentVariable("FARMLINK_SOURCE_DIR")).filePath("tools/sandbox/data"); }

// Left with status 0 and empty fields when no response arrives; json stays empty when the body is
// not a JSON object.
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
        // The state file sits in the fixture's temporary directory, so each test starts from a
        // fresh state.
        statePath = state.filePath("accounts.json");
        startSandbox();
    }
    // Replaces any running sandbox with a new one over the same state file, with the given limits.
    void startSandbox(const sandbox::Sandbox::Limits& limits = {})
    {
        box = std::make_unique<sandbox::Sandbox>(dataDir(), statePath);
        box->setLimits(limits);
        // Log lines are appended under logMutex and read back through logLines.
        box->setLogger([this](const QString& line) {
            std::lock_guard lock(logMutex);
            log << line;
        });
        ASSERT_TRUE(box->start(0, 0, 0, 0));
    }
    Reply get(sandbox::Host host, const std::string& target)
    {
        // A new client per call, pointed at the chosen host's base URL.
        httplib::Client client(QUrl(box->baseUrl(host)).host().toStdString(), QUrl(box->baseUrl(host)).port());
        // Only main API targets are signed with a user's token.
        return toReply(client.Get(host == sandbox::Host::MainApi ? signedIn(target) : target));
    }
    Reply api(const QString& action, const QJsonObject& body)
    {
        const QUrl base(box->baseUrl(sandbox::Host::MainApi));
        httplib::Client client(base.host().toStdString(), base.port());
        // Account actions all go to the Public module.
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
        // operator[] below stores an empty token after a failed login, so the login is not tried
        // again for that uid in the same test.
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
        // toVariant lets a uid that is not a JSON string still be read as text.
        QString uid = body.value("uid").toVariant().toString();
        if (uid.isEmpty())
            uid = body.value("myid").toVariant().toString();
        if (uid.isEmpty())
            uid = query.queryItemValue("uid");
        if (uid.isEmpty())
            uid = query.queryItemValue("myid");
        // Left unsigned when no user is named, when a token is already in the query, or for the
        // login itself, which has no token yet.
        if (uid.isEmpty() || query.hasQueryItem("token") || query.queryItemValue("act") == "dologinjk")
            return target;
        const QString token = serviceToken(uid);
        // An empty token, from a failed login, leaves the target unsigned.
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
        // A body that is not a JSON object parses to an empty object.
        r.json = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
        return r;
    }
    QString message(const QString& action, const QJsonObject& body)
    {
        // The reply's message field, empty when the reply has none.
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

class SandboxMineTest : public SandboxTest {
protected:
    // The query is appended after the action as given, so it must start with "&".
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
        // The user's myinfo object from userInfojk, requested with uid in the query so the request
        // is signed as that user.
        return mine("Profile", "userInfojk", {}, "&uid=" + uid).json.value("myinfo").toObject();
    }
};
