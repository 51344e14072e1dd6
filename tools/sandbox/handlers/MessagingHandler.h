#pragma once
// The navigation host and the messaging server. "/navi.xml" names the messaging server
// only to a valid messaging token (others: 401 with code 403); a POST to the host's root
// is a messaging log upload, answered 200 with only its size logged. The messaging
// server (MessagingRelay, on a free port from start to stop) begins with the groups of
// <data>/messaging/groups.json and the messages of waiting.json.

#include "tools/sandbox/State.h"

#include <memory>
#include <string>

namespace sandbox {

class MessagingHandler {
public:
    explicit MessagingHandler(State& state);
    ~MessagingHandler();

    // The messaging server, once the hosts listen.
    void start();
    void stop();
    MessagingRelay* relay() const { return relay_.get(); }
    int port() const { return relay_ ? relay_->port() : 0; }
    // A notice from one user to another through the messaging server, while it runs.
    void notify(const QString& from, const QString& to, const std::string& className, const std::string& content);

    // A request to the navigation host.
    StubReply serve(const LoggedRequest& r);

private:
    StubReply navigation(const LoggedRequest& r);
    void loadWaitingMessages();
    bool seedBody(const QJsonObject& o, fakemsg::DownMessage& m) const;

    State& state_;
    std::unique_ptr<MessagingRelay> relay_;
};

}  // namespace sandbox
