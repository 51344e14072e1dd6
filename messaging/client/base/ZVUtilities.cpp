#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/log/ZVLogger.h"
#include <cmath>
#include <algorithm>
#include <QBuffer>

#include "platform/net/Reachability.h"

#include <QSysInfo>

#include "messaging/client/config/ZVLocalConfiguration.h"
#include "platform/foundation/AppHome.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QStringList>

QString ZVUtilities::zuvoImageCacheDirectory() { return pf::AppHome::cachesPath() + QStringLiteral("/Zuvonet"); }

QString ZVUtilities::applicationDocumentsDirectory()
{
    return QDir(pf::AppHome::root()).filePath(QStringLiteral("Documents"));
}

QString ZVUtilities::getFileStoragePath()
{
    return QDir(pf::AppHome::root()).filePath(ZVLocalConfiguration::sharedInstance().fileMessageRelativePath());
}

bool ZVUtilities::isRemoteUrl(const QString& text)
{
    const QString t = text.toLower();
    return !t.isEmpty() && (t.startsWith(QLatin1String("http")) || t.startsWith(QLatin1String("ftp")));
}

bool ZVUtilities::isLocalPath(const QString& text)
{
    const QString t = text.toLower();
    return !t.isEmpty() && (t.startsWith(QLatin1Char('/')) || t.startsWith(QLatin1Char('~')) ||
                            t.startsWith(QLatin1String("file:///")));
}

QString ZVUtilities::getCorrectedFilePath(const QString& path)
{
    if (!isLocalPath(path) || QFileInfo::exists(path))
        return path;
    const QStringList parts = path.split(QLatin1Char('/'));
    // A path that climbs is never moved under the home.
    if (parts.contains(QStringLiteral("..")))
        return path;
    for (int i = 0; i < parts.size(); ++i) {
        if (parts[i] == QLatin1String("Documents") || parts[i] == QLatin1String("Library") ||
            parts[i] == QLatin1String("tmp"))
            return QDir(pf::AppHome::root()).filePath(parts.mid(i).join(QLatin1Char('/')));
    }
    return path;
}

QString ZVUtilities::base64EncodedStringFrom(const QByteArray& data) { return QString::fromLatin1(data.toBase64()); }

std::optional<QByteArray> ZVUtilities::dataWithBase64EncodedString(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QByteArray clean;
    clean.reserve(text->size());
    for (const QChar c : *text) {
        if (c.isSpace() || c == QLatin1Char('='))
            continue;
        const ushort u = c.unicode();
        const bool alphabet =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/';
        if (!alphabet)
            return std::nullopt;
        clean += char(u);
    }
    if (clean.size() % 4 == 1)
        return std::nullopt;
    return QByteArray::fromBase64(clean);
}

QSizeF ZVUtilities::getTextDrawingSize(const QString& text, const QFont& font, const QSizeF& constraint)
{
    const QFontMetricsF metrics(font);
    return metrics.boundingRect(QRectF(QPointF(0, 0), constraint), Qt::TextWordWrap, text).size();
}

QString ZVUtilities::currentDeviceModel()
{
    return QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::currentCpuArchitecture();
}

QString ZVUtilities::currentSystemVersion() { return QSysInfo::productVersion(); }

QString ZVUtilities::currentNetWork()
{
    switch (pf::Reachability::sharedManager().networkReachabilityStatus()) {
    case pf::Reachability::Status::NotReachable:
        return QString();
    case pf::Reachability::Status::ReachableViaWWAN:
        return QStringLiteral("4G");
    default:
        return QStringLiteral("WIFI");
    }
}

std::optional<QString> ZVUtilities::currentCarrier() { return std::nullopt; }

QSize ZVUtilities::fittedSize(const QSize& size, const QSizeF& target)
{
    if (size.isEmpty())
        return size;
    double scale = 1;
    if (target.width() > 0)
        scale = std::min(scale, target.width() / size.width());
    if (target.height() > 0)
        scale = std::min(scale, target.height() / size.height());
    return QSize(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
}

std::optional<QByteArray> ZVUtilities::compressedImage(const QImage& image, double quality)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", std::clamp(int(std::lround(quality * 100)), 0, 100)))
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> ZVUtilities::compressedImageAndScalingSize(const QImage& image, const QSizeF& target,
                                                                     double quality)
{
    if (image.isNull())
        return std::nullopt;
    const QSize fitted = fittedSize(image.size(), target);
    if (fitted == image.size())
        return compressedImage(image, quality);
    return compressedImage(image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), quality);
}

std::optional<QImage> ZVUtilities::generateThumbnail(const QImage& image, const QSizeF& target)
{
    if (image.isNull()) {
        ZVLogger::sharedLogger().log(QStringLiteral("could not scale image"), 5, false);
        return std::nullopt;
    }
    const QSize fitted = fittedSize(image.size(), target);
    return fitted == image.size() ? image : image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
