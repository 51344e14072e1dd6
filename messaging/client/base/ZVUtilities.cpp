/*
 * Path, base64, device, network and picture helpers for the messaging client. Home paths are made
 * absolute, so a path stored under the home opens wherever the app starts from.
 * getCorrectedFilePath moves a stored path whose home has changed onto the current one. Pictures
 * are shrunk by fittedSize before JPEG compression; thumbnails fit short pictures and cut long
 * ones to their middle. Peer picture bytes are decoded only after their header size passes the
 * side bound, and scaling failures are logged and yield no image.
 */
#include "messaging/client/base/ZVUtilities.h"

#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/log/ZVLogger.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/Reachability.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImageReader>
#include <QStringList>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// The home in full, though it may be given relative to the folder the app starts in:
// a path kept under it opens wherever the app runs from.
QString absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Worked out again on each call, so every path below follows the home as pf::AppHome gives it at
// that moment.
QString homeRoot() { return absolute(pf::AppHome::root()); }

}  // namespace

QString ZVUtilities::zuvoImageCacheDirectory()
{
    return absolute(pf::AppHome::cachesPath()) + QStringLiteral("/Zuvonet");
}

QString ZVUtilities::applicationDocumentsDirectory() { return QDir(homeRoot()).filePath(QStringLiteral("Documents")); }

QString ZVUtilities::getFileStoragePath()
{
    // The file-message folder from the local configuration, taken relative to the home.
    return QDir(homeRoot()).filePath(ZVLocalConfiguration::sharedInstance().fileMessageRelativePath());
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

bool ZVUtilities::isRelativePath(const QString& text)
{
    return !text.isEmpty() && !isLocalPath(text) && QUrl(text).scheme().isEmpty();
}

QString ZVUtilities::getCorrectedFilePath(const QString& path)
{
    const bool relative = isRelativePath(path);
    // Texts with a scheme, such as remote addresses, and local paths that exist come back
    // unchanged; a missing local path or any relative path goes on.
    if (!relative && (!isLocalPath(path) || QFileInfo::exists(path)))
        return path;
    const QStringList parts = path.split(QLatin1Char('/'));
    // A path that climbs is never moved under the home.
    if (parts.contains(QStringLiteral("..")))
        return path;
    // Kept by an app whose home was given relative to the folder it started in.
    if (relative && QFileInfo::exists(path))
        return absolute(path);
    // The first Documents, Library or tmp part is rooted under the home, so
    // "/old/home/Documents/f/a.png" becomes home/Documents/f/a.png. A path with none of them comes
    // back as given.
    for (int i = 0; i < parts.size(); ++i) {
        if (parts[i] == QLatin1String("Documents") || parts[i] == QLatin1String("Library") ||
            parts[i] == QLatin1String("tmp"))
            return QDir(homeRoot()).filePath(parts.mid(i).join(QLatin1Char('/')));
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
    // Blanks and '=' padding are dropped; any character outside the standard alphabet, '-' and '_'
    // included, refuses the whole text.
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
    // Five significant characters leave a remainder of one, which no byte count encodes. Empty
    // text gives an empty array, not nullopt.
    if (clean.size() % 4 == 1)
        return std::nullopt;
    return QByteArray::fromBase64(clean);
}

QSizeF ZVUtilities::getTextDrawingSize(const QString& text, const QFont& font, const QSizeF& constraint)
{
    const QFontMetricsF metrics(font);
    // The bounding size of the text word-wrapped at the constraint's width.
    return metrics.boundingRect(QRectF(QPointF(0, 0), constraint), Qt::TextWordWrap, text).size();
}

// Returns the product type and processor joined by a space, e.g. "ubuntu x86_64", since
// deviceModelName hands back any key it lacks.
QString ZVUtilities::currentDeviceModel()
{
    // This machine's own model id: the system and its processor, which no table row names.
    return deviceModelName(QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::currentCpuArchitecture());
}

QString ZVUtilities::currentSystemVersion() { return QSysInfo::productVersion(); }

QString ZVUtilities::currentNetWork()
{
    return networkName(pf::Reachability::sharedManager().networkReachabilityStatus());
}

QString ZVUtilities::networkName(pf::Reachability::Status status)
{
    switch (status) {
    case pf::Reachability::Status::NotReachable:
        return QStringLiteral("ZV_NotReachable");
    case pf::Reachability::Status::ReachableViaWiFi:
        return QStringLiteral("WIFI");
    case pf::Reachability::Status::ReachableViaWWAN:
        // The stand-in telephony service cannot tell the radio technology.
        return QStringLiteral("WWAN");
    // Any other status gives an empty string.
    default:
        return QString();
    }
}

// Always empty.
QString ZVUtilities::currentCarrier() { return QString(); }

QSize ZVUtilities::fittedSize(const QSize& size, const QSizeF& target)
{
    // An empty size comes back as is; otherwise the scale starts at 1, so pictures only ever
    // shrink.
    if (size.isEmpty())
        return size;
    double scale = 1;
    // A target side of zero or less sets no limit. 4000x3000 into 1000x1000 scales by min(0.25,
    // 0.33) to 1000x750, and into 0x500 by 1/6 to 667x500, with each side at least one pixel.
    if (target.width() > 0)
        scale = std::min(scale, target.width() / size.width());
    if (target.height() > 0)
        scale = std::min(scale, target.height() / size.height());
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

std::optional<QByteArray> ZVUtilities::compressedImage(const QImage& image, double quality)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality runs from 0 to 1 and maps to the JPEG level clamped to 0..100: 0.75 gives 75, and
    // 1.5 gives 100.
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
    // An image already within the target is compressed without a rescale.
    if (fitted == image.size())
        return compressedImage(image, quality);
    return compressedImage(image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), quality);
}

namespace {

std::optional<QImage> couldNotScale()
{
    // The scalers return this directly, so each failure is logged before nullopt.
    ZVLogger::sharedLogger().log(QStringLiteral("could not scale image"), 5, false);
    return std::nullopt;
}

QImage drawnAt(const QImage& image, double width, double height)
{
    // Rounded to whole pixels with each side at least one; an unchanged size skips the rescale.
    const QSize size(std::max(1, int(std::lround(width))), std::max(1, int(std::lround(height))));
    return size == image.size() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A picture longer than this on one side is a long picture (panorama or strip).
constexpr double kLongRatio = 2.4;

}  // namespace

std::optional<QImage> ZVUtilities::generateThumbnail(const QImage& image, const QSizeF& target)
{
    if (image.isNull() || target.width() <= 0 || target.height() <= 0)
        return couldNotScale();
    const double w = image.width(), h = image.height(), tw = target.width(), th = target.height();
    // When neither side is 2.4 times the other, the picture fits inside the target: 800x600 into
    // 240x240 scales by min(0.3, 0.4) to 240x180.
    if (w / h < kLongRatio && h / w < kLongRatio) {
        const double s = std::min(tw / w, th / h);
        return drawnAt(image, w * s, h * s);
    }
    // A long picture keeps its short side at 100/240 of the target and shows the middle
    // of its long side, cut to the target (not to a fixed 240, so other settings hold).
    // Exactly 2.4 to 1 scales by its short side too (the long-side rule made it tiny).
    const bool wide = w >= h;
    // 3000x1000 into 240x240 scales by 240 * 100 / 1000 / 240 = 0.1 to 300x100, and then the
    // middle 240 columns from x 30 are kept. 2400x1000 scales to 240x100 and, not above the ratio,
    // is not cut.
    const double s = wide ? th * 100 / h / 240 : tw * 100 / w / 240;
    const QImage scaled = drawnAt(image, w * s, h * s);
    QImage cut = scaled;
    if (w / h > kLongRatio && scaled.width() > tw)
        cut = scaled.copy(int((scaled.width() - tw) / 2), 0, int(std::lround(tw)), scaled.height());
    else if (h / w > kLongRatio && scaled.height() > th)
        cut = scaled.copy(0, int((scaled.height() - th) / 2), scaled.width(), int(std::lround(th)));
    if (cut.isNull())
        return couldNotScale();
    return cut;
}

std::optional<QImage> ZVUtilities::imageByScalingAndCropSize(const QImage& image, const QSizeF& target)
{
    if (image.isNull() || target.width() <= 0 || target.height() <= 0)
        return couldNotScale();
    // Keeps the aspect ratio and may enlarge: 100x50 into 400x400 scales by 4 to 400x200, and
    // nothing is cut away.
    const double s = std::min(target.width() / image.width(), target.height() / image.height());
    return drawnAt(image, image.width() * s, image.height() * s);
}

QImage ZVUtilities::imageFromData(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // QImageReader::size reads the header only, so the bound is checked before any pixels are
    // decoded.
    const QSize size = reader.size();
    // A peer's picture is decoded only when its size is known and within the bound: a
    // few bytes of JPEG may claim a picture of gigabytes.
    if (!size.isValid() || size.width() > kMaxPeerImageSide || size.height() > kMaxPeerImageSide) {
        ZVLogger::sharedLogger().log(QStringLiteral("picture too large or unreadable"), 5, false);
        return {};
    }
    // A decoding failure still yields a null image.
    return reader.read();
}

// A fixed lookup, built once on the first call.
QString ZVUtilities::deviceModelName(const QString& identifier)
{
    static const QHash<QString, QString> names = {
        {"iPhone1,1", "iPhone 2G (A1203)"},
        {"iPhone1,2", "iPhone 3G (A1241/A1324)"},
        {"iPhone2,1", "iPhone 3GS (A1303/A1325)"},
        {"iPhone3,1", "iPhone 4 (A1332)"},
        {"iPhone3,2", "iPhone 4 (A1332)"},
        {"iPhone3,3", "iPhone 4 (A1349)"},
        {"iPhone4,1", "iPhone 4S (A1387/A1431)"},
        {"iPhone5,1", "iPhone 5 (A1428)"},
        {"iPhone5,2", "iPhone 5 (A1429/A1442)"},
        {"iPhone5,3", "iPhone 5c (A1456/A1532)"},
        {"iPhone5,4", "iPhone 5c (A1507/A1516/A1526/A1529)"},
        {"iPhone6,1", "iPhone 5s (A1453/A1533)"},
        {"iPhone6,2", "iPhone 5s (A1457/A1518/A1528/A1530)"},
        {"iPhone7,1", "iPhone 6 Plus (A1522/A1524)"},
        {"iPhone7,2", "iPhone 6 (A1549/A1586)"},
        {"iPod1,1", "iPod Touch 1G (A1213)"},
        {"iPod2,1", "iPod Touch 2G (A1288)"},
        {"iPod3,1", "iPod Touch 3G (A1318)"},
        {"iPod4,1", "iPod Touch 4G (A1367)"},
        {"iPod5,1", "iPod Touch 5G (A1421/A1509)"},
        {"iPad1,1", "iPad 1G (A1219/A1337)"},
        {"iPad2,1", "iPad 2 (A1395)"},
        {"iPad2,2", "iPad 2 (A1396)"},
        {"iPad2,3", "iPad 2 (A1397)"},
        {"iPad2,4", "iPad 2 (A1395+New Chip)"},
        {"iPad2,5", "iPad Mini 1G (A1432)"},
        {"iPad2,6", "iPad Mini 1G (A1454)"},
        {"iPad2,7", "iPad Mini 1G (A1455)"},
        {"iPad3,1", "iPad 3 (A1416)"},
        {"iPad3,2", "iPad 3 (A1403)"},
        {"iPad3,3", "iPad 3 (A1430)"},
        {"iPad3,4", "iPad 4 (A1458)"},
        {"iPad3,5", "iPad 4 (A1459)"},
        {"iPad3,6", "iPad 4 (A1460)"},
        {"iPad4,1", "iPad Air (A1474)"},
        {"iPad4,2", "iPad Air (A1475)"},
        {"iPad4,3", "iPad Air (A1476)"},
        {"iPad4,4", "iPad Mini 2G (A1489)"},
        {"iPad4,5", "iPad Mini 2G (A1490)"},
        {"iPad4,6", "iPad Mini 2G (A1491)"},
        {"i386", "iPhone Simulator"},
        {"x86_64", "iPhone Simulator"},
    };
    // An identifier missing from the table is returned unchanged.
    return names.value(identifier, identifier);
}
