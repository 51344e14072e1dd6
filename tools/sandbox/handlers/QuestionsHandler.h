#pragma once
// Questions ("Question", and the question search "Zhuanti"/"searchQuestionjk"). A
// question asked ("addQuestionjk", its fixture's "question" the template of the feed
// row) is kept for the run: it heads the first page of the newest feed and of the
// asker's own questions, and "questiondetailjk" opens it. Answers written this run
// ("addCommentjk") head a question's detail and count in every question and topic page
// that lists it. A reply ("doReplyjk") answers with its fixture's record filled with
// what was sent; a question's tag opens the topic, company or product page of its name,
// and an answer or reply names its writer's picture as it is now; a user's star ("collectjk") shows in the detail.
// Words no search page was written for are looked up in the questions' titles. A question some list holds but the
// detail fixture does not opens as that list's row shows it; an id no list holds is answered {"message":"error"}. Every
// other question and topic page is its fixture, counting this run's answers.

#include "tools/sandbox/State.h"

#include <QJsonArray>

#include <map>
#include <utility>
#include <vector>

namespace sandbox {

class QuestionsHandler : public Handler {
public:
    explicit QuestionsHandler(State& state) : state_(state) { }

    std::optional<StubReply> handle(const LoggedRequest& r) override;
    // A page with this run's answers: a question's detail lists them first, a feed's
    // rows count them.
    StubReply withKeptAnswers(StubReply reply) const;
    // How many questions a user asked this run (they head the user's own list). Not
    // under the state's lock.
    int askedBy(const QString& uid) const;

private:
    StubReply replyEcho(const LoggedRequest& r) const;
    std::optional<QJsonObject> topicNamed(const QString& name) const;
    StubReply askQuestion(const LoggedRequest& r);
    StubReply keepAnswer(const LoggedRequest& r);
    StubReply withAskedQuestions(StubReply feed) const;
    // A user's first page of own questions starts with those asked this run.
    StubReply withOwnQuestions(const LoggedRequest& r, StubReply page) const;
    std::optional<StubReply> askedQuestionDetail(const LoggedRequest& r) const;
    // The detail of a question a list hands out, none for an id no list holds.
    std::optional<StubReply> listedQuestionDetail(const LoggedRequest& r) const;
    // The star a user set this run, else the fixture's.
    StubReply toggleFavourite(const LoggedRequest& r);
    StubReply withFavourite(const LoggedRequest& r, StubReply reply) const;
    StubReply search(const LoggedRequest& r);

    struct Asked {
        QJsonObject row;  // as the feeds list it
        QString detail;
        QString uid;
    };

    State& state_;
    // Under the state's lock.
    std::vector<Asked> asked_;                                // newest first
    std::map<QString, QJsonArray> answers_;                   // by question id, newest first
    std::map<std::pair<QString, QString>, bool> favourites_;  // (uid, question id)
};

}  // namespace sandbox
