#pragma once
// What the handlers share: the accounts, the tokens handed out to them, the topics each
// user follows, friendships and portraits, all under one lock and kept in the state file;
// the fixture files and the running hosts' addresses.

#include "tools/sandbox/Fixtures.h"
#include "tools/sandbox/Sandbox.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace sandbox {

// A module's handler of main API calls.
class Handler {
public:
    virtual ~Handler() = default;
    // The reply, none when the call is not this handler's.
    virtual std::optional<StubReply> handle(const LoggedRequest& r) = 0;
};

class State {
public:
    State(QString dataDir, QString statePath);

    // Why the state file cannot be read (empty when it could, or there is none): nothing
    // of it is loaded, and nothing is saved over it.
    const QString& unreadable() const { return unreadable_; }

    void setLogger(std::function<void(const QString&)> log) { log_ = std::move(log); }
    void log(const QString& line) const;
    // Where the running hosts' addresses come from (empty while one is not listening).
    void setHosts(std::function<QString(Host)> baseUrl) { baseUrl_ = std::move(baseUrl); }
    QString baseUrl(Host host) const { return baseUrl_ ? baseUrl_(host) : QString(); }
    Sandbox::Limits limits;  // set before start

    // The request's fixture: a reply for one value of a body field or a parameter
    // ("zwListjk.2.json" for "crops=2"), else the action's JSON reply, else its page.
    StubReply fixture(Host host, const LoggedRequest& r) const;
    // Text with the sandbox's hosts ("{{mainApi}}", "{{price}}", "{{upload}}") filled in.
    QByteArray withHosts(QByteArray text) const;
    // A JSON object fixture by its path under the data folder, as written (hosts unfilled).
    std::optional<QJsonObject> fixtureObject(const QString& relativePath) const;
    const QString& dataDir() const { return dataDir_; }

    struct Account {
        QString uid;
        QString phone;
        QString name;
        QString role;
        QString passwordHash;
        QString image;     // avatar address
        QString qianming;  // signature
        QString sex;
    };
    struct Issued {
        QString uid;
        qint64 expiresMs = 0;  // milliseconds since 1970
    };

    // Everything below wants `mutex` held.
    mutable std::mutex mutex;
    std::map<QString, Account> accounts;  // by phone
    int nextUid = Sandbox::kFirstPersonId;
    std::map<QString, Issued> messagingTokens;      // by token
    std::map<QString, Issued> serviceTokens;        // by token
    std::map<QString, Issued> uploadTokens;         // by token, one per user
    std::set<std::pair<QString, QString>> friends;  // both ways
    std::map<QString, QString> portraits;           // uid -> picture path on the upload host
    int nextCommentId = 90001;                      // news comments and question answers alike

    Account* accountOfUid(const QString& uid);
    const Account* accountOfUid(const QString& uid) const;
    // The user a token was issued to, while it is valid.
    std::optional<QString> userOfServiceToken(const QString& token) const;
    std::optional<QString> userOfMessagingToken(const QString& token) const;
    // Every token of `uid` void (saves the state).
    void revokeTokens(const QString& uid);
    // The user's upload token (the one still valid for a while, else a fresh one) and
    // its expiry; none for an unknown user.
    std::optional<std::pair<QString, qint64>> uploadTokenOf(const QString& uid);
    // The user's picture as it is now, the one every reply naming the user carries: the
    // account's own avatar, else its seeded portrait (empty for neither).
    QString portraitOf(const QString& uid) const;
    // The topics a user subscribes to; a user starts with the fixture's.
    std::set<QString>& followedTopics(const QString& uid);
    // Accounts, login tokens, friendships, the hosts' and the messaging server's ports and
    // the seeds delivered into the state file.
    void save() const;
    // The hosts' ports the state file names from its last start (0: none), by Host.
    std::array<int, 4> previousPorts;
    // The messaging server's port: the last start's until this one's listens (0: none).
    int messagingPort = 0;
    // Seeded waiting messages (their ids) their recipient's app has (it acknowledged them
    // or synced past them): a later start does not serve them again.
    std::set<QString> deliveredSeeds;
    // Where uploads outlive a restart: beside the state file (empty without one).
    QString uploadsDir() const;
    // An address on the upload host as kept: "{{upload}}<path>", whatever port the host
    // has now (filled in when served); other text unchanged.
    QString keptAddress(const QString& address) const;

private:
    void load();

    QString dataDir_;
    QString statePath_;
    QString unreadable_;
    std::function<void(const QString&)> log_;
    std::function<QString(Host)> baseUrl_;
    std::map<QString, std::set<QString>> followed_;  // subscribed topic ids by uid
};

// A JSON object file the sandbox keeps (its state), or none with why it cannot be read
// (it cannot be opened, is empty, cut short or not JSON).
std::optional<QJsonObject> readKeptObject(const QString& path, QString& why);

// A topic's page or a search (its "topic" under `idKey`) with whether the asking user
// ("uid") follows that topic.
StubReply withTopicFollowed(State& state, const LoggedRequest& r, const StubReply& base, const char* idKey);

}  // namespace sandbox
