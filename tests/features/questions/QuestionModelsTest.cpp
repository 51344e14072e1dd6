// Question and answer records, their derived texts and their row layouts.

#include "common/Extensions.h"
#include "features/questions/PingLunModel.h"
#include "features/questions/QuestionFrameModel.h"
#include "features/questions/RelativeTime.h"
#include "platform/foundation/Clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

class ShanghaiTime : public ::testing::Test {
protected:
    // Fixes the zone that date texts use, so the expected clock times hold on any machine;
    // TearDown puts back the default zone.
    void SetUp() override { DateExtension::setTimeZone(QTimeZone("Asia/Shanghai")); }
    void TearDown() override { DateExtension::setTimeZone(QTimeZone()); }
    // Epoch seconds as a decimal string, the form the timestamp fields take.
    static QString secondsOf(const QDateTime& t) { return QString::number(t.toSecsSinceEpoch()); }
};

TEST_F(ShanghaiTime, RelativeTimeTexts)
{
    const QTimeZone zone("Asia/Shanghai");
    const QDateTime noon(QDate(2026, 6, 15), QTime(12, 0), zone);
    const QDateTime newYear(QDate(2026, 1, 1), QTime(0, 20), zone);
    const QDateTime lateNight(QDate(2026, 6, 15), QTime(0, 20), zone);
    const struct {
        QDateTime now;
        QDateTime then;
        const char* text;
    } cases[] = {
        {noon, noon.addSecs(-30), "刚刚"},
        {noon, noon.addSecs(-5 * 60), "5分钟前"},
        {noon, noon.addSecs(-60 * 60), "1小时前"},
        {noon, noon.addSecs(-119 * 60), "1小时前"},
        {noon, noon.addSecs(-11 * 3600 - 59 * 60), "11小时前"},
        {noon, noon.addSecs(600), "刚刚"},  // later today
        {lateNight, lateNight.addSecs(-30 * 60), "昨天 23:50"},
        {newYear, newYear.addSecs(-30 * 60), "25-12-31"},  // yesterday, but last year
        {noon, QDateTime(QDate(2026, 3, 2), QTime(8, 0), zone), "03-02"},
        {noon, QDateTime(QDate(2019, 3, 2), QTime(8, 0), zone), "19-03-02"},
    };
    // Each case fixes now with a fake clock, then formats then. Under a minute, or in the future,
    // gives the first text; next come whole minutes, then whole hours rounded down (119 minutes
    // gives 1, 11 h 59 min gives 11). After that comes the previous day with its clock time.
    // Beyond that the date is shown as month-day within the year, or as two-digit year-month-day
    // outside it, including yesterday across a new year.
    for (const auto& c : cases) {
        pf::ScopedFakeClock clock(c.now);
        EXPECT_EQ(questions::relativeTimeText(secondsOf(c.then)), QString::fromUtf8(c.text)) << c.text;
    }
    pf::ScopedFakeClock clock(noon);
    // Text that is not a number gives an empty string.
    EXPECT_EQ(questions::relativeTimeText("yesterday"), QString());
    // A fraction is accepted: 149.5 seconds ago gives 2 minutes.
    EXPECT_EQ(questions::relativeTimeText(secondsOf(noon.addSecs(-150)) + ".5"), "2分钟前");
}

TEST_F(ShanghaiTime, QuestionTexts)
{
    const struct {
        const char* stored;
        const char* shown;
    } contents[] = {
        {"", ""},
        {"叶子发黄<img src=\"a.png\">后面的字", "叶子发黄"},
        {"<img src=\"a.png\">", ""},
        {"没有图片的问题", "没有图片的问题"},  // no markup: the whole text
    };
    for (const auto& c : contents) {
        // Content is cut at its first img tag: text with no tag stays whole, and a tag at the
        // start leaves nothing.
        auto q = QuestionModel::fromJson({{"question_content", QString::fromUtf8(c.stored)}});
        EXPECT_EQ(q->question_content(), QString::fromUtf8(c.shown)) << c.stored;
    }
    auto q = QuestionModel::fromJson({{"created", "1797040800"}, {"isfavorites", "1"}});
    // created is shown as month-day and hour:minute in the fixture's zone.
    EXPECT_EQ(q->created(), "12-12 10:00");
    // The string "1" reads as true.
    EXPECT_TRUE(q->isfavorites);
}

TEST(QuestionLayoutTest, HeaderRows)
{
    // The screen width used for every expected frame.
    const double W = 375;
    const struct {
        const char* name;
        QJsonObject json;
        double photosHeight;  // 0: none
    } cases[] = {
        {"three pictures",
         {{"question_title", "小麦"}, {"question_content", "叶子黄"}, {"image", "a,b,c"}},
         3 * (W - 20) + 15},
        {"no pictures", {{"question_title", "小麦"}, {"question_content", "叶子黄"}, {"image", ""}}, 0},
        {"no text, one picture", {{"question_title", "小麦"}, {"image", "a"}}, W - 20 + 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuestionFrameModel f;
        f.setQuestionM(QuestionModel::fromJson(c.json));
        const double below =
            c.json.value("question_content").toString().isEmpty() ? f.nameLabelF.maxY() : f.descLabelF.maxY();
        EXPECT_EQ(f.descLabelF.y, f.seeCountLabelF.maxY() + 20);
        // Each picture takes W - 20 plus 5: three give 3 × 360 = 1080, and one gives 360.
        EXPECT_EQ(f.photosViewF.height, c.photosHeight);
        // The share row sits 20 below the text, or 20 below the pictures, which themselves sit 20
        // below the text. It is W / 3 = 125 high, and the 60-high tag row, 355 wide at x 10, sits
        // directly under it.
        const double shareTop = c.photosHeight ? below + 20 + c.photosHeight + 20 : below + 20;
        EXPECT_EQ(f.shareViewF, ui::Rect(0, shareTop, W, W / 3));
        EXPECT_EQ(f.flagViewF, ui::Rect(10, shareTop + W / 3, W - 20, 60));
        // The invite/report row is 0.75 W = 281.25 wide and centred, so x = 187.5 - 140.625 =
        // 46.875; it sits 10 below the tag row.
        EXPECT_EQ(f.invRepViewF, ui::Rect(W / 2 - W * 0.375, f.flagViewF.maxY() + 10, W * 0.75, 35));
        EXPECT_EQ(f.reportBtnF.x, f.inviteBtnF.width + 10);
        // The cell is 20 shorter than that row's bottom, while the original view reaches 5 past
        // it.
        EXPECT_EQ(f.cellHeight, f.invRepViewF.maxY() - 20);
        EXPECT_EQ(f.originalViewF.height, f.invRepViewF.maxY() + 5);
    }
}

TEST(QuestionLayoutTest, AnswerAndReplyRows)
{
    AnswerFrameModel shortAnswer;
    shortAnswer.setAnswerM(std::make_shared<AnswerModel>());
    // Even an empty answer puts its content below the portrait.
    EXPECT_GE(shortAnswer.contentLabelF().y, 60);  // below the portrait
    EXPECT_EQ(shortAnswer.voteButtonF().y, shortAnswer.contentLabelF().maxY() + 5);
    // The adopt label's right edge is at 375 (295 + 80), level with the vote button.
    EXPECT_EQ(shortAnswer.answerLabF(), ui::Rect(295, shortAnswer.voteButtonF().y, 80, 25));
    EXPECT_EQ(shortAnswer.adoptImageF().x, shortAnswer.voteButtonF().maxX());
    EXPECT_EQ(shortAnswer.cellHeight(), shortAnswer.voteButtonF().maxY() + 10);

    const struct {
        QString replay;
        bool taller;
    } replies[] = {
        {"", false}, {"好", false}, {QString(QStringLiteral("用多菌灵兑水喷雾，七天一次")).repeated(6), true}};
    // Replies that are empty or a single character keep the 60 minimum, while the six-fold repeat
    // wraps and grows the row; in every case the content is at most 305 wide.
    for (const auto& r : replies) {
        auto m = std::make_shared<PingLunModel>();
        m->replay = r.replay;
        PingLunFrameModel f;
        f.setPingLunM(m);
        EXPECT_EQ(f.cellHeight() > 60, r.taller) << f.cellHeight();
        EXPECT_GE(f.cellHeight(), 60);
        EXPECT_LE(f.contentLabelF().width, 375 - 70);
    }
}

TEST(QuestionLayoutTest, VoteFollowsTheModel)
{
    auto a = std::make_shared<AnswerModel>();
    // vote_count is a string; toggleVote flips isvote and moves the count by one each way, from 4
    // to 5 and back to 4.
    a->setKeyValues({{"vote_count", "4"}, {"isvote", false}});
    a->toggleVote();
    EXPECT_TRUE(a->isvote);
    EXPECT_EQ(a->vote_count, "5");
    a->toggleVote();
    EXPECT_FALSE(a->isvote);
    EXPECT_EQ(a->vote_count, "4");
}

}  // namespace
