/*
 * Answers article ("News") and topic ("Zhuanti") calls on the main API. Each article's per-user
 * likes, collections and this run's comments live in articles_, read and written under the state's
 * lock, and are laid over the fixture whenever an article's detail is asked for. Topic follows are
 * kept in the state's followed topics per uid; the subscriptions list, the catalogue, a topic's
 * page and the search all read them. Every topic page that topicPage answers also passes through
 * the questions handler's withKeptAnswers.
 */
#include "tools/sandbox/handlers/NewsHandler.h"

#include "platform/foundation/Json.h"
#include "tools/sandbox/handlers/QuestionsHandler.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

namespace sandbox {

std::optional<StubReply> NewsHandler::handle(const LoggedRequest& r)
{
    if (r.module() == QLatin1String("Zhuanti")) {
        // A "Zhuanti" action that topicPage does not know answers nullopt, so no other handler's
        // reply is wrapped.
        if (auto page = topicPage(r))
            return questions_.withKeptAnswers(std::move(*page));
        return std::nullopt;
    }
    if (r.module() != QLatin1String("News"))
        return std::nullopt;
    const QString action = r.action();
    if (action == QLatin1String("newsdetailjk"))
        return detail(r);
    if (action == QLatin1String("likejk") || action == QLatin1String("collectjk"))
        return toggle(r, action == QLatin1String("likejk"));
    if (action == QLatin1String("addCommentjk"))
        return comment(r);
    return std::nullopt;
}

StubReply NewsHandler::detail(const LoggedRequest& r)
{
    // A fixture answer with no "meta" object goes out untouched.
    StubReply reply = state_.fixture(Host::MainApi, r);
    QJsonObject o = QJsonDocument::fromJson(reply.body).object();
    QJsonObject meta = o.value(QLatin1String("meta")).toObject();
    if (meta.isEmpty())
        return reply;
    const QString id = r.queryValue(QStringLiteral("id"));
    // The sample article has news_id "0"; any id a list hands out that has no detail of its own is
    // answered with it.
    if (meta.value(QLatin1String("news_id")).toString() == QLatin1String("0")) {
        // The sample article stands in for any other a list hands out: it takes the
        // title, source and time of the row that opened it, as the lists show that row.
        const std::pair<const char*, const char*> lists[] = {
            {"main/News/newsjk.json", "timeline"},        {"main/News/newsTagjk.json", "timeline"},
            {"main/News/companyNewsjk.json", "timeline"}, {"main/News/favoriteNewsjk.json", "list"},
            {"main/Seeds/seedNewsjk.json", "timeline"},   {"main/Zhuanti/searchNewsjk.json", "list"}};
        bool found = false;
        // The lists are searched in order, and the first matching row wins. A row's id is
        // "news_id", else "nid", and its title is "news_title", else "title". For example, a
        // search row {"nid":"42","title":"X"} asked for as id 42 gives the title "X".
        for (const auto& [file, key] : lists) {
            for (const QJsonValue& v : rowsOf(state_.fixtureObject(QString::fromLatin1(file)), key)) {
                const QJsonObject row = v.toObject();
                if (row.value(QLatin1String("news_id")).toString(row.value(QLatin1String("nid")).toString()) != id)
                    continue;
                meta[QStringLiteral("news_title")] =
                    row.value(QLatin1String("news_title")).toString(row.value(QLatin1String("title")).toString());
                meta[QStringLiteral("from")] = row.value(QLatin1String("from"));
                meta[QStringLiteral("created")] = row.value(QLatin1String("created"));
                found = true;
                break;
            }
            if (found)
                break;
        }
        if (!found)
            return message("error");  // an id no list hands out is no article's
        // Each article has its own body beside the sample's ("_bodies" of the fixture).
        const QString body = state_.fixtureObject(QStringLiteral("main/News/newsdetailjk.json"))
                                 .value_or(QJsonObject())
                                 .value(QLatin1String("_bodies"))
                                 .toObject()
                                 .value(id)
                                 .toString();
        // A "_bodies" entry keyed by the id replaces the sample's body after withHosts has been
        // applied to it; with no entry, the sample's body stays.
        if (!body.isEmpty())
            meta[QStringLiteral("news_content")] = QString::fromUtf8(state_.withHosts(body.toUtf8()));
    }
    // The asked id is written back for every article, not only the sample.
    meta[QStringLiteral("news_id")] = id;
    const QString uid = field(r, "uid");
    std::lock_guard lock(state_.mutex);
    // operator[] creates an empty state for any id that is viewed.
    const ArticleState& a = articles_[id];
    const auto liked = a.liked.find(uid);
    // The vote count moves only when the user's stored like differs from the fixture. For example,
    // "10" with islike false and a stored like gives "11"; a stored unlike of a liked article
    // gives "9", never below 0.
    if (liked != a.liked.end() && liked->second != meta.value(QLatin1String("islike")).toBool()) {
        const int votes = meta.value(QLatin1String("vote_number")).toString().toInt();
        meta[QStringLiteral("vote_number")] = QString::number(std::max(0, votes + (liked->second ? 1 : -1)));
        meta[QStringLiteral("islike")] = liked->second;
    }
    if (auto c = a.collected.find(uid); c != a.collected.end())
        meta[QStringLiteral("iscollect")] = c->second;
    // This run's comments, newest first, come before the fixture's, and the comment count covers
    // both.
    QJsonArray comments = a.comments;
    for (const QJsonValue& v : o.value(QLatin1String("comment")).toArray())
        comments.append(v);
    meta[QStringLiteral("comment_number")] = QString::number(comments.size());
    o[QStringLiteral("meta")] = meta;
    o[QStringLiteral("comment")] = comments;
    return sameKind(o, reply);
}

StubReply NewsHandler::toggle(const LoggedRequest& r, bool like)
{
    const QString newsId = field(r, "news_id");
    // The same path serves both actions; only the key and the map they write differ.
    const char* key = like ? "islike" : "iscollect";
    if (newsId.isEmpty())
        return message("error");
    // The request carries the state the user sees; the answer is the other one.
    const bool on = !r.json.toObject().value(QLatin1String(key)).toBool();
    // The reply template is the action's own fixture, e.g. main/News/likejk.json. A request
    // carrying islike true gets islike false back.
    QJsonObject reply =
        state_.fixtureObject(QStringLiteral("main/News/%1.json").arg(r.action())).value_or(QJsonObject());
    reply[QLatin1String(key)] = on;
    // The new state is stored per uid, even an empty one, and detail shows it from then on.
    std::lock_guard lock(state_.mutex);
    (like ? articles_[newsId].liked : articles_[newsId].collected)[field(r, "uid")] = on;
    return jsonReply(reply);
}

StubReply NewsHandler::comment(const LoggedRequest& r)
{
    const QString newsId = field(r, "news_id");
    const QString uid = field(r, "uid");
    const QString content = field(r, "content");
    // The article id must be set, and the content must be 1 to 2000 characters.
    if (newsId.isEmpty() || content.isEmpty() || content.size() > 2000)
        return message("error");
    QJsonObject comment = state_.fixtureObject(QStringLiteral("main/News/addCommentjk.json")).value_or(QJsonObject());
    std::lock_guard lock(state_.mutex);
    if (const State::Account* account = state_.accountOfUid(uid))
        comment[QStringLiteral("uname")] = account->name;
    // Ids come from the state's shared counter, read and advanced under the lock.
    comment[QStringLiteral("comment_id")] = QString::number(state_.nextCommentId++);
    comment[QStringLiteral("uid")] = uid;
    comment[QStringLiteral("content")] = content;
    comment[QStringLiteral("ctime")] = QString::number(QDateTime::currentSecsSinceEpoch());
    // Prepended so the newest comment comes first in detail.
    articles_[newsId].comments.prepend(comment);
    return jsonReply(comment);
}

// ---- topics -------------------------------------------------------------------------------

std::optional<StubReply> NewsHandler::topicPage(const LoggedRequest& r)
{
    const QString action = r.action();
    if (action == QLatin1String("focusjk"))
        return subscribe(r);
    if (action == QLatin1String("myFocusjk"))
        return subscriptions(r);
    if (action == QLatin1String("subscribejk"))
        return catalogue(r);
    // A topic page is the fixture marked with the user's follow state of its "ncrid".
    if (action == QLatin1String("tagdetailjk"))
        return withTopicFollowed(state_, r, state_.fixture(Host::MainApi, r), "ncrid");
    if (action == QLatin1String("searchNewsjk"))
        return search(r);
    return std::nullopt;
}

StubReply NewsHandler::subscribe(const LoggedRequest& r)
{
    const QString cid = field(r, "cid");
    if (cid.isEmpty())
        return message("error");
    // The request carries the state the user sees; the answer is the other one.
    const bool subscribed = r.json.toObject().value(QLatin1String("isFocus")).toBool();
    {
        std::lock_guard lock(state_.mutex);
        std::set<QString>& topics = state_.followedTopics(field(r, "uid"));
        // isFocus true means the user sees the topic as followed, so it is removed; false adds it.
        // The reply is the plain fixture.
        if (subscribed)
            topics.erase(cid);
        else
            topics.insert(cid);
    }
    return state_.fixture(Host::MainApi, r);
}

// The user's topics, as the catalogue has them.
StubReply NewsHandler::subscriptions(const LoggedRequest& r)
{
    // The catalogue's categories hold their topics in "items". A followed topic is listed in
    // catalogue order under its category's name, "nclid". Followed ids the catalogue lacks are not
    // listed.
    const QJsonObject topics =
        state_.fixtureObject(QStringLiteral("main/Zhuanti/subscribejk.json")).value_or(QJsonObject());
    const StubReply base = state_.fixture(Host::MainApi, r);
    const std::optional<QJsonValue> parsed = pf::json::parse(base.body);
    // A base that is not an object still gets a "mytopic" list, on an empty object.
    QJsonObject o = parsed && parsed->isObject() ? parsed->toObject() : QJsonObject();
    std::lock_guard lock(state_.mutex);
    const std::set<QString>& followed = state_.followedTopics(field(r, "uid"));
    QJsonArray list;
    for (const QJsonValue& c : topics.value(QLatin1String("items")).toArray())
        for (const QJsonValue& t : c.toObject().value(QLatin1String("items")).toArray()) {
            const QJsonObject topic = t.toObject();
            const QString id = pf::json::string(topic, "id");
            if (!followed.count(id))
                continue;
            list.append(QJsonObject{{"ncrid", id},
                                    {"name", topic.value(QLatin1String("name"))},
                                    {"image", topic.value(QLatin1String("image"))},
                                    {"nclid", c.toObject().value(QLatin1String("name"))},
                                    {"isFocus", true},
                                    {"countFocus", topic.value(QLatin1String("countFocus"))},
                                    {"countNews", topic.value(QLatin1String("countNews"))},
                                    {"countQuestion", pf::json::string(topic, "countQuestion")}});
        }
    o[QStringLiteral("mytopic")] = list;
    return sameKind(o, base);
}

// Every topic of the catalogue with whether the user follows it.
StubReply NewsHandler::catalogue(const LoggedRequest& r)
{
    const QJsonObject topics =
        state_.fixtureObject(QStringLiteral("main/Zhuanti/subscribejk.json")).value_or(QJsonObject());
    const StubReply base = state_.fixture(Host::MainApi, r);
    const std::optional<QJsonValue> parsed = pf::json::parse(base.body);
    if (!parsed || !parsed->isObject())
        return base;
    QJsonObject o = parsed->toObject();
    std::lock_guard lock(state_.mutex);
    const std::set<QString>& followed = state_.followedTopics(field(r, "uid"));
    QJsonArray categories = topics.value(QLatin1String("items")).toArray();
    // QJsonValueRef writes back into the array; each object is copied, changed and assigned back,
    // since QJsonObject returns copies.
    for (QJsonValueRef c : categories) {
        QJsonObject category = c.toObject();
        QJsonArray items = category.value(QLatin1String("items")).toArray();
        for (QJsonValueRef t : items) {
            QJsonObject topic = t.toObject();
            topic[QStringLiteral("followed")] = followed.count(pf::json::string(topic, "id")) > 0;
            t = topic;
        }
        category[QStringLiteral("items")] = items;
        c = category;
    }
    o[QStringLiteral("items")] = categories;
    return sameKind(o, base);
}

// The search page written for the words, else the feed's articles whose titles hold
// them; with the searched topic's follow state.
StubReply NewsHandler::search(const LoggedRequest& r)
{
    // The candidates are the feed's articles, renamed to the search rows' "nid" and "title" keys,
    // followed by the fixture's own list rows. searchOwn is given these with those two keys.
    const auto fixed = state_.fixtureObject(QStringLiteral("main/Zhuanti/searchNewsjk.json"));
    const auto found = searchOwn(
        r, fixed,
        [this, &fixed] {
            QJsonArray candidates;
            for (const QJsonValue& v :
                 rowsOf(state_.fixtureObject(QStringLiteral("main/News/newsjk.json")), "timeline")) {
                const QJsonObject n = v.toObject();
                candidates.append(QJsonObject{{"nid", n.value(QLatin1String("news_id"))},
                                              {"title", n.value(QLatin1String("news_title"))},
                                              {"image", n.value(QLatin1String("image"))},
                                              {"from", n.value(QLatin1String("from"))},
                                              {"created", n.value(QLatin1String("created"))}});
            }
            for (const QJsonValue& v : rowsOf(fixed, "list"))
                candidates.append(v);
            return candidates;
        },
        "nid", "title");
    const StubReply base =
        found ? jsonReply(QJsonObject{{"message", "ok"}, {"time", "0"}, {"list", *found}, {"hasmore", 0}})
              : state_.fixture(Host::MainApi, r);
    // Both kinds of answer are marked with the follow state of the searched topic, keyed "tid".
    return withTopicFollowed(state_, r, base, "tid");
}

}  // namespace sandbox
