#pragma once
// The topic (tag) records of the subscription screens: the tag page's topic, the
// catalogue's categories and topics, and the user's subscribed topics. Keys equal the
// property names unless a comment says otherwise; a missing key leaves its property
// empty (empty text, 0, false).

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

// The topic of a tag page ("topic" of the tag detail reply).
struct DingYueTopicModel {
    QString ncrid;
    QString name;
    QString image;
    QString nclid;
    bool isFocus = false;
    QString countFocus;
    QString countNews;
    QString countQuestion;
    QString topic_type;
    QString product_id;

    static std::shared_ptr<DingYueTopicModel> fromJson(const QJsonObject& o);
};
using DingYueTopicModelPtr = std::shared_ptr<DingYueTopicModel>;

// One topic of the catalogue. Shared between a catalogue row and the tag page it
// opens, so a change made there shows in the row.
struct RightModel {
    QString ID;  // "id"
    QString name;
    QString image;
    QString countFocus;
    QString countNews;
    qint64 countQuestion = 0;
    bool followed = false;

    static std::shared_ptr<RightModel> fromJson(const QJsonObject& o);
};
using RightModelPtr = std::shared_ptr<RightModel>;

// One category of the catalogue with its topics.
struct LeftModel {
    QString name;
    std::vector<RightModelPtr> items;

    static std::shared_ptr<LeftModel> fromJson(const QJsonObject& o);
    static std::vector<std::shared_ptr<LeftModel>> listFromJson(const QJsonArray& a);
};
using LeftModelPtr = std::shared_ptr<LeftModel>;

// One subscribed topic ("mytopic" element).
struct MineTopicModel {
    QString ncrid;
    QString name;
    QString image;
    QString nclid;
    bool isFocus = false;
    QString countFocus;
    QString countNews;
    QString countQuestion;

    static std::shared_ptr<MineTopicModel> fromJson(const QJsonObject& o);
    static std::vector<std::shared_ptr<MineTopicModel>> listFromJson(const QJsonArray& a);
};
using MineTopicModelPtr = std::shared_ptr<MineTopicModel>;
