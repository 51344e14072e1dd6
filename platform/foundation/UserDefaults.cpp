/*
 * Keeps the settings in memory as one QVariantMap guarded by mutex_ and mirrors it to a single
 * binary file. load() fills the map when the store is built, and each setObject or
 * removeObjectForKey that changes it rewrites the whole file through writeLocked while still
 * holding the lock. The file holds a magic number, a version and then the streamed map; a file
 * that fails either check leaves the store empty rather than half read. The typed getters all go
 * through objectForKey, so each takes the lock once and then converts its own copy outside it.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AppHome.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtGlobal>

namespace pf {

namespace {
const quint32 kDefaultsMagic = 0x464c5544;  // "FLUD"
// A file of another version is treated like a foreign one: load() starts empty.
const quint32 kDefaultsVersion = 1;

// Both the mutex and the slot are heap objects that are never freed, so standardUserDefaults stays
// usable from code that runs during static destruction.
std::mutex& g_standardMutex = *new std::mutex;  // never destroyed, as the slot below
std::unique_ptr<UserDefaults>& standardSlot()
{
    static auto* p = new std::unique_ptr<UserDefaults>();
    return *p;
}

// Numeric kinds plus Bool; the typed getters use this to decide when a stored value can be read as
// a number, so a stored true reads as 1 from integerForKey.
bool isDefaultsNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}
}  // namespace

// Creates the shared store on the first call, reading its file then; later calls return the same
// object, and the global mutex keeps two first calls on different threads from creating two.
UserDefaults& UserDefaults::standardUserDefaults()
{
    std::lock_guard<std::mutex> lock(g_standardMutex);
    auto& slot = standardSlot();
    if (!slot)
        slot = std::make_unique<UserDefaults>(AppHome::preferencesPath() + "/farmlink.settings");
    return *slot;
}

void UserDefaults::resetStandardUserDefaults()
{
    // Lock order is the global mutex, then the store's own mutex_, so a reader holding mutex_
    // waits while path_, values_ and dirty_ change together. With no store created yet there is
    // nothing to reset.
    std::lock_guard<std::mutex> lock(g_standardMutex);
    auto& slot = standardSlot();
    if (!slot)
        return;
    // Read again in place: long-lived services keep a reference to the shared store.
    std::lock_guard<std::mutex> inner(slot->mutex_);
    slot->path_ = AppHome::preferencesPath() + "/farmlink.settings";
    // Cleared first because load() only assigns values_ when the file reads whole; a missing or
    // foreign file must leave the store empty, not holding the old values.
    slot->values_.clear();
    slot->dirty_ = false;
    slot->load();
}

// load() runs without mutex_: no other thread can reach the object before its constructor returns.
UserDefaults::UserDefaults(QString filePath) : path_(std::move(filePath)) { load(); }

// Lists and maps are checked recursively, so one unsupported element anywhere in a nesting rejects
// the whole value: a list holding a map of strings passes, one holding a QPoint fails.
bool UserDefaults::isPropertyListValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
    case QMetaType::QDateTime:
        return true;
    case QMetaType::QStringList:
        return true;
    case QMetaType::QVariantList:
        for (const QVariant& e : v.toList())
            if (!isPropertyListValue(e))
                return false;
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            if (!isPropertyListValue(it.value()))
                return false;
        return true;
    }
    default:
        return false;
    }
}

// A missing or unopenable file is not an error: values_ stays as it is. The map is streamed into a
// local first, so a damaged file that fails partway never puts part of its content into values_.
void UserDefaults::load()
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QDataStream s(&f);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, version = 0;
    s >> magic >> version;
    if (s.status() != QDataStream::Ok || magic != kDefaultsMagic || version != kDefaultsVersion) {
        qWarning("pf::UserDefaults: %s is not a settings file; starting empty", qPrintable(path_));
        return;
    }
    QVariantMap values;
    s >> values;
    if (s.status() != QDataStream::Ok) {
        qWarning("pf::UserDefaults: %s is damaged; starting empty", qPrintable(path_));
        return;
    }
    values_ = std::move(values);
}

// Caller holds mutex_. QSaveFile writes a temporary file and replaces path_ only on commit, so a
// failed write leaves the previous file whole. dirty_ is cleared only on success, which lets
// synchronize try again.
bool UserDefaults::writeLocked()
{
    // Creates the preferences directory on the first write; a failure here shows up as the open
    // below failing.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Owner-only before any content is written.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDataStream s(&f);
    s.setVersion(QDataStream::Qt_6_4);
    s << kDefaultsMagic << kDefaultsVersion << values_;
    if (s.status() != QDataStream::Ok) {
        // Discards the temporary file, leaving the old file in place.
        f.cancelWriting();
        return false;
    }
    if (!f.commit())
        return false;
    // Set again on the final path after commit, so the file now at path_ carries the owner-only
    // mode too.
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    dirty_ = false;
    return true;
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.value(key);
}

QString UserDefaults::stringForKey(const QString& key) const
{
    // Numbers come back as their text (42 as "42"), but Bool is excluded, so a stored true gives
    // an empty string, not "true".
    QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (isDefaultsNumber(v) && v.typeId() != QMetaType::Bool)
        return v.toString();
    return {};
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    if (isDefaultsNumber(v))
        return v.toLongLong();
    // A string is tried as an integer first, then as a decimal truncated toward zero: " 12 " gives
    // 12, "3.7" gives 3, "abc" gives 0.
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        double d = v.toString().trimmed().toDouble(&ok);
        return ok ? static_cast<qint64>(d) : 0;
    }
    return 0;
}

double UserDefaults::doubleForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    if (isDefaultsNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    return 0;
}

bool UserDefaults::boolForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    // Any nonzero number is true. Strings are trimmed and lowercased: "YES" and "true" give true,
    // "2" gives true through the integer parse, "no" and "0" give false.
    if (isDefaultsNumber(v))
        return v.toDouble() != 0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == "yes" || s == "true" || s.toLongLong() != 0;
    }
    return false;
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    // A QStringList comes back as a QVariantList of its strings.
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return v.toList();
    return {};
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return {};
    // All or nothing: one non-string element gives an empty list, not the strings before it.
    QStringList out;
    for (const QVariant& e : v.toList()) {
        if (e.typeId() != QMetaType::QString)
            return {};  // not all strings: the platform gives nil
        out << e.toString();
    }
    return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

bool UserDefaults::setObject(const QVariant& value, const QString& key)
{
    // Validation happens before the lock is taken. Returns true once the value is in memory even
    // when writing the file fails; that failure is only logged, dirty_ stays set and a later
    // synchronize retries.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return true;
    }
    if (!isPropertyListValue(value)) {
        qWarning("pf::UserDefaults: value for \"%s\" is not storable", qPrintable(key));
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    values_.insert(key, value);
    dirty_ = true;
    if (!writeLocked())
        qWarning("pf::UserDefaults: could not write %s", qPrintable(path_));
    return true;
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A key that is not present causes no write.
    if (!values_.contains(key))
        return;
    values_.remove(key);
    dirty_ = true;
    if (!writeLocked())
        qWarning("pf::UserDefaults: could not write %s", qPrintable(path_));
}

bool UserDefaults::synchronize()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns true without touching the file when nothing changed since the last successful write.
    if (!dirty_)
        return true;
    return writeLocked();
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    // A copy of the whole map taken under the lock, so callers read it without holding mutex_.
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

}  // namespace pf
