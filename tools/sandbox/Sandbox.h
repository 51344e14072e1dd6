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
// The navigation host answers "/navi.xml" only for a valid messaging token this sandbox issued
// at login (others get 401 with code 403), naming its messaging server ("{{messaging}}"
// in the fixture), which runs on a free port (MessagingRelay). Messages waiting for
// a user at start are read from <data>/messaging/waiting.json.
//
// The navigation host also takes the messaging engine's log uploads: a POST to its
// root is answered 200 and its size logged.
//
// The variety finder's host ("think1/index.php") and the store lookup ("lookup") are
// served by the main API host. Text fixtures may name the sandbox's own hosts as
// "{{mainApi}}", "{{price}}" and "{{upload}}" (each "http://127.0.0.1:<port>/"), filled
// in when served, so pictures load on whatever ports the sandbox got.
//
// A JSON fixture may answer per request (pages of a list, kinds of a feed):
//   { "_variants": [ { "when": { "type": "new", "created": "0" }, "reply": { ... } }, ... ],
//     "_default": { ... } }
// The first variant whose "when" values all equal the request's query or body values
// (as text) answers; else "_default". "Question"/"doReplyjk" answers with its fixture's
// reply record filled with what was sent.
//
// The upload host takes object-store uploads (a POST form with "token", "key" and
// "file"; the token is the user's own, which "Question"/"mobileUplodejk" hands out to a
// signed-in user), keeps each file on disk under its checked key, owned by its user
// and never replaced by another, within a per-user quota, and serves it back by GET.
//
// The requests that read or change a user's own data must carry the service token
// that user's login handed out ("token"); the table beside refusedAsOther() lists them.
//
// "Question"/"addQuestionjk" keeps the question asked (in memory): it then heads the
// first page of the newest feed and opens in the question detail.
//
// Sign-up, login and password reset keep just enough state to work: registered
// phones with a salted password hash, and the last SMS code per phone, which is
// written to the log instead of being sent. Like the real service it holds against
// guessing and abuse: a code is void after 5 wrong guesses, logins of a phone pause
// for a minute after 5 wrong passwords, bodies are capped, and a client that sends its
// request slowly is cut off at a deadline. A fixture of such an action (e.g.
// main/Public/dologinjk.json) is the template its reply is built on.
//
// A JSON fixture may answer per request (pages of a list, kinds of a feed):
//   { "_variants": [ { "when": { "type": "23", "created": "0" }, "reply": { ... } }, ... ],
//     "_default": { ... } }
// The first variant whose "when" values all equal the request's query or body values
// (as text) answers; else "_default".
//
// The price watch list lives in memory, seeded from price/index.php/Jk/myCollectionjk.json,
// so that adds and deletes show; the price history is its fixture's last days, dated up
// to today.

#include "tests/support/FakeApiServer.h"
#include "tools/sandbox/MessagingRelay.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace sandbox {

enum class Host { MainApi, Price, Upload, Navigation };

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
        size_t maxBodyBytes = 1 << 20;         // main API and price host
        size_t maxUploadBytes = 11 << 20;      // upload and navigation hosts: a 10 MB file or log and its form
        int requestDeadlineMs = 10000;         // the whole request, header to body
        qint64 uploadQuotaBytes = 40 << 20;    // what one user may keep in the object store
    };
    // Set before start().
    void setLimits(const Limits& limits) { limits_ = limits; }

    // Lines for the log (requests, SMS codes), called from the servers' threads. Set it
    // before start(). Default: standard output.
    void setLogger(std::function<void(const QString&)> log);
    void log(const QString& line) const;

    // Listens on the loopback address of each address' port (0: a free port).
    bool start(int mainPort, int pricePort, int uploadPort, int navigationPort, QString* error = nullptr);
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
    // user replaces them; a password change or reset revokes them.
    static constexpr qint64 kTokenLifetimeMs = 30LL * 24 * 3600 * 1000;
    // Upload tokens: one per user, handed out to signed-in users only.
    static constexpr qint64 kUploadTokenLifetimeMs = 3600 * 1000;
    // Stored objects: the whole store (each user's share is in Limits).
    static constexpr qint64 kUploadStoreBytes = 200LL * 1024 * 1024;
    // SMS sends of the whole sandbox (codes and invitations), per minute.
    static constexpr int kMaxSmsPerMinute = 20;
    MessagingRelay* messaging() const { return relay_.get(); }

    // The reply to one request (thread-safe); the servers call this.
    farmlink::test::StubReply handle(Host host, const farmlink::test::LoggedRequest& request);

    // The user's upload token (issued, or the one still valid), with its expiry in
    // milliseconds since 1970; none for an unknown user.
    std::optional<std::pair<QString, qint64>> uploadTokenOf(const QString& uid);
    // The SMS code last sent to `phone`, empty when none.
    QString smsCode(const QString& phone) const;
    bool isRegistered(const QString& phone) const;

private:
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
    struct Pending {
        QString code;
        bool verified = false;
    };
    struct CodeGuard {
        std::vector<long long> sends;  // times of this hour's sends
        int wrongGuesses = 0;
        long long firstWrongMs = 0;
    };
    struct LoginAttempts {
        int failures = 0;
        long long pausedUntilMs = 0;
    };

    // The user's own profile and its changes: "Profile"/"userInfojk", the Public
    // changes of nickname, avatar, sex, signature and password, the avatar upload
    // token, and "Zhuanti"/"feedbackjk" (logged).
    farmlink::test::StubReply mineAction(const QString& module, const QString& action,
                                         const farmlink::test::LoggedRequest& r, bool* handled);
    Account* accountOfUid(const QString& uid);  // wants mutex_ held
    farmlink::test::StubReply publicAction(const QString& action, const farmlink::test::LoggedRequest& r,
                                           bool* handled);
    // Articles keep this run's likes, collections and new comments.
    farmlink::test::StubReply newsAction(const QString& action, const farmlink::test::LoggedRequest& r,
                                         bool* handled);
    farmlink::test::StubReply priceAction(const QString& action, const farmlink::test::LoggedRequest& r,
                                          bool* handled);
    // Topic subscriptions per user: the toggle changes them; the subscriptions list, the
    // catalogue, the tag page and the search topics show them. followedTopics() wants
    // mutex_ held.
    farmlink::test::StubReply zhuantiAction(const QString& action, const farmlink::test::LoggedRequest& r,
                                            bool* handled);
    std::set<QString>& followedTopics(const QString& uid);
    void loadWatches();
    farmlink::test::StubReply fixture(Host host, const farmlink::test::LoggedRequest& r);
    farmlink::test::StubReply replyEcho(const farmlink::test::LoggedRequest& r) const;
    farmlink::test::StubReply upload(const farmlink::test::LoggedRequest& r);
    // The asking user's upload token and the upload host.
    farmlink::test::StubReply uploadTokenReply(const farmlink::test::LoggedRequest& r);
    farmlink::test::StubReply askQuestion(const farmlink::test::LoggedRequest& r);
    // A user's first page of own questions starts with those asked this run.
    farmlink::test::StubReply withOwnQuestions(const farmlink::test::LoggedRequest& r,
                                               farmlink::test::StubReply page) const;
    farmlink::test::StubReply withAskedQuestions(farmlink::test::StubReply feed) const;
    std::optional<farmlink::test::StubReply> askedQuestionDetail(const farmlink::test::LoggedRequest& r) const;
    // Answers written this run: a question's detail lists them, the feeds count them.
    farmlink::test::StubReply keepAnswer(const farmlink::test::LoggedRequest& r);
    farmlink::test::StubReply withKeptAnswers(farmlink::test::StubReply reply) const;
    // Words no search page was written for are looked up in the sandbox's own
    // questions or news, by their titles.
    std::optional<farmlink::test::StubReply> searchOwn(const farmlink::test::LoggedRequest& r) const;
    farmlink::test::StubReply navigation(const farmlink::test::LoggedRequest& r);
    void loadWaitingMessages();
    bool seedBody(const QJsonObject& o, fakemsg::DownMessage& m) const;
    std::optional<farmlink::test::StubReply> uploaded(const farmlink::test::LoggedRequest& r) const;
    // Collecting a disease or pest toggles it for the user; the detail tells where it stands.
    // A disease's reply carries the new state, a pest's does not.
    farmlink::test::StubReply toggleCollected(const farmlink::test::LoggedRequest& r);
    farmlink::test::StubReply detailWithCollected(const farmlink::test::LoggedRequest& r);
    // Questions: the star a user set this run, else the fixture's.
    farmlink::test::StubReply toggleQuestionFavourite(const farmlink::test::LoggedRequest& r);
    farmlink::test::StubReply withQuestionFavourite(const farmlink::test::LoggedRequest& r,
                                                    farmlink::test::StubReply reply) const;
    static QString collectedKey(const farmlink::test::LoggedRequest& r);
    std::optional<QJsonObject> fixtureObject(const QString& relativePath) const;
    void loadAccounts();
    void saveAccounts() const;
    // The friend list of the user a main API token belongs to ("getfriendlistjk").
    farmlink::test::StubReply friendList(const farmlink::test::LoggedRequest& r) const;
    // The phone's contacts matched by digits against the accounts and the asker's friends.
    farmlink::test::StubReply directory(const farmlink::test::LoggedRequest& r) const;
    // A user's profile page, which the users' codes name.
    farmlink::test::StubReply profilePage(const farmlink::test::LoggedRequest& r) const;
    // Friend search by phone, requests (kept, announced to the asked user by a contact
    // notice through the messaging server), the requests a user received, acceptance
    // (both friends, the asker told the same way).
    farmlink::test::StubReply friendAction(const QString& action, const farmlink::test::LoggedRequest& r,
                                           bool* handled);
    // "deleteFriendjk": "uid" and "fid" are no longer friends, both ways.
    farmlink::test::StubReply deleteFriend(const farmlink::test::LoggedRequest& r);
    // A person's home page from the account, follow and friend tables; the follow toggle
    // between persons (a company's follow answers from its fixture).
    farmlink::test::StubReply homePage(const farmlink::test::LoggedRequest& r);
    // "Seeds": a product upload kept for the run, and the lists that show it.
    farmlink::test::StubReply productAction(const farmlink::test::LoggedRequest& r, bool* handled);
    farmlink::test::StubReply toggleFollow(const farmlink::test::LoggedRequest& r);
    // Companies: every user starts following those of the followed-companies fixture;
    // a follow toggle flips it for that user, and the company page and list agree.
    farmlink::test::StubReply companyReply(const farmlink::test::LoggedRequest& r, bool list);
    farmlink::test::StubReply toggleCompanyFollow(const farmlink::test::LoggedRequest& r);
    QStringList companyIds() const;
    bool followsCompany(const QString& user, const QString& cid) const;  // under the lock
    // "myFollowingjk", "myFollowerjk", "myNewFollowerjk": the follow table's persons on
    // the first page, the fixture's sample farmers after them.
    farmlink::test::StubReply followList(const farmlink::test::LoggedRequest& r);
    void seedFollows();  // under the lock
    std::optional<QString> userOfApiToken(const QString& token) const;  // under the lock
    // The requests that read or change a user's own data carry that user's service
    // token: a refusal when the token is missing, unknown, or another user's.
    std::optional<farmlink::test::StubReply> refusedAsOther(const farmlink::test::LoggedRequest& r) const;
    // Every token of `uid` void (under the lock; saves the state).
    void revokeTokens(const QString& uid);
    std::optional<std::pair<QString, qint64>> uploadTokenOfLocked(const QString& uid);  // under the lock
    QString portraitOf(const QString& uid) const;                       // under the lock
    // The account's own avatar, else its seeded portrait.
    QString avatarOf(const Account& a) const;

    QString dataDir_;
    QString statePath_;
    std::function<void(const QString&)> log_;

    mutable std::mutex mutex_;
    std::map<QString, Account> accounts_;  // by phone
    std::map<QString, Pending> pending_;   // by phone
    std::set<QString> collected_;          // "type/uid/id" of collected diseases and pests
    std::map<std::pair<QString, QString>, bool> questionFavourites_;  // (uid, question id)
    std::map<QString, std::set<QString>> followed_;  // subscribed topic ids by uid
    std::map<QString, LoginAttempts> logins_;  // by phone
    std::map<QString, CodeGuard> codeGuards_;  // by phone
    Limits limits_;
    int nextUid_ = kFirstPersonId;
    int newGroups_ = 0;  // product classes made this run
    struct Stored {
        QString owner;
        qint64 size = 0;
    };
    std::map<QString, Stored> uploads_;  // by checked key; the bytes are files in uploadDir_
    std::unique_ptr<QTemporaryDir> uploadDir_;
    struct UploadedProduct {
        QString uid, gid;  // the merchant (its company's id) and the product's class
        QJsonObject row;   // as the group lists show it
    };
    std::vector<UploadedProduct> products_;  // this run's uploads, newest first
    int nextProductId_ = 95001;
    qint64 uploadBytes_ = 0;
    struct ArticleState {
        std::map<QString, bool> liked;      // by uid
        std::map<QString, bool> collected;  // by uid
        QJsonArray comments;                // added this run
    };
    std::map<QString, ArticleState> articles_;  // by news id
    int nextCommentId_ = 90001;
    std::vector<QJsonObject> watches_;  // watched pairs, in the order added
    bool watchesLoaded_ = false;
    struct Asked {
        QJsonObject row;  // as the feeds list it
        QString detail;
        QString uid;
    };
    std::vector<Asked> asked_;  // newest first
    std::map<QString, QJsonArray> answers_;  // by question id, newest first

    struct Issued {
        QString uid;
        qint64 expiresMs = 0;  // milliseconds since 1970
    };
    std::map<QString, Issued> messagingTokens_;      // by token
    std::map<QString, Issued> serviceTokens_;        // by token
    std::map<QString, Issued> uploadTokens_;         // by token, one per user
    std::vector<long long> smsSends_;                // times of the last minute's sends (pf::Clock)
    std::set<std::pair<QString, QString>> friends_;  // both ways
    std::set<std::pair<QString, QString>> follows_;  // (follower, followed), in memory only
    bool followsSeeded_ = false;
    std::set<std::pair<QString, QString>> companyToggles_;  // (user, company) flipped this run
    std::map<QString, QString> portraits_;           // uid -> picture path on the upload host
    struct FriendRequest {
        QString from, to, verify;
        bool accepted = false;
    };
    std::vector<FriendRequest> requests_;
    std::unique_ptr<farmlink::test::FakeApiServer> servers_[4];
    std::unique_ptr<MessagingRelay> relay_;
};

// Hashing of the sandbox's passwords ("pbkdf2-sha256$iterations$salt$hash").
QString hashPassword(const QString& password);
bool checkPassword(const QString& password, const QString& stored);

} // namespace sandbox
