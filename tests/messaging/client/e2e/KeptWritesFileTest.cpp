// The file that keeps what the user wrote (writes.db) against the disk as the system keeps
// it, and against files it did not write: what a keep or a remove did is there after a
// power cut the moment it returns; a file whose tables are of another shape is set aside
// whole and keeping goes on in a fresh one.
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVKeptWrites.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "platform/foundation/SerialQueue.h"
#include "tests/support/syscalls/SystemCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

ZVKeptWrites::Entry textOf(const QByteArray& text)
{
    ZVKeptWrites::Entry e;
    e.owner.account = QStringLiteral("farmer-1");
    e.message.type = 1;
    e.message.target = "peer";
    e.message.objectName = "ZV:TxtMsg";
    e.message.storedBody = "{\"content\":\"" + text + "\"}";
    e.message.sentBody = e.message.storedBody;
    return e;
}

size_t keptTexts(ZVKeptWrites& kept)
{
    ZVKeptWrites::Owner owner;
    owner.account = QStringLiteral("farmer-1");
    return kept.messagesOf(owner, 1, QStringLiteral("peer")).size();
}

QByteArray keptFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeKeptFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// SQLite's removal of a file, seen by the test (its own system call table).
std::function<void(const char*)>* unlinkSeen = nullptr;
sqlite3_syscall_ptr sqliteUnlink = nullptr;
int unlinkWatched(const char* path)
{
    if (unlinkSeen)
        (*unlinkSeen)(path);
    return reinterpret_cast<int (*)(const char*)>(sqliteUnlink)(path);
}

// A power cut as a keep or a remove and the flush after it return, or as the take-in of an
// earlier file returns: the file's log is on the disk only as far as its last flush, the
// folder's names only as of its last flush. A journal removed and no flush of the folder
// after is back, with the file as it was then, and the next opening rolls the commit back;
// so is an earlier file removed and not flushed.
TEST(KeptWritesFileTest, WhatAKeepARemoveOrATakeInDidOutlivesAPowerCutOnceFlushed)
{
    const struct {
        const char* name;
        std::function<void(const QString&folder, std::unique_ptr<ZVKeptWrites>&kept)> before, op;
        size_t after;  // texts kept after the cut
    } rows[] = {
        {"keep",
         {},
         [](const QString&, std::unique_ptr<ZVKeptWrites>& kept) {
             auto e = textOf("记得关棚");
             ASSERT_TRUE(kept->keep(e));
             ASSERT_TRUE(kept->flush());
         },
         1},
        {"remove",
         [](const QString&, std::unique_ptr<ZVKeptWrites>& kept) {
             auto e = textOf("记得关棚");
             ASSERT_TRUE(kept->keep(e));
         },
         [](const QString&, std::unique_ptr<ZVKeptWrites>& kept) {
             auto first = kept->first({QStringLiteral("farmer-1"), {}});
             ASSERT_TRUE(first);
             ASSERT_TRUE(kept->remove(first->id));
             ASSERT_TRUE(kept->flush());
         },
         0},
        {"take-in of an earlier file",
         [](const QString& folder, std::unique_ptr<ZVKeptWrites>& kept) {
             kept.reset();
             writeKeptFile(folder + "/outbox.json",
                           QJsonDocument(QJsonArray{QJsonObject{{"id", -1000000.0},
                                                                {"type", 1},
                                                                {"targetId", "peer"},
                                                                {"objectName", "ZV:TxtMsg"},
                                                                {"senderId", "farmer-1"},
                                                                {"storedBody", "{\"content\":\"旧的话\"}"},
                                                                {"sentBody", "{\"content\":\"旧的话\"}"},
                                                                {"time", 1700000000000.0},
                                                                {"failed", false}}})
                               .toJson(QJsonDocument::Compact));
         },
         [](const QString& folder, std::unique_ptr<ZVKeptWrites>& kept) {
             kept = std::make_unique<ZVKeptWrites>(folder);
         },
         1},
    };
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    ASSERT_TRUE(vfs);
    sqliteUnlink = vfs->xGetSystemCall(vfs, "unlink");
    ASSERT_TRUE(sqliteUnlink);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home;
        const QString folder = home.filePath("kept");
        auto kept = std::make_unique<ZVKeptWrites>(folder);
        if (row.before)
            row.before(folder, kept);
        const QString db = folder + "/writes.db", journal = db + "-journal", outbox = folder + "/outbox.json",
                      log = db + "-wal";
        const std::string resolvedLog = syscalls::Resolved(log.toStdString());
        qint64 logOnDisk = QFileInfo(log).size();  // how far the log was flushed
        const QByteArray outboxBytes = keptFileBytes(outbox);
        std::mutex mutex;
        std::optional<std::pair<QByteArray, QByteArray>> journalBack;  // the file and its journal
        bool outboxBack = QFileInfo::exists(outbox);
        std::function<void(const char*)> onRemove = [&](const char* path) {
            if (QFile::decodeName(path) == journal) {
                std::lock_guard lock(mutex);
                journalBack = std::make_pair(keptFileBytes(db), keptFileBytes(journal));
            }
        };
        const std::string resolved = syscalls::Resolved(folder.toStdString());
        {
            syscalls::Watch watch([&](const syscalls::Call& call) {
                if (call.kind == syscalls::Call::kFlushFile && call.stage == syscalls::Call::kDone &&
                    call.path == resolvedLog) {
                    std::lock_guard lock(mutex);
                    logOnDisk = QFileInfo(log).size();
                }
                if (call.kind != syscalls::Call::kFlushFolder || call.stage != syscalls::Call::kDone ||
                    call.path != resolved)
                    return;
                std::lock_guard lock(mutex);
                journalBack.reset();
                if (!QFileInfo::exists(outbox))
                    outboxBack = false;
            });
            unlinkSeen = &onRemove;
            ASSERT_EQ(vfs->xSetSystemCall(vfs, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(unlinkWatched)),
                      SQLITE_OK);
            row.op(folder, kept);
            vfs->xSetSystemCall(vfs, "unlink", nullptr);
            unlinkSeen = nullptr;
        }
        // What the disk holds after the cut (taken before the file is closed: closing puts its
        // log into it, flushed).
        const QString after = home.filePath("after");
        ASSERT_TRUE(QDir().mkpath(after));
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            if (!name.endsWith("-shm")) {
                ASSERT_TRUE(QFile::copy(folder + "/" + name, after + "/" + name));
            }
        }
        kept.reset();
        // The log past its last flush is not on the disk.
        if (QFileInfo::exists(after + "/writes.db-wal")) {
            ASSERT_TRUE(QFile(after + "/writes.db-wal").resize(logOnDisk));
        }
        if (journalBack) {
            QFile::remove(after + "/writes.db");
            writeKeptFile(after + "/writes.db", journalBack->first);
            writeKeptFile(after + "/writes.db-journal", journalBack->second);
        }
        EXPECT_FALSE(journalBack) << "a commit's journal comes back";
        EXPECT_FALSE(outboxBack) << "the earlier file comes back";
        if (outboxBack)
            writeKeptFile(after + "/outbox.json", outboxBytes);
        ZVKeptWrites again(after);
        EXPECT_EQ(keptTexts(again), row.after);
        EXPECT_FALSE(QFileInfo::exists(after + "/outbox.json"));
    }
}

// Many keeps, each flushed as the writer's queue flushes them, then each removed: the log goes
// into the file by what it holds (its frames), not by its file's size, and starts afresh cut
// back to its bound, so a flush costs about one flush of the disk; a keep made while the log
// is being copied into the file (and that flushed) returns without waiting for it.
TEST(KeptWritesFileTest, TheLogIsCopiedIntoTheFileByWhatItHoldsThenCutBackAndNoKeepWaitsForIt)
{
    constexpr int kKeeps = 300;
    constexpr qint64 kLogBound = 512 * 1024;
    QTemporaryDir home;
    const QString folder = home.filePath("kept");
    ZVKeptWrites kept(folder);
    const std::string db = syscalls::Resolved((folder + "/writes.db").toStdString());
    const std::string log = db + "-wal";
    std::atomic<int> diskFlushes{0}, fileFlushes{0};
    std::optional<std::thread> keeper;
    bool keepWaited = false;
    std::promise<bool> keptDuring;
    {
        syscalls::Watch watch([&](const syscalls::Call& call) {
            if (call.kind != syscalls::Call::kFlushFile || call.stage != syscalls::Call::kStarting ||
                (call.path != db && call.path != log))
                return;
            ++diskFlushes;
            if (call.path != db || fileFlushes++ > 0)
                return;
            // The log going into the file: a keep now does not wait for that.
            keeper.emplace([&] {
                auto e = textOf("关棚时说的");
                keptDuring.set_value(kept.keep(e).has_value());
            });
            keepWaited = keptDuring.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready;
        });
        for (int i = 0; i < kKeeps; ++i) {
            auto e = textOf("记得关棚 " + QByteArray::number(i));
            ASSERT_TRUE(kept.keep(e));
            ASSERT_TRUE(kept.flush());
        }
        const int perKeeps = diskFlushes.exchange(0);
        EXPECT_LT(perKeeps, kKeeps * 3 / 2) << "flushes of the disk for " << kKeeps << " keeps";
        // The drain: each removed, and flushed.
        for (auto first = kept.first({QStringLiteral("farmer-1"), {}}); first;
             first = kept.first({QStringLiteral("farmer-1"), {}})) {
            ASSERT_TRUE(kept.remove(first->id));
            ASSERT_TRUE(kept.flush());
        }
        EXPECT_LT(diskFlushes.load(), (kKeeps + 1) * 3 / 2) << "flushes of the disk for " << kKeeps + 1 << " removals";
    }
    if (keeper)
        keeper->join();
    EXPECT_GT(fileFlushes.load(), 0) << "the log went into the file";
    EXPECT_FALSE(keepWaited) << "a keep waited for the log going into the file";
    EXPECT_EQ(keptTexts(kept), 0u);
    EXPECT_LE(QFileInfo(QString::fromStdString(log)).size(), kLogBound) << "the log cut back once copied";
}

// Keeps stream in while the log is copied into the file, so that no copy ends with nothing
// committed since (a keep lands during each): the log still restarts and stays bounded, and
// once the stream ends it is cut back. No keep or removal flushes the disk itself (the log's
// restart is the flush's).
TEST(KeptWritesFileTest, WhileKeepsStreamInTheLogStaysBoundedAndNoKeepFlushes)
{
    constexpr int kRounds = 600;
    constexpr qint64 kStreamBound = 4 << 20;
    constexpr qint64 kLogBound = 512 * 1024;
    QTemporaryDir home;
    const QString folder = home.filePath("kept");
    ZVKeptWrites kept(folder);
    const std::string db = syscalls::Resolved((folder + "/writes.db").toStdString());
    const QString log = folder + "/writes.db-wal";
    static thread_local bool keeping = false;
    std::atomic<int> keepFlushes{0}, copies{0};
    std::atomic<bool> streaming{true};
    std::vector<std::thread> keepers;
    const auto keepOne = [&](const QByteArray& text) {
        keeping = true;
        auto e = textOf(text);
        const bool done = kept.keep(e).has_value();
        keeping = false;
        return done;
    };
    qint64 largest = 0;
    {
        syscalls::Watch watch([&](const syscalls::Call& call) {
            if (call.kind != syscalls::Call::kFlushFile || call.stage != syscalls::Call::kStarting)
                return;
            if (keeping)
                ++keepFlushes;
            if (call.path != db || !streaming)
                return;
            // The log going into the file: a keep lands meanwhile (waited for a little, as the
            // copy of the last frames holds keeps).
            ++copies;
            auto done = std::make_shared<std::promise<void>>();
            auto landed = done->get_future();
            keepers.emplace_back([&, done] {
                keepOne("棚里又进水了");
                done->set_value();
            });
            landed.wait_for(std::chrono::milliseconds(300));
        });
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_TRUE(keepOne("记得关棚 " + QByteArray::number(i)));
            ASSERT_TRUE(kept.flush());
            largest = std::max(largest, QFileInfo(log).size());
        }
        streaming = false;
        for (auto& keeper : keepers)
            keeper.join();
        keepers.clear();
        EXPECT_GT(copies.load(), 10) << "the log went into the file while keeps streamed";
        EXPECT_LE(largest, kStreamBound) << "the log while keeps streamed";
        // The drain: each removed, and flushed.
        for (auto first = kept.first({QStringLiteral("farmer-1"), {}}); first;
             first = kept.first({QStringLiteral("farmer-1"), {}})) {
            keeping = true;
            const bool removed = kept.remove(first->id);
            keeping = false;
            ASSERT_TRUE(removed);
            ASSERT_TRUE(kept.flush());
        }
    }
    EXPECT_EQ(keptTexts(kept), 0u);
    EXPECT_EQ(keepFlushes.load(), 0) << "flushes of the disk inside a keep or a removal";
    EXPECT_LE(QFileInfo(log).size(), kLogBound) << "the log cut back once the stream ended";
}

// The writer keeps a text while the kept file's flush is held on the disk (a slow one): the
// keep returns at once, its flush following on the keeping thread, never waited for.
TEST(KeptWritesFileTest, AKeepReturnsWithoutWaitingForItsOwnFlush)
{
    QTemporaryDir home;
    const QString folder = home.filePath("kept");
    pf::SerialQueue queue("kept-test.writer");
    auto writes = std::make_shared<ZVUserWrites>(ZVCore::shared(), queue.executor());
    writes->open(folder);
    writes->connecting("token-digest");
    writes->waitForKeeping();
    const std::string under = syscalls::Resolved(folder.toStdString()) + "/";
    const auto caller = std::this_thread::get_id();
    std::promise<void> returned;
    auto keepReturned = returned.get_future().share();
    std::atomic<bool> flushed{false}, keepWaited{false};
    {
        syscalls::Watch watch([&](const syscalls::Call& call) {
            if ((call.kind != syscalls::Call::kFlushFile && call.kind != syscalls::Call::kFlushFolder) ||
                call.stage != syscalls::Call::kStarting || call.path.rfind(under, 0) != 0 ||
                std::this_thread::get_id() == caller || flushed.exchange(true))
                return;
            // The keep's flush held until the keep returned (bounded for a keep that waits for it).
            keepWaited = keepReturned.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
        });
        auto e = textOf("棚门关好了");
        e.owner = {};
        EXPECT_TRUE(writes->keep(e).has_value());
        returned.set_value();
        writes->waitForKeeping();
    }
    EXPECT_TRUE(flushed) << "the keep was flushed";
    EXPECT_FALSE(keepWaited) << "the keep waited for its own flush";
    writes->stop();
    queue.sync([] {});
}

// A picture kept with its bytes: while those bytes go to the disk (on the thread that keeps
// it), a text kept on another thread (the window's) returns without waiting for them.
TEST(KeptWritesFileTest, NoKeepWaitsWhileAnothersBytesGoToTheDisk)
{
    QTemporaryDir home;
    const QString folder = home.filePath("kept");
    ZVKeptWrites kept(folder);
    std::optional<std::thread> keeper;
    std::promise<bool> keptMeanwhile;
    bool waited = false, seen = false;
    {
        syscalls::Watch watch([&](const syscalls::Call& call) {
            if (seen || call.kind != syscalls::Call::kFlushFile || call.stage != syscalls::Call::kStarting ||
                call.path.find(".media.part") == std::string::npos)
                return;
            seen = true;
            keeper.emplace([&] {
                auto e = textOf("关棚时说的");
                keptMeanwhile.set_value(kept.keep(e).has_value());
            });
            waited = keptMeanwhile.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready;
        });
        auto picture = textOf("");
        picture.message.objectName = "ZV:ImgMsg";
        picture.media = 1;
        picture.bytes = QByteArray(2 << 20, 'p');
        ASSERT_TRUE(kept.keep(picture));
    }
    if (keeper)
        keeper->join();
    EXPECT_TRUE(seen) << "the bytes went to the disk";
    EXPECT_FALSE(waited) << "a keep waited for another's bytes";
    EXPECT_EQ(keptTexts(kept), 2u);
}

// A removed picture's bytes stay until its removal is on the disk (a power cut before that
// brings the entry back, which must find them); once it is, they go.
TEST(KeptWritesFileTest, ARemovedEntrysBytesGoOnlyOnceItsRemovalIsFlushed)
{
    QTemporaryDir home;
    const QString folder = home.filePath("kept");
    ZVKeptWrites kept(folder);
    auto picture = textOf("");
    picture.message.objectName = "ZV:ImgMsg";
    picture.media = 1;
    picture.bytes = QByteArray(1000, 'p');
    const auto id = kept.keep(picture);
    ASSERT_TRUE(id);
    ASSERT_TRUE(kept.flush());
    const auto bytesThere = [&] { return QDir(folder).entryList({"kept-*.media"}, QDir::Files).size(); };
    ASSERT_EQ(bytesThere(), 1);
    const std::string log = syscalls::Resolved((folder + "/writes.db-wal").toStdString());
    bool logFlushed = false;
    qsizetype bytesWhenFlushed = -1;
    {
        syscalls::Watch watch([&](const syscalls::Call& call) {
            if (call.kind == syscalls::Call::kFlushFile && call.stage == syscalls::Call::kStarting &&
                call.path == log && !logFlushed) {
                logFlushed = true;
                bytesWhenFlushed = bytesThere();
            }
        });
        ASSERT_TRUE(kept.remove(*id));
        EXPECT_EQ(bytesThere(), 1) << "gone before its removal was flushed";
        ASSERT_TRUE(kept.flush());
    }
    EXPECT_TRUE(logFlushed);
    EXPECT_EQ(bytesWhenFlushed, 1) << "gone before its removal was flushed";
    EXPECT_EQ(bytesThere(), 0) << "still there once its removal was flushed";
}

// A kept file that SQLite reads but whose tables are not of the kept file's shape: set aside
// whole under a name nothing has yet (told as a damaged one is), and what is kept next is in
// a fresh file, there at the next opening with nothing more to tell.
TEST(KeptWritesFileTest, AKeptFileOfAnotherShapeIsSetAsideWholeAndKeepingGoesOn)
{
    const struct {
        const char* name;
        const char* sql;
        bool alreadyAside;  // a first damage already set aside there
    } rows[] = {
        {"writes of other columns", "CREATE TABLE writes(x TEXT); INSERT INTO writes VALUES('a');", false},
        {"writes a view", "CREATE TABLE t(x); CREATE VIEW writes AS SELECT x FROM t;", false},
        {"writes with no key",
         "CREATE TABLE writes(id, kind, account, token, type, target, object_name, stored_body, sent_body, transfer,"
         " push, push_data, mentions, time, failed, media);",
         false},
        {"set_aside of another shape", "CREATE TABLE set_aside(x);", false},
        {"tokens of another shape", "CREATE TABLE tokens(x); INSERT INTO tokens VALUES(1);", false},
        {"tokens a view", "CREATE VIEW tokens AS SELECT 1 AS token, 2 AS account;", false},
        {"a second damage", "CREATE TABLE writes(x TEXT);", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home;
        const QString db = home.filePath("writes.db");
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle, row.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
        if (row.alreadyAside)
            writeKeptFile(db + ".unreadable", "the first damage");
        const QByteArray wasThere = keptFileBytes(db);
        const QString aside = db + (row.alreadyAside ? ".unreadable-2" : ".unreadable");
        std::optional<qint64> id;
        {
            ZVKeptWrites kept(home.path());
            EXPECT_TRUE(kept.setAsideAtOpen());
            EXPECT_EQ(keptFileBytes(aside), wasThere) << "set aside as it was";
            if (row.alreadyAside) {
                EXPECT_EQ(keptFileBytes(db + ".unreadable"), QByteArray("the first damage"));
            }
            auto e = textOf("记得关棚");
            id = kept.keep(e);
            const auto read = id ? kept.entry(*id) : std::nullopt;
            EXPECT_TRUE(read) << "kept and read back";
            if (read) {
                EXPECT_EQ(read->message.storedBody, e.message.storedBody);
            }
        }
        ZVKeptWrites again(home.path());
        EXPECT_FALSE(again.setAsideAtOpen()) << "told once";
        EXPECT_EQ(keptTexts(again), 1u);
        EXPECT_EQ(keptFileBytes(aside), wasThere);
    }
}

// Writes kept while the kept file still opens (held with ids of their own, and journaled beside
// it) outlive a kill: killed while it opens, the next start takes them in after what an earlier
// start kept, in the order written, the one deleted meanwhile left out; killed once they went
// into the file but before their journal went, no start takes them in again.
TEST(KeptWritesFileTest, WhatIsKeptWhileTheFileOpensOutlivesAKill)
{
    const struct {
        const char* name;
        bool tookIn;  // the kill comes once the opening took them in
    } rows[] = {{"killed while it opens", false}, {"killed once they went in, their journal still there", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home;
        const QString folder = home.filePath("kept"), left = home.filePath("left");
        pf::SerialQueue queue("kept-test.writer");
        auto start = [&](const QString& where) {
            auto writes = std::make_shared<ZVUserWrites>(ZVCore::shared(), queue.executor());
            writes->open(where);
            writes->connecting("token-digest");
            return writes;
        };
        auto keep = [](ZVUserWrites& writes, const QByteArray& text) {
            auto e = textOf(text);
            return writes.keep(e);
        };
        {
            auto earlier = start(folder);
            earlier->waitForKeeping();
            ASSERT_TRUE(keep(*earlier, "一"));
            earlier->waitForKeeping();
            earlier->stop();
        }
        // What a kill leaves of these files: as they are then.
        auto leave = [&](const QString& filter) {
            QDir().mkpath(left);
            for (const QString& name : QDir(folder).entryList({filter}, QDir::Files)) {
                QFile::remove(left + "/" + name);
                ASSERT_TRUE(QFile::copy(folder + "/" + name, left + "/" + name));
            }
        };
        const std::string db = syscalls::Resolved(folder.toStdString()) + "/writes.db";
        std::promise<void> letGo, reached;
        const std::shared_future<void> opening = letGo.get_future().share();
        auto heldThere = reached.get_future();
        std::atomic<bool> held{false};
        struct Let {
            std::promise<void>& letGo;
            ~Let()
            {
                try {
                    letGo.set_value();
                } catch (const std::future_error&) { }
            }
        } let{letGo};
        {
            // The opening held at its first flush of the file (a slow disk), bounded.
            syscalls::Watch watch([&](const syscalls::Call& call) {
                if ((call.kind != syscalls::Call::kFlushFile && call.kind != syscalls::Call::kFlushFolder) ||
                    call.stage != syscalls::Call::kStarting || call.path.rfind(db, 0) != 0 || held.exchange(true))
                    return;
                reached.set_value();
                opening.wait_for(std::chrono::seconds(20));
            });
            auto writes = start(folder);
            const auto second = keep(*writes, "二"), third = keep(*writes, "三"), fourth = keep(*writes, "四");
            ASSERT_TRUE(second && third && fourth);
            EXPECT_TRUE(ZVUserWrites::isHeldId(*second) && ZVUserWrites::isHeldId(*fourth)) << "held";
            EXPECT_TRUE(writes->remove(*third));
            ASSERT_EQ(heldThere.wait_for(std::chrono::seconds(20)), std::future_status::ready)
                << "the opening reached the disk";
            leave(QStringLiteral("held-*.log"));
            if (!row.tookIn)
                leave(QStringLiteral("writes.db*"));
            letGo.set_value();
            writes->waitForKeeping();
            EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("held-*.log")}, QDir::Files).isEmpty())
                << "its journal went once they were in the file";
            if (row.tookIn)
                leave(QStringLiteral("writes.db*"));
            writes->stop();
        }
        queue.sync([] {});
        // The next start on what the kill left, and one after it.
        for (int n = 0; n < 2; ++n) {
            auto writes = start(left);
            writes->waitForKeeping();
            QByteArrayList bodies;
            for (const auto& e : writes->messagesOf(1, QStringLiteral("peer")))
                bodies << e.message.storedBody;
            EXPECT_EQ(bodies, (QByteArrayList{textOf("一").message.storedBody, textOf("二").message.storedBody,
                                              textOf("四").message.storedBody}))
                << "start " << n << ": " << bodies.join(", ").toStdString();
            EXPECT_TRUE(QDir(left).entryList({QStringLiteral("held-*.log")}, QDir::Files).isEmpty()) << "taken in once";
            writes->stop();
        }
        queue.sync([] {});
    }
}

}  // namespace
