#pragma once
// A treatment plan of a disease or pest page, and the layout of its row: a marker, the
// plan text below it, then "同意" with the agreement count.

#include "platform/foundation/Json.h"
#include "platform/ui/Geometry.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class PlanModel {
public:
    QString planid;
    QString detail;                    // the plan text
    QString uid, uname, uimage, role;  // who proposed it
    QString votecount;
    QString title;
    bool isvote = false;  // the signed-in user agrees

    void setKeyValues(const QJsonObject& o)
    {
        using pf::json::string;
        planid = string(o, "planid");
        detail = string(o, "detail");
        uid = string(o, "uid");
        uname = string(o, "uname");
        uimage = string(o, "uimage");
        role = string(o, "role");
        votecount = string(o, "votecount");
        title = string(o, "title");
        isvote = pf::json::boolean(o, "isvote");
    }
};

using PlanModelPtr = std::shared_ptr<PlanModel>;

class PlanFrameModel {
public:
    const PlanModelPtr& planM() const { return planM_; }
    // Keeps the plan and lays out its row for the screen's width.
    void setPlanM(PlanModelPtr plan, double width);

    ui::Rect flagImageF, contentLabelF, agreeLabelF, voteButtonF;
    double CellHeight = 0;

private:
    PlanModelPtr planM_;
};

using PlanFrameModelPtr = std::shared_ptr<PlanFrameModel>;
