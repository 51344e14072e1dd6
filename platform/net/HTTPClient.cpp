#include "platform/net/HTTPClient.h"

#include "platform/net/ReplyBody.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QThread>

#include <vector>

namespace pf {

QByteArray HTTPResponse::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

void HTTPClientTask::cancel()
{
    {
        std::lock_guard lock(runMutex_);
        if (cancelled_.exchange(true))
            return;
    }
    // The transfer itself stops on its own thread; its callbacks are already dead.
    std::function<void()> abort;
    {
        std::lock_guard lock(abortMutex_);
        abort = std::move(abort_);
    }
    if (abort)
        abort();
}

void HTTPClientTask::deliver(std::function<void()> fn)
{
    if (cancelled_.load())
        return;
    executor_->async([self = shared_from_this(), fn = std::move(fn)]() {
        std::lock_guard lock(self->runMutex_);
        if (!self->cancelled_.load())
            fn();
    });
}

namespace {

// The network thread with its access manager. Made on first use; stopped when the
// application object goes away.
class NetworkThread {
public:
    static NetworkThread& shared()
    {
        static NetworkThread* t = new NetworkThread;
        return *t;
    }

    // Runs `fn` on the network thread.
    void post(std::function<void()> fn) { QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection); }

    QNetworkAccessManager* access()
    {
        if (!nam_)
            nam_ = new QNetworkAccessManager(context_);
        return nam_;
    }

private:
    NetworkThread()
    {
        thread_ = new QThread;
        thread_->setObjectName("pf.http");
        context_ = new QObject;
        context_->moveToThread(thread_);
        thread_->start();
        if (QCoreApplication::instance())
            qAddPostRoutine([] { shared().stop(); });
    }

    void stop()
    {
        QMetaObject::invokeMethod(
            context_,
            [this] {
                delete context_;
                context_ = nullptr;
                nam_ = nullptr;
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        thread_->wait();
    }

    QThread* thread_ = nullptr;
    QObject* context_ = nullptr;
    QNetworkAccessManager* nam_ = nullptr;
};

}  // namespace

// One transfer; lives on the network thread until its reply finished.
struct HTTPClientTransfer : std::enable_shared_from_this<HTTPClientTransfer> {
    HTTPRequest request;
    HTTPCallbacks callbacks;
    std::shared_ptr<HTTPClientTask> task;
    QNetworkReply* reply = nullptr;
    std::unique_ptr<QFile> file;
    HTTPResponse response;
    qint64 received = 0;
    bool ended = false;
    bool headersSent = false;
    std::shared_ptr<HTTPClientTransfer> alive;  // itself, until finish()
    // The reply outlives this transfer until its deleteLater runs, and an aborted reply can
    // still post progress after it finished: these links are cut before this goes.
    std::vector<QMetaObject::Connection> links;

    void start()
    {
        alive = shared_from_this();
        QNetworkRequest req(request.url);
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        req.setTransferTimeout(request.timeoutMs);
        bool codingAsked = false;
        for (const auto& [k, v] : request.headers) {
            req.setRawHeader(k, v);
            codingAsked = codingAsked || k.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
        }
        // Bodies as sent, so that what came can be held against the declared length.
        if (!codingAsked)
            req.setRawHeader("Accept-Encoding", kWholeBodyCoding);
        if (!request.downloadPath.isEmpty()) {
            file = std::make_unique<QFile>(request.downloadPath);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                response.outcome = HTTPResponse::FileError;
                response.errorText = file->errorString();
                finish();
                return;
            }
        }
        reply = NetworkThread::shared().access()->sendCustomRequest(req, request.method, request.body);
        links.push_back(
            QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [this](qint64 sent, qint64 total) {
                if (auto cb = callbacks.uploadProgress)
                    task->deliver([cb, sent, total] { cb(sent, total); });
            }));
        links.push_back(
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [this](qint64 got, qint64 total) {
                if (auto cb = callbacks.downloadProgress)
                    task->deliver([cb, got, total] { cb(got, total); });
            }));
        links.push_back(QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { headersArrived(); }));
        links.push_back(QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { readAvailable(); }));
        links.push_back(QObject::connect(reply, &QNetworkReply::finished, reply, [this] { finished(); }));
        std::lock_guard lock(task->abortMutex_);
        task->abort_ = [weak = weak_from_this()] {
            NetworkThread::shared().post([weak] {
                auto self = weak.lock();
                if (self && !self->ended && self->reply)
                    self->reply->abort();
            });
        };
    }

    void headersArrived()
    {
        // The reply may announce headers again after it finished (and was let go).
        if (headersSent || !reply)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        headersSent = true;
        if (auto cb = callbacks.response)
            task->deliver([cb, code = status.toInt(), headers = reply->rawHeaderPairs()] { cb(code, headers); });
    }

    void readAvailable()
    {
        headersArrived();
        if (ended || !reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        received += chunk.size();
        if (request.maxBodyBytes >= 0 && received > request.maxBodyBytes) {
            response.outcome = HTTPResponse::TooLarge;
            response.errorText = QStringLiteral("reply body over %1 bytes").arg(request.maxBodyBytes);
            response.body.clear();
            ended = true;
            reply->abort();
            return;
        }
        if (file) {
            if (file->write(chunk) != chunk.size()) {
                response.outcome = HTTPResponse::FileError;
                response.errorText = file->errorString();
                ended = true;
                reply->abort();
                return;
            }
        } else {
            response.body += chunk;
        }
        if (auto cb = callbacks.data)
            task->deliver([cb, chunk] { cb(chunk); });
    }

    void finished()
    {
        if (!ended)
            readAvailable();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Codes below 200 are connection failures; above are statuses Qt names itself.
        const bool transportFailed = reply->error() != QNetworkReply::NoError && int(reply->error()) < 200;
        if (!ended) {
            const QString cut = status.isValid() && !transportFailed ? bodyCutShort(*reply, received) : QString();
            if (status.isValid() && !transportFailed && cut.isEmpty()) {
                response.outcome = HTTPResponse::Completed;
                response.statusCode = status.toInt();
                response.headers = reply->rawHeaderPairs();
            } else if (!cut.isEmpty()) {
                // The connection closed before the body was whole: no reply, whatever
                // order the network layer saw the close and the last bytes in.
                response.outcome = HTTPResponse::Transport;
                response.networkError = int(QNetworkReply::RemoteHostClosedError);
                response.errorText = cut;
            } else {
                const auto err = reply->error();
                response.outcome = (err == QNetworkReply::OperationCanceledError || err == QNetworkReply::TimeoutError)
                                       ? HTTPResponse::TimedOut
                                       : HTTPResponse::Transport;
                response.networkError = int(err);
                response.errorText = reply->errorString();
            }
        }
        // What came of a failed transfer is never handed over as a body.
        if (response.outcome != HTTPResponse::Completed)
            response.body.clear();
        if (file) {
            file->close();
            if (response.outcome == HTTPResponse::Completed)
                response.filePath = request.downloadPath;
        }
        for (const auto& link : links)
            QObject::disconnect(link);
        links.clear();
        reply->deleteLater();
        reply = nullptr;
        finish();
    }

    void finish()
    {
        ended = true;
        {
            std::lock_guard lock(task->abortMutex_);
            task->abort_ = nullptr;
        }
        if (auto cb = callbacks.completion)
            task->deliver([cb, r = response] { cb(r); });
        auto last = std::move(alive);  // may free this on return
    }
};

HTTPClientTaskPtr HTTPClient::send(const HTTPRequest& request, ExecutorPtr on, HTTPCallbacks callbacks)
{
    auto task = std::make_shared<HTTPClientTask>();
    task->executor_ = std::move(on);
    auto transfer = std::make_shared<HTTPClientTransfer>();
    transfer->request = request;
    transfer->callbacks = std::move(callbacks);
    transfer->task = task;
    NetworkThread::shared().post([transfer] {
        if (!transfer->task->isCancelled())
            transfer->start();
    });
    return task;
}

HTTPClientTaskPtr HTTPClient::send(const HTTPRequest& request, ExecutorPtr on,
                                   std::function<void(const HTTPResponse&)> completion)
{
    HTTPCallbacks cb;
    cb.completion = std::move(completion);
    return send(request, std::move(on), std::move(cb));
}

}  // namespace pf
