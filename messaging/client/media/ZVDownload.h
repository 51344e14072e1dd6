#pragma once
// Fetches one address into one local file: streamed to a temporary file beside the
// target, moved into place under a free name once the reply is complete (200 or 206),
// progress in percent when the length is known. Certificates get the platform's
// checks; a body over the cap fails. Callbacks run on the main queue; a callback not
// given is skipped. Failure codes: 30002 for HTTP and transfer failures, -1 when the
// file cannot be written.

#include "platform/net/HTTPClient.h"

#include <QString>

#include <functional>
#include <memory>

class ZVDownload : public std::enable_shared_from_this<ZVDownload> {
public:
    static constexpr qint64 kMaxBytes = 200LL * 1024 * 1024;
    static constexpr int kTimeoutMs = 60000;

    using Progress = std::function<void(int percent)>;
    using Success = std::function<void(const QString& path)>;
    using Failure = std::function<void(int code)>;

    static std::shared_ptr<ZVDownload> initWithRequestUrl(const QString& requestUrl, const QString& localPath,
                                                          Progress progress, Success success, Failure failure,
                                                          std::function<void()> cancel, std::function<void()> pause);
    ~ZVDownload();

    void start();
    // Stops the transfer; then only the cancel callback runs.
    void cancel();
    void pause() { }
    void resume() { }

    const QString& requestUrl() const { return requestUrl_; }
    const QString& localPath() const { return localPath_; }
    qint64 responseCode() const { return responseCode_; }
    qint64 contentLength() const { return contentLength_; }
    void setMaxBytes(qint64 bytes) { maxBytes_ = bytes; }

    // The expected length: after the "/" of "Content-Range", else "Content-Length", else 0.
    static qint64 expectedLength(const pf::HTTPHeaders& headers);

private:
    ZVDownload() = default;
    void onResponse(int status, const pf::HTTPHeaders& headers);
    void onData(qint64 bytes);
    void onFinished(const pf::HTTPResponse& response);
    void fail(int code);
    void removeTemporary();

    QString requestUrl_, localPath_, temporary_;
    Progress progress_;
    Success success_;
    Failure failure_;
    std::function<void()> cancel_, pause_;
    qint64 responseCode_ = 0;
    qint64 contentLength_ = 0;
    qint64 received_ = 0;
    qint64 maxBytes_ = kMaxBytes;
    bool ended_ = false;
    pf::HTTPClientTaskPtr task_;
};
