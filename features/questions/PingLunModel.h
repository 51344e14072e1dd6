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

class PingLunFrameModel {
public:
    void setPingLunM(const std::shared_ptr<PingLunModel>& reply);
    const std::shared_ptr<PingLunModel>& pingLunM() const { return pingLunM_; }

    ui::Rect iconImageF, nameLabelF, timeLabelF, contentLabelF;
    double cellHeight = 0;

private:
    std::shared_ptr<PingLunModel> pingLunM_;
};

using PingLunModelPtr = std::shared_ptr<PingLunModel>;
using PingLunFrameModelPtr = std::shared_ptr<PingLunFrameModel>;
