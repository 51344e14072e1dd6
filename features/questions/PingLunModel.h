#pragma once
// One reply to an answer ("replay" of the reply-list reply) and its row layout.

#include "platform/ui/Geometry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

class PingLunModel {
public:
    QString userid;
    QString userimage;
    QString username;
    QString replay;

    // The relative time text of the reply.
    QString replaytime() const;
    void setReplaytime(const QString& seconds) { time_ = seconds; }

    void setKeyValues(const QJsonObject& o);
    static std::vector<std::shared_ptr<PingLunModel>> listFromJson(const QJsonArray& a);

private:
    QString time_;
};

// A reply row's frames, worked out on the first read (a table asks as the row comes near
// the screen), then kept: thousands of replies cost nothing until shown.
class PingLunFrameModel {
public:
    void setPingLunM(const std::shared_ptr<PingLunModel>& reply);
    const std::shared_ptr<PingLunModel>& pingLunM() const { return pingLunM_; }

    const ui::Rect& iconImageF() const { return laidOut().iconImageF_; }
    const ui::Rect& nameLabelF() const { return laidOut().nameLabelF_; }
    const ui::Rect& timeLabelF() const { return laidOut().timeLabelF_; }
    const ui::Rect& contentLabelF() const { return laidOut().contentLabelF_; }
    double cellHeight() const { return laidOut().cellHeight_; }

private:
    const PingLunFrameModel& laidOut() const
    {
        if (!laidOut_)
            layOut();
        return *this;
    }
    void layOut() const;

    std::shared_ptr<PingLunModel> pingLunM_;
    mutable bool laidOut_ = true;  // nothing to lay out without a reply
    mutable ui::Rect iconImageF_, nameLabelF_, timeLabelF_, contentLabelF_;
    mutable double cellHeight_ = 0;
};

using PingLunModelPtr = std::shared_ptr<PingLunModel>;
using PingLunFrameModelPtr = std::shared_ptr<PingLunFrameModel>;
