/*
 * Sends pictures and files and downloads media for the messaging facade. A send either gets a
 * stored outgoing row from the sender at once and is uploaded, or, when the user writes are not
 * written at once, is kept through the writer's keep with its bytes made later, and carries on in
 * keptWrittenOnMain once the writer gives it a row. Each upload is recorded in uploads_ under a
 * serial together with the epoch current when it began; uploadEnded tells whether that epoch still
 * holds, and endUploads fails every upload still recorded. A finished upload waits for the link
 * through whenLinked and linkChanged before its message goes out, and going_ lets wentOut and
 * progressed report kept ids back to the writer.
 */
#include "messaging/client/facade/ZVMediaService.h"

#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVSendService.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/media/ZVDownload.h"
#include "messaging/client/media/ZVFileUtility.h"
#include "messaging/client/media/ZVMediaUploader.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/ResultCodes.h"

#include <QImage>

namespace {
// The download paths report this code when a message, a path or a name cannot be used.
constexpr int kMediaInvalid = Zuvonet::kErrParameterInvalid;

// Calls the std::function only when it is set, forwarding the arguments. Every user callback goes
// through it, so a null callback is skipped with no effect.
template <class Fn, class... A> void mediaCall(const Fn& fn, A&&... a)
{
    if (fn)
        fn(std::forward<A>(a)...);
}

// The file server the app set, if any: its own to keep, where the navigation's upload
// server is not.
std::optional<QString> appFileServer(const ZVMediaService::Hooks& hooks)
{
    // A missing hook, a hook that answers nullopt and one that answers an empty string all give
    // nullopt, so an empty setting never overrides the navigation's server.
    auto server = hooks.fileServer ? hooks.fileServer() : std::nullopt;
    return server && !server->isEmpty() ? server : std::nullopt;
}
}  // namespace

ZVMediaService::~ZVMediaService()
{
    // Every download still held is cancelled: the current one of each message, those replaced by a
    // newer one for the same message (walked over a copy), and the plain file downloads.
    for (auto& [id, d] : downloadDict_)
        d->cancel();
    for (const auto& d : std::set(replacedDownloads_))
        d->cancel();
    for (const auto& d : fileDownloads_)
        d->cancel();
}

ZVMediaService::ZVMediaService(Hooks readers, std::weak_ptr<ZVMessageSender> sending,
                               std::weak_ptr<ZVMessageStore> store)
    : hooks_(std::move(readers)), sending_(std::move(sending)), store_(std::move(store))
{ }

void ZVMediaService::onMain(std::function<void(ZVMediaService&)> fn)
{
    // Every closure given here receives the service by reference, so callers pass work to the main
    // queue without capturing this.
    pf::runOrPost(*hooks_.main, *this, std::move(fn));
}

QString ZVMediaService::currentUser() const
{
    // Empty when the hook is unset or answers nullopt.
    return hooks_.currentUserId ? hooks_.currentUserId().value_or(QString()) : QString();
}

std::shared_ptr<ZVMessage> ZVMediaService::insertOutgoing(int type, const QString& targetId,
                                                          const std::shared_ptr<ZVMessageContent>& content) const
{
    auto sending = sending_.lock();
    // A sender that no longer exists gives nullptr, and storeOrKeep then takes its failure path.
    return sending ? sending->insertOutgoingMessage(type, targetId, ZVSentStatus::Sending, content, -1) : nullptr;
}

bool ZVMediaService::isUploadedMediaMessage(const ZVMessageContent* content)
{
    // An address counts as uploaded only when it is remote; any other content type, a null pointer
    // included, gives false.
    if (const auto* image = dynamic_cast<const ZVImageMessage*>(content))
        return ZVUtilities::isRemoteUrl(image->imageUrl().value_or(QString()));
    if (const auto* file = dynamic_cast<const ZVFileMessage*>(content))
        return ZVUtilities::isRemoteUrl(file->fileUrl.value_or(QString()));
    return false;
}

QUrl ZVMediaService::uploadServer() const
{
    if (const auto server = appFileServer(hooks_))
        return QUrl(*server);
    const auto parts = hooks_.navi->getNaviServerInfo(QStringLiteral("upload"));
    if (!parts || parts->isEmpty() || parts->size() > 2 || parts->first().isEmpty())
        return QUrl();
    bool ok = true;
    const int port = parts->size() == 2 ? parts->at(1).toInt(&ok) : 80;
    if (!ok || port <= 0 || port > 65535)
        return QUrl();
    return QUrl(QStringLiteral("http://%1:%2").arg(parts->first()).arg(port));
}

void ZVMediaService::uploadWithMediaType(int mediaType, const QByteArray& content, const QString& fileName,
                                         std::function<void(int)> progress, std::function<void(const QString&)> success,
                                         std::function<void(int)> error)
{
    // The content is not tied to a message, so no message row is given to startUpload.
    auto uploader = ZVMediaUploader::initWithMediaType(*hooks_.core, uploadServer(), mediaType, content, fileName,
                                                       std::move(progress), std::move(success), std::move(error));
    startUpload(*uploader);
}

void ZVMediaService::startUpload(ZVMediaUploader& uploader, qint64 row)
{
    // An address from the navigation answer that did not answer is asked for again.
    if (!appFileServer(hooks_) && hooks_.naviUploadServerUnreachable)
        uploader.setServerUnreachable(hooks_.naviUploadServerUnreachable);
    // What the host holds is not lost to a link that is down when the upload ends.
    std::weak_ptr<ZVMediaService> weak = weak_from_this();
    // The uploader calls this gate with its go and fail continuations. The gate holds the service
    // only weakly, and once the service is gone neither continuation runs.
    uploader.setLinkGate(
        [weak, row](std::function<void(bool)> go, std::function<void(int)> fail, std::optional<int> lost) {
            if (auto self = weak.lock())
                self->whenLinked(std::move(go), std::move(fail), row, lost);
        });
    uploader.startUpload();
}

void ZVMediaService::whenLinked(std::function<void(bool waited)> go, std::function<void(int code)> fail, qint64 row,
                                std::optional<int> lost)
{
    onMain([go = std::move(go), fail = std::move(fail), row, lost](ZVMediaService& self) {
        // Without the writer's state nothing tells of the link: as with nobody signed in.
        const auto mode = self.hooks_.writes ? self.hooks_.writes->mode() : ZVUserWrites::Mode::None;
        switch (mode) {
        // The wait is parked until linkChanged. A positive row is also marked as waiting in the
        // writer, and linkDone clears that mark.
        case ZVUserWrites::Mode::Waiting:
            self.linkWaits_.push_back({go, fail, row});
            if (row > 0)
                self.hooks_.writes->waitsForLink(row, true);
            return;
        case ZVUserWrites::Mode::GivenUp:
            // The writer has given up on the link, so the upload fails with kErrNotConnected.
            fail(Zuvonet::kErrNotConnected);
            return;
        case ZVUserWrites::Mode::None:
            // Nobody is signed in: a code the uploader passed as lost is reported unchanged;
            // without one the upload goes on at once, with waited false.
            if (lost) {
                fail(*lost);
                return;
            }
            go(false);
            return;
        case ZVUserWrites::Mode::Open:
            // The link is up, so the upload goes on without waiting.
            go(false);
            return;
        }
    });
}

void ZVMediaService::linkChanged()
{
    const auto mode = hooks_.writes ? hooks_.writes->mode() : ZVUserWrites::Mode::None;
    // Returns when nothing is parked or the mode is still Waiting. The list is swapped out before
    // any callback runs, so a wait parked again during the loop goes into a fresh list.
    if (linkWaits_.empty() || mode == ZVUserWrites::Mode::Waiting)
        return;
    std::vector<LinkWait> waits;
    waits.swap(linkWaits_);
    for (auto& w : waits) {
        // Back: still shown sending until its send is answered (the store failed it as the link went).
        if (mode == ZVUserWrites::Mode::Open) {
            // Each parked upload resumes with waited true.
            w.go(true);
            continue;
        }
        // Any other mode clears the row's waiting mark and fails the upload: kErrNotConnected when
        // the writer has given up, kErrNetUnavailable otherwise.
        linkDone(w.row);
        w.fail(mode == ZVUserWrites::Mode::GivenUp ? Zuvonet::kErrNotConnected : Zuvonet::kErrNetUnavailable);
    }
}

void ZVMediaService::linkDone(qint64 row) const
{
    // Rows of 0 or less are never marked as waiting, so there is nothing to clear for them.
    if (row > 0 && hooks_.writes)
        hooks_.writes->waitsForLink(row, false);
}

std::shared_ptr<ZVMessage> ZVMediaService::saveImageMessageToFile(const std::shared_ptr<ZVMessage>& message)
{
    // A null message or content that is not a picture leaves everything as it was; the message is
    // returned in every case.
    auto* image = message ? dynamic_cast<ZVImageMessage*>(message->content.get()) : nullptr;
    if (image)
        cacheImage(message, ZVUtilities::compressedImage(image->originalImage, kCacheQuality));
    return message;
}

void ZVMediaService::cacheImage(const std::shared_ptr<ZVMessage>& message, const std::optional<QByteArray>& jpeg)
{
    auto* image = message ? dynamic_cast<ZVImageMessage*>(message->content.get()) : nullptr;
    // The path is built before the checks, with row 0 when there is no message; it is used only
    // when a picture is present.
    const QString path = imageCachePath(currentUser(), message ? message->messageId : 0);
    if (!image || path.isEmpty())
        return;
    zvLog(QStringLiteral("IMLIB cache path:%1").arg(path), 2);
    // A failed compression (nullopt) or a failed save returns before the URL is changed, so the
    // stored content never names a cache file that was not written.
    if (!jpeg || !ZVFileUtility::saveFile(path, *jpeg))
        return;
    // The picture's URL becomes the cache path, and the row's stored content is rewritten from the
    // updated object to match it.
    image->setImageUrl(path);
    hooks_.core->SetMessageContent(message->messageId,
                                   ZVSendService::payloadOfMessageContent(image).toUtf8().constData(), "");
}

QString ZVMediaService::imageCachePath(const QString& user, qint64 row)
{
    // A user name that is not a safe path component gives an empty path, which every caller treats
    // as no cache. Traced: user u1 and row 42 give <cache directory>/u1/ZVImageCache/Image_42.
    if (!ZVFileUtility::isSafeComponent(user))
        return QString();
    return ZVUtilities::zuvoImageCacheDirectory() + QStringLiteral("/%1/ZVImageCache/Image_%2").arg(user).arg(row);
}

void ZVMediaService::keptTaking(const ZVKeptWrites::Entry& entry, qint64 row)
{
    // Only a kept picture that has bytes, a usable path and a successful save has its row pointed
    // at the cache file; files and failures leave the row as written. The stored body is decoded
    // into a fresh ZVImageMessage, so only the URL changes.
    const QString path = imageCachePath(entry.owner.account, row);
    if (entry.message.objectName != ZVImageMessage::getObjectName().toUtf8() || !entry.bytes || path.isEmpty() ||
        !ZVFileUtility::saveFile(path, *entry.bytes))
        return;
    ZVImageMessage image;
    image.decodeWithData(entry.message.storedBody);
    image.setImageUrl(path);
    hooks_.core->SetMessageContent(row, ZVSendService::payloadOfMessageContent(&image).toUtf8().constData(), "");
}

std::optional<ZVMediaService::Media> ZVMediaService::mediaOf(ZVMessageContent* content) const
{
    if (auto* image = dynamic_cast<ZVImageMessage*>(content)) {
        // One read back from the store (sent again) has its picture in the cache only.
        if (image->originalImage.isNull()) {
            const QString local = image->imageUrl().value_or(QString());
            if (!local.isEmpty() && !ZVUtilities::isRemoteUrl(local))
                image->originalImage = QImage(local);
        }
        const auto& config = ZVLocalConfiguration::sharedInstance();
        // A full picture is only recompressed at kCacheQuality; any other is scaled to the
        // configured width and height at the configured quality. A failed compression gives empty
        // bytes, not nullopt.
        const auto data = image->isFull() ? ZVUtilities::compressedImage(image->originalImage, kCacheQuality)
                                          : ZVUtilities::compressedImageAndScalingSize(
                                                image->originalImage,
                                                QSizeF(double(config.imageWidth()), double(config.imageHeight())),
                                                config.imageQuality());
        // A picture carries its bytes and neither a path nor a name; a file carries only its path
        // and its name.
        return Media{{data.value_or(QByteArray()), QString()}, ZVMediaType::Image, QString("")};
    }
    if (auto* file = dynamic_cast<ZVFileMessage*>(content)) {
        // Read by the upload, off this thread: a file may be of any size.
        const QString path = file->localPath().value_or(QString());
        return Media{{QByteArray(), path}, ZVMediaType::File, file->name.value_or(QString())};
    }
    return std::nullopt;
}

ZVUserWrites::Bytes ZVMediaService::bytesLater(ZVMessageContent* content) const
{
    // What they are made from, taken here: the content stays the caller's.
    if (auto* image = dynamic_cast<ZVImageMessage*>(content)) {
        // The configuration is read now, not when the bytes are made, so a later change of
        // settings does not alter this message's bytes.
        const QImage picture = image->originalImage;
        // The cache path is kept only when no picture is in memory, the one case in which it is
        // read.
        const QString local = picture.isNull() ? image->imageUrl().value_or(QString()) : QString();
        const bool full = image->isFull();
        const auto& config = ZVLocalConfiguration::sharedInstance();
        const QSizeF size(double(config.imageWidth()), double(config.imageHeight()));
        const double quality = config.imageQuality();
        return [picture, local, full, size, quality]() -> std::optional<QByteArray> {
            // One read back from the store (sent again) has its picture in the cache only.
            QImage source = picture;
            if (source.isNull() && !local.isEmpty() && !ZVUtilities::isRemoteUrl(local))
                source = QImage(local);
            return full ? ZVUtilities::compressedImage(source, kCacheQuality)
                        : ZVUtilities::compressedImageAndScalingSize(source, size, quality);
        };
    }
    // Any content that is not a picture is read as a file; content that is not a file either
    // leaves the path empty.
    auto* file = dynamic_cast<ZVFileMessage*>(content);
    const QString path = file ? file->localPath().value_or(QString()) : QString();
    return [path] { return ZVFileUtility::readFile(path); };
}

bool ZVMediaService::failedWithoutRow(const std::shared_ptr<ZVMessage>& message, const SendError& error)
{
    // Only a message without a positive row is handled here; a stored one returns false and is
    // left as it is.
    if (!message || message->messageId > 0)
        return false;
    // Nothing is uploaded nor sent for a picture or file no row holds.
    message->sentStatus = ZVSentStatus::Failed;
    // The error is posted to the main queue, so the caller has the message returned before it
    // hears of the failure. It reports kErrStoreOpenFailed with the message's own id.
    hooks_.main->async([error, id = message->messageId] { mediaCall(error, Zuvonet::kErrStoreOpenFailed, id); });
    return true;
}

void ZVMediaService::markFailed(const std::shared_ptr<ZVMessage>& message)
{
    // The row is set failed only while the store still exists; the object is set failed in every
    // case.
    if (auto store = store_.lock())
        store->setMessageSentStatus(message->messageId, ZVSentStatus::Failed);
    message->sentStatus = ZVSentStatus::Failed;
}

std::optional<QString> ZVMediaService::applyAddress(const std::shared_ptr<ZVMessage>& message, const QString& url)
{
    // A picture's new address is set only in the object, and its previous URL is returned for the
    // send. A file's new address is also written to its row, and nullopt is returned.
    if (auto* image = dynamic_cast<ZVImageMessage*>(message->content.get())) {
        // The message object shows the local copy again once the send is acknowledged.
        const std::optional<QString> local = image->imageUrl();
        image->setImageUrl(url);
        return local;
    }
    if (auto* file = dynamic_cast<ZVFileMessage*>(message->content.get())) {
        file->fileUrl = url;
        hooks_.core->SetMessageContent(message->messageId,
                                       ZVSendService::payloadOfMessageContent(file).toUtf8().constData(),
                                       ZVFileMessage::getObjectName().toUtf8().constData());
    }
    return std::nullopt;
}

std::shared_ptr<ZVMessage> ZVMediaService::sendMediaMessage(int type, const QString& targetId,
                                                            std::shared_ptr<ZVMessageContent> content,
                                                            const std::optional<QString>& pushContent,
                                                            const std::optional<QString>& pushData, Progress progress,
                                                            SendSuccess success, SendError error)
{
    if (!content)
        return nullptr;
    // Content that is already uploaded is neither stored nor uploaded here: it is sent as an
    // ordinary message, and progress reports 100 at once with the new message id.
    if (isUploadedMediaMessage(content.get())) {
        auto sending = sending_.lock();
        auto m = sending ? sending->sendMessage(type, targetId, content, pushContent, pushData, std::move(success),
                                                std::move(error))
                         : nullptr;
        if (progress && m)
            progress(100, m->messageId);
        return m;
    }
    if (!dynamic_cast<ZVImageMessage*>(content.get()) && !dynamic_cast<ZVFileMessage*>(content.get())) {
        // Refused before anything is stored: a row left at "sending" would stay so.
        zvLog(QStringLiteral("error this is not a media message!!!"), 6);
        return nullptr;
    }
    // Once a row exists, the picture is cached and the bytes from mediaOf, or the kept entry's
    // bytes, are uploaded by this service with the caller's callbacks.
    return storeOrKeep(
        type, targetId, content, pushContent, pushData,
        [progress, pushContent, pushData, success, error](
            ZVMediaService& self, const std::shared_ptr<ZVMessage>& message, const ZVMediaUploader::Content& bytes) {
            self.saveImageMessageToFile(message);
            self.upload(message, bytes, progress, pushContent, pushData, success, error);
        },
        error);
}

std::shared_ptr<ZVMessage>
ZVMediaService::sendMediaMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                                 const std::optional<QString>& pushContent, const std::optional<QString>& pushData,
                                 UploadPrepare uploadPrepare, Progress progress, SendSuccess success, SendError error)
{
    if (!content)
        return nullptr;
    if (!dynamic_cast<ZVImageMessage*>(content.get()) && !dynamic_cast<ZVFileMessage*>(content.get())) {
        zvLog(QStringLiteral("error this is not a media message!!!"), 6);
        return nullptr;
    }
    return storeOrKeep(
        type, targetId, content, pushContent, pushData,
        [uploadPrepare, progress, pushContent, pushData, success,
         error](ZVMediaService& self, const std::shared_ptr<ZVMessage>& message, const ZVMediaUploader::Content&) {
            self.saveImageMessageToFile(message);
            // The app's uploadPrepare receives a listener holding the same recorded upload
            // callbacks, and performs the upload itself.
            mediaCall(uploadPrepare, self.makeUploadListener<ZVUploadMediaStatusListener>(
                                         message, progress, pushContent, pushData, success, error));
            // The app uploads it when it will: what was kept after it does not wait for that.
            self.wentOut(message->messageId);
        },
        error);
}

std::shared_ptr<ZVMessage> ZVMediaService::sendImageMessage(int type, const QString& targetId,
                                                            std::shared_ptr<ZVMessageContent> content,
                                                            const std::optional<QString>& pushContent,
                                                            const std::optional<QString>& pushData,
                                                            ImageUploadPrepare uploadPrepare, Progress progress,
                                                            SendSuccess success, SendError error)
{
    // A null content also fails this cast, so it is refused with nullptr like any content that is
    // not a picture.
    if (!dynamic_cast<ZVImageMessage*>(content.get())) {
        zvLog(QStringLiteral("error this is not a media message!!!"), 6);
        return nullptr;
    }
    return storeOrKeep(
        type, targetId, content, pushContent, pushData,
        [uploadPrepare, progress, pushContent, pushData, success,
         error](ZVMediaService& self, const std::shared_ptr<ZVMessage>& message, const ZVMediaUploader::Content&) {
            self.saveImageMessageToFile(message);
            mediaCall(uploadPrepare, self.makeUploadListener<ZVUploadImageStatusListener>(
                                         message, progress, pushContent, pushData, success, error));
            self.wentOut(message->messageId);
        },
        error);
}

std::shared_ptr<ZVMessage> ZVMediaService::storeOrKeep(int type, const QString& targetId,
                                                       const std::shared_ptr<ZVMessageContent>& content,
                                                       const std::optional<QString>& pushContent,
                                                       const std::optional<QString>& pushData, Go go, SendError error)
{
    const auto& writes = hooks_.writes;
    // With no writer, or one that writes at once, the row is inserted directly, and a positive id
    // starts go with mediaOf's bytes. mediaOf gives a value here because each caller has already
    // checked for a picture or a file.
    if (!writes || writes->writesAtOnce()) {
        auto message = insertOutgoing(type, targetId, content);
        if (message && message->messageId > 0) {
            go(*this, message, mediaOf(content.get())->data);
            return message;
        }
        // Nobody signed in (nothing to keep it for): failed at once.
        if (!message || !writes || writes->mode() == ZVUserWrites::Mode::None) {
            // The result is ignored: message is either null, or has no positive row and is marked
            // failed with its error posted.
            failedWithoutRow(message, error);
            return message;
        }
    }
    // Another connection's lock, no store yet, a connect under way or to come, earlier
    // writes still kept: kept on the disk with its bytes, in order, as the writer's.
    auto message = std::make_shared<ZVMessage>(type, targetId, ZVMessage::Send, 0, content);
    message->senderUserId = currentUser();
    message->sentStatus = ZVSentStatus::Sending;
    message->objectName = content->objectName();
    ZVKeptWrites::Entry entry;
    // The entry holds the message as the outgoing record written to the store, with its push texts
    // and whether it mentions anyone.
    entry.message = ZVSendService::outgoing(*message, ZVSendService::transferTypeOfMessageContent(content.get()),
                                            pushContent, pushData, content->mentionedInfo != nullptr);
    // Its bytes are made, written and flushed on the writer's queue, not here (the window's
    // thread): it shows "sending" meanwhile.
    entry.media = dynamic_cast<ZVFileMessage*>(content.get()) ? ZVMediaType::File : ZVMediaType::Image;
    // The callback captures by reference and moves go, so it must run before keep returns. It
    // fills kept_ under keptMutex_, where keptWrittenOnMain and keptFailed later look the message
    // up; the last argument makes the bytes later, off this thread.
    const auto id = writes->keep(
        entry,
        [&](qint64 id) {
            std::lock_guard lock(keptMutex_);
            kept_[id] = {message, std::move(go), error};
        },
        bytesLater(content.get()));
    if (!id) {
        // The disk refused it: an id of its own, told failed.
        message->messageId = writes->volatileId();
        failedWithoutRow(message, error);
        return message;
    }
    // The message takes the id and the sent time the writer gave the entry.
    message->messageId = *id;
    message->sentTime = entry.time;
    // An entry already written failed reports kErrNotConnected, posted to the main queue so the
    // caller first has the message returned.
    if (entry.failed) {
        message->sentStatus = ZVSentStatus::Failed;
        hooks_.main->async([error, id = *id] { mediaCall(error, Zuvonet::kErrNotConnected, id); });
    }
    return message;
}

void ZVMediaService::keptWritten(const ZVKeptWrites::Entry& entry, qint64 row)
{
    // Runs on the main queue with a copy of the entry.
    onMain([entry, row](ZVMediaService& self) { self.keptWrittenOnMain(entry, row); });
}

void ZVMediaService::keptWrittenOnMain(const ZVKeptWrites::Entry& entry, qint64 row)
{
    std::optional<KeptMedia> live;
    {
        std::lock_guard lock(keptMutex_);
        // The live record is removed from kept_ at most once, whichever branch follows, so later
        // lookups for the same id find nothing.
        if (auto it = kept_.find(entry.id); it != kept_.end()) {
            live = std::move(it->second);
            kept_.erase(it);
        }
    }
    // What was kept after it goes once this one went out; here unless its upload starts.
    const auto wentOut = [&] {
        if (hooks_.writes)
            hooks_.writes->wentOut(entry.id);
    };
    // No row: a live caller not already told of a failure hears kErrStoreOpenFailed, and the
    // writer is told the entry went out so what was kept after it is not held back.
    if (row <= 0) {
        if (live && !entry.failed) {
            live->message->sentStatus = ZVSentStatus::Failed;
            mediaCall(live->error, Zuvonet::kErrStoreOpenFailed, live->message->messageId);
        }
        wentOut();
        return;
    }
    // Kept by an earlier run (or its screen gone): read back from its row, sent with nobody
    // waiting here; the engine uploads it.
    auto store = store_.lock();
    // The live message comes first; without one the row is read back from the store, and when
    // neither exists the entry is only released.
    auto message = live ? live->message : store ? store->getMessage(row) : nullptr;
    if (!message) {
        wentOut();
        return;
    }
    message->messageId = row;
    if (!entry.bytes) {
        // Its bytes did not read: its row was written failed.
        message->sentStatus = ZVSentStatus::Failed;
        if (live && !entry.failed)
            mediaCall(live->error, Zuvonet::kErrStoreOpenFailed, row);
        wentOut();
        return;
    }
    // In the cache as a picture written at once is (shown, and sent again, from there): one
    // read back from its row is there already.
    if (live && entry.failed)
        saveImageMessageToFile(message);
    if (entry.failed) {
        wentOut();
        return;  // written failed, told so when it failed
    }
    {
        std::lock_guard lock(keptMutex_);
        // Maps the row to the kept id, so wentOut and progressed, which know only the row, can
        // reach the writer; endUploads clears the map.
        going_[row] = entry.id;
    }
    if (live) {
        // A live caller's own continuation runs with the kept bytes, so its progress and result
        // callbacks stay attached.
        live->go(*this, message, {*entry.bytes, QString()});
        return;
    }
    const auto& m = entry.message;
    // With nobody waiting, the upload runs without progress or result callbacks; the push texts
    // come back from the kept record, and push only when it was set.
    upload(message, {*entry.bytes, QString()}, {},
           m.push ? std::optional<QString>(QString::fromUtf8(*m.push)) : std::nullopt, QString::fromUtf8(m.pushData),
           {}, {});
}

void ZVMediaService::wentOut(qint64 row)
{
    // The mapping is removed as it is read, so the writer hears wentOut at most once per row; a
    // row that was never mapped is ignored.
    std::optional<qint64> id;
    {
        std::lock_guard lock(keptMutex_);
        if (auto it = going_.find(row); it != going_.end()) {
            id = it->second;
            going_.erase(it);
        }
    }
    if (id && hooks_.writes)
        hooks_.writes->wentOut(*id);
}

void ZVMediaService::progressed(qint64 row)
{
    std::optional<qint64> id;
    {
        std::lock_guard lock(keptMutex_);
        // Unlike wentOut, the mapping stays, since further progress and the final outcome still
        // follow.
        if (auto it = going_.find(row); it != going_.end())
            id = it->second;
    }
    if (id && hooks_.writes)
        hooks_.writes->progressed(*id);
}

void ZVMediaService::keptFailed(const std::vector<qint64>& ids)
{
    // The records are copied under the lock and each is told on the main queue. They stay in kept_
    // for keptWrittenOnMain to remove, which does not tell an entry already marked failed a second
    // time.
    std::vector<KeptMedia> told;
    {
        std::lock_guard lock(keptMutex_);
        for (qint64 id : ids)
            if (auto it = kept_.find(id); it != kept_.end())
                told.push_back(it->second);
    }
    for (const KeptMedia& live : told)
        onMain([live](ZVMediaService&) {
            live.message->sentStatus = ZVSentStatus::Failed;
            mediaCall(live.error, Zuvonet::kErrNotConnected, live.message->messageId);
        });
}

void ZVMediaService::upload(const std::shared_ptr<ZVMessage>& message, const ZVMediaUploader::Content& bytes,
                            Progress progress, const std::optional<QString>& pushContent,
                            const std::optional<QString>& pushData, SendSuccess success, SendError error)
{
    const auto* file = dynamic_cast<const ZVFileMessage*>(message->content.get());
    auto report =
        uploadCallbacks(message, std::move(progress), pushContent, pushData, std::move(success), std::move(error));
    // A file goes only as the bytes its message states.
    ZVMediaUploader::Content content = bytes;
    if (file)
        content.size = file->size;
    auto uploader = ZVMediaUploader::initWithMediaContent(
        *hooks_.core, uploadServer(), file ? ZVMediaType::File : ZVMediaType::Image, content,
        file ? file->name.value_or(QString()) : QString(""), std::move(report.progress), std::move(report.uploaded),
        std::move(report.failed));
    {
        // The uploader is recorded so endUploads can cancel it. A serial already ended in the
        // meantime is not found, and nothing is recorded.
        std::lock_guard lock(uploadsMutex_);
        if (auto it = uploads_.find(report.serial); it != uploads_.end())
            it->second.uploader = uploader;
    }
    // The message row is passed so a wait for the link can mark that row.
    startUpload(*uploader, message->messageId);
}

ZVMediaService::UploadCallbacks ZVMediaService::uploadCallbacks(const std::shared_ptr<ZVMessage>& message,
                                                                Progress progress,
                                                                const std::optional<QString>& pushContent,
                                                                const std::optional<QString>& pushData,
                                                                SendSuccess success, SendError error)
{
    // Each upload gets a fresh serial and is recorded with its message, error callback and the
    // current epoch. All three callbacks returned look it up by serial, so once uploadEnded or
    // endUploads has removed it, later reports are dropped.
    std::weak_ptr<ZVMediaService> weak = weak_from_this();
    const qint64 id = message->messageId;
    quint64 serial = 0;
    {
        std::lock_guard lock(uploadsMutex_);
        serial = ++uploadSerial_;
        uploads_[serial] = {message, error, {}, epoch()};
    }
    // Progress is first passed to progressed, which tells the writer of a kept entry, and then to
    // the caller.
    return {[weak, progress, id, serial](int percent) {
                auto self = weak.lock();
                if (!self)
                    return;
                {
                    std::lock_guard lock(self->uploadsMutex_);
                    if (!self->uploads_.count(serial))
                        return;  // ended by a sign-out
                }
                self->progressed(id);
                mediaCall(progress, percent, id);
            },
            [weak, message, pushContent, pushData, success, error, serial, id](const QString& url) {
                auto self = weak.lock();
                if (!self)
                    return;
                // Its message goes over the link: while the engine connects again it waits, still
                // the upload of the account that began it (a sign-out ends it).
                self->whenLinked(
                    [weak, message, pushContent, pushData, success, error, serial, url, id](bool) {
                        auto self = weak.lock();
                        if (!self)
                            return;
                        // Only for the account that began it: its row is addressed under its token.
                        const auto ended = self->uploadEnded(serial);
                        // The row's waiting mark is cleared now unless the send goes ahead; in
                        // that case it stays until the send is answered.
                        if (!ended || !*ended)
                            self->linkDone(id);
                        // nullopt means the serial was already ended and its error reported there,
                        // so nothing more is said.
                        if (!ended)
                            return;
                        // false means the upload began under another epoch: nothing is written to
                        // this store, and only the object and the caller learn of the failure.
                        if (!*ended) {
                            message->sentStatus = ZVSentStatus::Failed;
                            mediaCall(error, Zuvonet::kErrNetUnavailable, message->messageId);
                            return;
                        }
                        // A file's new address is stored too, not only kept in the object.
                        const auto object = self->applyAddress(message, url);
                        // Shown sending while it waited for the link: until its answer.
                        std::weak_ptr<ZVMediaService> weakSelf = self;
                        const auto answered = [weakSelf, id] {
                            if (auto s = weakSelf.lock())
                                s->linkDone(id);
                        };
                        // The saved row is sent with the picture's previous URL, if any. Both
                        // answers clear the row's waiting mark before the caller's callback runs.
                        if (auto sending = self->sending_.lock())
                            sending->sendSavedMessage(
                                message, object, pushContent, pushData,
                                [answered, success](qint64 m) {
                                    answered();
                                    mediaCall(success, m);
                                },
                                [answered, error](int code, qint64 m) {
                                    answered();
                                    mediaCall(error, code, m);
                                });
                        // The writer is released once the send has been started, not once it is
                        // answered.
                        self->wentOut(message->messageId);
                    },
                    [weak, message, error, serial](int code) {
                        if (auto self = weak.lock())
                            self->uploadFailed(serial, message, error, code);
                    },
                    id);
            },
            [weak, message, error, serial](int code) {
                if (auto self = weak.lock())
                    self->uploadFailed(serial, message, error, code);
            },
            serial};
}

void ZVMediaService::uploadFailed(quint64 serial, const std::shared_ptr<ZVMessage>& message, const SendError& error,
                                  int code)
{
    // The waiting mark is cleared first. An ended serial reports nothing; one of another epoch is
    // told to the caller only; one of this epoch is also stored failed and released to the writer.
    linkDone(message->messageId);
    const auto ended = uploadEnded(serial);
    if (!ended)
        return;
    if (*ended) {
        markFailed(message);
        wentOut(message->messageId);
    }
    message->sentStatus = ZVSentStatus::Failed;
    mediaCall(error, code, message->messageId);
}

std::optional<bool> ZVMediaService::uploadEnded(quint64 serial)
{
    std::lock_guard lock(uploadsMutex_);
    const auto it = uploads_.find(serial);
    if (it == uploads_.end())
        return std::nullopt;
    // The epoch recorded at the start is compared with the current one; the entry is erased in
    // every case, so each serial ends once.
    const bool same = it->second.epoch == epoch();
    uploads_.erase(it);
    return same;
}

void ZVMediaService::endUploads()
{
    // Everything is swapped out under the lock, so callbacks that arrive later find no serial and
    // stay silent; going_ is cleared so no kept id is released through it. Each ended upload is
    // then cancelled if its uploader still exists, stored failed and reported with
    // kErrNetUnavailable.
    std::map<quint64, Uploading> ended;
    {
        std::lock_guard lock(uploadsMutex_);
        ended.swap(uploads_);
    }
    {
        std::lock_guard lock(keptMutex_);
        going_.clear();
    }
    for (auto& [serial, one] : ended) {
        if (auto uploader = one.uploader.lock())
            uploader->cancel();
        linkDone(one.message->messageId);
        // Still this account's store: the message stays its own, failed, to send again on its return.
        markFailed(one.message);
        mediaCall(one.error, Zuvonet::kErrNetUnavailable, one.message->messageId);
    }
}

void ZVMediaService::endDownloads()
{
    // Copies: each cancel forgets its own entry.
    const auto messages = downloadDict_;
    const auto replaced = replacedDownloads_;
    const auto files = fileDownloads_;
    for (const auto& [id, d] : messages)
        d->cancel();
    for (const auto& d : replaced)
        d->cancel();
    for (const auto& d : files)
        d->cancel();
}

// Records the upload just as upload does, but hands the callbacks to an app listener; no uploader
// is recorded, so endUploads can fail these uploads but cannot cancel them.
template <class Listener>
std::shared_ptr<Listener>
ZVMediaService::makeUploadListener(const std::shared_ptr<ZVMessage>& message, Progress progress,
                                   const std::optional<QString>& pushContent, const std::optional<QString>& pushData,
                                   SendSuccess success, SendError error)
{
    auto report =
        uploadCallbacks(message, std::move(progress), pushContent, pushData, std::move(success), std::move(error));
    return std::make_shared<Listener>(message, std::move(report.progress), std::move(report.uploaded),
                                      std::move(report.failed));
}

void ZVMediaService::downloadMediaFile(int type, const QString& targetId, int mediaType, const QString& mediaUrl,
                                       std::function<void(int)> progress, std::function<void(const QString&)> success,
                                       std::function<void(int)> error)
{
    // Any other media type returns without calling a callback.
    if (mediaType != ZVMediaType::Image && mediaType != ZVMediaType::Video && mediaType != ZVMediaType::File)
        return;
    // The destination depends on the user, the URL's key, the conversation and the media type. An
    // empty path fails with kMediaInvalid, and a file already there is answered at once without a
    // download.
    const QString path =
        ZVFileUtility::getFileName(currentUser(), ZVFileUtility::getFileKey(mediaUrl), type, mediaType, targetId);
    if (path.isEmpty()) {
        mediaCall(error, kMediaInvalid);
        return;
    }
    if (ZVFileUtility::isFileExist(path)) {
        mediaCall(success, path);
        return;
    }
    std::weak_ptr<ZVMediaService> weak = weak_from_this();
    // The download is placed in a shared cell after it is made, so forget can erase exactly this
    // download from fileDownloads_ and then drop the cell's reference.
    auto holder = std::make_shared<std::shared_ptr<ZVDownload>>();
    auto forget = [weak, holder] {
        if (auto self = weak.lock(); self && *holder)
            self->fileDownloads_.erase(*holder);
        holder->reset();
    };
    auto download = ZVDownload::initWithRequestUrl(
        mediaUrl, path, progress,
        [success, forget](const QString& p) {
            mediaCall(success, p);
            forget();
        },
        [error, forget](int code) {
            mediaCall(error, code);
            forget();
        },
        forget, {});
    *holder = download;
    // The download is inserted into fileDownloads_ and started on the main queue.
    onMain([download](ZVMediaService& self) {
        // Kept until it ends: nobody else holds it.
        self.fileDownloads_.insert(download);
        download->start();
    });
}

void ZVMediaService::downloadMediaMessage(qint64 messageId, std::function<void(int)> progress,
                                          std::function<void(const QString&)> success, std::function<void(int)> error,
                                          std::function<void()> cancel)
{
    // All of the work, the store read included, runs on the main queue.
    onMain([messageId, progress, success, error, cancel](ZVMediaService& self) {
        self.startDownloadOfMessage(messageId, progress, success, error, cancel);
    });
}

void ZVMediaService::startDownloadOfMessage(qint64 messageId, std::function<void(int)> progress,
                                            std::function<void(const QString&)> success, std::function<void(int)> error,
                                            std::function<void()> cancel)
{
    auto store = store_.lock();
    auto message = store ? store->getMessage(messageId) : nullptr;
    if (!message) {
        zvLog(QStringLiteral("Error, no message for messageId: %1.").arg(messageId), 6);
        mediaCall(error, kMediaInvalid);
        return;
    }
    auto* file = dynamic_cast<ZVFileMessage*>(message->content.get());
    auto* image = dynamic_cast<ZVImageMessage*>(message->content.get());
    if (!file && !image) {
        zvLog(QStringLiteral("Error, not media message."), 6);
        mediaCall(error, kMediaInvalid);
        return;
    }
    QString url, path;
    if (file) {
        // Only a file this device wrote is answered from its stored path.
        const QString local = file->localPath().value_or(QString());
        if (!local.isEmpty() && ZVFileUtility::isOwnMediaPath(local) && ZVFileUtility::isFileExist(local)) {
            mediaCall(success, local);
            return;
        }
        const QString name = file->name.value_or(QString());
        // The stored name becomes a path component under the file storage directory, so a name
        // that is not a safe component is refused.
        if (!ZVFileUtility::isSafeComponent(name)) {
            mediaCall(error, kMediaInvalid);
            return;
        }
        url = file->fileUrl.value_or(QString());
        path = ZVUtilities::getFileStoragePath() + QLatin1Char('/') + name;
    } else {
        url = image->imageUrl().value_or(QString());
        path = ZVFileUtility::getFileName(currentUser(), ZVFileUtility::getFileKey(url), message->conversationType,
                                          ZVMediaType::Image, message->targetId.value_or(QString()));
        if (path.isEmpty()) {
            mediaCall(error, kMediaInvalid);
            return;
        }
        if (ZVFileUtility::isFileExist(path)) {
            mediaCall(success, path);
            return;
        }
    }
    std::weak_ptr<ZVMediaService> weak = weak_from_this();
    // Held weakly: the download's own callbacks capture this cell, and a strong reference here
    // would have them keep the download alive.
    auto holder = std::make_shared<std::weak_ptr<ZVDownload>>();
    // Only this download's own entry is removed (a newer one may have replaced it).
    auto forget = [weak, messageId, holder] {
        auto self = weak.lock();
        if (!self)
            return;
        const auto own = holder->lock();
        auto it = self->downloadDict_.find(messageId);
        if (it != self->downloadDict_.end() && it->second == own)
            self->downloadDict_.erase(it);
        // A replaced download that ends is removed from replacedDownloads_ as well.
        self->replacedDownloads_.erase(own);
    };
    auto download = ZVDownload::initWithRequestUrl(
        url, path, progress,
        [weak, message, success, forget, epoch = epoch()](const QString& written) {
            auto self = weak.lock();
            // Its row is the account's that asked: another's store is not written.
            if (auto* f = dynamic_cast<ZVFileMessage*>(message->content.get()); f && self && self->epoch() == epoch) {
                f->setLocalPath(written);
                self->hooks_.core->SetMessageContent(message->messageId,
                                                     ZVSendService::payloadOfMessageContent(f).toUtf8().constData(),
                                                     ZVFileMessage::getObjectName().toUtf8().constData());
            }
            mediaCall(success, written);
            forget();
        },
        [error, forget](int code) {
            mediaCall(error, code);
            forget();
        },
        [cancel, forget] {
            mediaCall(cancel);
            forget();
        },
        {});
    *holder = download;
    // A download already running for the same message moves to replacedDownloads_ rather than
    // being dropped, so it can still be cancelled; the new one takes the dictionary entry.
    if (auto it = downloadDict_.find(messageId); it != downloadDict_.end())
        replacedDownloads_.insert(it->second);
    downloadDict_[messageId] = download;
    download->start();
}

bool ZVMediaService::cancelDownloadMediaMessage(qint64 messageId)
{
    // Off the main queue the call is refused and returns false.
    if (!hooks_.main->isCurrent()) {
        zvLog(QStringLiteral("cancelDownloadMediaMessage belongs on the main queue"), 6);
        return false;
    }
    auto it = downloadDict_.find(messageId);
    if (it == downloadDict_.end())
        return false;
    // A copy keeps the download alive while its cancel may erase its dictionary entry through
    // forget.
    auto download = it->second;
    download->cancel();
    return true;
}

std::shared_ptr<ZVDownload> ZVMediaService::downloadOf(qint64 messageId) const
{
    // Only the newest download of a message is found here; replaced ones are not returned.
    auto it = downloadDict_.find(messageId);
    return it == downloadDict_.end() ? nullptr : it->second;
}
