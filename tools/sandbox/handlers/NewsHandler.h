#pragma once
// Articles ("News") and the topics they are filed under ("Zhuanti"). An article's
// detail ("newsdetailjk", the sample article under the row of a list that hands out an
// id without its own) carries this run's likes, collections and new comments of the
// asking user; "likejk" and "collectjk" flip the state the request carries;
// "addCommentjk" keeps the comment (its fixture is the template of the reply). Topic
// subscriptions ("focusjk") change the user's followed topics, which the subscriptions
// list ("myFocusjk"), the catalogue ("subscribejk"), a topic's page ("tagdetailjk") and
// the article search ("searchNewsjk", in the feed's titles when no page was written for
// the words) show. Topic pages list questions too: they count this run's answers.

#include "tools/sandbox/State.h"

#include <QJsonArray>

#include <map>

namespace sandbox {

class QuestionsHandler;

class NewsHandler : public Handler {
public:
    NewsHandler(State& state, const QuestionsHandler& questions) : state_(state), questions_(questions) { }

    std::optional<StubReply> handle(const LoggedRequest& r) override;

private:
    StubReply detail(const LoggedRequest& r);
    StubReply toggle(const LoggedRequest& r, bool like);
    StubReply comment(const LoggedRequest& r);
    std::optional<StubReply> topicPage(const LoggedRequest& r);
    StubReply subscribe(const LoggedRequest& r);
    StubReply subscriptions(const LoggedRequest& r);
    StubReply catalogue(const LoggedRequest& r);
    StubReply search(const LoggedRequest& r);

    struct ArticleState {
        std::map<QString, bool> liked;      // by uid
        std::map<QString, bool> collected;  // by uid
        QJsonArray comments;                // added this run
    };

    State& state_;
    const QuestionsHandler& questions_;
    std::map<QString, ArticleState> articles_;  // by news id, under the state's lock
};

}  // namespace sandbox
