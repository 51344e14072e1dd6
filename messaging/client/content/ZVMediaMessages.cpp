/*
 * Picture and voice contents. The factories build derived data at once (the thumbnail), while a
 * decoded body keeps only Base64 text. The const getters thumbnailImage() and wavAudioData() turn
 * that text into a picture or WAVE on first call and cache it in mutable members. encode and
 * encodeWithCoder both go through these getters, so serialising a received content triggers the
 * conversion. The body carries the thumbnail at the configured quality and the voice as AMR
 * converted from WAVE at encode time. The archive keeps JPEG at 0.9 (thumbnail) and 0.925
 * (original) and the voice as WAVE.
 */
#include "messaging/client/content/ZVMediaMessages.h"

#include "messaging/client/base/CoderText.h"
#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/media/ZVAMRDataConverter.h"
#include "messaging/client/media/ZVFileUtility.h"

#include <QJsonDocument>

namespace {

// The size comes from the shared local configuration. A failed or null input gives a null image.
QImage thumbnailOf(const QImage& image)
{
    const auto& config = ZVLocalConfiguration::sharedInstance();
    return ZVUtilities::generateThumbnail(image,
                                          QSizeF(double(config.thumbnailWidth()), double(config.thumbnailHeight())))
        .value_or(QImage());
}
}  // namespace

std::shared_ptr<ZVImageMessage> ZVImageMessage::messageWithImage(const QImage& image)
{
    auto m = std::make_shared<ZVImageMessage>();
    m->originalImage = image;
    m->thumbnail_ = thumbnailOf(image);
    return m;
}

std::shared_ptr<ZVImageMessage> ZVImageMessage::messageWithImageURI(const QString& path)
{
    auto m = std::make_shared<ZVImageMessage>();
    m->imageUrl_ = path;
    // An empty path, or a file QImage cannot read, leaves originalImage null, and the thumbnail is
    // then built from a null image.
    if (!path.isEmpty())
        m->originalImage = QImage(path);
    m->thumbnail_ = thumbnailOf(m->originalImage);
    return m;
}

QImage ZVImageMessage::thumbnailImage() const
{
    // A cached or set thumbnail wins over the Base64 text, so setThumbnailImage overrides a
    // decoded one.
    if (!thumbnail_.isNull())
        return thumbnail_;
    if (thumbnailBase64String) {
        // Characters outside the alphabet are skipped.
        const QByteArray data = QByteArray::fromBase64(thumbnailBase64String->toLatin1());
        // When the bytes are no picture, the cache stays null and the next call decodes the text
        // again.
        thumbnail_ = ZVUtilities::imageFromData(data);
        return thumbnail_;
    }
    zvLog(QStringLiteral(">>>>>>>> Error!!!!!!!! thumbnail is missing..."), 4);
    return QImage();
}

ZVText ZVImageMessage::imageUrl() const
{
    // A copy kept under a home given as a relative path reads in full.
    if (imageUrl_ && (ZVUtilities::isLocalPath(*imageUrl_) || ZVUtilities::isRelativePath(*imageUrl_)))
        imageUrl_ = ZVUtilities::getCorrectedFilePath(*imageUrl_);
    return imageUrl_;
}

std::optional<QByteArray> ZVImageMessage::encode() const
{
    // This may decode the received text first. The thumbnail is then re-compressed at the
    // configured quality instead of forwarding the received text.
    const QImage thumb = thumbnailImage();
    const QByteArray jpeg =
        thumb.isNull() ? QByteArray()
                       : ZVUtilities::compressedImage(thumb, ZVLocalConfiguration::sharedInstance().thumbnailQuality())
                             .value_or(QByteArray());
    const QString base64 = ZVUtilities::base64EncodedStringFrom(jpeg);
    zvLog(QStringLiteral("thumbnailBase64String = %1").arg(base64.size()), 2);
    QJsonObject body;
    body.insert(QLatin1String("content"), base64);
    // imageUrl() may rewrite a stored local path before it is sent.
    putText(body, "imageUri", imageUrl());
    putText(body, "extra", extra);
    // "full" is written only when true. Its absence decodes as false.
    if (full)
        body.insert(QLatin1String("full"), true);
    putSender(body);
    putMentioned(body);
    return toData(body);
}

void ZVImageMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    if (!body)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(*body);
    if (!doc.isObject()) {
        zvLog(QStringLiteral("ERROR: ZVImageMessage JSON is nil!!"), 6);
        return;
    }
    const ZVDictionary d(doc.object());
    imageUrl_ = d.stringObjectForKey(QStringLiteral("imageUri"));
    // A path on a device is never taken from a body unless this device wrote it.
    if (imageUrl_ && (ZVUtilities::isLocalPath(*imageUrl_) || ZVUtilities::isRelativePath(*imageUrl_)) &&
        !ZVFileUtility::isOwnMediaPath(*imageUrl_))
        imageUrl_.reset();
    extra = d.stringObjectForKey(QStringLiteral("extra"));
    const QJsonValue f = d.objectForKey(QStringLiteral("full"));
    // true or any non-zero number counts as full. A text such as "1" does not.
    full = f.isBool() ? f.toBool() : f.isDouble() && f.toDouble() != 0;
    decodeUserInfo(d.objectForKey(QStringLiteral("user")));
    decodeMentionedInfo(d.objectForKey(QStringLiteral("mentionedInfo")));
    // The text is only stored here. thumbnailImage() decodes it on first read.
    thumbnailBase64String = d.stringObjectForKey(QStringLiteral("content"));
}

void ZVImageMessage::encodeWithCoder(pf::Coder& coder) const
{
    if (extra)
        coder.encodeObject(*extra, QStringLiteral("extra"));
    const QImage thumb = thumbnailImage();
    if (!thumb.isNull())
        coder.encodeObject(ZVUtilities::compressedImage(thumb, 0.9).value_or(QByteArray()),
                           QStringLiteral("thumbnailImage"));
    if (const ZVText url = imageUrl())
        coder.encodeObject(*url, QStringLiteral("imageUrl"));
    // Only pictures created on this device have an original. Decoded ones leave it null, so it is
    // not archived.
    if (!originalImage.isNull())
        coder.encodeObject(ZVUtilities::compressedImage(originalImage, 0.925).value_or(QByteArray()),
                           QStringLiteral("originalImage"));
}

void ZVImageMessage::initWithCoder(const pf::Coder& coder)
{
    extra = zvDecodeText(coder, "extra");
    imageUrl_ = zvDecodeText(coder, "imageUrl");
    const QByteArray thumb = coder.decodeDataForKey(QStringLiteral("thumbnailImage"));
    // Empty data gives a null image without decoding.
    thumbnail_ = thumb.isEmpty() ? QImage() : QImage::fromData(thumb);
    const QByteArray original = coder.decodeDataForKey(QStringLiteral("originalImage"));
    originalImage = original.isEmpty() ? QImage() : QImage::fromData(original);
}

std::shared_ptr<ZVVoiceMessage> ZVVoiceMessage::messageWithAudio(const QByteArray& wavAudioData, qint64 duration)
{
    auto m = std::make_shared<ZVVoiceMessage>();
    m->wav_ = wavAudioData;
    m->duration = duration;
    return m;
}

std::optional<QByteArray> ZVVoiceMessage::wavAudioData() const
{
    // A WAVE that is set, created or already converted is returned as it is.
    if (wav_)
        return wav_;
    if (amr_) {
        const QByteArray amr = QByteArray::fromBase64(amr_->toLatin1());
        // The AMR text is released even when conversion fails. wav_ then stays none, and every
        // later call returns none.
        wav_ = ZVAMRDataConverter::sharedAMRDataConverter().decodeAMRToWAVE(amr);
        amr_.reset();
        return wav_;
    }
    return std::nullopt;
}

std::optional<QByteArray> ZVVoiceMessage::encode() const
{
    const auto wav = wavAudioData();
    // Without WAVE audio nothing is converted, and "content" is sent as an empty text.
    const auto amr = wav ? ZVAMRDataConverter::sharedAMRDataConverter().encodeWAVEToAMR(*wav, 1, 16) : std::nullopt;
    QJsonObject body;
    body.insert(QLatin1String("content"), ZVUtilities::base64EncodedStringFrom(amr.value_or(QByteArray())));
    body.insert(QLatin1String("duration"), duration);
    putText(body, "extra", extra);
    putSender(body);
    putMentioned(body);
    return toData(body);
}

void ZVVoiceMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    if (!body)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(*body);
    if (!doc.isObject())
        return;
    const ZVDictionary d(doc.object());
    // The AMR stays Base64 text. wavAudioData() converts it on first read.
    amr_ = d.stringObjectForKey(QStringLiteral("content"));
    extra = d.stringObjectForKey(QStringLiteral("extra"));
    // A missing or fractional duration reads as 0.
    duration = d.integerForKey(QStringLiteral("duration"));
    decodeMentionedInfo(d.objectForKey(QStringLiteral("mentionedInfo")));
    decodeUserInfo(d.objectForKey(QStringLiteral("user")));
}

void ZVVoiceMessage::encodeWithCoder(pf::Coder& coder) const
{
    if (extra)
        coder.encodeObject(*extra, QStringLiteral("extra"));
    coder.encodeInteger(duration, QStringLiteral("duration"));
    // Archiving converts any pending AMR, so an archive holds WAVE and never AMR.
    if (const auto wav = wavAudioData())
        coder.encodeObject(*wav, QStringLiteral("wavAudioData"));
}

void ZVVoiceMessage::initWithCoder(const pf::Coder& coder)
{
    extra = zvDecodeText(coder, "extra");
    duration = coder.decodeIntegerForKey(QStringLiteral("duration"));
    const QByteArray wav = coder.decodeDataForKey(QStringLiteral("wavAudioData"));
    // No stored WAVE leaves wav_ as none. With amr_ also unset, wavAudioData() then returns none.
    wav_ = wav.isEmpty() ? std::nullopt : std::optional<QByteArray>(wav);
}
