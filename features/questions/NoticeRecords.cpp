/*
 * Reads notice records from reply objects and derives their shown time, their first picture and
 * their row heights. Each kind's setKeyValues first lets NoticeRecord read the shared keys, then
 * reads its own. GuanZhuQuestionModel and HuiFuQuestionModel compute their heights from the fonts,
 * widths and offsets their rows' layouts use, and they cache the result.
 */
#include "features/questions/NoticeRecords.h"

#include "common/Extensions.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Window.h"

#include <QDateTime>

namespace notices {

QString timeText(const QString& seconds)
{
    // Unreadable or missing: nothing (an invalid time gives an empty text).
    return DateExtension::fromSecondsText(seconds).toString(QStringLiteral("MM-dd HH:mm"));
}

std::optional<QString> firstPicture(const std::optional<QString>& addresses)
{
    if (!addresses)
        return std::nullopt;
    // Takes the text before the first comma: "a,b" gives "a", and a single address gives itself. A
    // stored empty string stays empty (present, not nothing).
    return addresses->section(QLatin1Char(','), 0, 0);
}

}  // namespace notices

namespace {

std::optional<QString> optionalString(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    // A missing key and an explicit null both count as no picture; any other value is converted to
    // text.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return pf::json::toString(v);
}

// Row heights are measured against the main screen, because a record has no cell to measure.
double screenWidth() { return ui::Window::mainScreenBounds().width; }

}  // namespace

void NoticeRecord::setKeyValues(const QJsonObject& o)
{
    using pf::json::string;
    userid = string(o, QStringLiteral("userid"));
    username = string(o, QStringLiteral("username"));
    userimage = string(o, QStringLiteral("userimage"));
    qid = string(o, QStringLiteral("qid"));
    qtitle = string(o, QStringLiteral("qtitle"));
    tagid = string(o, QStringLiteral("tagid"));
    time_ = string(o, QStringLiteral("time"));
    qimage_ = optionalString(o, QStringLiteral("qimage"));
}

void GuanZhuQuestionModel::setKeyValues(const QJsonObject& o)
{
    using pf::json::string;
    NoticeRecord::setKeyValues(o);
    answerid = string(o, QStringLiteral("answerid"));
    answer = string(o, QStringLiteral("answer"));
    isvote = pf::json::boolean(o, QStringLiteral("isvote"));
    votecount = string(o, QStringLiteral("votecount"));
    isadopt = pf::json::boolean(o, QStringLiteral("isadopt"));
    replycount = string(o, QStringLiteral("replycount"));
}

double GuanZhuQuestionModel::cellHeight()
{
    // 0 marks "not yet computed". The result is at least 140, so it is computed once, and later
    // changes to answer leave it as it was.
    if (cellHeight_ != 0)
        return cellHeight_;
    const double h = StringExtension::sizeWithFont(answer, ui::Font::systemFont(14), screenWidth() - 10 - 10).height;
    // The 140 covers the fixed parts: 100 above the answer, 25 for the bottom line, 10 for the
    // band and 5 spare. For example, a 34-high answer gives 174.
    cellHeight_ = h + 140;
    return cellHeight_;
}

void YaoQingQuestionModel::setKeyValues(const QJsonObject& o)
{
    NoticeRecord::setKeyValues(o);
    nid = pf::json::string(o, QStringLiteral("nid"));
}

void HuiFuQuestionModel::setKeyValues(const QJsonObject& o)
{
    using pf::json::string;
    NoticeRecord::setKeyValues(o);
    rid = string(o, QStringLiteral("rid"));
    reply = string(o, QStringLiteral("reply"));
    answerid = string(o, QStringLiteral("answerid"));
    replytime_ = string(o, QStringLiteral("replytime"));
}

double HuiFuQuestionModel::cellHeight()
{
    if (cellHeight_ != 0)
        return cellHeight_;
    const ui::Font font = ui::Font::systemFont(15);
    const double n = StringExtension::sizeWithFont(username, font).height;
    const double r = StringExtension::sizeWithFont(reply, font, screenWidth() - 200).height;
    const double h = n + (n + 10 + 5 + r + 5);
    // For example, n 18 and r 36 give h 92, which is raised to 100 to fit the 80-point pictures
    // with 10 above and below. An r of 72 gives 128, which is padded to 138.
    cellHeight_ = h < 100 ? 100 : h + 10;
    return cellHeight_;
}

void TongYiQuestionModel::setKeyValues(const QJsonObject& o)
{
    NoticeRecord::setKeyValues(o);
    vid = pf::json::string(o, QStringLiteral("vid"));
}

void CaiNaQuestionModel::setKeyValues(const QJsonObject& o)
{
    NoticeRecord::setKeyValues(o);
    aid = pf::json::string(o, QStringLiteral("aid"));
}
