/*
 * Maps a news row between its JSON reply, a keyed archive and the text the cell shows.
 * setKeyValues and the coder pair use the same six keys, so an archived row reads back field for
 * field. created() formats the stored seconds only when asked.
 */
#include "features/news/ReDianModel.h"

#include "features/news/NewsTime.h"
#include "platform/foundation/Json.h"

namespace {

// These keys serve both the JSON reply and the archive; renaming one stops rows archived under the
// old name from reading back.
const QString kImage = QStringLiteral("image");
const QString kNewsId = QStringLiteral("news_id");
const QString kNewsTitle = QStringLiteral("news_title");
const QString kFrom = QStringLiteral("from");
const QString kCreated = QStringLiteral("created");
const QString kLeastTime = QStringLiteral("leastTime");

}  // namespace

// Only the raw seconds are stored, so each call formats them in the zone DateExtension reports at
// that moment.
QString ReDianModel::created() const { return NewsTime::displayTime(created_); }

void ReDianModel::setKeyValues(const QJsonObject& o)
{
    image_ = pf::json::string(o, kImage);
    newsId_ = pf::json::string(o, kNewsId);
    newsTitle_ = pf::json::string(o, kNewsTitle);
    from_ = pf::json::string(o, kFrom);
    created_ = pf::json::string(o, kCreated);
    leastTime_ = pf::json::string(o, kLeastTime);
}

std::vector<ReDianModelPtr> ReDianModel::listFromJson(const QJsonArray& a)
{
    return pf::json::modelsFromArray<ReDianModel>(a);
}

void ReDianModel::encodeWithCoder(pf::Coder& coder) const
{
    coder.encodeObject(image_, kImage);
    coder.encodeObject(newsId_, kNewsId);
    coder.encodeObject(newsTitle_, kNewsTitle);
    coder.encodeObject(from_, kFrom);
    coder.encodeObject(created_, kCreated);
    coder.encodeObject(leastTime_, kLeastTime);
}

void ReDianModel::initWithCoder(const pf::Coder& coder)
{
    image_ = coder.decodeStringForKey(kImage);
    newsId_ = coder.decodeStringForKey(kNewsId);
    newsTitle_ = coder.decodeStringForKey(kNewsTitle);
    from_ = coder.decodeStringForKey(kFrom);
    created_ = coder.decodeStringForKey(kCreated);
    leastTime_ = coder.decodeStringForKey(kLeastTime);
}

QByteArray ReDianModel::archivedData() const
{
    // Both directions use kClassName, so the name checked when reading is the one written here.
    return pf::KeyedArchiver::archivedDataWithRootObject(*this, QLatin1String(kClassName));
}

ReDianModelPtr ReDianModel::unarchive(const QByteArray& data)
{
    return pf::KeyedUnarchiver::unarchiveObjectWithData<ReDianModel>(data, QLatin1String(kClassName));
}
