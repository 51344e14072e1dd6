#pragma once
// A place and a file.

#include "messaging/client/content/ZVMessageContent.h"
#include "messaging/client/content/ZVRealTimeLocationMessages.h"

#include <QImage>

class ZVLocationMessage : public ZVMessageContent, public pf::Coding {
    ZV_MESSAGE_CONTENT("ZV:LBSMsg", 3)

public:
    // The map image fitted whole into 816 x 480 (a smaller one enlarged); without a name the place is named
    // "<longitude> <latitude>" with six decimals each.
    static std::shared_ptr<ZVLocationMessage>
    messageWithLocationImage(const QImage& image, const ZVCoordinate& location, const ZVText& locationName);
    ZVCoordinate location;
    ZVText locationName;
    QImage thumbnailImage;
    ZVText extra;

    // For logs: "location info (<longitude>, <latitude>)".
    QString description() const;

    // "longitude", "latitude", "poi", "content" (JPEG thumbnail in Base64, always),
    // "extra", "user", "mentionedInfo".
    std::optional<QByteArray> encode() const override;
    // A body that is no JSON object is logged and sets nothing; the coordinate is taken
    // only when both values are numbers.
    void decodeWithData(const std::optional<QByteArray>& body) override;
    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;
};

class ZVFileMessage : public ZVMessageContent, public pf::Coding {
    ZV_MESSAGE_CONTENT("ZV:FileMsg", 3)

public:
    // Type from the extension ("bin" without one), name after the last "/", size of the
    // file when it exists.
    static std::shared_ptr<ZVFileMessage> messageWithFile(const QString& localPath);

    ZVText name;
    qint64 size = 0;
    // Set to "bin" by encode when empty (so the object says what its body says).
    mutable ZVText type;
    ZVText fileUrl;
    ZVText extra;

    // A stored local path that no longer exists is re-rooted under the current home
    // (and kept so).
    ZVText localPath();
    void setLocalPath(const ZVText& path) { localPath_ = path; }

    // "[文件] <name>".
    ZVText conversationDigest() const override;
    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
    // "localPath" and "extra" only.
    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;

private:
    ZVText localPath_;
};
