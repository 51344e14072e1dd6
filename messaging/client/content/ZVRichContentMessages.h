#pragma once
// Cards and public-service contents: the rich content message, its record form, the
// public-service rich content (first article) and multi-article messages, the command a
// public-service menu entry sends, and the menu entry itself.

#include "messaging/client/content/ZVMessageContent.h"

#include <QList>

// A card: title, digest, picture, link.
class ZVRichContentItem {
public:
    // Exactly the values given (absent stays absent).
    static std::shared_ptr<ZVRichContentItem> messageWithTitle(const ZVText& title, const ZVText& digest,
                                                               const ZVText& imageURL, const ZVText& url,
                                                               const ZVText& extra);
    static std::shared_ptr<ZVRichContentItem> messageWithTitle(const ZVText& title, const ZVText& digest,
                                                               const ZVText& imageURL, const ZVText& extra);
    ZVText title, digest, imageURL, url, extra;
};

class ZVRichContentMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:ImgTextMsg", 3)

public:
    // Each absent argument becomes an empty text (the second form: url empty).
    static std::shared_ptr<ZVRichContentMessage> messageWithTitle(const ZVText& title, const ZVText& digest,
                                                                  const ZVText& imageURL, const ZVText& url,
                                                                  const ZVText& extra);
    static std::shared_ptr<ZVRichContentMessage> messageWithTitle(const ZVText& title, const ZVText& digest,
                                                                  const ZVText& imageURL, const ZVText& extra);
    ZVText title, digest, imageURL, url, extra;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
};

// Received only: the first article object of "articles" becomes the card.
class ZVPublicServiceRichContentMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:PSImgTxtMsg", 3)

public:
    std::shared_ptr<ZVRichContentItem> richConent;
    ZVText extra;

    void decodeWithData(const std::optional<QByteArray>& body) override;
};

// Received only: every article object, in order.
class ZVPublicServiceMultiRichContentMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:PSMultiImgTxtMsg", 3)

public:
    QList<std::shared_ptr<ZVRichContentItem>> richConents;
    ZVText extra;

    void decodeWithData(const std::optional<QByteArray>& body) override;
};

// A public-service menu entry: 0 a group of entries, 1 opens an address, 2 sends a command.
class ZVPublicServiceMenuItem {
public:
    static constexpr int kMaxDepth = 16;

    ZVText id, name, url;
    quint32 type = 0;
    QList<std::shared_ptr<ZVPublicServiceMenuItem>> subMenuItems;

    static std::shared_ptr<ZVPublicServiceMenuItem> menuItemFromJsonDic(const QJsonObject& dic);
    // Object elements in order; groups nest at most kMaxDepth deep.
    static QList<std::shared_ptr<ZVPublicServiceMenuItem>> menuItemsFromJsonArray(const QJsonArray& array);
};

// Sent only: "cmd" (always; an empty text when there is none), "data", "extra", "user".
class ZVPublicServiceCommandMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:PSCmd", 0)

public:
    static std::shared_ptr<ZVPublicServiceCommandMessage> messageWithCommand(const ZVText& command, const ZVText& data);
    // Type 2: "CLICK" with the entry's id; type 1: "VIEW" with its url; else none (logged).
    static std::shared_ptr<ZVPublicServiceCommandMessage> messageFromMenuItem(const ZVPublicServiceMenuItem& item);
    ZVText command, data, extra;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>&) override { }
};
