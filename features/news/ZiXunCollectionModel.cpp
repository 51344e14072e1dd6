/*
 * Fills an article row from one JSON object and turns a reply array into rows.
 */
#include "features/news/ZiXunCollectionModel.h"

#include "features/news/NewsTime.h"
#include "platform/foundation/Json.h"

QString ZiXunCollectionModel::created() const { return NewsTime::displayTime(createdSeconds); }

void ZiXunCollectionModel::setKeyValues(const QJsonObject& o)
{
    using pf::json::string;
    nid = string(o, QStringLiteral("nid"));
    title = string(o, QStringLiteral("title"));
    image = string(o, QStringLiteral("image"));
    from = string(o, QStringLiteral("from"));
    // The time stays as raw text; created() formats it each time it is called.
    createdSeconds = string(o, QStringLiteral("created"));
}

std::vector<ZiXunCollectionModelPtr> ZiXunCollectionModel::listFromJson(const QJsonArray& a)
{
    std::vector<ZiXunCollectionModelPtr> out;
    for (const QJsonValue& v : a) {
        // Non-object entries are skipped, so the list can be shorter than the array.
        if (!v.isObject())
            continue;
        auto m = std::make_shared<ZiXunCollectionModel>();
        m->setKeyValues(v.toObject());
        out.push_back(std::move(m));
    }
    return out;
}
