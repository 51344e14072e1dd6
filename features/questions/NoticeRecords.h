#pragma once
// The records of the five notice lists, one per element of a list reply's array
// (keys equal to the field names; missing keys leave fields empty). The time and the
// picture read back in their shown forms; two kinds compute their row heights.

#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace notices {

// Unix seconds as text, shown as "MM-dd HH:mm" in the device's time zone; a missing
// or non-numeric value counts as second 0.
QString timeText(const QString& seconds);
// The first of comma-separated addresses; nothing when nothing was stored.
std::optional<QString> firstPicture(const std::optional<QString>& addresses);

}  // namespace notices

// What every notice carries: the user it is about and the question concerned.
class NoticeRecord {
public:
    virtual ~NoticeRecord() = default;

    QString userid;
    QString username;
    QString userimage;
    QString qid;
    QString qtitle;
    QString tagid;

    // The notice's time, shown form.
    virtual QString time() const { return notices::timeText(time_); }
    void setTime(const QString& seconds) { time_ = seconds; }
    // The question's first picture address; nothing when the reply had no "qimage".
    std::optional<QString> qimage() const { return notices::firstPicture(qimage_); }
    void setQimage(std::optional<QString> addresses) { qimage_ = std::move(addresses); }

    // Points; the kinds with rows of one height answer 0.
    virtual double cellHeight() { return 0; }

    virtual void setKeyValues(const QJsonObject& o);

protected:
    QString time_;
    std::optional<QString> qimage_;
};

using NoticeRecordPtr = std::shared_ptr<NoticeRecord>;

// An answer to a question the user follows ("myfocus").
class GuanZhuQuestionModel : public NoticeRecord {
public:
    QString answerid;
    QString answer;
    bool isvote = false;  // the user liked the answer (read as a truth value)
    QString votecount;
    bool isadopt = false;
    QString replycount;

    // The answer's wrapped height in 14 points at the screen width minus 20, plus 140.
    double cellHeight() override;
    void setKeyValues(const QJsonObject& o) override;

private:
    double cellHeight_ = 0;
};

// An invitation to answer ("invite").
class YaoQingQuestionModel : public NoticeRecord {
public:
    QString nid;
    void setKeyValues(const QJsonObject& o) override;
};

// A reply to one of the user's answers ("reply"); its time is "replytime".
class HuiFuQuestionModel : public NoticeRecord {
public:
    QString rid;  // the answer replied to
    QString reply;
    QString answerid;

    QString time() const override { return notices::timeText(replytime_); }
    QString replytime() const { return time(); }
    // Twice the name's line height plus the reply's wrapped height (15 points, screen
    // width minus 200) plus 20; at least 100, else that plus 10.
    double cellHeight() override;
    void setKeyValues(const QJsonObject& o) override;

private:
    QString replytime_;
    double cellHeight_ = 0;
};

// A like the user received ("vote").
class TongYiQuestionModel : public NoticeRecord {
public:
    QString vid;
    void setKeyValues(const QJsonObject& o) override;
};

// An adoption of the user's answer ("adopt").
class CaiNaQuestionModel : public NoticeRecord {
public:
    QString aid;
    void setKeyValues(const QJsonObject& o) override;
};

// The records of one kind from a reply's array, as notices.
template <class T> std::vector<NoticeRecordPtr> noticeRecordsFromJson(const QJsonArray& a)
{
    const auto records = pf::json::modelsFromArray<T>(a);
    return {records.begin(), records.end()};
}
