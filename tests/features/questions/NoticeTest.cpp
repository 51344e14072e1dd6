// The notice centre and its five lists against a FakeApiServer: one table of the
// members' constants, clearing after a confirmation, and the records' shown forms.

#include "common/Extensions.h"
#include "common/Paging.h"
#include "common/ShellScreens.h"
#include "features/questions/NoticeCells.h"
#include "features/questions/NoticeTableController.h"
#include "features/questions/PingLunViewController.h"
#include "features/questions/TongZhiTableController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/questions/QuestionFixture.h"

#include <QTimeZone>

namespace questiontest {
namespace {

// Keeps the navigation stack in nav_, so helpers can find the controller a tap pushed onto it.
class NoticeTest : public QuestionScreenTest {
protected:
    // The stack is dropped before the base TearDown runs, so the screens are released while the
    // fixture is still whole.
    void TearDown() override
    {
        nav_.reset();
        QuestionScreenTest::TearDown();
    }
    // Builds the centre in a fresh stack, keeps that stack in nav_ and shows it; callers tap rows
    // through the returned pointer.
    std::shared_ptr<TongZhiTableController> showCentre()
    {
        auto centre = std::make_shared<TongZhiTableController>();
        nav_ = shell::makeStack(centre);
        show(nav_);
        return centre;
    }
    // Opens row `row` of the centre and waits for the list's load.
    NoticeTableController* openList(const std::shared_ptr<TongZhiTableController>& centre, int row)
    {
        // Returns nullptr if the tap fails or the pushed screen is not a notice list. settle's
        // result is ignored, so a list still loading is returned as it is.
        if (!uitest::tapRow(centre->tableView(), {0, row}))
            return nullptr;
        auto* list = dynamic_cast<NoticeTableController*>(nav_->topViewController().get());
        if (list)
            settle(list);
        return list;
    }
    // True once the list has a pager and that pager is no longer loading its first page; false if
    // waitFor gives up first.
    static bool settle(NoticeTableController* list)
    {
        return uitest::waitFor([&] { return list->pager() && !list->pager()->isLoadingFirstPage(); });
    }
    static int rows(NoticeTableController* list) { return list->tableView()->numberOfRowsInSection(0); }
    // Stubs the clear call, empties the request log, taps 清空 and confirms with 确定. It then waits
    // for the request and for a visible HUD, and returns false as soon as any step fails. Callers
    // reset the HUD beforehand so lastText and lastKind describe this clear.
    bool clearWith(NoticeTableController* list, const QJsonObject& reply)
    {
        server.setReply("Question", "emptyNoticejk", StubReply::json(reply));
        server.clearLog();
        if (!uitest::tapButton("清空"))
            return false;
        if (!uitest::pressAlertButton("确定"))
            return false;
        (void)list;
        return uitest::waitFor([&] { return !server.requestsFor("Question", "emptyNoticejk").empty(); }) &&
               uitest::waitFor([] { return ui::ProgressHUD::isVisible(); });
    }

    std::shared_ptr<ui::NavigationController> nav_;
};

// One notice of every kind's fields; the short name and reply keep the reply row at
// its least height.
QJsonObject record()
{
    // All values are strings and both times are "0". qimage is empty, which the picture test below
    // shows makes each row show the title.
    return QJsonObject{{"qid", "q9"},      {"rid", "r9"},      {"userid", "u9"},   {"username", "阿明"},
                       {"qtitle", "问题"}, {"reply", "好"},    {"time", "0"},      {"replytime", "0"},
                       {"qimage", ""},     {"votecount", "2"}, {"replycount", "1"}};
}

TEST_F(NoticeTest, CentreOpensEachMemberWithItsConstants)
{
    // For each member: its row in the centre, the expected title and icon, the list's action and
    // reply key, the empty-list text, the height of one record's row, and whether tapping a row
    // opens replies rather than the question.
    const struct {
        int row;
        const char* title;
        const char* icon;
        const char* action;
        const char* replyKey;
        const char* emptyText;
        double rowHeight;
        bool opensReplies;
    } members[] = {
        {0, "关注的问题", "wenDa_guanZhu", "focusListjk", "myfocus", "还没有关注任何问题！", 140, false},
        {1, "邀请我的", "wenDa_yaoQing", "inviteListjk", "invite", "还没有收到邀请！", 120, false},
        {2, "回复", "wenDa_huiFu", "myReplyListjk", "reply", "还没有收到回复！", 100, true},
        {3, "同意", "wenDa_tongYi", "voteListjk", "vote", "还未获得赞！", 100, false},
        {4, "采纳", "wenDa_caiNa", "adoptListjk", "adopt", "还未获得采纳！", 100, false},
    };
    auto centre = showCentre();
    EXPECT_EQ(centre->navigationItem()->title(), "消息通知");
    ASSERT_EQ(centre->tableView()->numberOfRowsInSection(0), 5);
    for (const auto& m : members) {
        SCOPED_TRACE(m.title);
        EXPECT_EQ(centre->titleArray()[m.row], QString::fromUtf8(m.title));
        EXPECT_EQ(centre->imageArray()[m.row], QString::fromLatin1(m.icon));
        // Every centre row is 80 high, whatever the member.
        EXPECT_EQ(centre->heightForRowAtIndexPath(centre->tableView(), {0, m.row}), 80);

        // The log is cleared before opening, so the one-request check below counts only this
        // list's first load.
        server.clearLog();
        server.setReply("Question", m.action, StubReply::json(QJsonObject{{m.replyKey, QJsonArray{record()}}}));
        NoticeTableController* list = openList(centre, m.row);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->title(), QString::fromUtf8(m.title));
        const auto requests = server.requestsFor("Question", m.action);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        // The body is exactly the uid, with no page or size field. This fits the footer check
        // below: the whole list comes in one reply.
        EXPECT_EQ(requests[0].json.toObject(), (QJsonObject{{"uid", "42"}}));
        ASSERT_EQ(rows(list), 1);
        EXPECT_TRUE(list->promptLabel()->isHidden());
        // With record()'s short texts, the three reply-style members sit at their least height of
        // 100, focus at 140 and invite at 120.
        EXPECT_EQ(list->heightForRowAtIndexPath(list->tableView(), {0, 0}), m.rowHeight);
        EXPECT_EQ(list->tableView()->loadMoreFooter(), nullptr);  // the whole list in one reply

        ASSERT_TRUE(uitest::tapRow(list->tableView(), {0, 0}));
        // Only the reply member opens the replies screen. The record's qid, rid and userid become
        // its question, answer and answerer ids.
        if (m.opensReplies) {
            auto* replies = dynamic_cast<PingLunViewController*>(nav_->topViewController().get());
            ASSERT_NE(replies, nullptr);
            EXPECT_EQ(replies->question_id(), "q9");
            EXPECT_EQ(replies->answer_id(), "r9");
            EXPECT_EQ(replies->answerer_id(), "u9");
        } else {
            auto* detail = dynamic_cast<WenDaXiangQingViewController*>(nav_->topViewController().get());
            ASSERT_NE(detail, nullptr);
            EXPECT_EQ(detail->question_id(), "q9");
        }
        // Back to the list, so the pull and the clear below act on it.
        nav_->popViewControllerAnimated(false);

        // A pull that brings nothing (here: no reply key at all) shows the member's text.
        server.setReply("Question", m.action, StubReply::json(QJsonObject{{"message", "ok"}}));
        ASSERT_TRUE(uitest::pullToRefresh(list->tableView()));
        // Waits for the pull's load to end before counting rows.
        settle(list);
        EXPECT_EQ(rows(list), 0);
        EXPECT_FALSE(list->promptLabel()->isHidden());
        EXPECT_EQ(list->promptLabel()->text(), QString::fromUtf8(m.emptyText));

        // "清空" on the empty list still asks the service, with the list's title.
        ui::ProgressHUD::reset();
        ASSERT_TRUE(clearWith(list, {{"message", "ok"}}));
        // The type sent is the member's title, the same text as its row in the centre.
        EXPECT_EQ(server.requestsFor("Question", "emptyNoticejk")[0].json.toObject(),
                  (QJsonObject{{"uid", "42"}, {"type", QString::fromUtf8(m.title)}}));
        EXPECT_EQ(ui::ProgressHUD::lastText(), "已清空！");
        // Back to the centre. The check after settle is that returning leaves no centre row
        // selected.
        nav_->popViewControllerAnimated(false);
        uitest::settle();
        EXPECT_FALSE(centre->tableView()->indexPathForSelectedRow().has_value());
    }
}

TEST_F(NoticeTest, ClearingWaitsForConfirmationAndOnlyLowerCaseOkClears)
{
    server.setReply("Question", "voteListjk", StubReply::json(QJsonObject{{"vote", QJsonArray{record(), record()}}}));
    auto centre = showCentre();
    // Row 3 is the 同意 member, whose list comes from voteListjk.
    NoticeTableController* list = openList(centre, 3);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(rows(list), 2);

    // Cancelled: nothing goes out.
    ASSERT_TRUE(uitest::tapButton("清空"));
    // Tapping 清空 only raises the alert; the request waits for a button press.
    ASSERT_NE(ui::AlertBase::topAlert(), nullptr);
    ASSERT_TRUE(uitest::pressAlertButton("取消"));
    uitest::settle();
    // With 取消 pressed, the log holds no clear request.
    EXPECT_TRUE(server.requestsFor("Question", "emptyNoticejk").empty());

    // "OK" is not this action's success: the rows stay and the user is told.
    ui::ProgressHUD::reset();
    ASSERT_TRUE(clearWith(list, {{"message", "OK"}}));
    EXPECT_EQ(rows(list), 2);
    EXPECT_TRUE(list->promptLabel()->isHidden());
    // The failure is shown as an error-kind HUD.
    EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);

    ui::ProgressHUD::reset();
    // Lower-case ok empties the list and brings back the empty-list prompt.
    ASSERT_TRUE(clearWith(list, {{"message", "ok"}}));
    EXPECT_EQ(rows(list), 0);
    EXPECT_FALSE(list->promptLabel()->isHidden());
    EXPECT_EQ(ui::ProgressHUD::lastText(), "已清空！");
}

TEST_F(NoticeTest, FailedLoadKeepsRowsAndTellsTheUser)
{
    server.setReply("Question", "inviteListjk", StubReply::json(QJsonObject{{"invite", QJsonArray{record()}}}));
    auto centre = showCentre();
    NoticeTableController* list = openList(centre, 1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(rows(list), 1);

    ui::ProgressHUD::reset();
    // An HTML body with status 500, not JSON, so the reload cannot be parsed.
    server.setReply("Question", "inviteListjk", StubReply::raw("<html>busy</html>", "text/html", 500));
    ASSERT_TRUE(uitest::pullToRefresh(list->tableView()));
    settle(list);
    // The record from the first load stays in the table.
    EXPECT_EQ(rows(list), 1);
    EXPECT_TRUE(list->promptLabel()->isHidden());
    EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
    // The header stops refreshing even after a failure, so the control is not left spinning.
    EXPECT_FALSE(list->tableView()->refreshHeader()->isRefreshing());
}

TEST(NoticeRecordsTest, ShownFormsAndHeights)
{
    // Fixes the zone that times are formatted in; the asserted 12-12 08:00 depends on it. The
    // default zone is put back at the end.
    DateExtension::setTimeZone(QTimeZone("Asia/Shanghai"));
    GuanZhuQuestionModel focus;
    // qimage holds two addresses joined by a comma; only the first is kept.
    focus.setKeyValues({{"qimage", "http://a/1.png,http://a/2.png"}, {"isvote", "0"}});
    EXPECT_EQ(focus.time(), "");  // no time: nothing, not a 1970 date
    EXPECT_EQ(focus.qimage().value_or("?"), "http://a/1.png");
    EXPECT_FALSE(focus.isvote);  // a "0" is no like
    EXPECT_EQ(focus.cellHeight(), 140);

    GuanZhuQuestionModel liked;
    liked.setKeyValues({{"isvote", "1"}, {"time", "1797033600"}});
    EXPECT_TRUE(liked.isvote);
    EXPECT_EQ(liked.time(), "12-12 08:00");
    EXPECT_FALSE(liked.qimage().has_value());

    HuiFuQuestionModel shortReply, longReply;
    shortReply.setKeyValues({{"username", "阿明"}, {"reply", "好"}});
    // The same character as the short reply, 400 times, so the text wraps over many lines.
    longReply.setKeyValues({{"username", "阿明"}, {"reply", QString(400, QChar(0x597D))}});
    EXPECT_EQ(shortReply.cellHeight(), 100);
    const ui::Font f = ui::Font::systemFont(15);
    const double n = StringExtension::sizeWithFont("阿明", f).height;
    // Measured at width 375 - 200 = 175. The expected height is two name heights plus the reply's
    // height plus 30.
    const double r = StringExtension::sizeWithFont(QString(400, QChar(0x597D)), f, 375 - 200).height;
    EXPECT_DOUBLE_EQ(longReply.cellHeight(), 2 * n + r + 30);
    DateExtension::setTimeZone(QTimeZone());
}

TEST_F(NoticeTest, RowsShowPictureOrTitleAndReusedRowsFollowTheirRecord)
{
    // Copies record() and writes o's keys over it, adding any it lacks.
    auto make = [](QJsonObject o) {
        QJsonObject base = record();
        for (auto it = o.begin(); it != o.end(); ++it)
            base.insert(it.key(), it.value());
        return base;
    };
    const struct {
        // Cases run in this order through the same cells.
        const char* qimage;  // nullptr: no key
        bool replyShowsPicture;
        bool voteShowsPicture;
    } cases[] = {
        {"http://127.0.0.1:1/x.png", true, true},
        {"", false, false},  // an empty address shows the title in every row
        {"ftp://x/y.png", true, false},
        {nullptr, false, false},
    };
    // The three cells are reused for every case, so each set call must set visibility from the new
    // record, not keep the last one.
    HuiFuQuestionCell reply;
    TongYiQuestionCell vote;
    CaiNaQuestionCell adopt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qimage ? c.qimage : "(none)");
        QJsonObject o = make({});
        if (c.qimage)
            o.insert("qimage", c.qimage);
        else
            o.remove("qimage");
        auto h = std::make_shared<HuiFuQuestionModel>();
        h->setKeyValues(o);
        reply.setHuiFuM(h);
        EXPECT_EQ(reply.iconPicture->isHidden(), !c.replyShowsPicture);
        EXPECT_EQ(reply.titleLab->isHidden(), c.replyShowsPicture);
        auto v = std::make_shared<TongYiQuestionModel>();
        v->setKeyValues(o);
        vote.setTongYiM(v);
        EXPECT_EQ(vote.iconPicture->isHidden(), !c.voteShowsPicture);
        EXPECT_EQ(vote.titleLab->isHidden(), c.voteShowsPicture);
        auto a = std::make_shared<CaiNaQuestionModel>();
        a->setKeyValues(o);
        adopt.setCaiNaM(a);
        // The adopt cell hides or shows its title by the same rule as the vote cell.
        EXPECT_EQ(adopt.titleLab->isHidden(), c.voteShowsPicture);
        if (!c.voteShowsPicture) {
            // Without a picture, the vote row shows the record's qtitle.
            EXPECT_EQ(vote.titleLab->text(), "问题");
        }
    }
    EXPECT_EQ(vote.voteButton->title(ui::ControlStateNormal), "赞了我");

    GuanZhuQuestionCell focus;
    auto m = std::make_shared<GuanZhuQuestionModel>();
    // isadopt is given as a JSON bool while the other fields are strings.
    m->setKeyValues(make({{"isadopt", true}, {"isvote", "0"}, {"replycount", "3"}}));
    focus.setGuanZhuM(m);
    EXPECT_EQ(focus.userNameLab->text(), "阿明回答了该问题");
    EXPECT_EQ(focus.replycountLab->text(), "3条回复");
    EXPECT_FALSE(focus.adoptImage->isHidden());
    // Given a frame 150 high, the cell ends up at y 10 and 140 high: it keeps a 10-point gap above
    // the height it is given.
    focus.setFrame({0, 0, 375, 150});
    EXPECT_EQ(focus.frame(), ui::Rect(0, 10, 375, 140));
}

}  // namespace
}  // namespace questiontest
