/*
 * Runs one upload as a chain of asynchronous steps, each holding shared_from_this so the uploader
 * lives until its last step. startUpload asks the core for a token, and its answer hops to the
 * main queue and then to the body worker. There, post reads the bytes, checks the stated size,
 * builds the multipart body and starts the HTTP transfer. The transfer's completion takes the
 * host's name from the reply and asks the core for the download address, whose answer reaches
 * success. Token and address questions that fail on a lost link are asked again through overLink
 * and the link gate, counted in linkTries_.
 */
#include "messaging/client/media/ZVMediaUploader.h"

#include "messaging/client/core/ZVCore.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/media/ZVFileUtility.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/ResultCodes.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {
// Reported for no usable server address, no reply at all, any HTTP status other than 200, 413 and
// 507, and a reply without a name.
constexpr int kUploadNetworkUnavailable = 30002;
constexpr int kPayloadTooLarge = 413;
constexpr int kInsufficientStorage = 507;

// Where bodies are built: one worker for the process, never destroyed (an upload may still
// be at work on it when statics go).
pf::SerialQueue& bodyQueue()
{
    // A function-local static is initialized once, thread-safely, so every uploader in the process
    // posts to this same queue.
    static auto* queue = new pf::SerialQueue("zv.upload.body");
    return *queue;
}
}  // namespace

std::shared_ptr<ZVMediaUploader> ZVMediaUploader::initWithMediaType(ZVCore& core, const QUrl& uploadServer,
                                                                    int mediaType, const QByteArray& content,
                                                                    const QString& fileName, Progress progress,
                                                                    Success success, Error error)
{
    // The bytes go in with no path and the default size of -1, so post uses them as they are and
    // skips the size check.
    return initWithMediaContent(core, uploadServer, mediaType, Content{content, QString()}, fileName,
                                std::move(progress), std::move(success), std::move(error));
}

std::shared_ptr<ZVMediaUploader> ZVMediaUploader::initWithMediaContent(ZVCore& core, const QUrl& uploadServer,
                                                                       int mediaType, Content content,
                                                                       const QString& fileName, Progress progress,
                                                                       Success success, Error error)
{
    // The constructor is private, hence new rather than make_shared; the result must be owned by a
    // shared_ptr because every later step calls shared_from_this.
    std::shared_ptr<ZVMediaUploader> u(new ZVMediaUploader(core));
    u->server_ = uploadServer;
    u->mediaType_ = mediaType;
    u->content_ = std::move(content);
    u->fileName_ = fileName;
    u->progress_ = std::move(progress);
    u->success_ = std::move(success);
    u->error_ = std::move(error);
    return u;
}

void ZVMediaUploader::startUpload()
{
    // The error runs at once on the caller's thread rather than through fail, so it is neither
    // moved to the main queue nor held back by cancel. A path that cannot be read passes here and
    // fails later in post.
    if (content_.bytes.isEmpty() && content_.path.isEmpty()) {
        if (error_)
            error_(Zuvonet::kErrParameterInvalid);
        return;
    }
    // The first token question goes straight to the core; only one the link failed under goes
    // through the gate, by askAgain.
    askTokenNow();
}

void ZVMediaUploader::cancel()
{
    // Set before the task is looked up: post checks the flag and stores task_ under the same
    // mutex, so either it sees the flag and never sends, or the task it stored is found here and
    // cancelled.
    cancelled_ = true;
    std::shared_ptr<pf::HTTPClientTask> task;
    {
        std::lock_guard lock(taskMutex_);
        task = task_.lock();
    }
    if (task)
        task->cancel();
}

void ZVMediaUploader::fail(int code)
{
    auto self = shared_from_this();
    // The flag is read when the block runs, so a cancel that comes in between still keeps the
    // error from being reported.
    pf::mainQueue().async([self, code] {
        if (!self->cancelled_ && self->error_)
            self->error_(code);
    });
}

void ZVMediaUploader::onGetUploadTokenCode(int status, const QString& token)
{
    // Asked again once the link is up: the upload need not fail for a link that comes back.
    if (linkGate_ && isLinkLost(status)) {
        askAgain(status, &ZVMediaUploader::askTokenNow);
        return;
    }
    if (status != 0) {
        fail(status);
        return;
    }
    auto self = shared_from_this();
    pf::mainQueue().async([self, token] { self->upload(token); });
}

QByteArray ZVMediaUploader::multipartBody(const QString& token, const QString& key, const QString& mimeType,
                                          const QByteArray& content)
{
    // Each part opens with "--" and the boundary; the request's Content-Type header names the
    // boundary without those two dashes.
    const QByteArray delimiter = QByteArray("--") + kBoundary + "\r\n";
    QByteArray body;
    body += delimiter + "Content-Disposition: form-data; name=\"token\"\r\n\r\n" + token.toUtf8() + "\r\n";
    body += delimiter + "Content-Disposition: form-data; name=\"key\"\r\n\r\n" + key.toUtf8() + "\r\n";
    // The file part is named after the generated key, not fileName_; its bytes get no line end
    // here, because the closing delimiter below starts with the one it needs.
    body += delimiter + "Content-Disposition: form-data; name=\"file\"; filename=\"" + key.toUtf8() + "\"\r\n" +
            "Content-Type: " + mimeType.toUtf8() + "\r\n\r\n" + content;
    // A line end after the closing delimiter too: servers that parse strictly want it.
    body += QByteArray("\r\n--") + kBoundary + "--\r\n";
    return body;
}

std::optional<QString> ZVMediaUploader::nameOfAnswer(const QByteArray& body)
{
    // A string name is taken as is; any other value, such as the number 42, comes back as the JSON
    // text of an object {"n": 42}, not as the bare value.
    auto nameIn = [](const QByteArray& text) -> std::optional<QString> {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return std::nullopt;
        const QJsonValue name = doc.object().value(QLatin1String("name"));
        if (name.isNull() || name.isUndefined())
            return std::nullopt;
        return name.isString() ? name.toString() : QString::fromUtf8(QJsonDocument(QJsonObject{{"n", name}}).toJson());
    };
    if (auto name = nameIn(body))
        return name;
    // Some servers answer with single quotes; only then are they read as double ones.
    QByteArray quoted = body;
    // Every single quote is replaced, those inside values too: {'name':'a.jpg'} becomes
    // {"name":"a.jpg"} and parses.
    quoted.replace('\'', '"');
    return nameIn(quoted);
}

void ZVMediaUploader::upload(const QString& token)
{
    // A token has already been fetched by now; with no usable server address nothing is sent and
    // the upload fails with 30002.
    if (!server_.isValid() || server_.host().isEmpty()) {
        fail(kUploadNetworkUnavailable);
        return;
    }
    auto self = shared_from_this();
    bodyQueue().async([self, token] { self->post(token); });
}

void ZVMediaUploader::post(const QString& token)
{
    // A path takes precedence over bytes when both are set; a file that cannot be read fully gives
    // nothing and fails below.
    const auto content =
        content_.path.isEmpty() ? std::optional<QByteArray>(content_.bytes) : ZVFileUtility::readFile(content_.path);
    const qint64 stated = content_.size;
    // Cleared at once, so the content's own copy of the bytes is let go before the body, which
    // holds another copy, is built; a second post would find nothing and fail.
    content_ = {};
    if (!content || content->isEmpty()) {
        fail(Zuvonet::kErrParameterInvalid);
        return;
    }
    // Changed on the disk since its message was made (cut, grown): the peer would get other
    // bytes than the message says.
    if (stated >= 0 && content->size() != stated) {
        zvLog(QStringLiteral("the file is not what its message states: %1 bytes read, %2 stated")
                  .arg(content->size())
                  .arg(stated),
              5);
        fail(ZVUploadError::FileChanged);
        return;
    }
    const QString mime = ZVFileUtility::getMimeType(mediaType_);
    // The key, sent as the "key" part and as the file part's name, is prefixed with the media
    // type's MIME type.
    const QString key = ZVFileUtility::generateKey(mime);
    pf::HTTPRequest request;
    request.method = "POST";
    request.url = server_;
    request.timeoutMs = 60000;
    request.maxBodyBytes = kMaxReplyBytes;
    request.body = multipartBody(token, key, mime, *content);
    // The transfer states the body's length itself.
    request.headers = {{"Content-Type", QByteArray("multipart/form-data; boundary=") + kBoundary}};
    auto self = shared_from_this();
    pf::HTTPCallbacks callbacks;
    // The transfer hands progress over once a percent.
    callbacks.uploadProgress = [self](qint64 sent, qint64 total) {
        // A total below 1 would divide by zero; for example, 512 of 2048 bytes sent gives 25.
        if (total < 1)
            return;
        const int percent = int(sent * 100 / total);
        zvLog(QStringLiteral("progress:%1,%2").arg(percent).arg(total), 2);
        if (self->progress_)
            self->progress_(percent);
    };
    callbacks.completion = [self](const pf::HTTPResponse& r) {
        // The unreachable callback runs right here, while fail only posts its block, so the
        // stale-address notice always comes before the error.
        if (!r.hasReply()) {
            zvLog(QStringLiteral("NSURLConnection error:%1,%2").arg(r.networkError).arg(r.errorText), 5);
            if (self->unreachable_)
                self->unreachable_();
            self->fail(kUploadNetworkUnavailable);
            return;
        }
        zvLog(QStringLiteral("upload response code:%1").arg(r.statusCode), 2);
        // A 200 reply whose body has no name still fails with 30002.
        if (r.statusCode != 200) {
            zvLog(QStringLiteral("NSURLConnection code:%1").arg(r.statusCode), 5);
            // Sent again, it would be refused again: told apart, so the person learns why.
            self->fail(r.statusCode == kPayloadTooLarge       ? int(ZVUploadError::TooLarge)
                       : r.statusCode == kInsufficientStorage ? int(ZVUploadError::QuotaFull)
                                                              : kUploadNetworkUnavailable);
            return;
        }
        const auto name = nameOfAnswer(r.body);
        if (!name) {
            self->fail(kUploadNetworkUnavailable);
            return;
        }
        self->name_ = *name;
        // The address question goes through the gate even on its first try, with no lost code,
        // since the host now holds the bytes.
        self->askAddress();
    };
    // The transfer holds itself (and this) until it ends; its callbacks run on the main queue.
    std::lock_guard lock(taskMutex_);
    // When cancelled before the transfer could start, nothing is sent and no error is reported;
    // the callbacks and the self they hold are dropped.
    if (cancelled_)
        return;
    // Only a weak reference is kept, so cancel finds nothing once the transfer has ended.
    task_ = pf::HTTPClient::send(request, pf::mainExecutor(), std::move(callbacks));
}

void ZVMediaUploader::askAddress() { overLink(&ZVMediaUploader::askAddressNow); }

void ZVMediaUploader::askAddressNow() { getDownloadUrl(name_); }

void ZVMediaUploader::askTokenNow()
{
    // The listener holds a shared_ptr to this, keeping the uploader alive until the core answers.
    core_.GetUploadToken(mediaType_, new ZVGetUploadTokenListener(shared_from_this()));
}

void ZVMediaUploader::overLink(void (ZVMediaUploader::*ask)(), std::optional<int> lost)
{
    // After a cancel the question is dropped without an error.
    if (cancelled_)
        return;
    if (!linkGate_) {
        (this->*ask)();
        return;
    }
    auto self = shared_from_this();
    linkGate_(
        [self, ask](bool waited) {
            if (self->cancelled_)
                return;
            // A wait means the link was down and came back, so the count of immediate retries
            // starts over.
            if (waited)
                self->linkTries_ = 0;
            ((*self).*ask)();
        },
        [self](int code) { self->fail(code); }, lost);
}

void ZVMediaUploader::askAgain(int status, void (ZVMediaUploader::*ask)())
{
    auto self = shared_from_this();
    pf::mainQueue().async([self, status, ask] {
        // This block runs on the main queue, so linkTries_ is touched only there. With kLinkTries
        // 3, failures one to three are asked again and the fourth in a row fails with that status.
        // One counter serves both the token and the address question.
        if (++self->linkTries_ > kLinkTries) {
            self->fail(status);
            return;
        }
        // The failing status is passed as lost, telling the gate that this is a retry rather than
        // a first try.
        self->overLink(ask, status);
    });
}

bool ZVMediaUploader::isLinkLost(int status)
{
    // Only these five core codes count as the link's; any other status goes straight to fail.
    return status == Zuvonet::kErrNetUnavailable || status == Zuvonet::kErrNotConnected ||
           status == Zuvonet::kErrResponseTimeout || status == Zuvonet::kErrSocketDisconnect ||
           status == Zuvonet::kErrSendFailed;
}

void ZVMediaUploader::getDownloadUrl(const QString& name)
{
    // The UTF-8 arrays are temporaries, so their pointers are valid only until this call returns.
    core_.GetDownloadUrl(mediaType_, name.toUtf8().constData(), fileName_.toUtf8().constData(),
                         new ZVGetDownloadURLListener(shared_from_this()));
}

void ZVMediaUploader::onGetDownloadURLCode(int status, const QString& url)
{
    // The host holds the bytes: a question the link failed under is asked again once it is up.
    if (linkGate_ && isLinkLost(status)) {
        askAgain(status, &ZVMediaUploader::askAddressNow);
        return;
    }
    // A zero status with an empty address fails with kErrAnswerInvalid instead of reaching
    // success.
    if (status != 0 || url.isEmpty()) {
        fail(status != 0 ? status : Zuvonet::kErrAnswerInvalid);
        return;
    }
    zvLog(QStringLiteral("download url:%1").arg(url), 2);
    auto self = shared_from_this();
    pf::mainQueue().async([self, url] {
        if (!self->cancelled_ && self->success_)
            self->success_(url);
    });
}

void ZVGetUploadTokenListener::OnToken(int32_t status, const std::string& text)
{
    // Copied to a local first, so the uploader stays alive for the call even if finish lets the
    // listener and its member go.
    auto uploader = uploader_;
    finish([&] { uploader->onGetUploadTokenCode(status, QString::fromStdString(text)); });
}

void ZVGetDownloadURLListener::OnToken(int32_t status, const std::string& text)
{
    auto uploader = uploader_;
    finish([&] { uploader->onGetDownloadURLCode(status, QString::fromStdString(text)); });
}
