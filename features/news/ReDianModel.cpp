#include "features/news/ReDianModel.h"

#include "common/Extensions.h"
#include "platform/foundation/Json.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

const QString kImage = QStringLiteral("image");
const QString kNewsId = QStringLiteral("news_id");
const QString kNewsTitle = QStringLiteral("news_title");
const QString kFrom = QStringLiteral("from");
const QString kCreated = QStringLiteral("created");
const QString kLeastTime = QStringLiteral("leastTime");

// The leading number of a text, as a C library reads a double ("12abc" -> 12, "x" -> 0).
double leadingNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)"));
    const auto m = number.match(text);
    return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

}  // namespace

QString ReDianModel::displayTime(const QString& seconds)
{
    const double secs = leadingNumber(seconds);
    // Out of QDateTime's range counts as no time.
    const qint64 ms = (secs > -8.0e15 && secs < 8.0e15) ? static_cast<qint64>(secs * 1000.0) : 0;
    return QDateTime::fromMSecsSinceEpoch(ms, DateExtension::timeZone()).toString(QStringLiteral("MM-dd HH:mm"));
}

QString ReDianModel::created() const { return displayTime(created_); }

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
    return pf::KeyedArchiver::archivedDataWithRootObject(*this, QLatin1String(kClassName));
}

ReDianModelPtr ReDianModel::unarchive(const QByteArray& data)
{
    return pf::KeyedUnarchiver::unarchiveObjectWithData<ReDianModel>(data, QLatin1String(kClassName));
}
