/*
 * Builds and codes the real-time location sharing contents. The start and position contents decode
 * their sender with locationSender; the join, quit and end contents reuse the step template from
 * the header and are made through withExtra. On decode, "extra" and the sender replace the current
 * values only when the body supplies them, while the position content's location is replaced
 * whenever the body is an object.
 */
#include "messaging/client/content/ZVRealTimeLocationMessages.h"

namespace {

// Returns null when the value is not an object, so callers keep their current sender. Each of
// "id", "name" and "portrait" is passed through strictStringForKey.
std::shared_ptr<ZVUserInfo> locationSender(const QJsonValue& value)
{
    const auto d = ZVDictionary::initWithDictionary(value);
    if (!d)
        return nullptr;
    return std::make_shared<ZVUserInfo>(d->strictStringForKey(QStringLiteral("id")),
                                        d->strictStringForKey(QStringLiteral("name")),
                                        d->strictStringForKey(QStringLiteral("portrait")));
}

double degrees(const ZVDictionary& d, const char* key)
{
    const QJsonValue v = d.objectForKey(QLatin1String(key));
    // QJsonValue stores every JSON number as a double, so integer degrees such as 30 are read too;
    // any other kind gives 0.0.
    return v.isDouble() ? v.toDouble() : 0.0;
}

template <class T> std::shared_ptr<T> withExtra(const ZVText& extra)
{
    auto m = std::make_shared<T>();
    m->extra = extra;
    return m;
}

}  // namespace

std::shared_ptr<ZVRealTimeLocationStartMessage> ZVRealTimeLocationStartMessage::messageWithExtra(const ZVText& extra)
{
    return withExtra<ZVRealTimeLocationStartMessage>(extra);
}

std::optional<QByteArray> ZVRealTimeLocationStartMessage::encode() const
{
    QJsonObject body;
    putText(body, "extra", extra);
    putSender(body);
    return toData(body);
}

void ZVRealTimeLocationStartMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionary(body);
    if (!d)
        return;
    // The test checks that the optional is set, so a missing or non-text "extra" keeps the current
    // value.
    if (auto e = d->strictStringForKey(QStringLiteral("extra")))
        extra = e;
    if (auto u = locationSender(d->objectForKey(QStringLiteral("user"))))
        senderUserInfo = u;
}

std::shared_ptr<ZVRealTimeLocationStatusMessage>
ZVRealTimeLocationStatusMessage::messageWithLocation(const pf::Location& location)
{
    auto m = std::make_shared<ZVRealTimeLocationStatusMessage>();
    m->location = location;
    return m;
}

std::optional<QByteArray> ZVRealTimeLocationStatusMessage::encode() const
{
    QJsonObject body;
    // Without a location a default pf::Location is used, whose coordinates are written as given.
    const pf::Location at = location.value_or(pf::Location{});
    body.insert(QLatin1String("latitude"), at.latitude);
    body.insert(QLatin1String("longitude"), at.longitude);
    putText(body, "extra", extra);
    putSender(body);
    return toData(body);
}

void ZVRealTimeLocationStatusMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionary(body);
    if (!d)
        return;
    // Set whenever the body is an object: missing keys give the point (0, 0), and only latitude
    // and longitude are filled.
    location = pf::Location{degrees(*d, "latitude"), degrees(*d, "longitude")};
    if (auto e = d->strictStringForKey(QStringLiteral("extra")))
        extra = e;
    if (auto u = locationSender(d->objectForKey(QStringLiteral("user"))))
        senderUserInfo = u;
}

std::shared_ptr<ZVRealTimeLocationJoinMessage> ZVRealTimeLocationJoinMessage::messageWithExtra(const ZVText& extra)
{
    return withExtra<ZVRealTimeLocationJoinMessage>(extra);
}

std::shared_ptr<ZVRealTimeLocationQuitMessage> ZVRealTimeLocationQuitMessage::messageWithExtra(const ZVText& extra)
{
    return withExtra<ZVRealTimeLocationQuitMessage>(extra);
}

std::shared_ptr<ZVRealTimeLocationEndMessage> ZVRealTimeLocationEndMessage::messageWithExtra(const ZVText& extra)
{
    return withExtra<ZVRealTimeLocationEndMessage>(extra);
}
