/*
 * Encodes and decodes the JSON bodies of command, recall and group-notification contents. Command
 * and group notifications use field tables of key name and member pointer shared by putTexts and
 * readTexts, so both directions use the same keys; the two recall types write and read their
 * fields one by one. Each encode adds the sender through putSender before toData, and each decode
 * turns the body into an object with dictionaryKeepingRaw, stops early when that gives none, and
 * reads "user" through decodeUserInfo.
 */
#include "messaging/client/content/ZVCommandMessages.h"

namespace {

// One table per class keeps encode and decode in step: a field added here is both written and
// read.
const ZVTextFields<ZVCommandMessage> kCommandFields = {{"name", &ZVCommandMessage::name},
                                                       {"data", &ZVCommandMessage::data}};
const ZVTextFields<ZVGroupNotificationMessage> kGroup = {
    {"operation", &ZVGroupNotificationMessage::operation},
    {"operatorUserId", &ZVGroupNotificationMessage::operatorUserId},
    {"data", &ZVGroupNotificationMessage::data},
    {"message", &ZVGroupNotificationMessage::message},
    {"extra", &ZVGroupNotificationMessage::extra}};

}  // namespace

std::shared_ptr<ZVCommandMessage> ZVCommandMessage::messageWithName(const ZVText& name, const ZVText& data)
{
    // A new content with both texts set as given, absent ones included.
    auto m = std::make_shared<ZVCommandMessage>();
    m->name = name;
    m->data = data;
    return m;
}

std::optional<QByteArray> ZVCommandMessage::encode() const
{
    QJsonObject body;
    putTexts(body, *this, kCommandFields);
    putSender(body);
    return toData(body);
}

void ZVCommandMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionaryKeepingRaw(body);
    // With no object the fields keep the values they had.
    if (!d)
        return;
    readTexts(*d, *this, kCommandFields);
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}

std::optional<QByteArray> ZVRecallCommandMessage::encode() const
{
    QJsonObject body;
    putText(body, "messageUId", messageUId);
    putText(body, "extra", extra);
    putSender(body);
    return toData(body);
}

void ZVRecallCommandMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionaryKeepingRaw(body);
    if (!d)
        return;
    messageUId = d->strictStringForKey(QStringLiteral("messageUId"));
    extra = d->strictStringForKey(QStringLiteral("extra"));
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}

std::optional<QByteArray> ZVRecallNotificationMessage::encode() const
{
    QJsonObject body;
    putText(body, "operatorId", operatorId);
    // Written only when positive; decoding maps a missing key to 0, so a time of 0 makes the round
    // trip as an absent key.
    if (recallTime > 0)
        body.insert(QLatin1String("recallTime"), recallTime);
    putText(body, "originalObjectName", originalObjectName);
    putSender(body);
    return toData(body);
}

void ZVRecallNotificationMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionaryKeepingRaw(body);
    if (!d)
        return;
    operatorId = d->strictStringForKey(QStringLiteral("operatorId"));
    // A missing key, or a value that is neither a number nor numeric text, gives 0.
    recallTime = d->integerOrNumericTextForKey(QStringLiteral("recallTime")).value_or(0);
    originalObjectName = d->strictStringForKey(QStringLiteral("originalObjectName"));
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}

std::shared_ptr<ZVGroupNotificationMessage>
ZVGroupNotificationMessage::notificationWithOperation(const ZVText& operation, const ZVText& operatorUserId,
                                                      const ZVText& data, const ZVText& message, const ZVText& extra)
{
    // All five texts are copied as given; an absent one is passed on as absent.
    auto n = std::make_shared<ZVGroupNotificationMessage>();
    n->operation = operation;
    n->operatorUserId = operatorUserId;
    n->data = data;
    n->message = message;
    n->extra = extra;
    return n;
}

std::optional<QByteArray> ZVGroupNotificationMessage::encode() const
{
    QJsonObject body;
    putTexts(body, *this, kGroup);
    putSender(body);
    return toData(body);
}

void ZVGroupNotificationMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionaryKeepingRaw(body);
    if (!d)
        return;
    readTexts(*d, *this, kGroup);
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}
