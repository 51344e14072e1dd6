#include "tools/sandbox/Sandbox.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QUrlQuery>

#include <algorithm>
#include <vector>
#include <cstdio>
#include <map>

namespace sandbox {

using farmlink::test::LoggedRequest;
using farmlink::test::StubReply;

namespace {

// The object of a fixture's answer that a handler may add to: a 200 with a JSON object.
std::optional<QJsonObject> answerObject(const StubReply& reply)
{
    const std::optional<QJsonValue> parsed = pf::json::parse(reply.body);
    if (reply.status != 200 || !parsed || !parsed->isObject())
        return std::nullopt;
    return parsed->toObject();
}

QString randomToken()
{
    QByteArray token(18, '\0');
    QRandomGenerator::system()->generate(token.begin(), token.end());
    return QString::fromLatin1(token.toBase64(QByteArray::Base64UrlEncoding));
}


constexpr int kIterations = 10000;

// One path component of a fixture: letters, digits, "_", "-" and inner dots only.
bool safeComponent(const QString& s)
{
    static const QRegularExpression ok(QStringLiteral("^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*$"));
    return !s.isEmpty() && s.size() <= 100 && ok.match(s).hasMatch();
}

StubReply jsonReply(const QJsonObject& o) { return StubReply::json(o); }

StubReply message(const char* text) { return jsonReply(QJsonObject{{"message", QString::fromLatin1(text)}}); }

// Request parts in a log line: control characters (C0, DEL, C1) and the Unicode line
// and paragraph separators would fake lines of their own.
QString printable(QString s)
{
    for (QChar& c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char('?');
    }
    return s;
}

// The main API's path, also under the variety finder's host.
bool isApiPath(const QString& path)
{
    return path == QLatin1String("/index.php") || path == QLatin1String("/think1/index.php");
}

constexpr qint64 kMaxUploadBytes = 10 * 1024 * 1024;

QByteArray pictureType(const QByteArray& data)
{
    if (data.startsWith("\x89PNG"))
        return "image/png";
    if (data.startsWith("\xff\xd8"))
        return "image/jpeg";
    return "application/octet-stream";
}

StubReply notFound() { return StubReply::raw("not found\n", "text/plain; charset=utf-8", 404); }

// A body value as text (numbers too), empty when missing.
QString field(const LoggedRequest& r, const char* key)
{
    QJsonValue v = r.json.toObject().value(QLatin1String(key));
    if (v.isUndefined())
        return r.queryValue(QString::fromLatin1(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

// A fixture object with "_variants" answers per request: the "reply" of the first
// variant whose "when" fields (query or body values, compared as text) all match,
// else its "_default" reply, else an empty object. Other fixtures are served as they are.
QByteArray chooseVariant(const QByteArray& body, const LoggedRequest& r)
{
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    if (!root.contains(QLatin1String("_variants")))
        return body;
    for (const QJsonValue& v : root.value(QLatin1String("_variants")).toArray()) {
        const QJsonObject variant = v.toObject();
        const QJsonObject when = variant.value(QLatin1String("when")).toObject();
        bool matches = true;
        for (auto it = when.begin(); it != when.end() && matches; ++it)
            matches = field(r, it.key().toUtf8().constData()) == it.value().toString();
        if (matches)
            return QJsonDocument(variant.value(QLatin1String("reply")).toObject()).toJson(QJsonDocument::Compact);
    }
    return QJsonDocument(root.value(QLatin1String("_default")).toObject()).toJson(QJsonDocument::Compact);
}

// Whether one of a "_variants" fixture's variants answers the request.
bool hasMatchingVariant(const QJsonObject& root, const LoggedRequest& r)
{
    for (const QJsonValue& v : root.value(QLatin1String("_variants")).toArray()) {
        const QJsonObject when = v.toObject().value(QLatin1String("when")).toObject();
        bool matches = true;
        for (auto it = when.begin(); it != when.end() && matches; ++it)
            matches = field(r, it.key().toUtf8().constData()) == it.value().toString();
        if (matches)
            return true;
    }
    return false;
}

// Every row of a list fixture's pages (its variants and default) under `key`.
QJsonArray rowsOf(const std::optional<QJsonObject>& root, const char* key)
{
    QJsonArray rows;
    if (!root)
        return rows;
    QJsonArray pages;
    for (const QJsonValue& v : root->value(QLatin1String("_variants")).toArray())
        pages.append(v.toObject().value(QLatin1String("reply")));
    pages.append(root->value(QLatin1String("_default")));
    for (const QJsonValue& page : pages)
        for (const QJsonValue& row : page.toObject().value(QLatin1String(key)).toArray())
            rows.append(row);
    return rows;
}

const char* hostDir(Host h)
{
    switch (h) {
    case Host::MainApi:
        return "main";
    case Host::Price:
        return "price";
    case Host::Upload:
        return "upload";
    case Host::Navigation:
        return "navigation";
    }
    return "main";
}

} // namespace

QString hashPassword(const QString& password)
{
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                                              kIterations, 32);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool checkPassword(const QString& password, const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations <= 0 || iterations > 1'000'000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray got = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                                              iterations, expected.size());
    if (got.size() != expected.size() || expected.isEmpty())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < got.size(); ++i)
        diff |= static_cast<unsigned char>(got[i] ^ expected[i]);
    return diff == 0;
}

Sandbox::Sandbox(QString dataDir, QString statePath) : dataDir_(std::move(dataDir)), statePath_(std::move(statePath))
{
    uploadDir_ = std::make_unique<QTemporaryDir>();
    log_ = [](const QString& line) {
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
    };
    loadAccounts();
}

Sandbox::~Sandbox() { stop(); }

void Sandbox::setLogger(std::function<void(const QString&)> log) { log_ = std::move(log); }

void Sandbox::log(const QString& line) const
{
    if (log_)
        log_(line);
}

bool Sandbox::start(int mainPort, int pricePort, int uploadPort, int navigationPort, QString* error)
{
    const int ports[4] = {mainPort, pricePort, uploadPort, navigationPort};
    for (int i = 0; i < 4; ++i) {
        auto server = std::make_unique<farmlink::test::FakeApiServer>();
        server->setDefaultReply(notFound());
        const bool files = Host(i) == Host::Upload || Host(i) == Host::Navigation;
        server->setMaxBodyBytes(files ? limits_.maxUploadBytes : limits_.maxBodyBytes);
        server->setRequestDeadline(limits_.requestDeadlineMs);
        const Host host = Host(i);
        farmlink::test::FakeApiServer* raw = server.get();
        server->setFallback([this, host, raw](const LoggedRequest& r) -> std::optional<StubReply> {
            // The servers' own request log is for tests; a long run keeps none.
            raw->clearLog();
            return handle(host, r);
        });
        if (!server->start(QStringLiteral("127.0.0.1"), ports[i])) {
            if (error)
                *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(ports[i]);
            stop();
            return false;
        }
        servers_[i] = std::move(server);
    }
    relay_ = std::make_unique<MessagingRelay>([this](const QString& token) { return userOfMessagingToken(token); },
                                              [this](const QString& line) { log(line); });
    relay_->setUploads([this](const QString& user) { return uploadTokenOf(user); }, baseUrl(Host::Upload));
    relay_->setUserLookup([this](const QString& userId) -> std::optional<std::pair<QString, QString>> {
        std::lock_guard lock(mutex_);
        for (const auto& [phone, account] : accounts_)
            if (account.uid == userId)
                return std::make_pair(account.name,
                                      baseUrl(Host::Navigation) + QStringLiteral("portraits/%1.png").arg(userId));
        return std::nullopt;
    });
    loadWaitingMessages();
    return true;
}

int Sandbox::messagingPort() const { return relay_ ? relay_->port() : 0; }

std::optional<QString> Sandbox::userOfMessagingToken(const QString& token) const
{
    std::lock_guard lock(mutex_);
    auto it = messagingTokens_.find(token);
    if (token.isEmpty() || it == messagingTokens_.end() ||
        it->second.expiresMs <= pf::Clock::shared().currentMSecsSinceEpoch())
        return std::nullopt;
    return it->second.uid;
}

std::optional<QString> Sandbox::userOfServiceToken(const QString& token) const
{
    std::lock_guard lock(mutex_);
    return userOfApiToken(token);
}

void Sandbox::revokeTokens(const QString& uid)
{
    for (auto* tokens : {&messagingTokens_, &serviceTokens_, &uploadTokens_})
        std::erase_if(*tokens, [&uid](const auto& entry) { return entry.second.uid == uid; });
    saveAccounts();
}

std::optional<std::pair<QString, qint64>> Sandbox::uploadTokenOf(const QString& uid)
{
    std::lock_guard lock(mutex_);
    return uploadTokenOfLocked(uid);
}

std::optional<std::pair<QString, qint64>> Sandbox::uploadTokenOfLocked(const QString& uid)
{
    if (!accountOfUid(uid))
        return std::nullopt;
    const qint64 now = pf::Clock::shared().currentMSecsSinceEpoch();
    // The one still valid for a while yet, else a fresh one in its place.
    for (const auto& [token, issued] : uploadTokens_)
        if (issued.uid == uid && issued.expiresMs - now > kUploadTokenLifetimeMs / 4)
            return std::make_pair(token, issued.expiresMs);
    std::erase_if(uploadTokens_,
                  [&](const auto& entry) { return entry.second.uid == uid || entry.second.expiresMs <= now; });
    const QString token = randomToken();
    uploadTokens_[token] = Issued{uid, now + kUploadTokenLifetimeMs};
    return std::make_pair(token, now + kUploadTokenLifetimeMs);
}

// A waiting message's kind and body: a text, a picture of the upload host's pictures
// (its thumbnail in the body, the picture's address beside it) or a recorded voice
// (AMR made by the engine's converter from a tone, kept in the messaging data).
bool Sandbox::seedBody(const QJsonObject& o, fakemsg::DownMessage& m) const
{
    auto body = [](const QJsonObject& b) { return QJsonDocument(b).toJson(QJsonDocument::Compact).toStdString(); };
    const QString picture = o.value(QLatin1String("picture")).toString();
    const QString voice = o.value(QLatin1String("voice")).toString();
    if (!picture.isEmpty()) {
        if (!safeComponent(picture))
            return false;
        const QImage image(QDir(dataDir_).filePath(QStringLiteral("upload/pictures/") + picture));
        if (image.isNull())
            return false;
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "JPEG", 30);
        m.className = "ZV:ImgMsg";
        m.content = body({{"content", QString::fromLatin1(jpeg.toBase64())},
                          {"imageUri", baseUrl(Host::Upload) + QStringLiteral("pictures/") + picture}});
        return true;
    }
    if (!voice.isEmpty()) {
        QFile f(QDir(dataDir_).filePath(QStringLiteral("messaging/") + voice));
        if (!safeComponent(voice) || !f.open(QIODevice::ReadOnly))
            return false;
        m.className = "ZV:VcMsg";
        m.content = body({{"content", QString::fromLatin1(f.readAll().toBase64())},
                          {"duration", o.value(QLatin1String("duration")).toInt()}});
        return true;
    }
    m.className = "ZV:TxtMsg";
    m.content = body({{"content", o.value(QLatin1String("content")).toString()}});
    return true;
}

void Sandbox::loadWaitingMessages()
{
    QFile groups(QDir(dataDir_).filePath(QStringLiteral("messaging/groups.json")));
    if (groups.open(QIODevice::ReadOnly))
        for (const QJsonValue& v : QJsonDocument::fromJson(groups.readAll()).array()) {
            const QJsonObject o = v.toObject();
            QStringList members;
            for (const QJsonValue& m : o.value(QLatin1String("members")).toArray())
                members << m.toString();
            relay_->addGroup(o.value(QLatin1String("id")).toString(), o.value(QLatin1String("name")).toString(),
                             members);
        }
    QFile f(QDir(dataDir_).filePath(QStringLiteral("messaging/waiting.json")));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonArray list = QJsonDocument::fromJson(f.readAll()).array();
    // Sent over the last hour, oldest first.
    qint64 time = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    int index = 0;
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        fakemsg::DownMessage m;
        m.from = o.value(QLatin1String("from")).toString().toStdString();
        // A group's message names the group; it waits for each member named in "to".
        m.groupId = o.value(QLatin1String("group")).toString().toStdString();
        m.type = m.groupId.empty() ? 1 : 3;
        if (!seedBody(o, m))
            continue;
        time += 60 * 1000;
        m.dataTime = time;
        // The same id every run: an app home that already holds a seeded message drops it again.
        m.msgId = "seed-" + std::to_string(++index);
        relay_->keep(o.value(QLatin1String("to")).toString(), m);
    }
}

void Sandbox::stop()
{
    relay_.reset();
    for (auto& s : servers_) {
        if (s)
            s->stop();
        s.reset();
    }
}

QString Sandbox::baseUrl(Host host) const
{
    const auto& s = servers_[int(host)];
    return s ? s->baseUrl() : QString();
}

QString Sandbox::smsCode(const QString& phone) const
{
    std::lock_guard lock(mutex_);
    auto it = pending_.find(phone);
    return it == pending_.end() ? QString() : it->second.code;
}

bool Sandbox::isRegistered(const QString& phone) const
{
    std::lock_guard lock(mutex_);
    return accounts_.count(phone) > 0;
}

StubReply Sandbox::handle(Host host, const LoggedRequest& r)
{
    const bool api = host == Host::MainApi && isApiPath(r.path) && r.hasQueryItem("mod");
    // Bodies are not logged: they carry passwords.
    log(QStringLiteral("%1 %2 %3%4")
            .arg(QString::fromLatin1(hostDir(host)), printable(r.method), printable(r.path),
                 api ? QStringLiteral(" %1/%2").arg(printable(r.module()), printable(r.action())) : QString()));
    if (host == Host::Navigation && r.method == QLatin1String("POST") && r.path == QLatin1String("/")) {
        // A log upload: only its size is noted (it carries the user's token).
        qint64 size = r.body.size();
        if (const auto* part = r.part(QStringLiteral("fileLog")))
            size = part->content.size();
        log(QStringLiteral("  log upload of %1 bytes").arg(size));
        return StubReply::raw("ok", "text/plain; charset=utf-8");
    }
    if (api)
        if (auto refused = refusedAsOther(r))
            return *refused;
    if (api && r.module() == QLatin1String("Question") && r.action() == QLatin1String("doReplyjk"))
        return replyEcho(r);
    if (api && r.module() == QLatin1String("Zhuanti") && r.action() == QLatin1String("getfriendlistjk"))
        return friendList(r);
    if (api && r.module() == QLatin1String("Zhuanti") && r.action() == QLatin1String("deleteFriendjk"))
        return deleteFriend(r);
    if (api && r.module() == QLatin1String("Profile") && r.action() == QLatin1String("homepagejk"))
        return homePage(r);
    if (api && r.module() == QLatin1String("Public") && r.action() == QLatin1String("dofollowjk")
        && field(r, "taid").toLongLong() > 10000000)
        return toggleFollow(r);
    if (api && r.module() == QLatin1String("Public") && r.action() == QLatin1String("dofollowjk")
        && companyIds().contains(field(r, "taid")))
        return toggleCompanyFollow(r);
    if (api && r.module() == QLatin1String("Profile") && r.action() == QLatin1String("companyjk"))
        return companyReply(r, false);
    if (api && r.module() == QLatin1String("Zhuanti") && r.action() == QLatin1String("companyFriendjk"))
        return companyReply(r, true);
    if (api && r.module() == QLatin1String("Zhuanti") && r.action() == QLatin1String("getDirectoryjk"))
        return directory(r);
    if (api && r.module() == QLatin1String("Profile") && r.action() == QLatin1String("index"))
        return profilePage(r);
    if (api && r.module() == QLatin1String("Public")
        && (r.action() == QLatin1String("myFollowingjk") || r.action() == QLatin1String("myFollowerjk")
            || r.action() == QLatin1String("myNewFollowerjk")))
        return followList(r);
    if (api && r.module() == QLatin1String("Zhuanti")) {
        bool handled = false;
        StubReply reply = friendAction(r.action(), r, &handled);
        if (handled)
            return reply;
    }
    if (host == Host::Price && r.path.startsWith(QLatin1String("/index.php/Jk/"))) {
        bool handled = false;
        StubReply reply = priceAction(r.path.mid(14), r, &handled);
        if (handled)
            return reply;
    }
    if (host == Host::Navigation && r.path == QLatin1String("/navi.xml"))
        return navigation(r);
    if (api) {
        bool handled = false;
        StubReply reply = mineAction(r.module(), r.action(), r, &handled);
        if (handled)
            return reply;
    }
    if (api && r.module() == QLatin1String("Public")) {
        bool handled = false;
        StubReply reply = publicAction(r.action(), r, &handled);
        if (handled)
            return reply;
    }
    if (api && r.module() == QLatin1String("News")) {
        bool handled = false;
        StubReply reply = newsAction(r.action(), r, &handled);
        if (handled)
            return reply;
    }
    if (api && r.module() == QLatin1String("Zhuanti")) {
        bool handled = false;
        StubReply reply = zhuantiAction(r.action(), r, &handled);
        if (handled)
            return withKeptAnswers(std::move(reply));
    }
    if (host == Host::Upload && r.method == QLatin1String("POST"))
        return upload(r);
    if (host == Host::Upload)
        if (auto stored = uploaded(r))
            return *stored;
    if (api && r.module() == QLatin1String("Question")) {
        if (r.action() == QLatin1String("addQuestionjk"))
            return askQuestion(r);
        if (r.action() == QLatin1String("addCommentjk"))
            return keepAnswer(r);
        const QString created = field(r, "created");
        if (r.action() == QLatin1String("questionListjk") && field(r, "type") == QLatin1String("new") &&
            (created.isEmpty() || created == QLatin1String("0")))
            return withKeptAnswers(withAskedQuestions(fixture(host, r)));
        if (r.action() == QLatin1String("myAskjk") && (created.isEmpty() || created == QLatin1String("0")))
            return withKeptAnswers(withOwnQuestions(r, fixture(host, r)));
        if (r.action() == QLatin1String("collectjk") && !field(r, "uid").isEmpty()
            && !field(r, "question_id").isEmpty())
            return toggleQuestionFavourite(r);
        if (r.action() == QLatin1String("questiondetailjk")) {
            auto detail = askedQuestionDetail(r);
            return withQuestionFavourite(r, withKeptAnswers(detail ? *detail : fixture(host, r)));
        }
    }
    if (api && r.module() == QLatin1String("Question") && r.action() == QLatin1String("mobileUplodejk"))
        return uploadTokenReply(r);
    if (api && r.module() == QLatin1String("Seeds") && r.action() == QLatin1String("addGroupjk")) {
        // A new product class: the fixture's record under the name asked for, a fresh id.
        QJsonObject reply = fixtureObject(QStringLiteral("main/Seeds/addGroupjk.json")).value_or(QJsonObject());
        QJsonObject pf = reply.value(QLatin1String("pf")).toObject();
        pf.insert(QStringLiteral("pfname"), field(r, "name"));
        pf.insert(QStringLiteral("pfid"), QString::number(pf.value(QLatin1String("pfid")).toString().toInt() + ++newGroups_));
        reply.insert(QStringLiteral("pf"), pf);
        return jsonReply(reply);
    }
    if (api && r.module() == QLatin1String("Seeds")) {
        bool handled = false;
        StubReply reply = productAction(r, &handled);
        if (handled)
            return reply;
    }
    if (api && r.module() == QLatin1String("Zhuanti") && r.action() == QLatin1String("searchCompanyjk")) {
        // Companies whose name holds the text asked for.
        const QString name = field(r, "name");
        const QJsonObject all = fixtureObject(QStringLiteral("main/Zhuanti/searchCompanyjk.json")).value_or(QJsonObject());
        QJsonArray found;
        for (const QJsonValue& v : all.value(QLatin1String("listinfo")).toArray())
            if (!name.isEmpty() && v.toObject().value(QLatin1String("uname")).toString().contains(name))
                found.append(v);
        return jsonReply(QJsonObject{{"message", "ok"}, {"listinfo", found}});
    }
    if (api && r.module() == QLatin1String("Seeds") && r.action() == QLatin1String("seedListjk")
        && r.queryValue(QStringLiteral("limit")) == QLatin1String("0")) {
        // The count of a choice: fewer varieties the more options are chosen.
        const QJsonObject all = fixtureObject(QStringLiteral("main/Seeds/seedListjk.0.json")).value_or(QJsonObject());
        const qsizetype chosen = r.json.toObject().value(QLatin1String("list")).toArray().size();
        const qint64 count = std::max<qint64>(1, pf::json::integer(all, "count") - 5 * chosen);
        return jsonReply(QJsonObject{{"count", QString::number(count)}});
    }
    if (api && r.module() == QLatin1String("Photo")) {
        if (r.action() == QLatin1String("bhcollectjk"))
            return toggleCollected(r);
        if (r.action() == QLatin1String("detailjk"))
            return detailWithCollected(r);
    }
    if (api && (r.module() == QLatin1String("Question") || r.module() == QLatin1String("Zhuanti")))
        return withKeptAnswers(fixture(host, r));
    return fixture(host, r);
}

namespace {

// The requests that read or change a user's own data, and the field naming that user
// (none: the token alone names the user). Pages anyone may read ("anonymous") need the
// token only when they name a user, whose state they then show.
struct OwnData {
    const char* module;
    const char* action;
    const char* userField;
    bool anonymous;
};
constexpr OwnData kOwnData[] = {
    {"Profile", "userInfojk", "uid", false},
    {"Public", "changeUnamejk", "uid", false},
    {"Public", "changeAvatarjk", "uid", false},
    {"Public", "changeSexjk", "uid", false},
    {"Public", "changeIntrojk", "uid", false},
    {"Public", "changePasswordjk", "uid", false},
    {"Public", "avatarUplodejk", nullptr, false},
    {"Question", "mobileUplodejk", nullptr, false},
    {"Public", "loginFocusjk", "uid", false},
    {"Public", "dofollowjk", "myid", false},
    {"Public", "myFollowingjk", "uid", false},
    {"Public", "myFollowerjk", "uid", false},
    {"Public", "myNewFollowerjk", "uid", false},
    {"Zhuanti", "getfriendlistjk", nullptr, false},
    {"Zhuanti", "companyFriendjk", nullptr, false},
    {"Zhuanti", "deleteFriendjk", "uid", false},
    {"Zhuanti", "sendRequestjk", "uid", false},
    {"Zhuanti", "myVerifyListjk", "uid", false},
    {"Zhuanti", "addFriedndjk", "myid", false},
    {"Zhuanti", "getDirectoryjk", "uid", false},
    {"Zhuanti", "searchFriedndjk", "uid", false},
    {"Zhuanti", "feedbackjk", "uid", false},
    {"Zhuanti", "focusjk", "uid", false},
    {"Zhuanti", "myFocusjk", "uid", true},
    {"News", "likejk", "uid", false},
    {"News", "collectjk", "uid", false},
    {"News", "addCommentjk", "uid", false},
    {"Question", "addQuestionjk", "uid", false},
    {"Question", "addCommentjk", "uid", false},
    {"Question", "doReplyjk", "uid", false},
    {"Question", "collectjk", "uid", false},
    {"Photo", "bhcollectjk", "uid", false},
    {"Seeds", "addNewProductjk", "uid", false},
    {"News", "newsdetailjk", "uid", true},
    {"Question", "questiondetailjk", "uid", true},
    {"Photo", "detailjk", "uid", true},
    {"Profile", "homepagejk", "uid", true},
    {"Profile", "companyjk", "uid", true},
    {"Zhuanti", "subscribejk", "uid", true},
    {"Zhuanti", "tagdetailjk", "uid", true},
};

}  // namespace

std::optional<StubReply> Sandbox::refusedAsOther(const LoggedRequest& r) const
{
    const OwnData* own = nullptr;
    for (const OwnData& d : kOwnData)
        if (r.module() == QLatin1String(d.module) && r.action() == QLatin1String(d.action))
            own = &d;
    if (!own)
        return std::nullopt;
    const QString named = own->userField ? field(r, own->userField) : QString();
    if (own->anonymous && (named.isEmpty() || named == QLatin1String("0")))
        return std::nullopt;
    std::optional<QString> user;
    {
        std::lock_guard lock(mutex_);
        user = userOfApiToken(r.queryValue(QStringLiteral("token")));
    }
    if (!user) {
        log(QStringLiteral("  refused: no valid token"));
        return StubReply::json(QJsonObject{{"message", "error"}}, 401);
    }
    if (own->userField && named != *user) {
        log(QStringLiteral("  refused: the token is not that user's"));
        return StubReply::json(QJsonObject{{"message", "error"}}, 403);
    }
    return std::nullopt;
}

// A merchant's uploaded products are kept for the run: each heads its class's first page
// ("groupSeedsListjk", "查看所有") and counts in the class ("gpListjk") and in the
// company's group ("companySeedsListjk").
StubReply Sandbox::productAction(const LoggedRequest& r, bool* handled)
{
    *handled = true;
    const QString action = r.action();
    if (action == QLatin1String("addNewProductjk")) {
        const QString uid = field(r, "uid"), name = field(r, "name").trimmed(), gid = field(r, "pfid");
        const QString image = field(r, "image");
        std::lock_guard lock(mutex_);
        const Account* merchant = accountOfUid(uid);
        if (!merchant || merchant->role != QStringLiteral("商家") || name.isEmpty() || name.size() > 100 || gid.isEmpty()
            || gid.size() > 20 || !image.startsWith(baseUrl(Host::Upload)) || image.size() > 500
            || field(r, "jianjie").size() > 2000 || products_.size() >= 1000)
            return message("error");
        products_.insert(products_.begin(), UploadedProduct{uid, gid,
                                                            QJsonObject{{"id", QString::number(nextProductId_++)},
                                                                        {"title", name},
                                                                        {"image", image},
                                                                        {"imageraw", image},
                                                                        {"detail", field(r, "jianjie")},
                                                                        {"past", false}}});
        return fixture(Host::MainApi, r);
    }
    const bool classes = action == QLatin1String("gpListjk");
    const bool group = action == QLatin1String("groupSeedsListjk");
    const bool company = action == QLatin1String("companySeedsListjk");
    if (!classes && !group && !company) {
        *handled = false;
        return {};
    }
    StubReply base = fixture(Host::MainApi, r);
    const std::optional<QJsonValue> parsed = pf::json::parse(base.body);
    if (!parsed || !parsed->isObject())
        return base;
    QJsonObject o = parsed->toObject();
    std::lock_guard lock(mutex_);
    auto kept = [this](const QString& uid, const QString& gid) {
        QJsonArray rows;
        for (const UploadedProduct& p : products_)
            if (p.gid == gid && (uid.isEmpty() || p.uid == uid))
                rows.append(p.row);
        return rows;
    };
    auto plus = [](const QJsonValue& count, qsizetype more) {
        return QString::number(count.toVariant().toLongLong() + more);
    };
    if (classes) {
        QJsonArray list = o.value(QLatin1String("pfenlei")).toArray();
        for (QJsonValueRef v : list) {
            QJsonObject c = v.toObject();
            const qsizetype more = kept(field(r, "uid"), c.value(QLatin1String("pfid")).toString()).size();
            c.insert(QStringLiteral("imageCount"), plus(c.value(QLatin1String("imageCount")), more));
            v = c;
        }
        o.insert(QStringLiteral("pfenlei"), list);
    } else if (group) {
        const QString lid = field(r, "lid");
        if (!lid.isEmpty() && lid != QLatin1String("0"))
            return base;
        QJsonArray list = kept({}, field(r, "gid"));
        for (const QJsonValue& v : o.value(QLatin1String("list")).toArray())
            list.append(v);
        o.insert(QStringLiteral("list"), list);
    } else {
        QJsonArray groups = o.value(QLatin1String("group")).toArray();
        for (QJsonValueRef v : groups) {
            QJsonObject g = v.toObject();
            const QJsonArray own = kept(field(r, "cid"), g.value(QLatin1String("gid")).toString());
            QJsonArray list = own;
            for (const QJsonValue& p : g.value(QLatin1String("list")).toArray())
                list.append(p);
            g.insert(QStringLiteral("list"), list);
            g.insert(QStringLiteral("num"), plus(g.value(QLatin1String("num")), own.size()));
            v = g;
        }
        o.insert(QStringLiteral("group"), groups);
    }
    return StubReply::raw(QJsonDocument(o).toJson(QJsonDocument::Compact), base.contentType);
}

StubReply Sandbox::keepAnswer(const LoggedRequest& r)
{
    const QString id = field(r, "question_id");
    const QString content = field(r, "content");
    if (id.isEmpty() || !safeComponent(id) || content.isEmpty() || content.size() > 2000)
        return message("error");
    const QString uid = field(r, "uid");
    QJsonObject reply = fixtureObject(QStringLiteral("main/Question/addCommentjk.json")).value_or(QJsonObject());
    std::lock_guard lock(mutex_);
    QString name = QStringLiteral("我");
    for (const auto& [phone, account] : accounts_)
        if (account.uid == uid && !account.name.isEmpty())
            name = account.name;
    const QJsonObject answer{{"answer_id", QString::number(nextCommentId_++)},
                             {"answerer_id", uid},
                             {"answerer_name", name},
                             {"answerer_image", ""},
                             {"vote_count", "0"},
                             {"answer_content", content},
                             {"answer_time", QString::number(QDateTime::currentSecsSinceEpoch())},
                             {"isvote", false},
                             {"isadopt", false},
                             {"replay_count", "0"}};
    answers_[id].prepend(answer);
    log(QStringLiteral("  answer to question %1 kept").arg(id));
    return jsonReply(reply);
}

StubReply Sandbox::withKeptAnswers(StubReply reply) const
{
    std::lock_guard lock(mutex_);
    if (answers_.empty())
        return reply;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    if (!doc.isObject())
        return reply;
    QJsonObject o = doc.object();
    // A question's detail lists them first and counts them.
    QJsonObject meta = o.value(QLatin1String("meta")).toObject();
    if (o.contains(QLatin1String("answer"))) {
        const auto kept = answers_.find(meta.value(QLatin1String("question_id")).toString());
        if (kept != answers_.end()) {
            QJsonArray all = kept->second;
            for (const QJsonValue& v : o.value(QLatin1String("answer")).toArray())
                all.append(v);
            o[QStringLiteral("answer")] = all;
            meta[QStringLiteral("answer_count")] = QString::number(all.size());
            o[QStringLiteral("meta")] = meta;
        }
    }
    // The feeds' rows count them.
    for (auto list = o.begin(); list != o.end(); ++list) {
        if (!list.value().isArray())
            continue;
        QJsonArray rows = list.value().toArray();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QJsonObject row = rows.at(i).toObject();
            const auto kept = answers_.find(row.value(QLatin1String("question_id")).toString());
            if (kept == answers_.end() || !row.contains(QLatin1String("answer_number")))
                continue;
            const int before = row.value(QLatin1String("answer_number")).toString().toInt();
            row[QStringLiteral("answer_number")] = QString::number(before + kept->second.size());
            rows[i] = row;
        }
        list.value() = rows;
    }
    reply.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return reply;
}

std::optional<StubReply> Sandbox::searchOwn(const LoggedRequest& r) const
{
    const bool questions = r.action() == QLatin1String("searchQuestionjk");
    if (!questions && r.action() != QLatin1String("searchNewsjk"))
        return std::nullopt;
    const auto fixed = fixtureObject(QStringLiteral("main/Zhuanti/%1.json").arg(r.action()));
    if (fixed && hasMatchingVariant(*fixed, r))
        return std::nullopt;  // a page written for these words
    const QStringList words = field(r, "search").split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const QString time = field(r, "time");
    const bool firstPage = time.isEmpty() || time == QLatin1String("0");
    auto matches = [&words](const QString& text) {
        for (const QString& w : words)
            if (!text.contains(w, Qt::CaseInsensitive))
                return false;
        return !words.isEmpty();
    };
    // The sandbox's own questions or news, once each, newest first.
    QJsonArray candidates;
    const char* idKey = questions ? "question_id" : "nid";
    const char* titleKey = questions ? "question_title" : "title";
    if (questions) {
        {
            std::lock_guard lock(mutex_);
            for (const Asked& a : asked_)
                candidates.append(a.row);
        }
        for (const auto& [file, key] : {std::pair{"main/Question/questionListjk.json", "timeQA"},
                                        std::pair{"main/Question/questionTagjk.json", "timeline"},
                                        std::pair{"main/Zhuanti/searchQuestionjk.json", "list"}})
            for (const QJsonValue& v : rowsOf(fixtureObject(QString::fromLatin1(file)), key))
                candidates.append(v);
    } else {
        for (const QJsonValue& v : rowsOf(fixtureObject(QStringLiteral("main/News/newsjk.json")), "timeline")) {
            const QJsonObject n = v.toObject();
            candidates.append(QJsonObject{{"nid", n.value(QLatin1String("news_id"))},
                                          {"title", n.value(QLatin1String("news_title"))},
                                          {"image", n.value(QLatin1String("image"))},
                                          {"from", n.value(QLatin1String("from"))},
                                          {"created", n.value(QLatin1String("created"))}});
        }
        for (const QJsonValue& v : rowsOf(fixed, "list"))
            candidates.append(v);
    }
    std::set<QString> seen;
    std::vector<QJsonObject> found;
    for (const QJsonValue& v : candidates) {
        const QJsonObject row = v.toObject();
        const QString id = row.value(QLatin1String(idKey)).toString();
        if (id.isEmpty() || !seen.insert(id).second || !firstPage)
            continue;
        if (matches(row.value(QLatin1String(titleKey)).toString()))
            found.push_back(row);
    }
    std::stable_sort(found.begin(), found.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QLatin1String("created")).toString().toLongLong() >
               b.value(QLatin1String("created")).toString().toLongLong();
    });
    QJsonArray list;
    for (const QJsonObject& row : found)
        list.append(row);
    if (questions)
        return jsonReply(QJsonObject{{"list", list}, {"time", "0"}, {"hasmore", false}});
    return jsonReply(QJsonObject{{"message", "ok"}, {"time", "0"}, {"list", list}, {"hasmore", 0}});
}

StubReply Sandbox::navigation(const LoggedRequest& r)
{
    const QString token = QUrlQuery(QString::fromUtf8(r.body)).queryItemValue(QStringLiteral("token"),
                                                                             QUrl::FullyDecoded);
    if (!userOfMessagingToken(token)) {
        log(QStringLiteral("  navigation refused: token not issued here"));
        return StubReply::raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?><navi><code>403</code></navi>",
                              "text/xml; charset=utf-8", 401);
    }
    StubReply reply = fixture(Host::Navigation, r);
    reply.body.replace("{{messaging}}", QStringLiteral("127.0.0.1:%1").arg(messagingPort()).toUtf8());
    // The engine's upload server as "host:port".
    const QUrl upload(baseUrl(Host::Upload));
    // (The fixture reader may already have put the full address there: the engine wants
    // no scheme.)
    const QByteArray hostPort = QStringLiteral("%1:%2").arg(upload.host()).arg(upload.port()).toUtf8();
    reply.body.replace("{{upload}}", hostPort);
    reply.body.replace("<uploadServer>" + baseUrl(Host::Upload).toUtf8() + "</uploadServer>",
                       "<uploadServer>" + hostPort + "</uploadServer>");
    return reply;
}

namespace {
// An upload key becomes one stored name: an optional leading "/" dropped, then one
// safe path component.
std::optional<QString> uploadName(QString key)
{
    if (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    if (!safeComponent(key))
        return std::nullopt;
    return key;
}
} // namespace

StubReply Sandbox::uploadTokenReply(const LoggedRequest& r)
{
    std::optional<std::pair<QString, qint64>> token;
    {
        std::lock_guard lock(mutex_);
        if (const auto user = userOfApiToken(r.queryValue(QStringLiteral("token"))))
            token = uploadTokenOfLocked(*user);
    }
    if (!token)
        return message("error");
    QString domain = baseUrl(Host::Upload);
    if (domain.endsWith(QLatin1Char('/')))
        domain.chop(1);
    return jsonReply(QJsonObject{{"message", "ok"}, {"uptoken", token->first}, {"bucketDomain", domain}});
}

StubReply Sandbox::upload(const LoggedRequest& r)
{
    const auto* token = r.part(QStringLiteral("token"));
    const auto* key = r.part(QStringLiteral("key"));
    const auto* file = r.part(QStringLiteral("file"));
    std::unique_lock lock(mutex_);
    const qint64 now = pf::Clock::shared().currentMSecsSinceEpoch();
    const auto issued = token ? uploadTokens_.find(QString::fromUtf8(token->content)) : uploadTokens_.end();
    if (issued == uploadTokens_.end() || issued->second.expiresMs <= now) {
        lock.unlock();
        log(QStringLiteral("  upload refused: bad token"));
        return StubReply::json(QJsonObject{{"error", "bad token"}}, 401, "application/json");
    }
    const QString owner = issued->second.uid;
    const QString keyText = key ? QString::fromUtf8(key->content) : QString();
    const auto name = uploadName(keyText);
    if (!name || !file || file->content.isEmpty() || file->content.size() > kMaxUploadBytes) {
        lock.unlock();
        log(QStringLiteral("  upload refused: key %1").arg(printable(keyText)));
        return StubReply::json(QJsonObject{{"error", "bad key or file"}}, 400, "application/json");
    }
    auto it = uploads_.find(*name);
    if (it != uploads_.end() && it->second.owner != owner) {
        lock.unlock();
        log(QStringLiteral("  upload refused: %1 belongs to another user").arg(*name));
        return StubReply::json(QJsonObject{{"error", "key taken"}}, 403, "application/json");
    }
    const qint64 before = it == uploads_.end() ? 0 : it->second.size;
    qint64 owned = 0;
    for (const auto& [k, stored] : uploads_)
        if (stored.owner == owner)
            owned += stored.size;
    if (owned - before + file->content.size() > limits_.uploadQuotaBytes)
        return StubReply::json(QJsonObject{{"error", "quota exceeded"}}, 507, "application/json");
    if (uploadBytes_ - before + file->content.size() > kUploadStoreBytes)
        return StubReply::json(QJsonObject{{"error", "store full"}}, 507, "application/json");
    QSaveFile out(uploadDir_->filePath(*name));
    if (!uploadDir_->isValid() || !out.open(QIODevice::WriteOnly) || out.write(file->content) != file->content.size() ||
        !out.commit())
        return StubReply::json(QJsonObject{{"error", "cannot store"}}, 500, "application/json");
    uploadBytes_ += file->content.size() - before;
    uploads_[*name] = Stored{owner, file->content.size()};
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(file->content, QCryptographicHash::Sha1).toHex());
    log(QStringLiteral("  stored %1 (%2 bytes)").arg(*name).arg(file->content.size()));
    // "name": the stored name the messaging server gives a download address for.
    return StubReply::json(QJsonObject{{"key", keyText}, {"hash", hash}, {"name", *name}}, 200, "application/json");
}

std::optional<StubReply> Sandbox::uploaded(const LoggedRequest& r) const
{
    const QStringList segments = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() != 1)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!uploads_.count(segments[0]))
        return std::nullopt;
    QFile f(uploadDir_->filePath(segments[0]));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = f.readAll();
    return StubReply::raw(data, pictureType(data));
}

void Sandbox::loadWatches()
{
    if (watchesLoaded_)
        return;
    watchesLoaded_ = true;
    const QJsonObject seed = fixtureObject(QStringLiteral("price/index.php/Jk/myCollectionjk.json")).value_or(QJsonObject());
    for (const QJsonValue& row : seed.value(QLatin1String("list")).toArray())
        for (const QJsonValue& w : row.toObject().value(QLatin1String("grouplist")).toArray())
            watches_.push_back(w.toObject());
}

StubReply Sandbox::priceAction(const QString& action, const LoggedRequest& r, bool* handled)
{
    *handled = true;
    std::unique_lock lock(mutex_);
    loadWatches();
    auto grouped = [this](const char* key) {
        QJsonArray rows;
        QStringList order;
        std::map<QString, QJsonArray> groups;
        for (const QJsonObject& w : watches_) {
            const QString k = w.value(QLatin1String(key)).toString();
            if (!groups.count(k))
                order << k;
            groups[k].append(w);
        }
        for (const QString& k : order)
            rows.append(QJsonObject{{QLatin1String(key), k}, {"grouplist", groups[k]}});
        return jsonReply(QJsonObject{{"list", rows}});
    };
    auto find = [this](const QString& mid, const QString& cid) {
        return std::find_if(watches_.begin(), watches_.end(), [&](const QJsonObject& w) {
            return w.value(QLatin1String("mid")).toString() == mid && w.value(QLatin1String("id")).toString() == cid;
        });
    };
    if (action == QLatin1String("myCollectionjk"))
        return grouped("cropname");
    if (action == QLatin1String("marketCollectionjk"))
        return grouped("market");
    if (action == QLatin1String("addCollectionjk")) {
        const QString mid = field(r, "mid"), cid = field(r, "cid");
        if (mid.isEmpty() || cid.isEmpty())
            return message("error");
        if (find(mid, cid) == watches_.end()) {
            // The crop's price as the market's crop list gives it.
            QJsonObject crop;
            const QJsonObject crops = fixtureObject(QStringLiteral("price/index.php/Jk/marketZwjk.json")).value_or(QJsonObject());
            for (const QJsonValue& v : crops.value(QLatin1String("list")).toArray())
                if (v.toObject().value(QLatin1String("cid")).toString() == cid)
                    crop = v.toObject();
            watches_.push_back(QJsonObject{{"cropname", field(r, "cropname")},
                                           {"id", cid},
                                           {"price", crop.value(QLatin1String("price")).toString(QStringLiteral("2.00"))},
                                           {"market", field(r, "market")},
                                           {"mid", mid},
                                           {"isdrop", crop.value(QLatin1String("isdrop")).toBool()}});
        }
        return message("ok");
    }
    if (action == QLatin1String("deleteCollectionjk")) {
        auto it = find(r.queryValue(QStringLiteral("mid")), r.queryValue(QStringLiteral("cid")));
        if (it == watches_.end())
            return message("error");
        watches_.erase(it);
        return message("ok");
    }
    if (action == QLatin1String("priceListjk")) {
        // The crop's price at that market as its tile shows it, else the market's crop list's.
        QJsonObject shown;
        if (auto it = find(field(r, "mid"), field(r, "zid")); it != watches_.end())
            shown = *it;
        lock.unlock();
        if (shown.isEmpty()) {
            const QJsonObject crops =
                fixtureObject(QStringLiteral("price/index.php/Jk/marketZwjk.json")).value_or(QJsonObject());
            for (const QJsonValue& v : crops.value(QLatin1String("list")).toArray())
                if (v.toObject().value(QLatin1String("cid")).toString() == field(r, "zid"))
                    shown = v.toObject();
        }
        QJsonArray all = fixtureObject(QStringLiteral("price/index.php/Jk/priceListjk.json"))
                             .value_or(QJsonObject())
                             .value(QLatin1String("list"))
                             .toArray();
        const double price = shown.value(QLatin1String("price")).toString().toDouble();
        const double last = all.isEmpty() ? 0 : all.last().toObject().value(QLatin1String("price")).toString().toDouble();
        if (price > 0 && last > 0) {
            // The fixture's curve scaled to end at that price, turned over when its last
            // step goes the other way than the tile's arrow.
            std::vector<double> days;
            for (const QJsonValue& v : all)
                days.push_back(v.toObject().value(QLatin1String("price")).toString().toDouble() * price / last);
            const bool drops = shown.value(QLatin1String("isdrop")).toBool();
            if (days.size() > 1 && (days[days.size() - 2] < price) == drops)
                for (double& d : days)
                    d = 2 * price - d;
            for (qsizetype i = 0; i < all.size(); ++i) {
                QJsonObject day = all[i].toObject();
                day[QStringLiteral("price")] = QString::number(std::max(0.01, days[size_t(i)]), 'f', 2);
                all[i] = day;
            }
        }
        const int days = std::clamp(r.queryValue(QStringLiteral("type")).toInt(), 1, int(std::max<qsizetype>(1, all.size())));
        const qint64 today = QDateTime(QDate::currentDate(), QTime(0, 0)).toSecsSinceEpoch();
        QJsonArray list;
        for (int i = 0; i < days && i < all.size(); ++i) {
            QJsonObject day = all[all.size() - days + i].toObject();
            day[QStringLiteral("data")] = QString::number(today - qint64(days - 1 - i) * 86400);
            list.append(day);
        }
        return jsonReply(QJsonObject{{"list", list}});
    }
    *handled = false;
    return {};
}

namespace {
constexpr long long kHourMs = 3600000;
} // namespace

Sandbox::Account* Sandbox::accountOfUid(const QString& uid)
{
    for (auto& [phone, a] : accounts_)
        if (!uid.isEmpty() && a.uid == uid)
            return &a;
    return nullptr;
}

StubReply Sandbox::mineAction(const QString& module, const QString& action, const LoggedRequest& r, bool* handled)
{
    *handled = true;
    const QString uid = field(r, "uid");
    if (module == QLatin1String("Public") && action == QLatin1String("avatarUplodejk"))
        return uploadTokenReply(r);
    if (module == QLatin1String("Zhuanti") && action == QLatin1String("feedbackjk")) {
        const QString feed = field(r, "feed");
        if (feed.isEmpty() || feed.size() > 2000)
            return message("error");
        log(QStringLiteral("  feedback from uid %1: %2").arg(printable(uid), printable(feed.left(200))));
        return message("ok");
    }
    std::unique_lock lock(mutex_);
    if (module == QLatin1String("Profile") && action == QLatin1String("userInfojk")) {
        Account* a = accountOfUid(uid);
        if (!a)
            return message("error");
        QJsonObject reply = fixtureObject(QStringLiteral("main/Profile/userInfojk.json")).value_or(QJsonObject());
        QJsonObject info = reply.value(QLatin1String("myinfo")).toObject();
        const bool merchant = a->role == QStringLiteral("商家");
        info[QStringLiteral("id")] = a->uid;
        info[QStringLiteral("name")] = a->name;
        info[QStringLiteral("role")] = a->role;
        info[QStringLiteral("tel")] = a->phone;
        info[QStringLiteral("qianming")] = a->qianming;
        const QString avatar = avatarOf(*a);
        info[QStringLiteral("image")] = avatar.isEmpty() ? info.value(QLatin1String("image")).toString() : avatar;
        // Level and points as the user's home page shows them.
        const QJsonObject page = fixtureObject(QStringLiteral("main/Profile/homepagejk.json"))
                                     .value_or(QJsonObject())
                                     .value(a->uid)
                                     .toObject();
        for (const char* key : {"vNum", "points"})
            if (page.contains(QLatin1String(key)))
                info[QLatin1String(key)] = page.value(QLatin1String(key));
        if (!a->sex.isEmpty())
            info[QStringLiteral("sex")] = a->sex;
        if (merchant)
            info[QStringLiteral("Renzheng")] = QStringLiteral("企业认证");
        info[QStringLiteral("dingyue_count")] = QString::number(followedTopics(a->uid).size());
        reply[QStringLiteral("myinfo")] = info;
        lock.unlock();
        StubReply out = jsonReply(reply);
        out.body.replace("{{upload}}", baseUrl(Host::Upload).toUtf8());
        return out;
    }
    if (module != QLatin1String("Public")) {
        *handled = false;
        return {};
    }
    Account* a = accountOfUid(uid);
    auto changed = [this](const char* what, const QString& uid) {
        saveAccounts();
        log(QStringLiteral("  %1 of uid %2 changed").arg(QString::fromLatin1(what), uid));
    };
    if (action == QLatin1String("changeUnamejk")) {
        const QString name = field(r, "uname").trimmed();
        if (!a || name.isEmpty() || name.size() > 30)
            return message("error");
        a->name = name;
        changed("name", uid);
        return jsonReply(QJsonObject{{"message", "ok"}, {"useinfo", QJsonObject{{"uid", uid}, {"uname", name}}}});
    }
    if (action == QLatin1String("changeAvatarjk")) {
        const QString image = field(r, "image");
        // Only pictures of this sandbox's store become avatars.
        if (!a || !image.startsWith(baseUrl(Host::Upload)) || image.size() > 500)
            return message("error");
        a->image = image;
        changed("avatar", uid);
        return jsonReply(QJsonObject{{"message", "ok"}, {"useinfo", QJsonObject{{"uid", uid}, {"image", image}}}});
    }
    if (action == QLatin1String("changeSexjk")) {
        const QString sex = field(r, "sex");
        if (!a || !QStringList{QStringLiteral("保密"), QStringLiteral("男"), QStringLiteral("女")}.contains(sex))
            return message("error");
        a->sex = sex;
        changed("sex", uid);
        return message("ok");
    }
    if (action == QLatin1String("changeIntrojk")) {
        const QString sign = field(r, "qianming");
        if (!a || sign.size() > 200)
            return message("error");
        a->qianming = sign;
        changed("signature", uid);
        return message("ok");
    }
    if (action == QLatin1String("changePasswordjk")) {
        const QString newPassword = field(r, "newpwd");
        if (!a || !checkPassword(field(r, "oldpwd"), a->passwordHash) || newPassword.size() < 6 ||
            newPassword.size() > 15)
            return message("error");
        a->passwordHash = hashPassword(newPassword);
        revokeTokens(uid);
        changed("password", uid);
        return message("ok");
    }
    *handled = false;
    return {};
}

StubReply Sandbox::publicAction(const QString& action, const LoggedRequest& r, bool* handled)
{
    *handled = true;
    const QString phone = field(r, "phone");
    std::unique_lock lock(mutex_);
    if (action == QLatin1String("loginFocusjk")) {
        // A new user's subscriptions are the topics chosen at sign-up, found by name in
        // the catalogue (the sign-up list numbers its topics its own way).
        const QString uid = field(r, "uid");
        if (uid.isEmpty())
            return message("error");
        QSet<QString> names;
        for (const QJsonValue& t : r.json.toObject().value(QLatin1String("list")).toArray())
            names.insert(t.toObject().value(QLatin1String("tname")).toString());
        std::set<QString> chosen;
        const QJsonObject topics = fixtureObject(QStringLiteral("main/Zhuanti/subscribejk.json")).value_or(QJsonObject());
        for (const QJsonValue& c : topics.value(QLatin1String("items")).toArray())
            for (const QJsonValue& t : c.toObject().value(QLatin1String("items")).toArray())
                if (names.contains(t.toObject().value(QLatin1String("name")).toString()))
                    chosen.insert(pf::json::string(t.toObject(), "id"));
        followed_[uid] = std::move(chosen);
        return message("OK");
    }
    if (action == QLatin1String("sendSMSjk")) {
        const QString type = field(r, "type");
        const bool invite = type == QLatin1String("invite");
        if (!invite && phone.size() != 11)
            return message("error");
        const bool registered = accounts_.count(phone) > 0;
        if (type == QLatin1String("register") && registered)
            return message("registered");
        if (type == QLatin1String("find") && !registered)
            return message("noregister");
        if (!invite && type != QLatin1String("register") && type != QLatin1String("find"))
            return message("error");
        // Sends of every kind count against the phone's limit and the sandbox's rate.
        if (phone.isEmpty() || phone.size() > 20)
            return message("error");
        // (Invitations apart from codes: an invited person may ask for a code at once.)
        CodeGuard& guard = codeGuards_[invite ? QStringLiteral("invite:") + phone : phone];
        const long long now = pf::Clock::shared().nowMs();
        std::erase_if(guard.sends, [now](long long t) { return now - t >= kHourMs; });
        std::erase_if(smsSends_, [now](long long t) { return now - t >= 60000; });
        if ((!guard.sends.empty() && now - guard.sends.back() < kCodeSendGapMs) ||
            int(guard.sends.size()) >= kMaxCodeSendsPerHour || int(smsSends_.size()) >= kMaxSmsPerMinute)
            return message("toomany");
        guard.sends.push_back(now);
        smsSends_.push_back(now);
        if (invite) {
            // An invitation carries no code; only the number is noted.
            log(QStringLiteral("  invitation to %1").arg(printable(phone)));
            return message("OK");
        }
        const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(100000, 1000000));
        pending_[phone] = Pending{code, false};
        log(QStringLiteral("SMS code for %1 (%2): %3").arg(phone, type, code));
        return message("OK");
    }
    if (action == QLatin1String("isValidVerifyjk")) {
        auto it = pending_.find(phone);
        if (it == pending_.end() || it->second.code.isEmpty())
            return message("errorcode");
        // A new code does not start the count again: guesses are the phone's.
        CodeGuard& guard = codeGuards_[phone];
        const long long now = pf::Clock::shared().nowMs();
        if (guard.wrongGuesses > 0 && now - guard.firstWrongMs >= kGuessWindowMs)
            guard.wrongGuesses = 0;
        if (guard.wrongGuesses >= kMaxCodeGuesses) {
            pending_.erase(it);
            return message("errorcode");
        }
        if (it->second.code != field(r, "verifyCode")) {
            if (guard.wrongGuesses++ == 0)
                guard.firstWrongMs = now;
            if (guard.wrongGuesses >= kMaxCodeGuesses) {
                pending_.erase(it);
                log(QStringLiteral("SMS codes for %1 refused for an hour after %2 wrong guesses")
                        .arg(phone)
                        .arg(kMaxCodeGuesses));
            }
            return message("errorcode");
        }
        guard.wrongGuesses = 0;
        it->second.verified = true;
        return message("OK");
    }
    if (action == QLatin1String("savejk")) {
        auto it = pending_.find(phone);
        const QString password = field(r, "password");
        const QString name = field(r, "name");
        if (it == pending_.end() || !it->second.verified || accounts_.count(phone) || password.size() < 6 ||
            password.size() > 15 || name.isEmpty())
            return message("error");
        pending_.erase(it);
        Account a{QString::number(nextUid_++), phone, name, field(r, "role"), hashPassword(password), {}, {}, {}};
        accounts_[phone] = a;
        saveAccounts();
        log(QStringLiteral("registered %1 as uid %2").arg(phone, a.uid));
        return message("OK");
    }
    if (action == QLatin1String("dologinjk")) {
        auto it = accounts_.find(phone);
        if (it == accounts_.end())
            return message("unregistered");
        LoginAttempts& attempts = logins_[phone];
        const long long now = pf::Clock::shared().nowMs();
        if (now < attempts.pausedUntilMs)
            return message("toomany");
        if (!checkPassword(field(r, "password"), it->second.passwordHash)) {
            if (++attempts.failures >= kMaxLoginFailures) {
                attempts = LoginAttempts{0, now + kLoginPauseMs};
                log(QStringLiteral("logins of %1 paused after %2 wrong passwords").arg(phone).arg(kMaxLoginFailures));
            }
            return message("passworderror");
        }
        logins_.erase(phone);
        const Account a = it->second;
        // Both tokens are random per login and known only to this sandbox; they replace
        // the user's earlier ones.
        const QString yunToken = randomToken(), serviceToken = randomToken();
        const qint64 expires = pf::Clock::shared().currentMSecsSinceEpoch() + kTokenLifetimeMs;
        for (auto* tokens : {&messagingTokens_, &serviceTokens_})
            std::erase_if(*tokens, [&a](const auto& entry) { return entry.second.uid == a.uid; });
        messagingTokens_[yunToken] = Issued{a.uid, expires};
        serviceTokens_[serviceToken] = Issued{a.uid, expires};
        saveAccounts();
        lock.unlock();
        QJsonObject reply = fixtureObject(QStringLiteral("main/Public/dologinjk.json")).value_or(QJsonObject());
        reply[QStringLiteral("message")] = QStringLiteral("OK");
        reply[QStringLiteral("phone")] = a.phone;
        reply[QStringLiteral("uid")] = a.uid;
        reply[QStringLiteral("name")] = a.name;
        reply[QStringLiteral("role")] = a.role;
        reply[QStringLiteral("token")] = serviceToken;
        reply[QStringLiteral("yun_token")] = yunToken;
        reply[QStringLiteral("image")] = portraitOf(a.uid);
        reply.remove(QStringLiteral("password"));
        return jsonReply(reply);
    }
    if (action == QLatin1String("resetPasswordjk")) {
        auto it = accounts_.find(phone);
        auto p = pending_.find(phone);
        const QString pwd = field(r, "pwd");
        if (it == accounts_.end() || p == pending_.end() || !p->second.verified || pwd.size() < 6 || pwd.size() > 15)
            return message("error");
        pending_.erase(p);
        it->second.passwordHash = hashPassword(pwd);
        revokeTokens(it->second.uid);
        log(QStringLiteral("password of %1 reset, its tokens revoked").arg(phone));
        return message("ok");
    }
    *handled = false;
    return {};
}

StubReply Sandbox::newsAction(const QString& action, const LoggedRequest& r, bool* handled)
{
    *handled = true;
    const QString uid = field(r, "uid");
    if (action == QLatin1String("newsdetailjk")) {
        StubReply reply = fixture(Host::MainApi, r);
        QJsonObject o = QJsonDocument::fromJson(reply.body).object();
        QJsonObject meta = o.value(QLatin1String("meta")).toObject();
        if (meta.isEmpty())
            return reply;
        const QString id = r.queryValue(QStringLiteral("id"));
        if (meta.value(QLatin1String("news_id")).toString() == QLatin1String("0")) {
            // The sample article stands in for any other: it takes the title, source and
            // time of the row that opened it, as the feeds and lists show that row.
            const std::pair<const char*, const char*> lists[] = {{"main/News/newsjk.json", "timeline"},
                                                                 {"main/News/companyNewsjk.json", "timeline"},
                                                                 {"main/News/favoriteNewsjk.json", "list"}};
            bool found = false;
            for (const auto& [file, key] : lists) {
                for (const QJsonValue& v : rowsOf(fixtureObject(QString::fromLatin1(file)), key)) {
                    const QJsonObject row = v.toObject();
                    if (row.value(QLatin1String("news_id")).toString(row.value(QLatin1String("nid")).toString()) != id)
                        continue;
                    meta[QStringLiteral("news_title")] =
                        row.value(QLatin1String("news_title")).toString(row.value(QLatin1String("title")).toString());
                    meta[QStringLiteral("from")] = row.value(QLatin1String("from"));
                    meta[QStringLiteral("created")] = row.value(QLatin1String("created"));
                    found = true;
                    break;
                }
                if (found)
                    break;
            }
        }
        meta[QStringLiteral("news_id")] = id;
        std::lock_guard lock(mutex_);
        const ArticleState& a = articles_[id];
        const auto liked = a.liked.find(uid);
        if (liked != a.liked.end() && liked->second != meta.value(QLatin1String("islike")).toBool()) {
            const int votes = meta.value(QLatin1String("vote_number")).toString().toInt();
            meta[QStringLiteral("vote_number")] = QString::number(std::max(0, votes + (liked->second ? 1 : -1)));
            meta[QStringLiteral("islike")] = liked->second;
        }
        if (auto c = a.collected.find(uid); c != a.collected.end())
            meta[QStringLiteral("iscollect")] = c->second;
        QJsonArray comments = a.comments;
        for (const QJsonValue& v : o.value(QLatin1String("comment")).toArray())
            comments.append(v);
        meta[QStringLiteral("comment_number")] = QString::number(comments.size());
        o[QStringLiteral("meta")] = meta;
        o[QStringLiteral("comment")] = comments;
        return StubReply::raw(QJsonDocument(o).toJson(QJsonDocument::Compact), reply.contentType);
    }
    const QString newsId = field(r, "news_id");
    const bool like = action == QLatin1String("likejk");
    if (like || action == QLatin1String("collectjk")) {
        const char* key = like ? "islike" : "iscollect";
        if (newsId.isEmpty())
            return message("error");
        // The request carries the state the user sees; the answer is the other one.
        const bool on = !r.json.toObject().value(QLatin1String(key)).toBool();
        QJsonObject reply = fixtureObject(QStringLiteral("main/News/%1.json").arg(action)).value_or(QJsonObject());
        reply[QLatin1String(key)] = on;
        std::lock_guard lock(mutex_);
        (like ? articles_[newsId].liked : articles_[newsId].collected)[uid] = on;
        return jsonReply(reply);
    }
    if (action == QLatin1String("addCommentjk")) {
        const QString content = field(r, "content");
        if (newsId.isEmpty() || content.isEmpty() || content.size() > 2000)
            return message("error");
        QJsonObject comment = fixtureObject(QStringLiteral("main/News/addCommentjk.json")).value_or(QJsonObject());
        std::lock_guard lock(mutex_);
        for (const auto& [phone, account] : accounts_)
            if (account.uid == uid)
                comment[QStringLiteral("uname")] = account.name;
        comment[QStringLiteral("comment_id")] = QString::number(nextCommentId_++);
        comment[QStringLiteral("uid")] = uid;
        comment[QStringLiteral("content")] = content;
        comment[QStringLiteral("ctime")] = QString::number(QDateTime::currentSecsSinceEpoch());
        articles_[newsId].comments.prepend(comment);
        return jsonReply(comment);
    }
    *handled = false;
    return {};
}

// ---- topic subscriptions ------------------------------------------------------------------

std::set<QString>& Sandbox::followedTopics(const QString& uid)
{
    auto it = followed_.find(uid);
    if (it != followed_.end())
        return it->second;
    // A user starts with the subscriptions of the fixture.
    std::set<QString> seed;
    const QJsonObject mine = fixtureObject(QStringLiteral("main/Zhuanti/myFocusjk.json")).value_or(QJsonObject());
    for (const QJsonValue& v : mine.value(QLatin1String("mytopic")).toArray())
        seed.insert(pf::json::string(v.toObject(), "ncrid"));
    return followed_.emplace(uid, std::move(seed)).first->second;
}

StubReply Sandbox::zhuantiAction(const QString& action, const LoggedRequest& r, bool* handled)
{
    *handled = true;
    const QString uid = field(r, "uid");
    if (action == QLatin1String("focusjk")) {
        const QString cid = field(r, "cid");
        if (cid.isEmpty())
            return message("error");
        // The request carries the state the user sees; the answer is the other one.
        const bool subscribed = r.json.toObject().value(QLatin1String("isFocus")).toBool();
        {
            std::lock_guard lock(mutex_);
            std::set<QString>& topics = followedTopics(uid);
            if (subscribed)
                topics.erase(cid);
            else
                topics.insert(cid);
        }
        return fixture(Host::MainApi, r);
    }
    const bool mine = action == QLatin1String("myFocusjk");
    const bool catalogue = action == QLatin1String("subscribejk");
    const bool detail = action == QLatin1String("tagdetailjk");
    const bool search = action == QLatin1String("searchNewsjk") || action == QLatin1String("searchQuestionjk");
    if (!mine && !catalogue && !detail && !search) {
        *handled = false;
        return {};
    }
    const QJsonObject topics = fixtureObject(QStringLiteral("main/Zhuanti/subscribejk.json")).value_or(QJsonObject());
    std::optional<StubReply> found = search ? searchOwn(r) : std::nullopt;
    StubReply base = found ? *found : fixture(Host::MainApi, r);
    const std::optional<QJsonValue> parsed = pf::json::parse(base.body);
    if (!mine && (!parsed || !parsed->isObject()))
        return base;
    QJsonObject o = parsed && parsed->isObject() ? parsed->toObject() : QJsonObject();
    std::lock_guard lock(mutex_);
    const std::set<QString>& followed = followedTopics(uid);
    QJsonArray categories = topics.value(QLatin1String("items")).toArray();
    if (mine) {
        // The user's topics, as the catalogue has them.
        QJsonArray list;
        for (const QJsonValue& c : categories)
            for (const QJsonValue& t : c.toObject().value(QLatin1String("items")).toArray()) {
                const QJsonObject topic = t.toObject();
                const QString id = pf::json::string(topic, "id");
                if (!followed.count(id))
                    continue;
                list.append(QJsonObject{{"ncrid", id},
                                        {"name", topic.value(QLatin1String("name"))},
                                        {"image", topic.value(QLatin1String("image"))},
                                        {"nclid", c.toObject().value(QLatin1String("name"))},
                                        {"isFocus", true},
                                        {"countFocus", topic.value(QLatin1String("countFocus"))},
                                        {"countNews", topic.value(QLatin1String("countNews"))},
                                        {"countQuestion", pf::json::string(topic, "countQuestion")}});
            }
        o[QStringLiteral("mytopic")] = list;
    } else if (catalogue) {
        for (QJsonValueRef c : categories) {
            QJsonObject category = c.toObject();
            QJsonArray items = category.value(QLatin1String("items")).toArray();
            for (QJsonValueRef t : items) {
                QJsonObject topic = t.toObject();
                topic[QStringLiteral("followed")] = followed.count(pf::json::string(topic, "id")) > 0;
                t = topic;
            }
            category[QStringLiteral("items")] = items;
            c = category;
        }
        o[QStringLiteral("items")] = categories;
    } else {
        QJsonObject topic = o.value(QLatin1String("topic")).toObject();
        const QString id = pf::json::string(topic, detail ? "ncrid" : "tid");
        if (id.isEmpty())
            return base;
        topic[QStringLiteral("isFocus")] = followed.count(id) > 0;
        o[QStringLiteral("topic")] = topic;
    }
    return StubReply::raw(QJsonDocument(o).toJson(QJsonDocument::Compact), base.contentType);
}

std::optional<QJsonObject> Sandbox::fixtureObject(const QString& relativePath) const
{
    QFile f(QDir(dataDir_).filePath(relativePath));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

StubReply Sandbox::replyEcho(const LoggedRequest& r) const
{
    // The stored reply comes back with what was sent, as the service stores it.
    QJsonObject reply = fixtureObject(QStringLiteral("main/Question/doReplyjk.json")).value_or(QJsonObject());
    QJsonObject stored = reply.value(QLatin1String("replay")).toObject();
    stored[QStringLiteral("userid")] = field(r, "uid");
    stored[QStringLiteral("replay")] = field(r, "replay");
    stored[QStringLiteral("replaytime")] = QString::number(QDateTime::currentSecsSinceEpoch());
    reply[QStringLiteral("replay")] = stored;
    return jsonReply(reply);
}

StubReply Sandbox::fixture(Host host, const LoggedRequest& r)
{
    QStringList parts{QString::fromLatin1(hostDir(host))};
    if (host == Host::MainApi && isApiPath(r.path) && r.hasQueryItem("mod")) {
        if (!safeComponent(r.module()) || !safeComponent(r.action())) {
            log(QStringLiteral("  refused path %1").arg(printable(r.path)));
            return notFound();
        }
        // A reply for one value of a body field or a parameter ("zwListjk.2.json" for
        // "crops=2"), else the action's JSON reply, else its page.
        const QDir dir(QDir(dataDir_).filePath(parts[0] + QLatin1Char('/') + r.module()));
        QStringList values;
        const QJsonObject body = r.json.toObject();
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
        QString name = names[names.size() - 2];
        for (const QString& n : names)
            if (QFileInfo(dir.filePath(n)).isFile()) {
                name = n;
                break;
            }
        parts << r.module() << name;
    } else {
        const QStringList segments = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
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
    if (!QFileInfo(path).isFile() && QFileInfo(path + QStringLiteral(".json")).isFile())
        path += QStringLiteral(".json");
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("  no fixture %1").arg(parts.join(QLatin1Char('/'))));
        return notFound();
    }
    QByteArray body = f.readAll();
    QByteArray type = "text/html; charset=utf-8";
    if (path.endsWith(QLatin1String(".png")))
        type = "image/png";
    else if (path.endsWith(QLatin1String(".jpg")))
        type = "image/jpeg";
    else if (path.endsWith(QLatin1String(".xml")))
        type = "text/xml; charset=utf-8";
    if (!type.startsWith("image/"))
        for (Host h : {Host::MainApi, Host::Price, Host::Upload})
            body.replace("{{" + QByteArray(h == Host::MainApi ? "mainApi" : hostDir(h)) + "}}", baseUrl(h).toUtf8());
    if (path.endsWith(QLatin1String(".json")))
        body = chooseVariant(body, r);
    return StubReply::raw(body, type);
}

QString Sandbox::collectedKey(const LoggedRequest& r)
{
    return r.queryValue(QStringLiteral("type")) + QLatin1Char('/') + field(r, "uid") + QLatin1Char('/')
           + field(r, "bhid");
}

StubReply Sandbox::toggleCollected(const LoggedRequest& r)
{
    std::lock_guard lock(mutex_);
    const QString key = collectedKey(r);
    const bool now = !collected_.count(key);
    if (now)
        collected_.insert(key);
    else
        collected_.erase(key);
    // Diseases answer with where the item now stands, pests with a bare word (the app
    // then flips its button), so both reply shapes are met in a run.
    if (r.queryValue(QStringLiteral("type")) == QLatin1String("ch"))
        return jsonReply(QJsonObject{{"message", now ? QStringLiteral("收藏成功") : QStringLiteral("取消收藏")}});
    return jsonReply(QJsonObject{{"message", "ok"}, {"isfavorites", now}});
}

StubReply Sandbox::detailWithCollected(const LoggedRequest& r)
{
    StubReply reply = fixture(Host::MainApi, r);
    std::optional<QJsonObject> answer = answerObject(reply);
    if (!answer)
        return reply;
    QJsonObject o = *answer;
    QJsonObject detail = o.value(QLatin1String("detail")).toObject();
    {
        std::lock_guard lock(mutex_);
        detail[QStringLiteral("isfavorites")] = collected_.count(collectedKey(r)) > 0;
    }
    o[QStringLiteral("detail")] = detail;
    return jsonReply(o);
}

StubReply Sandbox::askQuestion(const LoggedRequest& r)
{
    const QString title = field(r, "title");
    if (title.isEmpty())
        return message("error");
    const QString now = QString::number(QDateTime::currentSecsSinceEpoch());
    QJsonObject reply = fixtureObject(QStringLiteral("main/Question/addQuestionjk.json")).value_or(QJsonObject());
    QJsonObject row = reply.value(QLatin1String("question")).toObject();
    std::lock_guard lock(mutex_);
    const QString id = QString::number(90000 + int(asked_.size()));
    row[QStringLiteral("question_id")] = id;
    row[QStringLiteral("qid")] = id;
    row[QStringLiteral("hot_id")] = id;
    row[QStringLiteral("question_title")] = title;
    row[QStringLiteral("topic_name")] = field(r, "topic");
    row[QStringLiteral("image")] = field(r, "image");
    row[QStringLiteral("created")] = now;
    asked_.insert(asked_.begin(), Asked{row, field(r, "detail"), field(r, "uid")});
    log(QStringLiteral("  question %1 asked").arg(id));
    reply[QStringLiteral("message")] = QStringLiteral("ok");
    reply[QStringLiteral("question")] = row;
    return jsonReply(reply);
}

StubReply Sandbox::withAskedQuestions(StubReply feed) const
{
    QJsonObject page = QJsonDocument::fromJson(feed.body).object();
    QJsonArray rows;
    {
        std::lock_guard lock(mutex_);
        if (asked_.empty())
            return feed;
        for (const Asked& a : asked_)
            rows.append(a.row);
    }
    for (const QJsonValue& v : page.value(QLatin1String("timeQA")).toArray())
        rows.append(v);
    page[QStringLiteral("timeQA")] = rows;
    feed.body = QJsonDocument(page).toJson(QJsonDocument::Compact);
    return feed;
}

StubReply Sandbox::withOwnQuestions(const LoggedRequest& r, StubReply page) const
{
    const QString uid = field(r, "uid");
    std::optional<QJsonObject> answer = answerObject(page);
    if (uid.isEmpty() || !answer)
        return page;
    QJsonObject o = *answer;
    QJsonArray rows;
    {
        std::lock_guard lock(mutex_);
        for (const Asked& a : asked_) {
            if (a.uid != uid)
                continue;
            const QString id = a.row.value(QLatin1String("question_id")).toString();
            const auto answers = answers_.find(id);
            rows.append(QJsonObject{
                {"qid", id},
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

StubReply Sandbox::toggleQuestionFavourite(const LoggedRequest& r)
{
    // The request carries the state the user sees; the answer is the other one.
    const bool now = field(r, "isfavorites") != QLatin1String("true");
    std::lock_guard lock(mutex_);
    questionFavourites_[{field(r, "uid"), field(r, "question_id")}] = now;
    return jsonReply(QJsonObject{{"iscollect", now}});
}

StubReply Sandbox::withQuestionFavourite(const LoggedRequest& r, StubReply reply) const
{
    std::optional<bool> kept;
    {
        std::lock_guard lock(mutex_);
        auto it = questionFavourites_.find({field(r, "uid"), field(r, "id")});
        if (it != questionFavourites_.end())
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

std::optional<StubReply> Sandbox::askedQuestionDetail(const LoggedRequest& r) const
{
    const QString id = field(r, "id");
    std::lock_guard lock(mutex_);
    for (const Asked& a : asked_) {
        if (a.row.value(QLatin1String("question_id")).toString() != id)
            continue;
        QJsonObject meta{{"question_id", id},
                         {"question_title", a.row.value(QLatin1String("question_title"))},
                         {"question_content", a.detail},
                         {"uid", a.uid},
                         {"image", a.row.value(QLatin1String("image"))},
                         {"hits", "0"},
                         {"created", a.row.value(QLatin1String("created"))},
                         {"tag", a.row.value(QLatin1String("topic_name"))},
                         {"isfavorites", false},
                         {"asker_name", "我"},
                         {"tag_id", ""},
                         {"product_id", ""},
                         {"topic_type", "tag"},
                         {"answer_count", "0"}};
        return jsonReply(QJsonObject{{"meta", meta}, {"answer", QJsonArray()}});
    }
    return std::nullopt;
}

void Sandbox::loadAccounts()
{
    const QString seedPath = QDir(dataDir_).filePath(QStringLiteral("accounts.json"));
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    };
    const QJsonObject seed = read(seedPath);
    QJsonObject root = seed;
    if (!statePath_.isEmpty() && QFileInfo::exists(statePath_)) {
        root = read(statePath_);
        // A state of an older sandbox gave persons ids a company has: seed afresh.
        // Company accounts keep their low ids.
        for (const QJsonValue& v : root.value(QLatin1String("accounts")).toArray())
            if (v.toObject().value(QLatin1String("uid")).toString().toLongLong() < kFirstPersonId &&
                v.toObject().value(QLatin1String("role")).toString() != QStringLiteral("商家")) {
                log(QStringLiteral("state %1 holds ids of an older sandbox: seeded afresh").arg(statePath_));
                root = seed;
                break;
            }
    }
    nextUid_ = std::max(nextUid_, root.value(QLatin1String("nextUid")).toInt(nextUid_));
    // The state's accounts, then seed accounts added since it was written.
    for (const QJsonObject& source : {root, seed})
        for (const QJsonValue& v : source.value(QLatin1String("accounts")).toArray()) {
            const QJsonObject o = v.toObject();
            auto text = [&o](const char* key) { return o.value(QLatin1String(key)).toString(); };
            Account a{text("uid"),  text("phone"),    text("name"), text("role"), text("passwordHash"),
                      text("image"), text("qianming"), text("sex")};
            if (a.phone.isEmpty() || a.uid.isEmpty() || accounts_.count(a.phone))
                continue;
            accounts_[a.phone] = a;
            if (a.role != QStringLiteral("商家"))
                nextUid_ = std::max(nextUid_, a.uid.toInt() + 1);
        }
    // Only tokens still valid come back (an older state's, without an expiry, do not).
    bool droppedTokens = false;
    const qint64 now = pf::Clock::shared().currentMSecsSinceEpoch();
    for (const auto& [key, tokens] :
         {std::pair{"messagingTokens", &messagingTokens_}, std::pair{"serviceTokens", &serviceTokens_}}) {
        const QJsonObject saved = root.value(QLatin1String(key)).toObject();
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            const QJsonObject o = it.value().toObject();
            const Issued issued{o.value(QLatin1String("uid")).toString(),
                                o.value(QLatin1String("expires")).toString().toLongLong()};
            if (!issued.uid.isEmpty() && issued.expiresMs > now)
                (*tokens)[it.key()] = issued;
            else
                droppedTokens = true;
        }
    }
    for (const QJsonObject& source : {seed, root})
        for (const QJsonValue& v : source.value(QLatin1String("friends")).toArray()) {
            const QJsonArray pair = v.toArray();
            const QString a = pair.at(0).toString(), b = pair.at(1).toString();
            if (!a.isEmpty() && !b.isEmpty() && a != b) {
                friends_.insert({a, b});
                friends_.insert({b, a});
            }
        }
    for (const QJsonValue& v : seed.value(QLatin1String("requests")).toArray()) {
        const QJsonObject o = v.toObject();
        requests_.push_back({o.value(QLatin1String("from")).toString(), o.value(QLatin1String("to")).toString(),
                             o.value(QLatin1String("verify")).toString(), false});
    }
    const QJsonObject portraits = seed.value(QLatin1String("portraits")).toObject();
    for (auto it = portraits.begin(); it != portraits.end(); ++it)
        portraits_[it.key()] = it.value().toString();
    if (droppedTokens)
        saveAccounts();
}

StubReply Sandbox::friendAction(const QString& action, const LoggedRequest& r, bool* handled)
{
    *handled = true;
    auto contactNotice = [](const QString& operation, const QString& from, const QString& to, const QString& text) {
        return QJsonDocument(QJsonObject{{"operation", operation},
                                         {"sourceUserId", from},
                                         {"targetUserId", to},
                                         {"message", text}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    };
    std::unique_lock lock(mutex_);
    auto accountOf = [&](const QString& uid) -> const Account* {
        for (const auto& [phone, a] : accounts_)
            if (a.uid == uid)
                return &a;
        return nullptr;
    };
    if (action == QLatin1String("searchFriedndjk")) {
        const QString me = field(r, "uid");
        auto it = accounts_.find(field(r, "tel"));
        if (it == accounts_.end())
            return jsonReply(QJsonObject{{"message", "ok"}, {"userinfo", QJsonObject()}});
        const Account& a = it->second;
        return jsonReply(QJsonObject{{"message", "ok"},
                                     {"userinfo", QJsonObject{{"uid", a.uid},
                                                              {"uname", a.name},
                                                              {"uimage", portraitOf(a.uid)},
                                                              {"isfriend", friends_.count({me, a.uid}) > 0}}}});
    }
    if (action == QLatin1String("sendRequestjk")) {
        const QString from = field(r, "uid"), to = field(r, "friendid"), verify = field(r, "verify");
        // The follow lists' sample farmers take requests too (nobody answers them).
        const bool sample = fixtureObject(QStringLiteral("main/Profile/homepagejk.json"))
                                .value_or(QJsonObject())
                                .value(to)
                                .toObject()
                                .contains(QLatin1String("name"));
        if (!accountOf(from) || !(accountOf(to) || sample) || from == to)
            return message("error");
        requests_.push_back({from, to, verify, false});
        lock.unlock();
        log(QStringLiteral("friend request from %1 to %2").arg(from, to));
        if (relay_)
            relay_->notify(from, to, "ZV:ContactNtf", contactNotice(QStringLiteral("Request"), from, to, verify));
        return message("ok");
    }
    if (action == QLatin1String("myVerifyListjk")) {
        const QString me = field(r, "uid");
        QJsonArray list;
        for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
            if (it->to == me)
                if (const Account* a = accountOf(it->from))
                    list.append(QJsonObject{{"uid", a->uid},
                                            {"uname", a->name},
                                            {"uimage", portraitOf(a->uid)},
                                            {"vmeg", it->verify},
                                            {"isaccept", it->accepted}});
        return jsonReply(QJsonObject{{"message", "ok"}, {"meg", list}});
    }
    if (action == QLatin1String("addFriedndjk")) {
        const QString me = field(r, "myid"), asker = field(r, "touid");
        bool found = false;
        for (auto& q : requests_)
            if (q.from == asker && q.to == me) {
                q.accepted = true;
                found = true;
            }
        if (!found)
            return message("error");
        friends_.insert({me, asker});
        friends_.insert({asker, me});
        saveAccounts();
        lock.unlock();
        log(QStringLiteral("%1 accepted %2").arg(me, asker));
        if (relay_)
            relay_->notify(me, asker, "ZV:ContactNtf", contactNotice(QStringLiteral("AcceptResponse"), me, asker, {}));
        return message("ok");
    }
    *handled = false;
    return {};
}

StubReply Sandbox::deleteFriend(const LoggedRequest& r)
{
    std::lock_guard lock(mutex_);
    const QString uid = field(r, "uid"), fid = field(r, "fid");
    if (!friends_.count({uid, fid}))
        return message("error");
    friends_.erase({uid, fid});
    friends_.erase({fid, uid});
    saveAccounts();
    log(QStringLiteral("%1 and %2 are no longer friends").arg(uid, fid));
    return message("ok");
}

std::optional<QString> Sandbox::userOfApiToken(const QString& token) const
{
    auto it = serviceTokens_.find(token);
    if (token.isEmpty() || it == serviceTokens_.end() ||
        it->second.expiresMs <= pf::Clock::shared().currentMSecsSinceEpoch())
        return std::nullopt;
    return it->second.uid;
}

QString Sandbox::portraitOf(const QString& uid) const
{
    auto it = portraits_.find(uid);
    return it == portraits_.end() ? QString() : baseUrl(Host::Upload) + it->second;
}

QString Sandbox::avatarOf(const Account& a) const
{
    QString image = a.image;
    image.replace(QLatin1String("{{upload}}"), baseUrl(Host::Upload));
    return image.isEmpty() ? portraitOf(a.uid) : image;
}

StubReply Sandbox::profilePage(const LoggedRequest& r) const
{
    std::lock_guard lock(mutex_);
    const QString uid = r.queryValue(QStringLiteral("uid"));
    QString name;
    for (const auto& [phone, a] : accounts_)
        if (a.uid == uid)
            name = a.name;
    if (name.isEmpty())
        return StubReply::raw("<html><body><p>没有这个用户</p></body></html>", "text/html; charset=utf-8");
    const QString html = QStringLiteral("<html><head><meta name=\"viewport\" content=\"width=device-width\"></head>"
                                        "<body style=\"font-family:sans-serif;text-align:center\"><h2>%1</h2>"
                                        "<p>用户编号 %2</p></body></html>")
                             .arg(name.toHtmlEscaped(), uid.toHtmlEscaped());
    return StubReply::raw(html.toUtf8(), "text/html; charset=utf-8");
}

StubReply Sandbox::directory(const LoggedRequest& r) const
{
    std::lock_guard lock(mutex_);
    const QJsonObject body = r.json.toObject();
    const QString me = body.value(QLatin1String("uid")).toString();
    QJsonArray info;
    for (const QJsonValue& v : body.value(QLatin1String("list")).toArray()) {
        const QJsonObject entry = v.toObject();
        QString digits;
        for (QChar c : entry.value(QLatin1String("tel")).toString())
            if (c.isDigit())
                digits += c;
        // A country code in front still names the account's number.
        if (digits.size() > 11 && digits.startsWith(QLatin1String("86")))
            digits = digits.right(11);
        QJsonObject row{{"tel", entry.value(QLatin1String("tel")).toString()}, {"isfriend", "0"}};
        if (entry.contains(QLatin1String("name")))
            row.insert(QStringLiteral("phonename"), entry.value(QLatin1String("name")).toString());
        auto it = accounts_.find(digits);
        if (it != accounts_.end() && it->second.uid != me) {
            row.insert(QStringLiteral("uid"), it->second.uid);
            row.insert(QStringLiteral("vlname"), it->second.name);
            row.insert(QStringLiteral("image"), portraitOf(it->second.uid));
            row.insert(QStringLiteral("isfriend"), friends_.count({me, it->second.uid}) ? "2" : "1");
        }
        info.append(row);
    }
    return jsonReply(QJsonObject{{"message", "ok"}, {"info", info}});
}

StubReply Sandbox::friendList(const LoggedRequest& r) const
{
    std::lock_guard lock(mutex_);
    const auto me = userOfApiToken(r.queryValue(QStringLiteral("token")));
    if (!me)
        return jsonReply(QJsonObject{{"message", "error"}});
    QJsonArray result;
    for (const auto& [phone, a] : accounts_)
        if (friends_.count({*me, a.uid}))
            result.append(QJsonObject{{"id", a.uid},
                                      {"username", a.name},
                                      {"mobile", a.phone},
                                      {"portrait", portraitOf(a.uid)},
                                      {"status", 1}});
    return jsonReply(QJsonObject{{"message", "ok"}, {"result", result}});
}

StubReply Sandbox::homePage(const LoggedRequest& r)
{
    std::lock_guard lock(mutex_);
    const QString me = field(r, "uid");
    const QString ta = field(r, "taid");
    const Account* shown = nullptr;
    for (const auto& [phone, a] : accounts_)
        if (a.uid == ta)
            shown = &a;
    const QJsonObject sample = fixtureObject(QStringLiteral("main/Profile/homepagejk.json")).value_or(QJsonObject());
    const QJsonObject counts = sample.value(ta).toObject();
    Account farmer;
    bool sampleFocus = false;  // a sample farmer's follow state before any toggle
    if (!shown && counts.contains(QLatin1String("name"))) {
        // A sample farmer of the follow lists' later pages.
        farmer.uid = ta;
        farmer.name = counts.value(QLatin1String("name")).toString();
        farmer.role = QStringLiteral("农户");
        shown = &farmer;
        sampleFocus = counts.value(QLatin1String("isfocus")).toBool();
    }
    if (!shown)
        return jsonReply(QJsonObject{{"message", "error"}});
    seedFollows();
    int following = 0, fans = 0;
    for (const auto& [a, b] : follows_) {
        following += a == ta;
        fans += b == ta;
    }
    const bool iFollow = sampleFocus != (follows_.count({me, ta}) > 0);
    // A sample farmer's entries are toggles of the fixture's state, not follows: the
    // one fan known is the viewer, when the page says so.
    if (shown == &farmer)
        fans = iFollow ? 1 : 0;
    // An account shows its own avatar and signature (as its mine tab does); a sample
    // farmer those of the fixture.
    QString image = shown == &farmer ? counts.value(QLatin1String("image")).toString() : avatarOf(*shown);
    image.replace(QLatin1String("{{upload}}"), baseUrl(Host::Upload));
    QJsonObject info{{"id", shown->uid},
                     {"name", shown->name},
                     {"image", image},
                     {"role", shown->role},
                     {"vNum", counts.value(QLatin1String("vNum")).toString(QStringLiteral("1"))},
                     {"qianming", shown == &farmer ? counts.value(QLatin1String("qianming")).toString() : shown->qianming},
                     {"dingyue_count", counts.value(QLatin1String("dingyue_count")).toString(QStringLiteral("0"))},
                     {"focus_count", QString::number(following)},
                     {"fans_count", QString::number(fans)},
                     {"points", counts.value(QLatin1String("points")).toString(QStringLiteral("0"))},
                     {"ask_count", counts.value(QLatin1String("ask_count")).toString(QStringLiteral("0"))},
                     {"answer_count", counts.value(QLatin1String("answer_count")).toString(QStringLiteral("0"))},
                     {"isfocus", iFollow},
                     {"isfans", follows_.count({ta, me}) > 0},
                     {"isfriend", friends_.count({me, ta}) > 0}};
    return jsonReply(QJsonObject{{"message", "ok"}, {"tainfo", info}});
}

void Sandbox::seedFollows()
{
    if (followsSeeded_)
        return;
    // The two seeded friends follow each other; the orchard owner follows the first.
    follows_.insert({QStringLiteral("10000001"), QStringLiteral("10000002")});
    follows_.insert({QStringLiteral("10000002"), QStringLiteral("10000001")});
    follows_.insert({QStringLiteral("10000003"), QStringLiteral("10000001")});
    followsSeeded_ = true;
}

StubReply Sandbox::followList(const LoggedRequest& r)
{
    const QString me = field(r, "uid");
    const QString time = field(r, "time");
    const bool following = r.action() == QLatin1String("myFollowingjk");
    QJsonArray rows;
    if (time.isEmpty() || time == QLatin1String("0")) {
        std::lock_guard lock(mutex_);
        seedFollows();
        for (const auto& [phone, a] : accounts_) {
            const bool iFollow = follows_.count({me, a.uid}) > 0;
            const bool followsMe = follows_.count({a.uid, me}) > 0;
            if (a.uid == me || !(following ? iFollow : followsMe))
                continue;
            rows.append(QJsonObject{{"uid", a.uid}, {"uname", a.name}, {"uimage", portraitOf(a.uid)},
                                    {"ctime", "1797033600"}, {"isfocus", iFollow}, {"ismyfans", followsMe}});
        }
    }
    // The sample farmers: a toggle in the table flips the fixture's own state.
    StubReply page = fixture(Host::MainApi, r);
    QJsonObject reply = QJsonDocument::fromJson(page.body).object();
    std::lock_guard lock(mutex_);
    // A sample farmer's follow state is the one its home page shows, in every list.
    const QJsonObject samples = fixtureObject(QStringLiteral("main/Profile/homepagejk.json")).value_or(QJsonObject());
    for (const QJsonValue& v : reply.value(QLatin1String("myfocusper")).toArray()) {
        QJsonObject o = v.toObject();
        const QString uid = o.value(QLatin1String("uid")).toString();
        const QJsonObject sample = samples.value(uid).toObject();
        const bool seeded = (sample.contains(QLatin1String("isfocus")) ? sample : o).value(QLatin1String("isfocus")).toBool();
        const bool focus = seeded != (follows_.count({me, uid}) > 0);
        if (following && !focus)
            continue;
        o.insert(QStringLiteral("isfocus"), focus);
        rows.append(o);
    }
    reply.insert(QStringLiteral("myfocusper"), rows);
    return jsonReply(reply);
}

StubReply Sandbox::toggleFollow(const LoggedRequest& r)
{
    std::lock_guard lock(mutex_);
    const std::pair<QString, QString> edge{field(r, "myid"), field(r, "taid")};
    if (edge.first.isEmpty() || edge.first == edge.second)
        return message("error");
    if (!follows_.erase(edge))
        follows_.insert(edge);
    return message("ok");
}

QStringList Sandbox::companyIds() const
{
    QStringList ids;
    const QJsonObject list = fixtureObject(QStringLiteral("main/Zhuanti/companyFriendjk.json")).value_or(QJsonObject());
    for (const QJsonValue& v : list.value(QLatin1String("result")).toArray())
        ids << v.toObject().value(QLatin1String("id")).toString();
    return ids;
}

bool Sandbox::followsCompany(const QString& user, const QString& cid) const
{
    return companyIds().contains(cid) != (companyToggles_.count({user, cid}) > 0);
}

StubReply Sandbox::toggleCompanyFollow(const LoggedRequest& r)
{
    std::lock_guard lock(mutex_);
    const std::pair<QString, QString> edge{field(r, "myid"), field(r, "taid")};
    if (edge.first.isEmpty())
        return message("error");
    if (!companyToggles_.erase(edge))
        companyToggles_.insert(edge);
    return message("ok");
}

StubReply Sandbox::companyReply(const LoggedRequest& r, bool list)
{
    StubReply reply = fixture(Host::MainApi, r);
    QJsonObject o = QJsonDocument::fromJson(reply.body).object();
    if (o.isEmpty())
        return reply;
    // Served as the fixture is (its content type too), with the follow state of this run.
    auto served = [](const QJsonObject& changed) {
        return StubReply::raw(QJsonDocument(changed).toJson(QJsonDocument::Compact), "text/html; charset=utf-8");
    };
    std::lock_guard lock(mutex_);
    if (!list) {
        QJsonObject company = o.value(QLatin1String("aa")).toObject();
        company.insert(QStringLiteral("isfocus"), followsCompany(field(r, "uid"), field(r, "cid")));
        o.insert(QStringLiteral("aa"), company);
        return served(o);
    }
    const auto me = userOfApiToken(r.queryValue(QStringLiteral("token")));
    if (!me)
        return reply;
    QJsonArray rows;
    for (const QJsonValue& v : o.value(QLatin1String("result")).toArray())
        if (followsCompany(*me, v.toObject().value(QLatin1String("id")).toString()))
            rows.append(v);
    o.insert(QStringLiteral("result"), rows);
    return served(o);
}

void Sandbox::saveAccounts() const
{
    if (statePath_.isEmpty())
        return;
    QJsonArray list;
    for (const auto& [phone, a] : accounts_)
        list.append(QJsonObject{{"uid", a.uid},
                                {"phone", a.phone},
                                {"name", a.name},
                                {"role", a.role},
                                {"passwordHash", a.passwordHash},
                                {"image", a.image},
                                {"qianming", a.qianming},
                                {"sex", a.sex}});
    QSaveFile f(statePath_);
    if (!f.open(QIODevice::WriteOnly)) {
        log(QStringLiteral("cannot write %1").arg(statePath_));
        return;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Tokens with their expiry: a restart keeps those still valid.
    auto tokens = [](const std::map<QString, Issued>& issued) {
        QJsonObject out;
        for (const auto& [token, i] : issued)
            out[token] = QJsonObject{{"uid", i.uid}, {"expires", QString::number(i.expiresMs)}};
        return out;
    };
    QJsonArray friends;
    for (const auto& [a, b] : friends_)
        if (a < b)
            friends.append(QJsonArray{a, b});
    f.write(QJsonDocument(QJsonObject{{"nextUid", nextUid_},
                                      {"accounts", list},
                                      {"messagingTokens", tokens(messagingTokens_)},
                                      {"serviceTokens", tokens(serviceTokens_)},
                                      {"friends", friends}})
                .toJson());
    f.commit();
}

} // namespace sandbox
