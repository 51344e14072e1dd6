#pragma once
// Picture and file messages: their media is uploaded (by the engine, or by the app
// through an upload-prepare listener) before the message goes out, a copy of every
// sent picture is kept in the engine's cache, and received media is downloaded into the
// per-user cache. Contents that are not media are refused before anything is stored.
// A picture or file is written as the user's other writes are (ZVUserWrites): its row at
// once when nothing waits, else kept on the disk with its bytes, in order, under its kept
// id; once its row is written it is uploaded from those bytes and sent (by the engine
// when the run that wrote it has ended).
// Downloads run and are kept on the main queue (downloadDict and the address
// downloads), until they end.
// Once the host holds a picture's or file's bytes, its address question and its message need
// the messaging link: while the engine connects again by itself they wait for it, as a kept
// write does, and go once it is back; they fail once it gives up or the account signs out.

#include "messaging/client/facade/ZVKeptWrites.h"
#include "messaging/client/facade/ZVMessageServices.h"
#include "messaging/client/media/ZVMediaUploader.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/Executor.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class ZVCore;
class ZVUserWrites;
class ZVDownload;
class ZVNaviDataManager;

// Handed to the app when it uploads the media itself; it reports through the blocks.
class ZVUploadMediaStatusListener {
public:
    ZVUploadMediaStatusListener(std::shared_ptr<ZVMessage> message, std::function<void(int)> update,
                                std::function<void(const QString&)> success, std::function<void(int)> error)
        : currentMessage(std::move(message)),
          updateBlock(std::move(update)),
          successBlock(std::move(success)),
          errorBlock(std::move(error))
    { }
    virtual ~ZVUploadMediaStatusListener() = default;
    std::shared_ptr<ZVMessage> currentMessage;
    std::function<void(int percent)> updateBlock;
    std::function<void(const QString& url)> successBlock;
    std::function<void(int code)> errorBlock;
};
class ZVUploadImageStatusListener : public ZVUploadMediaStatusListener {
public:
    using ZVUploadMediaStatusListener::ZVUploadMediaStatusListener;
};

class ZVMediaService : public std::enable_shared_from_this<ZVMediaService> {
public:
    using Progress = std::function<void(int percent, qint64 messageId)>;
    using UploadPrepare = std::function<void(const std::shared_ptr<ZVUploadMediaStatusListener>&)>;
    using ImageUploadPrepare = std::function<void(const std::shared_ptr<ZVUploadImageStatusListener>&)>;
    using SendSuccess = std::function<void(qint64 messageId)>;
    using SendError = std::function<void(int code, qint64 messageId)>;
    using Push = std::optional<QString>;
    static constexpr double kCacheQuality = 0.925;

    // What the service reads: the core and navigation (which outlive it), the main queue
    // its downloads live on, and readers of the current user and the file server (one
    // left empty reads none).
    struct Hooks {
        ZVCore* core = nullptr;
        ZVNaviDataManager* navi = nullptr;
        pf::ExecutorPtr main;
        std::function<std::optional<QString>()> currentUserId;
        std::function<std::optional<QString>()> fileServer;
        // The navigation answer's upload server did not answer (main queue).
        std::function<void()> naviUploadServerUnreachable;
        // Where the user's writes go; none: a row is written at once or the message fails.
        std::shared_ptr<ZVUserWrites> writes;
        // The token generation (empty: one that never changes).
        std::function<quint64()> epoch;
    };
    // Every message is stored and sent through `sending` and `store` (nothing once they
    // are gone).
    ZVMediaService(Hooks readers, std::weak_ptr<ZVMessageSender> sending, std::weak_ptr<ZVMessageStore> store);
    ~ZVMediaService();

    static bool isUploadedMediaMessage(const ZVMessageContent* content);
    void uploadWithMediaType(int mediaType, const QByteArray& content, const QString& fileName,
                             std::function<void(int)> progress, std::function<void(const QString&)> success,
                             std::function<void(int)> error);
    std::shared_ptr<ZVMessage> saveImageMessageToFile(const std::shared_ptr<ZVMessage>& message);

    std::shared_ptr<ZVMessage> sendMediaMessage(int type, const QString& targetId,
                                                std::shared_ptr<ZVMessageContent> content,
                                                const std::optional<QString>& pushContent,
                                                const std::optional<QString>& pushData, Progress progress,
                                                SendSuccess success, SendError error);
    std::shared_ptr<ZVMessage> sendMediaMessage(int type, const QString& targetId,
                                                std::shared_ptr<ZVMessageContent> content,
                                                const std::optional<QString>& pushContent,
                                                const std::optional<QString>& pushData, UploadPrepare uploadPrepare,
                                                Progress progress, SendSuccess success, SendError error);
    // The picture-only upload-prepare form (marks a failed upload failed too).
    std::shared_ptr<ZVMessage>
    sendImageMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                     const std::optional<QString>& pushContent, const std::optional<QString>& pushData,
                     ImageUploadPrepare uploadPrepare, Progress progress, SendSuccess success, SendError error);

    // Media types 1, 3 and 4 only. Unsafe ids answer 33003.
    void downloadMediaFile(int type, const QString& targetId, int mediaType, const QString& mediaUrl,
                           std::function<void(int)> progress, std::function<void(const QString&)> success,
                           std::function<void(int)> error);
    void downloadMediaMessage(qint64 messageId, std::function<void(int)> progress,
                              std::function<void(const QString&)> success, std::function<void(int)> error,
                              std::function<void()> cancel);
    // Main queue.
    bool cancelDownloadMediaMessage(qint64 messageId);
    // Main queue (tests).
    size_t runningDownloads() const { return downloadDict_.size() + replacedDownloads_.size() + fileDownloads_.size(); }
    std::shared_ptr<ZVDownload> downloadOf(qint64 messageId) const;

    // Where the media goes: the file server when set, else the navigation's upload server.
    QUrl uploadServer() const;

    // A kept picture's or file's row was written (row > 0, any thread): uploaded from its
    // bytes and sent, the screen that wrote it in this run told as if written at once.
    void keptWritten(const ZVKeptWrites::Entry& entry, qint64 row);
    // A kept picture's row was written (the writer's queue): its bytes go into the engine's
    // cache and the row points at them before they leave with the entry, so that a run ended
    // before it went leaves a failed row that shows, and is sent again with, its picture.
    void keptTaking(const ZVKeptWrites::Entry& entry, qint64 row);
    // Kept pictures and files the engine gave up on: told failed (they stay kept).
    void keptFailed(const std::vector<qint64>& ids);
    // The account signs out (main queue, its store still open): every upload it began stops,
    // its message is failed in that account's store and its sender told so; none is sent, nor
    // written, after this.
    void endUploads();
    // The same for its downloads (main queue): each is cancelled and told so; none writes its
    // file or row after this.
    void endDownloads();
    // The messaging link's state changed (main queue): what waits for it goes, fails or waits on.
    void linkChanged();
    // What waits for the link now (main queue; tests).
    size_t waitingForLink() const { return linkWaits_.size(); }

private:
    // Runs `fn` on the main queue: inline when already there, else posted (dropped once
    // the service has gone).
    void onMain(std::function<void(ZVMediaService&)> fn);
    QString currentUser() const;
    // Stored as sending.
    std::shared_ptr<ZVMessage> insertOutgoing(int type, const QString& targetId,
                                              const std::shared_ptr<ZVMessageContent>& content) const;
    // What to upload (a file's by its path: read off the window's thread) and its media
    // type; none for a content that is not media.
    struct Media {
        ZVMediaUploader::Content data;
        int mediaType = 0;
        QString fileName;
    };
    std::optional<Media> mediaOf(ZVMessageContent* content) const;
    // How a picture or file goes once its row holds it: its bytes uploaded (or the app's
    // upload-prepare block run), then sent.
    using Go = std::function<void(ZVMediaService& self, const std::shared_ptr<ZVMessage>& message,
                                  const ZVMediaUploader::Content& bytes)>;
    // The message's row written at once when nothing of the writer's waits, and it goes;
    // else kept with its bytes (goes once written), or failed when neither can be.
    std::shared_ptr<ZVMessage> storeOrKeep(int type, const QString& targetId,
                                           const std::shared_ptr<ZVMessageContent>& content,
                                           const std::optional<QString>& pushContent,
                                           const std::optional<QString>& pushData, Go go, SendError error);
    // How a kept picture's or file's bytes are made, anywhere: from what the content holds
    // now. None when they cannot be.
    std::function<std::optional<QByteArray>()> bytesLater(ZVMessageContent* content) const;
    void keptWrittenOnMain(const ZVKeptWrites::Entry& entry, qint64 row);
    // A kept one's send (row `row`) was handed to the engine, or it failed: what was kept
    // after it goes on.
    void wentOut(qint64 row);
    // A kept one's upload moved on (what follows it waits on).
    void progressed(qint64 row);
    // The picture's JPEG in the engine's cache, the row pointing at it.
    void cacheImage(const std::shared_ptr<ZVMessage>& message, const std::optional<QByteArray>& jpeg);
    // Where `user`'s picture of row `row` is cached; empty for an unsafe user.
    static QString imageCachePath(const QString& user, qint64 row);
    void upload(const std::shared_ptr<ZVMessage>& message, const ZVMediaUploader::Content& bytes, Progress progress,
                const std::optional<QString>& pushContent, const std::optional<QString>& pushData, SendSuccess success,
                SendError error);
    // `row`: the message's row (0: none), shown sending while its upload waits for the link.
    void startUpload(ZVMediaUploader& uploader, qint64 row = 0);
    // Runs `go` once the messaging link is up (waited: whether it was held): at once while it
    // is, or while nobody is signed in (nothing to wait for); held while the engine connects
    // again; `fail` once it will not come back (30002 the engine gave up, 30001 signed out).
    // `lost`: the code the link failed the last try with; with nobody signed in it fails so.
    // Any thread; runs on the main queue. `row` (0: none) is shown sending from then until its
    // send is answered or it fails.
    void whenLinked(std::function<void(bool waited)> go, std::function<void(int code)> fail, qint64 row,
                    std::optional<int> lost = std::nullopt);
    // `row` no longer waits for the link (gone, failed, or its send answered).
    void linkDone(qint64 row) const;
    // An upload `serial` failed with `code`: its message failed in its account's store and its
    // sender told, once (nothing when a sign-out ended it first).
    void uploadFailed(quint64 serial, const std::shared_ptr<ZVMessage>& message, const SendError& error, int code);
    void startDownloadOfMessage(qint64 messageId, std::function<void(int)> progress,
                                std::function<void(const QString&)> success, std::function<void(int)> error,
                                std::function<void()> cancel);
    void markFailed(const std::shared_ptr<ZVMessage>& message);
    // A message whose row could not be written (another connection holds the store, or no
    // store yet): failed, its error told on the main queue. True when so.
    bool failedWithoutRow(const std::shared_ptr<ZVMessage>& message, const SendError& error);
    // The new address in the content (and, for a file, in the store); the object to send.
    std::optional<QString> applyAddress(const std::shared_ptr<ZVMessage>& message, const QString& url);
    // What an upload of a saved message reports to: progress by message id, the address
    // applied then the saved message sent, a failure marked on the message.
    struct UploadCallbacks {
        std::function<void(int)> progress;
        std::function<void(const QString&)> uploaded;
        std::function<void(int)> failed;
        quint64 serial = 0;
    };
    UploadCallbacks uploadCallbacks(const std::shared_ptr<ZVMessage>& message, Progress progress,
                                    const std::optional<QString>& pushContent, const std::optional<QString>& pushData,
                                    SendSuccess success, SendError error);
    // The listener both upload-prepare forms hand out, reporting to those.
    template <class Listener>
    std::shared_ptr<Listener> makeUploadListener(const std::shared_ptr<ZVMessage>& message, Progress progress,
                                                 const std::optional<QString>& pushContent,
                                                 const std::optional<QString>& pushData, SendSuccess success,
                                                 SendError error);

    Hooks hooks_;
    std::weak_ptr<ZVMessageSender> sending_;
    std::weak_ptr<ZVMessageStore> store_;
    std::map<qint64, std::shared_ptr<ZVDownload>> downloadDict_;  // main queue
    std::set<std::shared_ptr<ZVDownload>> fileDownloads_;         // main queue
    // Downloads of a message that a newer one replaced in downloadDict_: still running, still
    // cancelled when the service goes, so no block is called after the facade is gone.
    std::set<std::shared_ptr<ZVDownload>> replacedDownloads_;  // main queue
    // Kept pictures and files of this run waiting for their rows, by kept id.
    struct KeptMedia {
        std::shared_ptr<ZVMessage> message;
        Go go;
        SendError error;
    };
    std::mutex keptMutex_;
    std::map<qint64, KeptMedia> kept_;
    std::map<qint64, qint64> going_;  // row -> kept id, uploading before what follows goes
    // Uploads begun and not ended, by a number of their own: the message, who is told, and
    // the engine's upload (none when the app uploads).
    struct Uploading {
        std::shared_ptr<ZVMessage> message;
        SendError error;
        std::weak_ptr<ZVMediaUploader> uploader;
        quint64 epoch = 0;  // of the token it began under
    };
    std::mutex uploadsMutex_;
    std::map<quint64, Uploading> uploads_;
    quint64 uploadSerial_ = 0;
    quint64 epoch() const { return hooks_.epoch ? hooks_.epoch() : 0; }
    // The upload `serial` ended: none when a sign-out ended it first (its sender was told),
    // else whether it ended under the token it began under.
    std::optional<bool> uploadEnded(quint64 serial);
    struct LinkWait {
        std::function<void(bool)> go;
        std::function<void(int)> fail;
        qint64 row = 0;
    };
    std::vector<LinkWait> linkWaits_;  // main queue
};
