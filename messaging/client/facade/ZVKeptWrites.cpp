#include "messaging/client/facade/ZVKeptWrites.h"

#include "messaging/client/log/ZVLogger.h"
#include "platform/foundation/AppHome.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <set>
#include <sqlite3.h>
#include <unistd.h>

namespace {

constexpr const char* kColumns =
    "id, kind, account, token, type, target, object_name, stored_body, sent_body, transfer, push, push_data, "
    "mentions, time, failed, media";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS writes("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, account TEXT NOT NULL, token TEXT NOT NULL,"
    " type INTEGER NOT NULL, target TEXT NOT NULL, object_name TEXT NOT NULL, stored_body BLOB NOT NULL,"
    " sent_body BLOB NOT NULL, transfer INTEGER NOT NULL, push BLOB, push_data BLOB NOT NULL,"
    " mentions INTEGER NOT NULL, time INTEGER NOT NULL, failed INTEGER NOT NULL, media INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS set_aside AS SELECT * FROM writes WHERE 0;"
    "CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, account TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS taken_in(digest TEXT PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS origin(file TEXT NOT NULL, unmarked INTEGER NOT NULL);";

// Each table's columns in order, and its key: a file whose tables are not these is not one
// this code wrote (or can read), whatever SQLite says of it.
const struct {
    const char* table;
    const char* columns;
    const char* key;
} kShapes[] = {{"writes", kColumns, "id"},
               {"set_aside", kColumns, ""},
               {"tokens", "token, account", "token"},
               {"taken_in", "digest", "digest"},
               {"origin", "file, unmarked", ""}};

// An entry of the owner: the account's, or (unnamed yet) the token's.
constexpr const char* kOwned = "((account <> '' AND account = ?1) OR (account = '' AND ?2 <> '' AND token = ?2))";

// What an entry needs to be written; anything else does not read. An entry owned by "*"
// was taken in from an earlier file with no sender: whose it is cannot be known.
constexpr const char* kMalformed =
    "kind NOT IN (1, 2) OR type <= 0 OR target = '' OR (kind = 1 AND object_name = '') OR "
    "(account = '' AND token IN ('', '*')) OR typeof(time) <> 'integer'";

class Statement {
public:
    Statement(sqlite3* db, const QString& sql)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    explicit operator bool() const { return stmt_ != nullptr; }
    Statement& bind(int i, qint64 v)
    {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bind(int i, const QString& v) { return bind(i, v.toUtf8()); }
    Statement& bind(int i, const QByteArray& v)
    {
        sqlite3_bind_blob(stmt_, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindText(int i, const QString& v) { return bindText(i, v.toUtf8()); }
    Statement& bindText(int i, const QByteArray& u)
    {
        sqlite3_bind_text(stmt_, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindOwner(const ZVKeptWrites::Owner& o)
    {
        return bindText(1, o.account).bindText(2, QString::fromLatin1(o.token));
    }
    bool row() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
    bool done() { return stmt_ && sqlite3_step(stmt_) == SQLITE_DONE; }
    qint64 integer(int i) const { return sqlite3_column_int64(stmt_, i); }
    QByteArray bytes(int i) const
    {
        const void* p = sqlite3_column_blob(stmt_, i);
        return p ? QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(stmt_, i)) : QByteArray("");
    }
    QString text(int i) const { return QString::fromUtf8(bytes(i)); }
    bool null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

ZVKeptWrites::Entry entryOf(const Statement& s)
{
    ZVKeptWrites::Entry e;
    e.id = ZVKeptWrites::kFirstId + 1 - s.integer(0);
    e.kind = s.integer(1) == 2 ? ZVKeptWrites::Kind::Draft : ZVKeptWrites::Kind::Message;
    e.owner.account = s.text(2);
    e.owner.token = s.bytes(3);
    ZVOutgoingMessage& m = e.message;
    m.type = int(s.integer(4));
    m.target = s.bytes(5);
    m.objectName = s.bytes(6);
    m.storedBody = s.bytes(7);
    m.sentBody = s.bytes(8);
    m.transfer = int(s.integer(9));
    if (!s.null(10))
        m.push = s.bytes(10);
    m.pushData = s.bytes(11);
    m.mentions = s.integer(12) != 0;
    e.time = s.integer(13);
    e.failed = s.integer(14) != 0;
    e.media = int(s.integer(15));
    return e;
}

// The table's key of a kept id.
qint64 keyOf(qint64 id) { return ZVKeptWrites::kFirstId + 1 - id; }

// A name next to `path` that nothing has yet: what is set aside is never written over.
QString freeName(const QString& path)
{
    QString name = path + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + QStringLiteral(".unreadable-%1").arg(n);
    return name;
}

QString where(const char* sql) { return QString::fromLatin1(sql); }

// The log goes into the file once it holds this many frames (pages written), and a log that
// restarts is cut back to this bound.
constexpr int kLogCheckpointFrames = 120;
constexpr qint64 kLogBoundBytes = 32 + kLogCheckpointFrames * (24 + 4096);
// While keeps stream in, no copy ends with nothing committed since it began: past this many
// frames, what came during the copy is copied with the keeps held, and the log restarts.
constexpr int kLogStreamFrames = 4 * kLogCheckpointFrames;

// On the disk before it returns: the file's bytes and (a folder given) its name in it.
bool writeDurably(const QString& path, const QString& folder, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ZVKeptWrites::writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && (folder.isEmpty() || ZVKeptWrites::flushFolder(folder));
    if (!ok)
        ::unlink(name.constData());
    return ok;
}

}  // namespace

bool ZVKeptWrites::writeAll(int fd, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool ZVKeptWrites::flushFolder(const QString& folder)
{
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0)
        ::close(dir);
    return ok;
}

bool ZVKeptWrites::flushFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fdatasync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

ZVKeptWrites::ZVKeptWrites(const QString& folder) : folder_(folder), path_(folder + QStringLiteral("/writes.db"))
{
    pf::AppHome::makeFolder(folder_);
    if (!open()) {
        // Kept aside rather than written over: what it held is the user's.
        setAside(QStringLiteral("kept writes unreadable, set aside"));
        if (!open())
            zvLog(QStringLiteral("kept writes cannot be opened"), 4, true);
    }
    if (db_) {
        std::lock_guard lock(mutex_);
        // Entries that do not read: kept aside in the file, out of the way of the rest.
        if (exec((QStringLiteral("BEGIN IMMEDIATE; INSERT INTO set_aside SELECT * FROM writes WHERE ") +
                  where(kMalformed) + QStringLiteral("; DELETE FROM writes WHERE ") + where(kMalformed) +
                  QStringLiteral(";"))
                     .toUtf8()
                     .constData())) {
            const bool some = sqlite3_changes(db_) > 0;
            exec("COMMIT;");
            if (some) {
                zvLog(QStringLiteral("kept writes that do not read set aside"), 4, true);
                setAside_ = true;
            }
        } else {
            exec("ROLLBACK;");
        }
        Statement last(db_, QStringLiteral("SELECT IFNULL(MAX(time), 0) FROM writes"));
        if (last.row())
            lastTime_ = last.integer(0);
    }
    const QString old = folder_ + QStringLiteral("/outbox.json");
    if (db_ && QFileInfo::exists(old))
        takeInOldFile(old);
    // What the opening wrote (the log's start at least) on the disk, with the log's name.
    if (db_) {
        flush();
        removeUnnamedBytes();
    }
}

bool ZVKeptWrites::startLog()
{
    // The first commit into an empty log writes its header and flushes it: done here, so
    // that no keep does. (A value set as it was is still written.)
    qint64 was = 0;
    {
        Statement version(db_, QStringLiteral("PRAGMA user_version"));
        if (!version.row())
            return false;
        was = version.integer(0);
    }
    return exec(("PRAGMA user_version=" + QByteArray::number(was) + ";").constData());
}

void ZVKeptWrites::removeUnnamedBytes()
{
    // A keep that ended before its entry was committed, or a removal before its bytes went,
    // leaves bytes no entry names (an entry set aside still names its own).
    std::set<qint64> named;
    {
        std::lock_guard lock(mutex_);
        Statement s(db_, QStringLiteral("SELECT id FROM writes WHERE media <> 0 UNION SELECT id FROM set_aside"));
        while (s.row())
            named.insert(s.integer(0));
    }
    static const QRegularExpression kept(QStringLiteral("^kept-([0-9]+)\\.media(\\.part)?$"));
    for (const QString& name : QDir(folder_).entryList({QStringLiteral("kept-*")}, QDir::Files)) {
        const auto match = kept.match(name);
        if (match.hasMatch() && (!match.captured(2).isEmpty() || !named.count(match.captured(1).toLongLong())) &&
            QFile::remove(folder_ + QLatin1Char('/') + name))
            zvLog(QStringLiteral("kept media no entry names removed"), 4, true);
    }
}

ZVKeptWrites::~ZVKeptWrites()
{
    sqlite3_close(checkpointer_);
    sqlite3_close(db_);
}

bool ZVKeptWrites::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool ZVKeptWrites::create()
{
    // Made whole under a name of its own, then named: an empty file by that name is never
    // one being made, always one cut short.
    const QString fresh = path_ + QStringLiteral(".new");
    QFile::remove(fresh);
    QFile::remove(fresh + QStringLiteral("-journal"));
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(fresh.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
              SQLITE_OK;
    ok = ok && sqlite3_exec(db, (QByteArray("PRAGMA synchronous=EXTRA; BEGIN; ") + kSchema + " COMMIT;").constData(),
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    ok = ok && QFile::rename(fresh, path_) && flushFolder(folder_);
    if (!ok)
        QFile::remove(fresh);
    return ok;
}

bool ZVKeptWrites::open()
{
    // There but empty: cut short (a cut at the wrong moment, a full disk), what it kept is
    // gone; set aside and told as a damaged one is, never read as a file with nothing kept.
    const QFileInfo info(path_);
    if (info.exists() && info.size() == 0)
        return false;
    if (!info.exists() && !create())
        return false;
    if (sqlite3_open_v2(path_.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, 1000);
    bool ok = false;
    {
        Statement check(db_, QStringLiteral("PRAGMA quick_check"));
        ok = check.row() && check.text(0) == QStringLiteral("ok");
    }
    // Looked at before anything is made in it: one not of this shape is set aside as it is.
    for (const auto& shape : kShapes) {
        Statement kind(db_, QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?"));
        kind.bindText(1, QString::fromLatin1(shape.table));
        if (!ok || !kind.row())
            continue;
        ok = kind.text(0) == QStringLiteral("table");
        Statement columns(db_, QStringLiteral("SELECT name, pk FROM pragma_table_info(?) ORDER BY cid"));
        columns.bindText(1, QString::fromLatin1(shape.table));
        QStringList names;
        QString key;
        while (ok && columns.row()) {
            names << columns.text(0);
            if (columns.integer(1) != 0)
                key += columns.text(0);
        }
        // The version before pictures were kept had no media (added below).
        const QString expected = QString::fromLatin1(shape.columns), found = names.join(QStringLiteral(", "));
        ok = ok &&
             (found == expected || (expected.endsWith(QStringLiteral(", media")) && found == expected.chopped(7))) &&
             key == QLatin1String(shape.key);
    }
    ok = ok && exec(kSchema);
    // The file's own name for its entries' rows, made with it. Entries an earlier version
    // kept were written (if at all) as rows that carry no mark.
    if (ok) {
        Statement has(db_, QStringLiteral("SELECT file, unmarked FROM origin LIMIT 1"));
        if (has.row()) {
            file_ = has.text(0);
            unmarked_ = has.integer(1);
        } else {
            Statement add(db_, QStringLiteral("INSERT INTO origin SELECT ?, IFNULL(MAX(id), 0) FROM writes"));
            file_ = QUuid::createUuid().toString(QUuid::Id128);
            ok = add && add.bindText(1, file_).done();
            Statement read(db_, QStringLiteral("SELECT unmarked FROM origin LIMIT 1"));
            ok = ok && read.row();
            if (ok)
                unmarked_ = read.integer(0);
        }
        ok = ok && !file_.isEmpty();
    }
    // A file of the version before pictures were kept: its entries have no media.
    for (const char* table : {"writes", "set_aside"}) {
        Statement has(db_, QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('%1') WHERE name = 'media'")
                               .arg(QLatin1String(table)));
        if (ok && has.row() && has.integer(0) == 0)
            ok = exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN media INTEGER NOT NULL DEFAULT 0")
                          .arg(QLatin1String(table))
                          .toUtf8()
                          .constData());
    }
    // A commit appends to the file's log and returns, as a write to the store does: what is
    // kept is on the file at once and on the disk once flush() returns (every commit before
    // it), which comes before anything else is done with it.
    if (ok) {
        Statement mode(db_, QStringLiteral("PRAGMA journal_mode=WAL"));
        ok = mode.row() && mode.text(0) == QStringLiteral("wal");
    }
    // Checkpoints come in flush() (off the window's thread), never in a keep's commit.
    // A log that restarts is cut back to its bound.
    ok = ok && exec(("PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0; PRAGMA journal_size_limit=" +
                     QByteArray::number(kLogBoundBytes) + ";")
                        .constData());
    // Every commit leaves something for the next flush: told by the log itself, whatever made
    // it, with the frames it holds now. (Set after the pragma above, which would replace it;
    // the file's commits are all made under mutex_, so is this.)
    if (ok)
        sqlite3_wal_hook(
            db_,
            [](void* self, sqlite3*, const char*, int frames) {
                auto* kept = static_cast<ZVKeptWrites*>(self);
                kept->dirty_ = true;
                kept->logFrames_ = frames;
                return SQLITE_OK;
            },
            this);
    ok = ok && startLog();
    // The log is copied into the file through a connection of its own, beside the keeps, which
    // never wait for it.
    ok = ok &&
         sqlite3_open_v2(path_.toUtf8().constData(), &checkpointer_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                         nullptr) == SQLITE_OK &&
         sqlite3_exec(checkpointer_, "PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr,
                      nullptr) == SQLITE_OK;
    if (!ok) {
        sqlite3_close(checkpointer_);
        checkpointer_ = nullptr;
        sqlite3_close(db_);
        db_ = nullptr;
    }
    logNamed_ = false;
    return ok;
}

void ZVKeptWrites::setAside(const QString& why)
{
    zvLog(why, 4, true);
    setAside_ = true;
    const QString name = freeName(path_);
    QFile::rename(path_, name);
    // A journal or a log left beside it belongs to it.
    for (const QString& suffix : {QStringLiteral("-journal"), QStringLiteral("-wal")})
        if (QFileInfo::exists(path_ + suffix))
            QFile::rename(path_ + suffix, name + suffix);
    QFile::remove(path_ + QStringLiteral("-shm"));
}

void ZVKeptWrites::takeInOldFile(const QString& path)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray bytes = opened ? file.readAll() : QByteArray();
    file.close();
    // Taken in by a start that ended before the file went: only its removal was left.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    if (opened && takenIn(digest)) {
        QFile::remove(path);
        flushFolder(folder_);
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isArray()) {
        zvLog(QStringLiteral("kept texts unreadable, set aside"), 4, true);
        setAside_ = true;
        QFile::rename(path, freeName(path));
        flushFolder(folder_);
        return;
    }
    QJsonArray aside;
    std::vector<Entry> entries;
    for (const QJsonValue& value : doc.array()) {
        const QJsonObject o = value.toObject();
        Entry e;
        ZVOutgoingMessage& m = e.message;
        m.type = o.value("type").toInt();
        m.target = o.value("targetId").toString().toUtf8();
        m.objectName = o.value("objectName").toString().toUtf8();
        e.owner.account = o.value("senderId").toString();
        m.storedBody = o.value("storedBody").toString().toUtf8();
        m.sentBody = o.value("sentBody").toString().toUtf8();
        e.failed = o.value("failed").toBool();
        e.time = qint64(o.value("time").toDouble());
        // One with no sender was written before a connect named the account, and that
        // file kept nothing else of it: it is nobody's to send.
        if (m.type <= 0 || m.target.isEmpty() || m.objectName.isEmpty() || !o.value("storedBody").isString() ||
            e.owner.account.isEmpty())
            aside.append(value);
        else
            entries.push_back(std::move(e));
    }
    // Set aside before the rest is taken in: a take-in done again sets it aside again
    // rather than losing it.
    if (!aside.isEmpty()) {
        zvLog(QStringLiteral("kept texts that do not read set aside"), 4, true);
        setAside_ = true;
        if (!writeDurably(freeName(path), folder_, QJsonDocument(aside).toJson(QJsonDocument::Compact)))
            return;
    }
    // Whole, with the file's digest, or nothing: a start that ends before the file goes,
    // or an entry refused, never takes an entry in twice.
    std::unique_lock lock(mutex_);
    if (!exec("BEGIN IMMEDIATE;"))
        return;
    qint64 last = lastTime_;
    bool ok = true;
    qint64 before = 0;  // the last entry kept before this take-in
    {
        Statement s(db_, QStringLiteral("SELECT IFNULL(MAX(id), 0) FROM writes"));
        ok = s.row();
        before = s.integer(0);
    }
    for (const Entry& e : entries) {
        // Taken in already by a version that kept no record of its take-ins and ended
        // before the file went.
        Statement same(db_, QStringLiteral("SELECT 1 FROM writes WHERE id <= ?1 AND account = ?2 AND type = ?3 AND"
                                           " target = ?4 AND time = ?5 AND stored_body = ?6"));
        same.bind(1, before)
            .bindText(2, e.owner.account)
            .bind(3, qint64(e.message.type))
            .bindText(4, e.message.target)
            .bind(5, e.time)
            .bind(6, e.message.storedBody);
        if (!ok || same.row())
            continue;
        const qint64 time = e.time > 0 ? e.time : std::max(QDateTime::currentMSecsSinceEpoch(), last + 1);
        ok = insert(e, time).has_value();
        last = std::max(last, time);
    }
    {
        Statement taken(db_, QStringLiteral("INSERT OR IGNORE INTO taken_in(digest) VALUES(?)"));
        ok = ok && taken && taken.bindText(1, digest).done();
        // Rows an earlier version wrote for them carry no mark.
        Statement unmarked(db_, QStringLiteral("UPDATE origin SET unmarked = (SELECT IFNULL(MAX(id), 0) FROM writes)"));
        ok = ok && unmarked.done();
    }
    if (!ok || !exec("COMMIT;")) {
        exec("ROLLBACK;");
        zvLog(QStringLiteral("kept texts could not be taken in, left for the next start"), 4, true);
        return;
    }
    lastTime_ = last;
    {
        Statement read(db_, QStringLiteral("SELECT unmarked FROM origin LIMIT 1"));
        if (read.row())
            unmarked_ = read.integer(0);
    }
    lock.unlock();
    // Taken in on the disk before the earlier file goes.
    if (!flush())
        return;
    QFile::remove(path);
    flushFolder(folder_);
}

bool ZVKeptWrites::takenIn(const QString& digest)
{
    std::lock_guard lock(mutex_);
    Statement s(db_, QStringLiteral("SELECT 1 FROM taken_in WHERE digest = ?"));
    return s && s.bindText(1, digest).row();
}

std::optional<qint64> ZVKeptWrites::insert(const Entry& e, qint64 time)
{
    Statement s(db_, QStringLiteral("INSERT INTO writes(kind, account, token, type, target, object_name, stored_body,"
                                    " sent_body, transfer, push, push_data, mentions, time, failed, media)"
                                    " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    if (!s)
        return std::nullopt;
    const ZVOutgoingMessage& m = e.message;
    s.bind(1, qint64(e.kind == Kind::Draft ? 2 : 1))
        .bindText(2, e.owner.account)
        .bindText(3, e.owner.token)
        .bind(4, qint64(m.type))
        .bindText(5, m.target)
        .bindText(6, m.objectName)
        .bind(7, m.storedBody)
        .bind(8, m.sentBody)
        .bind(9, qint64(m.transfer));
    if (m.push)
        s.bind(10, *m.push);
    s.bind(11, m.pushData).bind(12, qint64(m.mentions)).bind(13, time).bind(14, qint64(e.failed));
    s.bind(15, qint64(e.media));
    if (!s.done())
        return std::nullopt;
    return kFirstId + 1 - sqlite3_last_insert_rowid(db_);
}

std::optional<qint64> ZVKeptWrites::keep(Entry& e, const std::function<void(qint64)>& taken)
{
    {
        std::lock_guard lock(mutex_);
        if (!db_)
            return std::nullopt;
        // Later than every kept one: each of the user's writes has a time of its own, in order.
        // (One taken in from an earlier version keeps its time: a row written for it then has it.)
        const qint64 time = e.time > 0 ? e.time : std::max(QDateTime::currentMSecsSinceEpoch(), lastTime_ + 1);
        const std::optional<qint64> id = insert(e, time);
        if (!id) {
            zvLog(QStringLiteral("a write could not be kept"), 4, true);
            return std::nullopt;
        }
        // A picture or file waits for its bytes (writeBytes).
        if (e.media)
            pending_.insert(*id);
        lastTime_ = std::max(lastTime_, time);
        e.time = time;
        e.id = *id;
        if (taken)
            taken(e.id);
    }
    if (e.media && e.bytes && !writeBytes(e.id, *e.bytes)) {
        remove(e.id);
        zvLog(QStringLiteral("a write could not be kept"), 4, true);
        return std::nullopt;
    }
    return e.id;
}

bool ZVKeptWrites::writeBytes(qint64 id, const QByteArray& bytes)
{
    const QString path = bytesPath(id), part = path + QStringLiteral(".part");
    // On the disk under a name of their own, then named as the entry's: bytes by that name
    // are always whole.
    bool ok = writeDurably(part, QString(), bytes);
    bool there = false;
    {
        std::lock_guard lock(mutex_);
        pending_.erase(id);
        Statement entry(db_, QStringLiteral("SELECT 1 FROM writes WHERE id = ?"));
        there = entry && entry.bind(1, keyOf(id)).row();
        ok = ok && there && QFile::rename(part, path);
    }
    // Removed meanwhile: its bytes go with it, and nothing failed.
    if (!there) {
        QFile::remove(part);
        return true;
    }
    if (!ok)
        QFile::remove(part);
    ok = flushFolder(folder_) && ok;
    if (!ok)
        zvLog(QStringLiteral("kept media could not be written"), 4, true);
    return ok;
}

void ZVKeptWrites::dropPending(qint64 id)
{
    std::lock_guard lock(mutex_);
    pending_.erase(id);
}

bool ZVKeptWrites::pending(qint64 id) const
{
    std::lock_guard lock(mutex_);
    return pending_.count(id) != 0;
}

bool ZVKeptWrites::flush()
{
    // One at a time: a flush that returns covers every commit made before it was asked.
    std::lock_guard flushing(flushMutex_);
    std::vector<qint64> gone;
    bool named = false;
    {
        std::lock_guard lock(mutex_);
        if (!db_)
            return false;
        if (!dirty_)
            return true;
        dirty_ = false;
        gone.swap(goneBytes_);
        named = logNamed_;
    }
    const QString log = path_ + QStringLiteral("-wal");
    bool ok = flushFile(QFileInfo::exists(log) ? log : path_);
    // The log made since the file opened: its name too.
    if (ok && !named)
        ok = flushFolder(folder_);
    {
        std::lock_guard lock(mutex_);
        if (!ok) {
            dirty_ = true;
            goneBytes_.insert(goneBytes_.end(), gone.begin(), gone.end());
            zvLog(QStringLiteral("kept writes could not be flushed"), 4, true);
            return false;
        }
        logNamed_ = true;
    }
    checkpoint();
    // The entries' removals on the disk: their bytes go now (removed before, a power cut
    // could bring back an entry without them), with no keep waiting for that.
    removeBytes(gone);
    return true;
}

void ZVKeptWrites::checkpoint()
{
    int frames = 0;
    {
        std::lock_guard lock(mutex_);
        frames = logFrames_;
    }
    if (frames < kLogCheckpointFrames || !checkpointer_)
        return;
    // Copied into the file (flushed there) without the writer's lock: a keep meanwhile appends
    // to the log and returns, as ever.
    int inLog = 0, copied = 0;
    if (sqlite3_wal_checkpoint_v2(checkpointer_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &inLog, &copied) != SQLITE_OK ||
        copied < inLog)
        return;
    // All of it in the file and nothing committed since: the log starts afresh, cut back to its
    // bound, here rather than in a keep (the fresh log's start is flushed by that commit; one
    // made meanwhile is copied at a later flush).
    std::lock_guard lock(mutex_);
    if (logFrames_ != inLog) {
        // Committed since: copied at a later flush, unless keeps stream in so that no copy
        // ever ends quiet. Then the few frames that came during this one are copied now, the
        // keeps waiting for that alone, and the log restarts.
        if (logFrames_ < kLogStreamFrames ||
            sqlite3_wal_checkpoint_v2(checkpointer_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &inLog, &copied) !=
                SQLITE_OK ||
            copied < inLog || logFrames_ != inLog)
            return;
    }
    const bool committedSince = dirty_;
    startLog();
    dirty_ = committedSince;
}

bool ZVKeptWrites::remove(qint64 id)
{
    std::lock_guard lock(mutex_);
    if (!db_ || !isKeptId(id))
        return false;
    Statement s(db_, QStringLiteral("DELETE FROM writes WHERE id = ?"));
    s.bind(1, keyOf(id));
    const bool removed = s.done() && sqlite3_changes(db_) == 1;
    if (removed) {
        pending_.erase(id);
        goneBytes_.push_back(id);
    }
    return removed;
}

QByteArray ZVKeptWrites::originOf(qint64 id) const
{
    std::lock_guard lock(mutex_);
    if (!db_ || !isKeptId(id) || keyOf(id) <= unmarked_)
        return QByteArray();
    return (file_ + QStringLiteral(":%1").arg(keyOf(id))).toUtf8();
}

QString ZVKeptWrites::bytesPath(qint64 id) const { return folder_ + QStringLiteral("/kept-%1.media").arg(keyOf(id)); }

void ZVKeptWrites::removeBytes(const std::vector<qint64>& ids)
{
    for (qint64 id : ids)
        if (QFile::remove(bytesPath(id)))
            zvLog(QStringLiteral("kept media removed"), 2);
}

std::optional<QByteArray> ZVKeptWrites::bytesOf(qint64 id) const
{
    if (!isKeptId(id))
        return std::nullopt;
    QFile file(bytesPath(id));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<ZVKeptWrites::Entry> ZVKeptWrites::entry(qint64 id) const
{
    std::lock_guard lock(mutex_);
    if (!db_ || !isKeptId(id))
        return std::nullopt;
    Statement s(db_, QStringLiteral("SELECT %1 FROM writes WHERE id = ?").arg(kColumns));
    s.bind(1, keyOf(id));
    if (!s.row())
        return std::nullopt;
    return entryOf(s);
}

std::optional<ZVKeptWrites::Entry> ZVKeptWrites::first(const Owner& owner) const
{
    std::lock_guard lock(mutex_);
    if (!db_ || !owner.known())
        return std::nullopt;
    Statement s(db_, QStringLiteral("SELECT %1 FROM writes WHERE %2 ORDER BY id LIMIT 1").arg(kColumns, kOwned));
    s.bindOwner(owner);
    if (!s.row())
        return std::nullopt;
    return entryOf(s);
}

bool ZVKeptWrites::any(const Owner& owner) const { return first(owner).has_value(); }

std::vector<ZVKeptWrites::Entry> ZVKeptWrites::messagesOf(const Owner& owner, int type, const QString& targetId) const
{
    std::lock_guard lock(mutex_);
    std::vector<Entry> out;
    if (!db_ || !owner.known())
        return out;
    Statement s(db_, QStringLiteral("SELECT %1 FROM writes WHERE %2 AND kind = 1 AND type = ?3 AND target = ?4"
                                    " ORDER BY id")
                         .arg(kColumns, kOwned));
    s.bindOwner(owner).bind(3, qint64(type)).bindText(4, targetId);
    while (s.row())
        out.push_back(entryOf(s));
    return out;
}

std::vector<ZVKeptWrites::Entry> ZVKeptWrites::latestOfConversations(const Owner& owner) const
{
    std::lock_guard lock(mutex_);
    std::vector<Entry> out;
    if (!db_ || !owner.known())
        return out;
    Statement s(db_,
                QStringLiteral("SELECT %1 FROM writes WHERE id IN (SELECT MAX(id) FROM writes WHERE %2 AND kind = 1"
                               " GROUP BY type, target) ORDER BY id")
                    .arg(kColumns, kOwned));
    s.bindOwner(owner);
    while (s.row())
        out.push_back(entryOf(s));
    return out;
}

std::optional<QByteArray> ZVKeptWrites::draftOf(const Owner& owner, int type, const QString& targetId) const
{
    std::lock_guard lock(mutex_);
    if (!db_ || !owner.known())
        return std::nullopt;
    Statement s(db_, QStringLiteral("SELECT stored_body FROM writes WHERE %1 AND kind = 2 AND type = ?3 AND target = ?4"
                                    " ORDER BY id DESC LIMIT 1")
                         .arg(kOwned));
    s.bindOwner(owner).bind(3, qint64(type)).bindText(4, targetId);
    if (!s.row())
        return std::nullopt;
    return s.bytes(0);
}

int ZVKeptWrites::removeMessagesOf(const Owner& owner, int type, const QString& targetId)
{
    std::lock_guard lock(mutex_);
    if (!db_ || !owner.known())
        return 0;
    std::vector<qint64> media;
    Statement q(db_, QStringLiteral("SELECT id FROM writes WHERE %1 AND kind = 1 AND type = ?3 AND target = ?4"
                                    " AND media <> 0")
                         .arg(kOwned));
    q.bindOwner(owner).bind(3, qint64(type)).bindText(4, targetId);
    while (q.row())
        media.push_back(kFirstId + 1 - q.integer(0));
    Statement s(db_,
                QStringLiteral("DELETE FROM writes WHERE %1 AND kind = 1 AND type = ?3 AND target = ?4").arg(kOwned));
    s.bindOwner(owner).bind(3, qint64(type)).bindText(4, targetId);
    if (!s.done())
        return 0;
    const int n = sqlite3_changes(db_);
    goneBytes_.insert(goneBytes_.end(), media.begin(), media.end());
    return n;
}

std::vector<qint64> ZVKeptWrites::fail(const Owner& owner)
{
    std::lock_guard lock(mutex_);
    std::vector<qint64> ids;
    if (!db_ || !owner.known())
        return ids;
    // A savepoint: whole on its own, or inside a take-in's transaction.
    if (!exec("SAVEPOINT fail;"))
        return ids;
    {
        Statement s(db_, QStringLiteral("SELECT id FROM writes WHERE %1 AND kind = 1 AND failed = 0").arg(kOwned));
        s.bindOwner(owner);
        while (s.row())
            ids.push_back(kFirstId + 1 - s.integer(0));
        Statement u(db_, QStringLiteral("UPDATE writes SET failed = 1 WHERE %1 AND kind = 1").arg(kOwned));
        u.bindOwner(owner);
        if (!u.done())
            ids.clear();
    }
    if (ids.empty() || !exec("RELEASE fail;")) {
        exec("ROLLBACK TO fail; RELEASE fail;");
        ids.clear();
    }
    return ids;
}

bool ZVKeptWrites::failOne(qint64 id)
{
    std::lock_guard lock(mutex_);
    if (!db_ || !isKeptId(id))
        return false;
    Statement s(db_, QStringLiteral("UPDATE writes SET failed = 1 WHERE id = ?"));
    return s && s.bind(1, keyOf(id)).done() && sqlite3_changes(db_) == 1;
}

void ZVKeptWrites::claim(const QByteArray& token, const QString& account)
{
    std::lock_guard lock(mutex_);
    if (!db_ || token.isEmpty() || account.isEmpty())
        return;
    Statement t(db_, QStringLiteral("INSERT OR REPLACE INTO tokens(token, account) VALUES(?, ?)"));
    t.bindText(1, QString::fromLatin1(token)).bindText(2, account);
    t.done();
    Statement s(db_, QStringLiteral("UPDATE writes SET account = ?1 WHERE account = '' AND token = ?2"));
    s.bindText(1, account).bindText(2, QString::fromLatin1(token));
    s.done();
}

int ZVKeptWrites::setAsideUnnamed(const QByteArray& token)
{
    std::lock_guard lock(mutex_);
    if (!db_ || token.isEmpty() || !exec("SAVEPOINT aside;"))
        return 0;
    int moved = 0;
    {
        Statement in(db_,
                     QStringLiteral("INSERT INTO set_aside SELECT * FROM writes WHERE account = '' AND token = ?"));
        in.bindText(1, QString::fromLatin1(token));
        Statement out(db_, QStringLiteral("DELETE FROM writes WHERE account = '' AND token = ?"));
        out.bindText(1, QString::fromLatin1(token));
        if (in.done()) {
            moved = sqlite3_changes(db_);
            if (!out.done())
                moved = -1;
        } else {
            moved = -1;
        }
    }
    if (moved <= 0 || !exec("RELEASE aside;")) {
        exec("ROLLBACK TO aside; RELEASE aside;");
        return 0;
    }
    zvLog(QStringLiteral("kept writes of a token that cannot connect set aside: %1").arg(moved), 4, true);
    return moved;
}

QString ZVKeptWrites::accountOf(const QByteArray& token) const
{
    std::lock_guard lock(mutex_);
    if (!db_ || token.isEmpty())
        return QString();
    Statement s(db_, QStringLiteral("SELECT account FROM tokens WHERE token = ?"));
    s.bindText(1, QString::fromLatin1(token));
    return s.row() ? s.text(0) : QString();
}

qint64 ZVKeptWrites::lastTime() const
{
    std::lock_guard lock(mutex_);
    return lastTime_;
}

bool ZVKeptWrites::atomically(const std::function<void()>& body)
{
    {
        std::lock_guard lock(mutex_);
        if (!db_ || !exec("BEGIN IMMEDIATE;"))
            return false;
    }
    body();
    std::lock_guard lock(mutex_);
    if (exec("COMMIT;"))
        return true;
    exec("ROLLBACK;");
    return false;
}

bool ZVKeptWrites::taken(const QString& name) { return takenIn(name); }

bool ZVKeptWrites::markTaken(const QString& name)
{
    std::lock_guard lock(mutex_);
    Statement s(db_, QStringLiteral("INSERT OR IGNORE INTO taken_in(digest) VALUES(?)"));
    return db_ && s && s.bindText(1, name).done();
}

QString ZVKeptWrites::folder() const { return folder_; }
