// The question detail against a FakeApiServer: loading, the comment bar over the
// keyboard, comment, collect, invite, like, share, report and the answer's replies.

#include "common/ShellScreens.h"
#include "features/questions/JuBaoViewController.h"
#include "features/questions/PingLunViewController.h"
#include "features/questions/ShowPictureViewController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/services/ShareService.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/questions/QuestionFixture.h"
#include "tests/support/OwnFiles.h"

#include <QDir>
#include <QPainter>
#include <QPlainTextEdit>

#include <algorithm>

namespace questiontest {
namespace {

QJsonObject detailReply(bool favorite = false, int answers = 3)
{
    QJsonArray list;
    for (int i = 0; i < answers; ++i)
        list.append(QJsonObject{{"answer_id", QStringLiteral("a%1").arg(i)},
                                {"answerer_id", QStringLiteral("u%1").arg(i)},
                                {"answerer_name", "老张"},
                                {"answer_content", "先喷一次三唑酮，七天后再看。"},
                                {"answer_time", "1797033600"},
                                {"vote_count", "4"},
                                {"isvote", false},
                                {"isadopt", i == 0},
                                {"replay_count", "0"}});
    return QJsonObject{{"meta", QJsonObject{{"question_id", "q7"},
                                            {"question_title", "小麦叶片发黄怎么办？"},
                                            {"question_content", "叶尖先黄，慢慢往下。<img src=\"a.png\">"},
                                            {"image", "p1.png,p2.png"},
                                            {"hits", "12"},
                                            {"created", "1797033600"},
                                            {"tag", "小麦"},
                                            {"tag_id", "t1"},
                                            {"topic_type", "company"},
                                            {"isfavorites", favorite},
                                            {"asker_name", "李大叔"}}},
                       {"answer", list}};
}

StubReply ok(const char* message = "ok") { return StubReply::json(QJsonObject{{"message", message}}); }

class QuestionDetailTest : public QuestionScreenTest {
protected:
    void SetUp() override
    {
        QuestionScreenTest::SetUp();
        ui::Keyboard::reset();
        ui::ProgressHUD::reset();
        pf::ShareService::shared().reset();
    }
    void TearDown() override
    {
        nav_.reset();
        ui::Keyboard::reset();
        QuestionScreenTest::TearDown();
    }
    std::shared_ptr<WenDaXiangQingViewController> showDetail(const QJsonObject& reply = detailReply())
    {
        server.setReply("Question", "questiondetailjk", StubReply::json(reply));
        auto detail = std::make_shared<WenDaXiangQingViewController>();
        detail->setQuestion_id("q7");
        nav_ = shell::makeStack(detail);
        show(nav_);
        EXPECT_TRUE(uitest::waitFor([&] { return bool(detail->questionFrameM()); }));
        uitest::settle();
        return detail;
    }
    int count(const char* action) const { return int(server.requestsFor("Question", action).size()); }
    template <class Pred> static bool until(Pred p) { return uitest::waitFor(p); }
    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(QuestionDetailTest, LoadsTheQuestionAndItsAnswers)
{
    // Replies are held back so the screen can be checked while loading: the header is refreshing,
    // the question row has zero height and the answers section has no title yet.
    server.holdReplies();
    server.setReply("Question", "questiondetailjk", StubReply::json(detailReply(true)));
    auto detail = std::make_shared<WenDaXiangQingViewController>();
    detail->setQuestion_id("q7");
    nav_ = shell::makeStack(detail);
    show(nav_);
    ASSERT_TRUE(until([&] { return count("questiondetailjk") == 1; }));
    EXPECT_TRUE(detail->tableView()->refreshHeader()->isRefreshing());
    // Row {0, 0} is the question's row, and it takes no height until a question has been parsed.
    EXPECT_EQ(detail->tableView()->rectForRowAtIndexPath({0, 0}).height, 0);
    EXPECT_EQ(detail->titleForHeaderInSection(detail->tableView(), 1), QString());
    server.releaseReplies();
    ASSERT_TRUE(until([&] { return bool(detail->questionFrameM()); }));

    // The detail is fetched by a POST that carries uid and id in the query and sends an empty
    // body; 42 is the user id every request in these tests is expected to carry.
    const LoggedRequest r = server.requestsFor("Question", "questiondetailjk")[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.queryValue("uid"), "42");
    EXPECT_EQ(r.queryValue("id"), "q7");
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_EQ(detail->tableView()->numberOfRowsInSection(1), 3);
    // The section title is the answer count followed by its suffix, so three stubbed answers give
    // "3个评论".
    EXPECT_EQ(detail->titleForHeaderInSection(detail->tableView(), 1), "3个评论");
    EXPECT_TRUE(detail->collectButton()->isSelected());  // from the question's own flag
    auto* header = dynamic_cast<QuestionTableCell*>(detail->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(header);
    // The description is the question's content with its img tag left out, and the photos view
    // holds one subview for each of the two names in image.
    EXPECT_EQ(header->descLabel()->text(), "叶尖先黄，慢慢往下。");
    EXPECT_EQ(header->photosView()->subviews().size(), 2);
    // The header cell is placed 35 points above the rect of the row it fills.
    EXPECT_EQ(header->frame().y, detail->tableView()->rectForRowAtIndexPath({0, 0}).y - 35);
}

// The answers' count is the question's own where it gives one; a reply cut at the
// bound never shows the rows kept as the whole count, and says it shows only part.
TEST_F(QuestionDetailTest, TheAnswerCountIsTheQuestionsOwnNeverTheCutRows)
{
    // One case: how many answers the stub holds, the meta's answer_count if any, and the rows,
    // section title and cut notice expected.
    struct Case {
        const char* name;
        int answers;
        const char* answerCount;  // null: the reply has none
        int rows;
        const char* header;
        bool cutNotice;
    };
    // Rows stop at 10000. The title uses answer_count when it is given, and otherwise the rows
    // shown plus "+" when the list was cut; for example 12000 answers with no count show
    // "10000+个评论".
    const Case cases[] = {
        {"three answers", 3, nullptr, 3, "3个评论", false},
        {"the question's count", 3, "4", 3, "4个评论", false},
        {"12,000 answers counted by the question", 12000, "12000", 10000, "12000个评论", true},
        {"12,000 answers, no count", 12000, nullptr, 10000, "10000+个评论", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The HUD is cleared for each case, so a cut notice from the previous case can't satisfy
        // or fail this one.
        ui::ProgressHUD::reset();
        QJsonObject reply = detailReply(false, c.answers);
        // answer_count is written into meta only for cases that give one; the other cases leave
        // the reply as detailReply builds it.
        if (c.answerCount) {
            QJsonObject meta = reply.value("meta").toObject();
            meta["answer_count"] = c.answerCount;
            reply["meta"] = meta;
        }
        auto detail = showDetail(reply);
        EXPECT_EQ(detail->tableView()->numberOfRowsInSection(1), c.rows);
        EXPECT_EQ(detail->titleForHeaderInSection(detail->tableView(), 1), QString::fromUtf8(c.header));
        // Comparing the match with cutNotice makes the check fail both when a cut goes unannounced
        // and when the notice shows without a cut.
        EXPECT_EQ(ui::ProgressHUD::lastText() == QStringLiteral("只显示前10000条！"), c.cutNotice);
    }
}

// Scrolled to its end, the list shows its last answer whole above the comment bar.
TEST_F(QuestionDetailTest, LastAnswerScrollsClearOfTheBar)
{
    auto detail = showDetail();
    ui::TableView* table = detail->tableView();
    // maximumContentOffset scrolls the list to its very end, the position where the last row sits
    // nearest the bar.
    table->setContentOffset(table->maximumContentOffset());
    uitest::settle();
    const int last = table->numberOfRowsInSection(1) - 1;
    ASSERT_GE(last, 0);
    const ui::Rect row = table->rectForRowAtIndexPath({1, last});
    // The row's bottom and the bar's top are both converted to window coordinates (a null target),
    // so they can be compared; the half point allows for rounding.
    const double rowBottom = table->convertPoint({0, row.maxY()}, nullptr).y;
    const double barTop = detail->commentBar()->bottomView()->convertPoint({0, 0}, nullptr).y;
    EXPECT_LE(rowBottom, barTop + 0.5);
}

// A large picture shows whole in the round avatar: its corners' colours show near the
// avatar's corners, not its middle's white.
TEST_F(QuestionDetailTest, AnswerAvatarShowsTheWholePicture)
{
    auto detail = showDetail();
    detail->tableView()->scrollToRowAtIndexPath({1, 0}, ui::TableViewScrollPosition::Middle, false);
    auto* cell = dynamic_cast<AnswerTableCell*>(detail->tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(cell);
    // The picture is 200 by 200 and white, with a 60-point red square at top left and a blue one
    // at bottom right. Shown whole in, say, a 40-point avatar, the quarter point (10, 10) maps to
    // (50, 50) in the picture, which is inside the red square. If the picture were cropped or
    // zoomed, that point would land on white.
    QImage picture(200, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.fillRect(0, 0, 60, 60, Qt::red);
    p.fillRect(140, 140, 60, 60, Qt::blue);
    p.end();
    ui::Button* avatar = cell->iconBtn();
    avatar->setImage(ui::Image(picture), ui::ControlStateNormal);
    avatar->layoutIfNeeded();
    // grab renders the button as it is drawn, so the pixel checks see the scaled and clipped
    // picture rather than the source image.
    const QImage shown = avatar->grab().toImage();
    const QPoint nearTopLeft(int(avatar->width() / 4), int(avatar->height() / 4));
    const QPoint nearBottomRight(int(avatar->width() * 3 / 4), int(avatar->height() * 3 / 4));
    EXPECT_EQ(QColor(shown.pixel(nearTopLeft)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(nearBottomRight)), QColor(Qt::blue));
}

TEST_F(QuestionDetailTest, CommentBarRidesTheKeyboardAndKeepsUnsentText)
{
    auto detail = showDetail();
    CommentBar* bar = detail->commentBar();
    // At rest the bar is 44 high at the window's bottom: 667 - 44 = 623 on the 375 by 667 window.
    EXPECT_EQ(bar->bottomView()->frame(), ui::Rect(0, 623, 375, 44));
    EXPECT_FALSE(bar->sendBtn()->isEnabled());
    uitest::type(bar->putView(), "好");
    EXPECT_TRUE(bar->sendBtn()->isEnabled());  // any character a reader sees
    EXPECT_EQ(uitest::lowContrastTexts(bar->bottomView()), QStringList()) << "\"发送\" reads on the orange bar";
    ASSERT_TRUE(ui::Keyboard::isVisible());
    // The keyboard's top is the window height minus the keyboard height. Above it the bar grows to
    // 90 with an 80-high input, the table moves up by the keyboard height, and a cover fills the
    // space above the bar.
    const double top = 667 - ui::Keyboard::frame().height;
    EXPECT_EQ(bar->bottomView()->frame(), ui::Rect(0, top - 90, 375, 90));
    EXPECT_EQ(bar->putView()->height(), 80);
    EXPECT_EQ(detail->tableView()->y(), -ui::Keyboard::frame().height);
    ASSERT_TRUE(bar->cover());
    EXPECT_EQ(bar->cover()->frame(), ui::Rect(0, 0, 375, top - 90));

    // A touch on the cover hides the keyboard; the text waits for the next try.
    ASSERT_TRUE(uitest::tap(bar->cover()));
    uitest::settle();
    EXPECT_FALSE(ui::Keyboard::isVisible());
    EXPECT_EQ(bar->bottomView()->frame(), ui::Rect(0, 623, 375, 44));
    EXPECT_EQ(bar->putView()->height(), 34);
    EXPECT_EQ(detail->tableView()->y(), 0);
    EXPECT_EQ(bar->putView()->text(), "好");
    EXPECT_TRUE(bar->sendBtn()->isEnabled());
    EXPECT_FALSE(bar->cover());

    // Its edit menu: pasting over a selection, nothing else.
    EXPECT_FALSE(bar->putView()->showEditMenu());
    bar->putView()->editor()->selectAll();
    ASSERT_TRUE(bar->putView()->showEditMenu());
    EXPECT_EQ(ui::EditMenu::shared().visibleTitles(), QStringList{"粘贴"});
    // The edit menu is shared, so it is hidden here to keep it from showing in later tests.
    ui::EditMenu::shared().setMenuVisible(false);
}

TEST_F(QuestionDetailTest, CommentSucceedsOnlyWhenTheServiceTakesIt)
{
    auto detail = showDetail();
    CommentBar* bar = detail->commentBar();
    // Each case gives a reply to the comment request, the HUD text expected, and whether the input
    // keeps its text for another try: a refusing message or a dropped connection keep the text,
    // and only the default "ok" takes the comment.
    const struct {
        const char* name;
        StubReply reply;
        const char* hud;
        bool kept;
    } cases[] = {
        {"refused", ok("error"), "评论失败", true},
        {"dropped", StubReply::dropped(), "评论失败", true},
        {"taken", ok(), "评论成功", false},
    };
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This is the number of detail requests before sending; a taken comment must be followed
        // by exactly one reload of the detail.
        const int details = count("questiondetailjk");
        server.queueReply("Question", "addCommentjk", c.reply);
        uitest::type(bar->putView(), "用多菌灵");
        // The field is read after typing, so the body check compares against whatever text the
        // field holds at the tap, including text kept from earlier refused cases.
        const QString text = bar->putView()->text();
        ASSERT_TRUE(uitest::tap(bar->sendBtn()));
        ++sent;
        ASSERT_TRUE(until([&] { return ui::ProgressHUD::lastText() == c.hud; }));
        const LoggedRequest r = server.requestsFor("Question", "addCommentjk").back();
        // The comment body is JSON with the user, the question and the text.
        EXPECT_EQ(r.json.toObject(), (QJsonObject{{"uid", "42"}, {"question_id", "q7"}, {"content", text}}));
        EXPECT_EQ(bar->putView()->text().isEmpty(), !c.kept);
        if (!c.kept) {
            EXPECT_TRUE(until([&] { return count("questiondetailjk") == details + 1; }));
        }
        ui::ProgressHUD::reset();
    }
    // One comment at a time.
    server.holdReplies();
    uitest::type(bar->putView(), "再问一次");
    const int started = uitest::requestsStarted();
    ASSERT_TRUE(uitest::tap(bar->sendBtn()));
    ASSERT_TRUE(uitest::tap(bar->sendBtn()));
    uitest::settle();
    EXPECT_EQ(uitest::requestsStarted(), started + 1);
    // The test waits until the server has logged the held request, then releases it and waits for
    // its handling, so the final count includes every request the taps caused.
    ASSERT_TRUE(until([&] { return count("addCommentjk") >= sent + 1; }));
    server.releaseReplies();
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    EXPECT_EQ(count("addCommentjk"), sent + 1);
}

TEST_F(QuestionDetailTest, CollectFollowsEachReply)
{
    auto detail = showDetail(detailReply(true));
    ASSERT_TRUE(detail->collectButton()->isSelected());
    // Each step gives the isfavorites value the tap should send (the button's state before the
    // tap), the reply, the selection after it and the HUD text. Starting selected, the first tap
    // sends true and the reply's iscollect false deselects the button; the next tap sends false
    // and is selected again. A dropped reply, or a reply with no iscollect, keeps the selection
    // and reports failure.
    const struct {
        QJsonValue sent;
        StubReply reply;
        bool selected;
        const char* hud;
    } steps[] = {
        {true, StubReply::json(QJsonObject{{"iscollect", false}}), false, "取消收藏!"},
        {false, StubReply::json(QJsonObject{{"iscollect", true}}), true, "收藏成功!"},
        {true, StubReply::dropped(), true, "收藏失败!"},
        {true, ok(), true, "收藏失败!"},  // no flag in the reply
    };
    int n = 0;
    for (const auto& s : steps) {
        server.queueReply("Question", "collectjk", s.reply);
        // The HUD is cleared before each tap, so the wait below matches only this reply's text.
        ui::ProgressHUD::reset();
        ASSERT_TRUE(uitest::tap(detail->collectButton()));
        ++n;
        ASSERT_TRUE(until([&] { return ui::ProgressHUD::lastText() == s.hud; })) << s.hud;
        const LoggedRequest r = server.requestsFor("Question", "collectjk").back();
        EXPECT_EQ(r.json.toObject(), (QJsonObject{{"uid", "42"}, {"question_id", "q7"}, {"isfavorites", s.sent}}));
        EXPECT_EQ(detail->collectButton()->isSelected(), s.selected) << s.hud;
    }
    // One request is logged for each tap, so no tap went out twice.
    EXPECT_EQ(count("collectjk"), n);
}

TEST_F(QuestionDetailTest, InviteIsMarkedOnlyWhenAccepted)
{
    auto detail = showDetail();
    auto* header = dynamic_cast<QuestionTableCell*>(detail->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(header);
    const struct {
        StubReply reply;
        const char* hud;
        const char* title;
    } steps[] = {
        {ok("OK"), "邀请失败!", "邀请回答"},  // upper case is not this action's yes
        {StubReply::dropped(), "邀请失败!", "邀请回答"},
        {ok(), "邀请成功!", "已邀请"},
    };
    // One invite at a time.
    server.queueReply("Question", "questionInvitejk", ok("no"));
    server.holdReplies();
    int started = uitest::requestsStarted();
    header->inviteBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    header->inviteBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    uitest::settle();
    EXPECT_EQ(uitest::requestsStarted(), started + 1);
    ASSERT_TRUE(until([&] { return count("questionInvitejk") >= 1; }));
    server.releaseReplies();
    ASSERT_TRUE(until([&] { return ui::ProgressHUD::lastText() == "邀请失败!"; }));
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    EXPECT_EQ(count("questionInvitejk"), 1);
    // Only the default "ok" marks the button "已邀请"; uppercase "OK" and a dropped connection keep
    // the title "邀请回答" and report failure.
    for (const auto& s : steps) {
        server.queueReply("Question", "questionInvitejk", s.reply);
        ui::ProgressHUD::reset();
        header->inviteBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        ASSERT_TRUE(until([&] { return ui::ProgressHUD::lastText() == s.hud; })) << s.hud;
        EXPECT_EQ(header->inviteBtn()->currentTitle(), s.title);
    }
    const LoggedRequest r = server.requestsFor("Question", "questionInvitejk").back();
    EXPECT_EQ(r.queryValue("uid"), "42");
    EXPECT_EQ(r.queryValue("qid"), "q7");
    // Once the invite is accepted, another tap shows the waiting text at once and starts no
    // request. The total stays 4: the held request plus the three steps.
    started = uitest::requestsStarted();
    header->inviteBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(ui::ProgressHUD::lastText(), "已邀请回答,请耐心等候你!");
    uitest::settle();
    EXPECT_EQ(uitest::requestsStarted(), started);
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    EXPECT_EQ(count("questionInvitejk"), 4);
}

TEST_F(QuestionDetailTest, LikeLivesInTheAnswer)
{
    auto detail = showDetail();
    auto cellAt = [&](int row) {
        detail->tableView()->scrollToRowAtIndexPath({1, row}, ui::TableViewScrollPosition::Middle, false);
        return dynamic_cast<AnswerTableCell*>(detail->tableView()->cellForRowAtIndexPath({1, row}));
    };
    // isadopt is true only for answer 0, so only row 0 shows the adopted mark.
    ASSERT_TRUE(cellAt(1));
    EXPECT_FALSE(cellAt(0)->adoptImage()->isHidden());
    EXPECT_TRUE(cellAt(1)->adoptImage()->isHidden());
    // Answer 1 starts unvoted at 4. The trace: "OK" fails and it stays 4; "ok" votes it to 5; a
    // dropped reply keeps 5 and reports failure; "ok" unvotes it back to 4. An empty told means
    // success shows no HUD text.
    const struct {
        StubReply reply;
        bool selected;
        const char* count;
        const char* told;
    } steps[] = {{ok("OK"), false, "4", "点赞失败!"},
                 {ok(), true, "5", ""},
                 {StubReply::dropped(), true, "5", "点赞失败!"},
                 {ok(), false, "4", ""}};
    int n = 0;
    for (const auto& s : steps) {
        server.queueReply("Question", "likejk", s.reply);
        cellAt(1)->voteButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        ++n;
        ASSERT_TRUE(until([&] { return count("likejk") == n; }));
        ASSERT_TRUE(uitest::waitForRepliesHandled());
        // reloadData fills the row again from answerArray, so the vote and count must be kept in
        // the answer model, not only on the button; the next check reads the model directly.
        detail->tableView()->reloadData();  // the row is filled again from its answer
        EXPECT_EQ(cellAt(1)->voteButton()->isSelected(), s.selected) << s.count;
        EXPECT_EQ(cellAt(1)->voteButton()->currentTitle(), s.count);
        EXPECT_EQ(detail->answerArray()[1]->answerM()->isvote, s.selected);
        EXPECT_EQ(ui::ProgressHUD::lastText(), s.told);
        ui::ProgressHUD::reset();
    }
    // The last like's body names answer a1, the answer of row 1.
    EXPECT_EQ(server.requestsFor("Question", "likejk").back().json.toObject(),
              (QJsonObject{{"uid", "42"}, {"answeruid", "q7"}, {"answerid", "a1"}}));
    // One like of an answer at a time.
    server.holdReplies();
    const int started = uitest::requestsStarted();
    cellAt(1)->voteButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    cellAt(1)->voteButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    uitest::settle();
    EXPECT_EQ(uitest::requestsStarted(), started + 1);
    ASSERT_TRUE(until([&] { return count("likejk") >= n + 1; }));
    server.releaseReplies();
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    EXPECT_EQ(count("likejk"), n + 1);
}

TEST_F(QuestionDetailTest, AnswerReportShareAndTagOpenTheirPages)
{
    auto detail = showDetail();
    // Tapping answer row 2 opens the replies page with that answer's ids a2 and u2 and the
    // question id q7.
    ASSERT_TRUE(uitest::tapRow(detail->tableView(), {1, 2}));
    uitest::settle();
    auto* replies = dynamic_cast<PingLunViewController*>(uitest::topController(nav_.get()));
    ASSERT_TRUE(replies);
    EXPECT_EQ(replies->question_id(), "q7");
    EXPECT_EQ(replies->answer_id(), "a2");
    EXPECT_EQ(replies->answerer_id(), "u2");
    nav_->popViewControllerAnimated(false);
    uitest::settle();

    auto* header = dynamic_cast<QuestionTableCell*>(detail->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(header);
    // The report button pushes the report page; its URL query ends with the report action, the
    // user and the question id.
    header->reportBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    uitest::settle();
    auto* report = dynamic_cast<JuBaoViewController*>(uitest::topController(nav_.get()));
    ASSERT_TRUE(report);
    const QUrl url = report->reportURL();
    EXPECT_TRUE(url.query().endsWith("act=mreport&uid=42&qid=q7")) << url.toString().toStdString();
    nav_->popViewControllerAnimated(false);
    uitest::settle();

    // Clicking the share tile titled "朋友圈" makes one share request. Its title is question_title,
    // its description is the content without the img tag, and its page ends with this question's
    // detail path.
    for (VLButton* tile : header->shareView()->buttons())
        if (tile->currentTitle() == "朋友圈")
            header->shareView()->clickShareButton(tile);
    const auto shares = pf::ShareService::shared().shareRequests();
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].platform, 2);
    EXPECT_EQ(shares[0].page.title, "小麦叶片发黄怎么办？");
    EXPECT_EQ(shares[0].page.description, "叶尖先黄，慢慢往下。");
    EXPECT_TRUE(shares[0].page.webpageURL.endsWith("index.php?app=question&mod=Index&act=detail&id=q7"));

    // The bar's share button shares to the platform picked in the service's menu.
    detail->clickShareButton();
    ASSERT_TRUE(pf::ShareService::shared().isMenuShown());
    ASSERT_TRUE(pf::ShareService::shared().choose(4));
    ASSERT_EQ(pf::ShareService::shared().shareRequests().size(), 2u);
    EXPECT_EQ(pf::ShareService::shared().shareRequests()[1].platform, 4);

    // A company question's tag opens the company home with the signed-in user.
    QString seenCid, seenUid;
    // installOutsideScreens replaces the company-home factory with one that records its arguments
    // and returns a blank controller, so the test can read what the tag passed.
    questions::OutsideScreens screens;
    screens.companyHome = [&](const QString& cid, const QString& uid) {
        seenCid = cid;
        seenUid = uid;
        return std::make_shared<ui::ViewController>();
    };
    questions::installOutsideScreens(screens);
    // The stub's topic_type is "company", so the tag opens the company home with tag_id t1 and the
    // user 42.
    header->flagView()->button()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(seenCid, "t1");
    EXPECT_EQ(seenUid, "42");
}

// A detail that fails, or comes without its question, says so rather than show an
// empty page; on a pull the question shown before stays.
TEST_F(QuestionDetailTest, AFailedOrQuestionlessDetailSaysSo)
{
    QJsonObject answersOnly = detailReply();
    answersOnly.remove("meta");
    QJsonObject idless = detailReply();
    idless["meta"] = QJsonObject{{"question_title", "小麦叶片发黄怎么办？"}};
    // These are malformed replies checked by this screen; the third field of each is false, so
    // none of them stops the server. The shared failure kinds built from a good reply are appended
    // after them, and any of those may have serverDown set.
    std::vector<farmlink::test::FailureKind> rows = {
        {"an empty object", StubReply::raw("{}", "text/html"), false},
        {"an empty question", StubReply::json(QJsonObject{{"meta", QJsonObject{}}, {"answer", QJsonArray{}}}), false},
        {"answers without their question", StubReply::json(answersOnly), false},
        {"a question without its id", StubReply::json(idless), false},
        {"an error message", StubReply::json(QJsonObject{{"message", "error"}}), false},
    };
    for (const auto& f : farmlink::test::failureKinds(StubReply::json(detailReply())))
        rows.push_back(f);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // With the server stopped, idle connections are closed too, so the next request has no
        // earlier connection to go out on.
        if (r.serverDown) {
            server.stop();
            pf::HTTPSessionManager::closeIdleConnections();
        }
        // Each failure is tried on a first opening and on a pull over a question already loaded.
        for (const bool shownBefore : {false, true}) {
            SCOPED_TRACE(shownBefore ? "on a pull" : "on opening");
            if (r.serverDown && shownBefore)
                continue;  // nothing answers the first load
            std::shared_ptr<WenDaXiangQingViewController> detail;
            if (shownBefore) {
                // On a pull a good detail is loaded first; the reply is swapped and the HUD
                // cleared only afterwards, so the failure seen comes from the refresh.
                detail = showDetail();
                server.setReply("Question", "questiondetailjk", r.reply);
                ui::ProgressHUD::reset();
                detail->tableView()->refreshHeader()->beginRefreshing();
            } else {
                server.setReply("Question", "questiondetailjk", r.reply);
                ui::ProgressHUD::reset();
                detail = std::make_shared<WenDaXiangQingViewController>();
                detail->setQuestion_id("q7");
                nav_ = shell::makeStack(detail);
                show(nav_);
            }
            // The wait accepts any HUD text, then requires it to be the error kind with the
            // load-failed text, and the refresh header must stop spinning.
            ASSERT_TRUE(until([] { return !ui::ProgressHUD::lastText().isEmpty(); }));
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
            EXPECT_EQ(ui::ProgressHUD::lastText(), "加载失败！");
            EXPECT_TRUE(until([&] { return !detail->tableView()->refreshHeader()->isRefreshing(); }));
            // A failed pull keeps the question and its 3 answers on screen; a failed opening
            // leaves no question and no answer rows.
            if (shownBefore) {
                ASSERT_TRUE(detail->questionFrameM());
                EXPECT_EQ(detail->questionFrameM()->questionM()->question_title, "小麦叶片发黄怎么办？");
                EXPECT_EQ(detail->tableView()->numberOfRowsInSection(1), 3);
            } else {
                EXPECT_FALSE(detail->questionFrameM());
                EXPECT_EQ(detail->tableView()->numberOfRowsInSection(1), 0);
            }
            // Releasing the stack ends this screen before the next case opens one.
            nav_.reset();
            uitest::settle();
        }
    }
}

TEST_F(QuestionDetailTest, RepliesAfterTheScreenClosedDoNothing)
{
    // A comment is left in flight with its reply held; the screen and its stack are then released,
    // and the weak pointer proves the screen is gone.
    auto detail = showDetail();
    std::weak_ptr<WenDaXiangQingViewController> weak = detail;
    server.holdReplies();
    uitest::type(detail->commentBar()->putView(), "晚到的评论");
    ASSERT_TRUE(uitest::tap(detail->commentBar()->sendBtn()));
    ASSERT_TRUE(until([&] { return count("addCommentjk") == 1; }));
    detail.reset();
    show(std::make_shared<ui::ViewController>());
    nav_.reset();
    uitest::settle();
    EXPECT_TRUE(weak.expired());
    ui::ProgressHUD::reset();
    // Once released, the late reply must show no HUD and must not trigger a reload of the detail,
    // so the detail count stays at the first load's 1.
    server.releaseReplies();
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::None);
    EXPECT_EQ(count("questiondetailjk"), 1);
}

// The share button keeps its 44 points and lays out picture and title past them, as on
// the phone: the bar shows "分享" and its picture whole, at the far right.
TEST_F(QuestionDetailTest, ShareButtonShowsItsPictureAndTitleWhole)
{
    auto detail = showDetail();
    // The bar gets the orange tint so the white button is checked against the colour it sits on.
    nav_->navigationBar()->setBarTintColor(ui::Color::orangeColor());  // white on orange, as in the app
    const auto items = detail->navigationItem()->rightBarButtonItems();
    // Of the two right items, the first is the share button.
    ASSERT_EQ(items.size(), 2u);
    auto* share = dynamic_cast<ui::Button*>(items[0]->customView());
    ASSERT_TRUE(share);
    EXPECT_EQ(share->currentTitle(), "分享");
    EXPECT_EQ(share->frame().size(), ui::Size(44, 44));
    EXPECT_GE(share->titleLabel()->width(), share->titleLabel()->sizeThatFits({}).width);
    // The frame stays 44 by 44, while the image is laid out beyond its right edge. Each light
    // value of 1 means the whole image and the whole title are visible in the window.
    EXPECT_GT(share->imageView()->frame().maxX(), 44);  // the layout reaches past the frame
    EXPECT_DOUBLE_EQ(uitest::lightShownInWindow(share->imageView()), 1);
    EXPECT_DOUBLE_EQ(uitest::lightShownInWindow(share->titleLabel()), 1);
}

// Pictures of the whole window: the question's text under the bar, then scrolled to the
// answers, the first answer's text; the comment bar over both.
TEST_F(QuestionDetailTest, Snapshot)
{
    auto detail = showDetail();
    // Waiting for all replies to be handled keeps a late reply from changing the screen between
    // the pictures and the checks.
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    const QString path = farmlink::test::ownFilePath("question-detail.png");
    ASSERT_TRUE(ui::snapshot(window(), path));
    const QImage question(path);
    ASSERT_FALSE(question.isNull());
    // The picture is the whole 375 by 667 window.
    EXPECT_EQ(question.size(), QSize(375, 667));
    auto* header = dynamic_cast<QuestionTableCell*>(detail->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->descLabel()->text(), "叶尖先黄，慢慢往下。");
    // A value of 1 means the label lies wholly within what the picture shows, not hidden under the
    // bar.
    EXPECT_DOUBLE_EQ(uitest::shownInPicture(question, header->descLabel()), 1);
    EXPECT_DOUBLE_EQ(uitest::shownInPicture(question, detail->commentBar()->bottomView()), 1);

    // This offset puts the first answer's row 450 points below the top of the window, above the
    // comment bar.
    detail->tableView()->setContentOffset({0, detail->tableView()->rectForRowAtIndexPath({1, 0}).y - 450});
    const QString answers = farmlink::test::ownFilePath("question-detail-answers.png");
    ASSERT_TRUE(ui::snapshot(window(), answers));
    const QImage answered(answers);
    ASSERT_FALSE(answered.isNull());
    EXPECT_EQ(answered.size(), QSize(375, 667));
    auto* answer = dynamic_cast<AnswerTableCell*>(detail->tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(answer);
    ui::Label* text = uitest::findLabel(answer, "先喷一次三唑酮，七天后再看。");
    ASSERT_TRUE(text);
    EXPECT_DOUBLE_EQ(uitest::shownInPicture(answered, text), 1);
    EXPECT_DOUBLE_EQ(uitest::shownInPicture(answered, detail->commentBar()->bottomView()), 1);
    // The two file paths are printed so the pictures can be found after the run.
    std::printf("question detail pictures: %s %s\n", qPrintable(path), qPrintable(answers));
}

// A question of 10,000 pictures: its header builds only the pictures near the window, as
// the screen opens and as it scrolls, and a touch opens the browser on the one touched.
TEST_F(QuestionDetailTest, AQuestionOfThousandsOfPicturesBuildsOnlyThoseNearTheWindow)
{
    // The image field lists 10000 names, p0.png to p9999.png, joined by commas.
    QStringList names;
    for (int i = 0; i < 10000; ++i)
        names << QStringLiteral("p%1.png").arg(i);
    QJsonObject reply = detailReply();
    QJsonObject meta = reply.value("meta").toObject();
    meta.insert("image", names.join(','));
    reply.insert("meta", meta);
    auto detail = showDetail(reply);
    ui::TableView* table = detail->tableView();
    auto* header = dynamic_cast<QuestionTableCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(header);
    PhotoListView* column = header->photosView();
    // Pictures are stacked one per step: the column width plus a 5-point gap. The column's height
    // covers all 10000 steps even though only a few pictures are built.
    const double step = column->width() + 5;
    ASSERT_EQ(column->height(), 10000 * step);
    // Pictures within a screen above and below the window.
    const int nearPictures = int(3 * 667 / step) + 2;

    // The indexes of the pictures built, and whether the window's own are among them.
    auto built = [&] {
        std::vector<int> out;
        for (ui::View* v : column->subviews())
            out.push_back(v->tag());
        return out;
    };
    // expectNear checks the built pictures: at most nearPictures of them, in index order, each at
    // index times step. It also checks that the picture at the window's middle is built, and
    // returns that index.
    auto expectNear = [&] {
        const std::vector<int> shown = built();
        EXPECT_LE(int(shown.size()), nearPictures);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        for (size_t k = 0; k < shown.size(); ++k)
            EXPECT_EQ(column->subviews()[int(k)]->frame(),
                      ui::Rect(0, shown[k] * step, column->width(), column->width()));
        // The picture at the middle of the window is among them.
        const double y = table->convertPoint({0, table->contentOffset().y + table->height() / 2}, column).y;
        const int atMiddle = int(y / step);
        EXPECT_NE(std::find(shown.begin(), shown.end(), atMiddle), shown.end()) << atMiddle;
        return atMiddle;
    };
    expectNear();
    EXPECT_EQ(built().front(), 0);

    // A scroll to y 1,800,000 lands far down the column, so the first built picture must lie past
    // index 4000.
    uitest::scrollTo(table, {0, 1800000});
    const int atMiddle = expectNear();
    EXPECT_GT(built().front(), 4000);
    const std::vector<int> shown = built();
    // The middle picture's position among the built subviews is found by its index, and that
    // subview is tapped.
    auto* picture = column->subviews()[int(std::find(shown.begin(), shown.end(), atMiddle) - shown.begin())];
    ASSERT_TRUE(uitest::tap(picture));
    uitest::settle();
    auto* browser = dynamic_cast<ShowPictureViewController*>(uitest::visibleController(window()));
    ASSERT_TRUE(browser);
    // The browser counts from one, so index atMiddle shows as atMiddle + 1 of 10000.
    EXPECT_EQ(browser->label()->text(), QStringLiteral("%1/10000").arg(atMiddle + 1));
}

}  // namespace
}  // namespace questiontest
