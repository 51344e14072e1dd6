#include "messaging/client/facade/ZVUserWrites.h"

#include "messaging/client/core/ZVCore.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/EntryPoints.h"

#include <algorithm>
#include <iterator>

ZVUserWrites::ZVUserWrites(ZVCore& core, pf::ExecutorPtr queue) : core_(core), queue_(std::move(queue)) { }

void ZVUserWrites::open(const QString& folder, std::function<void()> setAside)
{
    {
        std::lock_guard lock(openMutex_);
        ++openings_;
    }
    // Opening may flush folders, take in an older file and set aside what does not read:
    // never on the window's thread.
    std::weak_ptr<ZVUserWrites> weak = weak_from_this();
    keeping_->async([weak, folder, setAside = std::move(setAside)] {
        // Opened whether or not its owner is still there: a start takes in what an earlier
        // one left, once begun.
        auto kept = std::make_shared<ZVKeptWrites>(folder);
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->mutex_);
            self->kept_ = kept;
            if (self->accountFromFile_ && !self->confirmed_ && self->writer_.account.isEmpty())
                self->writer_.account = kept->accountOf(self->writer_.token);
            self->accountFromFile_ = false;
        }
        // Told once an opening, before anyone waiting for the file goes on.
        if (kept->setAsideAtOpen() && setAside)
            setAside();
        {
            std::lock_guard lock(self->openMutex_);
            --self->openings_;
        }
        self->opened_.notify_all();
        // What an earlier run kept may go now.
        self->kick();
    });
}

void ZVUserWrites::awaitOpen() const
{
    // The keeping queue runs the openings in turn: it never waits for one behind it.
    if (keeping_->isCurrent())
        return;
    std::unique_lock lock(openMutex_);
    opened_.wait(lock, [this] { return openings_ == 0; });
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
    awaitOpen();
    std::shared_ptr<ZVKeptWrites> kept;
    QByteArray token;
    QString presumed;
    {
        std::lock_guard lock(mutex_);
        kept = kept_;
        token = writer_.token;
        if (!confirmed_)
            presumed = writer_.account;
    }
    // Before anything goes (the writer is not open yet): what was written while another
    // account's store showed is neither that account's nor this one's.
    std::vector<qint64> ids;
    bool setAside = false;
    if (kept && !token.isEmpty() && !presumed.isEmpty() && presumed != account) {
        zvLog(QStringLiteral("the connect named another account than the store shown: what was kept meanwhile is "
                             "set aside"),
              4, true);
        ids = kept->fail({QString(), token});
        setAside = kept->setAsideUnnamed(token) > 0;
    }
    std::optional<qint64> going;
    {
        std::lock_guard lock(mutex_);
        writer_.account = account;
        confirmed_ = true;
        mode_ = Mode::Open;
        ++generation_;
        going = going_;
    }
    // The token's entries are the account's from this answer on: a sign-out right after it must
    // find none of them unclaimed, whatever the keeping thread is busy with. The claim commits as
    // a keep does; its flush goes off the window's thread.
    if (kept) {
        kept->claim(token, account);
        flushSoon();
    }
    if (!ids.empty() && failed_)
        failed_(ids);
    // A kept upload's bound counts from the link's return: while it was down nothing could go.
    if (going)
        watchProgress(*going);
    kick();
    return setAside;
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
    awaitOpen();
    std::vector<qint64> ids;
    {
        std::lock_guard lock(mutex_);
        if (!writer_.known())
            return;
        mode_ = Mode::GivenUp;
        ++generation_;
        if (kept_)
            ids = kept_->fail(writer_);
    }
    if (!ids.empty())
        flushSoon();
    if (!ids.empty() && failed_)
        failed_(ids);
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
    awaitOpen();
    bool some = false;
    {
        std::lock_guard lock(mutex_);
        // Kept while presumed an account's (no answer said otherwise): still that account's.
        if (kept_ && !writer_.token.isEmpty() && !confirmed_ && !writer_.account.isEmpty())
            kept_->claim(writer_.token, writer_.account);
        some = kept_ && !writer_.token.isEmpty() && kept_->setAsideUnnamed(writer_.token) > 0;
    }
    if (some)
        flushSoon();
    return some;
}

ZVUserWrites::Mode ZVUserWrites::mode() const
{
    std::lock_guard lock(mutex_);
    return mode_;
}

ZVKeptWrites::Owner ZVUserWrites::writer() const
{
    awaitOpen();
    std::lock_guard lock(mutex_);
    return writer_;
}

bool ZVUserWrites::writerHasKept() const
{
    awaitOpen();
    std::lock_guard lock(mutex_);
    return kept_ && kept_->any(writer_);
}

bool ZVUserWrites::writesAtOnce() const
{
    awaitOpen();
    std::lock_guard lock(mutex_);
    return (mode_ == Mode::Open || mode_ == Mode::None) && !going_ && !(kept_ && kept_->any(writer_));
}

std::optional<qint64> ZVUserWrites::keep(ZVKeptWrites::Entry& entry, const std::function<void(qint64)>& taken,
                                         Bytes bytes)
{
    awaitOpen();
    std::optional<qint64> id;
    std::shared_ptr<ZVKeptWrites> kept;
    {
        std::lock_guard lock(mutex_);
        if (!kept_ || mode_ == Mode::None || !writer_.known())
            return std::nullopt;
        entry.owner = writer_;
        // Until a connect's answer names the account, the token's: that answer decides whose.
        if (!confirmed_)
            entry.owner.account.clear();
        entry.failed = entry.kind == ZVKeptWrites::Kind::Message && mode_ == Mode::GivenUp;
        kept = kept_;
        id = kept->keep(entry, taken);
    }
    if (!id)
        return id;
    // Off the caller's thread (the window's): the bytes made and flushed, the entry flushed.
    std::weak_ptr<ZVUserWrites> weak = weak_from_this();
    keeping_->async([weak, kept, id = *id, bytes = std::move(bytes)] {
        bool lost = false;
        if (bytes) {
            const auto made = bytes();
            lost = !made || !kept->writeBytes(id, *made);
            // Its bytes did not read or the disk refused them: failed, told now, written so.
            if (lost) {
                kept->dropPending(id);
                kept->failOne(id);
            }
        }
        kept->flush();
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
    awaitOpen();
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        removed = kept_ && kept_->remove(keptId);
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
    awaitOpen();
    std::shared_ptr<ZVKeptWrites> kept;
    {
        std::lock_guard lock(mutex_);
        const auto it = rows_.find(keptId);
        if (it != rows_.end())
            return it->second;
        kept = kept_;
    }
    // Written by an earlier run: the row its entry's identity marks.
    const QByteArray origin = kept ? kept->originOf(keptId) : QByteArray();
    const qint64 row = origin.isEmpty() ? 0 : core_.RowOfOrigin(origin.constData());
    return row > 0 ? std::optional<qint64>(row) : std::nullopt;
}

std::optional<ZVKeptWrites::Entry> ZVUserWrites::keptOfRow(qint64 row, int type, const QString& targetId) const
{
    awaitOpen();
    std::shared_ptr<ZVKeptWrites> kept;
    ZVKeptWrites::Owner writer;
    {
        std::lock_guard lock(mutex_);
        kept = kept_;
        writer = writer_;
    }
    if (!kept || row <= 0)
        return std::nullopt;
    for (auto& e : kept->messagesOf(writer, type, targetId))
        if (rowOf(e.id) == row)
            return std::move(e);
    return std::nullopt;
}

ZVUserWrites::Named ZVUserWrites::named(qint64 id) const
{
    if (!ZVKeptWrites::isKeptId(id))
        return {id > 0 ? id : 0, std::nullopt};
    awaitOpen();
    std::shared_ptr<ZVKeptWrites> kept;
    ZVKeptWrites::Owner writer;
    {
        std::lock_guard lock(mutex_);
        kept = kept_;
        writer = writer_;
    }
    // The entry first: its row is known before the entry leaves the file.
    if (kept) {
        if (auto entry = kept->entry(id)) {
            const ZVKeptWrites::Owner& o = entry->owner;
            const bool own =
                o.account.isEmpty() ? !o.token.isEmpty() && o.token == writer.token : o.account == writer.account;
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

void ZVUserWrites::progressed(qint64 keptId)
{
    {
        std::lock_guard lock(mutex_);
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
        if (going_ != keptId)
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
        if (row > 0 && entry->bytes && taking_)
            taking_(*entry, row);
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
            written_(*entry, row);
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
    if (watch)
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
