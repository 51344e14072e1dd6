/*
 * Parses comment replies into CommentModel, converts between the composer's escaped, span-wrapped
 * text and plain text, and lays out a comment row on demand. fromJson passes the content through
 * setContent, so a stored comment's text is already stripped of its span. CommentFrameModel
 * computes all its frames in one layOut call on the first read, and setCommentM clears that state
 * so the next read lays out the new comment.
 */
#include "features/news/CommentModel.h"

#include "common/Extensions.h"
#include "features/news/NewsTime.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {

const QString kOpen = QStringLiteral("<span>");
const QString kClose = QStringLiteral("</span>");

// "&amp;" is replaced last so that "&amp;lt;" (an escaped "&lt;") becomes "&lt;" rather than "<",
// undoing wrapInSpan, which escapes "&" first.
QString unescape(QString s)
{
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return s;
}

}  // namespace

QString CommentModel::stripSpan(const QString& text)
{
    // Text with neither tag at its ends is returned as it came, unescaped as well.
    const bool opens = text.startsWith(kOpen);
    const bool closes = text.endsWith(kClose);
    if (!opens && !closes)
        return text;
    // Only the opening tag is present, so everything after its six characters is kept.
    if (!closes)
        return unescape(text.mid(kOpen.size()));
    // When the text opens with "<span>", gt is 5. Composer text holds no raw "<", so the first
    // "</" is the closing tag.
    const qsizetype gt = text.indexOf(QLatin1Char('>'));
    const qsizetype end = text.indexOf(QStringLiteral("</"));
    // A closing tag before any ">" of an opening one: what precedes "</span>".
    if (gt < 0 || end < 0 || gt + 1 > end)
        return unescape(text.left(text.size() - kClose.size()));
    // For "<span>a&lt;b</span>": gt is 5 and end is 12, so mid(6, 6) is "a&lt;b", which unescapes
    // to "a<b".
    return unescape(text.mid(gt + 1, end - gt - 1));
}

QString CommentModel::wrapInSpan(const QString& text)
{
    QString escaped = text;
    // "&" goes first so the ampersands added by the later replacements are not escaped twice;
    // "a<b" becomes "<span>a&lt;b</span>".
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return kOpen + escaped + kClose;
}

// Worked out from the stored seconds on each call, so the text follows the current time.
QString CommentModel::ctime() const { return NewsTime::relativeTime(ctime_); }

std::shared_ptr<CommentModel> CommentModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<CommentModel>();
    m->comment_id = pf::json::string(o, QStringLiteral("comment_id"));
    m->uid = pf::json::string(o, QStringLiteral("uid"));
    m->uname = pf::json::string(o, QStringLiteral("uname"));
    m->setContent(pf::json::string(o, QStringLiteral("content")));
    m->ctime_ = pf::json::string(o, QStringLiteral("ctime"));
    return m;
}

std::vector<CommentModelPtr> CommentModel::listFromJson(const QJsonArray& a)
{
    std::vector<CommentModelPtr> out;
    // Elements that are not objects are skipped, so the result can be shorter than the array.
    for (const QJsonValue& v : a)
        if (v.isObject())
            out.push_back(fromJson(v.toObject()));
    return out;
}

void CommentFrameModel::setCommentM(CommentModelPtr comment)
{
    commentM_ = std::move(comment);
    // The next frame read recomputes the layout for the new comment.
    laidOut_ = false;
}

void CommentFrameModel::layOut() const
{
    laidOut_ = true;
    const CommentModel empty;
    // With no comment, an empty one is laid out so the frames are still defined.
    const CommentModel& c = commentM_ ? *commentM_ : empty;
    const double w = ui::Window::mainScreenBounds().width;
    iconViewF_ = ui::Rect(5, 5, 40, 40);
    // Text starts at x = 50, right of the 40-point icon at 5. On a 375-wide screen the content
    // wraps at 375 - 50 - 10 = 315.
    const double x = iconViewF_.maxX() + 5;
    const ui::Size name = StringExtension::sizeWithFont(c.uname, ui::Font::systemFont(13));
    nameLabelF_ = ui::Rect(x, 5, name.width, name.height);
    const ui::Size time = StringExtension::sizeWithFont(c.ctime(), ui::Font::systemFont(10));
    timeLabelF_ = ui::Rect(x, nameLabelF_.maxY() + 5, time.width, time.height);
    const ui::Size text = StringExtension::sizeWithFont(c.content(), ui::Font::systemFont(13), w - x - 10);
    // Content goes 5 below whichever is lower, the icon (bottom at 45) or the time label, and the
    // row ends 5 below the content.
    contentLabelF_ = ui::Rect(x, std::max(iconViewF_.maxY(), timeLabelF_.maxY()) + 5, text.width, text.height);
    cellHeight_ = contentLabelF_.maxY() + 5;
}
