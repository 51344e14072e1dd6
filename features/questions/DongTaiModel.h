#pragma once
// One item of the activity feed: a question a followed user asked or an answer they
// gave. Filled from one object of "myDynamic" (keys equal to the field names).

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class DongTaiModel {
public:
    QString qid;
    QString focususer;
    bool isquestion = false;  // asked (true) or answered (false)
    QString question_title;
    QString answer;
    bool isadopt = false;
    bool isvote = false;
    QString votecount;
    QString replaycount;
    QString topicid;

    // "MM-dd HH:mm" in the device's time zone; a missing value counts as second 0.
    QString created() const;
    void setCreated(const QString& seconds) { created_ = seconds; }
    const QString& createdSeconds() const { return created_; }
    // The first of the comma-separated addresses; nothing when none was sent.
    std::optional<QString> question_image() const;
    void setQuestion_image(std::optional<QString> addresses) { questionImage_ = std::move(addresses); }
    // The answer's wrapped height in 14 points at the screen width minus 20, plus 140;
    // computed on first use, then kept.
    double cellHeight();

    void setKeyValues(const QJsonObject& o);
    static std::vector<std::shared_ptr<DongTaiModel>> listFromJson(const QJsonArray& a);

private:
    QString created_;
    std::optional<QString> questionImage_;
    double cellHeight_ = 0;
};

using DongTaiModelPtr = std::shared_ptr<DongTaiModel>;
