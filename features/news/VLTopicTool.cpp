/*
 * Keeps the news cache behind one process-wide SQLite handle, opened by creatTable and reopened by
 * ensureOpen when the file has disappeared. Statement and Transaction wrap prepared statements and
 * BEGIN/COMMIT, so every early return finalizes or rolls back. saveTopics writes each item under
 * its news id as a JSON blob from encodeTopic. topicWithParams reads pages back in numeric id
 * order through decodeTopic, skipping rows that fail its checks.
 */
#include "features/news/VLTopicTool.h"

#include "platform/foundation/AppHome.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <sqlite3.h>

namespace {

// The six keys of the stored JSON, in the order encodeTopic pairs them with the item's values.
// decodeTopic accepts each key only as text or as absent.
const char* const kKeys[] = {"image", "news_id", "news_title", "from", "created", "leastTime"};
// decodeTopic refuses blobs larger than 64 KiB before parsing them.
constexpr int kMaxTopicBytes = 64 * 1024;

// A function-local static returned by reference, so callers can both read the handle and replace
// it. closeHandle and creatTable are its only writers.
sqlite3*& handle()
{
    static sqlite3* db = nullptr;
    return db;
}

void logError(const char* what)
{
    sqlite3* db = handle();
    qWarning().noquote() << "news cache:" << what << (db ? sqlite3_errmsg(db) : "no database");
}

void closeHandle()
{
    if (handle())
        sqlite3_close_v2(handle());
    handle() = nullptr;
}

// One prepared statement, finalized with its scope.
class Statement {
public:
    explicit Statement(const char* sql)
    {
        // With no open handle nothing is prepared and stmt_ stays null. Then ok() is false and
        // run() returns false without touching SQLite.
        if (handle() && sqlite3_prepare_v2(handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            logError(sql);
            stmt_ = nullptr;
        }
    }
    // sqlite3_finalize accepts a null statement, so a failed prepare needs no special case here.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    void bind(int i, qint64 v) { sqlite3_bind_int64(stmt_, i, v); }
    void bind(int i, const QByteArray& v, bool blob)
    {
        if (blob)
            sqlite3_bind_blob(stmt_, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_text(stmt_, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    // Runs a statement that returns no rows.
    bool run()
    {
        if (!stmt_)
            return false;
        const int rc = sqlite3_step(stmt_);
        // Resetting after each step lets saveTopics bind new values and run the same statement
        // once per item.
        sqlite3_reset(stmt_);
        if (rc != SQLITE_DONE) {
            logError("step");
            return false;
        }
        return true;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

bool exec(const char* sql)
{
    Statement s(sql);
    return s.run();
}

// BEGIN now; ROLLBACK unless commit() succeeded.
class Transaction {
public:
    // IMMEDIATE takes the write lock at BEGIN, so a busy database fails here rather than partway
    // through the writes.
    Transaction() : begun_(exec("BEGIN IMMEDIATE;")) { }
    ~Transaction()
    {
        // Any return before commit(), including a failed step in saveTopics, undoes every write
        // made inside the transaction.
        if (begun_ && !done_)
            exec("ROLLBACK;");
    }
    bool begun() const { return begun_; }
    bool commit()
    {
        done_ = exec("COMMIT;");
        return done_;
    }

private:
    bool begun_;
    bool done_ = false;
};

bool ensureOpen()
{
    // A file deleted under an open handle (the app's data removed at logout) is made anew.
    if (handle() && !QFile::exists(VLTopicTool::databasePath()))
        closeHandle();
    // Opens lazily: with no handle, creatTable opens or recreates the file. If it fails, callers
    // return no rows or false.
    return handle() || VLTopicTool::creatTable();
}

std::optional<qint64> wholeNumber(const QVariant& v)
{
    bool ok = false;
    // " 42 " gives 42, while "4a" or an empty value gives nullopt, which topicWithParams treats as
    // matching nothing.
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace

QString VLTopicTool::databasePath()
{
    return QDir(pf::AppHome::documentsPath()).filePath(QStringLiteral("topic.sqlite"));
}

bool VLTopicTool::creatTable()
{
    // Any earlier handle is closed first, so calling this again reopens the file instead of
    // keeping a second connection.
    closeHandle();
    const QByteArray path = databasePath().toUtf8();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        qWarning().noquote() << "news cache: cannot open" << databasePath() << (db ? sqlite3_errmsg(db) : "");
        sqlite3_close_v2(db);
        return false;
    }
    handle() = db;
    // A file written before ids were kept unique may hold an id twice: keep its newest row.
    const bool ok = exec("CREATE TABLE IF NOT EXISTS t_topic (id integer PRIMARY KEY, topic blob NOT NULL, "
                         "news_id text NOT NULL);") &&
                    exec("DELETE FROM t_topic WHERE id NOT IN (SELECT MAX(id) FROM t_topic GROUP BY news_id);") &&
                    exec("CREATE INDEX IF NOT EXISTS t_topic_news_id ON t_topic(news_id);") &&
                    exec("CREATE INDEX IF NOT EXISTS t_topic_news_number ON t_topic(CAST(news_id AS INTEGER));");
    // A failed schema step leaves no handle behind, so the next ensureOpen runs the whole setup
    // again.
    if (!ok)
        closeHandle();
    return ok;
}

bool VLTopicTool::removeStore()
{
    closeHandle();
    const QString path = databasePath();
    // A file that is already gone counts as removed.
    if (QFile::exists(path) && !QFile::remove(path)) {
        qWarning().noquote() << "news cache: cannot delete" << path;
        return false;
    }
    return true;
}

std::vector<ReDianModelPtr> VLTopicTool::topicWithParams(const QVariantMap& params)
{
    std::vector<ReDianModelPtr> out;
    if (!ensureOpen())
        return out;
    // Ids are compared as integers, so "10" sorts before "9", the reverse of text order. The limit
    // of 15 matches kPageSize.
    const char* sql = "SELECT topic FROM t_topic ORDER BY CAST(news_id AS INTEGER) DESC LIMIT 15;";
    QVariant bound;
    // since_id wins when both keys are present. With neither key, the newest 15 rows come back.
    if (params.contains(QStringLiteral("since_id"))) {
        sql = "SELECT topic FROM t_topic WHERE CAST(news_id AS INTEGER) > ?1 "
              "ORDER BY CAST(news_id AS INTEGER) DESC LIMIT 15;";
        bound = params.value(QStringLiteral("since_id"));
    } else if (params.contains(QStringLiteral("max_id"))) {
        sql = "SELECT topic FROM t_topic WHERE CAST(news_id AS INTEGER) <= ?1 "
              "ORDER BY CAST(news_id AS INTEGER) DESC LIMIT 15;";
        bound = params.value(QStringLiteral("max_id"));
    }
    Statement s(sql);
    if (!s.ok())
        return out;
    if (bound.isValid()) {
        const auto id = wholeNumber(bound);
        if (!id) {
            qWarning().noquote() << "news cache: not a news id:" << bound.toString();
            return out;
        }
        s.bind(1, *id);
    }
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const int n = sqlite3_column_bytes(s.get(), 0);
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s.get(), 0));
        // A null blob is read as empty, which decodeTopic rejects. A bad row is logged and
        // skipped, and the rest of the page is still returned.
        auto topic = decodeTopic(QByteArray(bytes ? bytes : "", bytes ? n : 0));
        if (topic)
            out.push_back(std::move(topic));
        else
            qWarning() << "news cache: skipped an unreadable row";
    }
    // If a step ends in an error, the rows read so far are kept and the failure is logged.
    if (rc != SQLITE_DONE)
        logError("read");
    return out;
}

bool VLTopicTool::saveTopics(const std::vector<ReDianModelPtr>& topics)
{
    // An empty list succeeds without opening the database.
    if (topics.empty())
        return true;
    if (!ensureOpen())
        return false;
    Transaction tx;
    if (!tx.begun())
        return false;
    // Deleting and then inserting for each id keeps one row per news id. An id repeated within
    // topics ends up with its last item.
    Statement remove("DELETE FROM t_topic WHERE news_id = ?1;");
    Statement insert("INSERT INTO t_topic(topic, news_id) VALUES (?1, ?2);");
    if (!remove.ok() || !insert.ok())
        return false;
    for (const auto& topic : topics) {
        // Null entries are skipped rather than failing the batch.
        if (!topic)
            continue;
        const QByteArray id = topic->news_id().toUtf8();
        remove.bind(1, id, false);
        insert.bind(1, encodeTopic(*topic), true);
        insert.bind(2, id, false);
        if (!remove.run() || !insert.run())
            return false;
    }
    return tx.commit();
}

QByteArray VLTopicTool::encodeTopic(const ReDianModel& topic)
{
    const QString values[] = {topic.image(), topic.news_id(),        topic.news_title(),
                              topic.from(),  topic.createdSeconds(), topic.leastTime()};
    QJsonObject o;
    for (int i = 0; i < 6; ++i)
        o.insert(QLatin1String(kKeys[i]), values[i]);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

ReDianModelPtr VLTopicTool::decodeTopic(const QByteArray& data)
{
    // Any of these gives nullptr: empty or oversized input, text that is not a JSON object, one of
    // the six keys holding a non-text value, or an empty or absent news_id.
    if (data.isEmpty() || data.size() > kMaxTopicBytes)
        return nullptr;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return nullptr;
    const QJsonObject o = doc.object();
    for (const char* key : kKeys) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isString())
            return nullptr;
    }
    if (o.value(QStringLiteral("news_id")).toString().isEmpty())
        return nullptr;
    auto topic = std::make_shared<ReDianModel>();
    topic->setKeyValues(o);
    return topic;
}
