#pragma once
// The camera's video feed, for screens that look at what the camera sees (the code
// scanner). The stand-in reads the settings file's "device"/"camera" object:
//   { "available": true, "authorization": "authorized" | "denied" | "restricted" | "notDetermined",
//     "answer": "granted" | "denied"        (what the user answers when asked),
//     "open": true                           (false: the device cannot be opened),
//     "frames": ["scan.png", ...]            (pictures it shows in turn; relative to the
//                                             settings file; none: a drawn field with a
//                                             code in its middle),
//     "code": "text"                         (the drawn field's code; "": none) }
//
//   auto& cam = pf::CaptureDevice::shared();
//   QString error;
//   if (!cam.open(&error)) alert(error);
//   pf::CaptureSession session; session.startRunning();
//   QImage now = session.currentFrame();   // the next frame
//   session.stopRunning();                 // also on destruction

#include "platform/media/Photos.h"

#include <QImage>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

namespace pf {

class CaptureDevice {
public:
    // The drawn field: 480 x 640, a code of kFieldCodeSide pixels in its middle.
    static constexpr int kFieldWidth = 480;
    static constexpr int kFieldHeight = 640;
    static constexpr int kFieldCodeSide = 200;
    static constexpr const char* kFieldCode = "这是相机看到的二维码";

    static CaptureDevice& shared();
    void reload();
    // Tests give the device directly (same shape as the settings object).
    void configure(const QJsonObject& camera);
    // Tests give the frames.
    void setFrames(std::vector<QImage> frames);

    CameraAuthorization authorizationStatus() const;
    // Asks the user when not yet decided; the answer comes on a thread of its own.
    void requestAccess(std::function<void(bool granted)> completion);
    // False with the reason when the device cannot be opened (absent, not allowed, or
    // refusing to open).
    bool open(QString* error) const;
    // The next frame, in turn.
    QImage nextFrame();

private:
    CaptureDevice();
    mutable std::mutex mutex_;
    QJsonObject config_;
    std::vector<QImage> frames_;
    size_t next_ = 0;
};

class CaptureSession {
public:
    CaptureSession() = default;
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void startRunning();
    void stopRunning();
    bool isRunning() const { return running_; }
    // What the camera sees now; null while not running.
    QImage currentFrame() const;
    // Sessions running in the process (tests check that a screen stopped its own).
    static int runningCount();

private:
    bool running_ = false;
};

}  // namespace pf
