#pragma once
// The user-defaults store: small typed settings kept in one file under the app
// home's Library/Preferences, rewritten atomically (mode 0600) on every change.
// Values are property-list kinds: strings, numbers, booleans, arrays (QVariantList),
// dictionaries (QVariantMap), data (QByteArray, e.g. an archive) and nesting of these.
// Thread-safe.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace pf {

class UserDefaults {
public:
    // The app's store: <app home>/Library/Preferences/farmlink.settings.
    static UserDefaults& standardUserDefaults();
    // Drops the shared store's unwritten changes and reads its file again (as a restarted
    // process would), in place: references to it stay valid. Tests only.
    static void resetStandardUserDefaults();

    // A store backed by `filePath` (read now; an unreadable file gives an empty store).
    explicit UserDefaults(QString filePath);

    // Invalid QVariant when missing.
    QVariant objectForKey(const QString& key) const;
    // Empty/zero/false when missing or of another kind. Numbers read as numbers from
    // any numeric kind; integerForKey also reads a numeric string, like the platform.
    QString stringForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;

    // Stores and writes. An invalid (null) value removes the key. Returns false (and
    // stores nothing) for a value that is not a property-list kind.
    bool setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key) { setObject(value, key); }
    void setInteger(qint64 value, const QString& key) { setObject(value, key); }
    void setDouble(double value, const QString& key) { setObject(value, key); }
    void removeObjectForKey(const QString& key);

    // Writes pending changes; true when the file holds the current values.
    bool synchronize();

    QVariantMap dictionaryRepresentation() const;
    const QString& filePath() const { return path_; }

    static bool isPropertyListValue(const QVariant& v);

private:
    void load();
    bool writeLocked();

    QString path_;
    mutable std::mutex mutex_;
    QVariantMap values_;
    bool dirty_ = false;
};

}  // namespace pf
