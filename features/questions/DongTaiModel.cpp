/*
 * Reads one feed item from the service's JSON and derives its shown time, first picture and row
 * height; the time and pictures stay raw text until asked for.
 */
#include "features/questions/DongTaiModel.h"

#include "common/Extensions.h"
#include "features/questions/NoticeRecords.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Window.h"

QString DongTaiModel::created() const { return notices::timeText(created_); }

std::optional<QString> DongTaiModel::question_image() const { return notices::firstPicture(questionImage_); }

double DongTaiModel::cellHeight()
{
    // Zero marks not yet measured; the added 140 keeps a measured height from being zero, so
    // wrapping runs once per model.
    if (cellHeight_ != 0)
        return cellHeight_;
    // Example: on a 375-wide screen the answer wraps at 355.
    const double maxW = ui::Window::mainScreenBounds().width - 20;
    cellHeight_ = StringExtension::sizeWithFont(answer, ui::Font::systemFont(14), maxW).height + 140;
    return cellHeight_;
}

void DongTaiModel::setKeyValues(const QJsonObject& o)
{
    using pf::json::string;
    qid = string(o, QStringLiteral("qid"));
    created_ = string(o, QStringLiteral("created"));
    focususer = string(o, QStringLiteral("focususer"));
    isquestion = pf::json::boolean(o, QStringLiteral("isquestion"));
    question_title = string(o, QStringLiteral("question_title"));
    const QJsonValue image = o.value(QStringLiteral("question_image"));
    // A missing or null key leaves no addresses; any other value is kept as text for
    // question_image().
    questionImage_ = image.isUndefined() || image.isNull() ? std::nullopt : std::optional(pf::json::toString(image));
    answer = string(o, QStringLiteral("answer"));
    isadopt = pf::json::boolean(o, QStringLiteral("isadopt"));
    isvote = pf::json::boolean(o, QStringLiteral("isvote"));
    votecount = string(o, QStringLiteral("votecount"));
    replaycount = string(o, QStringLiteral("replaycount"));
    topicid = string(o, QStringLiteral("topicid"));
}

std::vector<std::shared_ptr<DongTaiModel>> DongTaiModel::listFromJson(const QJsonArray& a)
{
    return pf::json::modelsFromArray<DongTaiModel>(a);
}
