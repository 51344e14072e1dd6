#pragma once
// The cached navigation answer: the raw answer in the stored settings with the
// application key, a digest of the token and the time it was stored (plain seconds
// since 1970), the parsed answer in memory, and the observers told of every new answer.
// Thread-safe: the record and the observer list are guarded; observers are called on
// the storing thread, outside the lock.

#include "messaging/client/navi/ZVNaviDataInfo.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pf {
class UserDefaults;
}

class ZVNaviObserver {
public:
    virtual ~ZVNaviObserver() = default;
    virtual void OnNaviDataRefresh(const std::shared_ptr<const ZVNaviDataInfo>& navi) = 0;
};

class ZVNaviDataManager {
public:
    static constexpr qint64 kReuseSeconds = 7200;

    // Over the app's stored settings.
    static ZVNaviDataManager& sharedInstance();
    explicit ZVNaviDataManager(pf::UserDefaults& settings);

    // Stores a new answer; true when its messaging server differs from the stored one.
    bool saveNavi(const QString& xml, const std::shared_ptr<const ZVNaviDataInfo>& navi, const QString& appKey,
                  const QString& token);
    // In memory, else the stored answer parsed (and kept), else none.
    std::shared_ptr<const ZVNaviDataInfo> getNaviData();

    // "cmp" (messaging server), "upload" or "voip" of the stored answer, split at ":".
    std::optional<QStringList> getNaviServerInfo(const QString& name) const;
    static std::optional<QStringList> getNaviServerInfo(const QString& name, const QString& xml);
    bool isServerAvailable(const QString& name) const;

    // True unless a stored answer for this key and token is at most two hours old.
    bool needRequestNavi(const QString& appKey, const QString& token) const;
    // Ages the stored answer past the reuse window (two hours and a second); a stamp
    // below two hours is left.
    void setNaviDataOverTime();
    // Forgets the stored answer and the one in memory.
    void clearNaviData();

    QString getNaviKey() const;
    // The digest of the stored token (the token itself is not kept); empty when none.
    QString getNaviToken() const;
    // Whether `token` is the one the stored answer was fetched for.
    bool isNaviToken(const QString& token) const;
    qint64 getNaviTimestamp() const;

    void addNaviObserver(std::shared_ptr<ZVNaviObserver> observer);
    void removeNaviObserver(const std::shared_ptr<ZVNaviObserver>& observer);

    static QString tokenDigest(const QString& token);

private:
    static qint64 now();

    pf::UserDefaults& settings_;
    mutable std::mutex mutex_;
    std::shared_ptr<const ZVNaviDataInfo> naviData_;
    std::vector<std::shared_ptr<ZVNaviObserver>> observers_;
};
