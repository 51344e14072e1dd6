#pragma once
// What the user writes (stored messages, drafts) reaches the store in the order written,
// by one way: while nothing of the writer's is kept and the engine is connected, a write
// is tried once at once (a statement waits a frame at most); anything the store cannot
// take then (another connection's lock, no store yet while connecting or while the engine
// connects again by itself), and every write after it, is kept on the disk (ZVKeptWrites)
// with the account that wrote it, and written on the writer's queue, oldest first, once
// that account is connected and the store takes it. The entry leaves the file once its row
// holds it and before it goes: a text is never sent twice. A row is found again by the entry
// it came from (its origin), never by what it holds. What is kept goes in the order written:
// what follows a picture or file waits until that one's send was handed to the engine (its
// upload done) or it failed.
//
// Who writes: set by the facade as the connection changes (main thread); read anywhere.
//
// The kept file opens off the window's thread, and nothing waits for it: a keep made while it
// opens is held here, in order, with an id of its own (held ids, below every id the file
// gives), and written into the file first thing once it opened, before anything kept goes;
// every call taking a kept id takes that id for good, and every entry told or read carries it.
// Meanwhile a write of the writer's is kept, never tried at once (it goes behind whatever an
// earlier run kept), and a read answers from what is held.

#include "messaging/client/facade/ZVKeptWrites.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Executor.h"
#include "platform/foundation/SerialQueue.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class ZVCore;

class ZVUserWrites : public std::enable_shared_from_this<ZVUserWrites> {
public:
    // What the writer's state lets a write do.
    enum class Mode {
        None,     // nobody signed in: nothing is kept
        Waiting,  // connecting, or the engine will connect again by itself: kept, goes then
        Open,     // connected: written at once when nothing waits
        GivenUp,  // the engine gave up connecting: kept, failed
    };
    // A kept message written (row > 0) or that could not be (row <= 0, failed); out of the
    // file. Runs on the writer's queue; the row goes when the entry was not failed. A
    // picture or file comes with its bytes read before they left; without them (they did
    // not read), its row is written failed.
    using Written = std::function<void(const ZVKeptWrites::Entry& entry, qint64 row)>;
    // Kept messages told failed now (their ids).
    using Failed = std::function<void(const std::vector<qint64>& ids)>;
    // A kept picture's or file's row was written and its bytes read: runs on the writer's
    // queue before the entry (and its bytes) leave the file.
    using Taking = std::function<void(const ZVKeptWrites::Entry& entry, qint64 row)>;

    // Writes kept ones on `queue` (a serial queue).
    ZVUserWrites(ZVCore& core, pf::ExecutorPtr queue);
    ~ZVUserWrites();
    ZVUserWrites(const ZVUserWrites&) = delete;
    ZVUserWrites& operator=(const ZVUserWrites&) = delete;

    // The app's home folder for the kept writes (at init; none before: nothing is kept). The
    // file opens off the caller's thread (the window's); nothing waits for it. `setAside` runs
    // there once the opening set aside what it could not read, or once what was asked while it
    // opened set something aside.
    void open(const QString& folder, std::function<void()> setAside = {});
    void setSinks(Written written, Failed failed, Taking taking = {});

    // ---- who writes (main thread) ----
    // A connect with a token begins (its digest). What is kept until the answer is the token's,
    // shown as the presumed account's: the account the token's last answer named, if any, until
    // presume names the one whose store opened.
    void connecting(const QByteArray& token);
    // The account whose store opened for the connect under way, before its answer: what is
    // kept until then is shown as that account's.
    void presume(const QString& account);
    // Connected as `account`. An answer naming another account than the presumed one: what
    // was kept meanwhile was written over another account's store, and goes as neither: it
    // is set aside and told failed; true when something was (while the kept file opens, told
    // through open's setAside once it opened).
    bool connected(const QString& account);
    // Not connected; the engine connects again by itself.
    void waiting();
    // The engine gave up: the writer's kept messages are told failed.
    void gaveUp();
    void signedOut();
    // The writer's token can never connect (refused, or signed out before its connect
    // answered): what it kept unnamed is set aside; true when something was (as connected).
    bool tokenGone();

    Mode mode() const;
    ZVKeptWrites::Owner writer() const;
    // Whether the writer has anything kept (a new write goes after it); while the kept file
    // opens, true for a writer (what an earlier run kept is not known yet).
    bool writerHasKept() const;
    // Whether a write is tried at once: connected (or nobody signed in) and nothing of the
    // writer's kept (none while the kept file opens).
    bool writesAtOnce() const;

    // Keeps `entry` as the writer's (failed when the engine gave up); `taken` runs with its
    // id before the writer's queue can see it. nullopt when it could not be kept. Returns as
    // soon as it is on the file, or held while the file opens: its flush, and a picture's or
    // file's bytes (made by `bytes`, none when they do not read), come on the keeping thread,
    // before it is written. One held that the file then refuses is told failed.
    using Bytes = std::function<std::optional<QByteArray>()>;
    std::optional<qint64> keep(ZVKeptWrites::Entry& entry, const std::function<void(qint64)>& taken = {},
                               Bytes bytes = {});
    // Deletes a kept one; a written one's row (the store's id) when it was written.
    bool remove(qint64 keptId);
    std::optional<qint64> rowOf(qint64 keptId) const;
    // The writer's message still kept whose row (written, maybe by an earlier run, before its
    // entry could leave) is `row` in that conversation: it is still to go.
    std::optional<ZVKeptWrites::Entry> keptOfRow(qint64 row, int type, const QString& targetId) const;
    // The writer's message still kept whose row is `row` leaves the file. False while the kept
    // file opens: whether there is one cannot be told yet.
    bool forgetRowOf(qint64 row, int type, const QString& targetId);

    // ---- what the writer kept, as the file and the held keeps have it (ids as keep gave) ----
    // The writer's messages of a conversation, oldest first.
    std::vector<ZVKeptWrites::Entry> messagesOf(int type, const QString& targetId) const;
    // The writer's newest message of each conversation.
    std::vector<ZVKeptWrites::Entry> latestOfConversations() const;
    // The writer's last draft of a conversation.
    std::optional<QByteArray> draftOf(int type, const QString& targetId) const;
    // The writer's kept messages of a conversation leave (once the file opened, if it opens).
    void forgetConversation(int type, const QString& targetId);
    // A kept id's place in the order written: smaller is newer.
    qint64 placeOf(qint64 keptId) const;
    // Below every id a kept file gives: the ids of keeps held while it opens.
    static constexpr qint64 kFirstHeldId = -(qint64(1) << 62);
    static bool isHeldId(qint64 id) { return id <= kFirstHeldId; }
    // What a message id names now; every call taking a message id asks here. A kept id
    // names the writer's entry while it is kept, then the row written for it; any other id
    // names its row.
    struct Named {
        qint64 row = 0;                           // the row (> 0); 0: no row
        std::optional<ZVKeptWrites::Entry> kept;  // still kept (no row yet)
    };
    Named named(qint64 id) const;
    // A kept picture or file whose row was written (handed to Written) went out: its send was
    // handed to the engine, or it failed. What was kept after it waits until then, so that
    // what is kept goes in the order written, unless its upload makes no progress for
    // noProgressMs while the link is up: then what follows goes, and it goes on uploading.
    void wentOut(qint64 keptId);
    // Its upload moved on: what follows it waits on.
    void progressed(qint64 keptId);
    static constexpr long long kNoProgressMs = 5000;
    // The clock the bound is measured on (none: no bound).
    void setClock(std::shared_ptr<pf::Clock> clock, long long noProgressMs = kNoProgressMs);
    // Runs `fn` after whatever kept writes are being sent now (at once when none are, else on
    // the writer's queue): a send of a row written at once goes after the kept ones taken
    // before it.
    void afterKeptSends(std::function<void()> fn);
    // An id no other message has (for one that could not be kept).
    qint64 volatileId();

    // ---- a stored message's send and its delete ----
    // Every send of a stored row is handed to the engine only through handOver, and every
    // delete of rows goes through deleteRows: a delete that answers true means the row never
    // leaves; once handed over and still unanswered ("sending"), it can no longer be stopped
    // and the delete refuses it (the row stays, the answer is false), as a recall refuses one
    // still kept. `keptId` names the entry it came from (0: none), for the step watch.
    // False: the row is gone (deleted meanwhile): it does not go.
    bool handOver(qint64 row, qint64 keptId = 0);
    // Deletes the rows that may be; those it may not are left out, in `refused`.
    bool deleteRows(const std::vector<int64_t>& rows, std::vector<int64_t>* refused = nullptr);
    // A conversation is cleared: a row on its way that is gone then does not go.
    void clearing();

    // The steps of a kept message's way from its entry to the engine (tests hold it at each).
    enum class Step {
        Taking,          // its entry taken, before its row's commit
        RowCommitted,    // its row committed
        RowFlushed,      // its row on the disk
        EntryRemoved,    // its entry's removal committed
        RemovalFlushed,  // its entry's removal on the disk
        HandingOver,     // its send about to be handed to the engine
        HandedOver,      // its send handed to the engine
    };
    using StepWatch = std::function<void(Step step, qint64 keptId, qint64 row)>;
    void setStepWatch(StepWatch watch);
    // A step passed (told to the watch, on the calling thread).
    void passed(Step step, qint64 keptId, qint64 row);
    // What was changed in the kept file goes on the disk soon, off the caller's thread.
    void flushSoon();
    // Waits until what keeps and flushes asked for so far is done (tests, benchmarks).
    void waitForKeeping();

    // The owner goes: a write still trying gives up after its current try.
    void stop();

    // ---- rows on their way that wait for the messaging link ----
    // The store fails every row still sending when the link goes; a row that waits for the link
    // to go (an upload the host holds) is still on its way: shown sending until its send is
    // answered, it fails, or it is deleted.
    void waitsForLink(qint64 row, bool waits);
    bool waitsForLink(qint64 row) const;
    bool anyWaitsForLink() const;

private:
    // What work on the kept file told: ids failed (as the file has them), something set aside.
    struct Told {
        std::vector<qint64> failed;
        bool setAside = false;
    };
    // What is asked of the kept file while it opens, in the order asked; also what a journal
    // of an earlier run's opening holds.
    struct Op {
        enum Kind { Keep, Remove, Claim, Aside, Fail, Unnamed, Forget };
        Kind kind = Keep;
        ZVKeptWrites::Entry entry;  // Keep (with its held id); Fail, Forget: its owner; Forget: its conversation
        qint64 id = 0;              // Remove: the held id
        QByteArray token;           // Claim, Aside, Unnamed
        QString account;            // Claim; Unnamed: the account presumed; Aside: the account answered
        bool fromFile = false;      // Unnamed, Aside: the account presumed is the file's
    };
    // A journal's line of `op`, and back (none for a line cut short or not of this shape).
    static QByteArray lineOf(const Op& op);
    static std::optional<Op> opOf(const QByteArray& line);
    // Does `op` on the file; `ids` maps held ids to the file's.
    static void apply(ZVKeptWrites& kept, const Op& op, std::map<qint64, qint64>& ids, Told& told);
    // Does `op` now when the file is open (told filled, ids as the caller has them), else holds
    // it (and journals it) until it opened; mutex_ held.
    void onFile(Op op, Told& told);
    // Held, and on the journal (mutex_ held).
    void hold(Op op);
    // Once the file opened: what was held goes into it, in order, as one commit (mutex_ held).
    void takeHeld(ZVKeptWrites& kept, Told& told);
    // What journals of earlier openings hold goes into the file (they ended before it opened).
    static bool takeInJournals(ZVKeptWrites& kept, const QString& current);
    // A kept id as the file has it, and back (mutex_ held).
    qint64 fileIdOf(qint64 id) const;
    qint64 heldIdOf(qint64 fileId) const;
    bool opening() const { return openings_ > 0; }
    // Tells what work on the file failed or set aside (not under mutex_).
    void tell(const Told& told);
    void kick();
    void drain();
    // Counts a failed write of a kept entry (the next kick tries again); true once it failed
    // kTries times in this run: it is given up (told failed).
    bool givesUp(qint64 id);
    static constexpr int kTries = 3;
    // A row an earlier version wrote for `entry` (no origin marks it), found by what it
    // holds; 0 if none.
    qint64 earlierRow(const ZVKeptWrites::Entry& entry) const;

    ZVCore& core_;
    pf::ExecutorPtr queue_;
    // Bytes and flushes of what is kept, off the window's thread and never behind a write
    // waiting for the store (the writer's queue).
    std::unique_ptr<pf::SerialQueue> keeping_ = std::make_unique<pf::SerialQueue>("com.zuvonet.keptWrites");
    std::shared_ptr<ZVKeptWrites> kept_;
    Written written_;
    Failed failed_;
    Taking taking_;

    mutable std::mutex mutex_;
    int openings_ = 0;  // openings of the kept file under way
    std::deque<Op> held_;
    // What is held is also appended to a journal beside the kept file as it is held (a write
    // on the caller's thread, as a keep's commit is; flushed on a thread of its own, beside the
    // opening): a process killed while the file opens leaves it for the next opening. On a
    // home's first start (no folder yet) held writes stay in memory until the file opened.
    QString folder_;
    QString journal_;  // this opening's journal's name (none once it opened)
    int journalFd_ = -1;
    bool journalTried_ = false;
    std::unique_ptr<pf::SerialQueue> journaling_ = std::make_unique<pf::SerialQueue>("com.zuvonet.keptJournal");
    qint64 nextHeld_ = kFirstHeldId;
    qint64 heldTime_ = 0;
    std::map<qint64, qint64> fileIds_;  // held id -> its entry's id in the file, once written
    std::map<qint64, qint64> heldIds_;  // the other way

    Mode mode_ = Mode::None;
    bool accountFromFile_ = false;  // the writer's presumed account is read once the file opens
    ZVKeptWrites::Owner writer_;
    bool confirmed_ = false;  // the writer's account named by a connect's answer
    quint64 generation_ = 0;  // moves at each change of writer or mode
    bool stopped_ = false;
    bool scheduled_ = false;
    bool draining_ = false;
    std::map<qint64, qint64> rows_;  // kept id -> its row, once written
    std::optional<qint64> going_;    // a kept picture or file on its way out (wentOut)
    std::shared_ptr<pf::Clock> clock_;
    long long noProgressMs_ = kNoProgressMs;
    pf::TimerPtr stalled_;  // ends the wait for going_ once it makes no progress
    quint64 progressGeneration_ = 0;
    // (Re)starts the bound on going_'s progress.
    void watchProgress(qint64 keptId);
    std::map<qint64, int> refusals_;  // kept id -> failed writes in this run
    qint64 nextVolatile_ = -1000000000000;

    // A send's hand-over and a delete, one at a time: each sees the other whole.
    std::mutex leaveMutex_;
    std::set<qint64> handed_;   // rows handed to the engine (pruned once answered)
    std::set<qint64> deleted_;  // rows deleted through deleteRows, not handed over since
    bool cleared_ = false;      // a conversation was cleared in this run
    static constexpr size_t kPruneAt = 64;
    size_t pruneAt_ = kPruneAt;
    std::mutex watchMutex_;
    StepWatch watch_;
    mutable std::mutex linkMutex_;
    std::set<qint64> linkRows_;  // rows waiting for the link
};
