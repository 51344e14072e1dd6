// What reaches the disk before what leaves the engine, from the writes the
// store's file layer records and the flushes and folders the system itself
// makes (fsync, fdatasync and mkdir as the process calls them): an
// acknowledgement, a sync asked from past a page and a "sent" each follow a
// flush of the log holding the commit they rest on; the folder of a new store
// file or log, and every folder made on the way to it (by this start or an
// earlier one), is flushed before anything rests on it; and a caller that
// meets a flush under way returns only once one covering its own commit is
// done.

#include "messaging/core/client/ClientCore.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreVfs.h"
#include "tests/messaging/core/e2e/E2eSupport.h"
#include "tests/support/ThreadSleep.h"
#include "tests/support/syscalls/SystemCalls.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

using namespace Zuvonet;

std::string FolderOfFile(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The layer's files and writes, the system's flushes and folders made, and
// what left the engine, in one order.
class CallJournal {
public:
    enum Kind {
        kCreate,
        kWrite,
        kFileFlush,
        kFolderFlush,
        kMadeFolder,
        kAcknowledged,
        kSyncAsked,
        kToldSent,
        kReturned
    };
    struct Entry {
        Kind kind;
        StoreCall::Stage stage;
        std::string path;   // a store call's
        std::string bytes;  // a write's
        std::string what;   // an event's: a uid, a sync time, a caller
        std::thread::id thread;
    };

    CallJournal() : m_system([this](const syscalls::Call& call) { Record(call); })
    {
        SetStoreCallRecorder([this](const StoreCall& call) { Record(call); });
    }
    ~CallJournal() { SetStoreCallRecorder(nullptr); }
    CallJournal(const CallJournal&) = delete;
    CallJournal& operator=(const CallJournal&) = delete;

    // Runs inside each flush of a file as it starts, on the flushing thread.
    void SetFlushStarting(std::function<void(const std::string& path)> hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flushStarting = std::move(hook);
    }

    void Mark(Kind kind, std::string what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({kind, StoreCall::kDone, "", "", std::move(what), std::this_thread::get_id()});
    }

    std::vector<Entry> Entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    // The layer's word counts for its files and writes only: a flush is the
    // system's. Its own flush starting may be held there.
    void Record(const StoreCall& call)
    {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (call.kind == StoreCall::kCreate || call.kind == StoreCall::kWrite) {
                Entry entry{call.kind == StoreCall::kCreate ? kCreate : kWrite,
                            call.stage,
                            call.path,
                            "",
                            "",
                            std::this_thread::get_id()};
                if (call.kind == StoreCall::kWrite)
                    entry.bytes.assign(static_cast<const char*>(call.bytes), static_cast<size_t>(call.size));
                m_entries.push_back(std::move(entry));
            }
            if (call.kind == StoreCall::kFileFlush && call.stage == StoreCall::kStarting)
                hook = m_flushStarting;
        }
        if (hook)
            hook(call.path);
    }

    void Record(const syscalls::Call& call)
    {
        static constexpr Kind kinds[] = {kMadeFolder, kFileFlush, kFolderFlush};
        static constexpr StoreCall::Stage stages[] = {StoreCall::kStarting, StoreCall::kDone, StoreCall::kFailed};
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({kinds[call.kind], stages[call.stage], call.path, "", "", std::this_thread::get_id()});
    }

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::function<void(const std::string&)> m_flushStarting;
    syscalls::Watch m_system;
};

using JournalEntries = std::vector<CallJournal::Entry>;

// Whether a flush (of the system's) of `path` started after entry `after` and
// was done before entry `before`.
bool FlushedBetween(const JournalEntries& e, size_t after, size_t before, const std::string& path,
                    CallJournal::Kind kind = CallJournal::kFileFlush)
{
    for (size_t i = after + 1; i < before; ++i) {
        if (e[i].kind != kind || e[i].stage != StoreCall::kStarting || e[i].path != path)
            continue;
        for (size_t j = i + 1; j < before; ++j) {
            if (e[j].kind == kind && e[j].path == path && e[j].thread == e[i].thread) {
                if (e[j].stage == StoreCall::kDone)
                    return true;
                break;
            }
        }
    }
    return false;
}

// The first write to `file` before entry `before` that holds `text`.
std::optional<size_t> FirstWriteHolding(const JournalEntries& e, const std::string& text, const std::string& file,
                                        size_t before)
{
    for (size_t i = 0; i < before; ++i) {
        if (e[i].kind == CallJournal::kWrite && e[i].path == file && e[i].bytes.find(text) != std::string::npos)
            return i;
    }
    return std::nullopt;
}

// Each event whose commit was not flushed before it, told.
std::vector<std::string> UnflushedEvents(const JournalEntries& e, const std::string& log,
                                         const std::map<std::string, int64_t>& backlog)
{
    std::vector<std::string> faults;
    auto check = [&](size_t event, const std::string& uid, const std::string& told) {
        const auto write = FirstWriteHolding(e, uid, log, event);
        if (!write)
            faults.push_back(told + ": " + uid + " was never written to the log");
        else if (!FlushedBetween(e, *write, event, log))
            faults.push_back(told + " before the log holding " + uid + " was flushed");
    };
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i].kind == CallJournal::kAcknowledged) {
            // The insert's commit is what the server may forget for.
            check(i, e[i].what, "acknowledged");
        } else if (e[i].kind == CallJournal::kToldSent) {
            // The update that marks it sent: the first to hold the server's uid.
            check(i, e[i].what, "told sent");
        } else if (e[i].kind == CallJournal::kSyncAsked) {
            const int64_t from = std::stoll(e[i].what);
            for (const auto& [uid, time] : backlog) {
                if (time <= from)
                    check(i, uid, "a sync asked from " + e[i].what);
            }
        }
    }
    return faults;
}

// Whether the event rests on something stored: every one but a sync asked
// from before the backlog.
bool RestsOnAStoredMessage(const CallJournal::Entry& entry, const std::map<std::string, int64_t>& backlog)
{
    if (entry.kind == CallJournal::kAcknowledged || entry.kind == CallJournal::kToldSent ||
        entry.kind == CallJournal::kReturned)
        return true;
    if (entry.kind != CallJournal::kSyncAsked)
        return false;
    for (const auto& [uid, time] : backlog) {
        if (time <= std::stoll(entry.what))
            return true;
    }
    return false;
}

// Each new store file or log whose folder was not flushed before the first
// event after it that rests on something stored.
std::vector<std::string> UnflushedNames(const JournalEntries& e, const std::string& storeFile,
                                        const std::map<std::string, int64_t>& backlog)
{
    std::vector<std::string> faults;
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i].kind != CallJournal::kCreate || (e[i].path != storeFile && e[i].path != storeFile + "-wal"))
            continue;
        size_t event = i + 1;
        while (event < e.size() && !RestsOnAStoredMessage(e[event], backlog))
            ++event;
        if (event == e.size())
            continue;
        const std::string folder = FolderOfFile(e[i].path);
        if (!FlushedBetween(e, i, event, folder, CallJournal::kFolderFlush))
            faults.push_back(e[i].path + " made, its folder not flushed before " + e[event].what + " rested on it");
    }
    return faults;
}

// Each folder that `storeFile` lies in, made before the first event that rests
// on something stored, whose parent was not flushed after it was made and
// before that event: its name, and so the store inside, may be gone after a
// power cut.
std::vector<std::string> UnnamedFolders(const JournalEntries& e, const std::string& storeFile,
                                        const std::map<std::string, int64_t>& backlog)
{
    size_t firstRest = 0;
    while (firstRest < e.size() && !RestsOnAStoredMessage(e[firstRest], backlog))
        ++firstRest;
    std::vector<std::string> faults;
    if (firstRest == e.size())
        return faults;
    for (size_t i = 0; i < firstRest; ++i) {
        if (e[i].kind == CallJournal::kMadeFolder && storeFile.rfind(e[i].path + "/", 0) == 0 &&
            !FlushedBetween(e, i, firstRest, FolderOfFile(e[i].path), CallJournal::kFolderFlush))
            faults.push_back(e[i].path + " made, its parent not flushed before " + e[firstRest].what + " rested on it");
    }
    return faults;
}

size_t CountOf(const JournalEntries& e, CallJournal::Kind kind)
{
    size_t count = 0;
    for (const auto& entry : e)
        count += entry.kind == kind ? 1 : 0;
    return count;
}

// Tells the journal of each "sent" as the engine tells it.
class SentRecorder : public Recorder {
public:
    explicit SentRecorder(CallJournal& journal) : m_journal(journal) { }
    void OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime) override
    {
        if (status == 0)
            m_journal.Mark(CallJournal::kToldSent, uid);
        Recorder::OnPublishAck(status, uid, sentTime);
    }

private:
    CallJournal& m_journal;
};

class DiskOrderTest : public E2eTest {
public:
    std::string UserFolder() const { return AppFolder() + "/user-1"; }

    // A session on the store from connect to close: live pushes, a sync of
    // a backlog in pages, and sends.
    void Session(int round);
    // The server and what it tells the journal, for the sessions.
    void Listen();

    CallJournal journal;
    SentRecorder sent{journal};
    std::mutex m_pushedMutex;
    std::map<uint16_t, std::string> m_pushed;  // message id -> uid
    std::map<std::string, int64_t> m_backlog;  // uid -> data time
};

void DiskOrderTest::Listen()
{
    // One server for every session: the uids it gives sends stay apart.
    service.reset();
    server = std::make_unique<fakemsg::FakeMessagingServer>();
    service = std::make_unique<fakemsg::ScriptedService>(*server, 4);
    server->SetAckHandler([this](int, uint16_t id) {
        std::lock_guard<std::mutex> lock(m_pushedMutex);
        if (auto it = m_pushed.find(id); it != m_pushed.end())
            journal.Mark(CallJournal::kAcknowledged, it->second);
    });
    service->SetSyncObserver([this](const fakemsg::SyncRequestFields& request) {
        journal.Mark(CallJournal::kSyncAsked, std::to_string(request.syncTime));
    });
}

void DiskOrderTest::Session(int round)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    ASSERT_TRUE(WaitUntil([] { return !CurrentClient()->Syncing(); }));

    const int acked = server->countOfType(fakemsg::kPubAck);
    for (int i = 0; i < 4; ++i) {
        const std::string uid = "live-" + std::to_string(round) + "-" + std::to_string(i);
        const auto id = static_cast<uint16_t>(100 + round * 10 + i);
        {
            std::lock_guard<std::mutex> lock(m_pushedMutex);
            m_pushed[id] = uid;
        }
        ASSERT_TRUE(server->SendPublish("s_msg", "", id,
                                        fakemsg::EncodeDownStream(PeerText(uid, 3000000 + round * 10 + i)), 1));
    }
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPubAck, acked + 4));

    std::vector<fakemsg::DownMessage> backlog;
    // Past every live push's time: the sync asks from the newest stored.
    int64_t time = 4000000 + round * 100;
    for (int i = 0; i < 10; ++i) {
        backlog.push_back(PeerText("sync-" + std::to_string(round) + "-" + std::to_string(i), ++time));
        m_backlog[backlog.back().msgId] = time;
    }
    const size_t received = recorder.received().size();
    service->AddOffline(backlog);
    ASSERT_TRUE(server->SendPublish("s_ntf", "", 7, fakemsg::EncodeNotify(1, time), 0));
    ASSERT_TRUE(recorder.WaitReceived(received + backlog.size()));
    ASSERT_TRUE(WaitUntil([] { return !CurrentClient()->Syncing(); }));

    for (int i = 0; i < 3; ++i) {
        const size_t told = sent.publishAcks().size();
        const std::string content = "{\"content\":\"send " + std::to_string(round) + "-" + std::to_string(i) + "\"}";
        const int64_t row = SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", content.c_str(), false, 1, 10, 0);
        ASSERT_GT(row, 0);
        SendMessage("peer-1", 1, 3, "ZV:TxtMsg", content.c_str(), "", "", row, &sent, false);
        ASSERT_TRUE(WaitUntil([&] { return sent.publishAcks().size() > told; }));
        ASSERT_EQ(sent.publishAcks().back().status, 0);
    }
    StopNetwork();
    ResetCurrentClient();
    GetMessageStore().CloseMessageStore();
}

TEST_F(DiskOrderTest, WhatLetsTheServerForgetAndEverySentFollowARealFlushOfItsLog)
{
    // A new store, then the same store opened again (its log made anew).
    Listen();
    Session(1);
    const size_t firstSession = journal.Entries().size();
    Session(2);

    const JournalEntries entries = journal.Entries();
    const std::string storeFile = UserFolder() + "/" + kStoreFileName;
    // Each session did what it is meant to: every kind of event came, and
    // the log was made in each.
    EXPECT_EQ(CountOf(entries, CallJournal::kAcknowledged), 8u);
    EXPECT_EQ(CountOf(entries, CallJournal::kToldSent), 6u);
    size_t syncsPastAPage = 0;
    for (const auto& e : entries)
        syncsPastAPage += e.kind == CallJournal::kSyncAsked && RestsOnAStoredMessage(e, m_backlog) ? 1 : 0;
    EXPECT_GE(syncsPastAPage, 4u);
    size_t logsMade[2] = {0, 0};
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == CallJournal::kCreate && entries[i].path == storeFile + "-wal")
            ++logsMade[i < firstSession ? 0 : 1];
    }
    EXPECT_GE(logsMade[0], 1u);
    EXPECT_GE(logsMade[1], 1u) << "the second session did not make its log anew";

    for (const std::string& fault : UnflushedEvents(entries, storeFile + "-wal", m_backlog))
        ADD_FAILURE() << fault;
    for (const std::string& fault : UnflushedNames(entries, storeFile, m_backlog))
        ADD_FAILURE() << fault;
    for (const std::string& fault : UnnamedFolders(entries, storeFile, m_backlog))
        ADD_FAILURE() << fault;
    // The engine made the app's and the user's folders: each is named in its
    // parent on the disk before anything rests on the store inside.
    size_t firstRest = 0;
    while (firstRest < entries.size() && !RestsOnAStoredMessage(entries[firstRest], m_backlog))
        ++firstRest;
    for (const std::string& parent : {storage, AppFolder()}) {
        bool flushed = false;
        for (size_t i = 0; i < firstRest && !flushed; ++i)
            flushed = entries[i].kind == CallJournal::kFolderFlush && entries[i].stage == StoreCall::kDone &&
                      entries[i].path == parent;
        EXPECT_TRUE(flushed) << parent << " holds a folder the engine made, not flushed before "
                             << (firstRest < entries.size() ? entries[firstRest].what : "the end");
    }
}

// A first sign-in that made the app's and the user's folders and ended
// before it flushed them: the next one finds them made, and must still have
// each named in its parent before anything rests on the store inside.
TEST_F(DiskOrderTest, FoldersAnEarlierStartMadeAreNamedInTheirParentsBeforeAnythingRestsOnThem)
{
    ASSERT_EQ(mkdir(AppFolder().c_str(), 0700), 0);
    ASSERT_EQ(mkdir(UserFolder().c_str(), 0700), 0);
    Listen();
    Session(1);

    const JournalEntries entries = journal.Entries();
    for (const std::string& folder : {AppFolder(), UserFolder()}) {
        EXPECT_TRUE(std::any_of(
            entries.begin(), entries.end(),
            [&](const CallJournal::Entry& e) { return e.kind == CallJournal::kMadeFolder && e.path == folder; }))
            << folder << " was not seen made";
    }
    EXPECT_EQ(CountOf(entries, CallJournal::kAcknowledged), 4u);
    for (const std::string& fault : UnnamedFolders(entries, UserFolder() + "/" + kStoreFileName, m_backlog))
        ADD_FAILURE() << fault;
}

// The store alone, opened afresh and then again: its log is made anew each
// time, and the log's folder must be flushed (by SQLite's first flush of the
// new log, or by the layer) before the store's first flush of a commit in it
// returns.
TEST_F(DiskOrderTest, TheFolderOfEachNewLogIsFlushedBeforeItsFirstCommitCounts)
{
    const std::string folder = storage + "/names";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    CMessageStore& store = GetMessageStore();
    for (const std::string uid : {"names-first", "names-again"}) {
        SCOPED_TRACE(uid);
        ASSERT_TRUE(store.OpenMessageStore(folder + "/", "user-1"));
        const std::string content = "{\"content\":\"" + uid + "\"}";
        EXPECT_GT(store.InsertMessage("peer-1", 1, "ZV:TxtMsg", "peer-1", content.c_str(), 1, 0, 30, 1000, 1000, 0,
                                      uid.c_str(), 0, 0),
                  0);
        EXPECT_TRUE(store.FlushCommits());
        journal.Mark(CallJournal::kReturned, uid);
        store.CloseMessageStore();
    }
    const JournalEntries entries = journal.Entries();
    const std::string storeFile = folder + "/" + kStoreFileName;
    size_t logsMade = 0;
    for (const auto& e : entries)
        logsMade += e.kind == CallJournal::kCreate && e.path == storeFile + "-wal" ? 1 : 0;
    EXPECT_GE(logsMade, 2u) << "the log was not made anew";
    for (const std::string& fault : UnflushedNames(entries, storeFile, {}))
        ADD_FAILURE() << fault;
}

// A file SQLite never flushed (as the store file the engine makes before
// SQLite opens it): once the layer's flush of it returns, its bytes and its
// name in a new folder are on the disk.
TEST_F(DiskOrderTest, FlushingAFileOfANewFolderFlushesTheFileAndTheFolder)
{
    const std::string folder = storage + "/plain";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string file = folder + "/notes";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "kept", 4), 4);
    ::close(fd);
    EXPECT_TRUE(FlushStoreFile(file));

    const JournalEntries entries = journal.Entries();
    auto done = [&](CallJournal::Kind kind, const std::string& path) {
        for (const auto& e : entries) {
            if (e.kind == kind && e.path == path && e.stage == StoreCall::kDone)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(done(CallJournal::kFileFlush, file)) << "the file was not flushed";
    EXPECT_TRUE(done(CallJournal::kFolderFlush, folder)) << "its folder was not flushed";
}

// Two threads commit and flush at once: the second commits while the first
// one's flush is under way (held there), so that flush cannot cover it. Each
// must return only after a flush that started after its own commit.
TEST_F(DiskOrderTest, CallersThatFlushAtOnceEachReturnOnceTheirOwnCommitIsFlushed)
{
    const std::string folder = storage + "/group";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    CMessageStore& store = GetMessageStore();
    ASSERT_TRUE(store.OpenMessageStore(folder + "/", "user-1"));
    const std::string log = folder + "/" + kStoreFileName + "-wal";

    std::mutex mutex;
    std::condition_variable changed;
    bool firstHeld = false, firstBack = false, release = false;
    std::thread::id first;
    journal.SetFlushStarting([&](const std::string& path) {
        std::unique_lock<std::mutex> lock(mutex);
        if (path != log || std::this_thread::get_id() != first || firstHeld)
            return;
        firstHeld = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    auto commitAndFlush = [&](const std::string& uid) {
        const std::string content = "{\"content\":\"" + uid + "\"}";
        EXPECT_GT(store.InsertMessage("peer-1", 1, "ZV:TxtMsg", "peer-1", content.c_str(), 1, 0, 30, 1000, 1000, 0,
                                      uid.c_str(), 0, 0),
                  0);
    };

    std::thread firstThread;
    {
        std::unique_lock<std::mutex> lock(mutex);
        firstThread = std::thread([&] {
            commitAndFlush("group-first");
            EXPECT_TRUE(store.FlushCommits());
            journal.Mark(CallJournal::kReturned, "group-first");
            std::lock_guard<std::mutex> back(mutex);
            firstBack = true;
            changed.notify_all();
        });
        first = firstThread.get_id();
        // Held in its flush; back at once only when it flushed nothing for real.
        EXPECT_TRUE(changed.wait_for(lock, fakemsg::kEventWait, [&] { return firstHeld || firstBack; }));
    }
    std::atomic<pid_t> secondTid{0};
    std::atomic<bool> calling{false}, returned{false};
    std::thread secondThread([&] {
        secondTid = gettid();
        commitAndFlush("group-second");
        calling = true;
        EXPECT_TRUE(store.FlushCommits());
        journal.Mark(CallJournal::kReturned, "group-second");
        returned = true;
    });
    // Back, or asleep waiting for the first one's flush to end.
    EXPECT_TRUE(WaitUntil([&] { return returned || (calling && testsupport::ThreadAsleep(secondTid)); }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    secondThread.join();
    firstThread.join();
    journal.SetFlushStarting(nullptr);

    const JournalEntries entries = journal.Entries();
    for (const std::string uid : {"group-first", "group-second"}) {
        SCOPED_TRACE(uid);
        size_t back = entries.size();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].kind == CallJournal::kReturned && entries[i].what == uid)
                back = i;
        }
        ASSERT_LT(back, entries.size());
        const auto write = FirstWriteHolding(entries, uid, log, back);
        ASSERT_TRUE(write.has_value());
        EXPECT_TRUE(FlushedBetween(entries, *write, back, log)) << "returned before its commit was flushed";
    }
}

}  // namespace
}  // namespace e2e
