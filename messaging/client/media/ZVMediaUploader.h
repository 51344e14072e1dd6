#pragma once
// One media upload: an upload token from the core, one multipart POST of the bytes to
// the upload server ("token", "key", "file"), then the download address the core gives
// for the name the server returned. Every callback runs on the main queue. Failure
// codes: 33003 no data, the core's status for the token or the address, 30002 for no
// upload address, an HTTP failure or an answer without "name", ZVUploadError::TooLarge when
// the server takes nothing that large (413), QuotaFull when it has no room left (507),
// FileChanged when the bytes read are not of the size the message states.
// A file's bytes are read, and the request body built, on a worker of their own, never on
// the thread that started the upload: whatever its size, the window does not wait for it.
// The token and the address are asked over the messaging link: a link that goes down under
// either question, or is down when the host holds the bytes, is waited for through the link
// gate, if one is set.

#include "messaging/client/facade/ZVOneShotListener.h"
#include "platform/net/HTTPClient.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZVCore;

class ZVMediaUploader : public std::enable_shared_from_this<ZVMediaUploader> {
public:
    static constexpr const char* kBoundary = "--5a75766f6e6574";
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

    using Progress = std::function<void(int percent)>;
    using Success = std::function<void(const QString& url)>;
    using Error = std::function<void(int code)>;

    // What is uploaded: bytes at hand, or the file at `path` (read when the upload starts);
    // with the size its message states (-1: none), bytes of another size are not uploaded.
    struct Content {
        QByteArray bytes;
        QString path;
        qint64 size = -1;
    };

    // `uploadServer`: the server's base address; invalid when none is known.
    static std::shared_ptr<ZVMediaUploader> initWithMediaType(ZVCore& core, const QUrl& uploadServer, int mediaType,
                                                              const QByteArray& content, const QString& fileName,
                                                              Progress progress, Success success, Error error);
    static std::shared_ptr<ZVMediaUploader> initWithMediaContent(ZVCore& core, const QUrl& uploadServer, int mediaType,
                                                                 Content content, const QString& fileName,
                                                                 Progress progress, Success success, Error error);
    void startUpload();
    // From the main queue: the upload stops where it is and none of its blocks runs after.
    void cancel();
    // Told (on the main queue, before the error) when the upload server did not answer at
    // all: the address it was given may be out of date.
    void setServerUnreachable(std::function<void()> unreachable) { unreachable_ = std::move(unreachable); }
    // Holds what needs the messaging link until it is up: `go` runs then (waited: whether it
    // was held), `fail` with a code once the link will not come back. `lost`: the code the link
    // failed the last try with (none: a first try). Runs on the main queue.
    using LinkGate = std::function<void(std::function<void(bool waited)> go, std::function<void(int code)> fail,
                                        std::optional<int> lost)>;
    void setLinkGate(LinkGate gate) { linkGate_ = std::move(gate); }
    // Questions the link failed under, asked again at once while the link reads as up, before
    // the upload is failed.
    static constexpr int kLinkTries = 3;

    // The core's answers (through the one-shot bridges).
    void onGetUploadTokenCode(int status, const QString& token);
    void onGetDownloadURLCode(int status, const QString& url);
    void getDownloadUrl(const QString& name);
    // Whether a failure is the messaging link's (none, or lost under the question).
    static bool isLinkLost(int status);

    // The request body of one upload.
    static QByteArray multipartBody(const QString& token, const QString& key, const QString& mimeType,
                                    const QByteArray& content);
    // The server's "name": JSON first, then with single quotes read as double quotes.
    static std::optional<QString> nameOfAnswer(const QByteArray& body);

private:
    ZVMediaUploader(ZVCore& core) : core_(core) { }
    void upload(const QString& token);
    // On the worker: the bytes read, the body built, the request started.
    void post(const QString& token);
    void fail(int code);
    // Main queue: the upload token, and the address of what the host holds, asked once the
    // link is up (at once without a gate).
    void askTokenNow();
    void askAddress();
    void askAddressNow();
    void overLink(void (ZVMediaUploader::*ask)(), std::optional<int> lost = std::nullopt);
    // A question the link failed under (any thread): asked again through the gate, or failed
    // with `status` once it failed so kLinkTries times in a row while the link read as up.
    void askAgain(int status, void (ZVMediaUploader::*ask)());

    ZVCore& core_;
    QUrl server_;
    int mediaType_ = 0;
    Content content_;  // let go once the body is built
    QString fileName_;
    Progress progress_;
    Success success_;
    Error error_;
    std::function<void()> unreachable_;
    LinkGate linkGate_;
    QString name_;       // the host's name of the bytes (main queue)
    int linkTries_ = 0;  // address questions the link failed while it read as up (main queue)
    std::atomic<bool> cancelled_{false};
    std::mutex taskMutex_;
    std::weak_ptr<pf::HTTPClientTask> task_;  // once the transfer started
};

// The core's answers for the uploader; each keeps it alive until its one answer.
class ZVGetUploadTokenListener : public ZVOneShotListener<Zuvonet::TokenListener> {
public:
    explicit ZVGetUploadTokenListener(std::shared_ptr<ZVMediaUploader> uploader) : uploader_(std::move(uploader)) { }
    void OnToken(int32_t status, const std::string& text) override;

private:
    std::shared_ptr<ZVMediaUploader> uploader_;
};

class ZVGetDownloadURLListener : public ZVOneShotListener<Zuvonet::TokenListener> {
public:
    explicit ZVGetDownloadURLListener(std::shared_ptr<ZVMediaUploader> uploader) : uploader_(std::move(uploader)) { }
    void OnToken(int32_t status, const std::string& text) override;

private:
    std::shared_ptr<ZVMediaUploader> uploader_;
};
