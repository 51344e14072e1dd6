/*
 * Each ZVDownload runs one HTTP transfer. start picks a temporary path beside the target and sends
 * the request with the body streamed to that path. Main-executor callbacks feed onResponse (status
 * and expected length), onData (percent progress) and onFinished (move into place, then success or
 * failure). ended_ lets only the first of completion, failure or cancel call back. The completion
 * closure holds the object while the transfer runs, and the destructor cancels any task and
 * deletes the temporary file.
 */
#include "messaging/client/media/ZVDownload.h"

#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/media/ZVFileUtility.h"
#include "platform/foundation/MainQueue.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>

namespace {
// The code passed to the failure callback for HTTP status and transfer failures.
constexpr int kDownloadNetworkUnavailable = 30002;

QByteArray headerValue(const pf::HTTPHeaders& headers, const char* name)
{
    // Header names are compared without case. The first match wins and its value is trimmed.
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v.trimmed();
    return QByteArray();
}
}  // namespace

std::shared_ptr<ZVDownload> ZVDownload::initWithRequestUrl(const QString& requestUrl, const QString& localPath,
                                                           Progress progress, Success success, Failure failure,
                                                           std::function<void()> cancel, std::function<void()> pause)
{
    // new is used instead of make_shared because the constructor is private.
    std::shared_ptr<ZVDownload> d(new ZVDownload());
    d->requestUrl_ = requestUrl;
    d->localPath_ = localPath;
    d->progress_ = std::move(progress);
    d->success_ = std::move(success);
    d->failure_ = std::move(failure);
    d->cancel_ = std::move(cancel);
    d->pause_ = std::move(pause);
    return d;
}

ZVDownload::~ZVDownload()
{
    if (task_)
        task_->cancel();
    removeTemporary();
}

qint64 ZVDownload::expectedLength(const pf::HTTPHeaders& headers)
{
    const QByteArray range = headerValue(headers, "Content-Range");
    if (!range.isEmpty()) {
        // "bytes 0-99/1234": the whole length follows the "/" ("*" when unknown).
        const qsizetype slash = range.lastIndexOf('/');
        bool ok = false;
        const qint64 total = slash >= 0 ? range.mid(slash + 1).toLongLong(&ok) : 0;
        return ok && total > 0 ? total : 0;
    }
    const QByteArray length = headerValue(headers, "Content-Length");
    if (!length.isEmpty()) {
        bool ok = false;
        const qint64 n = length.toLongLong(&ok);
        // A length that is zero, negative or unparsable gives 0, which turns progress off in
        // onData.
        return ok && n > 0 ? n : 0;
    }
    zvLog(QStringLiteral("no normal header found for data length"), 5);
    return 0;
}

void ZVDownload::start()
{
    const QUrl url(requestUrl_);
    const qsizetype slash = localPath_.lastIndexOf(QLatin1Char('/'));
    // The target needs a directory part ("/x" creates "/"). Without one, failure -1 is reported
    // inside start, before any request.
    if (slash < 0 || !QDir().mkpath(slash == 0 ? QStringLiteral("/") : localPath_.left(slash))) {
        fail(-1);
        return;
    }
    // A random 8-hex-digit suffix, e.g. ".part-0000beef", so two downloads to the same target use
    // different files.
    temporary_ = QStringLiteral("%1.part-%2")
                     .arg(localPath_)
                     .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    pf::HTTPRequest request;
    request.url = url;
    request.timeoutMs = kTimeoutMs;
    request.downloadPath = temporary_;
    request.maxBodyBytes = maxBytes_;
    // Once the download is released, the response and data callbacks do nothing.
    std::weak_ptr<ZVDownload> weak = weak_from_this();
    pf::HTTPCallbacks callbacks;
    callbacks.response = [weak](int status, const pf::HTTPHeaders& headers) {
        if (auto self = weak.lock())
            self->onResponse(status, headers);
    };
    callbacks.data = [weak](const QByteArray& chunk) {
        if (auto self = weak.lock())
            self->onData(chunk.size());
    };
    // The transfer holds the download until it ends.
    auto self = shared_from_this();
    callbacks.completion = [self](const pf::HTTPResponse& r) { self->onFinished(r); };
    task_ = pf::HTTPClient::send(request, pf::mainExecutor(), std::move(callbacks));
}

void ZVDownload::onResponse(int status, const pf::HTTPHeaders& headers)
{
    responseCode_ = status;
    contentLength_ = expectedLength(headers);
}

void ZVDownload::onData(qint64 bytes)
{
    if (ended_)
        return;
    received_ += bytes;
    if (contentLength_ != 0) {
        // 150 of 1000 bytes gives 15. It is capped at 100 when more arrives than was announced.
        const int percent = int(std::min<qint64>(100, received_ * 100 / contentLength_));
        zvLog(QStringLiteral("didReceiveData %1").arg(percent), 2);
        if (progress_)
            progress_(percent);
    }
}

void ZVDownload::onFinished(const pf::HTTPResponse& r)
{
    // After cancel or a failure, a late completion is ignored.
    if (ended_)
        return;
    task_.reset();
    if (!r.hasReply()) {
        zvLog(QStringLiteral("NSURLConnection error:%1,%2").arg(r.networkError).arg(r.errorText), 5);
        // With no reply, a file error maps to -1 and every other outcome to 30002.
        fail(r.outcome == pf::HTTPResponse::FileError ? -1 : kDownloadNetworkUnavailable);
        return;
    }
    responseCode_ = r.statusCode;
    // Any other status, e.g. 404 or 304, fails with 30002, and fail deletes the partial file.
    if (r.statusCode != 200 && r.statusCode != 206) {
        zvLog(QStringLiteral("NSURLConnection code:%1").arg(r.statusCode), 5);
        fail(kDownloadNetworkUnavailable);
        return;
    }
    zvLog(QStringLiteral("NSURLConnection data:%1").arg(received_), 2);
    // The free name is chosen at the end: if "a.jpg" exists, the data goes to "a_1.jpg".
    const QString path = ZVFileUtility::getUniqueFileName(localPath_);
    if (!QFile::rename(temporary_, path)) {
        zvLog(QStringLiteral("connectionDidFinishLoading but save file error."), 5);
        fail(-1);
        return;
    }
    // Cleared so a later removeTemporary does not touch the moved file's old path.
    temporary_.clear();
    ended_ = true;
    // The path the data actually went to (it may carry "_1").
    if (success_)
        success_(path);
}

void ZVDownload::fail(int code)
{
    // Set first, so a completion or cancel that comes later is ignored.
    ended_ = true;
    removeTemporary();
    if (failure_)
        failure_(code);
}

void ZVDownload::cancel()
{
    if (ended_)
        return;
    ended_ = true;
    // The task is cancelled before its handle is dropped. Its completion, if any, finds ended_
    // set.
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    removeTemporary();
    if (cancel_)
        cancel_();
}

void ZVDownload::removeTemporary()
{
    // An empty path means no partial file is pending.
    if (!temporary_.isEmpty()) {
        QFile::remove(temporary_);
        temporary_.clear();
    }
}
