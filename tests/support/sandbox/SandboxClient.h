#pragma once
// The messaging client against the sandbox, for end-to-end tests: the sandbox on free
// ports with its files in a temporary folder, a real client that finds the sandbox's
// navigation, and the seed accounts' sign-in over the main API. A fixture inherits it
// beside its test base and calls the steps from its own SetUp and TearDown:
//
//   class SharingTest : public ::testing::Test, protected sandboxtest::SandboxClient {
//       void SetUp() override { ASSERT_TRUE(startSandbox()); createClient(); }
//       void TearDown() override { stopEngine(); stopSandbox(); }
//   };
//
// Plain client level: no screens, no chat-views kit (that is kit/KitScreenTest.h).

#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "platform/foundation/AppState.h"
#include "platform/foundation/UserDefaults.h"
#include "tools/sandbox/Sandbox.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sandboxtest {

class SandboxClient {
protected:
    // Starts the sandbox on free ports, its accounts file in `state`. `ownHome` sets
    // FARMLINK_HOME under `state` until stopSandbox, so the engine's store of one test
    // never answers for the next (a new sandbox numbers its messages anew). `logger`
    // takes the sandbox's lines; null keeps its own. False when it did not start.
    bool startSandbox(bool ownHome = false, std::function<void(const QString&)> logger = {});
    // Points the app's host `name` (pf::Config) at the sandbox's `host` until stopSandbox.
    void pointHostAtSandbox(const QString& name, sandbox::Host host);
    // The client on its own settings, navigation and a fake clock; not yet initialised.
    void createClient();
    // Logs out, waits for the channel threads to end and closes the store; the client
    // object stays, for whatever must go before it. Nothing to do when there is none.
    void stopEngine();
    // Drops the client, puts the hosts back, stops the sandbox, puts the home back.
    void stopSandbox();

    // A main API action ("mod=...&act=...") posted as the app would, with a JSON body;
    // the reply's object, empty when there was no reply.
    QJsonObject post(const std::string& target, const QJsonObject& body);
    // A seed account's sign-in (password "farm1234"): the whole reply.
    QJsonObject login(const QString& phone);
    // The messaging token of that sign-in; empty when it failed.
    QString loginToken(const QString& phone);

    QTemporaryDir state;
    std::unique_ptr<sandbox::Sandbox> box;
    std::unique_ptr<pf::UserDefaults> settings;
    std::unique_ptr<ZVNaviDataManager> navi;
    ZVLocalConfiguration config{QVariantMap()};
    ZuvoIMLibExtensionManager extensions{{}};
    pf::AppState appState;
    std::shared_ptr<ZVIMClient> client;

private:
    std::optional<QByteArray> previousHome_;
    QList<QPair<QString, QString>> previousHosts_;
};

// A plain GET of `address` (as a user's app fetches an uploaded file): the reply's
// body whatever its status, nothing when no reply came. Here, so that a test needs
// no HTTP library of its own.
std::optional<QByteArray> fetch(const QUrl& address);

}  // namespace sandboxtest
