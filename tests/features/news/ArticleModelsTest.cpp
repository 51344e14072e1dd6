/*
 * Tests the news models without screens: comment times relative to a fake clock, removal of span
 * markup and escapes from comment text, comment row frames, and article records built from JSON.
 * The fixture pins the extensions' time zone to UTC+8 for each test and restores the default
 * afterwards, so results do not depend on the machine's zone.
 */
#include "features/news/ArticleModels.h"

#include "common/Extensions.h"
#include "features/news/CommentModel.h"
#include "platform/foundation/Clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A fixed offset of 8 × 3600 = 28800 s.
const QTimeZone kZone(8 * 3600);

// Epoch seconds as a string, the form the ctime field takes.
QString secondsAt(const QDate& d, const QTime& t) { return QString::number(QDateTime(d, t, kZone).toSecsSinceEpoch()); }

class ArticleModelsTest : public ::testing::Test {
protected:
    void SetUp() override { DateExtension::setTimeZone(kZone); }
    void TearDown() override { DateExtension::setTimeZone(QTimeZone()); }
};

TEST_F(ArticleModelsTest, CommentTimeIsRelativeToNow)
{
    const QDate june15(2026, 6, 15);
    const QDate jan1(2026, 1, 1);
    const struct {
        const char* name;
        QDateTime now;
        QString ctime;
        const char* shown;
    } cases[] = {
        {"30 s ago", QDateTime(june15, QTime(15, 0), kZone), secondsAt(june15, QTime(14, 59, 30)), "刚刚"},
        {"5 min ago", QDateTime(june15, QTime(15, 0), kZone), secondsAt(june15, QTime(14, 55)), "5分钟前"},
        {"3 h ago", QDateTime(june15, QTime(15, 0), kZone), secondsAt(june15, QTime(11, 59)), "3小时前"},
        {"later today", QDateTime(june15, QTime(15, 0), kZone), secondsAt(june15, QTime(16, 0)), "刚刚"},
        {"yesterday", QDateTime(june15, QTime(0, 10), kZone), secondsAt(QDate(2026, 6, 14), QTime(10, 30)),
         "昨天 10:30"},
        {"this year", QDateTime(june15, QTime(15, 0), kZone), secondsAt(QDate(2026, 3, 2), QTime(8, 0)), "03-02"},
        {"last year, a day ago", QDateTime(jan1, QTime(10, 0), kZone), secondsAt(QDate(2025, 12, 31), QTime(22, 0)),
         "25-12-31"},
        {"not a number", QDateTime(june15, QTime(15, 0), kZone), "x", ""},
    };
    // Each case installs its own fake clock, scoped so it ends before the next case. A time later
    // today still shows as just now, and yesterday is judged across midnight (00:10 now against
    // 10:30 the day before).
    for (const auto& c : cases) {
        pf::ScopedFakeClock clock(c.now);
        CommentModel m;
        m.setCtime(c.ctime);
        EXPECT_EQ(m.ctime(), QString::fromUtf8(c.shown)) << c.name;
    }
}

TEST_F(ArticleModelsTest, SpanMarkupIsStrippedAndEscapesRestored)
{
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"没有标记", "没有标记"},
        {"<span>只有开头", "只有开头"},
        {"<span>一对标记</span>", "一对标记"},
        {"<span><b>粗</b>体</span>", "<b>粗"},
        // A closing tag before any ">" of an opening one once had no valid range.
        {"前面</span>", "前面"},
        {"a</b>c>d</span>", "a</b>c>d"},
        {"</span>", ""},
        {"<span></span>", ""},
        {"<span>&lt;b&gt; &amp;amp; &quot;引号&quot;</span>", "<b> &amp; \"引号\""},
        {"&lt;不在标记里", "&lt;不在标记里"},
    };
    // Each case pins the exact text kept, including nested tags, lone closing tags and escapes
    // outside a span.
    for (const auto& c : cases) {
        CommentModel m;
        m.setContent(QString::fromUtf8(c.given));
        EXPECT_EQ(m.content(), QString::fromUtf8(c.shown)) << c.given;
    }
    // What the composer sends comes back as typed.
    for (const char* typed : {"<script>alert(1)</script>", "a & b", "\"引号\" <b>", "&lt;", "普通文字</span>"}) {
        const QString sent = CommentModel::wrapInSpan(QString::fromUtf8(typed));
        // mid(6, size − 13) drops the six characters of "<span>" and the seven of "</span>", so
        // the wrapped text itself must contain no "<". Stripping must then return exactly what was
        // typed.
        EXPECT_FALSE(sent.mid(6, sent.size() - 13).contains(QLatin1Char('<'))) << typed;
        EXPECT_EQ(CommentModel::stripSpan(sent), QString::fromUtf8(typed)) << typed;
    }
}

TEST_F(ArticleModelsTest, CommentRowLayoutAtTheScreenWidth)
{
    // The clock reads 15:00 and the comment is at 14:00, so the time label is measured with the
    // one-hour-ago text.
    pf::ScopedFakeClock clock(QDateTime(QDate(2026, 6, 15), QTime(15, 0), kZone));
    const QString longText = QString(40, QChar(0x7A3B));  // forty "稻": several lines
    const struct {
        const char* name;
        QString content;
        bool wraps;
    } cases[] = {{"one line", QStringLiteral("好"), false}, {"long", longText, true}};
    for (const auto& c : cases) {
        auto comment = CommentModel::fromJson(QJsonObject{
            {"uname", "老张"}, {"content", c.content}, {"ctime", secondsAt(QDate(2026, 6, 15), QTime(14, 0))}});
        CommentFrameModel f;
        f.setCommentM(comment);
        const ui::Size name = StringExtension::sizeWithFont("老张", ui::Font::systemFont(13));
        const ui::Size time = StringExtension::sizeWithFont("1小时前", ui::Font::systemFont(10));
        // Content is measured at 375 − 60 = 315 wide, the widest it may be.
        const ui::Size text = StringExtension::sizeWithFont(c.content, ui::Font::systemFont(13), 375 - 60);
        EXPECT_EQ(f.iconViewF(), ui::Rect(5, 5, 40, 40)) << c.name;
        EXPECT_EQ(f.nameLabelF(), ui::Rect(50, 5, name.width, name.height)) << c.name;
        EXPECT_EQ(f.timeLabelF(), ui::Rect(50, 5 + name.height + 5, time.width, time.height)) << c.name;
        // The content starts 5 below the lower of the icon's bottom (5 + 40 = 45) and the time
        // label's bottom.
        const double top = std::max(45.0, f.timeLabelF().maxY()) + 5;
        EXPECT_EQ(f.contentLabelF(), ui::Rect(50, top, text.width, text.height)) << c.name;
        EXPECT_LE(f.contentLabelF().width, 315) << c.name;
        // A height over 20 is taken as wrapping: forty characters wrap, one does not.
        EXPECT_EQ(f.contentLabelF().height > 20, c.wraps) << c.name;
        // The row ends 5 below the content.
        EXPECT_EQ(f.cellHeight(), top + text.height + 5) << c.name;
    }
}

TEST_F(ArticleModelsTest, ArticleRecordsFromTheReply)
{
    // A numeric news_id of 7 comes back as the string "7", and "1" reads as liked. Fields that are
    // absent stay empty, false or zero.
    auto meta = MetaModel::fromJson(QJsonObject{{"news_id", 7}, {"vote_number", "12"}, {"islike", "1"}});
    EXPECT_EQ(meta->news_id, "7");
    EXPECT_EQ(meta->created(), "");  // no time: nothing shown
    EXPECT_FALSE(meta->news_content.has_value());
    EXPECT_TRUE(meta->islike);
    EXPECT_FALSE(meta->iscollect);
    EXPECT_EQ(meta->cellHeight, 0);

    tagModel tag;
    tag.name = QStringLiteral("水稻");
    const ui::Size text = StringExtension::sizeWithFont("水稻", ui::Font::systemFont(15));
    EXPECT_EQ(tag.labelSize(), ui::Size(text.width + 10, text.height + 10));
    // A second call must give the same size as the first.
    EXPECT_EQ(tag.labelSize(), ui::Size(text.width + 10, text.height + 10));

    // The number entry is skipped and only the object becomes a tag; an empty array gives an empty
    // list.
    EXPECT_EQ(tagModel::listFromJson(QJsonArray{1, QJsonObject{{"name", "x"}}}).size(), 1u);
    EXPECT_TRUE(VotesModel::listFromJson(QJsonArray{}).empty());
}

}  // namespace
