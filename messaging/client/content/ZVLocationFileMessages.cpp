/*
 * Builds, sends and restores location and file contents. Each class has two paths:
 * encode/decodeWithData for the JSON body and encodeWithCoder/initWithCoder for keyed archives,
 * and these carry different fields. The location thumbnail is JPEG at quality 30 in the body and
 * 90 in the archive, and a file archive keeps only the path and extra. Decoding resets every text
 * field read from the body to none when its key is missing, but keeps the previous thumbnail and
 * coordinate when their values are unusable.
 */
#include "messaging/client/content/ZVLocationFileMessages.h"

#include "messaging/client/base/CoderText.h"
#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/log/ZVLogger.h"

#include <QBuffer>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

// Writes the image as JPEG into an in-memory buffer. quality is on QImage's 0–100 scale.
QByteArray jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

}  // namespace

std::shared_ptr<ZVLocationMessage> ZVLocationMessage::messageWithLocationImage(const QImage& image,
                                                                               const ZVCoordinate& location,
                                                                               const ZVText& locationName)
{
    auto m = std::make_shared<ZVLocationMessage>();
    // The whole map, fitted: nothing of it is cut off.
    m->thumbnailImage = ZVUtilities::imageByScalingAndCropSize(image, QSizeF(816, 480)).value_or(QImage());
    m->location = location;
    // Longitude comes first, with six decimals: (116.4, 39.9) is named "116.400000 39.900000".
    m->locationName =
        locationName ? locationName : ZVText(QString::asprintf("%lf %lf", location.longitude, location.latitude));
    return m;
}

std::optional<QByteArray> ZVLocationMessage::encode() const
{
    QJsonObject body;
    body.insert(QLatin1String("longitude"), location.longitude);
    body.insert(QLatin1String("latitude"), location.latitude);
    putText(body, "poi", locationName);
    body.insert(QLatin1String("content"),
                thumbnailImage.isNull() ? QString("") : ZVUtilities::base64EncodedStringFrom(jpeg(thumbnailImage, 30)));
    putText(body, "extra", extra);
    putSender(body);
    putMentioned(body);
    return toData(body);
}

void ZVLocationMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    if (!body)
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*body, &error);
    // A well-formed array also ends here, and it is logged with the parser's no-error message.
    if (!doc.isObject()) {
        ZVLogger::sharedLogger().log(QStringLiteral("decode error %1").arg(error.errorString()), 6, false);
        return;
    }
    const ZVDictionary d(doc.object());
    extra = d.stringObjectForKey(QStringLiteral("extra"));
    decodeMentionedInfo(d.objectForKey(QStringLiteral("mentionedInfo")));
    decodeUserInfo(d.objectForKey(QStringLiteral("user")));
    // The thumbnail is replaced only when "content" decodes to non-empty bytes, so an empty or bad
    // text keeps the current one.
    if (const ZVText content = d.stringObjectForKey(QStringLiteral("content"))) {
        if (const auto bytes = ZVUtilities::dataWithBase64EncodedString(content); bytes && !bytes->isEmpty())
            thumbnailImage = ZVUtilities::imageFromData(*bytes);
    }
    const QJsonValue lat = d.objectForKey(QStringLiteral("latitude")),
                     lon = d.objectForKey(QStringLiteral("longitude"));
    // A coordinate with only one number, or with number texts, leaves the previous location
    // unchanged.
    if (lat.isDouble() && lon.isDouble())
        location = ZVCoordinate{lat.toDouble(), lon.toDouble()};
    locationName = d.stringObjectForKey(QStringLiteral("poi"));
}

void ZVLocationMessage::encodeWithCoder(pf::Coder& coder) const
{
    if (extra)
        coder.encodeObject(*extra, QStringLiteral("extra"));
    if (!thumbnailImage.isNull())
        coder.encodeObject(jpeg(thumbnailImage, 90), QStringLiteral("thumbnailImage"));
    if (locationName)
        coder.encodeObject(*locationName, QStringLiteral("locationName"));
    // Both coordinates are always archived, even when no location was set.
    coder.encodeDouble(location.latitude, QStringLiteral("latitude"));
    coder.encodeDouble(location.longitude, QStringLiteral("longitude"));
}

void ZVLocationMessage::initWithCoder(const pf::Coder& coder)
{
    extra = zvDecodeText(coder, "extra");
    locationName = zvDecodeText(coder, "locationName");
    const QByteArray image = coder.decodeDataForKey(QStringLiteral("thumbnailImage"));
    // Empty data gives a null image without trying to decode it.
    thumbnailImage = image.isEmpty() ? QImage() : QImage::fromData(image);
    location = ZVCoordinate{coder.decodeDoubleForKey(QStringLiteral("latitude")),
                            coder.decodeDoubleForKey(QStringLiteral("longitude"))};
}

QString ZVLocationMessage::description() const
{
    // %f prints six decimals, longitude first.
    return QString::asprintf("location info (%f, %f)", location.longitude, location.latitude);
}

std::shared_ptr<ZVFileMessage> ZVFileMessage::messageWithFile(const QString& localPath)
{
    auto m = std::make_shared<ZVFileMessage>();
    m->localPath_ = localPath;
    if (localPath.isEmpty())
        return m;
    // Trace: "/tmp/report.pdf" gives slash 4, last "report.pdf", dot 6 and type "pdf". ".bashrc"
    // (dot 0) and "a." (nothing after the dot) both give "bin".
    const int slash = localPath.lastIndexOf(QLatin1Char('/'));
    const QString last = localPath.mid(slash + 1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    m->type = dot > 0 && dot + 1 < last.size() ? last.mid(dot + 1) : QStringLiteral("bin");
    // The name is set only when the path contains a "/" and does not end with one, so a bare
    // "report.pdf" gets no name.
    if (slash >= 0 && !last.isEmpty())
        m->name = last;
    const QFileInfo info(localPath);
    // Directories and missing files give size 0.
    m->size = info.isFile() ? info.size() : 0;
    return m;
}

ZVText ZVFileMessage::localPath()
{
    // The corrected path replaces the stored one, so later calls, and an archive written after
    // this call, use it.
    if (localPath_ && (ZVUtilities::isLocalPath(*localPath_) || ZVUtilities::isRelativePath(*localPath_)))
        localPath_ = ZVUtilities::getCorrectedFilePath(*localPath_);
    return localPath_;
}

ZVText ZVFileMessage::conversationDigest() const
{
    return QStringLiteral("[%1] %2").arg(QStringLiteral("文件"), name.value_or(QString()));
}

std::optional<QByteArray> ZVFileMessage::encode() const
{
    QJsonObject body;
    // The stored path goes out as it is, without the correction localPath() applies.
    putText(body, "localPath", localPath_);
    if (fileUrl && !fileUrl->isEmpty())
        body.insert(QLatin1String("fileUrl"), *fileUrl);
    putText(body, "name", name);
    // size is always written, 0 when unknown.
    body.insert(QLatin1String("size"), size);
    // type is mutable, so encoding a content with an empty type changes it to "bin".
    if (!type || type->isEmpty())
        type = QStringLiteral("bin");
    body.insert(QLatin1String("type"), *type);
    putText(body, "extra", extra);
    putSender(body);
    return toData(body);
}

void ZVFileMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    // File bodies carry no mention. None is read here, and encode writes none.
    const auto d = dictionary(body);
    if (!d)
        return;
    localPath_ = d->stringObjectForKey(QStringLiteral("localPath"));
    fileUrl = d->stringObjectForKey(QStringLiteral("fileUrl"));
    name = d->stringObjectForKey(QStringLiteral("name"));
    type = d->stringObjectForKey(QStringLiteral("type"));
    extra = d->stringObjectForKey(QStringLiteral("extra"));
    // A missing or fractional size reads as 0.
    size = d->integerForKey(QStringLiteral("size"));
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}

void ZVFileMessage::encodeWithCoder(pf::Coder& coder) const
{
    if (localPath_)
        coder.encodeObject(*localPath_, QStringLiteral("localPath"));
    if (extra)
        coder.encodeObject(*extra, QStringLiteral("extra"));
}

void ZVFileMessage::initWithCoder(const pf::Coder& coder)
{
    // Only the path and extra come back from an archive. name, size, type and fileUrl keep their
    // defaults.
    localPath_ = zvDecodeText(coder, "localPath");
    extra = zvDecodeText(coder, "extra");
}
