/*
 * Turns the article reply's JSON into records: one MetaModel for the article, a list of VotesModel
 * and a list of tagModel. Each field is read through the pf::json helpers by its own key. Array
 * elements that are not objects are skipped, and the article body is kept only when the reply
 * gives it as a string.
 */
#include "features/news/ArticleModels.h"

#include "common/Extensions.h"
#include "features/news/NewsTime.h"
#include "platform/foundation/Json.h"

QString MetaModel::created() const { return NewsTime::displayTime(created_); }

std::shared_ptr<MetaModel> MetaModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<MetaModel>();
    m->news_id = pf::json::string(o, QStringLiteral("news_id"));
    m->news_title = pf::json::string(o, QStringLiteral("news_title"));
    m->created_ = pf::json::string(o, QStringLiteral("created"));
    m->from = pf::json::string(o, QStringLiteral("from"));
    // A missing, null or non-string body leaves news_content unset, which MetaCell treats as no
    // body at all.
    const QJsonValue content = o.value(QStringLiteral("news_content"));
    if (content.isString())
        m->news_content = content.toString();
    m->image = pf::json::string(o, QStringLiteral("image"));
    m->comment_number = pf::json::string(o, QStringLiteral("comment_number"));
    m->vote_number = pf::json::string(o, QStringLiteral("vote_number"));
    m->hits = pf::json::string(o, QStringLiteral("hits"));
    m->iscollect = pf::json::boolean(o, QStringLiteral("iscollect"));
    m->islike = pf::json::boolean(o, QStringLiteral("islike"));
    return m;
}

std::vector<VotesModelPtr> VotesModel::listFromJson(const QJsonArray& a)
{
    std::vector<VotesModelPtr> out;
    for (const QJsonValue& v : a) {
        // Non-object elements are skipped, so the result can be shorter than the array.
        if (!v.isObject())
            continue;
        auto m = std::make_shared<VotesModel>();
        m->uid = pf::json::string(v.toObject(), QStringLiteral("uid"));
        m->uname = pf::json::string(v.toObject(), QStringLiteral("uname"));
        out.push_back(std::move(m));
    }
    return out;
}

ui::Size tagModel::labelSize()
{
    const ui::Size text = StringExtension::sizeWithFont(name, ui::Font::systemFont(15));
    // This is recomputed on every call and overwrites any size given to setLabelSize. For example,
    // text measuring 40 × 18 gives 50 × 28.
    labelSize_ = ui::Size(text.width + 10, text.height + 10);
    return labelSize_;
}

std::vector<tagModelPtr> tagModel::listFromJson(const QJsonArray& a)
{
    std::vector<tagModelPtr> out;
    for (const QJsonValue& v : a) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        auto m = std::make_shared<tagModel>();
        m->name = pf::json::string(o, QStringLiteral("name"));
        m->ncrid = pf::json::string(o, QStringLiteral("ncrid"));
        m->product_id = pf::json::string(o, QStringLiteral("product_id"));
        m->topic_type = pf::json::string(o, QStringLiteral("topic_type"));
        out.push_back(std::move(m));
    }
    return out;
}
