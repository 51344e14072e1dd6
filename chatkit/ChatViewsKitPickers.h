#pragma once
// Pickers that ask before anything is sent:
// - the camera: its live picture with a shutter; the shot then shows with "使用照片"
//   and "重拍"; "取消" leaves with nothing;
// - a place: the map around it with its address, "发送" and "取消".

#include "platform/foundation/Clock.h"
#include "platform/media/CaptureDevice.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>

class ChatViewsKitCameraScreen : public ui::ViewController {
public:
    static constexpr long long kFrameStepMs = 100;
    // `use` gets the shot the user kept; the screen has gone back by then.
    explicit ChatViewsKitCameraScreen(std::function<void(const QImage&)> use);
    ~ChatViewsKitCameraScreen() override;

    // The viewfinder, or the shot once taken.
    ui::ImageView* pictureView() const { return picture_; }
    ui::Button* shutterButton() const { return shutter_; }
    ui::Button* useButton() const { return use_; }
    ui::Button* retakeButton() const { return retake_; }
    ui::Button* cancelButton() const { return cancel_; }
    bool hasShot() const { return !shot_.isNull(); }
    bool isViewfinderRunning() const { return session_ && session_->isRunning(); }

    void takePicture();
    void retake();
    void usePicture();
    void cancel();

protected:
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void startViewfinder();
    void stopViewfinder();
    void showFrame();
    void update();
    void leave();

    std::function<void(const QImage&)> use_cb_;
    std::unique_ptr<pf::CaptureSession> session_;
    pf::TimerPtr timer_;
    QImage shot_;
    QPointer<ui::ImageView> picture_;
    QPointer<ui::Button> shutter_, use_, retake_, cancel_;
};

class ChatViewsKitPlacePicker : public ui::ViewController {
public:
    ChatViewsKitPlacePicker(double latitude, double longitude, QString address,
                            std::function<void(double latitude, double longitude, const QString& address)> send);
    ui::ImageView* mapView() const { return map_; }
    ui::Label* addressLabel() const { return address_; }
    ui::Button* sendButton() const { return send_; }
    ui::Button* cancelButton() const { return cancel_; }
    void send();
    void cancel();

protected:
    void viewDidLoad() override;

private:
    void leave();

    double latitude_, longitude_;
    QString placeName_;
    std::function<void(double, double, const QString&)> sendCb_;
    QPointer<ui::ImageView> map_;
    QPointer<ui::Label> address_;
    QPointer<ui::Button> send_, cancel_;
};
