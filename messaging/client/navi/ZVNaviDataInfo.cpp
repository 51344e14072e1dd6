/*
 * Reads the navigation answer into a record by one of three paths. A well-formed <navi> document
 * is read through xmldict, and a well-formed <error> document only for its code. When the text is
 * not XML at all, the whitespace-stripped text is scanned with regular expressions that cut values
 * out by the tags' lengths. The location and VoIP elements hold JSON that parserLocation and
 * parserVoIPConfig read into the same record.
 */
#include "messaging/client/navi/ZVNaviDataInfo.h"

#include "messaging/client/base/TextReading.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/navi/XmlDictionary.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// An element met twice is a list, whose toMap is empty, so its text reads as empty.
QString textOf(const QVariant& element) { return element.toMap().value(QStringLiteral("text")).toString(); }

// The first match of `pattern` in `text`, or empty.
QString firstMatch(const QString& text, const QString& pattern)
{
    const QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(text);
    // The whole match is returned, tags included; callers cut the tags off by their lengths.
    return m.hasMatch() ? m.captured(0) : QString();
}

}  // namespace

void ZVNaviDataInfo::applyMonitor(qint64 monitor)
{
    if (monitor == 0) {
        uploadErrorLog = false;
        uploadAllLog = false;
    } else if (monitor == 1) {
        uploadErrorLog = true;
        uploadAllLog = false;
    } else if (monitor == 2) {
        uploadErrorLog = true;
        uploadAllLog = true;
    }
}

void ZVNaviDataInfo::parserLocation(const QString& json, ZVNaviDataInfo& info)
{
    // Bad JSON or no configure key leaves every field as it was, with isOpenLocation staying true
    // by default.
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    if (!o.contains(QLatin1String("configure")))
        return;
    // A configure value that is not a number reads as 0 and turns location off.
    info.isOpenLocation = o.value(QLatin1String("configure")).toInteger() > 0;
    if (!info.isOpenLocation)
        return;
    // Absent keys keep earlier values; list entries that are not numbers are skipped.
    if (o.contains(QLatin1String("conversationTypes"))) {
        info.locationSupportConversationTypes.clear();
        for (const QJsonValue& v : o.value(QLatin1String("conversationTypes")).toArray())
            if (v.isDouble())
                info.locationSupportConversationTypes << v.toInteger();
    }
    if (o.contains(QLatin1String("distanceFilter")))
        info.locationDistanceFilter = o.value(QLatin1String("distanceFilter")).toInteger();
    if (o.contains(QLatin1String("maxParticipant")))
        info.locationMaxParticipant = o.value(QLatin1String("maxParticipant")).toInteger();
    if (o.contains(QLatin1String("refreshInterval")))
        info.locationRefreshInterval = o.value(QLatin1String("refreshInterval")).toInteger();
}

void ZVNaviDataInfo::parserVoIPConfig(const QString& json, ZVNaviDataInfo& info)
{
    // Bad JSON gives an empty object, whose strategy reads as 0, and the list is reset; only
    // strategy 1 with an array keeps it.
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    const QJsonValue engines = o.value(QLatin1String("callEngine"));
    if (o.value(QLatin1String("strategy")).toInteger() == 1 && engines.isArray())
        info.voipCallInfoList = engines.toArray();
    else
        info.voipCallInfoList.reset();
}

std::shared_ptr<ZVNaviDataInfo> ZVNaviDataInfo::decodeWithXmlString(const QString& xml)
{
    auto info = std::make_shared<ZVNaviDataInfo>();
    ZVNaviDataInfo& r = *info;
    const auto dict = xmldict::parse(xml);
    QString logged = xml;
    if (dict && dict->contains(QStringLiteral("navi"))) {
        const QVariantMap navi = dict->value(QStringLiteral("navi")).toMap();
        // Success needs both uploadServer and server present; an empty element still counts as
        // present.
        r.isSuccess = true;
        if (navi.contains(QStringLiteral("uploadServer")))
            r.uploadServer = textOf(navi.value(QStringLiteral("uploadServer")));
        else
            r.isSuccess = false;
        if (navi.contains(QStringLiteral("voipCallInfo")))
            parserVoIPConfig(textOf(navi.value(QStringLiteral("voipCallInfo"))), r);
        else
            r.voipCallInfoList.reset();
        if (navi.contains(QStringLiteral("server")))
            r.server = textOf(navi.value(QStringLiteral("server")));
        else
            r.isSuccess = false;
        if (navi.contains(QStringLiteral("code")))
            r.responseCode = zvtext::integerOf(textOf(navi.value(QStringLiteral("code"))));
        if (navi.contains(QStringLiteral("location")))
            parserLocation(textOf(navi.value(QStringLiteral("location"))), r);
        if (navi.contains(QStringLiteral("monitor")))
            r.applyMonitor(zvtext::integerOf(textOf(navi.value(QStringLiteral("monitor")))));
        if (navi.contains(QStringLiteral("openMp")))
            r.isPublicServiceEnabled = zvtext::integerOf(textOf(navi.value(QStringLiteral("openMp")))) != 0;
    } else if (dict && dict->contains(QStringLiteral("error"))) {
        const QVariantMap error = dict->value(QStringLiteral("error")).toMap();
        if (error.contains(QStringLiteral("code")))
            r.responseCode = zvtext::integerOf(textOf(error.value(QStringLiteral("code"))));
    } else if (!dict) {
        // Not XML: look for the elements in the raw text.
        QString t = xml;
        // Whitespace inside values is removed too.
        t.remove(QRegularExpression(QStringLiteral("[ \\t\\r\\n]")));
        logged = t;
        if (t.contains(QLatin1String("<code>200</code>"))) {
            const QString octet = QStringLiteral("([01]?\\d\\d?|2[0-4]\\d|25[0-5])");
            const QString server = firstMatch(t, QStringLiteral("<server>(%1\\.){3}%1:\\d+</server>").arg(octet));
            if (server.size() < 18)
                return info;
            r.server = server.mid(8, server.size() - 17);
            // The tags take 14 and 15 characters. The server is already set, so an answer that
            // stops here has a server but isSuccess false.
            const QString upload = firstMatch(t, QStringLiteral("<uploadServer>.*?</uploadServer>"));
            if (upload.size() < 30)
                return info;
            r.uploadServer = upload.mid(14, upload.size() - 29);
            r.responseCode = 200;
            r.isSuccess = true;
            const QString location = firstMatch(t, QStringLiteral("<location>\\{.*?\\}</location>"));
            // Only &quot; is unescaped; the tags take 10 and 11 characters.
            if (location.size() > 21)
                parserLocation(
                    location.mid(10, location.size() - 21).replace(QLatin1String("&quot;"), QLatin1String("\"")), r);
            const QString voip = firstMatch(t, QStringLiteral("<voipCallInfo>\\{.*?\\}</voipCallInfo>"));
            if (voip.size() > 29)
                parserVoIPConfig(voip.mid(14, voip.size() - 29).replace(QLatin1String("&quot;"), QLatin1String("\"")),
                                 r);
            const QString monitor = firstMatch(t, QStringLiteral("<monitor>.*?</monitor>"));
            // The tags take 9 and 10 characters; at least one character between them is needed.
            if (monitor.size() > 19)
                r.applyMonitor(zvtext::integerOf(monitor.mid(9, monitor.size() - 19)));
            const QString openMp = firstMatch(t, QStringLiteral("<openMp>.*?</openMp>"));
            if (openMp.size() > 17)
                r.isPublicServiceEnabled = zvtext::integerOf(openMp.mid(8, openMp.size() - 17)) != 0;
        }
    }
    // Logs the raw answer, or the stripped text on the fallback path, whenever no server was
    // found, even when isSuccess is true.
    if (r.server.isEmpty())
        ZVLogger::sharedLogger().log(QStringLiteral("failed decode navi with xml : %1").arg(logged), 6, true);
    return info;
}
