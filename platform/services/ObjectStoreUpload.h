#pragma once
// The cloud object store's upload client: one form upload per call, to the upload
// host of the settings (pf::Config kUpload), with the token the service handed out.
// The store answers with a dictionary ("key", "hash"); any other outcome (transport
// failure, an HTTP error, a reply that is not a JSON object) completes with nothing.
//
//   // member: std::unique_ptr<pf::ObjectStoreUploadManager> upload_;
//   upload_->putData(jpeg, "/" + QString::number(seconds), token,
//       [this](const QString& key, const std::optional<QJsonObject>& resp) {
//           if (!resp) { showError("上传失败！"); return; }
//           sendProduct(bucketDomain + "/" + key);
//       });
//
// Completions arrive on the main queue; none runs after the manager is destroyed.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace pf {

class HTTPSessionManager;

class ObjectStoreUploadManager {
public:
    using Completion = std::function<void(const QString& key, const std::optional<QJsonObject>& response)>;

    // Uploads go to `host` ("http://host:port/"), by default the settings' upload host.
    explicit ObjectStoreUploadManager(const QString& host = {});
    ~ObjectStoreUploadManager();

    // Form fields "token", "key" and the file part "file" holding `data`.
    void putData(const QByteArray& data, const QString& key, const QString& token, Completion complete);
    void cancelAll();

private:
    QString host_;
    std::shared_ptr<HTTPSessionManager> manager_;
};

}  // namespace pf
