#pragma once
// The steps of a real-time location sharing: start, position (a status content, never
// stored), join, quit and end.

#include "messaging/client/content/ZVMessageContent.h"
#include "platform/media/Location.h"

// A point on the earth in degrees.
struct ZVCoordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const ZVCoordinate&) const = default;
};

// The start and position contents read "user" by their own rule: "id", "name",
// "portrait" (no "icon"), each only when it is a text.
class ZVRealTimeLocationStartMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:RLStart", 3)

public:
    static std::shared_ptr<ZVRealTimeLocationStartMessage> messageWithExtra(const ZVText& extra);
    ZVText extra;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
    ZVText conversationDigest() const override { return QStringLiteral("开始位置共享"); }
};

class ZVRealTimeLocationStatusMessage : public ZVStatusMessage {
    ZV_MESSAGE_CONTENT("ZV:RL", 0x10)

public:
    static std::shared_ptr<ZVRealTimeLocationStatusMessage> messageWithLocation(const pf::Location& location);
    // Only the coordinate travels; a received one reads no altitude, accuracy or time.
    std::optional<pf::Location> location;
    ZVText extra;

    // "latitude" and "longitude" always (0 and 0 without a location).
    std::optional<QByteArray> encode() const override;
    // A coordinate that is not a number reads 0.
    void decodeWithData(const std::optional<QByteArray>& body) override;
};

// Join, quit and end: "extra" (read only when a text) and "user". The join content is a
// status content (never stored).
template <class Base> class ZVRealTimeLocationStepMessage : public Base {
public:
    ZVText extra;

    std::optional<QByteArray> encode() const override
    {
        QJsonObject body;
        Base::putText(body, "extra", extra);
        Base::putSender(body);
        return Base::toData(body);
    }
    void decodeWithData(const std::optional<QByteArray>& body) override
    {
        const auto d = Base::dictionary(body);
        if (!d)
            return;
        if (auto e = d->strictStringForKey(QStringLiteral("extra")))
            extra = e;
        Base::decodeUserInfo(d->objectForKey(QStringLiteral("user")));
    }
};

class ZVRealTimeLocationJoinMessage : public ZVRealTimeLocationStepMessage<ZVStatusMessage> {
    ZV_MESSAGE_CONTENT("ZV:RLJoin", 0x10)

public:
    static std::shared_ptr<ZVRealTimeLocationJoinMessage> messageWithExtra(const ZVText& extra);
};

class ZVRealTimeLocationQuitMessage : public ZVRealTimeLocationStepMessage<ZVMessageContent> {
    ZV_MESSAGE_CONTENT("ZV:RLQuit", 0)

public:
    static std::shared_ptr<ZVRealTimeLocationQuitMessage> messageWithExtra(const ZVText& extra);
    ZVText conversationDigest() const override { return QStringLiteral("退出位置共享"); }
};

class ZVRealTimeLocationEndMessage : public ZVRealTimeLocationStepMessage<ZVMessageContent> {
    ZV_MESSAGE_CONTENT("ZV:RLEnd", 3)

public:
    static std::shared_ptr<ZVRealTimeLocationEndMessage> messageWithExtra(const ZVText& extra);
    ZVText conversationDigest() const override { return QStringLiteral("位置共享已结束"); }
};
