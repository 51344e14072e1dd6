/*
 * Reads one question item from a JSON object, each field by its own key through the pf::json
 * helpers, and derives the values rows show. The date, the answer count and the picture list are
 * all worked out from stored text on each call, not at parse time.
 */
#include "features/questions/StateModel.h"

#include "common/Extensions.h"
#include "platform/foundation/Json.h"

#include <QDateTime>
#include <QStringList>

QString StateModel::created() const
{
    // Unreadable: nothing (an invalid time gives an empty text).
    return DateExtension::fromSecondsText(created_).toString(QStringLiteral("MM-dd"));
}

long long StateModel::answerCount() const
{
    long long n = 0;
    for (QChar c : answer_number) {
        // isDigit accepts non-ASCII digits, so the range check stops at those too. "12个" gives 12,
        // while "", "-3" and "x5" give 0.
        if (!c.isDigit() || c.unicode() > '9')
            break;
        // The check comes before the multiply, so n stays near 10^13 at most and cannot overflow.
        if (n > 1'000'000'000'000LL)
            break;  // far past anything shown; keeps the sum in range
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

QStringList StateModel::photoList() const
{
    if (image.isEmpty())
        return {};
    // Empty pieces are kept: "a,,b" gives three entries and "a," gives two.
    return image.split(QLatin1Char(','));
}

void StateModel::setKeyValues(const QJsonObject& o)
{
    using pf::json::string;
    // The raw seconds text is stored; created() formats it on each read.
    created_ = string(o, QStringLiteral("created"));
    question_id = string(o, QStringLiteral("question_id"));
    image = string(o, QStringLiteral("image"));
    question_title = string(o, QStringLiteral("question_title"));
    answer_number = string(o, QStringLiteral("answer_number"));
    issolved = pf::json::boolean(o, QStringLiteral("issolved"));
    hot_id = string(o, QStringLiteral("hot_id"));
    topic_id = string(o, QStringLiteral("topic_id"));
    topic_name = string(o, QStringLiteral("topic_name"));
    product_id = string(o, QStringLiteral("product_id"));
    topic_type = string(o, QStringLiteral("topic_type"));
    qid = string(o, QStringLiteral("qid"));
}

std::shared_ptr<StateModel> StateModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<StateModel>();
    m->setKeyValues(o);
    return m;
}

std::vector<std::shared_ptr<StateModel>> StateModel::listFromJson(const QJsonArray& a)
{
    return pf::json::modelsFromArray<StateModel>(a);
}
