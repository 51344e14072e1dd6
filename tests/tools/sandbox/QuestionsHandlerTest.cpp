// The questions handler: feeds, details, answers, favourites and asked questions.

#include "tests/tools/sandbox/SandboxFixture.h"

namespace {

// An answer written to a question shows first in its detail, and the feeds count it
// as the detail does.
TEST_F(SandboxTest, AnswersAreKeptAndCountedAlike)
{
    // Each call builds its own client and signs the target for the uid in the body.
    auto post = [&](const std::string& target, const QJsonObject& body) {
        const QUrl base(box->baseUrl(sandbox::Host::MainApi));
        httplib::Client client(base.host().toStdString(), base.port());
        return toReply(client.Post(signedIn("/index.php?app=wap&" + target, body),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    // The detail is asked for as user 10000003 through the body's uid.
    auto detailAnswers = [&](const QString& id) {
        return post("mod=Question&act=questiondetailjk&id=" + id.toStdString(), {{"uid", "10000003"}}).json;
    };
    // Maps each question on the newest feed's first page to its answer_number; that value arrives
    // as a string, and a missing one reads as 0.
    auto feedCounts = [&] {
        std::map<QString, int> counts;
        const Reply feed = post("mod=Question&act=questionListjk&type=new&created=0", {{"uid", "10000003"}});
        for (const QJsonValue& v : feed.json.value("timeQA").toArray())
            counts[v.toObject().value("question_id").toString()] =
                v.toObject().value("answer_number").toString().toInt();
        return counts;
    };
    // The feed's numbers agree with the details' lists.
    const auto before = feedCounts();
    ASSERT_FALSE(before.empty());
    // Both the detail's answer list length and its answer_count must equal the feed's number for
    // every question on that page.
    for (const auto& [id, count] : before) {
        const QJsonObject d = detailAnswers(id);
        EXPECT_EQ(d.value("answer").toArray().size(), count) << id.toStdString();
        EXPECT_EQ(d.value("meta").toObject().value("answer_count").toString().toInt(), count) << id.toStdString();
    }
    // std::map keeps keys ordered, so the chosen question is the first id in QString order and the
    // same on every run.
    const QString id = before.begin()->first;
    const Reply sent = post("mod=Question&act=addCommentjk",
                            {{"uid", "10000003"}, {"question_id", id}, {"content", "叶面喷施磷酸二氢钾试试"}});
    EXPECT_EQ(sent.json.value("message").toString(), "ok");
    const QJsonObject d = detailAnswers(id);
    const QJsonArray answers = d.value("answer").toArray();
    // An assertion, because the next lines read the first answer.
    ASSERT_EQ(answers.size(), before.at(id) + 1);
    EXPECT_EQ(answers.at(0).toObject().value("answer_content").toString(), "叶面喷施磷酸二氢钾试试");
    EXPECT_EQ(answers.at(0).toObject().value("answerer_id").toString(), "10000003");
    // The detail's count follows its list, answer just added included.
    EXPECT_EQ(d.value("meta").toObject().value("answer_count").toString().toInt(), answers.size());
    // std::map::at throws if the question is no longer on the feed's first page.
    EXPECT_EQ(feedCounts().at(id), answers.size());
    // Nothing to keep without a question or a text.
    EXPECT_EQ(post("mod=Question&act=addCommentjk", {{"uid", "10000003"}, {"question_id", id}, {"content", ""}})
                  .json.value("message")
                  .toString(),
              "error");
}

// Each of the newest, hot and solved feeds serves two full pages of 15 for uid 1000, then reports
// no more.
TEST_F(SandboxTest, QuestionFeedsServeTwoPagesEach)
{
    // Each feed has a first query and a second whose %1 takes the cursor read from the first page.
    const struct {
        const char* first;
        const char* second;
    } feeds[] = {
        {"type=new&created=0", "type=new&created=%1"},
        {"type=hot&hot_id=0", "type=hot&hot_id=%1"},
        {"type=solved&created=0", "type=solved&created=%1"},
    };
    const std::string base = "/index.php?app=wap&mod=Question&act=questionListjk&uid=1000&limit=15&";
    for (const auto& f : feeds) {
        const Reply first = get(sandbox::Host::MainApi, base + f.first);
        ASSERT_EQ(first.status, 200) << f.first;
        const QJsonArray rows = first.json.value("timeQA").toArray();
        EXPECT_EQ(rows.size(), 15) << f.first;
        EXPECT_TRUE(first.json.value("hasMore").toBool()) << f.first;
        // The hot feed pages by the hot_id of its last row; the others page by the reply's
        // leastTimestamp.
        const bool hot = QByteArray(f.first).startsWith("type=hot");
        const QString cursor =
            hot ? rows.last().toObject().value("hot_id").toString() : first.json.value("leastTimestamp").toString();
        const Reply second =
            get(sandbox::Host::MainApi, base + QString::fromLatin1(f.second).arg(cursor).toStdString());
        EXPECT_EQ(second.json.value("timeQA").toArray().size(), 15) << f.second;
        // Two pages of 15 hold the whole feed: the second says no more.
        EXPECT_FALSE(second.json.value("hasMore").toBool()) << f.second;
        // The second page must be a different page, not the first served again.
        EXPECT_NE(second.json.value("timeQA").toArray().first(), rows.first()) << f.second;
    }
    // Pictures name the running upload host.
    const Reply page = get(sandbox::Host::MainApi, base + "type=new&created=0");
    // Takes the first non-empty image of the page.
    QString image;
    for (const QJsonValue& row : page.json.value("timeQA").toArray())
        if (image.isEmpty())
            image = row.toObject().value("image").toString();
    // The image URL is built from the Upload host's running address, not a fixed one.
    EXPECT_TRUE(image.startsWith(box->baseUrl(sandbox::Host::Upload) + "pictures/")) << image.toStdString();
    // An unknown feed type still answers 200, with an empty list.
    const Reply other = get(sandbox::Host::MainApi, base + "type=other&created=0");
    EXPECT_EQ(other.status, 200);
    EXPECT_TRUE(other.json.value("timeQA").toArray().isEmpty());
}

TEST_F(SandboxTest, QuestionDetailActions)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto post = [&](const std::string& action, const QJsonObject& body) {
        return toReply(client.Post(signedIn("/index.php?app=wap&mod=Question&act=" + action, body),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    // Sent unsigned, without uid or body: the detail is readable without a user.
    const Reply detail = toReply(
        client.Post("/index.php?app=wap&mod=Question&act=questiondetailjk&id=5003", std::string(), "application/json"));
    EXPECT_EQ(detail.json.value("meta").toObject().value("question_id").toString(), "5003");
    EXPECT_FALSE(detail.json.value("answer").toArray().isEmpty());

    // isfavorites carries the state before the tap, and iscollect in the reply is the toggled
    // state; no question id is sent.
    EXPECT_TRUE(post("collectjk", {{"uid", "10000001"}, {"isfavorites", false}}).json.value("iscollect").toBool());
    EXPECT_FALSE(post("collectjk", {{"uid", "10000001"}, {"isfavorites", true}}).json.value("iscollect").toBool());

    // The sandbox's key is "replay" in both request and reply.
    const QJsonObject stored =
        post("doReplyjk", {{"uid", "10000001"}, {"replay", "回复张三的评论：谢谢"}}).json.value("replay").toObject();
    EXPECT_EQ(stored.value("replay").toString(), "回复张三的评论：谢谢");
    EXPECT_EQ(stored.value("userid").toString(), "10000001");

    // "举报" opens a report form that posts, and the post thanks the user.
    const Reply report = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Zhuanti&act=mreport&uid=1000&qid=5003");
    EXPECT_EQ(report.status, 200);
    // rfind from position 0 tests a prefix, so a charset parameter after text/html is allowed.
    EXPECT_EQ(report.contentType.rfind("text/html", 0), 0u);
    // The form's action has its ampersands written as &amp; in the HTML.
    EXPECT_NE(report.body.find("<form method=\"post\" action=\"index.php?app=wap&amp;mod=Zhuanti&amp;act=mreportjk\""),
              std::string::npos);
    // A form post, unsigned, with an empty detail field.
    const Reply thanks = toReply(
        client.Post("/index.php?app=wap&mod=Zhuanti&act=mreportjk",
                    "uid=1000&qid=5003&reason=%E5%B9%BF%E5%91%8A&detail=", "application/x-www-form-urlencoded"));
    EXPECT_EQ(thanks.status, 200);
    EXPECT_NE(thanks.body.find("感谢您的举报"), std::string::npos);
}

// A star set on a question stays when the question opens again, for its user only.
TEST_F(SandboxTest, QuestionFavouritesAreKeptPerUser)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    // Reads the star from the question's detail as the given user.
    auto starred = [&](const char* uid, const char* id) {
        const Reply detail = toReply(client.Post(
            signedIn(std::string("/index.php?app=wap&mod=Question&act=questiondetailjk&uid=") + uid + "&id=" + id),
            std::string(), "application/json"));
        return detail.json.value("meta").toObject().value("isfavorites").toBool();
    };
    // Sends the star the user currently sees, so each call toggles it, and returns the state the
    // reply reports.
    auto tap = [&](const char* uid, const char* id) {
        const QJsonObject body{{"uid", uid}, {"question_id", id}, {"isfavorites", starred(uid, id)}};
        return toReply(client.Post(signedIn("/index.php?app=wap&mod=Question&act=collectjk", body),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"))
            .json.value("iscollect")
            .toBool();
    };
    ASSERT_TRUE(starred("10000001", "5000")) << "the fixture stars it";
    ASSERT_FALSE(starred("10000001", "5001"));
    struct Row {
        const char* uid;
        const char* id;
        bool after;
    };
    // The rows run in order and each depends on the ones before: 5001 is starred and then
    // unstarred by 10000001, and user 10000002's star on 5001 starts from its own unstarred state.
    const Row rows[] = {{"10000001", "5000", false},
                        {"10000001", "5001", true},
                        {"10000001", "5001", false},
                        {"10000002", "5001", true}};
    for (const Row& r : rows) {
        EXPECT_EQ(tap(r.uid, r.id), r.after) << r.uid << " " << r.id;
        EXPECT_EQ(starred(r.uid, r.id), r.after) << r.uid << " " << r.id << " opened again";
    }
    // User 10000002's star on 5000 survives 10000001 removing theirs.
    EXPECT_TRUE(starred("10000002", "5000")) << "another user's star is not changed";
}

TEST_F(SandboxTest, AskedQuestionHeadsTheNewestFeedAndOpens)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto post = [&](const std::string& action, const QJsonObject& body) {
        return toReply(client.Post(signedIn("/index.php?app=wap&mod=Question&act=" + action, body),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"));
    };
    // The ask screen's other replies: tags, crop classes and crops.
    EXPECT_FALSE(post("myFocusjk", {}).json.value("tag").toArray().isEmpty());
    EXPECT_FALSE(post("companyTagjk", {}).json.value("tag").toObject().value("tagname").toString().isEmpty());
    EXPECT_FALSE(post("productTagjk", {}).json.value("tag").toObject().value("tagname").toString().isEmpty());
    // Each class's nclid is used as the pid of its crop list.
    const QJsonArray classes = post("tagClassifyjk", {}).json.value("topic").toArray();
    ASSERT_FALSE(classes.isEmpty());
    for (const QJsonValue& c : classes) {
        const std::string pid = c.toObject().value("nclid").toString().toStdString();
        const Reply crops = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Question&act=tagListjk&pid=" + pid);
        EXPECT_FALSE(crops.json.value("topic").toArray().isEmpty()) << pid;
    }

    // The image URL must come back exactly as sent, in the feed row and in the asker's list.
    const QString image = box->baseUrl(sandbox::Host::Upload) + "/1000-1-ab-0";
    const Reply asked =
        post("addQuestionjk",
             {{"uid", "10000001"}, {"title", "麦苗发黄"}, {"topic", "小麦"}, {"detail", "去年也有"}, {"image", image}});
    EXPECT_EQ(asked.json.value("message").toString(), "ok");
    const QString id = asked.json.value("question").toObject().value("question_id").toString();
    ASSERT_FALSE(id.isEmpty());
    // A question without title, topic or detail is refused.
    EXPECT_EQ(post("addQuestionjk", {{"uid", "10000001"}}).json.value("message").toString(), "error");

    const std::string feed = "/index.php?app=wap&mod=Question&act=questionListjk&uid=1000&limit=15&type=";
    // The first row of the newest feed's first page must be the question just asked.
    const QJsonObject first =
        get(sandbox::Host::MainApi, feed + "new&created=0").json.value("timeQA").toArray().first().toObject();
    EXPECT_EQ(first.value("question_id").toString(), id);
    EXPECT_EQ(first.value("question_title").toString(), "麦苗发黄");
    EXPECT_EQ(first.value("topic_name").toString(), "小麦");
    EXPECT_EQ(first.value("image").toString(), image);
    // Only the first page of the newest feed carries it.
    EXPECT_NE(get(sandbox::Host::MainApi, feed + "hot&hot_id=0")
                  .json.value("timeQA")
                  .toArray()
                  .first()
                  .toObject()
                  .value("question_id")
                  .toString(),
              id);

    // The id and uid ride in the action string, so signedIn finds uid 10000003 in the query and
    // the question is opened by a user other than the asker.
    const QJsonObject meta =
        post("questiondetailjk&uid=10000003&id=" + id.toStdString(), {}).json.value("meta").toObject();
    EXPECT_EQ(meta.value("question_title").toString(), "麦苗发黄");
    EXPECT_EQ(meta.value("question_content").toString(), "去年也有");

    // The asker's 我的提问 starts with it (first page only); another user's does not.
    auto myAsk = [&](const char* uid, const char* created) {
        return get(sandbox::Host::MainApi, std::string("/index.php?app=wap&mod=Question&act=myAskjk&limit=10&uid=") +
                                               uid + "&created=" + created)
            .json.value("myask")
            .toArray();
    };
    const QJsonObject mine = myAsk("10000001", "0").first().toObject();
    EXPECT_EQ(mine.value("qid").toString(), id);
    EXPECT_EQ(mine.value("qtitle").toString(), "麦苗发黄");
    EXPECT_EQ(mine.value("qimage").toString(), image);
    EXPECT_NE(myAsk("10000002", "0").first().toObject().value("qid").toString(), id);
    // Asked from cursor 1797000000, the asker's list must not repeat the new question.
    for (const QJsonValue& v : myAsk("10000001", "1797000000"))
        EXPECT_NE(v.toObject().value("qid").toString(), id);
    // The asker's home page counts the questions its list holds, this one too.
    const QJsonObject home{{"uid", "10000001"}, {"taid", "10000001"}};
    // The home page is asked for by the asker about themself, since uid and taid match.
    const QJsonObject shown = toReply(client.Post(signedIn("/index.php?app=wap&mod=Profile&act=homepagejk", home),
                                                  QJsonDocument(home).toJson().toStdString(), "application/json"))
                                  .json.value("tainfo")
                                  .toObject();
    // The count is compared with the two pages of the list together, so those two pages must hold
    // the whole list.
    EXPECT_EQ(shown.value("ask_count").toString().toInt(),
              myAsk("10000001", "0").size() + myAsk("10000001", "1797000000").size());
}

}  // namespace
