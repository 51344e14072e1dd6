#include "platform/foundation/Config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtGlobal>

namespace pf {

namespace {
QJsonObject defaultHosts()
{
    return QJsonObject{
        {Config::kMainApi, "http://127.0.0.1:18080/"},
        {Config::kPrice, "http://127.0.0.1:18081/"},
        {Config::kUpload, "http://127.0.0.1:18082/"},
        {Config::kNavigation, "http://127.0.0.1:18083/"},
        // The sandbox's main API host also answers for these two.
        {Config::kSeeds, "http://127.0.0.1:18080/"},
        {Config::kAppStore, "http://127.0.0.1:18080/"},
        {Config::kCompanyPage, "http://127.0.0.1:18080/"},
        {Config::kLogFeedback, "http://127.0.0.1:18083/"},
    };
}

QString withSlash(QString s)
{
    // An empty value stays empty, so an unknown host reads as "" rather than "/".
    if (!s.isEmpty() && !s.endsWith('/'))
        s += '/';
    return s;
}
}  // namespace

Config& Config::shared()
{
    // The file is located and read on the first call, and this object is never destroyed.
    static auto* c = new Config(locateConfigFile());
    return *c;
}

Config::Config(const QString& path) : hosts_(defaultHosts()) { loadFile(path); }

QString Config::locateConfigFile()
{
    // A path given in the environment wins even when the file is missing; loadFile() then warns
    // and keeps the defaults.
    const QString env = qEnvironmentVariable("FARMLINK_CONFIG");
    if (!env.isEmpty())
        return env;
    const QString rel = "config/farmlink.json";
    if (QFileInfo::exists(QDir::current().filePath(rel)))
        return QDir::current().filePath(rel);
    // The executable's folder is only known once a QCoreApplication exists.
    if (QCoreApplication::instance()) {
        QDir d(QCoreApplication::applicationDirPath());
        // Checks the executable's folder and up to four of its parents, stopping early at the
        // filesystem root.
        for (int i = 0; i < 5; ++i) {
            if (QFileInfo::exists(d.filePath(rel)))
                return d.filePath(rel);
            if (!d.cdUp())
                break;
        }
    }
    const QString src = qEnvironmentVariable("FARMLINK_SOURCE_DIR");
    if (!src.isEmpty() && QFileInfo::exists(QDir(src).filePath(rel)))
        return QDir(src).filePath(rel);
    // An empty path makes loadFile() keep the defaults without a warning.
    return {};
}

void Config::loadFile(const QString& path)
{
    // The lock is held over the file read and parse, so readers on other threads wait for the
    // whole load.
    std::lock_guard<std::mutex> lock(mutex_);
    // The reset comes before any early return, so a missing or bad file leaves exactly the
    // defaults and none of the earlier values.
    hosts_ = defaultHosts();
    keys_ = {};
    device_ = {};
    path_.clear();
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("pf::Config: cannot read %s; using the local sandbox", qPrintable(path));
        return;
    }
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning("pf::Config: %s is not a JSON object; using the local sandbox", qPrintable(path));
        return;
    }
    // Set only once the file has parsed as an object.
    path_ = path;
    const QJsonObject root = doc.object();
    const QJsonObject hosts = root.value("hosts").toObject();
    for (auto it = hosts.begin(); it != hosts.end(); ++it)
        if (it.value().isString())
            hosts_.insert(it.key(), it.value());
    // A missing or non-object "device" reads as an empty object.
    device_ = root.value("device").toObject();
    const QJsonObject keys = root.value("keys").toObject();
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (it.value().isString())
            keys_.insert(it.key(), it.value());
}

void Config::reload() { loadFile(locateConfigFile()); }

QString Config::loadedPath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

QString Config::host(const QString& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return withSlash(hosts_.value(name).toString());
}

QJsonObject Config::device() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return device_;
}

void Config::setDevice(const QJsonObject& device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    device_ = device;
}

QString Config::key(const QString& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_.value(name).toString();
}

void Config::setHost(const QString& name, const QString& baseUrl)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored as given; host() adds the slash when it is read.
    hosts_.insert(name, baseUrl);
}

void Config::setKey(const QString& name, const QString& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.insert(name, value);
}

}  // namespace pf
