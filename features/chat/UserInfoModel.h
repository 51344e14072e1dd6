#pragma once
// One friend of the friend-list reply ("id" goes to ID).

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>

class UserInfoModel {
public:
    // None when `value` is not an object.
    static std::shared_ptr<UserInfoModel> fromJson(const QJsonValue& value);
    // The objects of the reply's "result"; an absent or wrong-typed "result" is empty.
    static QList<std::shared_ptr<UserInfoModel>> listFromReply(const QJsonValue& reply);

    bool status = false;
    QString ID;
    QString mobile;
    QString username;
    QString portrait;
    QString fristLetter;  // the friends list's group letter
};
