#pragma once
// One article row of the lists that name articles by "nid" (the news search results,
// the mine tab's collected articles). The stored creation time is whole seconds since
// 1970 as text; created() gives its display text instead.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

class ZiXunCollectionModel {
public:
    QString nid;
    QString title;
    QString image;
    QString from;
    QString createdSeconds;

    // "MM-dd HH:mm" in the device's zone, made anew on each call; text that does not
    // start with a number counts as 0 seconds.
    QString created() const;

    // Keys equal the property names; a missing key leaves its property empty.
    void setKeyValues(const QJsonObject& o);
    static std::vector<std::shared_ptr<ZiXunCollectionModel>> listFromJson(const QJsonArray& a);
};
using ZiXunCollectionModelPtr = std::shared_ptr<ZiXunCollectionModel>;

// The same five fields, kept for replies that carry them; no screen shows it.
class ZiXunSearchModel : public ZiXunCollectionModel { };
