/*
 * Serves the question pages of a sandboxed app from fixtures and layers on what users did during
 * the run: questions asked, answers written and stars set. handle routes each call; askQuestion,
 * keepAnswer and toggleFavourite record into asked_, answers_ and favourites_, and the with*
 * methods rewrite fixture or built JSON replies to show those records. The records are guarded by
 * state_.mutex, so every method that reads or writes them takes the lock for that span. A detail
 * page is built in a fixed order: this run's question first, else a fixture or a list row, then
 * its kept answers, then the user's star.
 */
#include "tools/sandbox/handlers/QuestionsHandler.h"

#include "platform/foundation/Json.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace sandbox {

std::optional<StubReply> QuestionsHandler::handle(const LoggedRequest& r)
{
    // Only the "Question" and "Zhuanti" modules are handled; any other module gets nullopt so that
    // another handler can answer it.
    const bool question = r.module() == QLatin1String("Question");
    if (!question && r.module() != QLatin1String("Zhuanti"))
        return std::nullopt;
    const QString action = r.action();
    if (question && action == QLatin1String("doReplyjk"))
        return replyEcho(r);
    if (question && action == QLatin1String("addQuestionjk"))
        return askQuestion(r);
    if (question && action == QLatin1String("addCommentjk"))
        return keepAnswer(r);
    // A missing or "0" "created" cursor means the first page. Only first pages get this run's
    // questions, so later pages do not repeat them.
    const QString created = field(r, "created");
    const bool firstPage = created.isEmpty() || created == QLatin1String("0");
    // Only the "new" feed type is merged; other types of questionListjk fall through to the plain
    // fixture at the end.
    if (question && action == QLatin1String("questionListjk") && field(r, "type") == QLatin1String("new") && firstPage)
        return withKeptAnswers(withAskedQuestions(state_.fixture(Host::MainApi, r)));
    if (question && action == QLatin1String("myAskjk") && firstPage)
        return withKeptAnswers(withOwnQuestions(r, state_.fixture(Host::MainApi, r)));
    // A star call that lacks either id is not recorded and falls through to the fixture.
    if (question && action == QLatin1String("collectjk") && !field(r, "uid").isEmpty() &&
        !field(r, "question_id").isEmpty())
        return toggleFavourite(r);
    if (question && action == QLatin1String("questiondetailjk")) {
        // Questions asked this run are tried before fixtures, because their ids (from 90000 up)
        // appear in no fixture list.
        auto detail = askedQuestionDetail(r);
        if (!detail)
            detail = listedQuestionDetail(r);
        // An id no list hands out is no question's.
        return detail ? withFavourite(r, withKeptAnswers(*detail)) : message("error");
    }
    // Under "Zhuanti" only the search is built; every other Zhuanti action is its fixture.
    if (!question && action == QLatin1String("searchQuestionjk"))
        return withKeptAnswers(search(r));
    // Fallback for every other action, so feeds and topic pages still count this run's answers.
    return withKeptAnswers(state_.fixture(Host::MainApi, r));
}

// Takes the fixture's "replay" object as a template and overwrites the sender, the picture, the
// text and the time, so the app sees its own reply as the stored one.
StubReply QuestionsHandler::replyEcho(const LoggedRequest& r) const
{
    // The stored reply comes back with what was sent, as the service stores it.
    QJsonObject reply = state_.fixtureObject(QStringLiteral("main/Question/doReplyjk.json")).value_or(QJsonObject());
    // With no fixture, the template is empty and the reply holds only the four fields set here.
    QJsonObject stored = reply.value(QLatin1String("replay")).toObject();
    stored[QStringLiteral("userid")] = field(r, "uid");
    {
        // portraitOf reads shared state, so it is called under the lock; the other fields come
        // from the request and need no lock.
        std::lock_guard lock(state_.mutex);
        stored[QStringLiteral("userimage")] = state_.portraitOf(field(r, "uid"));
    }
    stored[QStringLiteral("replay")] = field(r, "replay");
    // Seconds since the epoch, written as a string like the other time fields.
    stored[QStringLiteral("replaytime")] = QString::number(QDateTime::currentSecsSinceEpoch());
    reply[QStringLiteral("replay")] = stored;
    return jsonReply(reply);
}

// The page a question's tag opens, by the tag's name: a topic, a company or a product
// ("topic_type", "topic_id", "product_id"); none for a name no page has.
std::optional<QJsonObject> QuestionsHandler::topicNamed(const QString& name) const
{
    // Describes one kind of page: the fixture to search, the object inside each variant's reply
    // that holds the record, the field that holds its name, and the topic_type written for a
    // match.
    struct Pages {
        const char* fixture;
        const char* recordKey;
        const char* nameKey;
        const char* type;
    };
    // Searched in this order, so a name that several kinds share resolves to a tag first, then a
    // company, then a product.
    const Pages kinds[] = {{"main/Zhuanti/tagdetailjk.json", "topic", "name", "tag"},
                           {"main/Profile/companyjk.json", "aa", "name", "company"},
                           {"main/Seeds/seedTopjk.json", "product", "product_titlebar_title", "product"}};
    for (const Pages& kind : kinds) {
        const auto pages = state_.fixtureObject(QString::fromLatin1(kind.fixture));
        // A missing fixture gives an empty array, and that kind is skipped.
        for (const QJsonValue& v : pages ? pages->value(QLatin1String("_variants")).toArray() : QJsonArray()) {
            const QJsonObject when = v.toObject().value(QLatin1String("when")).toObject();
            const QJsonObject record =
                v.toObject().value(QLatin1String("reply")).toObject().value(QLatin1String(kind.recordKey)).toObject();
            // A variant is used only when its "when" condition has exactly one key, because that
            // key's value is taken as the page id. An empty name never matches.
            if (name.isEmpty() || record.value(QLatin1String(kind.nameKey)).toString() != name || when.size() != 1)
                continue;
            // For example, a company variant with when {"id":"12"} yields
            // {"topic_type":"company","topic_id":"12","product_id":""}.
            const QString id = when.begin().value().toString();
            const bool product = QLatin1String(kind.type) == QLatin1String("product");
            // Only products repeat the id as product_id; the other kinds get an empty product_id.
            return QJsonObject{{"topic_type", kind.type}, {"topic_id", id}, {"product_id", product ? id : QString()}};
        }
    }
    return std::nullopt;
}

// Builds the new feed row from the fixture's "question" template, stores it with the detail text
// and the asker's uid, and answers with the row and "ok".
StubReply QuestionsHandler::askQuestion(const LoggedRequest& r)
{
    const QString title = field(r, "title");
    // A question with no title is refused, and nothing is stored.
    if (title.isEmpty())
        return message("error");
    const QString now = QString::number(QDateTime::currentSecsSinceEpoch());
    QJsonObject reply =
        state_.fixtureObject(QStringLiteral("main/Question/addQuestionjk.json")).value_or(QJsonObject());
    QJsonObject row = reply.value(QLatin1String("question")).toObject();
    // The tag opens its page; a name no page has is not shown (a tag that opened nothing).
    const std::optional<QJsonObject> topic = topicNamed(field(r, "topic"));
    // The topic lookup reads only fixtures and runs before the lock is taken. With no match,
    // topic_name is blanked and the template keeps its own type and ids.
    row[QStringLiteral("topic_name")] = topic ? field(r, "topic") : QString();
    for (const char* key : {"topic_type", "topic_id", "product_id"})
        row[QLatin1String(key)] = topic ? topic->value(QLatin1String(key)) : row.value(QLatin1String(key));
    // Held until the return, so computing the id and inserting the row form one step against
    // concurrent asks.
    std::lock_guard lock(state_.mutex);
    // asked_ only grows, so ids count up from 90000 (first ask 90000, second 90001) and never
    // repeat within a run.
    const QString id = QString::number(90000 + int(asked_.size()));
    row[QStringLiteral("question_id")] = id;
    row[QStringLiteral("qid")] = id;
    row[QStringLiteral("hot_id")] = id;
    row[QStringLiteral("question_title")] = title;
    row[QStringLiteral("image")] = field(r, "image");
    row[QStringLiteral("created")] = now;
    // Inserted at the front to keep asked_ newest first, which is the order the feeds and the
    // user's list show.
    asked_.insert(asked_.begin(), Asked{row, field(r, "detail"), field(r, "uid")});
    state_.log(QStringLiteral("  question %1 asked").arg(id));
    reply[QStringLiteral("message")] = QStringLiteral("ok");
    reply[QStringLiteral("question")] = row;
    return jsonReply(reply);
}

// Stores a newly written answer under its question id and replies with the fixture as it stands.
// The answer appears only when withKeptAnswers later merges it.
StubReply QuestionsHandler::keepAnswer(const LoggedRequest& r)
{
    const QString id = field(r, "question_id");
    const QString content = field(r, "content");
    // The question id must pass safeComponent, and the content must be 1 to 2000 characters;
    // otherwise nothing is stored.
    if (id.isEmpty() || !safeComponent(id) || content.isEmpty() || content.size() > 2000)
        return message("error");
    const QString uid = field(r, "uid");
    QJsonObject reply = state_.fixtureObject(QStringLiteral("main/Question/addCommentjk.json")).value_or(QJsonObject());
    std::lock_guard lock(state_.mutex);
    // A fixed default name, used when the uid has no account or the account's name is empty.
    QString name = QStringLiteral("我");
    if (const State::Account* account = state_.accountOfUid(uid); account && !account->name.isEmpty())
        name = account->name;
    // Its writer's picture is the one at showing time (withKeptAnswers).
    const QJsonObject answer{{"answer_id", QString::number(state_.nextCommentId++)},
                             {"answerer_id", uid},
                             {"answerer_name", name},
                             {"vote_count", "0"},
                             {"answer_content", content},
                             {"answer_time", QString::number(QDateTime::currentSecsSinceEpoch())},
                             {"isvote", false},
                             {"isadopt", false},
                             {"replay_count", "0"}};
    // Prepended to keep each question's list newest first. A question id seen for the first time
    // gets an empty list created by the map's operator[].
    answers_[id].prepend(answer);
    state_.log(QStringLiteral("  answer to question %1 kept").arg(id));
    return jsonReply(reply);
}

// Rewrites a JSON reply so that it reflects answers written this run. A body that is not a JSON
// object is returned unchanged.
StubReply QuestionsHandler::withKeptAnswers(StubReply reply) const
{
    std::lock_guard lock(state_.mutex);
    // With nothing kept, the body is not parsed or re-encoded at all.
    if (answers_.empty())
        return reply;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    if (!doc.isObject())
        return reply;
    QJsonObject o = doc.object();
    // A question's detail lists them first and counts them.
    QJsonObject meta = o.value(QLatin1String("meta")).toObject();
    if (o.contains(QLatin1String("answer"))) {
        // The detail names its question in meta.question_id. Kept answers go before the fixture's
        // own answers.
        const auto kept = answers_.find(meta.value(QLatin1String("question_id")).toString());
        if (kept != answers_.end()) {
            QJsonArray all;
            // Each writer's picture as it is now.
            for (const QJsonValue& v : kept->second) {
                QJsonObject answer = v.toObject();
                answer[QStringLiteral("answerer_image")] = state_.portraitOf(pf::json::string(answer, "answerer_id"));
                all.append(answer);
            }
            for (const QJsonValue& v : o.value(QLatin1String("answer")).toArray())
                all.append(v);
            o[QStringLiteral("answer")] = all;
            // The count is the merged total, for example 2 kept plus 3 from the fixture gives "5".
            meta[QStringLiteral("answer_count")] = QString::number(all.size());
            o[QStringLiteral("meta")] = meta;
        }
    }
    // The feeds' rows count them.
    for (auto list = o.begin(); list != o.end(); ++list) {
        // Every top-level array is treated as a list of question rows, whatever its key, so each
        // feed shape is covered.
        if (!list.value().isArray())
            continue;
        QJsonArray rows = list.value().toArray();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QJsonObject row = rows.at(i).toObject();
            // A row is matched by question_id when it has one, else by qid; rows that match no
            // kept question are left alone.
            const QString id =
                row.value(QLatin1String(row.contains(QLatin1String("question_id")) ? "question_id" : "qid")).toString();
            const auto kept = answers_.find(id);
            if (kept == answers_.end())
                continue;
            // Only the count fields a row already has are raised; no field is added. For example,
            // "4" with 2 kept answers becomes "6".
            for (const QLatin1String key : {QLatin1String("answer_number"), QLatin1String("answer_count")}) {
                if (!row.contains(key))
                    continue;
                // Counts are strings in these replies, so each is parsed and written back as a
                // string; a non-numeric count counts as 0.
                const int before = row.value(key).toString().toInt();
                row[key] = QString::number(before + kept->second.size());
            }
            rows[i] = row;
        }
        list.value() = rows;
    }
    // Re-encoded compactly even when no row changed, because the body was parsed once anything was
    // kept.
    reply.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return reply;
}

// Puts this run's questions, newest first, ahead of the fixture's "timeQA" rows on the newest
// feed's first page.
StubReply QuestionsHandler::withAskedQuestions(StubReply feed) const
{
    QJsonObject page = QJsonDocument::fromJson(feed.body).object();
    QJsonArray rows;
    {
        std::lock_guard lock(state_.mutex);
        // Checked under the lock; with nothing asked, the feed is returned with its body
        // untouched.
        if (asked_.empty())
            return feed;
        for (const Asked& a : asked_)
            rows.append(a.row);
    }
    // The fixture's rows are appended outside the lock, since rows already holds copies of the
    // kept rows.
    for (const QJsonValue& v : page.value(QLatin1String("timeQA")).toArray())
        rows.append(v);
    page[QStringLiteral("timeQA")] = rows;
    feed.body = QJsonDocument(page).toJson(QJsonDocument::Compact);
    return feed;
}

// Takes the state's lock itself, so it must not be called by code that already holds it.
int QuestionsHandler::askedBy(const QString& uid) const
{
    std::lock_guard lock(state_.mutex);
    return int(std::count_if(asked_.begin(), asked_.end(), [&uid](const Asked& a) { return a.uid == uid; }));
}

// Builds a "myask" row for each question this uid asked, newest first, and places them ahead of
// the fixture's rows.
StubReply QuestionsHandler::withOwnQuestions(const LoggedRequest& r, StubReply page) const
{
    const QString uid = field(r, "uid");
    std::optional<QJsonObject> answer = answerObject(page);
    // With no uid, or a page that does not parse as an object, the page is returned as is.
    if (uid.isEmpty() || !answer)
        return page;
    QJsonObject o = *answer;
    QJsonArray rows;
    {
        std::lock_guard lock(state_.mutex);
        for (const Asked& a : asked_) {
            if (a.uid != uid)
                continue;
            const QString id = a.row.value(QLatin1String("question_id")).toString();
            const auto answers = answers_.find(id);
            // Maps the feed row onto the myask row shape; qimage keeps only the first entry of the
            // comma-separated image list.
            rows.append(
                QJsonObject{{"qid", id},
                            {"qimage", a.row.value(QLatin1String("image")).toString().section(QLatin1Char(','), 0, 0)},
                            {"qtitle", a.row.value(QLatin1String("question_title"))},
                            {"focused_count", "0"},
                            {"answer_count", QString::number(answers == answers_.end() ? 0 : answers->second.size())},
                            {"qtime", a.row.value(QLatin1String("created"))}});
        }
    }
    if (rows.isEmpty())
        return page;
    for (const QJsonValue& v : o.value(QLatin1String("myask")).toArray())
        rows.append(v);
    o[QStringLiteral("myask")] = rows;
    return jsonReply(o);
}

// Builds a detail page for a question asked this run, matched by the request's "id" against
// question_id. Returns nullopt when no such question was asked.
std::optional<StubReply> QuestionsHandler::askedQuestionDetail(const LoggedRequest& r) const
{
    const QString id = field(r, "id");
    std::lock_guard lock(state_.mutex);
    for (const Asked& a : asked_) {
        if (a.row.value(QLatin1String("question_id")).toString() != id)
            continue;
        // Everyone sees the asker as the asker is now.
        const State::Account* asker = state_.accountOfUid(a.uid);
        // The asker's name is empty when the uid has no account. The answer count starts at "0"
        // and the answer list empty, because handle passes this page through withKeptAnswers.
        QJsonObject meta{{"question_id", id},
                         {"question_title", a.row.value(QLatin1String("question_title"))},
                         {"question_content", a.detail},
                         {"uid", a.uid},
                         {"image", a.row.value(QLatin1String("image"))},
                         {"hits", "0"},
                         {"created", a.row.value(QLatin1String("created"))},
                         {"tag", a.row.value(QLatin1String("topic_name"))},
                         {"isfavorites", false},
                         {"asker_name", asker ? asker->name : QString()},
                         {"asker_image", state_.portraitOf(a.uid)},
                         {"tag_id", a.row.value(QLatin1String("topic_id"))},
                         {"product_id", a.row.value(QLatin1String("product_id"))},
                         {"topic_type", a.row.value(QLatin1String("topic_type"))},
                         {"answer_count", "0"}};
        return jsonReply(QJsonObject{{"meta", meta}, {"answer", QJsonArray()}});
    }
    return std::nullopt;
}

// Serves the detail fixture when it has a variant for this request; otherwise it builds a detail
// from the first list row whose id matches.
std::optional<StubReply> QuestionsHandler::listedQuestionDetail(const LoggedRequest& r) const
{
    const auto details = state_.fixtureObject(QStringLiteral("main/Question/questiondetailjk.json"));
    // hasMatchingVariant is checked first, so the plain fixture is never served for an id it does
    // not cover.
    if (details && hasMatchingVariant(*details, r))
        return state_.fixture(Host::MainApi, r);
    // A question with no detail of its own is told as the row that listed it shows it.
    const QString id = field(r, "id");
    // Searched in this order; the first list holding the id wins, so earlier lists decide the
    // title, image and counts.
    const std::pair<const char*, const char*> lists[] = {
        {"main/Question/questionListjk.json", "timeQA"}, {"main/Question/questionTagjk.json", "timeline"},
        {"main/Zhuanti/searchQuestionjk.json", "list"},  {"main/Question/myAskjk.json", "myask"},
        {"main/Question/myFocusQAjk.json", "myask"},     {"main/Profile/answerjk.json", "list"},
        {"main/Question/myReplyjk.json", "timeline"},    {"main/Question/companyQaListjk.json", "timeline"},
        {"main/Seeds/seedQuestionjk.json", "timeline"},  {"main/Question/questionTrendsjk.json", "myDynamic"},
        {"main/Question/focusListjk.json", "myfocus"},   {"main/Question/inviteListjk.json", "invite"},
        {"main/Question/adoptListjk.json", "adopt"},     {"main/Question/voteListjk.json", "vote"},
        {"main/Question/myReplyListjk.json", "reply"}};
    for (const auto& [file, key] : lists) {
        for (const QJsonValue& v : rowsOf(state_.fixtureObject(QString::fromLatin1(file)), key)) {
            const QJsonObject row = v.toObject();
            // Returns the value of the first key the row has, even when that value is empty or is
            // not a string (which gives an empty string).
            auto first = [&row](std::initializer_list<const char*> keys) {
                for (const char* k : keys)
                    if (row.contains(QLatin1String(k)))
                        return row.value(QLatin1String(k)).toString();
                return QString();
            };
            // An empty id matches no row, even a row whose own id is empty.
            if (id.isEmpty() || first({"question_id", "qid"}) != id)
                continue;
            // Fields a list row cannot supply (content, uid, asker name) are left empty.
            // topic_type defaults to "tag" when the row has none.
            QJsonObject meta{{"question_id", id},
                             {"question_title", first({"question_title", "qtitle"})},
                             {"question_content", ""},
                             {"uid", ""},
                             {"image", first({"image", "qimage", "question_image"})},
                             {"hits", "0"},
                             {"created", first({"created", "qtime", "time"})},
                             {"tag", first({"topic_name"})},
                             {"isfavorites", false},
                             {"asker_name", ""},
                             {"tag_id", first({"topic_id", "tagid", "topicid"})},
                             {"product_id", first({"product_id"})},
                             {"topic_type", row.contains(QLatin1String("topic_type")) ? first({"topic_type"}) : "tag"}};
            // As many answers as the row counts: the sample answers of the questions with
            // records of their own, the first one the answer a home page lists for it.
            // Those records share answers: each is taken once, or one writer says the same twice.
            const int count = first({"answer_number", "answer_count"}).toInt();
            // Sample answers are drawn from every detail variant in order, up to the row's count;
            // a missing or non-numeric count gives none.
            QJsonArray answers;
            QSet<QString> taken;
            for (const QJsonValue& v : details ? details->value(QLatin1String("_variants")).toArray() : QJsonArray())
                for (const QJsonValue& a :
                     v.toObject().value(QLatin1String("reply")).toObject().value(QLatin1String("answer")).toArray()) {
                    // Only leaves the inner loop, but each later variant's loop stops on its first
                    // step, so the cap holds.
                    if (answers.size() >= count)
                        break;
                    QJsonObject sample = a.toObject();
                    const QString said = pf::json::string(sample, "answer_content");
                    // Answers with the same content are taken once, so the result can hold fewer
                    // than the row's count.
                    if (taken.contains(said))
                        continue;
                    taken.insert(said);
                    // Ids are made unique per question by their position, for example "77-0" and
                    // "77-1" for question 77.
                    sample[QStringLiteral("answer_id")] = id + QLatin1Char('-') + QString::number(answers.size());
                    answers.append(sample);
                }
            for (const QJsonValue& v :
                 rowsOf(state_.fixtureObject(QStringLiteral("main/Profile/answerjk.json")), "list")) {
                const QJsonObject own = v.toObject();
                // When the profile's own-answers list has a row for this question, its text and
                // time replace the first sample answer. With no samples there is nothing to
                // replace.
                if (answers.isEmpty() || own.value(QLatin1String("qid")).toString() != id)
                    continue;
                QJsonObject answer = answers.first().toObject();
                answer[QStringLiteral("answer_content")] = own.value(QLatin1String("answer"));
                answer[QStringLiteral("answer_time")] = own.value(QLatin1String("answer_time"));
                answers[0] = answer;
                break;
            }
            // The count written is the number of answers built, not the row's count, so the page
            // agrees with its own list.
            meta[QStringLiteral("answer_count")] = QString::number(answers.size());
            StubReply reply = jsonReply(QJsonObject{{"meta", meta}, {"answer", answers}});
            // Built pages go through withHosts, like the fixture replies, so their links point at
            // the sandbox.
            reply.body = state_.withHosts(reply.body);
            return reply;
        }
    }
    return std::nullopt;
}

// Records the star a user set on a question for the rest of the run and answers with the new
// state.
StubReply QuestionsHandler::toggleFavourite(const LoggedRequest& r)
{
    // The request carries the state the user sees; the answer is the other one.
    const bool now = field(r, "isfavorites") != QLatin1String("true");
    // An "isfavorites" of "true" turns the star off; any other value, or a missing one, turns it
    // on.
    std::lock_guard lock(state_.mutex);
    // Stored by (uid, question_id), the same pair withFavourite looks up with the detail request's
    // "id".
    favourites_[{field(r, "uid"), field(r, "question_id")}] = now;
    return jsonReply(QJsonObject{{"iscollect", now}});
}

// Overrides meta.isfavorites in a detail reply only when this user starred or unstarred the
// question this run; otherwise the reply keeps its own value.
StubReply QuestionsHandler::withFavourite(const LoggedRequest& r, StubReply reply) const
{
    std::optional<bool> kept;
    {
        std::lock_guard lock(state_.mutex);
        // The lock covers only the map lookup; the reply is parsed after it is released.
        auto it = favourites_.find({field(r, "uid"), field(r, "id")});
        if (it != favourites_.end())
            kept = it->second;
    }
    std::optional<QJsonObject> answer = answerObject(reply);
    if (!kept || !answer)
        return reply;
    QJsonObject o = *answer;
    QJsonObject meta = o.value(QLatin1String("meta")).toObject();
    meta[QStringLiteral("isfavorites")] = *kept;
    o[QStringLiteral("meta")] = meta;
    return jsonReply(o);
}

// The search page written for the words, else this run's questions and the feeds'
// whose titles hold them; with the searched topic's follow state.
StubReply QuestionsHandler::search(const LoggedRequest& r)
{
    const auto fixed = state_.fixtureObject(QStringLiteral("main/Zhuanti/searchQuestionjk.json"));
    // Candidate rows for the lookup: this run's questions first, then the rows of three fixture
    // lists in that order. Rows repeated across fixtures are not removed here.
    const auto found = searchOwn(
        r, fixed,
        [this] {
            QJsonArray candidates;
            {
                // Held only while copying asked_, since the fixture reads need no lock.
                std::lock_guard lock(state_.mutex);
                for (const Asked& a : asked_)
                    candidates.append(a.row);
            }
            for (const auto& [file, key] : {std::pair{"main/Question/questionListjk.json", "timeQA"},
                                            std::pair{"main/Question/questionTagjk.json", "timeline"},
                                            std::pair{"main/Zhuanti/searchQuestionjk.json", "list"}})
                for (const QJsonValue& v : rowsOf(state_.fixtureObject(QString::fromLatin1(file)), key))
                    candidates.append(v);
            return candidates;
        },
        "question_id", "question_title");
    // When searchOwn gives rows, a single page is built (time "0", no more pages); otherwise the
    // search fixture is served.
    const StubReply base = found ? jsonReply(QJsonObject{{"list", *found}, {"time", "0"}, {"hasmore", false}})
                                 : state_.fixture(Host::MainApi, r);
    // The topic's follow state is applied to either reply, by the request's "tid".
    return withTopicFollowed(state_, r, base, "tid");
}

}  // namespace sandbox
