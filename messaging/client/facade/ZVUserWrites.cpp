#include "messaging/client/facade/ZVUserWrites.h"

#include "messaging/client/core/ZVCore.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/EntryPoints.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

// Whether `writer` owns what `owner` wrote: the account's, or (unnamed yet) the token's.
bool writerOwns(const ZVKeptWrites::Owner& writer, const ZVKeptWrites::Owner& owner)
{
    return owner.account.isEmpty() ? !writer.token.isEmpty() && owner.token == writer.token
                                   : owner.account == writer.account;
}

QString journalText(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }
QByteArray journalBytes(const QJsonValue& value) { return QByteArray::fromBase64(value.toString().toLatin1()); }
QString journalNumber(qint64 n) { return QString::number(n); }

}  // namespace

QByteArray ZVUserWrites::lineOf(const Op& op)
{
    const ZVKeptWrites::Entry& e = op.entry;
    const ZVOutgoingMessage& m = e.message;
    QJsonObject entry{{"id", journalNumber(e.id)},
                      {"kind", e.kind == ZVKeptWrites::Kind::Draft ? 2 : 1},
                      {"account", e.owner.account},
                      {"token", QString::fromLatin1(e.owner.token)},
                      {"type", m.type},
                      {"target", journalText(m.target)},
                      {"objectName", journalText(m.objectName)},
                      {"storedBody", journalText(m.storedBody)},
                      {"sentBody", journalText(m.sentBody)},
                      {"transfer", m.transfer},
                      {"pushData", journalText(m.pushData)},
                      {"mentions", m.mentions},
                      {"time", journalNumber(e.time)},
                      {"failed", e.failed},
                      {"media", e.media}};
    if (m.push)
        entry.insert("push", journalText(*m.push));
    const QJsonObject line{
        {"op", int(op.kind)},    {"id", journalNumber(op.id)}, {"token", QString::fromLatin1(op.token)},
        {"account", op.account}, {"fromFile", op.fromFile},    {"entry", entry}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<ZVUserWrites::Op> ZVUserWrites::opOf(const QByteArray& line)
{
    if (!line.endsWith('\n'))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    const QJsonObject o = doc.object();
    const int kind = o.value("op").toInt(-1);
    if (!doc.isObject() || kind < Op::Keep || kind > Op::Forget || !o.value("entry").isObject())
        return std::nullopt;
    Op op;
    op.kind = Op::Kind(kind);
    op.id = o.value("id").toString().toLongLong();
    op.token = o.value("token").toString().toLatin1();
    op.account = o.value("account").toString();
    op.fromFile = o.value("fromFile").toBool();
    const QJsonObject entry = o.value("entry").toObject();
    ZVKeptWrites::Entry& e = op.entry;
    ZVOutgoingMessage& m = e.message;
    e.id = entry.value("id").toString().toLongLong();
    e.kind = entry.value("kind").toInt() == 2 ? ZVKeptWrites::Kind::Draft : ZVKeptWrites::Kind::Message;
    e.owner.account = entry.value("account").toString();
    e.owner.token = entry.value("token").toString().toLatin1();
    m.type = entry.value("type").toInt();
    m.target = journalBytes(entry.value("target"));
    m.objectName = journalBytes(entry.value("objectName"));
    m.storedBody = journalBytes(entry.value("storedBody"));
    m.sentBody = journalBytes(entry.value("sentBody"));
    m.transfer = entry.value("transfer").toInt();
    if (entry.contains("push"))
        m.push = journalBytes(entry.value("push"));
    m.pushData = journalBytes(entry.value("pushData"));
    m.mentions = entry.value("mentions").toBool();
    e.time = entry.value("time").toString().toLongLong();
    e.failed = entry.value("failed").toBool();
    e.media = entry.value("media").toInt();
    // What a keep needs to be written.
    if (op.kind == Op::Keep && (m.type <= 0 || m.target.isEmpty() || !e.owner.known() ||
                                (e.kind == ZVKeptWrites::Kind::Message && m.objectName.isEmpty())))
        return std::nullopt;
    return op;
}

ZVUserWrites::ZVUserWrites(ZVCore& core, pf::ExecutorPtr queue) : core_(core), queue_(std::move(queue)) { }

ZVUserWrites::~ZVUserWrites()
{
    if (journalFd_ >= 0)
        ::close(journalFd_);
}

void ZVUserWrites::open(const QString& folder, std::function<void()> setAside)
{
    {
        std::lock_guard lock(mutex_);
        folder_ = folder;
        // A journal of its own for each opening: one taken in is never taken in again.
        if (openings_++ == 0) {
            journal_ = QStringLiteral("held-%1-%2.log")
                           .arg(QDateTime::currentMSecsSinceEpoch())
                           .arg(QRandomGenerator::global()->bounded(1000000000));
            journalTried_ = false;
        }
    }
    // Opening may flush folders, take in an older file and set aside what does not read:
    // never on the window's thread, and nothing there waits for it.
    std::weak_ptr<ZVUserWrites> weak = weak_from_this();
    keeping_->async([weak, folder, setAside = std::move(setAside)] {
        // Opened whether or not its owner is still there: a start takes in what an earlier
        // one left, once begun.
        auto kept = std::make_shared<ZVKeptWrites>(folder);
        auto self = weak.lock();
        if (!self)
            return;
        QString current;
        {
            std::lock_guard lock(self->mutex_);
            current = self->journal_;
        }
        // What an earlier start held while its file opened, and ended before it went in.
        Told told;
        told.setAside = takeInJournals(*kept, current);
        QString journal;
        int fd = -1;
        {
            std::lock_guard lock(self->mutex_);
            self->kept_ = kept;
            if (self->accountFromFile_ && !self->confirmed_ && self->writer_.account.isEmpty())
                self->writer_.account = kept->accountOf(self->writer_.token);
            self->accountFromFile_ = false;
            // What was kept and asked while it opened goes in first, in order, before anyone
            // reads the file through this writer.
            if (--self->openings_ == 0) {
                self->takeHeld(*kept, told);
                journal = self->folder_ + QLatin1Char('/') + self->journal_;
                fd = self->journalFd_;
                self->journal_.clear();
                self->journalFd_ = -1;
            }
        }
        const bool flushed = kept->flush();
        // In the file and on the disk: its journal goes (else the next start finds it taken).
        if (fd >= 0) {
            ::close(fd);
            if (flushed && QFile::remove(journal))
                ZVKeptWrites::flushFolder(QFileInfo(journal).absolutePath());
        }
        told.setAside = told.setAside || kept->setAsideAtOpen();
        if (told.setAside && setAside)
            setAside();
        told.setAside = false;
        self->tell(told);
        // What an earlier run kept may go now.
        self->kick();
    });
}

void ZVUserWrites::apply(ZVKeptWrites& kept, const Op& op, std::map<qint64, qint64>& ids, Told& told)
{
    switch (op.kind) {
    case Op::Keep: {
        ZVKeptWrites::Entry e = op.entry;
        // Later than every kept one, as a keep into the open file is.
        if (e.time <= kept.lastTime())
            e.time = 0;
        const auto fileId = kept.keep(e);
        // The disk refused it: told failed, as one that could not be kept is.
        if (!fileId)
            told.failed.push_back(op.entry.id);
        else
            ids[op.entry.id] = *fileId;
        break;
    }
    case Op::Remove:
        if (const auto it = ids.find(op.id); it != ids.end())
            kept.remove(it->second);
        break;
    case Op::Claim:
        kept.claim(op.token, op.account);
        break;
    case Op::Aside: {
        // Presumed the account the file names for the token (the answer came while it opened):
        // set aside only when that is another.
        const QString presumed = op.fromFile ? kept.accountOf(op.token) : QString();
        if (op.fromFile && (presumed.isEmpty() || presumed == op.account))
            break;
        const auto failed = kept.fail({QString(), op.token});
        told.failed.insert(told.failed.end(), failed.begin(), failed.end());
        told.setAside = kept.setAsideUnnamed(op.token) > 0 || told.setAside;
        break;
    }
    case Op::Fail: {
        const auto failed = kept.fail(op.entry.owner);
        told.failed.insert(told.failed.end(), failed.begin(), failed.end());
        break;
    }
    case Op::Unnamed: {
        const QString account = op.account.isEmpty() && op.fromFile ? kept.accountOf(op.token) : op.account;
        if (!account.isEmpty())
            kept.claim(op.token, account);
        told.setAside = kept.setAsideUnnamed(op.token) > 0 || told.setAside;
        break;
    }
    case Op::Forget:
        kept.removeMessagesOf(op.entry.owner, op.entry.message.type, QString::fromUtf8(op.entry.message.target));
        break;
    }
}

void ZVUserWrites::hold(Op op)
{
    const QString path = folder_ + QLatin1Char('/') + journal_;
    // Made by the first thing held, in the folder an earlier start made (the opening makes a
    // fresh one, named on the disk in its order; nothing is kept there yet): a name in it,
    // nothing flushed here.
    if (!journalTried_ && !journal_.isEmpty()) {
        journalTried_ = true;
        if (QFileInfo::exists(folder_))
            journalFd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    if (journalFd_ >= 0) {
        if (!ZVKeptWrites::writeAll(journalFd_, lineOf(op)))
            zvLog(QStringLiteral("a held write could not be journaled"), 4, true);
        // On the disk soon, off the caller's thread and beside the opening.
        journaling_->async([path, folder = folder_] {
            if (ZVKeptWrites::flushFile(path))
                ZVKeptWrites::flushFolder(folder);
        });
    }
    held_.push_back(std::move(op));
}

void ZVUserWrites::takeHeld(ZVKeptWrites& kept, Told& told)
{
    const std::deque<Op> ops = std::move(held_);
    held_.clear();
    const bool journaled = !ops.empty();
    const std::map<qint64, qint64> before = fileIds_;
    const Told was = told;
    // With its journal marked taken: a start after a kill takes none of it in again.
    auto body = [&] {
        for (const Op& op : ops)
            apply(kept, op, fileIds_, told);
        if (journaled)
            kept.markTaken(journal_);
    };
    if (!kept.atomically(body)) {
        // Nothing of it committed: once more, each on its own.
        fileIds_ = before;
        told = was;
        body();
    }
    for (const auto& [held, file] : fileIds_)
        heldIds_[file] = held;
    for (qint64& id : told.failed)
        id = heldIdOf(id);
}

bool ZVUserWrites::takeInJournals(ZVKeptWrites& kept, const QString& current)
{
    bool setAside = false;
    const QString folder = kept.folder();
    for (const QString& name : QDir(folder).entryList({QStringLiteral("held-*.log")}, QDir::Files, QDir::Name)) {
        if (name == current)
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        if (!kept.taken(name)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Up to its first line that does not read (a write cut short).
            std::vector<Op> ops;
            while (!file.atEnd()) {
                const auto op = opOf(file.readLine());
                if (!op)
                    break;
                ops.push_back(*op);
            }
            std::map<qint64, qint64> ids;
            Told told;
            auto body = [&] {
                for (const Op& op : ops)
                    apply(kept, op, ids, told);
                kept.markTaken(name);
            };
            if (!kept.atomically(body)) {
                ids.clear();
                told = {};
                body();
            }
            // A picture's or file's bytes were to be made once it opened: they never came.
            for (const Op& op : ops)
                if (op.kind == Op::Keep && op.entry.media)
                    if (const auto it = ids.find(op.entry.id); it != ids.end())
                        kept.dropPending(it->second);
            zvLog(QStringLiteral("writes held while an earlier start opened its file taken in: %1").arg(ids.size()), 4,
                  true);
            setAside = setAside || told.setAside;
            if (!kept.flush())
                continue;
        }
        if (QFile::remove(path))
            ZVKeptWrites::flushFolder(folder);
    }
    return setAside;
}

void ZVUserWrites::onFile(Op op, Told& told)
{
    if (opening()) {
        hold(std::move(op));
        return;
    }
    if (!kept_)
        return;
    apply(*kept_, op, fileIds_, told);
    for (qint64& id : told.failed)
        id = heldIdOf(id);
}

void ZVUserWrites::tell(const Told& told)
{
    if (!told.failed.empty())
        flushSoon();
    if (!told.failed.empty() && failed_)
        failed_(told.failed);
}

qint64 ZVUserWrites::fileIdOf(qint64 id) const
{
    const auto it = fileIds_.find(id);
    return it == fileIds_.end() ? id : it->second;
}

qint64 ZVUserWrites::heldIdOf(qint64 fileId) const
{
    const auto it = heldIds_.find(fileId);
    return it == heldIds_.end() ? fileId : it->second;
}

void ZVUserWrites::setSinks(Written written, Failed failed, Taking taking)
{
    written_ = std::move(written);
    failed_ = std::move(failed);
    taking_ = std::move(taking);
}

void ZVUserWrites::connecting(const QByteArray& token)
{
    std::lock_guard lock(mutex_);
    writer_.token = token;
    // While the kept file opens, read from it once it is open.
    accountFromFile_ = !kept_;
    writer_.account = kept_ ? kept_->accountOf(token) : QString();
    confirmed_ = false;
    mode_ = Mode::Waiting;
    ++generation_;
}

void ZVUserWrites::presume(const QString& account)
{
    std::lock_guard lock(mutex_);
    if (confirmed_ || !writer_.known() || account.isEmpty())
        return;
    writer_.account = account;
    accountFromFile_ = false;
}

bool ZVUserWrites::connected(const QString& account)
{
    Told told;
    std::optional<qint64> going;
    {
        std::lock_guard lock(mutex_);
        const QByteArray token = writer_.token;
        const QString presumed = confirmed_ ? QString() : writer_.account;
        // Before anything goes (the writer is open only with this): what was written while
        // another account's store showed is neither that account's nor this one's.
        const bool aside = !token.isEmpty() && !presumed.isEmpty() && presumed != account;
        if (aside)
            zvLog(QStringLiteral("the connect named another account than the store shown: what was kept meanwhile is "
                                 "set aside"),
                  4, true);
        // The token's entries are the account's from this answer on: a sign-out right after it
        // must find none of them unclaimed, whatever the keeping thread is busy with. The claim
        // commits as a keep does; its flush goes off the window's thread.
        // The account presumed is still to be read from the file while it opens: asked then.
        const bool askFile = !token.isEmpty() && presumed.isEmpty() && accountFromFile_ && opening();
        if (aside || askFile) {
            Op op;
            op.kind = Op::Aside;
            op.token = token;
            op.account = account;
            op.fromFile = !aside;
            onFile(std::move(op), told);
        }
        if (!token.isEmpty() && !account.isEmpty()) {
            Op op;
            op.kind = Op::Claim;
            op.token = token;
            op.account = account;
            onFile(std::move(op), told);
        }
        writer_.account = account;
        confirmed_ = true;
        mode_ = Mode::Open;
        ++generation_;
        going = going_;
    }
    flushSoon();
    tell(told);
    // A kept upload's bound counts from the link's return: while it was down nothing could go.
    if (going)
        watchProgress(*going);
    kick();
    return told.setAside;
}

void ZVUserWrites::waiting()
{
    std::lock_guard lock(mutex_);
    if (mode_ == Mode::Open || mode_ == Mode::GivenUp) {
        mode_ = writer_.known() ? Mode::Waiting : Mode::None;
        ++generation_;
    }
}

void ZVUserWrites::gaveUp()
{
    Told told;
    {
        std::lock_guard lock(mutex_);
        if (!writer_.known())
            return;
        mode_ = Mode::GivenUp;
        ++generation_;
        Op op;
        op.kind = Op::Fail;
        op.entry.owner = writer_;
        onFile(std::move(op), told);
    }
    tell(told);
}

void ZVUserWrites::signedOut()
{
    pf::TimerPtr stalled;
    {
        std::lock_guard lock(mutex_);
        stalled = std::move(stalled_);
    }
    if (stalled)
        stalled->cancel();
    std::lock_guard lock(mutex_);
    going_.reset();
    writer_ = {};
    mode_ = Mode::None;
    ++generation_;
}

bool ZVUserWrites::tokenGone()
{
    Told told;
    {
        std::lock_guard lock(mutex_);
        if (writer_.token.isEmpty())
            return false;
        // Kept while presumed an account's (no answer said otherwise): still that account's.
        Op op;
        op.kind = Op::Unnamed;
        op.token = writer_.token;
        op.account = confirmed_ ? QString() : writer_.account;
        op.fromFile = accountFromFile_;
        onFile(std::move(op), told);
    }
    if (told.setAside)
        flushSoon();
    return told.setAside;
}

ZVUserWrites::Mode ZVUserWrites::mode() const
{
    std::lock_guard lock(mutex_);
    return mode_;
}

ZVKeptWrites::Owner ZVUserWrites::writer() const
{
    std::lock_guard lock(mutex_);
    return writer_;
}

bool ZVUserWrites::writerHasKept() const
{
    std::lock_guard lock(mutex_);
    if (!writer_.known())
        return false;
    return opening() || (kept_ && kept_->any(writer_));
}

bool ZVUserWrites::writesAtOnce() const
{
    std::lock_guard lock(mutex_);
    // While the kept file opens, a write of the writer's is kept: it goes behind what an
    // earlier run kept.
    if (opening() && writer_.known())
        return false;
    return (mode_ == Mode::Open || mode_ == Mode::None) && !going_ && !(kept_ && kept_->any(writer_));
}

std::optional<qint64> ZVUserWrites::keep(ZVKeptWrites::Entry& entry, const std::function<void(qint64)>& taken,
                                         Bytes bytes)
{
    std::optional<qint64> id;
    std::shared_ptr<ZVKeptWrites> kept;
    {
        std::lock_guard lock(mutex_);
        if ((!kept_ && !opening()) || mode_ == Mode::None || !writer_.known())
            return std::nullopt;
        entry.owner = writer_;
        // Until a connect's answer names the account, the token's: that answer decides whose.
        if (!confirmed_)
            entry.owner.account.clear();
        entry.failed = entry.kind == ZVKeptWrites::Kind::Message && mode_ == Mode::GivenUp;
        if (opening()) {
            // The file still opens (a slow disk): held here in order, with an id of its own,
            // and written into the file first thing once it opened.
            entry.id = nextHeld_--;
            if (entry.time <= 0)
                entry.time = std::max(QDateTime::currentMSecsSinceEpoch(), heldTime_ + 1);
            heldTime_ = std::max(heldTime_, entry.time);
            if (taken)
                taken(entry.id);
            Op op;
            op.entry = entry;
            hold(std::move(op));
            id = entry.id;
        } else {
            kept = kept_;
            id = kept->keep(entry, taken);
        }
    }
    if (!id)
        return id;
    // Off the caller's thread (the window's): the bytes made and flushed, the entry flushed.
    // One held meanwhile is in the file by then (the opening goes first on this thread).
    std::weak_ptr<ZVUserWrites> weak = weak_from_this();
    keeping_->async([weak, kept, id = *id, bytes = std::move(bytes)] {
        auto file = kept;
        qint64 fileId = id;
        if (!file) {
            auto self = weak.lock();
            if (!self)
                return;
            std::lock_guard lock(self->mutex_);
            file = self->kept_;
            fileId = self->fileIdOf(id);
            // Removed while held, or refused by the file (told so).
            if (!file || isHeldId(fileId))
                return;
        }
        bool lost = false;
        if (bytes) {
            const auto made = bytes();
            lost = !made || !file->writeBytes(fileId, *made);
            // Its bytes did not read or the disk refused them: failed, told now, written so.
            if (lost) {
                file->dropPending(fileId);
                file->failOne(fileId);
            }
        }
        file->flush();
        auto self = weak.lock();
        if (!self)
            return;
        if (lost && self->failed_)
            self->failed_({id});
        self->kick();
    });
    return id;
}

bool ZVUserWrites::remove(qint64 keptId)
{
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        // Still held: it never reaches the file.
        const auto it = std::find_if(held_.begin(), held_.end(),
                                     [keptId](const Op& h) { return h.kind == Op::Keep && h.entry.id == keptId; });
        if (it != held_.end()) {
            held_.erase(it);
            // The journal says so too.
            Op op;
            op.kind = Op::Remove;
            op.id = keptId;
            hold(std::move(op));
            return true;
        }
        const qint64 fileId = fileIdOf(keptId);
        removed = kept_ && !isHeldId(fileId) && kept_->remove(fileId);
    }
    if (removed)
        flushSoon();
    return removed;
}

void ZVUserWrites::flushSoon()
{
    std::shared_ptr<ZVKeptWrites> kept;
    {
        std::lock_guard lock(mutex_);
        kept = kept_;
    }
    if (kept)
        keeping_->async([kept] { kept->flush(); });
}

void ZVUserWrites::waitForKeeping()
{
    keeping_->sync([] {});
}

std::optional<qint64> ZVUserWrites::rowOf(qint64 keptId) const
{
    std::shared_ptr<ZVKeptWrites> kept;
    qint64 fileId = 0;
    {
        std::lock_guard lock(mutex_);
        fileId = fileIdOf(keptId);
        const auto it = rows_.find(fileId);
        if (it != rows_.end())
            return it->second;
        if (isHeldId(fileId))
            return std::nullopt;
        kept = kept_;
    }
    // Written by an earlier run: the row its entry's identity marks.
    const QByteArray origin = kept ? kept->originOf(fileId) : QByteArray();
    const qint64 row = origin.isEmpty() ? 0 : core_.RowOfOrigin(origin.constData());
    return row > 0 ? std::optional<qint64>(row) : std::nullopt;
}

std::optional<ZVKeptWrites::Entry> ZVUserWrites::keptOfRow(qint64 row, int type, const QString& targetId) const
{
    std::shared_ptr<ZVKeptWrites> kept;
    ZVKeptWrites::Owner writer;
    {
        std::lock_guard lock(mutex_);
        kept = kept_;
        writer = writer_;
    }
    // (What is held has no row yet.)
    if (!kept || row <= 0)
        return std::nullopt;
    for (auto& e : kept->messagesOf(writer, type, targetId))
        if (rowOf(e.id) == row) {
            std::lock_guard lock(mutex_);
            e.id = heldIdOf(e.id);
            return std::move(e);
        }
    return std::nullopt;
}

bool ZVUserWrites::forgetRowOf(qint64 row, int type, const QString& targetId)
{
    {
        std::lock_guard lock(mutex_);
        if (opening())
            return false;
    }
    if (const auto entry = keptOfRow(row, type, targetId))
        remove(entry->id);
    return true;
}

std::vector<ZVKeptWrites::Entry> ZVUserWrites::messagesOf(int type, const QString& targetId) const
{
    // One look at the file and the held ones: none is in both, or in neither.
    std::lock_guard lock(mutex_);
    std::vector<ZVKeptWrites::Entry> out;
    if (kept_)
        out = kept_->messagesOf(writer_, type, targetId);
    for (auto& e : out)
        e.id = heldIdOf(e.id);
    const QByteArray target = targetId.toUtf8();
    for (const Op& h : held_)
        if (h.kind == Op::Keep && h.entry.kind == ZVKeptWrites::Kind::Message && h.entry.message.type == type &&
            h.entry.message.target == target && writerOwns(writer_, h.entry.owner))
            out.push_back(h.entry);
    return out;
}

std::vector<ZVKeptWrites::Entry> ZVUserWrites::latestOfConversations() const
{
    std::lock_guard lock(mutex_);
    std::vector<ZVKeptWrites::Entry> out;
    if (kept_)
        out = kept_->latestOfConversations(writer_);
    for (auto& e : out)
        e.id = heldIdOf(e.id);
    // A held one is newer than any in the file.
    for (const Op& h : held_) {
        if (h.kind != Op::Keep || h.entry.kind != ZVKeptWrites::Kind::Message || !writerOwns(writer_, h.entry.owner))
            continue;
        const auto& m = h.entry.message;
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [&](const ZVKeptWrites::Entry& e) {
                                     return e.message.type == m.type && e.message.target == m.target;
                                 }),
                  out.end());
        out.push_back(h.entry);
    }
    return out;
}

std::optional<QByteArray> ZVUserWrites::draftOf(int type, const QString& targetId) const
{
    std::lock_guard lock(mutex_);
    const QByteArray target = targetId.toUtf8();
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        if (it->kind == Op::Keep && it->entry.kind == ZVKeptWrites::Kind::Draft && it->entry.message.type == type &&
            it->entry.message.target == target && writerOwns(writer_, it->entry.owner))
            return it->entry.message.storedBody;
    return kept_ ? kept_->draftOf(writer_, type, targetId) : std::nullopt;
}

void ZVUserWrites::forgetConversation(int type, const QString& targetId)
{
    Told told;
    {
        std::lock_guard lock(mutex_);
        const QByteArray target = targetId.toUtf8();
        held_.erase(std::remove_if(held_.begin(), held_.end(),
                                   [&](const Op& h) {
                                       return h.kind == Op::Keep && h.entry.kind == ZVKeptWrites::Kind::Message &&
                                              h.entry.message.type == type && h.entry.message.target == target &&
                                              writerOwns(writer_, h.entry.owner);
                                   }),
                    held_.end());
        if (!writer_.known())
            return;
        Op op;
        op.kind = Op::Forget;
        op.entry.owner = writer_;
        op.entry.message.type = type;
        op.entry.message.target = target;
        onFile(std::move(op), told);
    }
    flushSoon();
}

qint64 ZVUserWrites::placeOf(qint64 keptId) const
{
    // Held ones are newer than the file's, in the order held.
    std::lock_guard lock(mutex_);
    return fileIdOf(keptId);
}

ZVUserWrites::Named ZVUserWrites::named(qint64 id) const
{
    if (!ZVKeptWrites::isKeptId(id))
        return {id > 0 ? id : 0, std::nullopt};
    std::shared_ptr<ZVKeptWrites> kept;
    ZVKeptWrites::Owner writer;
    qint64 fileId = 0;
    {
        std::lock_guard lock(mutex_);
        writer = writer_;
        for (const Op& h : held_)
            if (h.kind == Op::Keep && h.entry.id == id) {
                if (!writerOwns(writer, h.entry.owner))
                    return {};
                return {0, h.entry.kind == ZVKeptWrites::Kind::Message ? std::optional(h.entry) : std::nullopt};
            }
        fileId = fileIdOf(id);
        // Removed while held, or refused by the file.
        if (isHeldId(fileId))
            return {};
        kept = kept_;
    }
    // The entry first: its row is known before the entry leaves the file.
    if (kept) {
        if (auto entry = kept->entry(fileId)) {
            entry->id = id;
            const bool own = writerOwns(writer, entry->owner);
            if (own && entry->kind == ZVKeptWrites::Kind::Message)
                return {0, std::move(entry)};
            if (!own)
                return {};
        }
    }
    return {rowOf(id).value_or(0), std::nullopt};
}

void ZVUserWrites::setClock(std::shared_ptr<pf::Clock> clock, long long noProgressMs)
{
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
    noProgressMs_ = noProgressMs;
}

void ZVUserWrites::progressed(qint64 id)
{
    qint64 keptId = 0;
    {
        std::lock_guard lock(mutex_);
        keptId = fileIdOf(id);
        if (going_ != keptId)
            return;
    }
    watchProgress(keptId);
}

void ZVUserWrites::watchProgress(qint64 keptId)
{
    pf::TimerPtr old;
    std::shared_ptr<pf::Clock> clock;
    quint64 generation = 0;
    long long bound = 0;
    {
        std::lock_guard lock(mutex_);
        old = std::move(stalled_);
        clock = clock_;
        generation = ++progressGeneration_;
        bound = noProgressMs_;
    }
    // Not under the mutex: the timer's callback takes it.
    if (old)
        old->cancel();
    if (!clock)
        return;
    std::weak_ptr<ZVUserWrites> weak = weak_from_this();
    auto timer = clock->schedule(queue_, bound, 0, [weak, keptId, generation] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->mutex_);
            // Not while the link is down (nothing goes then): the bound starts again once it is up.
            if (self->going_ != keptId || self->progressGeneration_ != generation || self->mode_ != Mode::Open)
                return;
            self->going_.reset();
        }
        zvLog(QStringLiteral("a kept upload made no progress: what was written after it goes"), 4, true);
        self->kick();
    });
    std::lock_guard lock(mutex_);
    if (progressGeneration_ == generation)
        stalled_ = std::move(timer);
}

void ZVUserWrites::wentOut(qint64 keptId)
{
    pf::TimerPtr stalled;
    {
        std::lock_guard lock(mutex_);
        if (going_ != fileIdOf(keptId))
            return;
        going_.reset();
        stalled = std::move(stalled_);
    }
    if (stalled)
        stalled->cancel();
    kick();
}

void ZVUserWrites::waitsForLink(qint64 row, bool waits)
{
    std::lock_guard lock(linkMutex_);
    if (waits)
        linkRows_.insert(row);
    else
        linkRows_.erase(row);
}

bool ZVUserWrites::waitsForLink(qint64 row) const
{
    std::lock_guard lock(linkMutex_);
    return linkRows_.count(row) > 0;
}

bool ZVUserWrites::anyWaitsForLink() const
{
    std::lock_guard lock(linkMutex_);
    return !linkRows_.empty();
}

qint64 ZVUserWrites::volatileId()
{
    std::lock_guard lock(mutex_);
    return nextVolatile_--;
}

void ZVUserWrites::stop()
{
    pf::TimerPtr stalled;
    {
        std::lock_guard lock(mutex_);
        stalled = std::move(stalled_);
    }
    if (stalled)
        stalled->cancel();
    std::lock_guard lock(mutex_);
    stopped_ = true;
    ++generation_;
}

void ZVUserWrites::kick()
{
    {
        std::lock_guard lock(mutex_);
        if (scheduled_ || stopped_)
            return;
        scheduled_ = true;
    }
    queue_->async([self = shared_from_this()] { self->drain(); });
}

void ZVUserWrites::afterKeptSends(std::function<void()> fn)
{
    {
        std::lock_guard lock(mutex_);
        if (scheduled_ || draining_) {
            queue_->async(std::move(fn));
            return;
        }
    }
    fn();
}

void ZVUserWrites::drain()
{
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
        draining_ = true;
    }
    struct Done {
        ZVUserWrites& self;
        ~Done()
        {
            std::lock_guard lock(self.mutex_);
            self.draining_ = false;
        }
    } done{*this};
    for (;;) {
        ZVKeptWrites::Owner writer;
        quint64 generation = 0;
        std::shared_ptr<ZVKeptWrites> kept;
        {
            std::lock_guard lock(mutex_);
            // A picture or file before it still on its way (its upload): it goes first.
            if (stopped_ || mode_ != Mode::Open || !kept_ || going_)
                return;
            writer = writer_;
            generation = generation_;
            kept = kept_;
        }
        // What is kept is on the disk before anything is done with it.
        if (!kept->flush())
            return;
        auto entry = kept->first(writer);
        if (!entry)
            return;
        // Its bytes still being written: it goes once they are.
        if (entry->media && kept->pending(entry->id))
            return;
        // Tried while the writer stays connected; a change ends it, the next connect resumes.
        auto keepTrying = [this, generation] {
            std::lock_guard lock(mutex_);
            return !stopped_ && generation_ == generation;
        };
        const ZVOutgoingMessage& m = entry->message;
        if (entry->kind == ZVKeptWrites::Kind::Draft) {
            const int32_t saved =
                core_.SaveTextMessageDraftWhile(keepTrying, m.target.constData(), m.type, m.storedBody.constData());
            if (saved == Zuvonet::kDraftLockRefused || (saved != Zuvonet::kDraftSaved && !keepTrying()))
                return;
            if (saved != Zuvonet::kDraftSaved) {
                if (!givesUp(entry->id))
                    return;
                zvLog(QStringLiteral("a kept draft could not be written"), 4, true);
            }
            // The store's commit on the disk before the entry leaves: kept until it is.
            if (saved == Zuvonet::kDraftSaved && !core_.FlushStore())
                return;
            kept->remove(entry->id);
            continue;
        }
        // A picture's or file's bytes are read before its entry (and they) leave; bytes that
        // do not read fail its row.
        if (entry->media)
            entry->bytes = kept->bytesOf(entry->id);
        const bool failed = entry->failed || (entry->media && !entry->bytes);
        if (failed && !entry->failed)
            zvLog(QStringLiteral("kept media unreadable: its message failed"), 4, true);
        // Its row is known by the entry it came from: an earlier run may have written it, and
        // changed what it holds, before it could take the entry out.
        const QByteArray origin = kept->originOf(entry->id);
        const int status = failed ? ZVSentStatus::Failed : ZVSentStatus::Sending;
        qint64 row = origin.isEmpty() ? 0 : core_.RowOfOrigin(origin.constData());
        Zuvonet::MessageRecord earlier;
        if (row > 0 && core_.GetMessage(row, earlier) && earlier.sentStatus == ZVSentStatus::Sent) {
            // It went, and the server said so: only its leaving the file was undone (a power
            // cut before that was on the disk).
            if (kept->remove(entry->id))
                kept->flush();
            continue;
        }
        passed(Step::Taking, entry->id, row);
        if (row > 0) {
            core_.SetMessageSentStatus(row, status);
        } else {
            row = core_.SaveMessageWhile(keepTrying, m.target.constData(), m.type, m.objectName.constData(),
                                         writer.account.toUtf8().constData(), m.storedBody.constData(), false, 0,
                                         status, entry->time, origin.constData());
            if (row == Zuvonet::kSaveLockRefused || row == Zuvonet::kSaveNoStore || (row <= 0 && !keepTrying()))
                return;
        }
        if (row <= 0) {
            // The same write already has a row: an earlier run wrote it and ended before it
            // took the entry out, so it never went. (One an earlier version kept has no mark.)
            row = origin.isEmpty() ? earlierRow(*entry) : core_.RowOfOrigin(origin.constData());
            if (row > 0)
                core_.SetMessageSentStatus(row, status);
            // The store failed it (or went, as the process ends): kept for the next try.
            if (row <= 0 && !givesUp(entry->id))
                return;
        }
        zvLog(QStringLiteral("IMLib save kept msgId: %1").arg(row), 2);
        passed(Step::RowCommitted, entry->id, row);
        // The writer signed out or lost the connection meanwhile: it stays kept (its row is
        // found again) and goes once the writer is connected again.
        if (!keepTrying())
            return;
        // Its row on the disk before the entry leaves the file: kept (its row found again)
        // until it is.
        if (row > 0 && !core_.FlushStore())
            return;
        passed(Step::RowFlushed, entry->id, row);
        // Told with the id keep gave.
        ZVKeptWrites::Entry told = *entry;
        {
            std::lock_guard lock(mutex_);
            told.id = heldIdOf(entry->id);
        }
        if (row > 0 && entry->bytes && taking_)
            taking_(told, row);
        // Its row is known before the entry leaves the file (named never finds neither).
        if (row > 0) {
            std::lock_guard lock(mutex_);
            rows_[entry->id] = row;
        }
        // Out of the file (on the disk) before it goes; deleted meanwhile, it does not go.
        const bool removed = kept->remove(entry->id);
        if (removed)
            passed(Step::EntryRemoved, entry->id, row);
        if (removed && !kept->flush())
            zvLog(QStringLiteral("a kept write left the file, not flushed"), 4, true);
        if (removed)
            passed(Step::RemovalFlushed, entry->id, row);
        if (!removed) {
            if (row > 0) {
                {
                    std::lock_guard lock(mutex_);
                    rows_.erase(entry->id);
                }
                const int64_t rows[] = {row};
                core_.DeleteMessages(rows, 1);
            }
            continue;
        }
        if (row > 0 && entry->media) {
            {
                std::lock_guard lock(mutex_);
                going_ = entry->id;
            }
            watchProgress(entry->id);
        }
        if (written_)
            written_(told, row);
    }
}

bool ZVUserWrites::handOver(qint64 row, qint64 keptId)
{
    passed(Step::HandingOver, keptId, row);
    std::lock_guard lock(leaveMutex_);
    if (row <= 0)
        return false;
    // Deleted since it was written (and not another written under its id since): it stays.
    Zuvonet::MessageRecord record;
    const bool deleted = deleted_.erase(row) > 0;
    if ((deleted || cleared_) && !core_.GetMessage(row, record))
        return false;
    // Those answered since need no guard: kept small, at a cost shared by many hand-overs.
    if (handed_.size() >= pruneAt_) {
        for (auto it = handed_.begin(); it != handed_.end();) {
            Zuvonet::MessageRecord r;
            const bool going = core_.GetMessage(*it, r) && r.sentStatus == ZVSentStatus::Sending;
            it = going ? std::next(it) : handed_.erase(it);
        }
        pruneAt_ = std::max<size_t>(kPruneAt, handed_.size() * 2);
    }
    handed_.insert(row);
    return true;
}

bool ZVUserWrites::deleteRows(const std::vector<int64_t>& rows, std::vector<int64_t>* refused)
{
    std::lock_guard lock(leaveMutex_);
    std::vector<int64_t> gone;
    bool all = true;
    for (const int64_t row : rows) {
        if (const auto it = handed_.find(row); it != handed_.end()) {
            // Handed to the engine and not answered yet: it leaves whatever is done here.
            Zuvonet::MessageRecord r;
            if (core_.GetMessage(row, r) && !r.received && r.sentStatus == ZVSentStatus::Sending) {
                all = false;
                if (refused)
                    refused->push_back(row);
                continue;
            }
            handed_.erase(it);
        }
        gone.push_back(row);
    }
    if (gone.empty())
        return all;
    if (!core_.DeleteMessages(gone.data(), int32_t(gone.size())))
        return false;
    deleted_.insert(gone.begin(), gone.end());
    {
        // A row gone never goes: its id may name another row later.
        std::lock_guard linkLock(linkMutex_);
        for (const int64_t row : gone)
            linkRows_.erase(row);
    }
    return all;
}

void ZVUserWrites::clearing()
{
    std::lock_guard lock(leaveMutex_);
    cleared_ = true;
}

void ZVUserWrites::setStepWatch(StepWatch watch)
{
    std::lock_guard lock(watchMutex_);
    watch_ = std::move(watch);
}

void ZVUserWrites::passed(Step step, qint64 keptId, qint64 row)
{
    StepWatch watch;
    {
        std::lock_guard lock(watchMutex_);
        watch = watch_;
    }
    if (!watch)
        return;
    {
        std::lock_guard lock(mutex_);
        keptId = heldIdOf(keptId);
    }
    watch(step, keptId, row);
}

bool ZVUserWrites::givesUp(qint64 id)
{
    std::lock_guard lock(mutex_);
    return ++refusals_[id] >= kTries;
}

qint64 ZVUserWrites::earlierRow(const ZVKeptWrites::Entry& entry) const
{
    std::vector<Zuvonet::MessageRecord> rows;
    const ZVOutgoingMessage& m = entry.message;
    core_.GetHistoryMessages(m.target.constData(), m.type, m.objectName.constData(), -1, 200, rows, true);
    for (const auto& r : rows)
        if (!r.received && r.uid.empty() && r.sentTime == entry.time && r.content == m.storedBody.toStdString())
            return r.rowId;
    return 0;
}
