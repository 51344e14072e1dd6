/*
 * Serves company pages, following companies, company search and product ("Seeds") calls from the
 * fixtures, with this run's changes laid over them: follow toggles, new product classes and
 * products uploaded by merchant accounts. Those changes live only in this handler's members, which
 * are read and written under the state's mutex; fixture files are read outside it. handle picks a
 * method by module and action, and any other "Seeds" call goes to productList, which declines
 * actions it does not cover. Uploaded products are kept newest first, and listedProduct looks them
 * up alongside the fixture lists so that product pages and details can show them.
 */
#include "tools/sandbox/handlers/CompaniesHandler.h"

#include "platform/foundation/Json.h"
#include "tools/sandbox/handlers/FriendsHandler.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace sandbox {

std::optional<StubReply> CompaniesHandler::handle(const LoggedRequest& r)
{
    // Only follows of a fixture company are handled here; a follow of any other id falls through
    // to the next handler.
    if (isCall(r, "Public", "dofollowjk") && companyIds().contains(field(r, "taid")))
        return toggleFollow(r);
    if (isCall(r, "Profile", "companyjk"))
        return companyReply(r, false);
    if (isCall(r, "Zhuanti", "companyFriendjk"))
        return companyReply(r, true);
    if (isCall(r, "Zhuanti", "searchCompanyjk"))
        return search(r);
    if (isCall(r, "Seeds", "addGroupjk"))
        return addGroup(r);
    if (isCall(r, "Seeds", "addNewProductjk"))
        return addProduct(r);
    if (isCall(r, "Seeds", "seedTopjk"))
        return productPage(r);
    if (isCall(r, "Seeds", "seedDetailjk"))
        return productDetail(r);
    // productList returns none for Seeds actions it does not list, leaving them to other handlers.
    if (r.module() == QLatin1String("Seeds"))
        return productList(r);
    return std::nullopt;
}

// ---- companies ----------------------------------------------------------------------------

QStringList CompaniesHandler::companyIds() const
{
    QStringList ids;
    // Read from the fixture on every call; a missing file means no companies.
    const QJsonObject list =
        state_.fixtureObject(QStringLiteral("main/Zhuanti/companyFriendjk.json")).value_or(QJsonObject());
    for (const QJsonValue& v : list.value(QLatin1String("result")).toArray())
        ids << v.toObject().value(QLatin1String("id")).toString();
    return ids;
}

bool CompaniesHandler::followsCompany(const QString& user, const QString& cid) const
{
    // Every user follows the fixture's companies at first, but a company's own account.
    return (companyIds().contains(cid) && user != cid) != (toggles_.count({user, cid}) > 0);
}

StubReply CompaniesHandler::toggleFollow(const LoggedRequest& r)
{
    std::lock_guard lock(state_.mutex);
    const std::pair<QString, QString> edge{field(r, "myid"), field(r, "taid")};
    // A toggle needs the follower's id; the followed id has already been checked against the
    // fixture list in handle.
    if (edge.first.isEmpty())
        return message("error");
    flip(toggles_, edge);
    return message("ok");
}

// A company's page or the followed companies, served as the fixture is, with the follow
// state of this run.
StubReply CompaniesHandler::companyReply(const LoggedRequest& r, bool list)
{
    StubReply reply = state_.fixture(Host::MainApi, r);
    QJsonObject o = QJsonDocument::fromJson(reply.body).object();
    // A body that is not a JSON object is passed on unchanged.
    if (o.isEmpty())
        return reply;
    const QString cid = field(r, "cid");
    bool merchant = false;
    {
        std::lock_guard lock(state_.mutex);
        // Only a company page whose cid is also an account's uid shows a live fan count.
        merchant = !list && state_.accountOfUid(cid);
    }
    // A company with an account counts the rows of its fans list, as its mine tab does.
    const int fans = merchant ? friends_.followCounts(cid).fans : -1;
    std::lock_guard lock(state_.mutex);
    if (!list) {
        if (!o.value(QLatin1String("aa")).isObject())
            return reply;  // no company's
        QJsonObject company = o.value(QLatin1String("aa")).toObject();
        // Follow state for the user named in the request's "uid" field.
        company.insert(QStringLiteral("isfocus"), followsCompany(field(r, "uid"), cid));
        if (merchant)
            company.insert(QStringLiteral("fans"), QString::number(fans));
        o.insert(QStringLiteral("aa"), company);
        return sameKind(o, reply);
    }
    // The list is filtered for the service token's owner; without a valid token, the fixture's
    // list is served unfiltered.
    const auto me = state_.userOfServiceToken(r.queryValue(QStringLiteral("token")));
    if (!me)
        return reply;
    QJsonArray rows;
    for (const QJsonValue& v : o.value(QLatin1String("result")).toArray())
        if (followsCompany(*me, v.toObject().value(QLatin1String("id")).toString()))
            rows.append(v);
    o.insert(QStringLiteral("result"), rows);
    return sameKind(o, reply);
}

// Companies whose name holds the text asked for.
StubReply CompaniesHandler::search(const LoggedRequest& r) const
{
    const QString name = field(r, "name");
    const QJsonObject all =
        state_.fixtureObject(QStringLiteral("main/Zhuanti/searchCompanyjk.json")).value_or(QJsonObject());
    QJsonArray found;
    for (const QJsonValue& v : all.value(QLatin1String("listinfo")).toArray())
        if (!name.isEmpty() && v.toObject().value(QLatin1String("uname")).toString().contains(name))
            found.append(v);
    return jsonReply(QJsonObject{{"message", "ok"}, {"listinfo", found}});
}

// ---- products -----------------------------------------------------------------------------

// A new product class: the fixture's record under the name asked for, a fresh id.
StubReply CompaniesHandler::addGroup(const LoggedRequest& r)
{
    QJsonObject reply = state_.fixtureObject(QStringLiteral("main/Seeds/addGroupjk.json")).value_or(QJsonObject());
    QJsonObject pf = reply.value(QLatin1String("pf")).toObject();
    pf.insert(QStringLiteral("pfname"), field(r, "name"));
    std::lock_guard lock(state_.mutex);
    // Example: a fixture pfid of "300" gives "301" for the first class added and "302" for the
    // next; a non-numeric pfid counts from 0. The counter is not saved in the state file.
    pf.insert(QStringLiteral("pfid"),
              QString::number(pf.value(QLatin1String("pfid")).toString().toInt() + ++newGroups_));
    reply.insert(QStringLiteral("pf"), pf);
    return jsonReply(reply);
}

StubReply CompaniesHandler::addProduct(const LoggedRequest& r)
{
    const QString uid = field(r, "uid"), name = field(r, "name").trimmed(), gid = field(r, "pfid");
    const QString image = field(r, "image");
    std::lock_guard lock(state_.mutex);
    const State::Account* merchant = state_.accountOfUid(uid);
    // Only an account with the merchant role may add products, with a picture already on the
    // upload host, bounded text sizes, and at most 1000 products kept.
    if (!merchant || merchant->role != QStringLiteral("商家") || name.isEmpty() || name.size() > 100 || gid.isEmpty() ||
        gid.size() > 20 || !image.startsWith(state_.baseUrl(Host::Upload)) || image.size() > 500 ||
        field(r, "jianjie").size() > 2000 || products_.size() >= 1000)
        return message("error");
    // Put at the front, so the newest product comes first in lists; ids come from the handler's
    // own counter.
    products_.insert(products_.begin(), UploadedProduct{uid, gid,
                                                        QJsonObject{{"id", QString::number(nextProductId_++)},
                                                                    {"title", name},
                                                                    {"image", image},
                                                                    {"imageraw", image},
                                                                    {"detail", field(r, "jianjie")},
                                                                    {"past", false}}});
    return state_.fixture(Host::MainApi, r);
}

std::optional<CompaniesHandler::ListedProduct> CompaniesHandler::listedProduct(const QString& id) const
{
    if (id.isEmpty())
        return std::nullopt;
    std::vector<ListedProduct> rows;
    // The lookup order is the varieties list, then class rows, then each company page's groups
    // (tagged with that page's cid), then this run's uploads (tagged with the uploader's uid).
    for (const QJsonValue& v : rowsOf(state_.fixtureObject(QStringLiteral("main/Seeds/seedListjk.json")), "result"))
        rows.push_back({v.toObject(), {}});
    for (const QJsonValue& v : rowsOf(state_.fixtureObject(QStringLiteral("main/Seeds/groupSeedsListjk.json")), "list"))
        rows.push_back({v.toObject(), {}});
    // A company's groups name their company in the page they are served for.
    const auto companies = state_.fixtureObject(QStringLiteral("main/Seeds/companySeedsListjk.json"));
    for (const QJsonValue& page : companies ? companies->value(QLatin1String("_variants")).toArray() : QJsonArray()) {
        const QString cid =
            page.toObject().value(QLatin1String("when")).toObject().value(QLatin1String("cid")).toString();
        const QJsonObject reply = page.toObject().value(QLatin1String("reply")).toObject();
        for (const QJsonValue& g : reply.value(QLatin1String("group")).toArray())
            for (const QJsonValue& v : g.toObject().value(QLatin1String("list")).toArray())
                rows.push_back({v.toObject(), cid});
    }
    {
        std::lock_guard lock(state_.mutex);
        for (const UploadedProduct& p : products_)
            rows.push_back({p.row, p.uid});
    }
    for (const ListedProduct& p : rows)
        if (p.row.value(QLatin1String("id")).toString(p.row.value(QLatin1String("bid")).toString()) == id)
            return p;
    return std::nullopt;
}

// A product's page: its own, else the sample page under the name and picture its list
// row shows (the varieties, a class's and a company's products, this run's uploads),
// and under the company whose list holds it. An id no list hands out is no product's.
StubReply CompaniesHandler::productPage(const LoggedRequest& r) const
{
    const auto pages = state_.fixtureObject(QStringLiteral("main/Seeds/seedTopjk.json"));
    // A product with its own fixture variant, or a missing pages file, is served as the fixture
    // stands.
    if (!pages || hasMatchingVariant(*pages, r))
        return state_.fixture(Host::MainApi, r);
    const std::optional<ListedProduct> listed = listedProduct(field(r, "pid"));
    if (!listed)
        return message("error");
    const QJsonObject& row = listed->row;
    QJsonObject page = pages->value(QLatin1String("_default")).toObject();
    QJsonObject product = page.value(QLatin1String("product")).toObject();
    // Title and picture come from "title"/"image", or from "bname"/"bimage" when those are
    // missing.
    product.insert(QStringLiteral("product_titlebar_title"),
                   row.value(QLatin1String("title")).toString(row.value(QLatin1String("bname")).toString()));
    product.insert(QStringLiteral("product_headimg"),
                   row.value(QLatin1String("image")).toString(row.value(QLatin1String("bimage")).toString()));
    const QString company = companyName(listed->companyId);
    // Company fields are overwritten only when some company page has the row's company id;
    // otherwise the sample page's own company stays.
    if (!company.isEmpty()) {
        for (const char* key : {"tid", "uid"})
            product.insert(QLatin1String(key), listed->companyId);
        for (const char* key : {"product_role", "uname"})
            product.insert(QLatin1String(key), company);
    }
    page.insert(QStringLiteral("product"), product);
    StubReply reply = jsonReply(page);
    // The sample page comes from fixtureObject with hosts left as placeholders, so they are filled
    // in here.
    reply.body = state_.withHosts(reply.body);
    return reply;
}

// A product's details: its own, else what its list row says of it; none for an id no
// list hands out.
StubReply CompaniesHandler::productDetail(const LoggedRequest& r) const
{
    const auto details = state_.fixtureObject(QStringLiteral("main/Seeds/seedDetailjk.json"));
    if (!details || hasMatchingVariant(*details, r))
        return state_.fixture(Host::MainApi, r);
    // The product id arrives in "cid" here, not "pid".
    const std::optional<ListedProduct> listed = listedProduct(field(r, "cid"));
    const QString about = listed ? listed->row.value(QLatin1String("detail")).toString() : QString();
    QJsonArray list;
    // With no row, or a row with no detail text, the reply is "ok" with an empty list.
    if (!about.isEmpty())
        list.append(QJsonObject{{"title", QStringLiteral("产品介绍")}, {"content", about}});
    return jsonReply(QJsonObject{{"message", "ok"}, {"list", list}});
}

// The name of a company's page, empty for an id no page has.
QString CompaniesHandler::companyName(const QString& cid) const
{
    const auto pages = state_.fixtureObject(QStringLiteral("main/Profile/companyjk.json"));
    // The first page variant whose "when" cid matches supplies the name.
    for (const QJsonValue& v :
         pages && !cid.isEmpty() ? pages->value(QLatin1String("_variants")).toArray() : QJsonArray())
        if (v.toObject().value(QLatin1String("when")).toObject().value(QLatin1String("cid")).toString() == cid)
            return v.toObject()
                .value(QLatin1String("reply"))
                .toObject()
                .value(QLatin1String("aa"))
                .toObject()
                .value(QLatin1String("name"))
                .toString();
    return {};
}

// The class list ("gpListjk"), a class's first page ("groupSeedsListjk") and the
// company's groups ("companySeedsListjk") with this run's uploads.
std::optional<StubReply> CompaniesHandler::productList(const LoggedRequest& r)
{
    const QString action = r.action();
    const bool classes = action == QLatin1String("gpListjk");
    const bool group = action == QLatin1String("groupSeedsListjk");
    const bool company = action == QLatin1String("companySeedsListjk");
    if (!classes && !group && !company)
        return std::nullopt;
    StubReply base = state_.fixture(Host::MainApi, r);
    const std::optional<QJsonValue> parsed = pf::json::parse(base.body);
    // An unparseable body, or one that is not an object, is passed on unchanged.
    if (!parsed || !parsed->isObject())
        return base;
    QJsonObject o = parsed->toObject();
    std::lock_guard lock(state_.mutex);
    // Uploads in class gid, limited to one uploader unless uid is empty.
    auto kept = [this](const QString& uid, const QString& gid) {
        QJsonArray rows;
        for (const UploadedProduct& p : products_)
            if (p.gid == gid && (uid.isEmpty() || p.uid == uid))
                rows.append(p.row);
        return rows;
    };
    // Counts may be strings or numbers; the sum is returned as a string, e.g. imageCount "4" with
    // 2 uploads gives "6".
    auto plus = [](const QJsonValue& count, qsizetype more) {
        return QString::number(count.toVariant().toLongLong() + more);
    };
    if (classes) {
        QJsonArray list = o.value(QLatin1String("pfenlei")).toArray();
        for (QJsonValueRef v : list) {
            QJsonObject c = v.toObject();
            const qsizetype more = kept(field(r, "uid"), c.value(QLatin1String("pfid")).toString()).size();
            c.insert(QStringLiteral("imageCount"), plus(c.value(QLatin1String("imageCount")), more));
            v = c;
        }
        o.insert(QStringLiteral("pfenlei"), list);
    } else if (group) {
        const QString lid = field(r, "lid");
        // Only the first page (no lid, or "0") gets the uploads; later pages come from the fixture
        // unchanged.
        if (!lid.isEmpty() && lid != QLatin1String("0"))
            return base;
        // Uploads come before the fixture's rows.
        QJsonArray list = kept({}, field(r, "gid"));
        for (const QJsonValue& v : o.value(QLatin1String("list")).toArray())
            list.append(v);
        o.insert(QStringLiteral("list"), list);
    } else {
        QJsonArray groups = o.value(QLatin1String("group")).toArray();
        for (QJsonValueRef v : groups) {
            QJsonObject g = v.toObject();
            // A company's groups gain only the uploads of the account whose uid is the requested
            // cid, and each group's "num" grows by their count.
            const QJsonArray own = kept(field(r, "cid"), g.value(QLatin1String("gid")).toString());
            QJsonArray list = own;
            for (const QJsonValue& p : g.value(QLatin1String("list")).toArray())
                list.append(p);
            g.insert(QStringLiteral("list"), list);
            g.insert(QStringLiteral("num"), plus(g.value(QLatin1String("num")), own.size()));
            v = g;
        }
        o.insert(QStringLiteral("group"), groups);
    }
    return sameKind(o, base);
}

}  // namespace sandbox
