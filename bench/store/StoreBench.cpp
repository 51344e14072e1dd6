// Store speed: inserts (autocommit and in one transaction), a history page at
// 100,000 messages, the conversation list at 200 conversations, and a durable
// send beside SQLite's own flushed commits.

#include "bench/support/Reporters.h"
#include "messaging/core/store/Database.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreSchema.h"
#include "messaging/core/store/StoreVfs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

using Zuvonet::CMessageStore;
using Zuvonet::MessageRecord;

struct TempStore {
    TempStore()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zvbenchXXXXXX").string();
        folder = std::string(mkdtemp(pattern.data())) + "/";
        store.OpenMessageStore(folder, "me");
    }
    ~TempStore()
    {
        store.CloseMessageStore();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    CMessageStore store;
};

int64_t g_counter = 0;

// Every row reports the same counters, so that each output format (the CSV
// one has a single header) can show them: items per second, and the commits
// the row's store made per item (0 where the row works on a connection of
// its own).
void Report(benchmark::State& state, int64_t items, int commits = 0)
{
    state.SetItemsProcessed(items);
    state.counters["store commits/item"] = items > 0 ? static_cast<double>(commits) / static_cast<double>(items) : 0.0;
}

int64_t InsertOne(CMessageStore& store, const std::string& target, int64_t time)
{
    const std::string uid = "uid-" + std::to_string(++g_counter);
    const std::string content = "{\"content\":\"message " + std::to_string(g_counter) + "\"}";
    return store.InsertMessage(target.c_str(), 1, "ZV:TxtMsg", target.c_str(), content.c_str(), 1, 0, 30, time, time, 0,
                               uid.c_str(), 0, 0);
}

std::unique_ptr<TempStore> MakeLargeStore()
{
    auto large = std::make_unique<TempStore>();
    Zuvonet::StoreTransaction transaction(large->store);
    for (int i = 0; i < 100000; ++i)
        InsertOne(large->store, "user" + std::to_string(i % 200), 1000000 + i);
    transaction.Commit();
    return large;
}

// 100,000 messages over 200 conversations, built once; index 1 is the same
// store without the (target, type, send time) index, for comparison.
CMessageStore& LargeStore(int64_t withIndex)
{
    static std::unique_ptr<TempStore> indexed;
    static std::unique_ptr<TempStore> plain;
    std::unique_ptr<TempStore>& large = withIndex ? indexed : plain;
    if (!large) {
        large = MakeLargeStore();
        if (!withIndex)
            large->store.ExecuteSql("DROP INDEX IF EXISTS zvt_mi");
    }
    return large->store;
}

void BM_InsertAutocommit(benchmark::State& state)
{
    TempStore temp;
    int64_t time = 1;
    const int commits = temp.store.Commits();
    for (auto _ : state)
        benchmark::DoNotOptimize(InsertOne(temp.store, "peer", ++time));
    Report(state, state.iterations(), temp.store.Commits() - commits);
}
BENCHMARK(BM_InsertAutocommit)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_InsertInTransaction(benchmark::State& state)
{
    TempStore temp;
    int64_t time = 1;
    const int commits = temp.store.Commits();
    Zuvonet::StoreTransaction transaction(temp.store);
    for (auto _ : state)
        benchmark::DoNotOptimize(InsertOne(temp.store, "peer", ++time));
    transaction.Commit();
    Report(state, state.iterations(), temp.store.Commits() - commits);
}
BENCHMARK(BM_InsertInTransaction)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HistoryPage20(benchmark::State& state)
{
    CMessageStore& store = LargeStore(state.range(0));
    std::vector<MessageRecord> page;
    for (auto _ : state) {
        store.GetHistoryMessages("user7", 1, "", -1, 20, true, page);
        // And the next page from its last message.
        store.GetHistoryMessages("user7", 1, "", page.back().rowId, 20, true, page);
        benchmark::DoNotOptimize(page.data());
    }
    Report(state, 2 * state.iterations());
}
BENCHMARK(BM_HistoryPage20)->ArgName("index")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The conversation list as one aggregate statement per conversation (latest
// message, unread and mention counts together): the reference the store's
// own list is measured against.
void BM_ConversationList200(benchmark::State& state)
{
    CMessageStore& store = LargeStore(state.range(0));
    for (auto _ : state) {
        int rows = 0;
        sqlite3_stmt* list = store.PrepareStatement(
            "SELECT target_id,category_id,IFNULL(conversation_title,''),IFNULL(draft_message,''),IFNULL(is_top,0),"
            "IFNULL(last_time,?),IFNULL(extra_column5,''),IFNULL(extra_column2,''),IFNULL(extra_column4,'') "
            "FROM ZVT_CONVERSATION WHERE category_id IN(1,2,3) ORDER BY IFNULL(is_top,0) DESC");
        sqlite3_bind_int64(list, 1, 0);
        while (sqlite3_step(list) == SQLITE_ROW) {
            sqlite3_stmt* latest = store.PrepareStatement(
                "SELECT IFNULL(content,''),IFNULL(clazz_name,''),IFNULL(sender_id,''),IFNULL(id,-1),"
                "IFNULL(message_direction,0),IFNULL(read_status,1),IFNULL(send_status,30),"
                "IFNULL(SUM(CASE extra_column1 WHEN 0 THEN 1 ELSE 0 END),0),IFNULL(receive_time,0),"
                "IFNULL(MAX(send_time),0),IFNULL(extra_column5,''),IFNULL(SUM(CASE extra_column3 WHEN 1 THEN 1 ELSE 0 "
                "END),0) "
                "FROM ZVT_MESSAGE WHERE target_id=? AND category_id=?");
            sqlite3_bind_text(latest, 1, reinterpret_cast<const char*>(sqlite3_column_text(list, 0)), -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_int(latest, 2, sqlite3_column_int(list, 1));
            if (sqlite3_step(latest) == SQLITE_ROW)
                ++rows;
            store.FinalizeStatement(latest);
        }
        store.FinalizeStatement(list);
        if (rows != 200)
            state.SkipWithError("expected 200 conversations");
    }
    Report(state, state.iterations());
}
BENCHMARK(BM_ConversationList200)->ArgName("index")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The store's list: the latest message through the index, counts apart.
void BM_GetConversationList200(benchmark::State& state)
{
    CMessageStore& store = LargeStore(state.range(0));
    std::vector<Zuvonet::ConversationRecord> list;
    for (auto _ : state) {
        if (!store.GetConversationList({1, 2, 3}, list) || list.size() != 200) {
            state.SkipWithError("expected 200 conversations");
        }
        benchmark::DoNotOptimize(list.data());
    }
    Report(state, state.iterations());
}
BENCHMARK(BM_GetConversationList200)->ArgName("index")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The rows of an offline sync (bench/e2e): 50 senders, a uid each, counted
// as unread.
struct SyncRow {
    std::string peer, content, uid;
    int64_t time;
};
std::vector<SyncRow> SyncRows(int64_t count)
{
    std::vector<SyncRow> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        rows.push_back({"peer-" + std::to_string(i % 50), "{\"content\":\"offline " + std::to_string(i) + "\"}",
                        "r-" + std::to_string(i), 1000000 + i});
    }
    return rows;
}

// The reference for sync intake: the same rows into the same tables (and
// indexes) of a fresh store file, raw SQLite, one transaction.
void BM_RawInsertOneTransaction(benchmark::State& state)
{
    const std::vector<SyncRow> rows = SyncRows(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto temp = std::make_unique<TempStore>();
        temp->store.CloseMessageStore();
        sqlite3* db = nullptr;
        sqlite3_open((temp->folder + "storage").c_str(), &db);
        Zuvonet::ApplyJournalSettings(db);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO ZVT_MESSAGE(target_id,category_id,clazz_name,sender_id,content,message_direction,"
            "read_status,send_status,receive_time,send_time,extra_column1,extra_column5,extra_column3) "
            "VALUES(?,1,'ZV:TxtMsg',?,?,1,0,30,?,?,0,?,0)",
            -1, &insert, nullptr);
        for (const SyncRow& row : rows) {
            sqlite3_bind_text(insert, 1, row.peer.data(), static_cast<int>(row.peer.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, row.peer.data(), static_cast<int>(row.peer.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, row.content.data(), static_cast<int>(row.content.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 4, row.time);
            sqlite3_bind_int64(insert, 5, row.time);
            sqlite3_bind_text(insert, 6, row.uid.data(), static_cast<int>(row.uid.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db,
                     "INSERT INTO ZVT_CONVERSATION(target_id,category_id,last_time) "
                     "SELECT DISTINCT target_id,1,0 FROM ZVT_MESSAGE",
                     nullptr, nullptr, nullptr);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("commit failed");
        state.PauseTiming();
        sqlite3_close(db);
        temp.reset();
        state.ResumeTiming();
    }
    Report(state, state.iterations() * state.range(0));
}
BENCHMARK(BM_RawInsertOneTransaction)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The store's side of an offline sync: pages of 200 through InsertMessage,
// the sync time moved in each page's transaction. Arg 0 checkpoints as every
// commit used to (automatically at 4,000 log pages) and looks every message's
// conversation up; 1 as a sync does now.
void BM_SyncPagesThroughStore(benchmark::State& state)
{
    const std::vector<SyncRow> rows = SyncRows(100000);
    int commits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto temp = std::make_unique<TempStore>();
        if (state.range(0) == 0)
            temp->store.ExecuteSql("PRAGMA wal_autocheckpoint=4000");
        state.ResumeTiming();
        {
            std::optional<Zuvonet::BulkWriteScope> bulk;
            if (state.range(0) == 1)
                bulk.emplace(temp->store);
            for (size_t first = 0; first < rows.size(); first += 200) {
                Zuvonet::StoreTransaction page(temp->store);
                {
                    std::optional<Zuvonet::KnownConversationsScope> known;
                    if (state.range(0) == 1)
                        known.emplace(temp->store);
                    for (size_t i = first; i < first + 200; ++i) {
                        const SyncRow& row = rows[i];
                        temp->store.InsertMessage(row.peer, 1, "ZV:TxtMsg", row.peer, row.content, 1, 0, 30, 0,
                                                  row.time, 0, row.uid, 0, 0);
                    }
                }
                temp->store.SetSyncTime(rows[first + 199].time);
                if (!page.Commit())
                    state.SkipWithError("commit failed");
                ++commits;
            }
        }
        state.PauseTiming();
        temp.reset();
        state.ResumeTiming();
    }
    Report(state, state.iterations() * 100000, commits);
}
BENCHMARK(BM_SyncPagesThroughStore)
    ->ArgName("bulk")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A store of 20,000 received messages over 50 conversations, as the send
// benchmarks below start from.
void FillReceived(CMessageStore& store)
{
    Zuvonet::StoreTransaction fill(store);
    for (int i = 0; i < 20000; ++i)
        InsertOne(store, "peer-" + std::to_string(i % 50), 1000000 + i);
    fill.Commit();
}

// A send's save, before the server's acknowledgement: no uid yet.
int64_t SaveSent(CMessageStore& store, int64_t time)
{
    const std::string content = "{\"content\":\"sent " + std::to_string(time) + "\"}";
    return store.InsertMessage("peer-7", 1, "ZV:TxtMsg", "me", content, 0, 1, 10, 0, time, 0, "", 0, 0);
}

// The store's side of a send with acknowledgement, over 20,000 received
// messages: the save (no uid yet), then the acknowledgement's update of send
// status, time and uid. Arg 0 with the uid index over every row (as it was),
// 1 as opened (rows with a uid only).
void BM_SaveAndAcknowledge(benchmark::State& state)
{
    TempStore temp;
    FillReceived(temp.store);
    if (state.range(0) == 0) {
        temp.store.ExecuteSql("DROP INDEX zvt_uid");
        temp.store.ExecuteSql("CREATE INDEX zvt_uid ON ZVT_MESSAGE (extra_column5)");
    }
    int64_t time = 2000000;
    const int commits = temp.store.Commits();
    for (auto _ : state) {
        ++time;
        const int64_t row = SaveSent(temp.store, time);
        const std::string uid = "ack-" + std::to_string(time);
        if (!temp.store.SetMessageSendResult(row, time + 37, uid))
            state.SkipWithError("acknowledgement not stored");
    }
    Report(state, state.iterations(), temp.store.Commits() - commits);
}
BENCHMARK(BM_SaveAndAcknowledge)->ArgName("uidOnly")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// As a send does now: the acknowledgement is queued and the next save's
// commit carries it (one commit a send).
void BM_SaveWithQueuedAcknowledge(benchmark::State& state)
{
    TempStore temp;
    FillReceived(temp.store);
    int64_t time = 2000000;
    const int commits = temp.store.Commits();
    for (auto _ : state) {
        ++time;
        const int64_t row = SaveSent(temp.store, time);
        if (row <= 0)
            state.SkipWithError("not saved");
        temp.store.QueueSendResult(row, time + 37, "ack-" + std::to_string(time));
    }
    Report(state, state.iterations(), temp.store.Commits() - commits);
}
BENCHMARK(BM_SaveWithQueuedAcknowledge)->Unit(benchmark::kMicrosecond);

// The reference for a durable send: SQLite's own write-ahead log with a
// flush at every commit (synchronous=FULL, its default checkpoints) doing a
// send's two commits with the store's own statements on the store's tables:
// the save (its duplicate check, the row, its conversation's check), then
// the acknowledgement's update.
void BM_RawSendTwoCommitsFullSync(benchmark::State& state)
{
    TempStore temp;
    FillReceived(temp.store);
    temp.store.CloseMessageStore();
    sqlite3* db = nullptr;
    sqlite3_open((temp.folder + Zuvonet::kStoreFileName).c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL;PRAGMA synchronous=FULL;PRAGMA wal_autocheckpoint=1000", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* duplicate = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* conversation = nullptr;
    sqlite3_stmt* acknowledge = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT 1 FROM ZVT_MESSAGE WHERE target_id=? AND category_id=? AND send_time=? AND sender_id "
                       "IS ? AND clazz_name IS ? AND content IS ? AND IFNULL(extra_column5,'')=''",
                       -1, &duplicate, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO ZVT_MESSAGE(target_id,category_id,clazz_name,sender_id,content,message_direction,"
                       "read_status,send_status,receive_time,send_time,extra_column1,extra_column5,extra_column3) "
                       "VALUES(?,1,'ZV:TxtMsg','me',?,0,1,10,?,?,1,NULL,0)",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "SELECT 1 FROM ZVT_CONVERSATION WHERE target_id=? AND category_id=?", -1, &conversation,
                       nullptr);
    sqlite3_prepare_v2(db, "UPDATE ZVT_MESSAGE SET extra_column5=?,send_status=30,send_time=? WHERE id=?", -1,
                       &acknowledge, nullptr);
    auto run = [](sqlite3_stmt* statement) {
        const int code = sqlite3_step(statement);
        sqlite3_reset(statement);
        return code;
    };
    const std::string peer = "peer-7";
    int64_t time = 2000000;
    for (auto _ : state) {
        ++time;
        const std::string content = "{\"content\":\"sent " + std::to_string(time) + "\"}";
        const std::string uid = "ack-" + std::to_string(time);
        bool done = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_bind_text(duplicate, 1, peer.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(duplicate, 2, 1);
        sqlite3_bind_int64(duplicate, 3, time);
        sqlite3_bind_text(duplicate, 4, "me", -1, SQLITE_STATIC);
        sqlite3_bind_text(duplicate, 5, "ZV:TxtMsg", -1, SQLITE_STATIC);
        sqlite3_bind_text(duplicate, 6, content.c_str(), -1, SQLITE_STATIC);
        done = done && run(duplicate) == SQLITE_DONE;
        sqlite3_bind_text(insert, 1, peer.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, content.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 3, time);
        sqlite3_bind_int64(insert, 4, time);
        done = done && run(insert) == SQLITE_DONE;
        const int64_t row = sqlite3_last_insert_rowid(db);
        sqlite3_bind_text(conversation, 1, peer.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(conversation, 2, 1);
        done = done && run(conversation) == SQLITE_ROW;
        done = done && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        done = done && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_bind_text(acknowledge, 1, uid.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(acknowledge, 2, time + 37);
        sqlite3_bind_int64(acknowledge, 3, row);
        done = done && run(acknowledge) == SQLITE_DONE;
        done = done && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!done) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
    }
    for (sqlite3_stmt* statement : {duplicate, insert, conversation, acknowledge})
        sqlite3_finalize(statement);
    sqlite3_close(db);
    Report(state, state.iterations());
}
BENCHMARK(BM_RawSendTwoCommitsFullSync)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The store's side of the same send as the engine does it, beside the
// reference: the save's commit, the acknowledgement's, one flush of both
// before "sent" may be told. Arg -1 flushes to the disk, 0 leaves it out.
void BM_StoreSendFlushed(benchmark::State& state)
{
    Zuvonet::SetStoreFlushTime(static_cast<int>(state.range(0)));
    TempStore temp;
    FillReceived(temp.store);
    int64_t time = 2000000;
    const int commits = temp.store.Commits();
    for (auto _ : state) {
        ++time;
        const int64_t row = SaveSent(temp.store, time);
        temp.store.QueueSendResult(row, time + 37, "ack-" + std::to_string(time));
        temp.store.WriteQueuedSendResults();
        if (row <= 0 || !temp.store.FlushCommits()) {
            state.SkipWithError("send not stored");
            break;
        }
    }
    Zuvonet::SetStoreFlushTime(-1);
    Report(state, state.iterations(), temp.store.Commits() - commits);
}
BENCHMARK(BM_StoreSendFlushed)->ArgName("flush")->Arg(-1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A file of layout 1.0100 with 100,000 messages brought to the current one.
void BM_Upgrade_1_0100(benchmark::State& state)
{
    const int64_t messages = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        std::string pattern = (std::filesystem::temp_directory_path() / "zvupXXXXXX").string();
        const std::string app = mkdtemp(pattern.data());
        std::filesystem::create_directories(app + "/me");
        sqlite3* db = nullptr;
        sqlite3_open((app + "/me/storage").c_str(), &db);
        std::string script = "BEGIN;";
        for (const auto& [key, sql] : Zuvonet::GetCreateStatements("1.0100"))
            script += sql + ";";
        script += Zuvonet::GetVersionStatement("1.0100") + ";";
        script += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(messages) +
                  ") INSERT INTO ZVT_MESSAGE(target_id,category_id,message_direction,read_status,send_time,clazz_name,"
                  "content,send_status,sender_id) SELECT 'peer'||(i%200),1,i%2,i%3,1000000+i,'ZV:TxtMsg',"
                  "'{\"content\":\"消息 '||i||'\"}',30,'peer'||(i%200) FROM n;COMMIT;";
        sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        state.ResumeTiming();
        if (Zuvonet::UpgradeUserDatabases(app) != 0)
            state.SkipWithError("upgrade failed");
        state.PauseTiming();
        std::filesystem::remove_all(app);
        state.ResumeTiming();
    }
    Report(state, state.iterations() * messages);
}
BENCHMARK(BM_Upgrade_1_0100)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

FARMLINK_BENCHMARK_MAIN();
