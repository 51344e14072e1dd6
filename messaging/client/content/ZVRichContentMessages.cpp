/*
 * Builds, encodes and decodes cards and public-service contents, and parses public-service menus.
 * Received article objects become ZVRichContentItem records through articleItem. Menus are read by
 * one recursive walk whose depth counter bounds the nesting. A command message is built from a
 * menu entry according to the entry's type and is only ever encoded.
 */
#include "messaging/client/content/ZVRichContentMessages.h"

#include "messaging/client/log/ZVLogger.h"

#include <QJsonArray>

namespace {

QString orEmpty(const ZVText& t) { return t.value_or(QString("")); }

// The wire keys "picurl" and "url" fill imageURL and url, and extra is always left absent.
std::shared_ptr<ZVRichContentItem> articleItem(const ZVDictionary& a)
{
    return ZVRichContentItem::messageWithTitle(
        a.stringObjectForKey(QStringLiteral("title")), a.stringObjectForKey(QStringLiteral("digest")),
        a.stringObjectForKey(QStringLiteral("picurl")), a.stringObjectForKey(QStringLiteral("url")), std::nullopt);
}

// depth 0 is the top array. Levels 0 to kMaxDepth are parsed, so with kMaxDepth 16 an entry at
// level 16 still appears, but its children, at level 17, come back empty.
QList<std::shared_ptr<ZVPublicServiceMenuItem>> menuItems(const QJsonArray& array, int depth)
{
    QList<std::shared_ptr<ZVPublicServiceMenuItem>> out;
    if (depth > ZVPublicServiceMenuItem::kMaxDepth)
        return out;
    for (const QJsonValue& v : array) {
        const auto d = ZVDictionary::initWithDictionary(v);
        // Non-object elements are skipped without leaving a gap, so the output can be shorter than
        // the array.
        if (!d)
            continue;
        auto item = std::make_shared<ZVPublicServiceMenuItem>();
        item->id = d->stringObjectForKey(QStringLiteral("id"));
        item->name = d->stringObjectForKey(QStringLiteral("name"));
        item->url = d->stringObjectForKey(QStringLiteral("url"));
        item->type = quint32(d->integerOrNumericTextForKey(QStringLiteral("type")).value_or(0));
        // Only a group (type 0) reads "children"; a missing "type" also reads 0. A "children"
        // value that is not an array gives an empty array, hence no sub-entries.
        if (item->type == 0)
            item->subMenuItems = menuItems(d->objectForKey(QStringLiteral("children")).toArray(), depth + 1);
        out << item;
    }
    return out;
}

}  // namespace

// ---- card record ----

std::shared_ptr<ZVRichContentItem> ZVRichContentItem::messageWithTitle(const ZVText& title, const ZVText& digest,
                                                                       const ZVText& imageURL, const ZVText& url,
                                                                       const ZVText& extra)
{
    auto i = std::make_shared<ZVRichContentItem>();
    i->title = title;
    i->digest = digest;
    i->imageURL = imageURL;
    i->url = url;
    i->extra = extra;
    return i;
}

std::shared_ptr<ZVRichContentItem> ZVRichContentItem::messageWithTitle(const ZVText& title, const ZVText& digest,
                                                                       const ZVText& imageURL, const ZVText& extra)
{
    // The four-argument form leaves url absent, unlike the message form below, which makes it
    // empty.
    return messageWithTitle(title, digest, imageURL, std::nullopt, extra);
}

// ---- rich content ----

std::shared_ptr<ZVRichContentMessage> ZVRichContentMessage::messageWithTitle(const ZVText& title, const ZVText& digest,
                                                                             const ZVText& imageURL, const ZVText& url,
                                                                             const ZVText& extra)
{
    auto m = std::make_shared<ZVRichContentMessage>();
    m->title = orEmpty(title);
    m->digest = orEmpty(digest);
    m->imageURL = orEmpty(imageURL);
    m->url = orEmpty(url);
    m->extra = orEmpty(extra);
    return m;
}

std::shared_ptr<ZVRichContentMessage> ZVRichContentMessage::messageWithTitle(const ZVText& title, const ZVText& digest,
                                                                             const ZVText& imageURL,
                                                                             const ZVText& extra)
{
    // url becomes an empty text, not absent.
    return messageWithTitle(title, digest, imageURL, QString(""), extra);
}

std::optional<QByteArray> ZVRichContentMessage::encode() const
{
    QJsonObject body;
    // The wire keys differ from the members: imageURL goes out as "imageUri" and digest as
    // "content"; decode reads the same names.
    putText(body, "imageUri", imageURL);
    putText(body, "extra", extra);
    putText(body, "content", digest);
    putText(body, "title", title);
    putText(body, "url", url);
    putSender(body);
    return toData(body);
}

void ZVRichContentMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionary(body);
    if (!d)
        return;
    imageURL = d->stringObjectForKey(QStringLiteral("imageUri"));
    title = d->stringObjectForKey(QStringLiteral("title"));
    extra = d->stringObjectForKey(QStringLiteral("extra"));
    digest = d->stringObjectForKey(QStringLiteral("content"));
    url = d->stringObjectForKey(QStringLiteral("url"));
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}

// ---- public service ----

void ZVPublicServiceRichContentMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionary(body);
    if (!d)
        return;
    extra = d->stringObjectForKey(QStringLiteral("extra"));
    // Non-object entries before the first article object are passed over; with no article object,
    // richConent keeps its earlier value. This content reads no "user".
    for (const QJsonValue& v : d->objectForKey(QStringLiteral("articles")).toArray()) {
        if (const auto a = ZVDictionary::initWithDictionary(v)) {
            richConent = articleItem(*a);
            break;
        }
    }
}

void ZVPublicServiceMultiRichContentMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionary(body);
    if (!d)
        return;
    // The list is built locally and then assigned, so each decode replaces the previous articles
    // instead of adding to them.
    QList<std::shared_ptr<ZVRichContentItem>> items;
    for (const QJsonValue& v : d->objectForKey(QStringLiteral("articles")).toArray())
        if (const auto a = ZVDictionary::initWithDictionary(v))
            items << articleItem(*a);
    richConents = items;
    extra = d->stringObjectForKey(QStringLiteral("extra"));
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}

std::shared_ptr<ZVPublicServiceMenuItem> ZVPublicServiceMenuItem::menuItemFromJsonDic(const QJsonObject& dic)
{
    // The object is wrapped in a one-element array at depth 0 so it goes through the same walk and
    // depth limit as a full menu.
    const auto items = menuItems(QJsonArray{dic}, 0);
    return items.isEmpty() ? nullptr : items.first();
}

QList<std::shared_ptr<ZVPublicServiceMenuItem>> ZVPublicServiceMenuItem::menuItemsFromJsonArray(const QJsonArray& array)
{
    return menuItems(array, 0);
}

std::shared_ptr<ZVPublicServiceCommandMessage> ZVPublicServiceCommandMessage::messageWithCommand(const ZVText& command,
                                                                                                 const ZVText& data)
{
    auto m = std::make_shared<ZVPublicServiceCommandMessage>();
    m->command = command;
    m->data = data;
    return m;
}

std::shared_ptr<ZVPublicServiceCommandMessage>
ZVPublicServiceCommandMessage::messageFromMenuItem(const ZVPublicServiceMenuItem& item)
{
    if (item.type == 2)
        return messageWithCommand(QStringLiteral("CLICK"), item.id);
    if (item.type == 1)
        return messageWithCommand(QStringLiteral("VIEW"), item.url);
    // Any entry type other than 1 or 2, groups included, is logged at level 6 and produces no
    // message.
    ZVLogger::sharedLogger().log(QStringLiteral("fata error, this type message should not send"), 6, false);
    return nullptr;
}

std::optional<QByteArray> ZVPublicServiceCommandMessage::encode() const
{
    QJsonObject body;
    // "cmd" is inserted directly rather than through putText, so the key is present even with no
    // command.
    body.insert(QLatin1String("cmd"), command.value_or(QString("")));
    putText(body, "data", data);
    putText(body, "extra", extra);
    putSender(body);
    return toData(body);
}
