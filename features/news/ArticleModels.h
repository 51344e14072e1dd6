#pragma once
// The records of an article reply ("newsdetailjk"): the article ("meta"), the users who
// liked it ("votes") and its related tags ("tag"). Keys equal the property names; a
// missing key leaves its property empty.

#include "platform/ui/Geometry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class MetaModel {
public:
    QString news_id;
    QString news_title;
    QString from;
    std::optional<QString> news_content;  // the body as HTML; none when the reply has none
    QString image;
    QString comment_number;
    QString vote_number;  // the like count as decimal text
    QString hits;         // the view count
    bool iscollect = false;
    bool islike = false;
    // Not from the reply: the body row's height once measured (the title and date alone
    // while the body is on its way); 0 until then.
    double cellHeight = 0;
    // The body has measured itself (or there is none): the share row and the rows below
    // show from then on, all at once.
    bool bodyShown = false;

    // "MM-dd HH:mm" of the stored seconds in the device's zone.
    QString created() const;
    const QString& createdSeconds() const { return created_; }
    void setCreated(const QString& seconds) { created_ = seconds; }

    static std::shared_ptr<MetaModel> fromJson(const QJsonObject& o);

private:
    QString created_;
};

class VotesModel {
public:
    QString uid;
    QString uname;
    static std::vector<std::shared_ptr<VotesModel>> listFromJson(const QJsonArray& a);
};

class tagModel {
public:
    QString name;
    QString ncrid;       // the topic's or company's id
    QString product_id;  // the product's id
    QString topic_type;  // "tag", "company", anything else a product

    // The bordered label's size: the name in the 15-point system font, plus 10 each way.
    ui::Size labelSize();
    void setLabelSize(const ui::Size& s) { labelSize_ = s; }

    static std::vector<std::shared_ptr<tagModel>> listFromJson(const QJsonArray& a);

private:
    ui::Size labelSize_;
};

using MetaModelPtr = std::shared_ptr<MetaModel>;
using VotesModelPtr = std::shared_ptr<VotesModel>;
using tagModelPtr = std::shared_ptr<tagModel>;
