#pragma once
// The symptoms of one crop: an option, and one plant part's options with the height of
// the row that shows them.

#include "platform/foundation/Json.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

class zhengzhuagnModel {
public:
    QString type;  // the plant part: "ye", "jing", "gen", "guo"; anything else counts as flower
    QString ID;
    QString name;  // shown on the button and sent for diagnosis

    void setKeyValues(const QJsonObject& o)
    {
        type = pf::json::string(o, "type");
        ID = pf::json::string(o, "id");
        name = pf::json::string(o, "name");
    }
};

using zhengzhuagnModelPtr = std::shared_ptr<zhengzhuagnModel>;

class zhengzhuangFrameModel {
public:
    static constexpr double kButtonHeight = 44;
    static constexpr double kGap = 5;

    const std::vector<zhengzhuagnModelPtr>& cellArr() const { return cellArr_; }
    // Keeps the options and sizes the row: three buttons to a row, at least one row.
    void setCellArr(std::vector<zhengzhuagnModelPtr> options)
    {
        cellArr_ = std::move(options);
        const int n = int(cellArr_.size());
        const int rows = n < 4 ? 1 : (n + 2) / 3;
        cellHeight_ = rows * kButtonHeight + (rows + 1) * kGap;
    }
    double cellHeight() const { return cellHeight_; }

private:
    std::vector<zhengzhuagnModelPtr> cellArr_;
    double cellHeight_ = 0;
};

using zhengzhuangFrameModelPtr = std::shared_ptr<zhengzhuangFrameModel>;
