/*
 * Sends each upload as one multipart form POST through the object's own session manager, with the
 * token and key as fields and the data as a file part. The success and error paths both call the
 * completion with the key, passing the reply object only when the reply is a JSON object. The
 * destructor and cancelAll cancel whatever is still pending.
 */
#include "platform/services/ObjectStoreUpload.h"

#include "platform/foundation/Config.h"
#include "platform/net/HTTPSessionManager.h"

#include <QDebug>

namespace pf {

ObjectStoreUploadManager::ObjectStoreUploadManager(const QString& host)
    : host_(host.isEmpty() ? Config::shared().uploadHost() : host), manager_(HTTPSessionManager::manager())
{
    // The store answers JSON under its own label.
    manager_->setAcceptableContentTypes({"application/json", "text/json", "text/plain", "text/html"});
}

ObjectStoreUploadManager::~ObjectStoreUploadManager() { manager_->cancelAllOperations(); }

void ObjectStoreUploadManager::cancelAll() { manager_->cancelAllOperations(); }

void ObjectStoreUploadManager::putData(const QByteArray& data, const QString& key, const QString& token,
                                       Completion complete)
{
    QJsonObject fields{{"token", token}, {"key", key}};
    // Shared by both handlers, so the completion is moved once and held by whichever handler runs.
    auto done = std::make_shared<Completion>(std::move(complete));
    manager_->POST(
        QUrl(host_), fields,
        [data](MultipartFormData& form) {
            form.appendPartWithFileData(data, QStringLiteral("file"), QStringLiteral("file"),
                                        QStringLiteral("application/octet-stream"));
        },
        [done, key](const QJsonValue& reply) {
            // An empty completion leaves the reply unreported.
            if (!*done)
                return;
            if (reply.isObject())
                (*done)(key, reply.toObject());
            else
                (*done)(key, std::nullopt);
        },
        [done, key](const HTTPError& e) {
            qDebug() << "object store upload failed:" << e.message;
            if (*done)
                (*done)(key, std::nullopt);
        });
}

}  // namespace pf
