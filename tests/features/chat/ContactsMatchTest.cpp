// Phone contacts matched against the service: reading, grouping, permissions, row
// states, invitations and a failing match.

#include "features/chat/FaSongMessageViewController.h"
#include "features/chat/SearchViewController.h"
#include "features/chat/TianJiaShouJiViewController.h"
#include "platform/media/Contacts.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/services/URLOpener.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/chat/ChatFixture.h"

namespace chattest {
namespace {

// Tests how phone contacts are read, grouped and matched against the service, and how the
// contact-matching screen then behaves. The free-standing tests cover the pure steps: turning
// address-book people into digit-only entries, grouping models by initial letter, and reading the
// service reply. The ContactsMatchTest fixture loads a shared address book with two people and
// stubs a four-row getDirectoryjk reply in SetUp. Each test sets up the address book and server
// replies before calling open(), because showing the screen starts the match at once: the busy
// cover is already up when open() returns. cell() then reads rows back from the table.
pf::ContactPerson person(const QString& fn, const QString& first, const QString& last, QStringList tels)
{
    return pf::ContactPerson{fn, first, last, std::move(tels)};
}

// Builds one reply row as the service would send it; uid is "1000" plus the last four characters
// of tel, so "8613800000000" gives "10000000" and "13900000001" gives "10000001". A row with an
// empty name gets no phonename key at all, as 13900000002 shows in the fixture.
QJsonObject matched(const QString& tel, const QString& name, const QString& isfriend, const QString& vlname = {})
{
    QJsonObject o{{"tel", tel}, {"isfriend", isfriend}, {"uid", "1000" + tel.right(4)}, {"vlname", vlname}};
    if (!name.isEmpty())
        o.insert("phonename", name);
    return o;
}

TEST(ContactEntriesTest, NamesAndNumbersAsDigits)
{
    // Expected rules: a set fn wins over first and last ("张三" rather than "张三"), otherwise first
    // and last are joined with no space ("AnnaSmith"); each number makes its own entry; every
    // non-digit is stripped, so "+86 138-0000-0000" becomes "8613800000000"; a person with no name
    // at all gives an entry with no "name" key; a person with no numbers gives none.
    const QJsonArray list = contactEntries({
        person("张三", "三", "张", {"+86 138-0000-0000"}),
        person("", "Anna", "Smith", {"139 0000 0001", "(010) 1234"}),
        person("", "", "", {"150"}),
        person("Nobody", "", "", {}),
    });
    const QJsonArray expected{
        QJsonObject{{"name", "张三"}, {"tel", "8613800000000"}},
        QJsonObject{{"name", "AnnaSmith"}, {"tel", "13900000001"}},
        QJsonObject{{"name", "AnnaSmith"}, {"tel", "0101234"}},
        QJsonObject{{"tel", "150"}},
    };
    EXPECT_EQ(list, expected);
}

TEST(ContactGroupsTest, LettersInOrderHashLastNumberForAMissingName)
{
    // Three Latin or Chinese names, one name starting with a digit, one empty name with a number,
    // and a second Latin name, all in mixed order.
    QList<std::shared_ptr<MobilePeopleModel>> people;
    for (const auto& [name, tel] : std::vector<std::pair<QString, QString>>{
             {"张三", "1"}, {"anna", "2"}, {"8号仓库", "3"}, {"", "13900000000"}, {"李四", "5"}, {"Bob", "6"}}) {
        auto m = std::make_shared<MobilePeopleModel>();
        m->phonename = name;
        m->tel = tel;
        people << m;
    }
    QStringList shown;
    for (const auto& g : sortPeople(people)) {
        QStringList names;
        for (const auto& p : g->peoples)
            names << p->phonename;
        shown << g->groupName + ":" + names.join(",");
    }
    // Groups are ordered A to Z with "#" last. 李四 goes under L and 张三 under Z. The name starting
    // with a digit and the empty name both land in "#" in input order, and the empty name shows
    // its number 13900000000 in place of a name.
    EXPECT_EQ(shown, (QStringList{"A:anna", "B:Bob", "L:李四", "Z:张三", "#:8号仓库,13900000000"}));
}

TEST(ContactReplyTest, InfoShapes)
{
    struct Row {
        const char* name;
        QJsonObject reply;
        std::optional<int> rows;
    };
    // A present list is returned only when "info" is an array of objects. A missing, null or text
    // info, or an array of numbers, gives nullopt. An empty array gives an empty list, which is
    // kept apart from nullopt.
    const Row rows[] = {
        {"two", QJsonObject{{"info", QJsonArray{matched("1", "a", "0"), matched("2", "b", "1")}}}, 2},
        {"no info", QJsonObject{{"message", "ok"}}, std::nullopt},
        {"nothing", QJsonObject{}, std::nullopt},
        {"info null", QJsonObject{{"info", QJsonValue::Null}}, std::nullopt},
        {"empty", QJsonObject{{"info", QJsonArray{}}}, 0},
        {"text", QJsonObject{{"info", "x"}}, std::nullopt},
        {"numbers", QJsonObject{{"info", QJsonArray{1, 2}}}, std::nullopt},
    };
    for (const Row& r : rows) {
        const auto list = MobilePeopleModel::listFromReply(r.reply);
        EXPECT_EQ(list ? std::optional<int>(int(list->size())) : std::nullopt, r.rows) << r.name;
    }
    // A numeric tel is read as its text "138", and a uid that is not a string becomes empty rather
    // than failing the row.
    const auto m = MobilePeopleModel::fromJson(QJsonObject{{"tel", 138}, {"uid", QJsonArray{}}, {"isfriend", "1"}});
    EXPECT_EQ(m.tel, "138");
    EXPECT_EQ(m.uid, "");
    EXPECT_EQ(m.isfriend, "1");
}

class ContactsMatchTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        // Authorized by default; the permission test overrides this per row.
        pf::AddressBook::shared().configure(QJsonObject{{"authorization", "authorized"}});
        pf::AddressBook::shared().setPeople(
            {person("张三", "", "", {"+86 138-0000-0000"}), person("", "Anna", "", {"139 0000 0001"})});
        // Four matches: 张三 (isfriend "0"), Anna ("1", vlname 安娜), a number with no phonename ("2",
        // 老王), and Zed with the unlisted code "7". They group into A, Z and #, which is why tests
        // wait for three groups.
        server.setReply(
            "Zhuanti", "getDirectoryjk",
            StubReply::json(QJsonObject{
                {"info", QJsonArray{matched("8613800000000", "张三", "0"), matched("13900000001", "Anna", "1", "安娜"),
                                    matched("13900000002", "", "2", "老王"), matched("13900000003", "Zed", "7")}}}));
    }
    void TearDown() override
    {
        ChatTest::TearDown();
        // Clears the authorization configured on the shared address book so it does not carry into
        // the next test.
        pf::AddressBook::shared().configure({});
    }
    std::shared_ptr<TianJiaShouJiViewController> open()
    {
        auto screen = std::make_shared<TianJiaShouJiViewController>();
        // Showing the screen starts the permission check and the match.
        showInNavigation(screen);
        return screen;
    }
    MobilePeopleCell* cell(TianJiaShouJiViewController* s, int section, int row)
    {
        // Null when the row has no cell or the cell is not a MobilePeopleCell.
        return dynamic_cast<MobilePeopleCell*>(s->tableView()->cellForRowAtIndexPath(ui::IndexPath(section, row)));
    }
};

TEST_F(ContactsMatchTest, PermissionPathsEndTheBusyCover)
{
    struct Row {
        const char* status;
        const char* answer;
        bool asks;
    };
    // asks marks the paths that reach the service: already authorized, or not determined and then
    // granted. A denied answer, restricted or denied never send anything and end on an alert
    // instead.
    const Row rows[] = {
        {"authorized", "", true},         {"notDetermined", "granted", true}, {"notDetermined", "denied", false},
        {"restricted", "granted", false}, {"denied", "granted", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.status + std::string("/") + r.answer);
        server.clearLog();
        pf::AddressBook::shared().configure(QJsonObject{{"authorization", r.status}, {"answer", r.answer}});
        pf::AddressBook::shared().setPeople({person("张三", "", "", {"+86 138-0000-0000"})});
        auto screen = open();
        // The busy cover is up right after opening, whichever path follows.
        EXPECT_TRUE(ui::ProgressHUD::lastKind() == ui::HUDKind::Busy);
        if (r.asks) {
            ASSERT_TRUE(uitest::waitFor([&] { return screen->groupArray().size() == 3; }));
            const auto sent = server.requestsFor("Zhuanti", "getDirectoryjk");
            ASSERT_EQ(sent.size(), 1u);
            // The match request carries uid "10000001" next to the digit-only list.
            EXPECT_EQ(sent[0].json.toObject().value("uid").toString(), "10000001");
            // Digits only on every path, the one that asked included.
            const QJsonArray expected{QJsonObject{{"name", "张三"}, {"tel", "8613800000000"}}};
            EXPECT_EQ(sent[0].json.toObject().value("list").toArray(), expected);
            EXPECT_FALSE(ui::AlertBase::topAlert());
        } else {
            ASSERT_TRUE(uitest::waitFor([] { return ui::AlertBase::topAlert() != nullptr; }));
            EXPECT_EQ(server.requestCount(), 0);
            // Counts the URLs opened so far, so only the one opened by the alert's "设置" button is
            // checked.
            const auto before = pf::URLOpener::shared().opened().size();
            ASSERT_TRUE(uitest::pressAlertButton("设置"));
            ASSERT_EQ(pf::URLOpener::shared().opened().size(), before + 1);
            EXPECT_EQ(pf::URLOpener::shared().opened().back(), pf::URLOpener::settingsURL());
        }
        // Both the granted and the refused paths must take the busy cover and its mask down.
        EXPECT_FALSE(ui::ProgressHUD::kind() == ui::HUDKind::Busy);
        EXPECT_FALSE(ui::ProgressHUD::isMasked());
    }
}

TEST_F(ContactsMatchTest, RowStatesAndAnInvitationKeptInTheRecord)
{
    auto screen = open();
    ASSERT_TRUE(uitest::waitFor([&] { return screen->groupArray().size() == 3; }));
    auto* table = screen->tableView();
    EXPECT_EQ(table->numberOfSections(), 3);
    QStringList headers;
    for (int s = 0; s < 3; ++s)
        headers << screen->titleForHeaderInSection(table, s);
    // Sections follow the grouping rules: Anna under A, 张三 and Zed under Z, and the nameless
    // number under #.
    EXPECT_EQ(headers, (QStringList{"A", "Z", "#"}));
    struct Row {
        int section, row;
        const char* name;
        const char* title;
        const char* detail;
    };
    // Row states by isfriend: "1" shows "添加" with the vlname as detail; "0" shows "去邀请Ta" with the
    // not-registered note; "7" shows neither title nor detail; "2" shows "已添加", and with no
    // phonename the number stands in as the name.
    const Row rows[] = {
        {0, 0, "Anna", "添加", "安娜"},
        {1, 0, "张三", "去邀请Ta", "Ta还没有注册Verdalo帐号哦！"},
        {1, 1, "Zed", "", ""},
        {2, 0, "13900000002", "已添加", "老王"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto* c = cell(screen.get(), r.section, r.row);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->nameLabel()->text(), QString::fromUtf8(r.name));
        EXPECT_EQ(c->inviteButtonView()->currentTitle(), QString::fromUtf8(r.title));
        EXPECT_EQ(c->detailLabel()->text(), QString::fromUtf8(r.detail));
    }
    auto* invite = cell(screen.get(), 1, 0);
    // Tapped twice on purpose: the HUD text shows, but only one sendSMSjk request may follow.
    invite->inviteButton();
    invite->inviteButton();
    EXPECT_EQ(ui::ProgressHUD::text(), "已邀请Ta，请耐心等候！");
    ASSERT_TRUE(uitest::waitFor([&] { return !server.requestsFor("Public", "sendSMSjk").empty(); }));
    // Lets any second request arrive before the count is taken.
    uitest::settle();
    const auto sms = server.requestsFor("Public", "sendSMSjk");
    ASSERT_EQ(sms.size(), 1u);
    // The invitation goes to the tel from the reply row, not to the formatted number in the
    // address book.
    EXPECT_EQ(sms[0].json.toObject(), (QJsonObject{{"phone", "8613800000000"}, {"type", "invite"}}));
    // A reload rebuilds cells from the model, so "已邀请" surviving it shows the invited state is
    // kept in the record, not only on the button.
    table->reloadData();
    EXPECT_EQ(cell(screen.get(), 1, 0)->inviteButtonView()->currentTitle(), "已邀请");

    // The "添加" row opens the message form with vlname 安娜 as the name and the row uid 10000001.
    cell(screen.get(), 0, 0)->inviteButton();
    uitest::settle();
    auto form =
        std::dynamic_pointer_cast<FaSongMessageViewController>(screen->navigationController()->topViewController());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->uname(), "安娜");
    EXPECT_EQ(form->ID(), "10000001");
    screen->navigationController()->popViewControllerAnimated(false);
    uitest::settle();
    // Leaving the form without sending keeps the row at "添加".
    EXPECT_EQ(cell(screen.get(), 0, 0)->inviteButtonView()->currentTitle(), "添加") << "nothing sent";

    // A request sent from the row: the row says so and opens no second form.
    server.setReply("Zhuanti", "sendRequestjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    cell(screen.get(), 0, 0)->inviteButton();
    uitest::settle();
    // Sending pops the form back to the contacts screen.
    ASSERT_TRUE(uitest::tapButton("发送"));
    ASSERT_TRUE(uitest::waitFor([&] { return screen->navigationController()->topViewController() == screen; }));
    uitest::settle();
    EXPECT_EQ(cell(screen.get(), 0, 0)->inviteButtonView()->currentTitle(), "已发送");
    // After a reload the row still reads "已发送", and tapping it opens no form and sends no second
    // sendRequestjk.
    table->reloadData();
    cell(screen.get(), 0, 0)->inviteButton();
    uitest::settle();
    EXPECT_EQ(screen->navigationController()->topViewController(), screen);
    EXPECT_EQ(cell(screen.get(), 0, 0)->inviteButtonView()->currentTitle(), "已发送");
    EXPECT_EQ(server.requestsFor("Zhuanti", "sendRequestjk").size(), 1u);
    // The search entry pushes the search screen over this one.
    screen->clickSearch();
    uitest::settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<SearchViewController>(screen->navigationController()->topViewController()));
}

// An invitation that fails says so and offers itself again.
TEST_F(ContactsMatchTest, AFailedInvitationSaysSoAndCanBeSentAgain)
{
    // Three ways to fail: an HTTP 500, a dropped connection, and a stopped server.
    const struct {
        const char* name;
        StubReply reply;
        bool serverDown;
    } rows[] = {
        {"HTTP 500", StubReply::raw("oops", "text/html", 500), false},
        {"dropped", StubReply::dropped(), false},
        {"server down", StubReply::raw("", "text/html"), true},
    };
    auto screen = open();
    ASSERT_TRUE(uitest::waitFor([&] { return screen->groupArray().size() == 3; }));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        server.setReply("Public", "sendSMSjk", r.reply);
        if (r.serverDown) {
            server.stop();
            // Drops pooled idle connections so the invitation has to connect afresh and finds the
            // server gone.
            pf::HTTPSessionManager::closeIdleConnections();
        }
        auto* invite = cell(screen.get(), 1, 0);
        // Each row reuses the same contact, so the previous failure must have left it offering the
        // invitation again.
        ASSERT_EQ(invite->inviteButtonView()->currentTitle(), "去邀请Ta");
        invite->inviteButton();
        EXPECT_EQ(ui::ProgressHUD::text(), "已邀请Ta，请耐心等候！");
        // Waits up to 5000 ms, since a stopped server can take longer to fail.
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastKind() == ui::HUDKind::Error; }, 5000));
        EXPECT_EQ(ui::ProgressHUD::lastText(), "邀请失败!");
        EXPECT_EQ(invite->inviteButtonView()->currentTitle(), "去邀请Ta");
        screen->tableView()->reloadData();
        // The live cell and a rebuilt cell both offer the invitation again.
        EXPECT_EQ(cell(screen.get(), 1, 0)->inviteButtonView()->currentTitle(), "去邀请Ta");
    }
}

TEST_F(ContactsMatchTest, AFailedMatchSaysSoAndListsNothing)
{
    struct Row {
        const char* name;
        StubReply reply;
        bool error;
    };
    // Each unusable reply (HTTP 500, cut-off JSON, info as text, rows that are not objects, no
    // info, an empty object, a top-level array) shows "获取失败！". Only an empty info array counts as
    // success with nobody matched; both outcomes list no sections.
    const Row rows[] = {
        {"500", StubReply::raw("down", "text/html", 500), true},
        {"bad JSON", StubReply::raw("{\"info\": [", "text/html"), true},
        {"info a text", StubReply::json(QJsonObject{{"info", "x"}}), true},
        {"rows not objects", StubReply::json(QJsonObject{{"info", QJsonArray{1}}}), true},
        {"no info", StubReply::json(QJsonObject{{"message", "ok"}}), true},
        {"{}", StubReply::json(QJsonObject{}), true},
        {"an array", StubReply::json(QJsonArray{}), true},
        {"nobody matched", StubReply::json(QJsonObject{{"info", QJsonArray{}}}), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Clears the HUD so the previous row's error text cannot pass for this one's.
        ui::ProgressHUD::reset();
        server.clearLog();
        server.setReply("Zhuanti", "getDirectoryjk", r.reply);
        auto screen = open();
        // Waits on the busy cover ending, not on a group count, because no row lists anything.
        ASSERT_TRUE(uitest::waitFor([&] { return ui::ProgressHUD::kind() != ui::HUDKind::Busy; }));
        EXPECT_EQ(screen->tableView()->numberOfSections(), 0);
        EXPECT_EQ(ui::ProgressHUD::kind() == ui::HUDKind::Error, r.error);
        EXPECT_EQ(ui::ProgressHUD::text(), r.error ? "获取失败！" : "");
    }
}

// A phone book past the reply bound goes in batches below it and every answer shows:
// 6,000 people of two numbers each, the 5,600th a friend already.
TEST_F(ContactsMatchTest, ABigPhoneBookGoesInBatchesAndEveryNumberShows)
{
    // 6,000 people with two numbers each give 12,000 numbers, more than the 10,000 at which the
    // "只显示前10000条！" notice would show.
    const int people = 6000;
    const QString friendTel = QStringLiteral("13900056002");
    std::vector<pf::ContactPerson> book;
    for (int i = 1; i <= people; ++i) {
        // Zero-pads the index to five digits: person 7 gets "00007", so the numbers are
        // 13800000071 and 13800000072.
        const QString n = QString::number(i).rightJustified(5, '0');
        // Person 5600's first number "1390005600 1" becomes 13900056001 once stripped; the second
        // is friendTel.
        book.push_back(i == 5600 ? person("老朋友", "", "", {"1390005600 1", friendTel})
                                 : person("", "P" + n, "", {"13800" + n + "1", "13800" + n + "2"}));
    }
    pf::AddressBook::shared().setPeople(book);
    server.clearReplies();
    // The service answers one row per number sent, as it does.
    server.setFallback([friendTel](const farmlink::test::LoggedRequest& r) -> std::optional<StubReply> {
        if (r.action() != QLatin1String("getDirectoryjk"))
            return std::nullopt;
        QJsonArray info;
        // Echoes every number it was sent as a match, with isfriend "2" and vlname 老朋友 for
        // friendTel and "0" for the rest.
        for (const QJsonValue& v : r.json.toObject().value("list").toArray()) {
            const QJsonObject e = v.toObject();
            const QString tel = e.value("tel").toString();
            info.append(matched(tel, e.value("name").toString(), tel == friendTel ? "2" : "0",
                                tel == friendTel ? "老朋友" : ""));
        }
        return StubReply::json(QJsonObject{{"info", info}});
    });
    auto screen = open();
    // Waits up to 30 s while many batches go out one after another.
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() != ui::HUDKind::Busy; }, 30000));
    EXPECT_FALSE(ui::ProgressHUD::kind() == ui::HUDKind::Error);
    EXPECT_NE(ui::ProgressHUD::lastText(), "只显示前10000条！");

    // Every number went once, in order, in batches the reply keeps whole.
    QStringList sentTels;
    for (const auto& r : server.requestsFor("Zhuanti", "getDirectoryjk")) {
        const QJsonArray list = r.json.toObject().value("list").toArray();
        EXPECT_LE(list.size(), TianJiaShouJiViewController::kBatchNumbers);
        EXPECT_LT(list.size(), pf::HTTPSessionManager::kMaxArrayElements);
        for (const QJsonValue& v : list)
            sentTels << v.toObject().value("tel").toString();
    }
    // Person i's numbers sit at 2(i−1) and 2(i−1)+1, so person 5600's second number, friendTel, is
    // at index 11199.
    ASSERT_EQ(sentTels.size(), 2 * people);
    EXPECT_EQ(sentTels.at(11199), friendTel);

    int shown = 0;
    int friendSection = -1;
    // Only 老朋友 groups under L, so that section holds just its two numbers; the rest sit under P.
    for (int g = 0; g < screen->groupArray().size(); ++g) {
        shown += int(screen->groupArray()[g]->peoples.size());
        if (screen->groupArray()[g]->groupName == "L")
            friendSection = g;
    }
    EXPECT_EQ(shown, 2 * people);
    ASSERT_GE(friendSection, 0);
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(friendSection), 2);
    // Scrolls the friend's row into view before asking for its cell.
    screen->tableView()->scrollToRowAtIndexPath({friendSection, 1}, ui::TableViewScrollPosition::Middle, false);
    uitest::settle();
    auto* c = cell(screen.get(), friendSection, 1);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->nameLabel()->text(), "老朋友");
    // isfriend "2" from the batch reply shows as "已添加", with the vlname as detail.
    EXPECT_EQ(c->inviteButtonView()->currentTitle(), "已添加");
    EXPECT_EQ(c->detailLabel()->text(), "老朋友");
}

// One failed batch fails the match: no part of the phone book shows as if whole. A
// batch answered without its list is as failed as one answered 500.
TEST_F(ContactsMatchTest, AFailedBatchFailsTheMatch)
{
    std::vector<pf::ContactPerson> book;
    // 6,000 people with one number each, 13800000000 upward.
    for (int i = 0; i < 6000; ++i)
        book.push_back(person("", "P" + QString::number(i), "", {QString::number(13800000000LL + i)}));
    pf::AddressBook::shared().setPeople(book);
    const struct {
        const char* name;
        StubReply second;
    } rows[] = {
        {"500", StubReply::raw("down", "text/html", 500)},
        {"{}", StubReply::json(QJsonObject{})},
        {"no info", StubReply::json(QJsonObject{{"message", "ok"}})},
        {"info null", StubReply::json(QJsonObject{{"info", QJsonValue::Null}})},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ui::ProgressHUD::reset();
        server.clearReplies();
        server.clearLog();
        // The first batch succeeds with a row for every number it carried; the second gets the
        // row's failing reply.
        QJsonArray first;
        for (int i = 0; i < TianJiaShouJiViewController::kBatchNumbers; ++i)
            first.append(matched(QString::number(13800000000LL + i), "P" + QString::number(i), "0"));
        server.queueReply("Zhuanti", "getDirectoryjk", StubReply::json(QJsonObject{{"info", first}}));
        server.queueReply("Zhuanti", "getDirectoryjk", r.second);
        auto screen = open();
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() != ui::HUDKind::Busy; }, 30000));
        EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::text(), "获取失败！");
        // Only two batch requests go out.
        EXPECT_EQ(server.requestsFor("Zhuanti", "getDirectoryjk").size(), 2u);
        // The first batch's matches are thrown away as well: no groups, no sections.
        EXPECT_EQ(screen->tableView()->numberOfSections(), 0);
        EXPECT_TRUE(screen->groupArray().isEmpty());
    }
}

TEST_F(ContactsMatchTest, Snapshot)
{
    auto screen = open();
    ASSERT_TRUE(uitest::waitFor([&] { return screen->groupArray().size() == 3; }));
    uitest::settle();
    // Renders the settled three-group screen to a PNG under FARMLINK_SNAPSHOT_DIR.
    EXPECT_TRUE(ui::snapshot(window(), QStringLiteral(FARMLINK_SNAPSHOT_DIR "/contacts-match.png")));
}

}  // namespace
}  // namespace chattest
