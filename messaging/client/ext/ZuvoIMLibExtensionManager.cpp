/*
 * Keeps the engine's extension modules. On the first loadAllExtensionModules call it builds them
 * from a comma-separated list of class names, and afterwards it relays the app key, configuration,
 * user, token, connection status and logout to each module in list order. One mutex guards loading
 * and the module vector. Every notification instead runs over a copy returned by modules(),
 * outside the lock.
 */
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"

#include "messaging/client/log/ZVLogManager.h"

#include <QRegularExpression>
#include <QStringList>

ZuvoIMLibExtensionManager& ZuvoIMLibExtensionManager::sharedManager()
{
    // Made on the first call under thread-safe static initialisation and never deleted.
    static ZuvoIMLibExtensionManager* m = new ZuvoIMLibExtensionManager;
    return *m;
}

// Only ZVLogManager has a factory here, so for the default list
// "ZVCallLibExtensionModule,ZVLogManager" the first name finds no entry and only the log manager
// module is made.
ZuvoIMLibExtensionManager::ZuvoIMLibExtensionManager()
    : ZuvoIMLibExtensionManager(
          {{QStringLiteral("ZVLogManager"), [] { return ZVLogManager::loadZuvoExtensionModule(); }}})
{ }

ZuvoIMLibExtensionManager::ZuvoIMLibExtensionManager(std::map<QString, ModuleFactory> classes, QString moduleList)
    : classes_(std::move(classes)), moduleList_(std::move(moduleList))
{ }

void ZuvoIMLibExtensionManager::loadAllExtensionModules()
{
    std::lock_guard lock(mutex_);
    // loaded_ is set before any factory runs, so names that match no factory, or factories
    // returning null, are not tried again on a later call.
    if (loaded_)
        return;
    loaded_ = true;
    QString list = moduleList_;
    // Whitespace is stripped first, so " ZVLogManager , X " becomes "ZVLogManager,X", and empty
    // pieces such as those from ",," are skipped by the split.
    list.remove(QRegularExpression(QStringLiteral("\\s")));
    for (const QString& name : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        auto it = classes_.find(name);
        if (it == classes_.end())
            continue;
        // A factory returning null adds nothing, so modules_ holds only non-null modules.
        if (auto module = it->second())
            modules_.push_back(std::move(module));
    }
}

std::vector<std::shared_ptr<ZuvoIMLibExtensionModule>> ZuvoIMLibExtensionManager::modules() const
{
    std::lock_guard lock(mutex_);
    return modules_;
}

void ZuvoIMLibExtensionManager::forEach(const std::function<void(ZuvoIMLibExtensionModule&)>& fn) const
{
    // Called outside the lock: a module may call back into the manager.
    for (const auto& m : modules())
        fn(*m);
}

void ZuvoIMLibExtensionManager::notifyAppKey(const QString& appKey)
{
    forEach([&](ZuvoIMLibExtensionModule& m) { m.setAppKey(appKey); });
}

void ZuvoIMLibExtensionManager::notifyConfiguration(const std::shared_ptr<const ZVNaviDataInfo>& navi)
{
    forEach([&](ZuvoIMLibExtensionModule& m) { m.setConfiguration(navi); });
}

void ZuvoIMLibExtensionManager::notifyUserId(const QString& userId)
{
    forEach([&](ZuvoIMLibExtensionModule& m) { m.setUserId(userId); });
}

void ZuvoIMLibExtensionManager::notifyCurrentToken(const QString& token)
{
    forEach([&](ZuvoIMLibExtensionModule& m) { m.setCurrentToken(token); });
}

void ZuvoIMLibExtensionManager::notifyConnectionStatusChanged(int status)
{
    forEach([&](ZuvoIMLibExtensionModule& m) { m.notifyConnectionStatusChanged(status); });
}

void ZuvoIMLibExtensionManager::notifyLogoutEvent()
{
    forEach([](ZuvoIMLibExtensionModule& m) { m.notifyLogoutEvent(); });
}

bool ZuvoIMLibExtensionManager::didHoldReceivedMessage(const std::shared_ptr<ZVMessage>& message, bool isOffline)
{
    // Asks the modules in list order over an unlocked copy; later modules are not asked once one
    // holds the message.
    for (const auto& m : modules())
        if (m->didHoldReceivedMessage(message, isOffline))
            return true;
    return false;
}
