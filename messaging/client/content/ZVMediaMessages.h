#pragma once
// Picture and voice contents. A picture carries a small JPEG thumbnail in its body
// (Base64) and the address of the full picture, uploaded on its own; a voice message
// carries the whole recording as AMR in Base64 and hands the app WAVE audio. Received
// bodies are decoded cheaply: the thumbnail and the WAVE are built on first read (so a
// content is read by one thread at a time). A local picture path in a body is kept
// only when it lies in this device's own media folders.

#include "messaging/client/content/ZVMessageContent.h"
#include "platform/foundation/KeyedArchiver.h"

#include <QImage>

class ZVImageMessage : public ZVMessageContent, public pf::Coding {
    ZV_MESSAGE_CONTENT("ZV:ImgMsg", 3)

public:
    // The picture to send and its thumbnail at the configured size.
    static std::shared_ptr<ZVImageMessage> messageWithImage(const QImage& image);
    // The picture in the file at `path` (an empty address when none is given).
    static std::shared_ptr<ZVImageMessage> messageWithImageURI(const QString& path);

    // Built from the received Base64 text on first read; none when missing or no picture.
    QImage thumbnailImage() const;
    void setThumbnailImage(const QImage& image) { thumbnail_ = image; }
    // A local path of an older installation is re-rooted under the current home.
    ZVText imageUrl() const;
    void setImageUrl(const ZVText& url) { imageUrl_ = url; }
    bool isFull() const { return full; }

    bool full = false;
    ZVText extra;
    QImage originalImage;
    ZVText thumbnailBase64String;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;

private:
    mutable QImage thumbnail_;
    mutable ZVText imageUrl_;
};

class ZVVoiceMessage : public ZVMessageContent, public pf::Coding {
    ZV_MESSAGE_CONTENT("ZV:VcMsg", 3)

public:
    static std::shared_ptr<ZVVoiceMessage> messageWithAudio(const QByteArray& wavAudioData, qint64 duration);

    // Converted once from the received AMR, which is then released.
    std::optional<QByteArray> wavAudioData() const;
    void setWavAudioData(const std::optional<QByteArray>& data) { wav_ = data; }
    const ZVText& amrBase64Content() const { return amr_; }

    qint64 duration = 0;
    ZVText extra;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;

private:
    mutable std::optional<QByteArray> wav_;
    mutable ZVText amr_;
};
