/*
 * Implements the sandbox client's steps in the order a fixture must call them: startSandbox makes
 * the sandbox that every later step reaches through box, createClient builds settings, navigation
 * and the client on a fake clock against the sandbox's navigation, stopEngine logs out and waits
 * for the channel threads, and stopSandbox undoes the rest in reverse. Hosts and the home variable
 * are saved before being changed, so stopSandbox can put them back.
 */
#include "tests/support/sandbox/SandboxClient.h"

#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"

#include <QDir>
#include <QJsonDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <httplib.h>

namespace sandboxtest {

bool SandboxClient::startSandbox(bool ownHome, std::function<void(const QString&)> logger)
{
    // Without the temporary folder there is nowhere for the accounts file or the home, so nothing
    // starts.
    if (!state.isValid())
        return false;
    if (ownHome) {
        // Saved so stopSandbox can restore it.
        previousHome_ = qgetenv("FARMLINK_HOME");
        qputenv("FARMLINK_HOME", state.filePath("home").toUtf8());
    }
    box = std::make_unique<sandbox::Sandbox>(
        QDir(qEnvironmentVariable("FARMLINK_SOURCE_DIR")).filePath("tools/sandbox/data"),
        state.filePath("accounts.json"));
    if (logger)
        box->setLogger(std::move(logger));
    return box->start(0, 0, 0, 0);
}

void SandboxClient::pointHostAtSandbox(const QString& name, sandbox::Host host)
{
    // The app's own value is kept first, so stopSandbox can put it back.
    previousHosts_.append({name, pf::Config::shared().host(name)});
    pf::Config::shared().setHost(name, box->baseUrl(host));
}

void SandboxClient::createClient()
{
    // Settings live in the temporary folder, so each test's client starts with none.
    settings = std::make_unique<pf::UserDefaults>(state.filePath("settings"));
    navi = std::make_unique<ZVNaviDataManager>(*settings);
    ZVIMClient::Environment env;
    env.settings = settings.get();
    env.navi = navi.get();
    env.configuration = &config;
    env.extensions = &extensions;
    env.appState = &appState;
    env.clock = std::make_shared<pf::FakeClock>();
    env.naviServer = QUrl(box->baseUrl(sandbox::Host::Navigation) + "navi.xml");
    client = ZVIMClient::create(env);
}

void SandboxClient::stopEngine()
{
    if (!client)
        return;
    client->logout();
    Zuvonet::DestroyChannel(2);
    // Runs the main queue for up to 10000 ms; on timeout the failure is recorded but teardown goes
    // on.
    EXPECT_TRUE(pf::runMainQueueUntil([] { return Zuvonet::LiveChannelThreads() == 0; }, 10000))
        << "the engine's channel threads outlived the logout";
    // Queued work runs before the current client is reset and the store is closed.
    pf::drainMainQueue();
    Zuvonet::ResetCurrentClient();
    Zuvonet::GetMessageStore().CloseMessageStore();
}

void SandboxClient::stopSandbox()
{
    // The client goes first and the queue is drained, so nothing queued by it runs after the hosts
    // are restored and the sandbox is gone.
    client.reset();
    pf::drainMainQueue();
    for (const auto& [name, previous] : previousHosts_)
        pf::Config::shared().setHost(name, previous);
    previousHosts_.clear();
    box.reset();
    if (previousHome_) {
        qputenv("FARMLINK_HOME", *previousHome_);
        previousHome_.reset();
    }
}

QJsonObject SandboxClient::post(const std::string& target, const QJsonObject& body)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client http(base.host().toStdString(), base.port());
    auto res =
        http.Post("/index.php?app=wap&" + target, QJsonDocument(body).toJson().toStdString(), "application/json");
    // A reply whose body is not a JSON object also yields an empty object.
    return res ? QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object() : QJsonObject();
}

QJsonObject SandboxClient::login(const QString& phone)
{
    return post("mod=Public&act=dologinjk", {{"phone", phone}, {"password", "farm1234"}});
}

// A reply without the key gives an empty string.
QString SandboxClient::loginToken(const QString& phone) { return login(phone).value("yun_token").toString(); }

std::optional<QByteArray> fetch(const QUrl& address)
{
    httplib::Client http(address.host().toStdString(), address.port());
    // Only the path is sent: any query or fragment of the address is dropped.
    auto res = http.Get(address.path().toStdString());
    if (!res)
        return std::nullopt;
    return QByteArray::fromStdString(res->body);
}

}  // namespace sandboxtest
