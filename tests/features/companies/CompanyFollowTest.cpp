// Followed companies, the company search and the certification page against a
// FakeApiServer.

#include "chatkit/ChatViewsKit.h"
#include "features/companies/CompanyFollowScreens.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "features/companies/RenZhengViewController.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/companies/CompanyFixture.h"
#include "tests/support/OwnFiles.h"

#include <QDir>

namespace companytest {
namespace {

// Every Qt log line is collected here while keepMessage is installed, so the failed pull's logging
// can be searched for the token in raw or percent-encoded form.
QStringList logged;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; }

class CompanyFollowTest : public CompanyScreenTest { };

TEST_F(CompanyFollowTest, FollowedCompaniesComeByTheEncodedTokenAndOpenTheirPage)
{
    // Two followed companies. The rows follow the reply's order, so row 1 is company 8002.
    server.setReply(
        "Zhuanti", "companyFriendjk",
        StubReply::json(QJsonObject{{"result", QJsonArray{QJsonObject{{"id", "8001"}, {"title", "丰收种业"}},
                                                          QJsonObject{{"id", "8002"}, {"title", "绿源农资"}}}}}));
    auto list = push(std::make_shared<GuanZhuQiYeViewController>(ChatViewsKit::shared().shared_from_this()));
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 2; }));
    EXPECT_EQ(list->navigationItem()->title(), "关注的企业");
    // Exactly one request is expected: the list loads once when it is pushed.
    const auto sent = server.requestsFor("Zhuanti", "companyFriendjk");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // queryValue gives the decoded value while rawQuery is the wire form. The raw check proves
    // that the '&', '=' and space in the token are percent-encoded rather than splitting the query
    // into extra parameters.
    EXPECT_EQ(sent[0].queryValue("token"), "t&k=1 2");
    EXPECT_TRUE(sent[0].rawQuery.contains("token=t%26k%3D1%202")) << sent[0].rawQuery.constData();
    EXPECT_TRUE(list->promptLabel()->isHidden());
    // Row {0, 1} opens company 8002, and the page it opens carries the signed-in uid 42.
    ASSERT_TRUE(uitest::tapRow(list->tableView(), {0, 1}));
    auto* company = topAs<QiYeZhuYeViewController>();
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->cid(), "8002");
    EXPECT_EQ(company->uid(), kUid);
    nav->popViewControllerAnimated(false);
    uitest::settle();

    // No "result": the prompt. A failure says nothing that holds the token.
    server.setReply("Zhuanti", "companyFriendjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    ASSERT_TRUE(uitest::pullToRefresh(list->tableView()));
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().empty(); }));
    EXPECT_FALSE(list->promptLabel()->isHidden());
    EXPECT_EQ(list->promptLabel()->text(), "还未关注任何企业！");
    logged.clear();
    // qInstallMessageHandler returns the handler it replaces, and that handler is put back right
    // after the failed pull so later output is not swallowed.
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    server.setReply("Zhuanti", "companyFriendjk", StubReply::dropped());
    ASSERT_TRUE(uitest::pullToRefresh(list->tableView()));
    // This wait is not asserted; it only gives the dropped reply time to be handled and logged
    // before the handler is restored.
    uitest::waitFor([&] { return !list->tableView()->refreshHeader()->isRefreshing(); });
    qInstallMessageHandler(previous);
    EXPECT_TRUE(logged.filter("t&k").isEmpty() && logged.filter("t%26k").isEmpty()) << logged.join("\n").toStdString();

    // The add button opens the search.
    ASSERT_TRUE(uitest::tap(list->navigationItem()->rightBarButtonItem()->view()));
    EXPECT_NE(topAs<TianJiaQiYeViewController>(), nullptr);
}

// Failure cases built once from an empty but well-formed list reply. Each case has a name, a reply
// and a serverDown flag, and both failure tests below use them.
const auto kFailures =
    listFailureKinds(StubReply::json(QJsonObject{{"result", QJsonArray{}}, {"listinfo", QJsonArray{}}}));

// A pull that fails says so; the companies shown stay.
TEST_F(CompanyFollowTest, AFailedPullSaysSoAndKeepsTheCompanies)
{
    for (const auto& r : kFailures) {
        SCOPED_TRACE(r.name);
        server.setReply(
            "Zhuanti", "companyFriendjk",
            StubReply::json(QJsonObject{{"result", QJsonArray{QJsonObject{{"id", "8001"}, {"title", "丰收种业"}}}}}));
        auto list = push(std::make_shared<GuanZhuQiYeViewController>(ChatViewsKit::shared().shared_from_this()));
        ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 1; }));
        server.setReply("Zhuanti", "companyFriendjk", r.reply);
        // When the case is a server that is down, the fake server stops and idle keep-alive
        // connections are closed. This way the pull really finds no server instead of reusing an
        // open socket.
        if (r.serverDown) {
            server.stop();
            pf::HTTPSessionManager::closeIdleConnections();
        }
        // Clearing the HUD record means the wait below sees only what this pull reports.
        ui::ProgressHUD::reset();
        ASSERT_TRUE(uitest::pullToRefresh(list->tableView()));
        ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::lastText().isEmpty(); }, 5000));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败");
        uitest::settle();
        EXPECT_FALSE(list->tableView()->refreshHeader()->isRefreshing());
        EXPECT_EQ(list->dataArray().size(), 1u);
        EXPECT_TRUE(list->promptLabel()->isHidden());
    }
}

// Builds a search reply under "listinfo", with uids counting up from 8001 in the given order. For
// example, found({"a", "b"}) gives uids 8001 and 8002. found({}) gives an empty listinfo, the
// no-match reply.
QJsonObject found(std::initializer_list<const char*> names)
{
    QJsonArray a;
    int id = 8001;
    for (const char* n : names)
        a.append(QJsonObject{{"uid", QString::number(id++)}, {"uname", QString::fromUtf8(n)}});
    return QJsonObject{{"listinfo", a}};
}

TEST_F(CompanyFollowTest, SearchShowsOnlyTheAnswerForTheTextNowTyped)
{
    // A page between the opener and the search, so cancelling can be checked to pop only the
    // search and leave two controllers.
    nav->pushViewController(std::make_shared<PlaceholderViewController>("followed"), false);
    auto search = push(std::make_shared<TianJiaQiYeViewController>(ChatViewsKit::shared().shared_from_this()));
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(search->searchBar()->isEditing());
    EXPECT_TRUE(search->indView()->isHidden());

    // "丰" then "丰收": the answer for "丰收" comes first, the older one after it.
    server.queueReply("Zhuanti", "searchCompanyjk",
                      StubReply::json(found({"丰收种业", "丰禾农业合作社"})).withDelay(300));
    server.queueReply("Zhuanti", "searchCompanyjk", StubReply::json(found({"丰收种业"})));
    uitest::type(search->searchBar()->textField(), "丰");
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestsFor("Zhuanti", "searchCompanyjk").size() == 1; }));
    uitest::type(search->searchBar()->textField(), "收");
    ASSERT_TRUE(uitest::waitFor([&] { return search->qiYeArray().size() == 1; }));
    // The list is checked again only after searching ends; if the stale two-company reply had been
    // applied late, it would show two rows.
    ASSERT_TRUE(uitest::waitFor([&] { return !search->isSearching(); }));
    const auto sent = server.requestsFor("Zhuanti", "searchCompanyjk");
    ASSERT_EQ(sent.size(), 2u);
    // The body carries the uid and the whole text typed so far, not only the last character.
    EXPECT_EQ(sent[1].json.toObject(), (QJsonObject{{"uid", kUid}, {"name", "丰收"}}));
    ASSERT_EQ(search->qiYeArray().size(), 1u);
    EXPECT_EQ(search->qiYeArray()[0]->uname, "丰收种业");
    EXPECT_FALSE(search->indView()->isHidden());
    // The echo bar (indView) repeats the typed text in phoneLabel.
    EXPECT_EQ(search->phoneLabel()->text(), "丰收");
    EXPECT_TRUE(search->warnLabel()->isHidden());

    // No match: the warning, no list; a row of a later match opens its company.
    server.setReply("Zhuanti", "searchCompanyjk", StubReply::json(found({})));
    uitest::type(search->searchBar()->textField(), "x");
    ASSERT_TRUE(uitest::waitFor([&] { return !search->warnLabel()->isHidden(); }));
    EXPECT_TRUE(search->tableView()->isHidden());
    EXPECT_EQ(search->warnLabel()->text(), "该企业不存在！！！");

    // Cleared: nothing asked, the list empty, no warning, the echo bar stays.
    server.clearLog();
    uitest::clearText(search->searchBar()->textField());
    EXPECT_TRUE(search->qiYeArray().empty());
    EXPECT_TRUE(search->warnLabel()->isHidden());
    EXPECT_FALSE(search->indView()->isHidden());
    EXPECT_EQ(search->phoneLabel()->text(), "");
    uitest::settle();
    // Settling first means a request sent late would already be logged when the log is checked.
    EXPECT_TRUE(server.requestsFor("Zhuanti", "searchCompanyjk").empty());

    server.setReply("Zhuanti", "searchCompanyjk", StubReply::json(found({"丰收种业", "绿源农资"})));
    uitest::type(search->searchBar()->textField(), "农");
    ASSERT_TRUE(uitest::waitFor([&] { return search->qiYeArray().size() == 2; }));
    EXPECT_FALSE(search->tableView()->isHidden());
    const QString shot = farmlink::test::ownFilePath(QStringLiteral("company-search.png"));
    ASSERT_TRUE(ui::snapshot(window(), shot));
    // Row 1 of this reply has uid 8002, which becomes the opened company page's cid.
    ASSERT_TRUE(uitest::tapRow(search->tableView(), {0, 1}));
    auto* company = topAs<QiYeZhuYeViewController>();
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->cid(), "8002");
    nav->popViewControllerAnimated(false);
    uitest::settle();

    // The bar's own button cancels: the bar comes back and the search goes.
    ASSERT_TRUE(uitest::tap(search->searchBar()->cancelButton()));
    EXPECT_EQ(search->searchBar()->cancelButton()->title(), "取消");
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

// A search that fails says so; the companies found before stay, no warning.
TEST_F(CompanyFollowTest, AFailedSearchSaysSoAndKeepsTheList)
{
    // These are the same failure cases as the pull test; here a second character is typed after a
    // first search that worked.
    for (const auto& r : kFailures) {
        SCOPED_TRACE(r.name);
        server.setReply("Zhuanti", "searchCompanyjk", StubReply::json(found({"丰收种业"})));
        auto search = push(std::make_shared<TianJiaQiYeViewController>(ChatViewsKit::shared().shared_from_this()));
        uitest::type(search->searchBar()->textField(), "丰");
        ASSERT_TRUE(uitest::waitFor([&] { return search->qiYeArray().size() == 1; }));
        server.setReply("Zhuanti", "searchCompanyjk", r.reply);
        if (r.serverDown) {
            server.stop();
            pf::HTTPSessionManager::closeIdleConnections();
        }
        ui::ProgressHUD::reset();
        uitest::type(search->searchBar()->textField(), "收");
        ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::lastText().isEmpty(); }, 5000));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败");
        uitest::settle();
        // The echo shows the new text even though its search failed, while the list keeps the
        // previous answer.
        EXPECT_EQ(search->phoneLabel()->text(), "丰收");
        EXPECT_EQ(search->qiYeArray().size(), 1u);
        EXPECT_FALSE(search->tableView()->isHidden());
        EXPECT_TRUE(search->warnLabel()->isHidden()) << "a failure is no \"nothing found\"";
    }
}

TEST_F(CompanyFollowTest, CertificationPageFollowsOnlyWebAddresses)
{
    auto page = push(std::make_shared<RenZhengViewController>());
    ui::WebView* web = page->webView();
    ASSERT_NE(web, nullptr);
    // The web view fills the page's bounds.
    EXPECT_EQ(web->frame(), page->view()->bounds());
    EXPECT_EQ(web->requestedUrl().query(), "app=wap&mod=Zhuanti&act=magreement");
    // The agreement page comes from the main API host, which the fixture points at the fake
    // server.
    EXPECT_TRUE(web->requestedUrl().toString().startsWith(server.baseUrl()));
    EXPECT_TRUE(web->followsOnlyHTTP());
    // Navigation can only be tried directly on a FakeWebView; with any other web view these checks
    // are skipped.
    if (auto* fake = dynamic_cast<ui::FakeWebView*>(web)) {
        // An https address is followed; file and tel addresses are refused.
        EXPECT_TRUE(fake->navigate(QUrl("https://example.org/terms")));
        EXPECT_FALSE(fake->navigate(QUrl("file:///etc/passwd")));
        EXPECT_FALSE(fake->navigate(QUrl("tel:123")));
    }
}

}  // namespace
}  // namespace companytest
