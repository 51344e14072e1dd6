/*
 * Keeps files posted to the upload host in one folder, each under its checked key, and serves them
 * back by path. The constructor picks the folder and reads the owners file; a bad owners file sets
 * unreadable_, and after that the owners file is never written. store checks the token, the size,
 * the key, who owns the key and both quotas, then writes the file and rewrites the owners file.
 * stored serves only names recorded in uploads_, and both of them work on uploads_ and bytes_
 * under the state's mutex.
 */
#include "tools/sandbox/handlers/UploadHandler.h"

#include "platform/foundation/Clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace sandbox {

namespace {

// The content type comes from the first bytes (a PNG or JPEG signature), not from the key's
// extension.
QByteArray pictureType(const QByteArray& data)
{
    if (data.startsWith("\x89PNG"))
        return "image/png";
    if (data.startsWith("\xff\xd8"))
        return "image/jpeg";
    return "application/octet-stream";
}

// An upload key becomes one stored name: an optional leading "/" dropped, then one
// safe path component.
std::optional<QString> uploadName(QString key)
{
    // Only one leading slash is dropped: "/a.png" becomes "a.png", while "//a.png" keeps a slash
    // for safeComponent to judge.
    if (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    if (!safeComponent(key))
        return std::nullopt;
    return key;
}

// The app names an avatar "avatar-<uid>-<seconds>-<random>": such a key is its user's
// alone, also before it exists, so no one else can put a picture where an avatar goes.
bool mayName(const QString& name, const QString& owner)
{
    // The capture is the text between "avatar-" and the next "-", with no dot in it.
    // "avatar-42-17-x" may be stored only by user "42", and names without this prefix are open to
    // any user.
    static const QRegularExpression avatar(QStringLiteral("^avatar-([^-.]*)-"));
    const QRegularExpressionMatch m = avatar.match(name);
    return !m.hasMatch() || m.captured(1) == owner;
}

}  // namespace

UploadHandler::UploadHandler(State& state) : state_(state)
{
    const QString kept = state_.uploadsDir();
    // With no uploads folder the files go into a temporary folder, and readOwners and writeOwners
    // both return at once, so nothing outlives the run.
    if (kept.isEmpty()) {
        temporary_ = std::make_unique<QTemporaryDir>();
        dir_ = temporary_->path();
        valid_ = temporary_->isValid();
        return;
    }
    dir_ = QDir(kept).filePath(QStringLiteral("files"));
    valid_ = QDir().mkpath(dir_);
    // This limits the kept folder to its owner's read, write and search.
    QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    readOwners();
}

QString UploadHandler::filePath(const QString& name) const { return QDir(dir_).filePath(name); }

void UploadHandler::readOwners()
{
    if (temporary_)
        return;
    const QString path = QDir(state_.uploadsDir()).filePath(QStringLiteral("owners.json"));
    if (!QFileInfo::exists(path))
        return;
    // Taken for none, every upload kept would be no one's, and the next upload would
    // write over the file.
    QString why;
    std::optional<QJsonObject> owners = readKeptObject(path, why);
    // An owner skipped would leave its upload no one's from the next write on.
    if (owners) {
        // The loop stops at the first value that is not a string and names its key. The reset
        // below then rejects the whole file, not just that entry.
        for (auto it = owners->constBegin(); it != owners->constEnd() && why.isEmpty(); ++it)
            if (!it.value().isString())
                why = QStringLiteral("the owner of %1 is not a text").arg(it.key());
        if (!why.isEmpty())
            owners.reset();
    }
    // uploads_ stays empty here, and the non-empty unreadable_ stops writeOwners from replacing
    // the file that could not be read.
    if (!owners) {
        unreadable_ = QStringLiteral("cannot read the upload owners file %1 (%2). It is left as it is: put back a "
                                     "good copy, or move the folder %3 away to start without the uploads kept so far.")
                          .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), why,
                               QDir::toNativeSeparators(QFileInfo(state_.uploadsDir()).absoluteFilePath()));
        return;
    }
    for (auto it = owners->begin(); it != owners->end(); ++it) {
        // Only names the store would take, whose file is still there.
        const QFileInfo file(filePath(it.key()));
        // Entries with a name store would refuse, or whose file is gone, are skipped. They drop
        // out of the owners file at the next write.
        if (!safeComponent(it.key()) || !file.isFile())
            continue;
        uploads_[it.key()] = Stored{it.value().toString(), file.size()};
        // bytes_ sums the files' real sizes on disk, which store checks against the whole store's
        // limit.
        bytes_ += file.size();
    }
}

void UploadHandler::writeOwners() const
{
    if (temporary_ || !unreadable_.isEmpty())
        return;
    QJsonObject owners;
    for (const auto& [name, kept] : uploads_)
        owners[name] = kept.owner;
    QSaveFile f(QDir(state_.uploadsDir()).filePath(QStringLiteral("owners.json")));
    // QSaveFile replaces the old owners file only on commit, so a failed write keeps the previous
    // owners. The failure is only logged, and the upload already written still stands.
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(owners).toJson()) < 0 || !f.commit())
        state_.log(QStringLiteral("  cannot write the upload owners"));
}

UploadHandler::~UploadHandler() = default;

std::optional<StubReply> UploadHandler::handle(const LoggedRequest& r)
{
    if (isCall(r, "Question", "mobileUplodejk"))
        return tokenReply(r);
    return std::nullopt;
}

StubReply UploadHandler::serve(const LoggedRequest& r)
{
    // A POST always stores. Other requests get a kept upload first, then the host's fixture.
    if (r.method == QLatin1String("POST"))
        return store(r);
    if (auto file = stored(r))
        return *file;
    return state_.fixture(Host::Upload, r);
}

StubReply UploadHandler::tokenReply(const LoggedRequest& r)
{
    std::optional<std::pair<QString, qint64>> token;
    {
        std::lock_guard lock(state_.mutex);
        // The service token must map to a user, and that user's upload token is returned. An
        // unknown token gets "error".
        if (const auto user = state_.userOfServiceToken(r.queryValue(QStringLiteral("token"))))
            token = state_.uploadTokenOf(*user);
    }
    if (!token)
        return message("error");
    QString domain = state_.baseUrl(Host::Upload);
    if (domain.endsWith(QLatin1Char('/')))
        domain.chop(1);
    return jsonReply(QJsonObject{{"message", "ok"}, {"uptoken", token->first}, {"bucketDomain", domain}});
}

StubReply UploadHandler::store(const LoggedRequest& r)
{
    const auto* token = r.part(QStringLiteral("token"));
    const auto* key = r.part(QStringLiteral("key"));
    const auto* file = r.part(QStringLiteral("file"));
    std::unique_lock lock(state_.mutex);
    const qint64 now = pf::Clock::shared().currentMSecsSinceEpoch();
    const auto& tokens = state_.uploadTokens;
    const auto issued = token ? tokens.find(QString::fromUtf8(token->content)) : tokens.end();
    // A missing token part, an unknown token, or one whose expiresMs is at or before now gets 401.
    if (issued == tokens.end() || issued->second.expiresMs <= now) {
        lock.unlock();
        state_.log(QStringLiteral("  upload refused: bad token"));
        return StubReply::json(QJsonObject{{"error", "bad token"}}, 401, "application/json");
    }
    const QString owner = issued->second.uid;
    const QString keyText = key ? QString::fromUtf8(key->content) : QString();
    const auto name = uploadName(keyText);
    // Size is checked before the key, so an oversized file gets 413 even when its key is bad.
    if (file && file->content.size() > state_.limits.uploadFileBytes) {
        lock.unlock();
        state_.log(QStringLiteral("  upload refused: %1 bytes, over the limit").arg(file->content.size()));
        return StubReply::json(QJsonObject{{"error", "file too large"}}, 413, "application/json");
    }
    if (!name || !file || file->content.isEmpty()) {
        lock.unlock();
        state_.log(QStringLiteral("  upload refused: key %1").arg(printable(keyText)));
        return StubReply::json(QJsonObject{{"error", "bad key or file"}}, 400, "application/json");
    }
    auto it = uploads_.find(*name);
    // A key held by another user, or an avatar name carrying another uid, gets 403. An owner may
    // replace their own file.
    if ((it != uploads_.end() && it->second.owner != owner) || !mayName(*name, owner)) {
        lock.unlock();
        state_.log(QStringLiteral("  upload refused: %1 belongs to another user").arg(*name));
        return StubReply::json(QJsonObject{{"error", "key taken"}}, 403, "application/json");
    }
    // The replaced file's size is left out of both quotas. For example, a user holding 3 MB, 1 MB
    // of it under this key, who sends 2 MB counts 3 - 1 + 2 = 4 MB.
    const qint64 before = it == uploads_.end() ? 0 : it->second.size;
    qint64 owned = 0;
    for (const auto& [k, kept] : uploads_)
        if (kept.owner == owner)
            owned += kept.size;
    if (owned - before + file->content.size() > state_.limits.uploadQuotaBytes)
        return StubReply::json(QJsonObject{{"error", "quota exceeded"}}, 507, "application/json");
    if (bytes_ - before + file->content.size() > Sandbox::kUploadStoreBytes)
        return StubReply::json(QJsonObject{{"error", "store full"}}, 507, "application/json");
    QSaveFile out(filePath(*name));
    if (!valid_ || !out.open(QIODevice::WriteOnly) || out.write(file->content) != file->content.size() || !out.commit())
        return StubReply::json(QJsonObject{{"error", "cannot store"}}, 500, "application/json");
    // The byte count and the map change only after the commit succeeds, so a failed write leaves
    // them matching the disk.
    bytes_ += file->content.size() - before;
    uploads_[*name] = Stored{owner, file->content.size()};
    writeOwners();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(file->content, QCryptographicHash::Sha1).toHex());
    state_.log(QStringLiteral("  stored %1 (%2 bytes)").arg(*name).arg(file->content.size()));
    // "name": the stored name the messaging server gives a download address for.
    return StubReply::json(QJsonObject{{"key", keyText}, {"hash", hash}, {"name", *name}}, 200, "application/json");
}

std::optional<StubReply> UploadHandler::stored(const LoggedRequest& r) const
{
    // Only one-segment paths can name an upload: "/a.png" can, "/x/a.png" falls through to the
    // fixture.
    const QStringList segments = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() != 1)
        return std::nullopt;
    std::lock_guard lock(state_.mutex);
    // A file in the folder that is not recorded in uploads_ is never served.
    if (!uploads_.count(segments[0]))
        return std::nullopt;
    QFile f(filePath(segments[0]));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = f.readAll();
    return StubReply::raw(data, pictureType(data));
}

}  // namespace sandbox
