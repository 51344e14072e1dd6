#pragma once
// What a fresh facade in a test stands on: its own settings file, navigation cache,
// extension manager without modules, default engine settings and app state.

#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "platform/foundation/UserDefaults.h"

#include <QTemporaryDir>

struct FacadeSurroundings {
    QTemporaryDir dir;
    pf::UserDefaults settings{dir.filePath("settings")};
    ZVNaviDataManager navi{settings};
    ZuvoIMLibExtensionManager extensions{{}};
    ZVLocalConfiguration config{QVariantMap()};
    pf::AppState appState;

    // `core` null: the real core.
    ZVIMClient::Environment environment(ZVCore* core, std::shared_ptr<pf::Clock> clock,
                                        const QUrl& naviServer = QUrl("http://127.0.0.1:1/navi.xml"))
    {
        ZVIMClient::Environment env;
        env.core = core;
        env.clock = std::move(clock);
        env.settings = &settings;
        env.navi = &navi;
        env.configuration = &config;
        env.extensions = &extensions;
        env.appState = &appState;
        env.naviServer = naviServer;
        return env;
    }
};
