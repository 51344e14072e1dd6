/*
 * Builds, encodes and decodes the notification contents and the read receipt using the helpers
 * inherited from ZVMessageContent. For most classes a static table pairs each JSON key with a
 * member. The same table drives encode through putTexts, decode through readTexts and, for the
 * contact notification, the archive coder, so a key added to a table reaches every path. Decoding
 * first calls dictionaryKeepingRaw and stops when it yields no dictionary; otherwise it reads the
 * fields and then the sender from "user". The discussion notification and the read receipt write
 * their keys by hand because they carry numbers.
 */
#include "messaging/client/content/ZVNotificationMessages.h"

namespace {

// The names here are the wire keys: renaming one changes both what encode writes and what decode
// reads for this class.
const ZVTextFields<ZVInformationNotificationMessage> kInformation = {
    {"message", &ZVInformationNotificationMessage::message}, {"extra", &ZVInformationNotificationMessage::extra}};
const ZVTextFields<ZVContactNotificationMessage> kContactNotificationFields = {
    {"operation", &ZVContactNotificationMessage::operation},
    {"sourceUserId", &ZVContactNotificationMessage::sourceUserId},
    {"targetUserId", &ZVContactNotificationMessage::targetUserId},
    {"message", &ZVContactNotificationMessage::message},
    {"extra", &ZVContactNotificationMessage::extra}};
const ZVTextFields<ZVProfileNotificationMessage> kProfile = {{"operation", &ZVProfileNotificationMessage::operation},
                                                             {"data", &ZVProfileNotificationMessage::data},
                                                             {"extra", &ZVProfileNotificationMessage::extra}};
const ZVTextFields<ZVCommandNotificationMessage> kCommandNotificationFields = {
    {"name", &ZVCommandNotificationMessage::name}, {"data", &ZVCommandNotificationMessage::data}};

}  // namespace

// ---- information ----

std::shared_ptr<ZVInformationNotificationMessage>
ZVInformationNotificationMessage::notificationWithMessage(const ZVText& message, const ZVText& extra)
{
    auto n = std::make_shared<ZVInformationNotificationMessage>();
    n->message = message;
    n->extra = extra;
    return n;
}

std::optional<QByteArray> ZVInformationNotificationMessage::encode() const
{
    QJsonObject body;
    putTexts(body, *this, kInformation);
    putSender(body);
    return toData(body);
}

void ZVInformationNotificationMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    // The early return leaves every field as it was, so an object decoded twice keeps its earlier
    // values when the second body gives no dictionary.
    const auto d = dictionaryKeepingRaw(body);
    if (!d)
        return;
    readTexts(*d, *this, kInformation);
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}

// ---- contact ----

std::shared_ptr<ZVContactNotificationMessage>
ZVContactNotificationMessage::notificationWithOperation(const ZVText& operation, const ZVText& sourceUserId,
                                                        const ZVText& targetUserId, const ZVText& message,
                                                        const ZVText& extra)
{
    auto n = std::make_shared<ZVContactNotificationMessage>();
    n->operation = operation;
    n->sourceUserId = sourceUserId;
    n->targetUserId = targetUserId;
    n->message = message;
    n->extra = extra;
    return n;
}

std::optional<QByteArray> ZVContactNotificationMessage::encode() const
{
    QJsonObject body;
    putTexts(body, *this, kContactNotificationFields);
    putSender(body);
    return toData(body);
}

void ZVContactNotificationMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionaryKeepingRaw(body);
    if (!d)
        return;
    readTexts(*d, *this, kContactNotificationFields);
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}

// The coder uses the same table as the JSON path, so archived keys match the JSON keys for this
// class.
void ZVContactNotificationMessage::encodeWithCoder(pf::Coder& coder) const
{
    zvEncodeTexts(coder, *this, kContactNotificationFields);
}

void ZVContactNotificationMessage::initWithCoder(const pf::Coder& coder)
{
    zvDecodeTexts(coder, *this, kContactNotificationFields);
}

// ---- profile ----

std::shared_ptr<ZVProfileNotificationMessage>
ZVProfileNotificationMessage::notificationWithOperation(const ZVText& operation, const ZVText& data,
                                                        const ZVText& extra)
{
    auto n = std::make_shared<ZVProfileNotificationMessage>();
    n->operation = operation;
    n->data = data;
    n->extra = extra;
    return n;
}

std::optional<QByteArray> ZVProfileNotificationMessage::encode() const
{
    QJsonObject body;
    // No putSender call here, unlike the other encoders in this file.
    putTexts(body, *this, kProfile);
    return toData(body);
}

void ZVProfileNotificationMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionaryKeepingRaw(body);
    if (!d)
        return;
    readTexts(*d, *this, kProfile);
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}

// ---- command notification ----

std::shared_ptr<ZVCommandNotificationMessage> ZVCommandNotificationMessage::notificationWithName(const ZVText& name,
                                                                                                 const ZVText& data)
{
    auto n = std::make_shared<ZVCommandNotificationMessage>();
    n->name = name;
    n->data = data;
    return n;
}

std::optional<QByteArray> ZVCommandNotificationMessage::encode() const
{
    QJsonObject body;
    putTexts(body, *this, kCommandNotificationFields);
    putSender(body);
    return toData(body);
}

void ZVCommandNotificationMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionaryKeepingRaw(body);
    if (!d)
        return;
    readTexts(*d, *this, kCommandNotificationFields);
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}

// ---- discussion ----

std::shared_ptr<ZVDiscussionNotificationMessage>
ZVDiscussionNotificationMessage::notificationWithType(qint64 type, const ZVText& operatorId, const ZVText& extension)
{
    auto n = std::make_shared<ZVDiscussionNotificationMessage>();
    n->type = type;
    // Absent arguments become empty texts, so a content built here always has an operator.
    // Example: notificationWithType(2, "u1", nullopt) encodes type 2, operator "u1" and an empty
    // extension.
    n->operatorId = operatorId.value_or(QString(""));
    n->extension = extension.value_or(QString(""));
    return n;
}

std::optional<QByteArray> ZVDiscussionNotificationMessage::encode() const
{
    QJsonObject body;
    // type is written unconditionally; "extension" is written only inside the operator branch, so
    // a content with an extension but no operator sends neither.
    body.insert(QLatin1String("type"), type);
    if (operatorId) {
        body.insert(QLatin1String("operator"), *operatorId);
        putText(body, "extension", extension);
    }
    putSender(body);
    return toData(body);
}

void ZVDiscussionNotificationMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionaryKeepingRaw(body);
    if (!d)
        return;
    // Each key is read on its own, so a received extension is kept even when "operator" is
    // missing.
    type = d->integerForKey(QStringLiteral("type"));
    operatorId = d->stringObjectForKey(QStringLiteral("operator"));
    extension = d->stringObjectForKey(QStringLiteral("extension"));
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}

void ZVDiscussionNotificationMessage::encodeWithCoder(pf::Coder& coder) const
{
    // The archive key is "operatorId", not the JSON key "operator", so archived and wire forms use
    // different names.
    zvEncodeText(coder, operatorId, "operatorId");
    zvEncodeText(coder, extension, "extension");
    coder.encodeInteger(type, QStringLiteral("type"));
}

void ZVDiscussionNotificationMessage::initWithCoder(const pf::Coder& coder)
{
    operatorId = zvDecodeText(coder, "operatorId");
    extension = zvDecodeText(coder, "extension");
    type = coder.decodeIntegerForKey(QStringLiteral("type"));
}

// ---- read receipt ----

std::shared_ptr<ZVReadReceiptMessage> ZVReadReceiptMessage::notificationWithLastMessageSendTime(qint64 time)
{
    auto r = std::make_shared<ZVReadReceiptMessage>();
    r->lastMessageSendTime = time;
    // Type 1 is set here so that encode writes it; a default-constructed receipt keeps type 0, and
    // encode omits that key.
    r->type = 1;
    return r;
}

std::optional<QByteArray> ZVReadReceiptMessage::encode() const
{
    QJsonObject body;
    // Zero counts as unset and is left out. Example: time 1500 with type 1 writes both keys, while
    // a default receipt writes neither.
    if (lastMessageSendTime != 0)
        body.insert(QLatin1String("lastMessageSendTime"), lastMessageSendTime);
    if (type != 0)
        body.insert(QLatin1String("type"), qint64(type));
    putText(body, "messageUId", messageUId);
    putSender(body);
    return toData(body);
}

void ZVReadReceiptMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionaryKeepingRaw(body);
    if (!d)
        return;
    // A missing or unreadable value falls back to 0, the same value encode leaves out, so an
    // omitted key reads back unchanged.
    lastMessageSendTime = d->integerOrNumericTextForKey(QStringLiteral("lastMessageSendTime")).value_or(0);
    type = quint32(d->integerOrNumericTextForKey(QStringLiteral("type")).value_or(0));
    messageUId = d->strictStringForKey(QStringLiteral("messageUId"));
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}
