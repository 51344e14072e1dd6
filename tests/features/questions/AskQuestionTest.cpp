// The ask-a-question screen: its form's layout, the tag chooser's cycle, the crop-class
// side cover, and submissions against a fake main API and upload host.

#include "common/Extensions.h"
#include "features/questions/CoverView.h"
#include "features/questions/FlagView.h"
#include "features/questions/QuestionViewController.h"
#include "platform/foundation/Config.h"
#include "platform/media/Location.h"
#include "platform/media/Photos.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/services/URLOpener.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/questions/QuestionFixture.h"
#include "tests/support/OwnFiles.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/Phone.h"
#include "tests/support/ui/ScreenReach.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using questiontest::StubReply;

// The bucketDomain returned by the token reply. Every image URL sent with a question must begin
// with it.
const QString kDomain = QStringLiteral("http://store.example");

// Tag ids count up from "100" in list order. For example, {"小麦", "水稻"} gives "100" and "101". The
// list sits under "tag" next to "message": "ok".
QJsonObject tags(const QStringList& names)
{
    QJsonArray list;
    for (int i = 0; i < names.size(); ++i)
        list.append(QJsonObject{{"tagid", QString::number(100 + i)}, {"tagname", names[i]}});
    return QJsonObject{{"message", "ok"}, {"tag", list}};
}

// Class ids are the strings "1" to "n" under "topic". Section s of the chooser is class "s+1".
QJsonObject classes(int n)
{
    QJsonArray list;
    for (int i = 1; i <= n; ++i)
        list.append(QJsonObject{{"nclid", QString::number(i)}, {"nclname", QStringLiteral("类%1").arg(i)}});
    return QJsonObject{{"topic", list}};
}

// Two crops per class, with ids pid+"0" and pid+"1" and names that carry the pid. So class "2"
// gives the crop name "作物2-0" that a later test expects.
QJsonObject crops(const QString& pid)
{
    QJsonArray list;
    for (int i = 0; i < 2; ++i)
        list.append(QJsonObject{{"ncrid", pid + QString::number(i)},
                                {"name", QStringLiteral("作物%1-%2").arg(pid).arg(i)},
                                {"nclid", pid},
                                {"image", ""}});
    return QJsonObject{{"topic", list}};
}

// Fixture for the ask screen. Each test gets the upload host pointed at the fake server, the
// default replies, a fixed phone location and an empty album.
class AskQuestionTest : public questiontest::QuestionScreenTest {
protected:
    void SetUp() override
    {
        QuestionScreenTest::SetUp();
        // The real upload host is saved before it is overridden and is put back in TearDown, after
        // the base teardown.
        previousUpload_ = pf::Config::shared().uploadHost();
        pf::Config::shared().setHost(pf::Config::kUpload, server.baseUrl());
        // Set before any screen opens. The failure test calls this again to restore the defaults
        // after clearing replies.
        setUpReplies();
        uitest::locatePhoneInHefei();
        // The album is emptied so pictures from an earlier test do not count toward pickPhotos'
        // first n.
        QDir(pf::PhotoLibrary::shared().albumPath()).removeRecursively();
    }
    void TearDown() override
    {
        QuestionScreenTest::TearDown();
        pf::Config::shared().setHost(pf::Config::kUpload, previousUpload_);
    }

    void setUpReplies()
    {
        server.setReply("Question", "myFocusjk", StubReply::json(tags({"小麦", "水稻", "玉米"})));
        server.setReply("Question", "mobileUplodejk",
                        StubReply::json(QJsonObject{{"uptoken", "tok"}, {"bucketDomain", kDomain}}));
        server.setReply("Question", "addQuestionjk", StubReply::json(QJsonObject{{"message", "ok"}}));
        server.setReply("Question", "tagClassifyjk", StubReply::json(classes(3)));
        // The upload host answers POSTs to "/" with a key and a hash.
        server.setPathReply("/", StubReply::json(QJsonObject{{"key", "k"}, {"hash", "h"}}, 200, "application/json"));
        // Only "tagListjk" is handled here. The class equal to failingClass gets failingReply (by
        // default a 500), and any other class gets the two crops for its pid.
        server.setFallback([this](const questiontest::LoggedRequest& r) -> std::optional<StubReply> {
            if (r.action() != QLatin1String("tagListjk"))
                return std::nullopt;
            if (r.queryValue("pid") == failingClass)
                return failingReply;
            return StubReply::json(crops(r.queryValue("pid")));
        });
    }

    // Opens the screen from the question tab's road and waits for its offer and place.
    std::shared_ptr<QuestionViewController> open(std::shared_ptr<QuestionViewController> vc = nullptr, size_t offer = 3)
    {
        if (!vc)
            vc = std::make_shared<QuestionViewController>();
        showInNavigation(vc);
        EXPECT_TRUE(uitest::waitFor([&] {
            return vc->flagArray().size() == offer && !vc->city().isEmpty() && vc->cellHeight() > 0 &&
                   vc->questionCell();
        }));
        uitest::settle();
        return vc;
    }

    QuestionCell* form(const std::shared_ptr<QuestionViewController>& vc) { return vc->questionCell(); }

    // Chooses the album's first `n` pictures (drawn here when missing) through the
    // add item, the action sheet and the photo picker.
    void pickPhotos(QuestionCell* cell, int n)
    {
        // Only the missing pictures are drawn, each with a hue 40 degrees from the one before. For
        // example, an empty album and n = 3 gives hues 0, 40 and 80.
        auto album = pf::PhotoLibrary::shared().cameraRollAssets();
        for (int i = int(album.size()); i < n; ++i) {
            QImage img(120, 90, QImage::Format_RGB32);
            img.fill(QColor::fromHsv((i * 40) % 360, 160, 220));
            ASSERT_TRUE(pf::PhotoLibrary::shared().saveImage(img));
        }
        album = pf::PhotoLibrary::shared().cameraRollAssets();
        ui::CollectionView* grid = cell->collectionView();
        // The add item sits right after the chosen photos, at index selectedPhotos().size().
        ASSERT_TRUE(uitest::tapItem(grid, {0, int(cell->selectedPhotos().size())}));
        ASSERT_TRUE(uitest::pressAlertButton(QStringLiteral("去相册选择")));
        uitest::settle();
        auto* picker = uitest::visibleControllerAs<ui::PhotoPickerController>();
        ASSERT_NE(picker, nullptr);
        // The picker's current selection is cleared first, so the grid ends with exactly the first
        // n album pictures. Calling this with 3 after 1 leaves 3 photos, not 4. A copy of the
        // selection is walked, so toggling items off does not change the list being walked.
        for (const pf::PhotoAsset& a : std::vector<pf::PhotoAsset>(picker->model().selected()))
            picker->model().toggle(a);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(picker->model().toggle(album[i]));
        picker->done();
        uitest::settle();
        ASSERT_EQ(int(cell->selectedPhotos().size()), n);
    }

    void typeTitle(QuestionCell* cell, const QString& title) { uitest::type(cell->questionTextView(), title); }

    // An open screen with `tag` chosen, `photos` pictures and a title, ready to send.
    std::shared_ptr<QuestionViewController> readyForm(const QString& tag, int photos, const QString& title)
    {
        // The tag is tapped by its title, so it must be one of the titles the offer shows.
        auto vc = open();
        EXPECT_TRUE(uitest::tapButton(tag));
        uitest::settle();
        if (photos > 0)
            pickPhotos(form(vc), photos);
        typeTitle(form(vc), title);
        return vc;
    }

    // Collects only the direct Button children of the flag view, in subview order, so it also
    // shows the order the buttons were placed in.
    QStringList flagTitles(QuestionCell* cell)
    {
        QStringList out;
        for (ui::View* v : cell->flagView()->subviews())
            if (auto* b = dynamic_cast<ui::Button*>(v))
                out << b->currentTitle();
        return out;
    }

    std::vector<questiontest::LoggedRequest> asked() const { return server.requestsFor("Question", "addQuestionjk"); }
    std::vector<questiontest::LoggedRequest> uploads() const { return server.requestsForPath("/"); }

    // Both are read by the fallback when each request arrives, so a test can set them before the
    // chooser asks for its lists.
    QString failingClass;
    StubReply failingReply = StubReply::raw("busy", "text/plain", 500);

private:
    QString previousUpload_;
};

// ---- opening and the form's layout -------------------------------------------------------

TEST_F(AskQuestionTest, OpensWithTheFollowedTagsThePlaceAndTheKeyboardOnTheTitle)
{
    auto vc = open();
    const auto focus = server.requestsFor("Question", "myFocusjk");
    ASSERT_EQ(focus.size(), 1u);
    // The followed tags are fetched with a POST that carries the user id in its query.
    EXPECT_EQ(focus[0].method, "POST");
    EXPECT_EQ(focus[0].queryValue("uid"), "42");
    EXPECT_EQ(vc->flags().size(), 3u);

    QuestionCell* cell = form(vc);
    // The three offered tags are followed by the "更多>" button.
    EXPECT_EQ(flagTitles(cell), (QStringList{"小麦", "水稻", "玉米", "更多>"}));
    // Asked "while in use" only, though the user would have allowed more.
    EXPECT_EQ(pf::LocationManager::authorizationStatus(), pf::AuthorizationStatus::AuthorizedWhenInUse);
    EXPECT_EQ(vc->city(), "安徽省合肥市");
    EXPECT_TRUE(uitest::isShown(cell->locationBtn()));
    EXPECT_EQ(cell->locationBtn()->currentTitle(), "安徽省合肥市");
    // The reloads for the offer and the place left the keyboard where it was.
    EXPECT_TRUE(cell->questionTextView()->isFirstResponder());
}

TEST_F(AskQuestionTest, FormLayoutAndGridHeightFollowThePhotoCount)
{
    // Expected grid heights at a screen width of 375. 0 and 1 photos share one height, as do 3 and
    // 4. pickPhotos replaces the selection, so each row of the table sets its own count.
    auto vc = open();
    QuestionCell* cell = form(vc);
    const struct {
        int photos;
        double grid;
    } rows[] = {{0, 126.75}, {1, 126.75}, {3, 253.5}, {4, 253.5}, {9, 360.25}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.photos);
        if (row.photos > 0)
            pickPhotos(cell, row.photos);
        // The controller's height is final once it equals the submit button's bottom plus 20.
        // Until then the frames below may belong to a layout that is about to change.
        ASSERT_TRUE(uitest::waitFor([&] { return vc->cellHeight() == cell->submitBtn()->frame().maxY() + 20; }));
        // The cell is fetched again after the reload rather than reusing the one held from before.
        cell = form(vc);
        const ui::Rect grid = cell->collectionView()->frame();
        EXPECT_DOUBLE_EQ(QuestionCell::gridHeight(375, row.photos), row.grid);
        EXPECT_DOUBLE_EQ(grid.height, row.grid);
        EXPECT_DOUBLE_EQ(grid.x, 10);
        // The grid is inset 10 on each side: 375 - 2 × 10 = 355.
        EXPECT_DOUBLE_EQ(grid.width, 355);
        EXPECT_EQ(cell->collectionView()->numberOfItemsInSection(0), row.photos + 1);
        // The controls are stacked 5 apart: grid, then location, then submit. Submit is centred at
        // 375 / 2 = 187.5.
        EXPECT_DOUBLE_EQ(cell->locationBtn()->frame().y, grid.maxY() + 5);
        EXPECT_DOUBLE_EQ(cell->submitBtn()->frame().y, cell->locationBtn()->frame().maxY() + 5);
        EXPECT_DOUBLE_EQ(cell->submitBtn()->frame().midX(), 187.5);
        EXPECT_DOUBLE_EQ(cell->questionTextView()->frame().height, 60);
        EXPECT_DOUBLE_EQ(cell->replenishTextView()->frame().height, 100);
        EXPECT_DOUBLE_EQ(vc->tableView()->rectForRowAtIndexPath({0, 0}).height, vc->cellHeight());
    }
}

// With nine photos, long texts and the keyboard up on the title, the form's send button
// is reached by scrolling; so is each text while it is edited.
TEST_F(AskQuestionTest, WithNinePhotosAndTheKeyboardUpTheSendButtonIsReached)
{
    auto vc = open();
    QuestionCell* cell = form(vc);
    pickPhotos(cell, 9);
    ASSERT_TRUE(uitest::waitFor([&] { return vc->cellHeight() == form(vc)->submitBtn()->frame().maxY() + 20; }));
    cell = form(vc);
    // 80 repeats make both texts far taller than their views.
    const QString text = QStringLiteral("玉米叶片发黄卷曲是什么原因").repeated(80);
    cell->questionTextView()->setText(text);
    cell->replenishTextView()->setText(text);
    // The replenish text is edited first and the title last, so the title ends as first responder,
    // as it does when the screen opens.
    for (ui::TextView* edited : {cell->replenishTextView(), cell->questionTextView()}) {
        ASSERT_TRUE(edited->becomeFirstResponder());
        uitest::settle();
        ASSERT_TRUE(ui::Keyboard::isVisible());
        // The seen part is measured after the keyboard has appeared, so it reflects the space left
        // above it.
        const QRect seen = uitest::seenPart(true);
        uitest::scrollToShow(edited, seen);
        EXPECT_TRUE(uitest::reachable(edited, seen, 40));
    }
    ui::View* last = cell->submitBtn();  // the form's last control
    const QRect seen = uitest::seenPart(true);
    uitest::scrollToShow(last, seen);
    EXPECT_TRUE(uitest::reachable(last, seen));
}

// Both openers pass "c9". A product opener asks productTagjk with "id", and a company opener asks
// companyTagjk with "uid". The reply's "tag" is a single object, and open waits for an offer of 1.
TEST_F(AskQuestionTest, OpenersDecideTheTagSource)
{
    server.setReply("Question", "companyTagjk",
                    StubReply::json(QJsonObject{{"tag", QJsonObject{{"tagid", "7"}, {"tagname", "丰收种业"}}}}));
    server.setReply("Question", "productTagjk",
                    StubReply::json(QJsonObject{{"tag", QJsonObject{{"tagid", "8"}, {"tagname", "丰收1号"}}}}));
    const struct {
        bool product;
        const char* action;
        const char* param;
        const char* tag;
    } rows[] = {{false, "companyTagjk", "uid", "丰收种业"}, {true, "productTagjk", "id", "丰收1号"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        // The log is cleared so each iteration counts only its own requests.
        server.clearLog();
        auto vc = std::make_shared<QuestionViewController>();
        vc->setCid("c9");
        vc->setIsCompany(true);
        vc->setIsProuduct(row.product);
        open(vc, 1);
        const auto sent = server.requestsFor("Question", row.action);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].queryValue(row.param), "c9");
        EXPECT_TRUE(server.requestsFor("Question", "myFocusjk").empty());
        // flags() stays empty while flagArray holds the single tag.
        EXPECT_TRUE(vc->flags().empty());
        // The one tag alone, without a choose button.
        EXPECT_EQ(flagTitles(form(vc)), QStringList{QString::fromUtf8(row.tag)});
    }
}

TEST_F(AskQuestionTest, AFailedTagRequestTellsTheUser)
{
    server.setReply("Question", "myFocusjk", StubReply::raw("down", "text/plain", 502));
    auto vc = std::make_shared<QuestionViewController>();
    showInNavigation(vc);
    // The test waits for the HUD rather than calling open(), because open would wait for an offer
    // that never comes.
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "标签加载失败！"; }));
    EXPECT_TRUE(vc->flagArray().empty());
}

// A reply with no tag list in it (an empty body, an array, a number, {}) is a failed
// load the user hears of, as a refused request is, from every tag source.
TEST_F(AskQuestionTest, ATaglessReplyTellsTheUserLikeAFailure)
{
    // Each failure kind comes from the helper with a name, a reply and whether the server is down.
    // They are derived from a valid one-tag reply.
    const auto rows = farmlink::test::listFailureKinds(StubReply::json(tags({"小麦"})));
    const struct {
        const char* source;
        bool company;
        bool product;
        const char* action;
    } sources[] = {{"followed tags", false, false, "myFocusjk"},
                   {"company tag", true, false, "companyTagjk"},
                   {"product tag", true, true, "productTagjk"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Once a kind stops the server, it stays stopped for the rest of the rows. Idle
        // connections are closed so the next request does not reuse a connection to the stopped
        // server.
        if (r.serverDown) {
            server.stop();
            pf::HTTPSessionManager::closeIdleConnections();
        }
        for (const auto& source : sources) {
            SCOPED_TRACE(source.source);
            // The same faulty reply is given to whichever action the source's company and product
            // flags make the screen ask.
            server.setReply("Question", source.action, r.reply);
            ui::ProgressHUD::reset();
            auto vc = std::make_shared<QuestionViewController>();
            vc->setCid("c9");
            vc->setIsCompany(source.company);
            vc->setIsProuduct(source.product);
            showInNavigation(vc);
            // The longer 5000 wait allows for a request to the stopped server taking longer to
            // fail.
            ASSERT_TRUE(uitest::waitFor([] { return !ui::ProgressHUD::lastText().isEmpty(); }, 5000));
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
            EXPECT_EQ(ui::ProgressHUD::lastText(), "标签加载失败！");
            EXPECT_TRUE(vc->flagArray().empty());
            EXPECT_TRUE(vc->flags().empty());
        }
    }
}

// An offer of a million tags: the form keeps the first of them up to the bound, builds
// buttons for the tags in sight only, and a tag still answers its tap.
TEST_F(AskQuestionTest, AMillionTagOfferKeepsTheBoundAndAnswersTaps)
{
    server.setReply("Question", "myFocusjk", farmlink::test::hugeListReply("tag", 1000000, {{"message", "ok"}}));
    // The offer is cut to kMaxArrayElements, so open waits for exactly that many.
    auto vc = open(nullptr, size_t(pf::HTTPSessionManager::kMaxArrayElements));
    ASSERT_EQ(vc->flagArray().size(), size_t(pf::HTTPSessionManager::kMaxArrayElements));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "只显示前10000条！");  // the offer says it shows only part
    // Nameless tags are narrow: many fit in sight, still a small part of the offer.
    EXPECT_LT(uitest::findSubviews<flagButton>(form(vc)->flagView(), false).size(), 2000u);
    // Tapping the first built button narrows the offer to that one tag.
    ASSERT_TRUE(uitest::tap(uitest::findSubviews<flagButton>(form(vc)->flagView(), false).front()));
    uitest::settle();
    EXPECT_EQ(vc->flagArray().size(), 1u);
}

// ---- the tag chooser and the side cover ---------------------------------------------------

TEST_F(AskQuestionTest, TagChooserCycleKeepsAWayBackToTheWholeOffer)
{
    auto vc = open();
    ASSERT_TRUE(uitest::tapButton("水稻"));
    uitest::settle();
    EXPECT_EQ(flagTitles(form(vc)), (QStringList{"水稻", "重选"}));
    // A later reload (the form's height, a photo, the place) keeps "重选".
    pickPhotos(form(vc), 1);
    // The form's reload is called directly to check that it keeps "重选" rather than rebuilding the
    // full offer.
    vc->questionCellrefreshTableView(form(vc));
    uitest::settle();
    EXPECT_EQ(flagTitles(form(vc)), (QStringList{"水稻", "重选"}));

    ASSERT_TRUE(uitest::tapButton("重选"));
    uitest::settle();
    EXPECT_EQ(flagTitles(form(vc)), (QStringList{"小麦", "水稻", "玉米", "更多>"}));

    // "更多>" → a crop from the side cover becomes the tag, with no id.
    ASSERT_TRUE(uitest::tapButton("更多>"));
    auto* cover = uitest::findSubview<CoverView>(window());
    ASSERT_NE(cover, nullptr);
    CoverViewController* chooser = cover->ViewController();
    // Waits until all three classes from classes(3) have their crops.
    ASSERT_TRUE(uitest::waitFor([&] { return chooser->cropsOf(0) && chooser->cropsOf(1) && chooser->cropsOf(2); }));
    chooser->selectSection(1);
    // Section 1 is class "2", so row 0 is the crop "作物2-0". A crop becomes the tag with an empty
    // tagid.
    ASSERT_TRUE(uitest::tapRow(chooser->tableView(), {1, 0}));
    uitest::settle();
    EXPECT_EQ(uitest::findSubview<CoverView>(window()), nullptr);
    ASSERT_EQ(vc->flagArray().size(), 1u);
    EXPECT_EQ(vc->flagArray()[0].tagname, "作物2-0");
    EXPECT_TRUE(vc->flagArray()[0].tagid.isEmpty());
    // After a crop is chosen, "更多>" follows it instead of "重选", unlike after choosing an offered
    // tag.
    EXPECT_EQ(flagTitles(form(vc)), (QStringList{"作物2-0", "更多>"}));
}

// A user who follows a huge number of tags: the form builds about a screenful of tag
// buttons, however many come; the last tag and "更多>" after it are reached by
// scrolling, and the cycle of choosing works there as at the top.
TEST_F(AskQuestionTest, AHugeOfferBuildsWhatShowsAndReachesItsLast)
{
    QStringList names;
    for (int i = 0; i < 10000; ++i)
        names << QStringLiteral("标签%1").arg(i);
    server.setReply("Question", "myFocusjk", StubReply::json(tags(names)));
    // Every one of the 10000 tags stays in flagArray, while the built buttons are capped below.
    auto vc = open(nullptr, 10000);
    auto built = [&] { return uitest::findSubviews<flagButton>(form(vc)->flagView(), false).size(); };
    EXPECT_LE(built(), 400);
    EXPECT_EQ(flagTitles(form(vc)).first(), "标签0");

    // A y of 1e9 scrolls the table to its end, where the last tag and "更多>" must be built.
    uitest::scrollTo(vc->tableView(), {0, 1e9});
    EXPECT_LE(built(), 400);
    ASSERT_TRUE(uitest::tapButton("标签9999"));
    uitest::settle();
    ASSERT_EQ(vc->flagArray().size(), 1u);
    EXPECT_EQ(vc->flagArray()[0].tagname, "标签9999");
    EXPECT_EQ(flagTitles(form(vc)), (QStringList{"标签9999", "重选"}));

    ASSERT_TRUE(uitest::tapButton("重选"));
    uitest::settle();
    // "重选" brings back all 10000 tags, not just the ones in sight.
    EXPECT_EQ(vc->flagArray().size(), 10000u);
    uitest::scrollTo(vc->tableView(), {0, 1e9});
    EXPECT_LE(built(), 400);
    ASSERT_TRUE(uitest::tapButton("更多>"));
    EXPECT_NE(uitest::findSubview<CoverView>(window()), nullptr);
}

// Each tag's place is its text's laid-out size with the padding, whatever the text holds:
// ideographs and digits (added up from their advances), Latin letters, punctuation and
// emoji (laid out whole).
TEST_F(AskQuestionTest, EveryTagsPlaceFitsItsText)
{
    const QStringList texts = {"小麦",  "标签9999", "2024年新品种", "（优质）玉米",     "AVWA", "Apple 玉米", "V1",
                               "😀小麦", "e\u0301",  "ｆｕｌｌ",     "玉米。小麦、水稻", "x"};
    std::vector<QuizFlagModel> tags;
    for (const QString& t : texts)
        tags.push_back(QuizFlagModel{QString::number(tags.size()), t});
    // The view is as wide as the form's grid, 355.
    FlagView view(ui::Rect(0, 0, 355, 100));
    view.setFlagArray(tags);
    for (int i = 0; i < int(texts.size()); ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        const ui::Size text = StringExtension::sizeWithFont(texts[i], ui::Font::systemFont(16));
        // The padding is 10 across and 5 down. For example, a text 32 wide and 19 high gives a 42
        // × 24 frame.
        EXPECT_DOUBLE_EQ(view.tagFrame(i).width, text.width + 10);
        EXPECT_DOUBLE_EQ(view.tagFrame(i).height, text.height + 5);
    }
}

TEST_F(AskQuestionTest, SideCoverClosesByBackStripSwipeAndChoice)
{
    auto vc = open();
    const char* paths[] = {"back", "strip", "swipe", "choice"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(uitest::tapButton("更多>"));
        auto* cover = uitest::findSubview<CoverView>(window());
        ASSERT_NE(cover, nullptr);
        CoverViewController* chooser = cover->ViewController();
        // Slid in to a third of the window, two thirds wide.
        EXPECT_DOUBLE_EQ(chooser->view()->frame().x, 125);
        EXPECT_DOUBLE_EQ(chooser->view()->frame().width, 250);
        ASSERT_TRUE(uitest::waitFor([&] { return chooser->cropsOf(0) != nullptr; }));
        const QString path_ = QString::fromLatin1(path);
        if (path_ == "back") {
            // The back path taps the first subview of the panel's top view.
            ASSERT_TRUE(uitest::tap(dynamic_cast<ui::View*>(chooser->topView()->subviews().first())));
        } else if (path_ == "strip") {
            // A touch on the panel does nothing; one on the dimmed strip closes.
            QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, QPoint(300, 600));
            uitest::settle();
            ASSERT_FALSE(cover->isClosing());
            QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, QPoint(60, 300));
        } else if (path_ == "swipe") {
            auto recognizers = ui::gestureRecognizers(chooser->view());
            ASSERT_EQ(recognizers.size(), 1);
            // A swipe of 150 points to the right and 5 down across the panel.
            recognizers[0]->touchBegan({150, 300});
            recognizers[0]->touchEnded({300, 305});
        } else {
            // Section 0 is class "1", and its row 1 is that class's second crop.
            chooser->selectSection(0);
            ASSERT_TRUE(uitest::tapRow(chooser->tableView(), {0, 1}));
        }
        uitest::settle();
        EXPECT_EQ(uitest::findSubview<CoverView>(window()), nullptr);
        const bool chose = path_ == "choice";
        // Only a choice narrows the offer to one tag. Every other way of closing leaves the 3
        // offered tags.
        EXPECT_EQ(vc->flagArray().size(), chose ? 1u : 3u);
    }
}

// Of thousands of crop classes, the lists are asked for a few at a time, in order; a class
// opened before its turn is asked for at once, and its crops show when they come.
TEST_F(AskQuestionTest, AClassOpenedAmongThousandsIsAskedForAtOnce)
{
    // A thousand classes, so their crop lists cannot all be asked for at once.
    server.setReply("Question", "tagClassifyjk", StubReply::json(classes(1000)));
    // The lists are held (cut short when the server stops), but for the opened class.
    server.setFallback([](const questiontest::LoggedRequest& r) -> std::optional<StubReply> {
        if (r.action() != QLatin1String("tagListjk"))
            return std::nullopt;
        const StubReply list = StubReply::json(crops(r.queryValue("pid")));
        // Only class "1000" is answered at once. Every other list is held for a long delay.
        return r.queryValue("pid") == "1000" ? list : list.withDelay(600000);
    });
    auto vc = open();
    ASSERT_TRUE(uitest::tapButton("更多>"));
    CoverViewController* chooser = uitest::findSubview<CoverView>(window())->ViewController();
    ASSERT_TRUE(uitest::waitFor([&] { return chooser->sectionTitleArray().size() == 1000u; }));
    auto asked = [&](const QString& pid) {
        for (const auto& r : server.requestsFor("Question", "tagListjk"))
            if (r.queryValue("pid") == pid)
                return true;
        return false;
    };
    ASSERT_TRUE(uitest::waitFor([&] { return asked("1"); }));
    uitest::settle();
    // Class "1" is asked first, and class "1000" has not yet been asked after settling, so the
    // lists go out in order.
    EXPECT_FALSE(asked("1000"));

    // Section 999 is class "1000". Opening it asks for its list at once, ahead of its turn.
    chooser->selectSection(999);
    ASSERT_TRUE(uitest::waitFor([&] { return chooser->cropsOf(999) != nullptr; }));
    uitest::settle();
    EXPECT_EQ(chooser->tableView()->numberOfRowsInSection(999), 2);
    // Class "1" is still held, so its crops have not arrived.
    EXPECT_FALSE(chooser->cropsOf(1));
}

TEST_F(AskQuestionTest, CropChooserShowsWhatArrivedAndSaysWhatFailed)
{
    // Class "2", section 1, gets the 500 while the other two classes fill.
    failingClass = "2";
    auto vc = open();
    ASSERT_TRUE(uitest::tapButton("更多>"));
    CoverViewController* chooser = uitest::findSubview<CoverView>(window())->ViewController();
    ASSERT_TRUE(uitest::waitFor([&] { return chooser->cropsOf(0) && chooser->cropsOf(2); }));
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "加载失败！"; }));
    EXPECT_FALSE(chooser->tableView()->refreshHeader()->isRefreshing());
    // Each section is opened so that its row count reflects what arrived.
    for (int s = 0; s < 3; ++s)
        chooser->selectSection(s);
    EXPECT_EQ(chooser->tableView()->numberOfRowsInSection(0), 2);
    // The failed class shows no rows, and the header is not left refreshing.
    EXPECT_EQ(chooser->tableView()->numberOfRowsInSection(1), 0);
    EXPECT_EQ(chooser->tableView()->numberOfRowsInSection(2), 2);

    // A refresh with fewer classes still shows its rows.
    failingClass.clear();
    server.setReply("Question", "tagClassifyjk", StubReply::json(classes(1)));
    chooser->loadNewData();
    ASSERT_TRUE(uitest::waitFor([&] { return chooser->sectionTitleArray().size() == 1u && chooser->cropsOf(0); }));
    EXPECT_EQ(chooser->tableView()->numberOfSections(), 1);
    EXPECT_EQ(chooser->tableView()->numberOfRowsInSection(0), 2);

    // A 500 on the class list itself. The HUD is reset so the wait below sees only the new text.
    server.setReply("Question", "tagClassifyjk", StubReply::raw("down", "text/plain", 500));
    ui::ProgressHUD::reset();
    chooser->loadNewData();
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "加载失败！"; }));
    EXPECT_FALSE(chooser->tableView()->refreshHeader()->isRefreshing());
}

// A list or class reply without its rows ({}) fails as an error does: nothing shows as an
// empty list, the classes shown stay, and the person is told.
TEST_F(AskQuestionTest, ARepliedNothingIsAFailedCropList)
{
    failingClass = "2";
    // {} for class "2" is a failure, not an empty list.
    failingReply = StubReply::json(QJsonObject{});
    auto vc = open();
    ASSERT_TRUE(uitest::tapButton("更多>"));
    CoverViewController* chooser = uitest::findSubview<CoverView>(window())->ViewController();
    ASSERT_TRUE(uitest::waitFor([&] { return chooser->cropsOf(0) && chooser->cropsOf(2); }));
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "加载失败！"; }));
    EXPECT_FALSE(chooser->cropsOf(1));

    server.setReply("Question", "tagClassifyjk", StubReply::json(QJsonObject{}));
    ui::ProgressHUD::reset();
    chooser->loadNewData();
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "加载失败！"; }));
    // An empty class reply keeps the three classes already shown.
    EXPECT_EQ(chooser->sectionTitleArray().size(), 3u);
    EXPECT_EQ(chooser->tableView()->numberOfSections(), 3);
    EXPECT_FALSE(chooser->tableView()->refreshHeader()->isRefreshing());
}

// ---- submitting -------------------------------------------------------------------------------

TEST_F(AskQuestionTest, ChecksComeBeforeAnyRequest)
{
    auto vc = open();
    QuestionCell* cell = form(vc);
    pickPhotos(cell, 1);
    // The log is cleared after the photo is picked, so the count below covers only the two taps.
    server.clearLog();
    ASSERT_TRUE(uitest::tap(cell->submitBtn()));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "请描述您的问题！");
    typeTitle(form(vc), QStringLiteral("麦苗发黄"));
    ASSERT_TRUE(uitest::tap(form(vc)->submitBtn()));
    // The title is checked before the tag: the second tap, now with a title, stops at the tag.
    EXPECT_EQ(ui::ProgressHUD::lastText(), "请选择问题的标签！");
    // The test settles before counting, so a request sent late would still be counted.
    uitest::settle();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AskQuestionTest, WithoutPhotosTheQuestionGoesOutAtOnce)
{
    auto vc = open();
    ASSERT_TRUE(uitest::tapButton("玉米"));
    uitest::settle();
    QuestionCell* cell = form(vc);
    const QString longTitle = QStringLiteral(
        "玉米叶子上有很多褐色的小斑点，从下往上蔓延，是什么病？这个标题已经远远超过了四十个字的提示长度");
    typeTitle(cell, longTitle);
    uitest::type(cell->replenishTextView(), QStringLiteral("去年也有"));
    // The place once chosen and then left out is not sent.
    ASSERT_TRUE(uitest::tap(cell->locationBtn()));
    EXPECT_EQ(cell->city(), std::optional<QString>("安徽省合肥市"));
    ASSERT_TRUE(uitest::tap(cell->locationBtn()));
    EXPECT_FALSE(cell->city());

    ASSERT_TRUE(uitest::tap(cell->submitBtn()));
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "提交成功！"; }));
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_TRUE(server.requestsFor("Question", "mobileUplodejk").empty());
    const QJsonObject body = asked()[0].json.toObject();
    // The exact match shows that neither "addr" nor "image" is sent when there is no place and no
    // photos.
    EXPECT_EQ(body, (QJsonObject{{"topic", "玉米"}, {"uid", "42"}, {"detail", "去年也有"}, {"title", longTitle}}));
    EXPECT_TRUE(cell->submitBtn()->isEnabled());
    EXPECT_EQ(cell->questionTextView()->text(), longTitle);  // the form keeps its content
}

TEST_F(AskQuestionTest, ThreePhotosAreUploadedThenSentOnceInGridOrder)
{
    auto vc = readyForm("小麦", 3, QStringLiteral("麦苗发黄"));
    QuestionCell* cell = form(vc);
    // The table is scrolled to its end so the location button is on screen for the tap.
    uitest::scrollToEnd(vc->tableView());
    ASSERT_TRUE(uitest::tap(form(vc)->locationBtn()));
    server.clearLog();
    cell = form(vc);
    // submitButton is called directly, twice in a row, to test the guard against a second run.
    cell->submitButton();
    cell->submitButton();  // a second press while it runs sends nothing more
    EXPECT_FALSE(cell->submitBtn()->isEnabled());
    EXPECT_TRUE(ui::ProgressHUD::isMasked());
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "提交成功！"; }));
    uitest::settle();

    // One token request and one upload per photo: 3 of each.
    EXPECT_EQ(server.requestsFor("Question", "mobileUplodejk").size(), 3u);
    ASSERT_EQ(uploads().size(), 3u);
    QSet<QString> keys;
    for (const auto& up : uploads()) {
        EXPECT_EQ(up.part("token")->content, "tok");
        const QString key = QString::fromUtf8(up.part("key")->content);
        // "/<uid>-<seconds>-<random>-<index>"
        EXPECT_TRUE(QRegularExpression("^/42-[0-9]+-[0-9a-f]{16}-[0-2]$").match(key).hasMatch()) << key.toStdString();
        EXPECT_TRUE(up.part("file")->content.startsWith("\xff\xd8"));
        keys << key;
    }
    // The three keys are distinct.
    EXPECT_EQ(keys.size(), 3);
    ASSERT_EQ(asked().size(), 1u);
    const QJsonObject body = asked()[0].json.toObject();
    EXPECT_EQ(body.value("addr").toString(), "安徽省合肥市");
    // The comma-separated images keep the grid order, as their index suffixes 0, 1, 2 show.
    const QStringList images = body.value("image").toString().split(',');
    ASSERT_EQ(images.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Each URL is the domain, a slash and then the key, which starts with its own slash, hence
        // "//42-". mid(kDomain.size() + 1) strips the domain and one slash, leaving the key.
        EXPECT_TRUE(images[i].startsWith(kDomain + "//42-"));
        EXPECT_TRUE(images[i].endsWith(QStringLiteral("-%1").arg(i)));
        EXPECT_TRUE(keys.contains(images[i].mid(kDomain.size() + 1)));
    }
}

TEST_F(AskQuestionTest, AFailedTokenUploadOrSendStopsWithAnErrorAndNothingHalfDone)
{
    const struct {
        const char* name;
        std::function<void(farmlink::test::FakeApiServer&)> fault;
        // Only the refused-question row reaches addQuestionjk. The other faults stop the run
        // before the question is sent.
        bool sent;  // whether the question went out at all
    } rows[] = {
        {"token", [](auto& s) { s.queueReply("Question", "mobileUplodejk", StubReply::raw("x", "text/plain", 500)); },
         false},
        {"token without uptoken",
         [](auto& s) {
             s.queueReply("Question", "mobileUplodejk", StubReply::json(QJsonObject{{"bucketDomain", kDomain}}));
         },
         false},
        {"upload",
         [](auto& s) {
             // A 401 is queued for one upload only, and it fails the whole run.
             s.queuePathReply("/", StubReply::json(QJsonObject{{"error", "bad token"}}, 401, "application/json"));
         },
         false},
        {"refused question",
         [](auto& s) {
             // Replaces the addQuestionjk reply, which is one reason every row ends by restoring
             // the default replies.
             s.setReply("Question", "addQuestionjk", StubReply::json(QJsonObject{{"message", "error"}}));
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui::ProgressHUD::reset();
        auto vc = readyForm("小麦", 3, QStringLiteral("麦苗发黄"));
        server.clearLog();
        row.fault(server);
        form(vc)->submitButton();
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "提交失败！"; }));
        // Whatever else was still running was dropped with it.
        ASSERT_TRUE(uitest::waitForRepliesHandled());
        EXPECT_EQ(asked().size(), row.sent ? 1u : 0u);
        EXPECT_TRUE(form(vc)->submitBtn()->isEnabled());
        EXPECT_FALSE(form(vc)->isSubmitting());
        server.clearReplies();
        // clearReplies also drops any queued fault a row left unused, and setUpReplies restores
        // the defaults.
        setUpReplies();
    }
}

TEST_F(AskQuestionTest, APhotoDeletedMidUploadChangesNothingOfTheSubmission)
{
    auto vc = readyForm("小麦", 3, QStringLiteral("麦苗发黄"));
    server.clearLog();
    // Requests are logged but left unanswered until releaseReplies, so the deletion happens while
    // the uploads are in flight.
    server.holdReplies();
    form(vc)->submitButton();
    ASSERT_TRUE(server.waitForRequestCount(3));
    // Photo 1 is deleted mid-upload. The submission still sends the three photos taken when it
    // began, with suffixes 0, 1 and 2.
    form(vc)->deleteBtnClik(1);
    EXPECT_EQ(form(vc)->selectedPhotos().size(), 2u);
    server.releaseReplies();
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "提交成功！"; }));
    ASSERT_EQ(asked().size(), 1u);
    const QStringList images = asked()[0].json.toObject().value("image").toString().split(',');
    ASSERT_EQ(images.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(images[i].endsWith(QStringLiteral("-%1").arg(i)));
}

TEST_F(AskQuestionTest, LeavingMidSubmissionDropsItAndItsBusyCoverSayingSo)
{
    auto vc = readyForm("小麦", 1, QStringLiteral("麦苗发黄"));
    server.clearLog();
    server.holdReplies();
    form(vc)->submitButton();
    ASSERT_TRUE(ui::ProgressHUD::isMasked());
    ASSERT_TRUE(server.waitForRequestCount(1));
    // The weak_ptr shows the controller is actually destroyed once the test's reference is dropped
    // and another screen replaces it.
    std::weak_ptr<QuestionViewController> gone = vc;
    vc.reset();
    show(std::make_shared<ui::ViewController>());
    ASSERT_TRUE(uitest::waitFor([&] { return gone.expired(); }));
    uitest::settle();
    EXPECT_FALSE(ui::ProgressHUD::isMasked());
    EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Info);
    EXPECT_EQ(ui::ProgressHUD::lastText(), "提交已取消");  // not dropped without a word
    server.releaseReplies();
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    // Replies released after leaving do not resume the submission: no question is sent.
    EXPECT_TRUE(asked().empty());
}

TEST_F(AskQuestionTest, PhotosSwapByDraggingAndTheAddItemStays)
{
    auto vc = open();
    pickPhotos(form(vc), 3);
    QuestionCell* cell = form(vc);
    ui::CollectionView* grid = cell->collectionView();
    auto centre = [&](int i) { return grid->frameForItemAtIndexPath({0, i})->center(); };
    const auto before = cell->selectedAssets();
    // Dragging item 0 onto item 2 swaps the two and leaves item 1 in place, giving [2, 1, 0].
    ASSERT_TRUE(cell->layout()->beginDragAtPoint(centre(0)));
    cell->layout()->dragToPoint(centre(2));
    cell->layout()->endDrag();
    EXPECT_EQ(cell->selectedAssets(), (std::vector<pf::PhotoAsset>{before[2], before[1], before[0]}));
    // The add item neither lifts nor takes a photo's place.
    EXPECT_FALSE(cell->layout()->beginDragAtPoint(centre(3)));
    // Photo 1 dropped on the add item at index 3 leaves the order unchanged, and the grid keeps 3
    // photos plus the add item.
    ASSERT_TRUE(cell->layout()->beginDragAtPoint(centre(1)));
    cell->layout()->dragToPoint(centre(3));
    cell->layout()->endDrag();
    EXPECT_EQ(cell->selectedAssets(), (std::vector<pf::PhotoAsset>{before[2], before[1], before[0]}));
    EXPECT_EQ(grid->numberOfItemsInSection(0), 4);
}

TEST_F(AskQuestionTest, CameraTakesAPictureIntoTheAlbumOrSaysWhereToAllowIt)
{
    // The device configuration is saved here and restored after the loop.
    const QJsonObject saved = pf::Config::shared().device();
    const struct {
        const char* authorization;
        int before;       // photos chosen from the album first
        bool alert;       // "无法使用相机" with a way to the settings
        int photos;       // in the grid afterwards
        const char* hud;  // the message shown, if any
    } rows[] = {{"authorized", 0, false, 1, ""},
                {"notDetermined", 0, false, 1, ""},
                {"denied", 0, true, 0, ""},
                {"restricted", 0, true, 0, ""},
                // A tenth would be dropped the next time the album replaces the nine.
                {"authorized", 9, false, 9, "最多只能选择9张照片！"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.authorization);
        SCOPED_TRACE(row.before);
        pf::Config::shared().setDevice(
            QJsonObject{{"camera", QJsonObject{{"available", true}, {"authorization", row.authorization}}}});
        pf::URLOpener::shared().clear();
        auto vc = open();
        pickPhotos(form(vc), row.before);
        // After each row the album should hold album + photos − before. A permitted camera with 0
        // photos adds one picture. A row with 9 photos adds none, since 9 − 9 = 0, and a refused
        // camera adds none.
        const size_t album = pf::PhotoLibrary::shared().cameraRollAssets().size();
        ui::ProgressHUD::reset();
        // The add item (below the screen's edge with nine photos), as a tap selects it.
        form(vc)->didSelectItemAtIndexPath(form(vc)->collectionView(), {0, row.before});
        ASSERT_TRUE(uitest::pressAlertButton(QStringLiteral("拍照")));
        uitest::settle();
        EXPECT_EQ(ui::ProgressHUD::lastText(), QString::fromUtf8(row.hud));
        ui::AlertBase* alert = ui::AlertBase::topAlert();
        ASSERT_EQ(alert != nullptr, row.alert);
        if (alert) {
            EXPECT_EQ(alert->title(), "无法使用相机");
            // The alert's settings button opens the system settings URL, once.
            ASSERT_TRUE(uitest::pressAlertButton(QStringLiteral("设置")));
            ASSERT_EQ(pf::URLOpener::shared().opened().size(), 1u);
            EXPECT_EQ(pf::URLOpener::shared().opened()[0], pf::URLOpener::settingsURL());
        }
        EXPECT_EQ(int(form(vc)->selectedPhotos().size()), row.photos);
        EXPECT_EQ(pf::PhotoLibrary::shared().cameraRollAssets().size(), album + row.photos - row.before);
        if (row.photos > row.before) {
            // The new picture is the last in both the album and the grid, with the add item after
            // it.
            EXPECT_EQ(form(vc)->selectedAssets().back(), pf::PhotoLibrary::shared().cameraRollAssets().back());
            EXPECT_EQ(form(vc)->collectionView()->numberOfItemsInSection(0), row.photos + 1);
        }
    }
    pf::Config::shared().setDevice(saved);
}

TEST_F(AskQuestionTest, SnapshotOfTheFilledForm)
{
    auto vc = readyForm("水稻", 2, QStringLiteral("水稻叶尖发黄干枯怎么办？"));
    uitest::type(form(vc)->replenishTextView(), QStringLiteral("分蘖期，施过尿素"));
    form(vc)->locationBtnClick();
    uitest::settle();
    // The snapshot is written to the test's own file path. The test passes if it is written, and
    // compares it against nothing.
    const QString path = farmlink::test::ownFilePath(QStringLiteral("ask-question-form.png"));
    ASSERT_TRUE(ui::snapshot(window(), path));
}

}  // namespace
