#pragma once
// The navigation answer: which messaging and upload servers to use and which optional
// features are on. Parsed from the answer's XML; never fails (a bad answer gives a
// record with isSuccess() false).

#include <QJsonArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class ZVNaviDataInfo {
public:
    static std::shared_ptr<ZVNaviDataInfo> decodeWithXmlString(const QString& xml);
    // Fill the location and VoIP fields from the JSON texts of the answer.
    static void parserLocation(const QString& json, ZVNaviDataInfo& info);
    static void parserVoIPConfig(const QString& json, ZVNaviDataInfo& info);

    bool isSuccess = false;
    qint64 responseCode = 0;
    QString server;  // "host:port"
    QString uploadServer;
    QString voipServer;
    std::optional<QJsonArray> voipCallInfoList;
    bool isOpenLocation = true;
    QList<qint64> locationSupportConversationTypes;
    qint64 locationMaxParticipant = 0;
    qint64 locationRefreshInterval = 0;
    qint64 locationDistanceFilter = 0;
    bool uploadErrorLog = false;
    bool uploadAllLog = false;
    bool isPublicServiceEnabled = true;

    // 0: neither flag; 1: errors; 2: both; other values leave them.
    void applyMonitor(qint64 monitor);
};
