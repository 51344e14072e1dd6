/*
 * Fills the price records from the host's JSON and gives the watch rows their heights. Each row
 * height is computed on first read and cleared when the groups are read again. A price day is
 * stored as epoch-second text and formatted only when it is read.
 */
#include "features/tools/PriceModels.h"

#include "common/Extensions.h"

#include <QDateTime>

#include <cmath>

using pf::json::string;

void MarketGroupModel::setKeyValues(const QJsonObject& o)
{
    cropname = string(o, "cropname");
    ID = string(o, "id");
    price = string(o, "price");
    market = string(o, "market");
    mid = string(o, "mid");
    isdrop = pf::json::boolean(o, "isdrop");
}

double WatchRowModel::heightFor(int entries)
{
    // Four tiles per line, and up to four tiles take one line. Five tiles make (5+3)/4 = 2 lines:
    // 2·70 + 5·6 = 170. Zero to four tiles give 90.
    const int rows = entries < 5 ? 1 : (entries + 3) / 4;
    return rows * 70 + 5 * (2 * rows + 2);
}

double WatchRowModel::cellHeight()
{
    // Zero means the height has not been computed, and heightFor never returns zero.
    if (cellHeight_ == 0)
        cellHeight_ = heightFor(int(grouplist.size()));
    return cellHeight_;
}

void WatchRowModel::readGroups(const QJsonObject& o)
{
    grouplist = pf::json::modelsFromArray<MarketGroupModel>(pf::json::array(o, "grouplist"));
    // New groups clear the cached height so the next read works it out again.
    cellHeight_ = 0;
}

void CropperModel::setKeyValues(const QJsonObject& o)
{
    cropname = string(o, "cropname");
    readGroups(o);
}

void MarketModel::setKeyValues(const QJsonObject& o)
{
    market = string(o, "market");
    readGroups(o);
}

void ChooseMarketModel::setKeyValues(const QJsonObject& o)
{
    mid = string(o, "mid");
    market = string(o, "market");
}

void ChooseCropsModel::setKeyValues(const QJsonObject& o)
{
    cid = string(o, "cid");
    cropname = string(o, "cropname");
    image = string(o, "image");
}

QString PriceDetailModel::data() const
{
    bool ok = false;
    const double seconds = data_.trimmed().toDouble(&ok);
    // Text that is not a number, or a value that is infinite or NaN, gives an empty day.
    if (!ok || !std::isfinite(seconds))
        return QString();
    // Fractional seconds are dropped. For example, "86400.7" becomes 1970-01-02 00:00 UTC before
    // it is turned into the device's time zone.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(std::floor(seconds)), QTimeZone::utc());
    return t.toTimeZone(DateExtension::timeZone()).toString(QStringLiteral("yyyy-MM-dd"));
}

void PriceDetailModel::setKeyValues(const QJsonObject& o)
{
    data_ = string(o, "data");
    price = string(o, "price");
}
