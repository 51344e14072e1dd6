// A stand-in app for a test that kills it: connects with the given navigation, writes one
// text while the connect has not answered, says "kept" on its output once the call has
// returned, then waits to be killed. The app home is the inherited FARMLINK_HOME.
//
// Usage: zv_text_writer <navi url> <app key> <settings file> <peer> <text>
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/AppState.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: zv_text_writer <navi url> <app key> <settings file> <peer> <text>\n");
        return 2;
    }
    pf::UserDefaults settings{QString::fromUtf8(argv[3])};
    ZVNaviDataManager navi{settings};
    ZuvoIMLibExtensionManager extensions{{}};
    ZVLocalConfiguration config{QVariantMap()};
    pf::AppState appState;
    ZVIMClient::Environment env;
    env.settings = &settings;
    env.navi = &navi;
    env.configuration = &config;
    env.extensions = &extensions;
    env.appState = &appState;
    env.naviServer = QUrl(QString::fromUtf8(argv[1]));
    auto client = ZVIMClient::create(env);
    client->initIMClientWithAppKey(QString::fromUtf8(argv[2]));
    client->connectWithToken(QStringLiteral("token-1"), {}, {}, {});
    // The server holds the connect unanswered: written while connecting.
    if (!pf::runMainQueueUntil([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connecting; },
                               60000)) {
        std::fprintf(stderr, "never connecting\n");
        return 3;
    }
    const auto written = client->sendMessage(
        1, QString::fromUtf8(argv[4]), ZVTextMessage::messageWithContent(QString::fromUtf8(argv[5])), std::nullopt,
        std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
    if (!written)
        return 4;
    std::printf("kept %lld\n", static_cast<long long>(written->messageId));
    std::fflush(stdout);
    // Killed here; the parent's kill is the only way out.
    pf::runMainQueueUntil([] { return false; }, 600000);
    return 5;
}
