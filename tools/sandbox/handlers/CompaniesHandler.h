#pragma once
// Companies and their products. Every user starts following the companies of the
// followed-companies fixture ("Zhuanti"/"companyFriendjk"); a follow toggle
// ("Public"/"dofollowjk" naming a company) flips it for that user, and the company page
// ("Profile"/"companyjk") and the list agree. A merchant's uploaded products
// ("Seeds"/"addNewProductjk") are kept for the run: each heads its class's first page
// ("groupSeedsListjk") and counts in the class ("gpListjk") and in the company's group
// ("companySeedsListjk"). "addGroupjk" answers its fixture's class under the name asked
// for with a fresh id; "Zhuanti"/"searchCompanyjk" lists the fixture's companies whose
// name holds the text asked for. A product some list holds without a page of its own
// ("Seeds"/"seedTopjk") shows the sample page under its name, picture and company, and
// without details of its own ("Seeds"/"seedDetailjk") what its list row says of it.

#include "tools/sandbox/State.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace sandbox {

class FriendsHandler;

class CompaniesHandler : public Handler {
public:
    CompaniesHandler(State& state, FriendsHandler& friends) : state_(state), friends_(friends) { }

    std::optional<StubReply> handle(const LoggedRequest& r) override;

private:
    StubReply companyReply(const LoggedRequest& r, bool list);
    StubReply toggleFollow(const LoggedRequest& r);
    QStringList companyIds() const;
    bool followsCompany(const QString& user, const QString& cid) const;  // under the lock
    StubReply addGroup(const LoggedRequest& r);
    StubReply addProduct(const LoggedRequest& r);
    std::optional<StubReply> productList(const LoggedRequest& r);
    StubReply productPage(const LoggedRequest& r) const;
    StubReply productDetail(const LoggedRequest& r) const;
    QString companyName(const QString& cid) const;
    // A product's row in some list and the company whose list it is (empty: none named).
    struct ListedProduct {
        QJsonObject row;
        QString companyId;
    };
    std::optional<ListedProduct> listedProduct(const QString& id) const;
    StubReply search(const LoggedRequest& r) const;

    struct UploadedProduct {
        QString uid, gid;  // the merchant (its company's id) and the product's class
        QJsonObject row;   // as the group lists show it
    };

    State& state_;
    FriendsHandler& friends_;  // a company's fans are its merchant account's
    // Under the state's lock.
    std::set<std::pair<QString, QString>> toggles_;  // (user, company) flipped this run
    std::vector<UploadedProduct> products_;          // this run's uploads, newest first
    int nextProductId_ = 95001;
    int newGroups_ = 0;  // product classes made this run
};

}  // namespace sandbox
