#pragma once
// The engine's extension modules: made once from the list of module class names
// ("ZVCallLibExtensionModule,ZVLogManager"; only those this build has), then told of
// the key, the navigation answer, the user, the token, connection changes and logout, in
// list order. Thread-safe.

#include "messaging/client/ext/ZuvoIMLibExtensionModule.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

class ZuvoIMLibExtensionManager {
public:
    using ModuleFactory = std::function<std::shared_ptr<ZuvoIMLibExtensionModule>()>;

    static ZuvoIMLibExtensionManager& sharedManager();
    // With the module classes this build has.
    ZuvoIMLibExtensionManager();
    // With the given module classes by name (tests).
    explicit ZuvoIMLibExtensionManager(std::map<QString, ModuleFactory> classes,
                                       QString moduleList = QStringLiteral("ZVCallLibExtensionModule,ZVLogManager"));

    // Makes the listed modules present in this build; later calls do nothing.
    void loadAllExtensionModules();
    std::vector<std::shared_ptr<ZuvoIMLibExtensionModule>> modules() const;

    void notifyAppKey(const QString& appKey);
    void notifyConfiguration(const std::shared_ptr<const ZVNaviDataInfo>& navi);
    void notifyUserId(const QString& userId);
    void notifyCurrentToken(const QString& token);
    void notifyConnectionStatusChanged(int status);
    void notifyLogoutEvent();
    // True at the first module that holds the message.
    bool didHoldReceivedMessage(const std::shared_ptr<ZVMessage>& message, bool isOffline);

private:
    void forEach(const std::function<void(ZuvoIMLibExtensionModule&)>& fn) const;

    std::map<QString, ModuleFactory> classes_;
    QString moduleList_;
    mutable std::mutex mutex_;
    bool loaded_ = false;
    std::vector<std::shared_ptr<ZuvoIMLibExtensionModule>> modules_;
};
