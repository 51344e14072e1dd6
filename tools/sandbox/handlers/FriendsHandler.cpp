/*
 * Answers the sandbox's friend, contact, profile-page, home-page and person-follow calls from the
 * State's accounts and this handler's own tables. handle picks a method by module and action.
 * Friendships live in state_.friends and are saved to the state file. Requests and follows live in
 * requests_ and follows_ in memory, and each is read or changed under state_.mutex. Messaging
 * notices go out only after the lock is released. followList takes the lock itself, so
 * followCounts and homePage gather their counts before locking.
 */
#include "tools/sandbox/handlers/FriendsHandler.h"

#include "platform/foundation/Json.h"
#include "tools/sandbox/handlers/MessagingHandler.h"
#include "tools/sandbox/handlers/QuestionsHandler.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace sandbox {

namespace {

// A contact notice ("ZV:ContactNtf") of the messaging server.
std::string contactNotice(const QString& operation, const QString& from, const QString& to, const QString& text)
{
    // Builds one compact JSON line whose operation, source, target and message fields carry the
    // arguments, for MessagingHandler::notify.
    return QJsonDocument(
               QJsonObject{{"operation", operation}, {"sourceUserId", from}, {"targetUserId", to}, {"message", text}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

}  // namespace

FriendsHandler::FriendsHandler(State& state, MessagingHandler& messaging, const QuestionsHandler& questions)
    : state_(state), messaging_(messaging), questions_(questions)
{
    // A missing accounts fixture yields an empty object, so there are no seeded requests. Each
    // seeded request starts unaccepted, and receivedRequests shows it only if its sender is an
    // account.
    const QJsonObject seed = state_.fixtureObject(QStringLiteral("accounts.json")).value_or(QJsonObject());
    for (const QJsonValue& v : seed.value(QLatin1String("requests")).toArray()) {
        const QJsonObject o = v.toObject();
        requests_.push_back({o.value(QLatin1String("from")).toString(), o.value(QLatin1String("to")).toString(),
                             o.value(QLatin1String("verify")).toString(), false});
    }
}

// The first matching call wins. Any other call gets nullopt, so a later handler may answer it.
std::optional<StubReply> FriendsHandler::handle(const LoggedRequest& r)
{
    if (isCall(r, "Zhuanti", "getfriendlistjk"))
        return friendList(r);
    if (isCall(r, "Zhuanti", "getDirectoryjk"))
        return directory(r);
    if (isCall(r, "Zhuanti", "searchFriedndjk"))
        return search(r);
    if (isCall(r, "Zhuanti", "sendRequestjk"))
        return sendRequest(r);
    if (isCall(r, "Zhuanti", "myVerifyListjk"))
        return receivedRequests(r);
    if (isCall(r, "Zhuanti", "addFriedndjk"))
        return accept(r);
    if (isCall(r, "Zhuanti", "deleteFriendjk"))
        return deleteFriend(r);
    if (isCall(r, "Profile", "index"))
        return profilePage(r);
    if (isCall(r, "Profile", "homepagejk"))
        return homePage(r);
    // Only a numeric taid above 10000000 counts as a person here. For example, "10000002" is
    // toggled by this handler, while "9999" or a non-numeric value (toLongLong gives 0) falls
    // through to nullopt.
    if (isCall(r, "Public", "dofollowjk") && field(r, "taid").toLongLong() > 10000000)
        return toggleFollow(r);
    if (isCall(r, "Public", "myFollowingjk") || isCall(r, "Public", "myFollowerjk") ||
        isCall(r, "Public", "myNewFollowerjk"))
        return followList(r);
    return std::nullopt;
}

// ---- friends ------------------------------------------------------------------------------

StubReply FriendsHandler::friendList(const LoggedRequest& r) const
{
    std::lock_guard lock(state_.mutex);
    // The user comes from the query's token, not from a uid field. An unknown token gets message
    // "error" and no result.
    const auto me = state_.userOfServiceToken(r.queryValue(QStringLiteral("token")));
    if (!me)
        return jsonReply(QJsonObject{{"message", "error"}});
    QJsonArray result;
    // Lists every account the user has a (me, uid) friendship with. accept and deleteFriend keep
    // both directions, so either direction would do.
    for (const auto& [phone, a] : state_.accounts)
        if (state_.friends.count({*me, a.uid}))
            result.append(QJsonObject{{"id", a.uid},
                                      {"username", a.name},
                                      {"mobile", a.phone},
                                      {"portrait", state_.portraitOf(a.uid)},
                                      {"status", 1}});
    return jsonReply(QJsonObject{{"message", "ok"}, {"result", result}});
}

StubReply FriendsHandler::directory(const LoggedRequest& r) const
{
    std::lock_guard lock(state_.mutex);
    const QJsonObject body = r.json.toObject();
    const QString me = body.value(QLatin1String("uid")).toString();
    QJsonArray info;
    for (const QJsonValue& v : body.value(QLatin1String("list")).toArray()) {
        const QJsonObject entry = v.toObject();
        // Only digits are matched. For example, "+86 138-0013-8000" becomes "8613800138000", which
        // has 13 digits and starts with 86, so its right 11 digits "13800138000" are looked up.
        QString digits;
        for (QChar c : entry.value(QLatin1String("tel")).toString())
            if (c.isDigit())
                digits += c;
        // A country code in front still names the account's number.
        if (digits.size() > 11 && digits.startsWith(QLatin1String("86")))
            digits = digits.right(11);
        // isfriend is "0" for a number with no account (and for the asker's own number), "1" for
        // another account and "2" for a friend. The row echoes the tel exactly as it was sent.
        QJsonObject row{{"tel", entry.value(QLatin1String("tel")).toString()}, {"isfriend", "0"}};
        if (entry.contains(QLatin1String("name")))
            row.insert(QStringLiteral("phonename"), entry.value(QLatin1String("name")).toString());
        auto it = state_.accounts.find(digits);
        if (it != state_.accounts.end() && it->second.uid != me) {
            row.insert(QStringLiteral("uid"), it->second.uid);
            row.insert(QStringLiteral("vlname"), it->second.name);
            row.insert(QStringLiteral("image"), state_.portraitOf(it->second.uid));
            row.insert(QStringLiteral("isfriend"), state_.friends.count({me, it->second.uid}) ? "2" : "1");
        }
        info.append(row);
    }
    return jsonReply(QJsonObject{{"message", "ok"}, {"info", info}});
}

StubReply FriendsHandler::search(const LoggedRequest& r) const
{
    std::lock_guard lock(state_.mutex);
    const QString me = field(r, "uid");
    // The tel is looked up exactly as sent, without directory's digit cleanup. An unknown number
    // still answers "ok", with an empty userinfo.
    auto it = state_.accounts.find(field(r, "tel"));
    if (it == state_.accounts.end())
        return jsonReply(QJsonObject{{"message", "ok"}, {"userinfo", QJsonObject()}});
    const State::Account& a = it->second;
    return jsonReply(QJsonObject{{"message", "ok"},
                                 {"userinfo", QJsonObject{{"uid", a.uid},
                                                          {"uname", a.name},
                                                          {"uimage", state_.portraitOf(a.uid)},
                                                          {"isfriend", state_.friends.count({me, a.uid}) > 0}}}});
}

StubReply FriendsHandler::sendRequest(const LoggedRequest& r)
{
    std::unique_lock lock(state_.mutex);
    const QString from = field(r, "uid"), to = field(r, "friendid"), verify = field(r, "verify");
    // The follow lists' sample farmers take requests too (nobody answers them).
    const bool sample = state_.fixtureObject(QStringLiteral("main/Profile/homepagejk.json"))
                            .value_or(QJsonObject())
                            .value(to)
                            .toObject()
                            .contains(QLatin1String("name"));
    // Rejects an unknown sender, a target that is neither an account nor a sample farmer, and a
    // request to oneself. A repeated request is not refused: each call appends another entry.
    if (!state_.accountOfUid(from) || !(state_.accountOfUid(to) || sample) || from == to)
        return message("error");
    requests_.push_back({from, to, verify, false});
    // The lock is released before logging and before the notice to the messaging server, so
    // requests_ is no longer touched after this point.
    lock.unlock();
    state_.log(QStringLiteral("friend request from %1 to %2").arg(from, to));
    messaging_.notify(from, to, "ZV:ContactNtf", contactNotice(QStringLiteral("Request"), from, to, verify));
    return message("ok");
}

StubReply FriendsHandler::receivedRequests(const LoggedRequest& r) const
{
    std::lock_guard lock(state_.mutex);
    const QString me = field(r, "uid");
    QJsonArray list;
    // Reverse iteration puts the newest request first. Requests from a uid with no account are
    // skipped.
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if (it->to == me)
            if (const State::Account* a = state_.accountOfUid(it->from))
                list.append(QJsonObject{{"uid", a->uid},
                                        {"uname", a->name},
                                        {"uimage", state_.portraitOf(a->uid)},
                                        {"vmeg", it->verify},
                                        {"isaccept", it->accepted}});
    return jsonReply(QJsonObject{{"message", "ok"}, {"meg", list}});
}

StubReply FriendsHandler::accept(const LoggedRequest& r)
{
    std::unique_lock lock(state_.mutex);
    const QString me = field(r, "myid"), asker = field(r, "touid");
    bool found = false;
    // Every request from the asker to me is marked, so duplicates all show as accepted. If there
    // is none, nothing changes and the reply is "error".
    for (auto& q : requests_)
        if (q.from == asker && q.to == me) {
            q.accepted = true;
            found = true;
        }
    if (!found)
        return message("error");
    // The friendship is stored in both directions and saved before the lock is released. The asker
    // then gets an AcceptResponse notice with an empty message.
    state_.friends.insert({me, asker});
    state_.friends.insert({asker, me});
    state_.save();
    lock.unlock();
    state_.log(QStringLiteral("%1 accepted %2").arg(me, asker));
    messaging_.notify(me, asker, "ZV:ContactNtf", contactNotice(QStringLiteral("AcceptResponse"), me, asker, {}));
    return message("ok");
}

StubReply FriendsHandler::deleteFriend(const LoggedRequest& r)
{
    std::lock_guard lock(state_.mutex);
    const QString uid = field(r, "uid"), fid = field(r, "fid");
    // Only the (uid, fid) direction is checked, but both directions are erased and saved.
    if (!state_.friends.count({uid, fid}))
        return message("error");
    state_.friends.erase({uid, fid});
    state_.friends.erase({fid, uid});
    state_.save();
    state_.log(QStringLiteral("%1 and %2 are no longer friends").arg(uid, fid));
    return message("ok");
}

// ---- pages and follows --------------------------------------------------------------------

StubReply FriendsHandler::profilePage(const LoggedRequest& r) const
{
    std::lock_guard lock(state_.mutex);
    // The uid comes from the query string. Both an unknown uid and an account with an empty name
    // get the not-found page, and the name and uid are HTML-escaped.
    const QString uid = r.queryValue(QStringLiteral("uid"));
    const State::Account* account = state_.accountOfUid(uid);
    const QString name = account ? account->name : QString();
    if (name.isEmpty())
        return StubReply::raw("<html><body><p>没有这个用户</p></body></html>", "text/html; charset=utf-8");
    const QString html = QStringLiteral("<html><head><meta name=\"viewport\" content=\"width=device-width\"></head>"
                                        "<body style=\"font-family:sans-serif;text-align:center\"><h2>%1</h2>"
                                        "<p>用户编号 %2</p></body></html>")
                             .arg(name.toHtmlEscaped(), uid.toHtmlEscaped());
    return StubReply::raw(html.toUtf8(), "text/html; charset=utf-8");
}

// Counts rows by paging through followList with a made-up GET request, following its "time"
// cursor. followList locks state_.mutex itself, so it is called here without the lock.
int FriendsHandler::listedRows(const QString& uid, const char* action)
{
    LoggedRequest page;
    page.method = QStringLiteral("GET");
    page.path = QStringLiteral("/index.php");
    QString cursor = QStringLiteral("0");
    int rows = 0;
    for (int i = 0; i < 100; ++i) {  // a bound for a fixture whose pages never end
        page.queryItems = {
            {"app", "wap"}, {"mod", "Public"}, {"act", QString::fromLatin1(action)}, {"uid", uid}, {"time", cursor}};
        const QJsonObject o = QJsonDocument::fromJson(followList(page).body).object();
        rows += int(o.value(QLatin1String("myfocusper")).toArray().size());
        const QJsonValue more = o.value(QLatin1String("hasmore"));
        const QString next = pf::json::string(o, "time");
        // Paging stops when hasmore is neither true, 1 nor "1", when the next cursor is empty, or
        // when it repeats the current one. The loop bound also stops a fixture whose pages never
        // end after 100 pages.
        if (!(more.toBool() || more.toInt() == 1 || more.toString() == QLatin1String("1")) || next.isEmpty() ||
            next == cursor)
            break;
        cursor = next;
    }
    return rows;
}

FriendsHandler::FollowCounts FriendsHandler::followCounts(const QString& uid)
{
    return {listedRows(uid, "myFollowingjk"), listedRows(uid, "myFollowerjk")};
}

StubReply FriendsHandler::homePage(const LoggedRequest& r)
{
    // The counts are taken before the lock, because followCounts goes through followList, which
    // locks.
    const FollowCounts listed = followCounts(field(r, "taid"));
    const int askedNow = questions_.askedBy(field(r, "taid"));
    std::lock_guard lock(state_.mutex);
    const QString me = field(r, "uid");
    const QString ta = field(r, "taid");
    const State::Account* shown = state_.accountOfUid(ta);
    const QJsonObject sample =
        state_.fixtureObject(QStringLiteral("main/Profile/homepagejk.json")).value_or(QJsonObject());
    const QJsonObject counts = sample.value(ta).toObject();
    State::Account farmer;
    bool sampleFocus = false;  // a sample farmer's follow state before any toggle
    // A taid that is not an account but has a named fixture entry is shown through a local
    // Account. shown points at that local, so it must not outlive this call.
    if (!shown && counts.contains(QLatin1String("name"))) {
        // A sample farmer of the follow lists' later pages.
        farmer.uid = ta;
        farmer.name = counts.value(QLatin1String("name")).toString();
        farmer.role = QStringLiteral("农户");
        shown = &farmer;
        sampleFocus = counts.value(QLatin1String("isfocus")).toBool();
    }
    if (!shown)
        return jsonReply(QJsonObject{{"message", "error"}});
    // An account's counts are the rows of its follow lists.
    int following = listed.following, fans = listed.fans;
    // For a sample farmer, a stored pair inverts the fixture's isfocus. For example, fixture true
    // with one toggle pair gives false. For an account, sampleFocus is false, so the pair alone
    // decides.
    const bool iFollow = sampleFocus != (follows_.count({me, ta}) > 0);
    // A sample farmer's entries are toggles of the fixture's state, not follows: the
    // one fan known is the viewer, when the page says so.
    if (shown == &farmer) {
        following = 0;
        fans = iFollow ? 1 : 0;
    }
    // An account shows its own avatar and signature (as its mine tab does); a sample
    // farmer those of the fixture.
    QString image = shown == &farmer ? counts.value(QLatin1String("image")).toString() : state_.portraitOf(shown->uid);
    // The {{upload}} placeholder in an image becomes the upload host's base URL. An account's
    // portrait passes through the same replacement.
    image.replace(QLatin1String("{{upload}}"), state_.baseUrl(Host::Upload));
    QJsonObject info{
        {"id", shown->uid},
        {"name", shown->name},
        {"image", image},
        {"role", shown->role},
        {"vNum", counts.value(QLatin1String("vNum")).toString(QStringLiteral("1"))},
        {"qianming", shown == &farmer ? counts.value(QLatin1String("qianming")).toString() : shown->qianming},
        {"dingyue_count", shown == &farmer ? counts.value(QLatin1String("dingyue_count")).toString(QStringLiteral("0"))
                                           : QString::number(state_.followedTopics(ta).size())},
        {"focus_count", QString::number(following)},
        {"fans_count", QString::number(fans)},
        {"points", counts.value(QLatin1String("points")).toString(QStringLiteral("0"))},
        // The questions asked this run head the person's list of questions: counted too.
        {"ask_count",
         QString::number(counts.value(QLatin1String("ask_count")).toString(QStringLiteral("0")).toInt() + askedNow)},
        {"answer_count", counts.value(QLatin1String("answer_count")).toString(QStringLiteral("0"))},
        {"isfocus", iFollow},
        {"isfans", follows_.count({ta, me}) > 0},
        {"isfriend", state_.friends.count({me, ta}) > 0}};
    return jsonReply(QJsonObject{{"message", "ok"}, {"tainfo", info}});
}

void FriendsHandler::seedFollows()
{
    // The flag makes seeding happen once, on the first first-page follow list, under the caller's
    // lock.
    if (followsSeeded_)
        return;
    // The two seeded friends follow each other; the orchard owner follows the first.
    follows_.insert({QStringLiteral("10000001"), QStringLiteral("10000002")});
    follows_.insert({QStringLiteral("10000002"), QStringLiteral("10000001")});
    follows_.insert({QStringLiteral("10000003"), QStringLiteral("10000001")});
    followsSeeded_ = true;
}

StubReply FriendsHandler::followList(const LoggedRequest& r)
{
    const QString me = field(r, "uid");
    const QString time = field(r, "time");
    const bool following = r.action() == QLatin1String("myFollowingjk");
    QJsonArray rows;
    // Persons from the follow table appear only on the first page, where time is empty or "0".
    // Later pages hold only the fixture's rows.
    if (time.isEmpty() || time == QLatin1String("0")) {
        std::lock_guard lock(state_.mutex);
        seedFollows();
        for (const auto& [phone, a] : state_.accounts) {
            const bool iFollow = follows_.count({me, a.uid}) > 0;
            const bool followsMe = follows_.count({a.uid, me}) > 0;
            // Only the following list uses my own follows. Both follower lists use follows of me.
            // The user never appears in their own list.
            if (a.uid == me || !(following ? iFollow : followsMe))
                continue;
            rows.append(QJsonObject{{"uid", a.uid},
                                    {"uname", a.name},
                                    {"uimage", state_.portraitOf(a.uid)},
                                    {"ctime", "1797033600"},
                                    {"isfocus", iFollow},
                                    {"ismyfans", followsMe}});
        }
    }
    // The sample farmers: a toggle in the table flips the fixture's own state.
    StubReply page = state_.fixture(Host::MainApi, r);
    QJsonObject reply = QJsonDocument::fromJson(page.body).object();
    std::lock_guard lock(state_.mutex);
    // A sample farmer's follow state is the one its home page shows, in every list.
    const QJsonObject samples =
        state_.fixtureObject(QStringLiteral("main/Profile/homepagejk.json")).value_or(QJsonObject());
    for (const QJsonValue& v : reply.value(QLatin1String("myfocusper")).toArray()) {
        QJsonObject o = v.toObject();
        const QString uid = o.value(QLatin1String("uid")).toString();
        const QJsonObject sample = samples.value(uid).toObject();
        // The home-page fixture's isfocus takes precedence over the row's own, so the list and the
        // home page agree.
        const bool seeded =
            (sample.contains(QLatin1String("isfocus")) ? sample : o).value(QLatin1String("isfocus")).toBool();
        const bool focus = seeded != (follows_.count({me, uid}) > 0);
        // The following list drops sample farmers the user no longer follows. Fan lists keep them,
        // with isfocus updated.
        if (following && !focus)
            continue;
        o.insert(QStringLiteral("isfocus"), focus);
        rows.append(o);
    }
    reply.insert(QStringLiteral("myfocusper"), rows);
    return jsonReply(reply);
}

StubReply FriendsHandler::toggleFollow(const LoggedRequest& r)
{
    std::lock_guard lock(state_.mutex);
    // The edge is (myid, taid). An empty myid or a self-follow is refused, while an empty taid is
    // not. The change stays in memory and is never saved.
    const std::pair<QString, QString> edge{field(r, "myid"), field(r, "taid")};
    if (edge.first.isEmpty() || edge.first == edge.second)
        return message("error");
    flip(follows_, edge);
    return message("ok");
}

}  // namespace sandbox
