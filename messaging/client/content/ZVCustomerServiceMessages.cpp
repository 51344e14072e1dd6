#include "messaging/client/content/ZVCustomerServiceMessages.h"

#include "messaging/client/log/ZVLogger.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The body as an object, or none after the class's log line.
std::optional<ZVDictionary> parsedOrLogged(const std::optional<QByteArray>& body, const char* cls)
{
    // Dereferences body without checking, so each caller returns on an absent body first.
    auto d = ZVDictionary::fromData(*body);
    if (!d)
        zvLog(QStringLiteral("ERROR: %1 JSON is nil!!").arg(QLatin1String(cls)), 6);
    return d;
}

// Integers and booleans from numbers, true/false or numeric texts.
qint32 integer(const ZVDictionary& d, const char* key)
{
    // Absent or unreadable gives 0; the value is cast down to 32 bits.
    return qint32(d.integerOrNumericTextForKey(QLatin1String(key)).value_or(0));
}

ZVText text(const ZVDictionary& d, const char* key) { return d.strictStringForKey(QLatin1String(key)); }

// Only absent texts are skipped; an empty but present text is still written.
void put(QJsonObject& o, const char* key, const ZVText& v)
{
    if (v)
        o.insert(QLatin1String(key), *v);
}

}  // namespace

QByteArray ZVCustomerServiceInfo::encode() const
{
    // The visitor's fields are split across three nested objects by kind: person, contact and
    // request.
    QJsonObject userInfo, contactInfo, requestInfo;
    put(userInfo, "userId", userId);
    put(userInfo, "nickName", nickName);
    put(userInfo, "loginName", loginName);
    put(userInfo, "name", name);
    put(userInfo, "grade", grade);
    put(userInfo, "gender", gender);
    put(userInfo, "birthday", birthday);
    put(userInfo, "age", age);
    put(userInfo, "profession", profession);
    put(userInfo, "portraitUrl", portraitUrl);
    put(userInfo, "province", province);
    put(userInfo, "city", city);
    put(userInfo, "memo", memo);
    put(contactInfo, "mobileNo", mobileNo);
    put(contactInfo, "email", email);
    put(contactInfo, "address", address);
    put(contactInfo, "QQ", QQ);
    put(contactInfo, "weibo", weibo);
    put(contactInfo, "weixin", weixin);
    put(requestInfo, "page", page);
    put(requestInfo, "referrer", referrer);
    put(requestInfo, "enterUrl", enterUrl);
    put(requestInfo, "skillId", skillId);
    // Written whenever set, so an empty list still goes out as an empty array.
    if (listUrl)
        requestInfo.insert(QLatin1String("listUrl"), QJsonArray::fromStringList(*listUrl));
    put(requestInfo, "define", define);
    QJsonObject body;
    if (!userInfo.isEmpty())
        body.insert(QLatin1String("userInfo"), userInfo);
    body.insert(QLatin1String("contactInfo"), contactInfo);
    body.insert(QLatin1String("requestInfo"), requestInfo);
    // Serialised here directly as compact JSON rather than through toData.
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> ZVCSHandShakeMessage::encode() const
{
    // Without a visitor record there is no body.
    if (!info)
        return std::nullopt;
    return info->encode();
}

void ZVCSHandShakeResponseMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    if (!body)
        return;
    // Cleared before parsing, so even an unparsable body leaves no groups; the other fields keep
    // their earlier values.
    groupList.clear();
    const auto d = parsedOrLogged(body, "ZVCSHandShakeResponseMessage");
    if (!d)
        return;
    code = integer(*d, "status");
    msg = text(*d, "msg");
    // A status of 0 stops after code and msg: for {"status":0,"msg":"busy"} nothing under "data"
    // is read and the group list stays empty.
    if (code == 0)
        return;
    const auto data = ZVDictionary::initWithDictionary(d->objectForKey(QStringLiteral("data")));
    if (!data)
        return;
    cid = text(*data, "sid");
    uid = text(*data, "uid");
    pid = text(*data, "pid");
    companyName = text(*data, "companyName");
    // Flags come from integers, so any non-zero number or numeric text is true.
    isBlack = integer(*data, "isblack") != 0;
    type = integer(*data, "serviceType");
    robotName = text(*data, "robotName");
    robotLogo = text(*data, "robotIcon");
    robotHelloWord = text(*data, "robotWelcome");
    requiredChangMode = integer(*data, "notAutoCha") != 0;
    robotSessionNoEva = integer(*data, "robotSessionNoEva") != 0;
    humanSessionNoEva = integer(*data, "humanSessionNoEva") != 0;
    for (const QJsonValue& v : data->objectForKey(QStringLiteral("groups")).toArray()) {
        const auto g = ZVDictionary::initWithDictionary(v);
        // Entries that are not objects are skipped without failing the rest.
        if (!g)
            continue;
        groupList << ZVCustomerServiceGroupItem{text(*g, "id"), text(*g, "name"), integer(*g, "online") != 0};
    }
    QList<ZVEvaluateItem> items;
    for (const QJsonValue& v : data->objectForKey(QStringLiteral("evaluateList")).toArray()) {
        const auto e = ZVDictionary::initWithDictionary(v);
        if (!e)
            continue;
        items << ZVEvaluateItem{text(*e, "description"), integer(*e, "value")};
    }
    // Built locally and assigned at the end, so the earlier list is kept when "data" is missing or
    // not an object.
    humanEvaluationItems = items;
}

void ZVCSTerminateMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    if (!body)
        return;
    const auto d = parsedOrLogged(body, "ZVCSTerminateMessage");
    if (!d)
        return;
    code = integer(*d, "code");
    msg = text(*d, "msg");
    cid = text(*d, "cid");
    // Falls back to "sid" when "cid" is absent or not a text.
    if (!cid)
        cid = text(*d, "sid");
}

void ZVCSUpdateMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    if (!body)
        return;
    const auto d = parsedOrLogged(body, "ZVCSUpdateMessage");
    if (!d)
        return;
    cid = text(*d, "sid");
    serviceStatus = integer(*d, "serviceStatus");
}

std::optional<QByteArray> ZVCSEvaluateMessage::encode() const
{
    QJsonObject body;
    put(body, "uid", uid);
    put(body, "sid", cid);
    put(body, "pid", pid);
    // Always sent: "source" as a number, "suggest" as an empty string when absent, "isresolve" as
    // 1 or 0, and "type" as decimal text, 3 going out as "3".
    body.insert(QLatin1String("source"), source);
    body.insert(QLatin1String("suggest"), suggest.value_or(QString("")));
    body.insert(QLatin1String("isresolve"), isRobotResolved ? 1 : 0);
    body.insert(QLatin1String("type"), QString::number(type));
    return toData(body);
}

std::optional<QByteArray> ZVCSChangeModeMessage::encode() const
{
    QJsonObject body;
    put(body, "uid", uid);
    put(body, "sid", cid);
    put(body, "pid", pid);
    put(body, "groupid", groupid);
    return toData(body);
}

std::optional<QByteArray> ZVCSSuspendMessage::encode() const
{
    QJsonObject body;
    put(body, "uid", uid);
    put(body, "sid", cid);
    put(body, "pid", pid);
    return toData(body);
}

void ZVCSChangeModeResponseMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    if (!body)
        return;
    const auto d = parsedOrLogged(body, "ZVCSChangeModeResponseMessage");
    if (!d)
        return;
    // A non-zero code is the success path: result takes "status" from "data", or 0 when there is
    // no "data" object; a code of 0 sets result to 2 and keeps "msg" as errMsg.
    if (integer(*d, "code") != 0) {
        const auto data = ZVDictionary::initWithDictionary(d->objectForKey(QStringLiteral("data")));
        result = data ? integer(*data, "status") : 0;
    } else {
        result = 2;
        errMsg = text(*d, "msg");
    }
}

void ZVCSPullEvaluateMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    if (!body)
        return;
    const auto d = parsedOrLogged(body, "ZVCSPullEvaluateMessage");
    if (!d)
        return;
    // The evaluation request's id comes from "msgId".
    evaluateId = text(*d, "msgId");
}
