#pragma once
// One phone contact matched against the service's users, and one letter's section.

#include "platform/media/Contacts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class MobilePeopleModel {
public:
    QString tel;
    QString phonename;  // the screen puts `tel` here when the reply has no name
    QString phonenamePinyin;
    QString searchKey;
    QString uid;
    QString vlname;
    QString isfriend;  // "0" nobody registered, "1" registered, "2" a friend already
    QString image;
    QString fristLetter;  // set while grouping: A to Z or "#"
    // An invitation sent from this row: a redrawn row keeps offering none.
    bool invited = false;
    // A friend request sent to this user from the row: the same.
    bool requested = false;

    // Text and number values are read; a value of another type reads as absent.
    static MobilePeopleModel fromJson(const QJsonObject& o);
    // The reply's "info": an error (nullopt) when it is absent or not an array of objects.
    static std::optional<QList<std::shared_ptr<MobilePeopleModel>>> listFromReply(const QJsonObject& reply);
};

class MobilePeopleGroupModel {
public:
    QString groupName;
    QList<std::shared_ptr<MobilePeopleModel>> peoples;
};

// The request's "list": one {"name", "tel"} per number of each person, in order; the
// name is the composite name, else first and last name joined; numbers as digits only.
QJsonArray contactEntries(const std::vector<pf::ContactPerson>& people);

// Sections by initial: letters in order, "#" last; a missing name becomes the number.
QList<std::shared_ptr<MobilePeopleGroupModel>> sortPeople(const QList<std::shared_ptr<MobilePeopleModel>>& people);
