#pragma once
// The detail of a disease or pest, and the layout of its row: two tabs over a red line,
// then the text of the tab shown.

#include "platform/foundation/Json.h"
#include "platform/ui/Geometry.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class detailModel {
public:
    QString bhid;
    QString bhname;  // the share title
    QString images;  // picture addresses, comma separated
    QString symptom;
    QString incidence;  // how it arises and spreads; the share description
    bool isfavorites = false;

    void setKeyValues(const QJsonObject& o)
    {
        using pf::json::string;
        bhid = string(o, "bhid");
        bhname = string(o, "bhname");
        images = string(o, "images");
        symptom = string(o, "symptom");
        incidence = string(o, "incidence");
        isfavorites = pf::json::boolean(o, "isfavorites");
    }
};

using detailModelPtr = std::shared_ptr<detailModel>;

class DetailFrameModel {
public:
    static constexpr double kFontSize = 14;

    // "bh" for a disease, "ch" for a pest; set before the detail.
    QString choHaiOrBinghaiType;
    const detailModelPtr& detailM() const { return detailM_; }
    // Keeps the detail and lays out the row for the screen's width.
    void setDetailM(detailModelPtr detail, double width);

    ui::Rect sympBtnF, incidBtnF, chooseViewF, symptomLabelF, incidenceLabelF;
    double symptomCellH = 0;
    double incidenceCellH = 0;

private:
    detailModelPtr detailM_;
};

using DetailFrameModelPtr = std::shared_ptr<DetailFrameModel>;
