/*
 * Implements the client's user, group, discussion and public service records, chiefly the JSON
 * text form of ZVUserData. Each nested part of the user data (personal, account, contact, client)
 * is described once as a table that maps a JSON key to a ZVText member. writePart and readPart
 * walk the same table, so a field added to a table is both written and read. ZVGroup archives its
 * three texts through the shared coder helpers. ZVPublicServiceProfile fills itself from a JSON
 * text, taking its flags as either strings or booleans.
 */
#include "messaging/client/records/ZVRecords.h"

#include "messaging/client/base/CoderText.h"
#include "messaging/client/base/TextReading.h"
#include "messaging/client/content/ZVDictionary.h"
#include "messaging/client/log/ZVLogger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

// These keys are the JSON names used both when writing and when reading, so renaming one changes
// both directions.
const ZVTextFields<ZVPersonalInfo> kPersonal = {
    {"realName", &ZVPersonalInfo::realName}, {"sex", &ZVPersonalInfo::sex},
    {"birthday", &ZVPersonalInfo::birthday}, {"age", &ZVPersonalInfo::age},
    {"job", &ZVPersonalInfo::job},           {"portraitUri", &ZVPersonalInfo::portraitUri},
    {"comment", &ZVPersonalInfo::comment}};
const ZVTextFields<ZVAccountInfo> kAccount = {{"userName", &ZVAccountInfo::userName},
                                              {"nickName", &ZVAccountInfo::nickName},
                                              {"appUserId", &ZVAccountInfo::appUserId}};
const ZVTextFields<ZVContactInfo> kContactInfoFields = {
    {"tel", &ZVContactInfo::tel}, {"email", &ZVContactInfo::email}, {"address", &ZVContactInfo::address},
    {"qq", &ZVContactInfo::qq},   {"weiBo", &ZVContactInfo::weiBo}, {"weiXin", &ZVContactInfo::weiXin}};
const ZVTextFields<ZVClientInfo> kClient = {{"network", &ZVClientInfo::network},
                                            {"carrier", &ZVClientInfo::carrier},
                                            {"systemVersion", &ZVClientInfo::systemVersion},
                                            {"os", &ZVClientInfo::os},
                                            {"device", &ZVClientInfo::device},
                                            {"mobilePhoneManufacturers", &ZVClientInfo::mobilePhoneManufacturers}};

// A null part writes no key; a part whose texts are all none writes an empty object.
template <class Part>
void writePart(QJsonObject& body, const char* key, const std::shared_ptr<Part>& part, ZVTextFields<Part> fields)
{
    if (!part)
        return;
    QJsonObject o;
    for (const auto& [name, member] : fields)
        if (const ZVText& v = (*part).*member)
            o.insert(QLatin1String(name), *v);
    body.insert(QLatin1String(key), o);
}

template <class Part>
std::shared_ptr<Part> readPart(const QJsonObject& body, const char* key, ZVTextFields<Part> fields)
{
    // When this yields nothing, the part stays null.
    const auto d = ZVDictionary::initWithDictionary(body.value(QLatin1String(key)));
    if (!d)
        return nullptr;
    auto part = std::make_shared<Part>();
    for (const auto& [name, member] : fields)
        (*part).*member = d->strictStringForKey(QLatin1String(name));
    return part;
}

}  // namespace

ZVGroup::ZVGroup(ZVText id, ZVText name, ZVText portrait)
    : groupId(std::move(id)), groupName(std::move(name)), portraitUri(std::move(portrait))
{ }

bool ZVGroup::isEqual(const ZVGroup& other) const
{
    // An id is required, so two groups without an id, or a group without one compared with itself,
    // are never equal.
    return groupId && groupId == other.groupId && groupName == other.groupName && portraitUri == other.portraitUri;
}

void ZVGroup::encodeWithCoder(pf::Coder& coder) const
{
    zvEncodeText(coder, groupId, "groupId");
    zvEncodeText(coder, groupName, "groupName");
    zvEncodeText(coder, portraitUri, "portraitUri");
}

void ZVGroup::initWithCoder(const pf::Coder& coder)
{
    groupId = zvDecodeText(coder, "groupId");
    groupName = zvDecodeText(coder, "groupName");
    portraitUri = zvDecodeText(coder, "portraitUri");
}

ZVDiscussion::ZVDiscussion(ZVText id, ZVText name, ZVText creator, qint32 type, QStringList members, qint32 invite,
                           qint32 notification)
    : discussionId(std::move(id)),
      discussionName(std::move(name)),
      creatorId(std::move(creator)),
      memberIdList(std::move(members)),
      conversationType(type),
      inviteStatus(invite),
      pushMessageNotificationStatus(notification)
{ }

QString ZVUserData::encode() const
{
    QJsonObject body;
    writePart(body, "personalInfo", personalInfo, kPersonal);
    writePart(body, "accountInfo", accountInfo, kAccount);
    writePart(body, "contactInfo", contactInfo, kContactInfoFields);
    writePart(body, "clientInfo", clientInfo, kClient);
    // Top-level texts are written only when present.
    if (appVersion)
        body.insert(QLatin1String("appVersion"), *appVersion);
    if (extra)
        body.insert(QLatin1String("extra"), *extra);
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

bool ZVUserData::isUserDataText(const ZVText& text)
{
    // None gives false; otherwise the result is whether fromData can parse the text.
    return text && ZVDictionary::fromData(text->toUtf8()).has_value();
}

// Always returns an object, never null: none or unparsable text gives an empty ZVUserData, so
// callers that need to tell failure apart check isUserDataText first.
std::shared_ptr<ZVUserData> ZVUserData::decodeWithJsonString(const ZVText& text)
{
    auto data = std::make_shared<ZVUserData>();
    if (!text)
        return data;
    const auto d = ZVDictionary::fromData(text->toUtf8());
    if (!d)
        return data;
    data->personalInfo = readPart(d->object(), "personalInfo", kPersonal);
    data->accountInfo = readPart(d->object(), "accountInfo", kAccount);
    data->contactInfo = readPart(d->object(), "contactInfo", kContactInfoFields);
    data->clientInfo = readPart(d->object(), "clientInfo", kClient);
    data->appVersion = d->strictStringForKey(QStringLiteral("appVersion"));
    data->extra = d->strictStringForKey(QStringLiteral("extra"));
    return data;
}

QString ZVDetailUserInfo::jsonString() const
{
    QJsonObject body;
    // A none name is written as "".
    body.insert(QLatin1String("name"), storedName().value_or(QString()));
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void ZVPublicServiceProfile::initContent(const ZVText& text)
{
    // None text and unparsable text both return early and leave every field as it was; only the
    // unparsable case logs, at level 6.
    if (!text)
        return;
    const auto d = ZVDictionary::fromData(text->toUtf8());
    if (!d) {
        ZVLogger::sharedLogger().log(QStringLiteral("ERROR: ZVPublicServiceProfile JSON is nil!!"), 6, false);
        return;
    }
    introduction = d->stringObjectForKey(QStringLiteral("introduction"));
    auto truth = [&](const char* key) {
        const QJsonValue v = d->objectForKey(QLatin1String(key));
        // A string value goes through zvtext::boolOf, any other value through boolForKey.
        return v.isString() ? zvtext::boolOf(v.toString()) : d->boolForKey(QLatin1String(key));
    };
    followed = truth("follow");
    global = truth("isGlobal");
    const QJsonArray items = d->objectForKey(QStringLiteral("menu")).toArray();
    // toArray gives an empty array for a missing or non-array "menu", and an empty array leaves
    // menu as it was rather than clearing it.
    if (!items.isEmpty()) {
        menu = std::make_shared<ZVPublicServiceMenu>();
        menu->menuItems = ZVPublicServiceMenuItem::menuItemsFromJsonArray(items);
    }
}
