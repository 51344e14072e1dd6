/*
 * Serves three sandboxed tools: crop price watches and price curves, collecting and viewing pest
 * and disease records, and a variety finder that filters a crop's varieties by chosen options.
 * handle routes the seed and photo calls, and servePrice routes price-host paths to priceAction
 * before falling back to fixtures. Watches live in watches_, seeded once from a fixture by
 * loadWatches; collected items live in collected_. Both are shared with other threads, so they are
 * touched only under state_.mutex. Variety counts, pages and finder counts all come from
 * chosenVarieties, so they agree with each other.
 */
#include "tools/sandbox/handlers/ToolsHandler.h"

#include "platform/foundation/Json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <map>

namespace sandbox {

namespace {

// Key of a collected item, in the form type/uid/bhid, so the same id under pests and under
// diseases, or for two users, stays separate.
QString collectedKey(const LoggedRequest& r)
{
    return r.queryValue(QStringLiteral("type")) + QLatin1Char('/') + field(r, "uid") + QLatin1Char('/') +
           field(r, "bhid");
}

}  // namespace

std::optional<StubReply> ToolsHandler::handle(const LoggedRequest& r)
{
    // Checked before the page case: a limit of "0" asks only for the count, even when options were
    // sent.
    if (isCall(r, "Seeds", "seedListjk") && r.queryValue(QStringLiteral("limit")) == QLatin1String("0"))
        return varietyCount(r);
    // A choice's list: the fixture's pages are the whole crop's.
    if (isCall(r, "Seeds", "seedListjk") && !r.json.toObject().value(QLatin1String("list")).toArray().isEmpty())
        return varietyPage(r);
    // Every other seed or photo call returns nullopt, leaving it to other handlers.
    if (isCall(r, "Seeds", "findSeedsjk"))
        return finderOptions(r);
    if (isCall(r, "Photo", "bhcollectjk"))
        return toggleCollected(r);
    if (isCall(r, "Photo", "detailjk"))
        return detailWithCollected(r);
    return std::nullopt;
}

StubReply ToolsHandler::servePrice(const LoggedRequest& r)
{
    // "/index.php/Jk/" is 14 characters, so mid(14) leaves the action, for example "priceListjk".
    // An unknown action falls back to the fixture.
    if (r.path.startsWith(QLatin1String("/index.php/Jk/")))
        if (auto reply = priceAction(r.path.mid(14), r))
            return *reply;
    return state_.fixture(Host::Price, r);
}

// ---- prices -------------------------------------------------------------------------------

void ToolsHandler::loadWatches()
{
    // Seeds watches_ once per run, so adds and deletes are not undone by a later load. The caller
    // holds the state's lock.
    if (watchesLoaded_)
        return;
    watchesLoaded_ = true;
    const QJsonObject seed =
        state_.fixtureObject(QStringLiteral("price/index.php/Jk/myCollectionjk.json")).value_or(QJsonObject());
    // Flattens the fixture's grouped rows into one flat list; grouped() rebuilds the groups on
    // each read.
    for (const QJsonValue& row : seed.value(QLatin1String("list")).toArray())
        for (const QJsonValue& w : row.toObject().value(QLatin1String("grouplist")).toArray())
            watches_.push_back(w.toObject());
}

// Finds a watch by market id and crop id; watches_.end() means none.
std::vector<QJsonObject>::iterator ToolsHandler::watchOf(const QString& mid, const QString& cid)
{
    return std::find_if(watches_.begin(), watches_.end(), [&](const QJsonObject& w) {
        return w.value(QLatin1String("mid")).toString() == mid && w.value(QLatin1String("id")).toString() == cid;
    });
}

std::optional<StubReply> ToolsHandler::priceAction(const QString& action, const LoggedRequest& r)
{
    // A unique_lock, not a lock_guard, so that priceHistory can release it after reading the
    // watch.
    std::unique_lock lock(state_.mutex);
    loadWatches();
    // Groups watches by a field, keeping groups in the order of each key's first appearance. For
    // example, crops X, Y, X give an X group of two, then a Y group.
    auto grouped = [this](const char* key) {
        QJsonArray rows;
        QStringList order;
        std::map<QString, QJsonArray> groups;
        for (const QJsonObject& w : watches_) {
            const QString k = w.value(QLatin1String(key)).toString();
            if (!groups.count(k))
                order << k;
            groups[k].append(w);
        }
        for (const QString& k : order)
            rows.append(QJsonObject{{QLatin1String(key), k}, {"grouplist", groups[k]}});
        return jsonReply(QJsonObject{{"list", rows}});
    };
    if (action == QLatin1String("myCollectionjk"))
        return grouped("cropname");
    if (action == QLatin1String("marketCollectionjk"))
        return grouped("market");
    if (action == QLatin1String("addCollectionjk")) {
        const QString mid = field(r, "mid"), cid = field(r, "cid");
        // A watch needs both ids; otherwise nothing is stored.
        if (mid.isEmpty() || cid.isEmpty())
            return message("error");
        // Adding an existing (mid, cid) pair stores nothing but still answers "ok".
        if (watchOf(mid, cid) == watches_.end()) {
            // The crop's price as the market's crop list gives it.
            QJsonObject crop;
            const QJsonObject crops =
                state_.fixtureObject(QStringLiteral("price/index.php/Jk/marketZwjk.json")).value_or(QJsonObject());
            for (const QJsonValue& v : crops.value(QLatin1String("list")).toArray())
                if (v.toObject().value(QLatin1String("cid")).toString() == cid)
                    crop = v.toObject();
            // Price and drop arrow come from the market's crop list. A crop missing there, or one
            // with no string price, gets "2.00" and isdrop false.
            watches_.push_back(
                QJsonObject{{"cropname", field(r, "cropname")},
                            {"id", cid},
                            {"price", crop.value(QLatin1String("price")).toString(QStringLiteral("2.00"))},
                            {"market", field(r, "market")},
                            {"mid", mid},
                            {"isdrop", crop.value(QLatin1String("isdrop")).toBool()}});
        }
        return message("ok");
    }
    if (action == QLatin1String("deleteCollectionjk")) {
        // Delete reads its ids from the query string, unlike add, which uses field().
        auto it = watchOf(r.queryValue(QStringLiteral("mid")), r.queryValue(QStringLiteral("cid")));
        if (it == watches_.end())
            return message("error");
        watches_.erase(it);
        return message("ok");
    }
    // The lock is passed on so that priceHistory can release it before its fixture work.
    if (action == QLatin1String("priceListjk"))
        return priceHistory(r, lock);
    return std::nullopt;
}

// The fixture's last "type" days, dated up to today, at the crop's price at that market
// as its tile shows it, else as the market's crop list gives it.
StubReply ToolsHandler::priceHistory(const LoggedRequest& r, std::unique_lock<std::mutex>& lock)
{
    // The watch's tile is copied while locked; after the unlock, only local copies and fixtures
    // are read.
    QJsonObject shown;
    if (auto it = watchOf(field(r, "mid"), field(r, "zid")); it != watches_.end())
        shown = *it;
    lock.unlock();
    // A crop not watched takes its price and arrow from the market's crop list, matched by cid
    // against "zid".
    if (shown.isEmpty()) {
        const QJsonObject crops =
            state_.fixtureObject(QStringLiteral("price/index.php/Jk/marketZwjk.json")).value_or(QJsonObject());
        for (const QJsonValue& v : crops.value(QLatin1String("list")).toArray())
            if (v.toObject().value(QLatin1String("cid")).toString() == field(r, "zid"))
                shown = v.toObject();
    }
    QJsonArray all = state_.fixtureObject(QStringLiteral("price/index.php/Jk/priceListjk.json"))
                         .value_or(QJsonObject())
                         .value(QLatin1String("list"))
                         .toArray();
    // A missing or non-numeric price gives 0, and the fixture curve is then used as it stands.
    const double price = shown.value(QLatin1String("price")).toString().toDouble();
    const double last = all.isEmpty() ? 0 : all.last().toObject().value(QLatin1String("price")).toString().toDouble();
    if (price > 0 && last > 0) {
        // The fixture's curve scaled to end at that price, turned over when its last
        // step goes the other way than the tile's arrow.
        std::vector<double> days;
        for (const QJsonValue& v : all)
            days.push_back(v.toObject().value(QLatin1String("price")).toString().toDouble() * price / last);
        const bool drops = shown.value(QLatin1String("isdrop")).toBool();
        // Mirrors the curve around the final price when the last step disagrees with the arrow.
        // For example, with price 2 and a previous day of 1.8 (rising) but isdrop true, the
        // previous day becomes 2.2; the final day stays at 2.
        if (days.size() > 1 && (days[days.size() - 2] < price) == drops)
            for (double& d : days)
                d = 2 * price - d;
        for (qsizetype i = 0; i < all.size(); ++i) {
            QJsonObject day = all[i].toObject();
            // Prices are floored at 0.01, so mirroring cannot produce zero or negative prices;
            // they are written with two decimals.
            day[QStringLiteral("price")] = QString::number(std::max(0.01, days[size_t(i)]), 'f', 2);
            all[i] = day;
        }
    }
    // The requested day count is clamped between 1 and the fixture's length. An empty fixture
    // gives 1 day, but the loop then adds none.
    const int days =
        std::clamp(r.queryValue(QStringLiteral("type")).toInt(), 1, int(std::max<qsizetype>(1, all.size())));
    // Local midnight today, so each day's date is a whole number of days back from it.
    const qint64 today = QDateTime(QDate::currentDate(), QTime(0, 0)).toSecsSinceEpoch();
    QJsonArray list;
    for (int i = 0; i < days && i < all.size(); ++i) {
        QJsonObject day = all[all.size() - days + i].toObject();
        // For example, with 7 of 30 days: fixture indexes 23 to 29, dated six days ago through
        // today.
        day[QStringLiteral("data")] = QString::number(today - qint64(days - 1 - i) * 86400);
        list.append(day);
    }
    return jsonReply(QJsonObject{{"list", list}});
}

// ---- diseases and pests -------------------------------------------------------------------

StubReply ToolsHandler::toggleCollected(const LoggedRequest& r)
{
    // The lock covers both the flip and the read of its result, so two toggles of the same key
    // cannot interleave.
    std::lock_guard lock(state_.mutex);
    const QString key = collectedKey(r);
    // Presence of the key in collected_ is the collected state, which detailWithCollected reads;
    // the result of flip is reported as the new state.
    const bool now = flip(collected_, key);
    // Diseases answer with where the item now stands, pests with a bare word (the app
    // then flips its button), so both reply shapes are met in a run.
    if (r.queryValue(QStringLiteral("type")) == QLatin1String("ch"))
        return jsonReply(QJsonObject{{"message", now ? QStringLiteral("收藏成功") : QStringLiteral("取消收藏")}});
    // The disease reply also carries the new state.
    return jsonReply(QJsonObject{{"message", "ok"}, {"isfavorites", now}});
}

StubReply ToolsHandler::detailWithCollected(const LoggedRequest& r)
{
    // Pests and diseases are numbered apart: a pest is a variant of the pests' fixture, a
    // disease a fixture of its own. An id of neither is no record's.
    const QString id = field(r, "bhid");
    // Disease ids must be numeric to name a fixture file; pest ids are matched by variant and are
    // not checked.
    bool numbered = false;
    id.toLongLong(&numbered);
    std::optional<QJsonObject> record;
    if (r.queryValue(QStringLiteral("type")) == QLatin1String("ch")) {
        const auto pests = state_.fixtureObject(QStringLiteral("main/Photo/detailjk.ch.json"));
        if (pests && hasMatchingVariant(*pests, r))
            record = QJsonDocument::fromJson(chooseVariant(QJsonDocument(*pests).toJson(), r)).object();
    } else if (numbered && safeComponent(id)) {
        // Each disease has its own fixture, named by its id; a numeric id with no file gives no
        // record.
        record = state_.fixtureObject(QStringLiteral("main/Photo/detailjk.%1.json").arg(id));
    }
    // Any id of neither kind, or one with no record, gets {"message":"error"}.
    if (!record)
        return message("error");
    QJsonObject o = *record;
    QJsonObject detail = o.value(QLatin1String("detail")).toObject();
    {
        std::lock_guard lock(state_.mutex);
        // Read under the lock, keyed exactly as toggleCollected keys it, so the detail shows this
        // run's star.
        detail[QStringLiteral("isfavorites")] = collected_.count(collectedKey(r)) > 0;
    }
    o[QStringLiteral("detail")] = detail;
    StubReply reply = jsonReply(o);
    // withHosts is applied so that the record's links point at the sandbox.
    reply.body = state_.withHosts(reply.body);
    return reply;
}

// ---- varieties ----------------------------------------------------------------------------

QJsonArray ToolsHandler::chosenVarieties(const QString& crop, const QJsonArray& options) const
{
    // The options chosen, by group: a variety is kept when in each group it has one of them.
    std::map<QString, std::set<QString>> chosen;
    // Options are grouped by "sid", with the chosen "scid" values collected per group. An empty
    // option list gives no groups, so every variety of the crop is kept.
    for (const QJsonValue& v : options)
        chosen[pf::json::string(v.toObject(), "sid")].insert(pf::json::string(v.toObject(), "scid"));
    // Every variant whose "when" names the crop is read, so all of the crop's fixture pages are
    // joined into one list.
    const auto lists = state_.fixtureObject(QStringLiteral("main/Seeds/seedListjk.json"));
    QJsonArray rows;
    std::set<QString> seen;
    for (const QJsonValue& page : lists ? lists->value(QLatin1String("_variants")).toArray() : QJsonArray()) {
        if (page.toObject().value(QLatin1String("when")).toObject().value(QLatin1String("name")).toString() != crop)
            continue;
        for (const QJsonValue& v :
             page.toObject().value(QLatin1String("reply")).toObject().value(QLatin1String("result")).toArray()) {
            const QJsonObject row = v.toObject();
            std::set<QString> has;
            for (const QJsonValue& o : row.value(QLatin1String("options")).toArray())
                has.insert(o.toString());
            // AND across groups, OR within a group: with groups {a,b} and {c}, a variety with
            // options a and c is kept, and one with only b is not.
            const bool kept = std::all_of(chosen.begin(), chosen.end(), [&has](const auto& group) {
                return std::any_of(group.second.begin(), group.second.end(),
                                   [&has](const QString& scid) { return has.count(scid) > 0; });
            });
            // Deduplicated by "bid" across pages, keeping the first occurrence, which also keeps
            // bids unique for the paging cursor.
            if (kept && seen.insert(pf::json::string(row, "bid")).second)
                rows.append(row);
        }
    }
    return rows;
}

// The crop comes from the request's "name" and the chosen options from the JSON body's "list".
QJsonArray ToolsHandler::chosenVarieties(const LoggedRequest& r) const
{
    return chosenVarieties(field(r, "name"), r.json.toObject().value(QLatin1String("list")).toArray());
}

// The count of a choice: the rows of its list.
StubReply ToolsHandler::varietyCount(const LoggedRequest& r) const
{
    // Counts the full filtered list, so it matches what varietyPage reports as "count".
    return jsonReply(QJsonObject{{"count", QString::number(chosenVarieties(r).size())}});
}

// A page of a choice's list, after the row the cursor ("id", "0" first) names.
StubReply ToolsHandler::varietyPage(const LoggedRequest& r) const
{
    const QJsonArray rows = chosenVarieties(r);
    const QString cursor = r.queryValue(QStringLiteral("id"));
    // The limit is clamped to 1 through 100; a missing or non-numeric value becomes 1.
    const qsizetype limit = std::clamp<qsizetype>(r.queryValue(QStringLiteral("limit")).toInt(), 1, 100);
    qsizetype from = 0;
    // Starts after the row whose bid equals the cursor. An unknown cursor starts from the first
    // row.
    for (qsizetype i = 0; i < rows.size() && !cursor.isEmpty() && cursor != QLatin1String("0"); ++i)
        if (pf::json::string(rows.at(i).toObject(), "bid") == cursor)
            from = i + 1;
    QJsonArray page;
    // For example, with rows A, B, C, D, cursor B and limit 2, the page is C and D, "hasmore" is 0
    // and the next cursor is D.
    for (qsizetype i = from; i < rows.size() && page.size() < limit; ++i)
        page.append(rows.at(i));
    const bool more = from + page.size() < rows.size();
    // An empty page keeps the old cursor, so asking again returns the same empty page.
    const QString next = page.isEmpty() ? cursor : pf::json::string(page.last().toObject(), "bid");
    return jsonReply(QJsonObject{
        {"count", QString::number(rows.size())}, {"id", next}, {"result", page}, {"hasmore", more ? 1 : 0}});
}

// The finder's options of a crop, with the count of every variety of it, as its list
// counts them.
StubReply ToolsHandler::finderOptions(const LoggedRequest& r) const
{
    // The fixture supplies the finder's options; only its "count" is replaced.
    const StubReply base = state_.fixture(Host::MainApi, r);
    const std::optional<QJsonObject> reply = answerObject(base);
    // A reply that does not parse as an object is served unchanged.
    if (!reply)
        return base;
    // The count of every variety of the crop: its list with nothing chosen.
    const QString count = QString::number(chosenVarieties(field(r, "name"), QJsonArray()).size());
    QJsonObject o = *reply;
    o[QStringLiteral("count")] = count;
    return jsonReply(o);
}

}  // namespace sandbox
