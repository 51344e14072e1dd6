#pragma once
// One tag offered to a new user: an entry of the "topiclist" reply.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

class PublishFlagModel {
public:
    QString tid;
    QString tname;
    QString timage;  // picture address

    static std::shared_ptr<PublishFlagModel> fromJson(const QJsonObject& o);
    // Entries that are not objects are skipped.
    static std::vector<std::shared_ptr<PublishFlagModel>> listFromJson(const QJsonArray& a);
};

using PublishFlagModelPtr = std::shared_ptr<PublishFlagModel>;
