#pragma once
// The local stand-in of the app's services: the main API, the price host, the upload
// host and the messaging navigation host, each a loopback HTTP server answering from
// fixture files:
//
//   <data>/main/<Module>/<action>.json     main API "index.php?app=wap&mod=<Module>&act=<action>"
//   <data>/main/<path>[.json]              any other path of the main API host
//   <data>/price/<path>[.json]             price host, e.g. price/index.php/Jk/cityListjk.json
//   <data>/upload/<path>[.json]            upload host
//   <data>/navigation/<path>               navigation host, e.g. navigation/navi.xml
//
// This class is the router: it logs each request, refuses a user's own data to any
// other token (Access.h), and hands the request to the handler of its module under
// handlers/ (account, mine, news, questions, tools, companies, friends, upload,
// messaging), which keeps that module's state for the run; what several handlers share
// (accounts, tokens, followed topics, friendships, the state file, the fixtures) is the
// State. A request no handler takes is answered from its fixture.
//
// A JSON fixture may answer per request (pages of a list, kinds of a feed):
//   { "_variants": [ { "when": { "type": "new", "created": "0" }, "reply": { ... } }, ... ],
//     "_default": { ... } }
// The first variant whose "when" values all equal the request's query or body values
// (as text) answers; else "_default". Text fixtures may name the sandbox's own hosts as
// "{{mainApi}}", "{{price}}" and "{{upload}}" (each "http://127.0.0.1:<port>/"), filled
// in when served, so pictures load on whatever ports the sandbox got.
//
// Like the real service it holds against guessing and abuse: SMS codes and logins are
// limited (the account handler), bodies are capped, and a client that sends its request
// slowly is cut off at a deadline.

#include "tests/support/FakeApiServer.h"
#include "tools/sandbox/MessagingRelay.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace sandbox {

enum class Host { MainApi, Price, Upload, Navigation };

class State;
class Handler;
class AccountHandler;
class CompaniesHandler;
class FriendsHandler;
class MessagingHandler;
class MineHandler;
class NewsHandler;
class QuestionsHandler;
class ToolsHandler;
class UploadHandler;

class Sandbox {
public:
    // `dataDir` holds the fixtures; `statePath` (may be empty) keeps the registered
    // accounts between runs; else <dataDir>/accounts.json seeds them.
    explicit Sandbox(QString dataDir, QString statePath = {});
    ~Sandbox();

    // Persons' ids are above 10000000 (ids up to it belong to companies).
    static constexpr int kFirstPersonId = 10000001;
    // Wrong code guesses count per phone, across the codes sent to it, for an hour:
    // at the limit no code of that phone is taken until the hour is over.
    static constexpr int kMaxCodeGuesses = 5;
    static constexpr long long kGuessWindowMs = 3600000;
    // Codes sent to one phone: one a minute, a few an hour.
    static constexpr long long kCodeSendGapMs = 60000;
    static constexpr int kMaxCodeSendsPerHour = 5;
    static constexpr int kMaxLoginFailures = 5;
    static constexpr long long kLoginPauseMs = 60000;  // on pf::Clock
    struct Limits {
        size_t maxBodyBytes = 1 << 20;       // main API and price host
        size_t maxUploadBytes = 11 << 20;    // upload and navigation hosts: a 10 MB file or log and its form
        int requestDeadlineMs = 10000;       // the whole request, header to body
        qint64 uploadQuotaBytes = 40 << 20;  // what one user may keep in the object store
        qint64 uploadFileBytes = 10 << 20;   // one file the upload host takes
    };
    // Set before start().
    void setLimits(const Limits& limits);

    // Lines for the log (requests, SMS codes), called from the servers' threads. Set it
    // before start(). Default: standard output.
    void setLogger(std::function<void(const QString&)> log);
    void log(const QString& line) const;

    // Why what it keeps on disk (the state file, the kept uploads' owners) cannot be
    // read, empty when it could (or there is none). Such a sandbox does not start, and
    // leaves the file as it is.
    QString stateError() const;
    // Listens on the loopback address of each address' port (0: a free port).
    bool start(int mainPort, int pricePort, int uploadPort, int navigationPort, QString* error = nullptr);
    // The ports the state file names from the sandbox's last start (0 each: none), by
    // Host: a start on them keeps every address handed out before valid.
    std::array<int, 4> previousPorts() const;
    void stop();
    // "http://127.0.0.1:<port>/" of a running host.
    QString baseUrl(Host host) const;
    // The messaging server's port (a free one, taken at start), 0 when stopped.
    int messagingPort() const;
    // The user a messaging token ("yun_token" of a login) was issued to, while it is valid.
    std::optional<QString> userOfMessagingToken(const QString& token) const;
    // The user a service token ("token" of a login) was issued to, while it is valid.
    std::optional<QString> userOfServiceToken(const QString& token) const;
    // A login's tokens live this long (on pf::Clock's wall time). A new login of the
    // user replaces them (and ends the user's upload token); a password change or
    // reset revokes them.
    static constexpr qint64 kTokenLifetimeMs = 30LL * 24 * 3600 * 1000;
    // Upload tokens: one per user, handed out to signed-in users only.
    static constexpr qint64 kUploadTokenLifetimeMs = 3600 * 1000;
    // Stored objects: the whole store (each user's share is in Limits).
    static constexpr qint64 kUploadStoreBytes = 200LL * 1024 * 1024;
    // SMS sends of the whole sandbox (codes and invitations), per minute.
    static constexpr int kMaxSmsPerMinute = 20;
    MessagingRelay* messaging() const;

    // The reply to one request (thread-safe); the servers call this.
    farmlink::test::StubReply handle(Host host, const farmlink::test::LoggedRequest& request);
    farmlink::test::StubReply route(Host host, const farmlink::test::LoggedRequest& request);

    // The user's upload token (issued, or the one still valid), with its expiry in
    // milliseconds since 1970; none for an unknown user.
    std::optional<std::pair<QString, qint64>> uploadTokenOf(const QString& uid);
    // The SMS code last sent to `phone`, empty when none.
    QString smsCode(const QString& phone) const;
    bool isRegistered(const QString& phone) const;

private:
    std::unique_ptr<State> state_;
    std::unique_ptr<MessagingHandler> messaging_;
    std::unique_ptr<UploadHandler> upload_;
    std::unique_ptr<AccountHandler> account_;
    std::unique_ptr<MineHandler> mine_;
    std::unique_ptr<QuestionsHandler> questions_;
    std::unique_ptr<NewsHandler> news_;
    std::unique_ptr<ToolsHandler> tools_;
    std::unique_ptr<CompaniesHandler> companies_;
    std::unique_ptr<FriendsHandler> friends_;
    std::unique_ptr<farmlink::test::FakeApiServer> servers_[4];
    // Written before serving_ turns true: the hosts' threads read them without a lock.
    QString urls_[4];
    std::atomic<bool> serving_{false};
};

// Hashing of the sandbox's passwords ("pbkdf2-sha256$iterations$salt$hash").
QString hashPassword(const QString& password);
bool checkPassword(const QString& password, const QString& stored);

}  // namespace sandbox
