#pragma once
// One friend of the friend-list reply ("id" goes to ID), and the hand-over of what the
// app receives of people to the chat kit.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>

class ChatViewsKit;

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

namespace chat {

// A person's name and portrait as the app just received them (a friend list, a search, a
// home page) in answer to a request sent at `askedAtMs` (pf::Clock::nowMs(); -1: now): the
// kit shows them from now on, in its lists and bubbles too, unless it learned the person
// anew since. Nothing for an answer without a user id.
void tellKit(ChatViewsKit& kit, const QString& userId, const QString& name, const QString& portrait,
             long long askedAtMs = -1);
void tellKit(ChatViewsKit& kit, const QList<std::shared_ptr<UserInfoModel>>& friends, long long askedAtMs = -1);

}  // namespace chat
