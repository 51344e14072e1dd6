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

// A plan row's frames for a width, worked out on the first read (a table asks as the
// row comes near the screen), then kept: thousands of plans cost nothing until shown.
class PlanFrameModel {
public:
    const PlanModelPtr& planM() const { return planM_; }
    // Keeps the plan; its row is laid out for `width` on first read.
    void setPlanM(PlanModelPtr plan, double width);

    const ui::Rect& flagImageF() const { return laidOut().flagImageF_; }
    const ui::Rect& contentLabelF() const { return laidOut().contentLabelF_; }
    const ui::Rect& agreeLabelF() const { return laidOut().agreeLabelF_; }
    const ui::Rect& voteButtonF() const { return laidOut().voteButtonF_; }
    double CellHeight() const { return laidOut().cellHeight_; }

private:
    const PlanFrameModel& laidOut() const
    {
        if (!laidOut_)
            layOut();
        return *this;
    }
    void layOut() const;

    PlanModelPtr planM_;
    double width_ = 0;
    mutable bool laidOut_ = false;
    mutable ui::Rect flagImageF_, contentLabelF_, agreeLabelF_, voteButtonF_;
    mutable double cellHeight_ = 0;
};

using PlanFrameModelPtr = std::shared_ptr<PlanFrameModel>;
