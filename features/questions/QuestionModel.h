#pragma once
// The question and the answers that the question detail reply holds (its "meta" object
// and "answer" array), keys equal to the field names.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

class QuestionModel {
public:
    QString question_id;
    QString question_title;
    QString uid;
    QString image;  // picture addresses joined by ","; empty without pictures
    QString hits;
    QString tag;
    bool isfavorites = false;
    QString asker_name;
    QString tag_id;  // the tag's id, or the company's for topic type "company"
    QString product_id;
    QString topic_type;
    QString answer_count;

    // The question text before its first picture markup ("<img"); the whole text when
    // it holds none.
    QString question_content() const;
    void setQuestion_content(const QString& stored) { content_ = stored; }
    // The time of asking as "MM-dd HH:mm" in the device's time zone.
    QString created() const;
    void setCreated(const QString& seconds) { created_ = seconds; }
    QStringList photoList() const;

    void setKeyValues(const QJsonObject& o);
    static std::shared_ptr<QuestionModel> fromJson(const QJsonObject& o);

private:
    QString content_;
    QString created_;
};

class AnswerModel {
public:
    QString answer_id;
    QString answerer_id;
    QString answerer_name;
    QString answerer_image;
    QString vote_count;
    QString answer_content;
    bool isvote = false;  // the signed-in user likes it
    bool isadopt = false;
    QString replay_count;

    // The relative time text of the answer.
    QString answer_time() const;
    void setAnswer_time(const QString& seconds) { time_ = seconds; }

    // A like or unlike the service accepted: the flag flips and the count follows.
    void toggleVote();

    void setKeyValues(const QJsonObject& o);
    static std::vector<std::shared_ptr<AnswerModel>> listFromJson(const QJsonArray& a);

private:
    QString time_;
};

using QuestionModelPtr = std::shared_ptr<QuestionModel>;
using AnswerModelPtr = std::shared_ptr<AnswerModel>;
