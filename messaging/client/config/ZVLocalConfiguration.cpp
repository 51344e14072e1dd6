/*
 * Loads the engine settings: sharedInstance finds ZVConfig.plist through settingsFilePath, the
 * path constructor parses it with plist::readFile, and read copies the known keys out of their
 * sections into the fields. Each key goes through a lenient converter that accepts several stored
 * types. A key that is absent, or whose section is missing, leaves the field's default, so a
 * missing file, a file that does not parse or a root that is not a dictionary all give the
 * defaults.
 */
#include "messaging/client/config/ZVLocalConfiguration.h"

#include "messaging/client/base/TextReading.h"
#include "messaging/client/config/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <optional>

namespace {

// The platform's readings of a stored value: numbers and booleans from either kind,
// and from a text's leading number ("12 px" is 12; "YES", "true", "1" are true).
std::optional<qint64> integerOf(const QVariant& v)
{
    // Absent gives none, which keeps the field's default.
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (v.typeId() == QMetaType::QString)
        return zvtext::integerOf(v.toString());
    bool ok = false;
    const double d = v.toDouble(&ok);
    // A present value that does not convert, such as a nested dictionary, gives 0 rather than
    // none, so it replaces the default; a real is truncated, 2.9 giving 2.
    return ok ? std::optional<qint64>(qint64(d)) : std::optional<qint64>(0);
}

std::optional<double> realOf(const QVariant& v)
{
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().toDouble();
    return v.toDouble();
}

std::optional<bool> boolOf(const QVariant& v)
{
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::QString)
        return zvtext::boolOf(v.toString());
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Any other kind is true when its number is not zero.
    return v.toDouble() != 0;
}

}  // namespace

const ZVLocalConfiguration& ZVLocalConfiguration::sharedInstance()
{
    // Built on the first call (a function-local static, initialised once even across threads) and
    // never deleted.
    static const ZVLocalConfiguration* config = new ZVLocalConfiguration(settingsFilePath());
    return *config;
}

QString ZVLocalConfiguration::settingsFilePath()
{
    // Folders from the environment come first, empty parts skipped; the project's resources folder
    // is the last fallback, and the first folder holding the file wins.
    QStringList dirs = qEnvironmentVariable("FARMLINK_RESOURCES").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    dirs << QStringLiteral(FARMLINK_SOURCE_DIR "/resources");
    for (const QString& d : dirs) {
        const QString path = QDir(d).filePath(QStringLiteral("ZVConfig.plist"));
        if (QFileInfo::exists(path))
            return QFileInfo(path).absoluteFilePath();
    }
    return {};
}

ZVLocalConfiguration::ZVLocalConfiguration(const QString& path)
{
    // An empty path gives the defaults without touching the file system.
    const auto root = path.isEmpty() ? std::nullopt : plist::readFile(path);
    read(root ? root->toMap() : QVariantMap());
}

ZVLocalConfiguration::ZVLocalConfiguration(const QVariantMap& sections) { read(sections); }

int ZVLocalConfiguration::voiceModeForBitRate(int bitsPerSecond)
{
    // The index is the mode: 12200 gives 7, 7950 gives 5, and 8000, not in the table, also gives
    // 5.
    static const int rates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
    for (int mode = 0; mode < 8; ++mode)
        if (rates[mode] == bitsPerSecond)
            return mode;
    return 5;
}

void ZVLocalConfiguration::read(const QVariantMap& sections)
{
    // A missing section or key yields an invalid QVariant, which every converter turns into none.
    auto value = [&](const char* section, const char* key) {
        return sections.value(QLatin1String(section)).toMap().value(QLatin1String(key));
    };
    // The stored field is the mode, not the rate: 10200 bits per second is kept as 6.
    if (auto rate = integerOf(value("Voice", "AudioEncodingBitRate")))
        voiceEncodeBitRate_ = voiceModeForBitRate(int(*rate));
    if (auto b = boolOf(value("CustomerService", "SuspendWhenLeave")))
        csSuspendWhenLeave_ = *b;
    if (auto q = realOf(value("Image", "ImageQuality")))
        imageQuality_ = float(*q);
    if (auto n = integerOf(value("Image", "ImageWidth")))
        imageWidth_ = quint64(*n);
    if (auto n = integerOf(value("Image", "ImageHeight")))
        imageHeight_ = quint64(*n);
    if (auto n = integerOf(value("Image", "ThumbnailWidth")))
        thumbnailWidth_ = quint64(*n);
    if (auto n = integerOf(value("Image", "ThumbnailHeight")))
        thumbnailHeight_ = quint64(*n);
    if (auto q = realOf(value("Image", "ThumbnailQuality")))
        thumbnailQuality_ = float(*q);
    if (auto b = boolOf(value("Connection", "ForceKeepAlive")))
        forceKeepAlive_ = *b;
    // Zero or a negative value falls back to 64.
    if (auto n = integerOf(value("Connection", "MaxReconnectTimer")))
        maxReconnectTimer_ = *n > 0 ? quint64(*n) : 64;
    if (auto b = boolOf(value("Message", "ReadReceiptEnabled")))
        messageReadReceiptEnabled_ = *b;
    // Zero or a negative value gives 0.
    if (auto n = integerOf(value("Message", "MinReceiveInterval")))
        minMessageReceiveInterval_ = *n > 0 ? quint64(*n) : 0;
    const QVariant path = value("File", "RelativePath");
    // Unlike the other keys, only a non-empty text is taken; a number here is ignored.
    if (path.typeId() == QMetaType::QString && !path.toString().isEmpty())
        fileMessageRelativePath_ = path.toString();
}
