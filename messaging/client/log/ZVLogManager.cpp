/*
 * Runs the log-collection rule on the module's serial queue. The setters and setConfiguration post
 * their work to it. applyRule turns file logging on or off from the navigation answer and two
 * timestamps kept in user defaults, and a repeating timer on the same queue drives uploadPass.
 * uploadPass stops the logger and calls uploadLog, which posts the log through ZVLogUploader. The
 * completion, delivered on the queue, either resets the file and restarts the window or only
 * resumes logging.
 */
#include "messaging/client/log/ZVLogManager.h"

#include "messaging/client/log/ZVLogUploader.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/navi/ZVNaviDataInfo.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/UserDefaults.h"

namespace {
// Never destroyed: read by whichever thread logs, exit included.
const QString& kCatchTime = *new QString(QStringLiteral("zvLogCatchTime"));
const QString& kStartTime = *new QString(QStringLiteral("zvLogStartTime"));
}  // namespace

std::shared_ptr<ZVLogManager> ZVLogManager::loadZuvoExtensionModule()
{
    static std::shared_ptr<ZVLogManager> m =
        std::make_shared<ZVLogManager>(ZVLogger::sharedLogger(), pf::UserDefaults::standardUserDefaults(), [] {
            return QUrl(pf::Config::shared().host(QString::fromLatin1(pf::Config::kLogFeedback)));
        });
    return m;
}

ZVLogManager::ZVLogManager(ZVLogger& logger, pf::UserDefaults& settings, std::function<QUrl()> server)
    : logger_(logger), settings_(settings), server_(std::move(server))
{ }

ZVLogManager::~ZVLogManager()
{
    // Cancelled from the queue so the cancel does not overlap a timer tick or an upload completion
    // running there.
    queue_.sync([this] {
        if (uploadTimer_)
            uploadTimer_->cancel();
        if (upload_)
            upload_->cancel();
    });
}

// Seconds, not milliseconds: both stored timestamps and both window constants are compared in
// seconds.
qint64 ZVLogManager::now() const { return pf::Clock::shared().currentMSecsSinceEpoch() / 1000; }

void ZVLogManager::setAppKey(const QString& appKey)
{
    queue_.async([this, appKey] { appKey_ = appKey; });
}

void ZVLogManager::setUserId(const QString& userId)
{
    queue_.async([this, userId] { userId_ = userId; });
}

void ZVLogManager::setCurrentToken(const QString& token)
{
    queue_.async([this, token] { token_ = token; });
}

void ZVLogManager::notifyLogoutEvent()
{
    queue_.async([this] { userId_.clear(); });
}

void ZVLogManager::setConfiguration(const std::shared_ptr<const ZVNaviDataInfo>& navi)
{
    queue_.async([this, navi] { applyRule(navi); });
}

bool ZVLogManager::logEnabled()
{
    bool on = false;
    // Read through the queue because only queued jobs touch logEnabled_. The call blocks until the
    // work posted earlier has run.
    queue_.sync([&] { on = logEnabled_; });
    return on;
}

void ZVLogManager::flush()
{
    queue_.sync([] {});
}

void ZVLogManager::applyRule(const std::shared_ptr<const ZVNaviDataInfo>& navi)
{
    if (navi && (navi->uploadErrorLog || navi->uploadAllLog)) {
        logger_.setSaveAllLog(navi->uploadAllLog);
        // When logging is already on, only the save-all setting is refreshed, and no second timer
        // is started.
        if (logEnabled_)
            return;
        const qint64 t = now();
        const qint64 caught = settings_.integerForKey(kCatchTime);
        // A stored value below 1 counts as never seen. Example: first seen at t=1000, which is
        // stored. A later answer at t=1000+259201 that still asks is past the 259200-second
        // window, so logging stays off.
        if (caught < 1) {
            settings_.setDouble(double(t), kCatchTime);
            settings_.synchronize();
        } else if (t - caught > kCatchWindowSeconds) {
            return;  // asked too long ago: stays off until an answer stops asking
        }
        logEnabled_ = true;
        logger_.startLog();
        const qint64 start = settings_.integerForKey(kStartTime);
        if (start <= 0) {
            settings_.setDouble(double(t), kStartTime);
            settings_.synchronize();
        } else if (t - start > kUploadIntervalSeconds) {
            uploadPass();
        }
        // Cancelled on the queue before this object goes away.
        uploadTimer_ =
            pf::startRepeatingTimer(queue_.executor(), kUploadIntervalSeconds * 1000, [this] { uploadPass(); });
        return;
    }
    // Any answer that does not ask for logs clears the catch time, so a later request opens a
    // fresh three-day window.
    settings_.removeObjectForKey(kCatchTime);
    settings_.synchronize();
    if (logEnabled_) {
        logEnabled_ = false;
        logger_.stopLog();
        if (uploadTimer_)
            uploadTimer_->cancel();
        uploadTimer_.reset();
    }
}

void ZVLogManager::onUploadTimerExpired()
{
    queue_.async([this] { uploadPass(); });
}

void ZVLogManager::uploadPass()
{
    if (!logEnabled_)
        return;
    logger_.stopLog();  // nothing is written while both logs are read and reset
    uploadLog(
        [this](const QString&) {
            logger_.resetLogFile();
            if (logEnabled_)
                logger_.startLog();
            // The window restarts only after a successful upload. On failure kStartTime keeps its
            // old value.
            settings_.setDouble(double(now()), kStartTime);
            settings_.synchronize();
        },
        [this](int) {
            if (logEnabled_)
                logger_.startLog();  // both logs keep their content for the next pass
        });
}

void ZVLogManager::uploadLog(std::function<void(const QString&)> success, std::function<void(int)> failure)
{
    // The upload is queued even when called from the queue, so the log is read only after any work
    // already posted.
    queue_.async([this, success = std::move(success), failure = std::move(failure)] {
        const QByteArray payload = logger_.getExistingLog();
        ZVLogUploader uploader;
        upload_ =
            uploader.uploadFileWithURL(server_(), payload, appKey_, token_, queue_.executor(),
                                       [this, success, failure](const pf::HTTPResponse& r) {
                                           // The completion runs on the module's queue, so upload_
                                           // is cleared there and the destructor only cancels a
                                           // task that is still pending.
                                           upload_.reset();
                                           if (r.isSuccess()) {
                                               if (success)
                                                   success(pf::Clock::shared().currentDateTime().toString(Qt::ISODate));
                                               return;
                                           }
                                           if (failure)
                                               failure(r.hasReply() ? r.statusCode : r.networkError);
                                       });
    });
}
