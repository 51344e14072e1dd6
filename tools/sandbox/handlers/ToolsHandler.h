#pragma once
// The tools tab. Prices (the price host): the watch list lives in memory for the run,
// seeded from price/index.php/Jk/myCollectionjk.json; "myCollectionjk" and
// "marketCollectionjk" group it by crop and by market, "addCollectionjk" adds a pair
// once (its price from "marketZwjk.json"), "deleteCollectionjk" removes it, and
// "priceListjk" answers the last "type" days of its fixture, dated up to today and ending
// at the price its tile shows. Diseases and pests ("Photo"): collecting one
// ("bhcollectjk") toggles it for the user and its detail ("detailjk", a disease's file or
// a pest's variant, numbered apart) tells where it stands. Varieties: each row of
// "Seeds"/"seedListjk" names its options (one of each of the finder's groups); with
// options chosen (the body's "list") the list holds the varieties that have, in every
// group an option was chosen in, one of those, and with "limit" 0 it is the count of that
// list: a count is always the rows its list shows.

#include "tools/sandbox/State.h"

#include <QJsonArray>
#include <QJsonObject>

#include <set>
#include <vector>

namespace sandbox {

class ToolsHandler : public Handler {
public:
    explicit ToolsHandler(State& state) : state_(state) { }

    std::optional<StubReply> handle(const LoggedRequest& r) override;
    // A request to the price host.
    StubReply servePrice(const LoggedRequest& r);

private:
    std::optional<StubReply> priceAction(const QString& action, const LoggedRequest& r);
    StubReply priceHistory(const LoggedRequest& r, std::unique_lock<std::mutex>& lock);
    void loadWatches();
    std::vector<QJsonObject>::iterator watchOf(const QString& mid, const QString& cid);
    // A disease's reply carries the new state, a pest's does not.
    StubReply toggleCollected(const LoggedRequest& r);
    StubReply detailWithCollected(const LoggedRequest& r);
    // The varieties of the crop, in list order across the fixture's pages, that the chosen
    // options ("sid" group, "scid" option) keep; the request's own crop and options.
    QJsonArray chosenVarieties(const QString& crop, const QJsonArray& options) const;
    QJsonArray chosenVarieties(const LoggedRequest& r) const;
    StubReply varietyCount(const LoggedRequest& r) const;
    StubReply varietyPage(const LoggedRequest& r) const;
    StubReply finderOptions(const LoggedRequest& r) const;

    State& state_;
    // Under the state's lock.
    std::set<QString> collected_;       // "type/uid/id" of collected diseases and pests
    std::vector<QJsonObject> watches_;  // watched pairs, in the order added
    bool watchesLoaded_ = false;
};

}  // namespace sandbox
