#pragma once
// What the user wrote (texts and other stored messages, pictures and files, drafts) and
// the store could not take yet: kept in a small SQLite file of the app's home, one
// transaction a write, in the order written, with the account that wrote it; on the file
// once the call returns and on the disk once flushed (before anything else is done with
// it). A picture's or file's bytes are kept in a file of their own beside it, named by the
// entry's id once whole on the disk, and gone once the entry's removal is on the disk. Each has an id of its own
// (kFirstId, kFirstId - 1, ...), never handed out twice by one file. Safe to use from any thread.
//
// The account is the user id; while a first connect has not named it, the entry is the
// token's (a digest of it) until that token's connect answers.

#include "messaging/client/facade/ZVOutgoingMessage.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

struct sqlite3;

class ZVKeptWrites {
public:
    static constexpr qint64 kFirstId = -1000000;
    static bool isKeptId(qint64 id) { return id <= kFirstId; }

    enum class Kind { Message = 1, Draft = 2 };
    // Who wrote it: an account, or (while unnamed) the digest of the token written under.
    struct Owner {
        QString account;
        QByteArray token;
        bool known() const { return !account.isEmpty() || !token.isEmpty(); }
    };
    struct Entry {
        qint64 id = 0;
        Kind kind = Kind::Message;
        Owner owner;
        ZVOutgoingMessage message;  // a draft: its type, target and stored body
        int media = 0;              // a picture or file to upload: its media type
        // Its bytes: given to keep; read by bytesOf (none when they do not read).
        std::optional<QByteArray> bytes;
        qint64 time = 0;      // when written (ms since the epoch): the row's sent time
        bool failed = false;  // told failed: written as failed, goes only when sent again
    };

    // Opens (or makes) `folder`/writes.db. A file that does not read (an empty one too) is set
    // aside under a name of its own, so are entries that do not read and a file whose tables
    // are not of this shape; bytes beside it that no entry names are removed; an outbox.json an earlier version left
    // there is taken in once, whole or not at all, and removed (what has no sender is set aside).
    explicit ZVKeptWrites(const QString& folder);
    ~ZVKeptWrites();
    ZVKeptWrites(const ZVKeptWrites&) = delete;
    ZVKeptWrites& operator=(const ZVKeptWrites&) = delete;

    // A folder's names (files made, renamed, removed), a file's bytes: on the disk.
    static bool flushFolder(const QString& folder);
    static bool flushFile(const QString& path);
    // Every byte written to `fd` (a write cut short goes on); false on an error.
    static bool writeAll(int fd, const QByteArray& bytes);

    // Whether something kept could not be read at the opening (set aside).
    bool setAsideAtOpen() const { return setAside_; }

    // Kept on the file before it returns, as cheaply as a write to the store (no flush), and
    // on the disk once flush() returns: its id and (unless given) its time, later than every
    // kept one, set in `entry`, or nullopt when it could not be (nothing kept). `taken` runs
    // with the id before anyone else can read the entry. A picture or file (media set) with
    // its bytes has them written before it returns; without, it waits for writeBytes
    // (pending), and one whose bytes never come is written failed.
    std::optional<qint64> keep(Entry& entry, const std::function<void(qint64 id)>& taken = {});
    // A kept picture's or file's bytes, on the disk under a name of their own, then named as
    // the entry's (bytes by that name are whole); no longer pending. False when the disk
    // refused them (an entry removed meanwhile takes them with it).
    bool writeBytes(qint64 id, const QByteArray& bytes);
    // Its bytes will not come (they did not read): no longer pending.
    void dropPending(qint64 id);
    bool pending(qint64 id) const;
    // Every commit made so far on the disk; then the bytes of entries removed go.
    bool flush();
    // Deletes the entry; its bytes go once that is on the disk (flush).
    bool remove(qint64 id);
    // What the entry's row is written from, and found by: the entry's identity, never
    // handed out again by this file nor by any other. Empty for an entry an earlier
    // version kept (a row written for it carries no mark).
    QByteArray originOf(qint64 id) const;
    // A kept picture's or file's bytes; none when missing or unreadable.
    std::optional<QByteArray> bytesOf(qint64 id) const;
    std::optional<Entry> entry(qint64 id) const;
    // The owner's oldest.
    std::optional<Entry> first(const Owner& owner) const;
    bool any(const Owner& owner) const;
    // The owner's messages of a conversation, oldest first.
    std::vector<Entry> messagesOf(const Owner& owner, int type, const QString& targetId) const;
    // The owner's newest message of each conversation.
    std::vector<Entry> latestOfConversations(const Owner& owner) const;
    // The owner's last draft of a conversation.
    std::optional<QByteArray> draftOf(const Owner& owner, int type, const QString& targetId) const;
    int removeMessagesOf(const Owner& owner, int type, const QString& targetId);
    // The owner's entries not yet failed are failed; their ids.
    std::vector<qint64> fail(const Owner& owner);
    // That entry failed (its bytes could not be kept).
    bool failOne(qint64 id);
    // The token's connect answered as `account`: its unnamed entries are the account's.
    void claim(const QByteArray& token, const QString& account);
    // The token can never connect: its unnamed entries go to the set-aside ones; how many.
    int setAsideUnnamed(const QByteArray& token);
    // The account a token's connect answered as; empty when none has.
    QString accountOf(const QByteArray& token) const;
    // The time of the newest kept one (0: none).
    qint64 lastTime() const;
    // Runs `body` (this file's calls, one thread, nobody else writing meanwhile) as one commit:
    // all of it or none. False when nothing of it was committed.
    bool atomically(const std::function<void()>& body);
    // A thing taken in by name (a file of what was kept elsewhere), and marking it so.
    bool taken(const QString& name);
    bool markTaken(const QString& name);
    QString folder() const;

private:
    bool open();
    bool create();
    bool startLog();
    // A log of many frames copied into the file, then started afresh (flush's thread).
    void checkpoint();
    void removeUnnamedBytes();
    void setAside(const QString& why);
    void takeInOldFile(const QString& path);
    bool takenIn(const QString& digest);
    // The entry's row (the mutex held); its id.
    std::optional<qint64> insert(const Entry& entry, qint64 time);
    bool exec(const char* sql);
    QString bytesPath(qint64 id) const;
    void removeBytes(const std::vector<qint64>& ids);

    QString folder_;
    QString path_;
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3* checkpointer_ = nullptr;  // copies the log into the file (flush's thread only)
    qint64 lastTime_ = 0;
    bool setAside_ = false;
    QString file_;         // the file's own name (origin)
    qint64 unmarked_ = 0;  // entries up to this key were kept by an earlier version
    std::mutex flushMutex_;
    bool dirty_ = false;             // committed since the last flush (the log says so)
    int logFrames_ = 0;              // what the log holds as of the last commit
    bool logNamed_ = false;          // the log's name flushed since the file opened
    std::vector<qint64> goneBytes_;  // removed entries whose bytes go after the next flush
    std::set<qint64> pending_;       // kept pictures and files whose bytes are still to come
};
