#pragma once
// The variety finder's filter: a group of options (one table section) and one option.

#include "platform/foundation/Json.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

class ShaiXuanListModel {
public:
    QString sid, sname, ssname;  // carried as the reply gives them
    QString scid;                // the option's id: options are matched by it
    QString scname;              // shown on its button

    void setKeyValues(const QJsonObject& o);
    // The option as the count request sends it: keys without a value left out.
    QJsonObject keyValues() const;
};
using ShaiXuanListModelPtr = std::shared_ptr<ShaiXuanListModel>;

class ShaiXuanModel {
public:
    QString sid, sname, ssname;
    std::vector<ShaiXuanListModelPtr> list;

    void setKeyValues(const QJsonObject& o);
    // Three 44-point buttons to a row with 5-point gaps; at least one row. Kept once read.
    double cellHeight();
    static double heightFor(int options);

private:
    double cellHeight_ = 0;
};
using ShaiXuanModelPtr = std::shared_ptr<ShaiXuanModel>;
