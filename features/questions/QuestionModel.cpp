/*
 * Fills the question and answer records from a JSON object key by key and shapes display values
 * only when they are read. The question's content and time and the answer's time are stored raw in
 * private fields. The setters and setKeyValues keep exactly what they are given, and the getters
 * derive the shown text on each call.
 */
#include "features/questions/QuestionModel.h"

#include "common/Extensions.h"
#include "features/questions/RelativeTime.h"
#include "platform/foundation/Json.h"

#include <QDateTime>
#include <QStringList>

QString QuestionModel::question_content() const
{
    // The cut is at the first "<img" and is case-sensitive: "Hi<img src…>" gives "Hi", and a text
    // starting with it gives an empty string.
    const qsizetype cut = content_.indexOf(QLatin1String("<img"));
    return cut < 0 ? content_ : content_.left(cut);
}

QString QuestionModel::created() const
{
    // Unreadable: nothing (an invalid time gives an empty text).
    return DateExtension::fromSecondsText(created_).toString(QStringLiteral("MM-dd HH:mm"));
}

// Splitting keeps empty pieces, so "a,,b" yields three entries with an empty middle one, and a
// trailing comma adds an empty last entry.
QStringList QuestionModel::photoList() const { return image.isEmpty() ? QStringList() : image.split(QLatin1Char(',')); }

void QuestionModel::setKeyValues(const QJsonObject& o)
{
    using pf::json::string;
    question_id = string(o, QStringLiteral("question_id"));
    question_title = string(o, QStringLiteral("question_title"));
    content_ = string(o, QStringLiteral("question_content"));
    uid = string(o, QStringLiteral("uid"));
    image = string(o, QStringLiteral("image"));
    hits = string(o, QStringLiteral("hits"));
    created_ = string(o, QStringLiteral("created"));
    tag = string(o, QStringLiteral("tag"));
    isfavorites = pf::json::boolean(o, QStringLiteral("isfavorites"));
    asker_name = string(o, QStringLiteral("asker_name"));
    tag_id = string(o, QStringLiteral("tag_id"));
    product_id = string(o, QStringLiteral("product_id"));
    topic_type = string(o, QStringLiteral("topic_type"));
    answer_count = string(o, QStringLiteral("answer_count"));
}

std::shared_ptr<QuestionModel> QuestionModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<QuestionModel>();
    m->setKeyValues(o);
    return m;
}

// Worked out on every call, so the text follows the current clock rather than the time of parsing.
QString AnswerModel::answer_time() const { return questions::relativeTimeText(time_); }

void AnswerModel::toggleVote()
{
    isvote = !isvote;
    // Count text that is not a number reads as 0, and an unlike never drops below 0: "0" becomes
    // "1" on a like and "0" again on an unlike, while " 5 " unliked becomes "4".
    const long long n = vote_count.trimmed().toLongLong();
    vote_count = QString::number(isvote ? n + 1 : std::max(0LL, n - 1));
}

void AnswerModel::setKeyValues(const QJsonObject& o)
{
    using pf::json::string;
    answer_id = string(o, QStringLiteral("answer_id"));
    answerer_id = string(o, QStringLiteral("answerer_id"));
    answerer_name = string(o, QStringLiteral("answerer_name"));
    answerer_image = string(o, QStringLiteral("answerer_image"));
    vote_count = string(o, QStringLiteral("vote_count"));
    answer_content = string(o, QStringLiteral("answer_content"));
    time_ = string(o, QStringLiteral("answer_time"));
    isvote = pf::json::boolean(o, QStringLiteral("isvote"));
    isadopt = pf::json::boolean(o, QStringLiteral("isadopt"));
    replay_count = string(o, QStringLiteral("replay_count"));
}

std::vector<std::shared_ptr<AnswerModel>> AnswerModel::listFromJson(const QJsonArray& a)
{
    return pf::json::modelsFromArray<AnswerModel>(a);
}
