#pragma once
// The QR code scanner: reads a code inside the 280 x 280 square in the middle of what the
// camera sees, or from an album picture ("相册"). An http or https address opens its
// page; any other text is shown in an alert, whose dismissal leaves the scanner.
// Leaving the screen stops the camera, the line and the frame reading.

#include "features/chat/QRScanView.h"
#include "platform/foundation/Clock.h"
#include "platform/media/CaptureDevice.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class QRScanViewController : public ui::ViewController {
public:
    static constexpr double kSide = 280;
    static constexpr long long kLineStepMs = 100;
    static constexpr long long kFrameStepMs = 200;
    ~QRScanViewController() override;

    // An address this screen opens as a page: http or https (as written, lower case)
    // with a host; anything else is text for the alert.
    static bool isWebAddress(const QString& text);

    ui::Rect scanRect() const { return scanRect_; }
    bool isQRCodeCaptured() const { return captured_; }
    QRScanView* scanView() const { return scanView_; }
    ui::View* scanLayer() const { return scanLayer_; }
    bool isRunning() const;

    // Reads the camera's next frame (the frame timer's step).
    void captureFrame();
    // Codes read in a frame of `frameSize`, in the reader's order; only those lying
    // inside the square count, and only the first of them.
    void didReadCodes(const QStringList& texts);
    void moveScanLayer();
    void openAlbum();
    void showAlertViewWithMessage(const QString& text);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void setup();
    void setupCapture();
    void start();
    void stop();
    void handle(const QString& text);
    void pickedPicture(const QImage& picture);

    ui::Rect scanRect_;
    bool captured_ = false;
    QPointer<QRScanView> scanView_;
    QPointer<ui::View> scanLayer_;
    QPointer<ui::ImageView> preview_;
    QPointer<ui::View> alert_;
    std::unique_ptr<pf::CaptureSession> session_;
    pf::TimerPtr lineTimer_;
    pf::TimerPtr frameTimer_;
};
