/*
 * A single process-wide camera keeps its "device"/"camera" settings object in config_ and a list
 * of frame pictures, both behind one mutex so tests and other threads can reconfigure it at any
 * time. Permission, opening and frames are all answered from config_. requestAccess settles an
 * undecided authorization from "answer" and writes it back into config_, so later status and open
 * calls see the decision. nextFrame cycles through the loaded pictures, or paints a field with a
 * QR code when none loaded. CaptureSession only marks itself running and keeps a process-wide
 * count; its frames come from the shared device.
 */
#include "platform/media/CaptureDevice.h"

#include "platform/foundation/Config.h"
#include "platform/media/QRCode.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPainter>

#include <atomic>
#include <thread>

namespace pf {

namespace {

// Number of CaptureSession objects between startRunning and stopRunning in the whole process;
// atomic because sessions may start or stop on any thread.
std::atomic<int> gRunning{0};

// Any other text, including an absent key that reads as an empty string, counts as NotDetermined.
CameraAuthorization parseCameraStatus(const QString& s)
{
    if (s == QLatin1String("authorized"))
        return CameraAuthorization::Authorized;
    if (s == QLatin1String("denied"))
        return CameraAuthorization::Denied;
    if (s == QLatin1String("restricted"))
        return CameraAuthorization::Restricted;
    return CameraAuthorization::NotDetermined;
}

// The inverse of parseCameraStatus, used to write a decided status back into config_.
QString statusName(CameraAuthorization a)
{
    switch (a) {
    case CameraAuthorization::Authorized:
        return QStringLiteral("authorized");
    case CameraAuthorization::Denied:
        return QStringLiteral("denied");
    case CameraAuthorization::Restricted:
        return QStringLiteral("restricted");
    default:
        return QStringLiteral("notDetermined");
    }
}

// A field with a sign in the middle of the picture: a code on a white card, where a
// scanner that looks at the middle finds it.
QImage drawnField(const QString& code)
{
    QImage img(CaptureDevice::kFieldWidth, CaptureDevice::kFieldHeight, QImage::Format_RGB32);
    img.fill(QColor(70, 80, 70));
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(95, 120, 85));
    // The lower band from y = 420 down, 220 pixels of the 640-pixel height, gets a second colour.
    p.drawRect(0, 420, CaptureDevice::kFieldWidth, CaptureDevice::kFieldHeight - 420);
    // An empty code gives a null sign, so only the background is drawn.
    const QImage sign = code.isEmpty() ? QImage() : qr::make(code.toUtf8(), CaptureDevice::kFieldCodeSide);
    if (!sign.isNull()) {
        // Centred: a sign that comes back 200 pixels square has its corner at (140, 220).
        const QPoint at((CaptureDevice::kFieldWidth - sign.width()) / 2,
                        (CaptureDevice::kFieldHeight - sign.height()) / 2);
        // A white card 10 pixels wider on every side, painted before the code so the code sits on
        // it.
        p.fillRect(QRect(at - QPoint(10, 10), sign.size() + QSize(20, 20)), Qt::white);
        p.drawImage(at, sign);
    }
    p.end();
    return img;
}

}  // namespace

CaptureDevice& CaptureDevice::shared()
{
    static CaptureDevice device;
    return device;
}

CaptureDevice::CaptureDevice() { reload(); }

// A settings file without "camera" gives an empty object: no frames, and open fails because
// "available" reads false.
void CaptureDevice::reload() { configure(Config::shared().device().value(QLatin1String("camera")).toObject()); }

void CaptureDevice::configure(const QJsonObject& camera)
{
    // Pictures are read before the lock is taken so file reading never holds the mutex; unreadable
    // files are skipped without error.
    std::vector<QImage> frames;
    const QString settings = Config::shared().loadedPath();
    for (const QJsonValue& v : camera.value(QLatin1String("frames")).toArray()) {
        QString file = v.toString();
        // Relative names resolve against the settings file's folder; with no settings file loaded,
        // QImage takes them relative to the working directory.
        if (QFileInfo(file).isRelative() && !settings.isEmpty())
            file = QFileInfo(settings).dir().filePath(file);
        QImage img(file);
        if (!img.isNull())
            frames.push_back(img);
    }
    std::lock_guard lock(mutex_);
    config_ = camera;
    frames_ = std::move(frames);
    // Rewinds so the first picture of the new set comes next.
    next_ = 0;
}

void CaptureDevice::setFrames(std::vector<QImage> frames)
{
    std::lock_guard lock(mutex_);
    frames_ = std::move(frames);
    next_ = 0;
}

CameraAuthorization CaptureDevice::authorizationStatus() const
{
    std::lock_guard lock(mutex_);
    return parseCameraStatus(config_.value(QLatin1String("authorization")).toString());
}

// The completion runs on a detached thread after the lock is released, for decided states too; an
// empty completion means nothing is started.
void CaptureDevice::requestAccess(std::function<void(bool granted)> completion)
{
    bool granted;
    {
        std::lock_guard lock(mutex_);
        CameraAuthorization s = parseCameraStatus(config_.value(QLatin1String("authorization")).toString());
        if (s == CameraAuthorization::NotDetermined) {
            // Only an undecided status consults "answer"; anything other than "granted" denies.
            s = config_.value(QLatin1String("answer")).toString() == QLatin1String("granted")
                    ? CameraAuthorization::Authorized
                    : CameraAuthorization::Denied;
            // Written into config_ so later calls return the same answer and open() sees it; the
            // next reload or configure discards it.
            config_.insert(QStringLiteral("authorization"), statusName(s));
        }
        granted = s == CameraAuthorization::Authorized;
    }
    if (completion)
        std::thread([completion = std::move(completion), granted] { completion(granted); }).detach();
}

// Checks run in order and the first failing one gives the reason: "available" must be true (absent
// counts false), authorization must be authorized, and "open" counts true when absent.
bool CaptureDevice::open(QString* error) const
{
    std::lock_guard lock(mutex_);
    QString why;
    if (!config_.value(QLatin1String("available")).toBool(false))
        why = QStringLiteral("无法使用相机");
    else if (parseCameraStatus(config_.value(QLatin1String("authorization")).toString()) !=
             CameraAuthorization::Authorized)
        why = QStringLiteral("没有使用相机的权限");
    else if (!config_.value(QLatin1String("open")).toBool(true))
        why = QStringLiteral("无法打开相机");
    // On success the caller's string is set empty; a null pointer is allowed.
    if (error)
        *error = why;
    return why.isEmpty();
}

QImage CaptureDevice::nextFrame()
{
    std::lock_guard lock(mutex_);
    if (frames_.empty())
        return drawnField(config_.contains(QLatin1String("code")) ? config_.value(QLatin1String("code")).toString()
                                                                  : QString::fromUtf8(kFieldCode));
    const QImage img = frames_[next_ % frames_.size()];
    // With three pictures next_ runs 0, 1, 2, 0, and so on.
    next_ = (next_ + 1) % frames_.size();
    return img;
}

CaptureSession::~CaptureSession() { stopRunning(); }

void CaptureSession::startRunning()
{
    // Repeated starts or stops leave the shared count unchanged, so it counts sessions, not calls.
    if (running_)
        return;
    running_ = true;
    ++gRunning;
}

void CaptureSession::stopRunning()
{
    if (!running_)
        return;
    running_ = false;
    --gRunning;
}

// Every call advances the shared device's frame index, so two running sessions split one sequence
// between them.
QImage CaptureSession::currentFrame() const { return running_ ? CaptureDevice::shared().nextFrame() : QImage(); }

int CaptureSession::runningCount() { return gRunning.load(); }

}  // namespace pf
