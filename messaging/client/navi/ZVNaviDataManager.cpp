/*
 * Keeps the last navigation answer in two places: the raw XML, the app key, a SHA-256 hex digest
 * of the token and a stamp in seconds in the settings store, and the parsed answer in memory under
 * mutex_. saveNavi writes the settings first, then swaps the in-memory answer and copies the
 * observer list under the lock, and calls the observers after releasing it. getNaviData parses the
 * stored XML only when memory is empty. needRequestNavi decides staleness and setNaviDataOverTime
 * forces it, both by comparing the stored stamp with kReuseSeconds.
 */
#include "messaging/client/navi/ZVNaviDataManager.h"

#include "messaging/client/log/ZVLogger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {
// Never destroyed: an answer stored on the navigation thread may come while exit() runs.
const QString& kXml = *new QString(QStringLiteral("ZV_NAVIDATAINFO_XML"));
const QString& kKey = *new QString(QStringLiteral("ZV_NAVIDATAINFO_KEY"));
const QString& kToken = *new QString(QStringLiteral("ZV_NAVIDATAINFO_TOKEN"));
const QString& kTimestamp = *new QString(QStringLiteral("ZV_NAVIDATAINFO_TIMESTAMP"));
}  // namespace

ZVNaviDataManager& ZVNaviDataManager::sharedInstance()
{
    // Built on the first call and never deleted, like the keys above; the initialisation of a
    // function-local static is thread-safe in C++.
    static ZVNaviDataManager* m = new ZVNaviDataManager(pf::UserDefaults::standardUserDefaults());
    return *m;
}

ZVNaviDataManager::ZVNaviDataManager(pf::UserDefaults& settings) : settings_(settings) { }

// Integer division truncates to whole seconds, e.g. 1700000000999 ms gives 1700000000; stored
// stamps and kReuseSeconds are both in seconds.
qint64 ZVNaviDataManager::now() { return pf::Clock::shared().currentMSecsSinceEpoch() / 1000; }

QString ZVNaviDataManager::tokenDigest(const QString& token)
{
    // Lower-case hex of SHA-256, always 64 characters, so a candidate token is checked by hashing
    // it again and comparing the text.
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool ZVNaviDataManager::saveNavi(const QString& xml, const std::shared_ptr<const ZVNaviDataInfo>& navi,
                                 const QString& appKey, const QString& token)
{
    // The stored XML must be read before the setObject calls below overwrite it. Otherwise old
    // would equal fresh and a change would never be reported.
    const auto fresh = getNaviServerInfo(QStringLiteral("cmp"), xml);
    const auto old = getNaviServerInfo(QStringLiteral("cmp"));
    // A missing "cmp" server on either side counts as a change, e.g. the first save with nothing
    // stored returns true.
    const bool changed = !fresh || !old || *fresh != *old;
    settings_.setObject(xml, kXml);
    settings_.setObject(appKey, kKey);
    settings_.setObject(tokenDigest(token), kToken);
    settings_.setInteger(now(), kTimestamp);
    // Flushes the record before the in-memory answer is replaced and the observers run.
    settings_.synchronize();
    // The list is copied under the lock and the copy is walked outside it. An observer that calls
    // getNaviData or add/removeNaviObserver would otherwise relock the non-recursive mutex on the
    // same thread.
    std::vector<std::shared_ptr<ZVNaviObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        naviData_ = navi;
        observers = observers_;
    }
    for (const auto& o : observers)
        o->OnNaviDataRefresh(navi);
    return changed;
}

std::shared_ptr<const ZVNaviDataInfo> ZVNaviDataManager::getNaviData()
{
    {
        std::lock_guard lock(mutex_);
        if (naviData_)
            return naviData_;
    }
    // When nothing is stored, memory stays empty, so the next call reads the settings again.
    const QString xml = settings_.stringForKey(kXml);
    if (xml.isEmpty())
        return nullptr;
    // Parsing runs without the lock, so another thread may set naviData_ meanwhile; the check
    // below keeps the first answer so all callers share one object.
    std::shared_ptr<const ZVNaviDataInfo> parsed = ZVNaviDataInfo::decodeWithXmlString(xml);
    std::lock_guard lock(mutex_);
    if (!naviData_)
        naviData_ = parsed;
    return naviData_;
}

std::optional<QStringList> ZVNaviDataManager::getNaviServerInfo(const QString& name) const
{
    return getNaviServerInfo(name, settings_.stringForKey(kXml));
}

std::optional<QStringList> ZVNaviDataManager::getNaviServerInfo(const QString& name, const QString& xml)
{
    if (xml.isEmpty())
        return std::nullopt;
    const auto info = ZVNaviDataInfo::decodeWithXmlString(xml);
    QString field;
    // An unknown name leaves field empty and gives none.
    if (name == QLatin1String("cmp"))
        field = info->server;
    else if (name == QLatin1String("upload"))
        field = info->uploadServer;
    else if (name == QLatin1String("voip"))
        field = info->voipServer;
    if (field.isEmpty())
        return std::nullopt;
    // E.g. "host:8080" gives ["host", "8080"]; a value with no ':' gives a one-element list.
    return field.split(QLatin1Char(':'));
}

bool ZVNaviDataManager::isServerAvailable(const QString& name) const
{
    const auto parts = getNaviServerInfo(name);
    // Exactly two parts: "a:1" passes, while "a" and "a:b:c" fail.
    return parts && parts->size() == 2;
}

bool ZVNaviDataManager::needRequestNavi(const QString& appKey, const QString& token) const
{
    const qint64 stored = getNaviTimestamp();
    const QString key = getNaviKey(), digest = getNaviToken();
    // Every condition must hold. With a stamp of 1000, a now() of 8200 (age 7200) still reuses,
    // while 8201 requests again. A zero stamp counts as none.
    const bool reuse = getNaviServerInfo(QStringLiteral("cmp")).has_value() && stored != 0 && !key.isEmpty() &&
                       !digest.isEmpty() && now() - stored <= kReuseSeconds && key == appKey &&
                       digest == tokenDigest(token);
    ZVLogger::sharedLogger().log(reuse ? QStringLiteral("use old navi.") : QStringLiteral("need request navi."), 2,
                                 true);
    return !reuse;
}

void ZVNaviDataManager::setNaviDataOverTime()
{
    const qint64 stored = getNaviTimestamp();
    // One second past the window, so an answer aged in the second it was stored is
    // stale too.
    if (stored >= kReuseSeconds) {
        // E.g. a stamp of 10000 becomes 2799, so at any now() of 10000 or later the age is at
        // least 7201. The guard above keeps the new stamp non-negative.
        settings_.setInteger(stored - kReuseSeconds - 1, kTimestamp);
        settings_.synchronize();
    }
}

void ZVNaviDataManager::clearNaviData()
{
    // All four keys go, so every reuse check in needRequestNavi fails afterwards. Observers are
    // not told.
    for (const QString& k : {kXml, kKey, kToken, kTimestamp})
        settings_.removeObjectForKey(k);
    settings_.synchronize();
    std::lock_guard lock(mutex_);
    naviData_.reset();
}

QString ZVNaviDataManager::getNaviKey() const { return settings_.stringForKey(kKey); }
QString ZVNaviDataManager::getNaviToken() const { return settings_.stringForKey(kToken); }
bool ZVNaviDataManager::isNaviToken(const QString& token) const
{
    const QString digest = getNaviToken();
    // The empty check means a store with no digest never matches any token.
    return !digest.isEmpty() && digest == tokenDigest(token);
}
qint64 ZVNaviDataManager::getNaviTimestamp() const { return settings_.integerForKey(kTimestamp); }

void ZVNaviDataManager::addNaviObserver(std::shared_ptr<ZVNaviObserver> observer)
{
    if (!observer)
        return;
    std::lock_guard lock(mutex_);
    // Duplicates are compared by pointer and ignored; a null observer was turned away above.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(std::move(observer));
}

void ZVNaviDataManager::removeNaviObserver(const std::shared_ptr<ZVNaviObserver>& observer)
{
    std::lock_guard lock(mutex_);
    // Removes every equal entry; removing one that was never added does nothing.
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}
