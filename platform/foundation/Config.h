#pragma once
// Hosts and keys of the outside services, read from config/farmlink.json (or the
// file named by $FARMLINK_CONFIG). Hosts default to the local sandbox on 127.0.0.1;
// keys have no built-in values (an absent key reads as empty).
//
// File shape:
//   { "hosts": { "mainApi": "http://127.0.0.1:18080/", "price": ..., "upload": ...,
//                "navigation": ..., "seeds": ..., "appStore": ..., "logFeedback": ... },
//     "keys":  { "shareAppKey": ..., "wechatAppId": ..., ... } }

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <mutex>

namespace pf {

class Config {
public:
    // Host names.
    static constexpr const char* kMainApi = "mainApi";          // index.php?app=wap&mod=..&act=..
    static constexpr const char* kPrice = "price";              // index.php/Jk/<action>
    static constexpr const char* kUpload = "upload";            // cloud object-store uploads
    static constexpr const char* kNavigation = "navigation";    // messaging navigation request
    static constexpr const char* kSeeds = "seeds";              // the variety finder's host: think1/index.php
    static constexpr const char* kAppStore = "appStore";        // the store version lookup: lookup?id=
    static constexpr const char* kLogFeedback = "logFeedback";  // messaging engine log upload (root path)
    static constexpr const char* kCompanyPage = "companyPage";  // the service's web pages (user profiles)
    // Key names.
    static constexpr const char* kShareAppKey = "shareAppKey";
    static constexpr const char* kWechatAppId = "wechatAppId";
    static constexpr const char* kWechatAppSecret = "wechatAppSecret";
    static constexpr const char* kQQAppId = "qqAppId";
    static constexpr const char* kRedirectUrl = "redirectUrl";
    static constexpr const char* kMessagingAppKey = "messagingAppKey";
    static constexpr const char* kAppStoreId = "appStoreId";    // the app's id in the store lookup
    static constexpr const char* kAlmanacPage = "almanacPage";  // address of the outside almanac page

    // The process-wide settings, loaded on first use.
    static Config& shared();

    // Loads `path` over the defaults. Missing or malformed file: defaults (with a warning).
    explicit Config(const QString& path = {});
    // Reads the file again (FARMLINK_CONFIG or the found config/farmlink.json).
    void reload();
    // The file that was read, empty when none.
    QString loadedPath() const;

    // A host's base address, always ending in "/" (e.g. "http://127.0.0.1:18080/").
    QString host(const QString& name) const;
    QString key(const QString& name) const;
    // In-memory overrides (tests point hosts at a fake server).
    void setHost(const QString& name, const QString& baseUrl);
    void setKey(const QString& name, const QString& value);

    QString mainApiHost() const { return host(kMainApi); }
    QString priceHost() const { return host(kPrice); }
    QString uploadHost() const { return host(kUpload); }
    QString navigationHost() const { return host(kNavigation); }
    QString seedsHost() const { return host(kSeeds); }
    // The stand-in device (position, city, camera, location permission): the file's
    // "device" object, empty when there is none.
    QJsonObject device() const;
    void setDevice(const QJsonObject& device);
    QString appStoreHost() const { return host(kAppStore); }

    // Where the settings file is looked for: $FARMLINK_CONFIG, else config/farmlink.json
    // in the working folder or a parent of the executable's folder, else $FARMLINK_SOURCE_DIR.
    static QString locateConfigFile();

private:
    void loadFile(const QString& path);

    mutable std::mutex mutex_;
    QString path_;
    QJsonObject hosts_;
    QJsonObject keys_;
    QJsonObject device_;
};

}  // namespace pf
