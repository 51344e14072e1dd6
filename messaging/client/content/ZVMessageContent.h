#pragma once
// The base of every message content. A content class has three class-level traits,
// given by ZV_MESSAGE_CONTENT: its object name (travels beside the body), its
// persistent flag (bit 1 stored, bit 2 counted, 0x10 status: never stored) and, where it
// has one, a digest for conversation lists. It turns its fields into a compact JSON
// body (encode) and back (decodeWithData); a body is never trusted: wrong types count
// as absent, and no body fails the caller.

#include "messaging/client/base/CoderText.h"
#include "messaging/client/base/ZVText.h"
#include "messaging/client/content/ZVDictionary.h"
#include "messaging/client/content/ZVMentionedInfo.h"
#include "messaging/client/records/ZVUserInfo.h"

#include <QByteArray>
#include <QJsonObject>

#include <memory>
#include <optional>

// Declares the class traits inside a content class.
#define ZV_MESSAGE_CONTENT(ObjectName, Flag)                                                                           \
public:                                                                                                                \
    static QString getObjectName() { return QStringLiteral(ObjectName); }                                              \
    static quint32 persistentFlag() { return Flag; }                                                                   \
    QString objectName() const override { return getObjectName(); }                                                    \
    quint32 flag() const override { return persistentFlag(); }                                                         \
                                                                                                                       \
private:

class ZVMessageContent {
public:
    static constexpr quint32 kStored = 1, kCounted = 2, kStatus = 0x10;

    virtual ~ZVMessageContent() = default;

    static QString getObjectName() { return QStringLiteral("ZV:UdfMsg"); }
    static quint32 persistentFlag() { return 3; }
    virtual QString objectName() const { return getObjectName(); }
    virtual quint32 flag() const { return persistentFlag(); }

    // The body, or none for kinds that are only received.
    virtual std::optional<QByteArray> encode() const { return std::nullopt; }
    // Fills fields from a body; none leaves the content unchanged. The base keeps the
    // body in rawJSONData.
    virtual void decodeWithData(const std::optional<QByteArray>& body) { rawJSONData = body; }
    // Text for conversation lists; none for classes without one.
    virtual ZVText conversationDigest() const { return std::nullopt; }

    // "user": a JSON object gives a new sender ("portrait", else "icon"); else unset.
    void decodeUserInfo(const QJsonValue& value);
    // "mentionedInfo": a JSON object gives the mention; else unset.
    void decodeMentionedInfo(const QJsonValue& value);

    std::shared_ptr<ZVUserInfo> senderUserInfo;
    std::shared_ptr<ZVMentionedInfo> mentionedInfo;
    std::optional<QByteArray> rawJSONData;

protected:
    // Writes "user" when there is a sender, "mentionedInfo" when there is a mention.
    void putSender(QJsonObject& body) const;
    void putMentioned(QJsonObject& body) const;
    static void putText(QJsonObject& body, const char* key, const ZVText& value);
    // Each present text field under its key; each field read by text reading.
    template <class T> static void putTexts(QJsonObject& body, const T& self, ZVTextFields<T> fields)
    {
        for (const auto& [key, member] : fields)
            putText(body, key, self.*member);
    }
    template <class T> static void readTexts(const ZVDictionary& d, T& self, ZVTextFields<T> fields)
    {
        for (const auto& [key, member] : fields)
            self.*member = d.stringObjectForKey(QLatin1String(key));
    }
    static QByteArray toData(const QJsonObject& body);
    // The body as an object for reading, or none.
    static std::optional<ZVDictionary> dictionary(const std::optional<QByteArray>& body);
    // The same, keeping a body that is not a JSON object whole in rawJSONData.
    std::optional<ZVDictionary> dictionaryKeepingRaw(const std::optional<QByteArray>& body);
};

// A content that is never stored (typing, real-time positions).
class ZVStatusMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:UdfMsg", 0x10)
};

// A content of a kind this client does not know.
class ZVUnknownMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:UnknownMsg", 3)
};
