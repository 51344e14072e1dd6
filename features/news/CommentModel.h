#pragma once
// One comment of an article ("comment" of the article reply, or the composer's reply)
// and the precomputed layout of its row.

#include "platform/ui/Geometry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

class CommentModel {
public:
    QString comment_id;
    QString uid;  // the author; above 10000000 a person, else a company
    QString uname;

    // The text without the "<span>" wrapping the composer adds (and with the markup
    // characters it escaped inside it restored).
    const QString& content() const { return content_; }
    void setContent(const QString& text) { content_ = stripSpan(text); }
    // Relative to now: "刚刚", "5分钟前", "昨天 10:30"...
    QString ctime() const;
    const QString& ctimeSeconds() const { return ctime_; }
    void setCtime(const QString& seconds) { ctime_ = seconds; }

    static std::shared_ptr<CommentModel> fromJson(const QJsonObject& o);
    static std::vector<std::shared_ptr<CommentModel>> listFromJson(const QJsonArray& a);

    static QString stripSpan(const QString& text);
    // What the composer sends: the text with "&", "<", ">" and '"' escaped, in one span.
    static QString wrapInSpan(const QString& text);

private:
    QString content_;
    QString ctime_;
};

using CommentModelPtr = std::shared_ptr<CommentModel>;

// A comment row's frames for the main screen's width, worked out on the first read (a
// table asks as the row comes near the screen), then kept: thousands of comments cost
// nothing until shown.
class CommentFrameModel {
public:
    const ui::Rect& iconViewF() const { return laidOut().iconViewF_; }
    const ui::Rect& nameLabelF() const { return laidOut().nameLabelF_; }
    const ui::Rect& timeLabelF() const { return laidOut().timeLabelF_; }
    const ui::Rect& contentLabelF() const { return laidOut().contentLabelF_; }
    double cellHeight() const { return laidOut().cellHeight_; }

    const CommentModelPtr& commentM() const { return commentM_; }
    void setCommentM(CommentModelPtr comment);

private:
    const CommentFrameModel& laidOut() const
    {
        if (!laidOut_)
            layOut();
        return *this;
    }
    void layOut() const;

    CommentModelPtr commentM_;
    mutable bool laidOut_ = false;
    mutable ui::Rect iconViewF_, nameLabelF_, timeLabelF_, contentLabelF_;
    mutable double cellHeight_ = 0;
};

using CommentFrameModelPtr = std::shared_ptr<CommentFrameModel>;
