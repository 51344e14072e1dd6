/*
 * Runs the four loopback servers and routes each request they receive. The constructor builds the
 * shared State, which loads the kept state at once, and then the module handlers, which hold
 * references to the State and to each other. start() refuses to run on kept state it cannot read.
 * It then listens on each port, publishes the addresses and saves them, and only then sets
 * serving_; until then every server answers 503. Each request goes through handle(), which calls
 * route() and then fills host placeholders into text replies. route() picks a handler by host,
 * then by module, and otherwise falls back to the fixture files.
 */
#include "tools/sandbox/Sandbox.h"

#include "tools/sandbox/Access.h"
#include "tools/sandbox/State.h"
#include "tools/sandbox/handlers/AccountHandler.h"
#include "tools/sandbox/handlers/CompaniesHandler.h"
#include "tools/sandbox/handlers/FriendsHandler.h"
#include "tools/sandbox/handlers/MessagingHandler.h"
#include "tools/sandbox/handlers/MineHandler.h"
#include "tools/sandbox/handlers/NewsHandler.h"
#include "tools/sandbox/handlers/QuestionsHandler.h"
#include "tools/sandbox/handlers/ToolsHandler.h"
#include "tools/sandbox/handlers/UploadHandler.h"

namespace sandbox {

Sandbox::Sandbox(QString dataDir, QString statePath)
    : state_(std::make_unique<State>(std::move(dataDir), std::move(statePath)))
{
    // State looks up the hosts' addresses through this lambda, which reads urls_, so they are
    // empty while the sandbox is stopped.
    state_->setHosts([this](Host host) { return baseUrl(host); });
    // Handlers take references to the handlers they call, so each is built after those it needs:
    // friends after messaging and questions, mine after upload and friends, news after questions,
    // companies after friends.
    messaging_ = std::make_unique<MessagingHandler>(*state_);
    upload_ = std::make_unique<UploadHandler>(*state_);
    account_ = std::make_unique<AccountHandler>(*state_);
    questions_ = std::make_unique<QuestionsHandler>(*state_);
    friends_ = std::make_unique<FriendsHandler>(*state_, *messaging_, *questions_);
    mine_ = std::make_unique<MineHandler>(*state_, *upload_, *friends_);
    news_ = std::make_unique<NewsHandler>(*state_, *questions_);
    tools_ = std::make_unique<ToolsHandler>(*state_);
    companies_ = std::make_unique<CompaniesHandler>(*state_, *friends_);
}

// stop() empties each server slot, so running it again after an explicit stop() only clears what
// is already clear.
Sandbox::~Sandbox() { stop(); }

void Sandbox::setLimits(const Limits& limits) { state_->limits = limits; }

void Sandbox::setLogger(std::function<void(const QString&)> log) { state_->setLogger(std::move(log)); }

void Sandbox::log(const QString& line) const { state_->log(line); }

QString Sandbox::stateError() const
{
    // A fault in the state file is reported first; the upload handler's fault is reported only
    // when the state file could be read.
    return !state_->unreadable().isEmpty() ? state_->unreadable() : upload_->unreadable();
}

bool Sandbox::start(int mainPort, int pricePort, int uploadPort, int navigationPort, QString* error)
{
    if (const QString refused = stateError(); !refused.isEmpty()) {
        if (error)
            *error = refused;
        return false;
    }
    // These are indexed in Host's order (MainApi, Price, Upload, Navigation), which the Host(i)
    // casts below rely on.
    const int ports[4] = {mainPort, pricePort, uploadPort, navigationPort};
    for (int i = 0; i < 4; ++i) {
        auto server = std::make_unique<farmlink::test::FakeApiServer>();
        server->setDefaultReply(notFound());
        // The upload and navigation hosts take files, so they get the larger body cap.
        const bool files = Host(i) == Host::Upload || Host(i) == Host::Navigation;
        server->setMaxBodyBytes(files ? state_->limits.maxUploadBytes : state_->limits.maxBodyBytes);
        server->setRequestDeadline(state_->limits.requestDeadlineMs);
        const Host host = Host(i);
        // The fallback captures a raw pointer because the unique_ptr is moved into servers_ below.
        farmlink::test::FakeApiServer* raw = server.get();
        server->setFallback([this, host, raw](const LoggedRequest& r) -> std::optional<StubReply> {
            // The servers' own request log is for tests; a long run keeps none.
            raw->clearLog();
            // Until every host listens, the others' addresses are not known yet.
            if (!serving_.load(std::memory_order_acquire))
                return StubReply::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("starting")}}, 503);
            return handle(host, r);
        });
        if (!server->start(QStringLiteral("127.0.0.1"), ports[i])) {
            if (error)
                *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(ports[i]);
            // Stops and drops the servers already listening, so a failed start leaves none of them
            // bound.
            stop();
            return false;
        }
        servers_[i] = std::move(server);
    }
    // Addresses are read only after every server listens, so a requested port of 0 shows the port
    // actually taken.
    for (int i = 0; i < 4; ++i)
        urls_[i] = servers_[i]->baseUrl();
    // Before serving: the navigation answer names its port.
    messaging_->start();
    {
        // The ports go into the state file: the next start takes them again where it can.
        std::lock_guard lock(state_->mutex);
        // save() takes each host's port from baseUrl, which is why it runs only after urls_ is
        // filled.
        state_->save();
    }
    // This release store pairs with the acquire load in the fallback: a request that sees true
    // also sees urls_ and the started messaging server.
    serving_.store(true, std::memory_order_release);
    return true;
}

void Sandbox::stop()
{
    // Cleared first, so requests that arrive while the servers go down get 503 instead of using
    // addresses that are being cleared.
    serving_.store(false, std::memory_order_release);
    messaging_->stop();
    for (auto& s : servers_) {
        if (s)
            s->stop();
        // Reset even when already null, so every slot ends up empty.
        s.reset();
    }
    for (QString& url : urls_)
        url.clear();
}

// Empty when the host is not running, because stop() clears urls_.
QString Sandbox::baseUrl(Host host) const { return urls_[int(host)]; }

std::array<int, 4> Sandbox::previousPorts() const
{
    std::lock_guard lock(state_->mutex);
    return state_->previousPorts;
}

int Sandbox::messagingPort() const { return messaging_->port(); }

MessagingRelay* Sandbox::messaging() const { return messaging_->relay(); }

std::optional<QString> Sandbox::userOfMessagingToken(const QString& token) const
{
    std::lock_guard lock(state_->mutex);
    return state_->userOfMessagingToken(token);
}

std::optional<QString> Sandbox::userOfServiceToken(const QString& token) const
{
    std::lock_guard lock(state_->mutex);
    return state_->userOfServiceToken(token);
}

std::optional<std::pair<QString, qint64>> Sandbox::uploadTokenOf(const QString& uid)
{
    std::lock_guard lock(state_->mutex);
    return state_->uploadTokenOf(uid);
}

QString Sandbox::smsCode(const QString& phone) const { return account_->smsCode(phone); }

bool Sandbox::isRegistered(const QString& phone) const
{
    std::lock_guard lock(state_->mutex);
    return state_->accounts.count(phone) > 0;
}

StubReply Sandbox::handle(Host host, const LoggedRequest& r)
{
    StubReply reply = route(host, r);
    // Handlers build replies from fixture objects too: the hosts a text names are filled
    // in here, for every reply alike. Stored files go out as they are.
    const QByteArray type = reply.contentType.toLower();
    // The type is compared in lower case; images and other binary replies pass through unchanged.
    if (type.startsWith("text/") || type.startsWith("application/json"))
        reply.body = state_->withHosts(reply.body);
    return reply;
}

StubReply Sandbox::route(Host host, const LoggedRequest& r)
{
    // For an API call the log line adds module/action after the path, for example "main GET
    // /index.php mod/act" with printable() applied to each part.
    const bool api = isApiCall(host, r);
    // Bodies are not logged: they carry passwords.
    log(QStringLiteral("%1 %2 %3%4")
            .arg(QString::fromLatin1(hostDir(host)), printable(r.method), printable(r.path),
                 api ? QStringLiteral(" %1/%2").arg(printable(r.module()), printable(r.action())) : QString()));
    // The navigation, upload and price hosts each have a single handler; only the main API goes on
    // to module routing.
    switch (host) {
    case Host::Navigation:
        return messaging_->serve(r);
    case Host::Upload:
        return upload_->serve(r);
    case Host::Price:
        return tools_->servePrice(r);
    case Host::MainApi:
        break;
    }
    // Main-API paths that are not module calls are answered from the files under that host's
    // directory.
    if (!api)
        return state_->fixture(host, r);
    // A request for another user's data is refused before any handler sees it.
    if (auto refused = refusedAsOther(*state_, r))
        return *refused;
    // Each module's handler takes its own calls. Friends before companies: a follow of a
    // person's id is theirs. Questions last: they answer every question and topic page
    // left, counting this run's answers.
    Handler* const handlers[] = {friends_.get(), companies_.get(), mine_.get(),  account_.get(),
                                 news_.get(),    upload_.get(),    tools_.get(), questions_.get()};
    // The first handler that returns a reply wins; a handler that returns nothing passes the
    // request on.
    for (Handler* handler : handlers)
        if (auto reply = handler->handle(r))
            return *reply;
    // When no handler takes the request, the fixture under the module's directory answers it.
    return state_->fixture(host, r);
}

}  // namespace sandbox
