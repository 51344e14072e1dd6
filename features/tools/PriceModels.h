#pragma once
// The records of the price host: a watched crop-and-market pair, the rows of the two
// watch pages, the choosers' markets and crops, and one day of a price history.

#include "platform/foundation/Json.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

namespace pricewatch {
// Posted after a watch is added or deleted; the watch pages reload on it.
inline constexpr const char* kRefreshNotification = "UIChooseCropsRefreshTableViewNotification";
}  // namespace pricewatch

// One watched pair.
class MarketGroupModel {
public:
    QString cropname;
    QString ID;     // the crop's id on the price host
    QString price;  // yuan per kilogram, shown as it came
    QString market;
    QString mid;
    bool isdrop = false;  // the price fell

    void setKeyValues(const QJsonObject& o);
};
using MarketGroupModelPtr = std::shared_ptr<MarketGroupModel>;

// A row of tiles: four to a line, 70-point tiles 5 points apart.
class WatchRowModel {
public:
    std::vector<MarketGroupModelPtr> grouplist;
    // 80 per line of tiles + 10; at least one line. Computed on first read.
    double cellHeight();

    static double heightFor(int entries);

protected:
    void readGroups(const QJsonObject& o);

private:
    double cellHeight_ = 0;
};

// One crop with the markets where it is watched.
class CropperModel : public WatchRowModel {
public:
    QString cropname;
    void setKeyValues(const QJsonObject& o);
};
using CropperModelPtr = std::shared_ptr<CropperModel>;

// One market with the crops watched there.
class MarketModel : public WatchRowModel {
public:
    QString market;
    void setKeyValues(const QJsonObject& o);
};
using MarketModelPtr = std::shared_ptr<MarketModel>;

class ChooseMarketModel {
public:
    QString mid;
    QString market;
    void setKeyValues(const QJsonObject& o);
};
using ChooseMarketModelPtr = std::shared_ptr<ChooseMarketModel>;

class ChooseCropsModel {
public:
    QString cid;
    QString cropname;
    QString image;
    void setKeyValues(const QJsonObject& o);
};
using ChooseCropsModelPtr = std::shared_ptr<ChooseCropsModel>;

// One day of a price history.
class PriceDetailModel {
public:
    // The day as "yyyy-MM-dd" in the device's time zone; empty when the reply's
    // seconds are not a number.
    QString data() const;
    const QString& rawData() const { return data_; }
    void setData(const QString& seconds) { data_ = seconds; }
    QString price;

    void setKeyValues(const QJsonObject& o);

private:
    QString data_;  // seconds since 1970 (UTC), as text
};
using PriceDetailModelPtr = std::shared_ptr<PriceDetailModel>;
