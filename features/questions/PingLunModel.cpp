/*
 * Reads one reply from JSON and lays out its row lazily. setPingLunM clears all frames and marks
 * layout as pending only when a reply is given. The first frame read then runs layOut, which
 * measures the name, time and text against the main screen's width and stores frames and height in
 * mutable fields.
 */
#include "features/questions/PingLunModel.h"

#include "common/Extensions.h"
#include "features/questions/RelativeTime.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Font.h"
#include "platform/ui/Window.h"

#include <algorithm>

// The raw time string is turned into relative text on every read; the result is not stored.
QString PingLunModel::replaytime() const { return questions::relativeTimeText(time_); }

void PingLunModel::setKeyValues(const QJsonObject& o)
{
    using pf::json::string;
    userid = string(o, QStringLiteral("userid"));
    userimage = string(o, QStringLiteral("userimage"));
    username = string(o, QStringLiteral("username"));
    time_ = string(o, QStringLiteral("replaytime"));
    replay = string(o, QStringLiteral("replay"));
}

std::vector<std::shared_ptr<PingLunModel>> PingLunModel::listFromJson(const QJsonArray& a)
{
    return pf::json::modelsFromArray<PingLunModel>(a);
}

void PingLunFrameModel::setPingLunM(const std::shared_ptr<PingLunModel>& reply)
{
    *this = PingLunFrameModel();
    pingLunM_ = reply;
    laidOut_ = !reply;
}

void PingLunFrameModel::layOut() const
{
    laidOut_ = true;
    const PingLunModel& reply = *pingLunM_;
    const double W = ui::Window::mainScreenBounds().width;
    iconImageF_ = {10, 10, 40, 40};
    const ui::Size name = StringExtension::sizeWithFont(reply.username, ui::Font::systemFont(14));
    nameLabelF_ = {iconImageF_.maxX() + 10, 10, name.width, name.height};
    const ui::Size time = StringExtension::sizeWithFont(reply.replaytime(), ui::Font::systemFont(12));
    // The time is right-aligned, ending 10 points from the screen's edge.
    timeLabelF_ = {W - time.width - 10, 10, time.width, time.height};
    // The text wraps at W - 70: it starts at x 60 and keeps a 10-point right margin. For example,
    // W 375 gives 305.
    const ui::Size content = StringExtension::sizeWithFont(reply.replay, ui::Font::systemFont(12), W - 60 - 10);
    contentLabelF_ = {60, nameLabelF_.maxY() + 15, content.width, content.height};
    // The height is the lower of the avatar's bottom (50) and the text's bottom, plus 10, so any
    // reply row is at least 60 high.
    cellHeight_ = std::max(iconImageF_.maxY(), contentLabelF_.maxY()) + 10;
}
