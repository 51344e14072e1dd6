/*
 * Holds what the handlers share and keeps it on disk. Construction loads the seed accounts from
 * the data directory and the state file and merges them. A state file that does not parse or has
 * the wrong shape leaves State empty and sets unreadable_, which stops start() and save().
 * Accounts are keyed by phone, and service and messaging tokens map to a uid and an expiry checked
 * against pf::Clock; upload tokens and followed topics live only in memory. fixture() maps a
 * request to a file under the data directory, choosing per-value files and JSON variants, and
 * withHosts() fills the hosts' addresses into text.
 */
#include "tools/sandbox/State.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace sandbox {

namespace {
// Rounds used for new hashes; checkPassword reads the count stored in each hash, so changing this
// leaves older hashes valid.
constexpr int kIterations = 10000;

// Names a JSON value's kind for shapeFault's messages; an absent key gives Undefined, which is
// reported as "missing".
QString kindOf(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::String:
        return QStringLiteral("a text");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::Bool:
        return QStringLiteral("true or false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("missing");
}

// Where a state file that reads as JSON is not of the shape the sandbox writes (empty
// when it is). Taken as it is, what the loader skips (accounts first) would be gone
// from the file at the next save. A field an older sandbox did not write may be absent.
QString shapeFault(const QJsonObject& root)
{
    // Builds messages such as "accounts[2].phone is a number, not a text".
    auto wrong = [](const QString& where, const QJsonValue& v, const char* wanted) {
        return QStringLiteral("%1 is %2, not %3").arg(where, kindOf(v), QLatin1String(wanted));
    };
    auto present = [&root](const char* key) { return root.contains(QLatin1String(key)); };
    // Each of these keys may be absent, but when present it must be a number.
    for (const char* key : {"nextUid", "messagingPort"})
        if (present(key) && !root.value(QLatin1String(key)).isDouble())
            return wrong(QLatin1String(key), root.value(QLatin1String(key)), "a number");
    // Lists of one kind of item: the key, what each item must be, and whether every
    // sandbox wrote it.
    const struct {
        const char* key;
        QJsonValue::Type item;
        const char* wanted;
        bool required;
    } lists[] = {{"ports", QJsonValue::Double, "a number", false},
                 {"deliveredSeeds", QJsonValue::String, "a text", false},
                 {"friends", QJsonValue::Array, "a list", false},
                 {"accounts", QJsonValue::Object, "an object", true}};
    // An absent optional list is skipped; "accounts" is required, so a file without it reports
    // "accounts is missing, not a list".
    for (const auto& list : lists) {
        const QJsonValue v = root.value(QLatin1String(list.key));
        if (!list.required && !present(list.key))
            continue;
        if (!v.isArray())
            return wrong(QLatin1String(list.key), v, "a list");
        const QJsonArray items = v.toArray();
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items.at(i).type() != list.item)
                return wrong(QStringLiteral("%1[%2]").arg(QLatin1String(list.key)).arg(i), items.at(i), list.wanted);
    }
    // The items are already known to be lists here; each must hold exactly two text ids.
    const QJsonArray friends = root.value(QLatin1String("friends")).toArray();
    for (qsizetype i = 0; i < friends.size(); ++i) {
        const QJsonArray pair = friends.at(i).toArray();
        if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
            return QStringLiteral("friends[%1] is not a pair of ids").arg(i);
    }
    const QJsonArray accounts = root.value(QLatin1String("accounts")).toArray();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const QJsonObject a = accounts.at(i).toObject();
        const QString where = QStringLiteral("accounts[%1]").arg(i);
        // An empty text or an absent key is reported as "has no"; a value of any other kind is
        // reported as the wrong kind.
        for (const char* key : {"uid", "phone"})
            if (a.value(QLatin1String(key)).toString().isEmpty())
                return a.value(QLatin1String(key)).isString() || !a.contains(QLatin1String(key))
                           ? QStringLiteral("%1 has no %2").arg(where, QLatin1String(key))
                           : wrong(where + QLatin1Char('.') + QLatin1String(key), a.value(QLatin1String(key)),
                                   "a text");
        // Optional text fields: absence is accepted, a value of another kind is not.
        for (const char* key : {"name", "role", "passwordHash", "image", "qianming", "sex"})
            if (a.contains(QLatin1String(key)) && !a.value(QLatin1String(key)).isString())
                return wrong(where + QLatin1Char('.') + QLatin1String(key), a.value(QLatin1String(key)), "a text");
    }
    for (const char* key : {"messagingTokens", "serviceTokens"}) {
        if (!present(key))
            continue;
        const QJsonValue v = root.value(QLatin1String(key));
        if (!v.isObject())
            return wrong(QLatin1String(key), v, "an object");
        const QJsonObject tokens = v.toObject();
        for (auto it = tokens.begin(); it != tokens.end(); ++it) {
            const QString where = QStringLiteral("%1.%2").arg(QLatin1String(key), it.key());
            if (!it.value().isObject())
                return wrong(where, it.value(), "an object");
            const QJsonObject issued = it.value().toObject();
            // save() writes expires as text, so a number here is a shape fault.
            for (const char* field : {"uid", "expires"})
                if (issued.contains(QLatin1String(field)) && !issued.value(QLatin1String(field)).isString())
                    return wrong(where + QLatin1Char('.') + QLatin1String(field), issued.value(QLatin1String(field)),
                                 "a text");
        }
    }
    return {};
}
}  // namespace

QString hashPassword(const QString& password)
{
    // Sixteen bytes from the system generator give each hash its own salt, so equal passwords hash
    // differently.
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, kIterations, 32);
    // Stored as four $-separated fields (scheme, rounds, base64 salt, base64 32-byte key), the
    // form checkPassword parses.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool checkPassword(const QString& password, const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Any other scheme or field count never matches.
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // Rounds are bounded so one stored hash cannot make a check run arbitrarily long; zero, a
    // negative count or a non-number never matches.
    if (!ok || iterations <= 0 || iterations > 1'000'000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    // Derives as many bytes as the stored key has, so a stored key of a length other than 32 still
    // compares.
    const QByteArray got = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                                              iterations, expected.size());
    // An empty stored key, from empty or unreadable base64, never matches, even though an empty
    // derivation would equal it.
    if (got.size() != expected.size() || expected.isEmpty())
        return false;
    // Every byte is compared and the differences are ORed together, so the time taken does not
    // depend on where the first mismatch lies.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < got.size(); ++i)
        diff |= static_cast<unsigned char>(got[i] ^ expected[i]);
    return diff == 0;
}

State::State(QString dataDir, QString statePath) : dataDir_(std::move(dataDir)), statePath_(std::move(statePath))
{
    // This default logger stays until setLogger replaces it; the flush makes each line appear at
    // once when stdout is a pipe.
    log_ = [](const QString& line) {
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
    };
    // Loading here sets unreadable_ before the sandbox's start() checks it.
    load();
}

void State::log(const QString& line) const
{
    if (log_)
        log_(line);
}

// ---- fixtures -----------------------------------------------------------------------------

StubReply State::fixture(Host host, const LoggedRequest& r) const
{
    // parts[0] is the host's directory; the parts added after it are each checked as safe
    // components below.
    QStringList parts{QString::fromLatin1(hostDir(host))};
    if (isApiCall(host, r)) {
        if (!safeComponent(r.module()) || !safeComponent(r.action())) {
            log(QStringLiteral("  refused path %1").arg(printable(r.path)));
            return notFound();
        }
        const QDir dir(QDir(dataDir_).filePath(parts[0] + QLatin1Char('/') + r.module()));
        QStringList values;
        const QJsonObject body = r.json.toObject();
        // Candidate values are the body's text and number fields first, then the query values
        // other than app, mod and act.
        for (auto it = body.begin(); it != body.end(); ++it)
            if (it.value().isString() || it.value().isDouble())
                values << field(r, it.key().toUtf8().constData());
        for (const auto& [key, value] : r.queryItems)
            if (key != QLatin1String("app") && key != QLatin1String("mod") && key != QLatin1String("act"))
                values << value;
        QStringList names;
        for (const QString& value : values)
            if (safeComponent(value))
                names << r.action() + QLatin1Char('.') + value + QStringLiteral(".json");
        names << r.action() + QStringLiteral(".json") << r.action() + QStringLiteral(".html");
        // With no match the name falls back to <action>.json, the second-to-last entry, so the "no
        // fixture" log line names that file.
        QString name = names[names.size() - 2];
        for (const QString& n : names)
            if (QFileInfo(dir.filePath(n)).isFile()) {
                name = n;
                break;
            }
        parts << r.module() << name;
    } else {
        const QStringList segments = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // A path with no segments or with more than eight is refused before the disk is touched.
        if (segments.isEmpty() || segments.size() > 8)
            return notFound();
        parts << segments;
    }
    for (int i = 1; i < parts.size(); ++i) {
        if (!safeComponent(parts[i])) {
            log(QStringLiteral("  refused path %1").arg(printable(r.path)));
            return notFound();
        }
    }
    QString path = QDir(dataDir_).filePath(parts.join(QLatin1Char('/')));
    // A path may leave out .json: "price/a/b" is served from price/a/b.json when there is no file
    // b.
    if (!QFileInfo(path).isFile() && QFileInfo(path + QStringLiteral(".json")).isFile())
        path += QStringLiteral(".json");
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("  no fixture %1").arg(parts.join(QLatin1Char('/'))));
        return notFound();
    }
    QByteArray body = f.readAll();
    // Every extension other than .png, .jpg and .xml, .json included, gets this HTML text type.
    QByteArray type = "text/html; charset=utf-8";
    if (path.endsWith(QLatin1String(".png")))
        type = "image/png";
    else if (path.endsWith(QLatin1String(".jpg")))
        type = "image/jpeg";
    else if (path.endsWith(QLatin1String(".xml")))
        type = "text/xml; charset=utf-8";
    // Placeholders are filled before a variant is chosen, so every variant's reply has them.
    if (!type.startsWith("image/"))
        body = withHosts(body);
    if (path.endsWith(QLatin1String(".json")))
        body = chooseVariant(body, r);
    return StubReply::raw(body, type);
}

QByteArray State::withHosts(QByteArray text) const
{
    // The main host's placeholder is {{mainApi}}, the other two use their host directory name; the
    // navigation host has no placeholder.
    for (Host h : {Host::MainApi, Host::Price, Host::Upload})
        text.replace("{{" + QByteArray(h == Host::MainApi ? "mainApi" : hostDir(h)) + "}}", baseUrl(h).toUtf8());
    return text;
}

std::optional<QJsonObject> State::fixtureObject(const QString& relativePath) const
{
    // The path is relative to the data directory; gives nullopt when the file cannot be opened or
    // does not hold a JSON object.
    QFile f(QDir(dataDir_).filePath(relativePath));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

// ---- accounts and tokens ------------------------------------------------------------------

State::Account* State::accountOfUid(const QString& uid)
{
    // Accounts are keyed by phone, so a lookup by uid scans them all; an empty uid never matches,
    // not even an account whose uid is empty.
    for (auto& [phone, a] : accounts)
        if (!uid.isEmpty() && a.uid == uid)
            return &a;
    return nullptr;
}

const State::Account* State::accountOfUid(const QString& uid) const
{
    // Shares the search with the non-const overload; nothing is written through the cast.
    return const_cast<State*>(this)->accountOfUid(uid);
}

namespace {

std::optional<QString> userOf(const std::map<QString, State::Issued>& tokens, const QString& token)
{
    auto it = tokens.find(token);
    // An empty token, an unknown token and one whose expiry has come (expiresMs equal to now
    // included) all give no user.
    if (token.isEmpty() || it == tokens.end() || it->second.expiresMs <= pf::Clock::shared().currentMSecsSinceEpoch())
        return std::nullopt;
    return it->second.uid;
}

}  // namespace

std::optional<QString> State::userOfServiceToken(const QString& token) const { return userOf(serviceTokens, token); }

std::optional<QString> State::userOfMessagingToken(const QString& token) const
{
    return userOf(messagingTokens, token);
}

void State::revokeTokens(const QString& uid)
{
    // Every token of the user goes, in all three kinds; save() then writes the two kinds the state
    // file keeps.
    for (auto* tokens : {&messagingTokens, &serviceTokens, &uploadTokens})
        std::erase_if(*tokens, [&uid](const auto& entry) { return entry.second.uid == uid; });
    save();
}

std::optional<std::pair<QString, qint64>> State::uploadTokenOf(const QString& uid)
{
    if (!accountOfUid(uid))
        return std::nullopt;
    // A token is reused only while more than a quarter of its lifetime is left: with a one-hour
    // lifetime, a token issued at minute 0 is handed out again until minute 45, and after that it
    // is replaced.
    const qint64 now = pf::Clock::shared().currentMSecsSinceEpoch();
    // The one still valid for a while yet, else a fresh one in its place.
    for (const auto& [token, issued] : uploadTokens)
        if (issued.uid == uid && issued.expiresMs - now > Sandbox::kUploadTokenLifetimeMs / 4)
            return std::make_pair(token, issued.expiresMs);
    // Removes the user's old token and, along the way, every expired token of any user, so the map
    // does not keep dead entries.
    std::erase_if(uploadTokens,
                  [&](const auto& entry) { return entry.second.uid == uid || entry.second.expiresMs <= now; });
    const QString token = randomToken();
    // Upload tokens are not saved, so they end with the process.
    uploadTokens[token] = Issued{uid, now + Sandbox::kUploadTokenLifetimeMs};
    return std::make_pair(token, now + Sandbox::kUploadTokenLifetimeMs);
}

QString State::uploadsDir() const
{
    // Without a state file there is no directory for kept uploads.
    if (statePath_.isEmpty())
        return {};
    const QFileInfo state(statePath_);
    // Example: a state file /x/state.json keeps its uploads in /x/state-uploads.
    return state.dir().filePath(state.completeBaseName() + QStringLiteral("-uploads"));
}

QString State::keptAddress(const QString& address) const
{
    // This run's upload host, or an earlier run's (a state saved with its port).
    static const QRegularExpression earlier(QStringLiteral("^http://127\\.0\\.0\\.1:[0-9]+/"));
    // This run's upload address is tried first; the pattern below also accepts any loopback port,
    // so an address handed out under an earlier port is still recognised.
    const QString base = baseUrl(Host::Upload);
    if (!base.isEmpty() && address.startsWith(base))
        return QStringLiteral("{{upload}}") + address.mid(base.size());
    const QRegularExpressionMatch m = earlier.match(address);
    if (m.hasMatch())
        return QStringLiteral("{{upload}}") + address.mid(m.capturedLength());
    // Any other address is kept unchanged.
    return address;
}

QString State::portraitOf(const QString& uid) const
{
    // An account's own image is stored with the placeholder and filled in with this run's upload
    // address.
    if (const Account* a = accountOfUid(uid); a && !a->image.isEmpty()) {
        QString image = a->image;
        return image.replace(QLatin1String("{{upload}}"), baseUrl(Host::Upload));
    }
    auto it = portraits.find(uid);
    // Seeded portraits hold a path relative to the upload host; a uid with neither an image nor a
    // portrait gets an empty string.
    return it == portraits.end() ? QString() : baseUrl(Host::Upload) + it->second;
}

// ---- topic subscriptions ------------------------------------------------------------------

std::set<QString>& State::followedTopics(const QString& uid)
{
    // Each uid's set is seeded on first use from the fixture's "mytopic" list; later changes are
    // held only in memory.
    auto it = followed_.find(uid);
    if (it != followed_.end())
        return it->second;
    std::set<QString> seed;
    const QJsonObject mine = fixtureObject(QStringLiteral("main/Zhuanti/myFocusjk.json")).value_or(QJsonObject());
    for (const QJsonValue& v : mine.value(QLatin1String("mytopic")).toArray())
        seed.insert(pf::json::string(v.toObject(), "ncrid"));
    return followed_.emplace(uid, std::move(seed)).first->second;
}

StubReply withTopicFollowed(State& state, const LoggedRequest& r, const StubReply& base, const char* idKey)
{
    // A reply that is not a JSON object, or whose topic has no id under idKey, goes out unchanged.
    const std::optional<QJsonValue> parsed = pf::json::parse(base.body);
    if (!parsed || !parsed->isObject())
        return base;
    QJsonObject o = parsed->toObject();
    // The lock is taken only after parsing and is held while followedTopics may seed the set and
    // while the set is read.
    std::lock_guard lock(state.mutex);
    const std::set<QString>& followed = state.followedTopics(field(r, "uid"));
    QJsonObject topic = o.value(QLatin1String("topic")).toObject();
    const QString id = pf::json::string(topic, idKey);
    if (id.isEmpty())
        return base;
    // isFocus reflects the topics followed by the user named in the request's uid field.
    topic[QStringLiteral("isFocus")] = followed.count(id) > 0;
    o[QStringLiteral("topic")] = topic;
    return sameKind(o, base);
}

// ---- the state file -----------------------------------------------------------------------

std::optional<QJsonObject> readKeptObject(const QString& path, QString& why)
{
    // Each failure puts a plain-words reason into why; load() adds the path.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("it cannot be opened: %1").arg(f.errorString());
        return std::nullopt;
    }
    const QByteArray text = f.readAll();
    QJsonParseError parsed{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parsed);
    // Emptiness is checked first, so an empty or blank file gets that message rather than a parse
    // error.
    if (text.trimmed().isEmpty())
        why = QStringLiteral("it is empty");
    else if (parsed.error != QJsonParseError::NoError)
        why = QStringLiteral("%1 at byte %2 of %3").arg(parsed.errorString()).arg(parsed.offset).arg(text.size());
    else if (!doc.isObject())
        why = QStringLiteral("it holds no JSON object");
    else
        return doc.object();
    return std::nullopt;
}

void State::load()
{
    const QString seedPath = QDir(dataDir_).filePath(QStringLiteral("accounts.json"));
    // A missing or unparsable seed file reads as an empty object, which gives no seed accounts.
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    };
    const QJsonObject seed = read(seedPath);
    QJsonObject root = seed;
    if (!statePath_.isEmpty() && QFileInfo::exists(statePath_)) {
        // A file that holds no state is never taken for an empty one: seeding afresh over
        // it would lose every account registered since.
        QString reason;
        std::optional<QJsonObject> kept = readKeptObject(statePath_, reason);
        // A file that parses but has the wrong shape is refused like one that does not parse, with
        // shapeFault's reason.
        if (kept && !(reason = shapeFault(*kept)).isEmpty())
            kept.reset();
        if (!kept) {
            unreadable_ = QStringLiteral("cannot read the state file %1 (%2). It is left as it is: put back a good "
                                         "copy, or move it away to start afresh from the seed accounts.")
                              .arg(QDir::toNativeSeparators(QFileInfo(statePath_).absoluteFilePath()), reason);
            // Returns with nothing loaded (no accounts, tokens or ports); save() then never
            // writes, and start() refuses.
            return;
        }
        root = *kept;
        // A state of an older sandbox gave persons ids a company has: seed afresh.
        // Company accounts keep their low ids.
        for (const QJsonValue& v : root.value(QLatin1String("accounts")).toArray())
            if (v.toObject().value(QLatin1String("uid")).toString().toLongLong() < Sandbox::kFirstPersonId &&
                v.toObject().value(QLatin1String("role")).toString() != QStringLiteral("商家")) {
                // A single non-company account with an id below kFirstPersonId makes the whole
                // state give way to the seed, tokens and ports included.
                log(QStringLiteral("state %1 holds ids of an older sandbox: seeded afresh").arg(statePath_));
                root = seed;
                break;
            }
    }
    // When the key is absent nextUid keeps its current value; it never goes down.
    nextUid = std::max(nextUid, root.value(QLatin1String("nextUid")).toInt(nextUid));
    previousPorts = {};
    const QJsonArray ports = root.value(QLatin1String("ports")).toArray();
    // Missing entries stay 0, and ports outside 0..65535 are clamped into that range.
    for (int i = 0; i < int(previousPorts.size()) && i < ports.size(); ++i)
        previousPorts[size_t(i)] = std::clamp(ports.at(i).toInt(), 0, 65535);
    messagingPort = std::clamp(root.value(QLatin1String("messagingPort")).toInt(), 0, 65535);
    for (const QJsonValue& v : root.value(QLatin1String("deliveredSeeds")).toArray())
        if (v.isString())
            deliveredSeeds.insert(v.toString());
    // The state's accounts, then seed accounts added since it was written.
    for (const QJsonObject& source : {root, seed})
        for (const QJsonValue& v : source.value(QLatin1String("accounts")).toArray()) {
            const QJsonObject o = v.toObject();
            auto text = [&o](const char* key) { return o.value(QLatin1String(key)).toString(); };
            // An avatar an earlier sandbox kept with its own port is the same picture now.
            Account a{text("uid"),      text("phone"),        text("name"),
                      text("role"),     text("passwordHash"), keptAddress(text("image")),
                      text("qianming"), text("sex")};
            // The state's accounts are read before the seed's, so for a phone found in both the
            // state's account wins; accounts with no phone or uid are skipped.
            if (a.phone.isEmpty() || a.uid.isEmpty() || accounts.count(a.phone))
                continue;
            accounts[a.phone] = a;
            // Only persons move nextUid: for example, a person with uid 10000005 makes it at least
            // 10000006, while company ids stay apart.
            if (a.role != QStringLiteral("商家"))
                nextUid = std::max(nextUid, a.uid.toInt() + 1);
        }
    // Only tokens still valid come back (an older state's, without an expiry, do not).
    bool droppedTokens = false;
    const qint64 now = pf::Clock::shared().currentMSecsSinceEpoch();
    for (const auto& [key, tokens] :
         {std::pair{"messagingTokens", &messagingTokens}, std::pair{"serviceTokens", &serviceTokens}}) {
        const QJsonObject saved = root.value(QLatin1String(key)).toObject();
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            const QJsonObject o = it.value().toObject();
            // expires is text; a missing or non-numeric value gives 0, which is already past, so
            // such a token is dropped.
            const Issued issued{o.value(QLatin1String("uid")).toString(),
                                o.value(QLatin1String("expires")).toString().toLongLong()};
            if (!issued.uid.isEmpty() && issued.expiresMs > now)
                (*tokens)[it.key()] = issued;
            else
                droppedTokens = true;
        }
    }
    // Friendships are stored in both directions; empty ids and a user paired with itself are
    // skipped, and the set absorbs pairs repeated between seed and state.
    for (const QJsonObject& source : {seed, root})
        for (const QJsonValue& v : source.value(QLatin1String("friends")).toArray()) {
            const QJsonArray pair = v.toArray();
            const QString a = pair.at(0).toString(), b = pair.at(1).toString();
            if (!a.isEmpty() && !b.isEmpty() && a != b) {
                friends.insert({a, b});
                friends.insert({b, a});
            }
        }
    // Portraits come only from the seed and are never saved.
    const QJsonObject seededPortraits = seed.value(QLatin1String("portraits")).toObject();
    for (auto it = seededPortraits.begin(); it != seededPortraits.end(); ++it)
        portraits[it.key()] = it.value().toString();
    // Rewrites the file at once so the dropped tokens leave it, instead of waiting for the next
    // change.
    if (droppedTokens)
        save();
}

void State::save() const
{
    // A state file that could not be read stays as it was.
    if (statePath_.isEmpty() || !unreadable_.isEmpty())
        return;
    QJsonArray list;
    for (const auto& [phone, a] : accounts)
        list.append(QJsonObject{{"uid", a.uid},
                                {"phone", a.phone},
                                {"name", a.name},
                                {"role", a.role},
                                {"passwordHash", a.passwordHash},
                                {"image", a.image},
                                {"qianming", a.qianming},
                                {"sex", a.sex}});
    // QSaveFile writes to a temporary file and replaces the state file only on commit(), so a
    // failed write leaves the old file whole.
    QSaveFile f(statePath_);
    if (!f.open(QIODevice::WriteOnly)) {
        log(QStringLiteral("cannot write %1").arg(statePath_));
        return;
    }
    // Owner-only permissions, because the file holds password hashes and live tokens.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Tokens with their expiry: a restart keeps those still valid.
    auto tokens = [](const std::map<QString, Issued>& issued) {
        QJsonObject out;
        for (const auto& [token, i] : issued)
            out[token] = QJsonObject{{"uid", i.uid}, {"expires", QString::number(i.expiresMs)}};
        return out;
    };
    QJsonArray friendPairs;
    // Each friendship is held twice in memory; writing only the pair with a < b puts it in the
    // file once.
    for (const auto& [a, b] : friends)
        if (a < b)
            friendPairs.append(QJsonArray{a, b});
    // The ports the hosts listen on, for the next start to take again where it can.
    QJsonArray ports;
    for (const Host h : {Host::MainApi, Host::Price, Host::Upload, Host::Navigation}) {
        // A stopped host has no address, so port(0) gives 0 and the port read at load is written
        // back; a save while stopped therefore keeps previousPorts.
        const int port = QUrl(baseUrl(h)).port(0);
        ports.append(port ? port : previousPorts[size_t(h)]);
    }
    // Upload tokens, followed topics and portraits are not part of what is written.
    f.write(QJsonDocument(QJsonObject{{"nextUid", nextUid},
                                      {"accounts", list},
                                      {"messagingTokens", tokens(messagingTokens)},
                                      {"serviceTokens", tokens(serviceTokens)},
                                      {"friends", friendPairs},
                                      {"ports", ports},
                                      {"messagingPort", messagingPort},
                                      {"deliveredSeeds", QJsonArray::fromStringList(QStringList(
                                                             deliveredSeeds.begin(), deliveredSeeds.end()))}})
                .toJson());
    f.commit();
}

}  // namespace sandbox
