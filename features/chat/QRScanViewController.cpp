/*
 * Drives the camera scan and the album fallback. setup checks the camera permission and, once it
 * is granted, setupCapture builds the preview, the overlay and the green line and calls start.
 * start runs two main-thread timers: one moves the line and the other reads a frame and keeps
 * codes that lie inside the square. captured_ blocks further reads after the first code, until an
 * alert's button clears it. Every path ends in handle, which pushes a web page or shows an alert.
 */
#include "features/chat/QRScanViewController.h"

#include "features/chat/QRCodeResultViewController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/QRCode.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoPicker.h"

#include <QUrl>

#include <algorithm>

// Stops the timers and the camera, and removes an alert that is still showing.
QRScanViewController::~QRScanViewController()
{
    stop();
    if (alert_)
        delete alert_.data();
}

bool QRScanViewController::isWebAddress(const QString& text)
{
    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

void QRScanViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setTitle(QStringLiteral("扫一扫"));
    view()->setBackgroundColor(ui::Color::blackColor());
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::withTitle(QStringLiteral("相册"), [this] { openAlbum(); }));
    setup();
}

void QRScanViewController::setup()
{
    const ui::Rect b = view()->bounds();
    // The square is centred in the view. For 375 x 667 bounds it sits at (47.5, 193.5).
    scanRect_ = ui::Rect((b.width - kSide) / 2, (b.height - kSide) / 2, kSide, kSide);
    auto& device = pf::CaptureDevice::shared();
    switch (device.authorizationStatus()) {
    case pf::CameraAuthorization::Restricted:
    case pf::CameraAuthorization::Denied:
        showAlertViewWithMessage(QStringLiteral("访问受限"));
        return;
    case pf::CameraAuthorization::NotDetermined: {
        auto answered = ui::guard(this, [](QRScanViewController* self, bool granted) {
            // A scanner left before the answer has nothing more to show.
            if (!self->isVisible())
                return;
            if (granted)
                self->setupCapture();
            else
                self->showAlertViewWithMessage(QStringLiteral("访问受限"));
        });
        // The answer is posted to the main queue before the guarded handler runs, so setupCapture
        // or the alert always runs there.
        device.requestAccess(
            [answered](bool granted) { pf::mainQueue().async([answered, granted]() mutable { answered(granted); }); });
        return;
    }
    case pf::CameraAuthorization::Authorized:
        setupCapture();
        return;
    }
}

void QRScanViewController::setupCapture()
{
    QString error;
    if (!pf::CaptureDevice::shared().open(&error)) {
        showAlertViewWithMessage(error);
        return;
    }
    // The preview is inserted at index 0 so it lies under the overlay. The 276-wide line, started
    // at x + 2, keeps 2 points clear on each side of the 280 square.
    session_ = std::make_unique<pf::CaptureSession>();
    preview_ = new ui::ImageView(view()->bounds());
    preview_->setContentMode(ui::ContentMode::ScaleAspectFill);
    preview_->setClipsToBounds(true);
    view()->insertSubview(preview_, 0);
    scanView_ = new QRScanView(view()->bounds(), scanRect_);
    view()->addSubview(scanView_);
    scanLayer_ = new ui::View(ui::Rect(scanRect_.x + 2, scanRect_.y, 276, 1));
    scanLayer_->setBackgroundColor(ui::Color::greenColor());
    scanView_->addSubview(scanLayer_);
    start();
}

// Does nothing without a session, while already running, or after a code has been captured. Both
// timers fire first after a delay of 0.
void QRScanViewController::start()
{
    if (!session_ || session_->isRunning() || captured_)
        return;
    session_->startRunning();
    lineTimer_ = pf::Clock::shared().schedule(pf::mainExecutor(), 0, kLineStepMs,
                                              ui::guard(this, &QRScanViewController::moveScanLayer));
    frameTimer_ = pf::Clock::shared().schedule(pf::mainExecutor(), 0, kFrameStepMs,
                                               ui::guard(this, &QRScanViewController::captureFrame));
}

// The timers are reset as well as cancelled, so the next start schedules fresh ones.
void QRScanViewController::stop()
{
    if (lineTimer_)
        lineTimer_->cancel();
    if (frameTimer_)
        frameTimer_->cancel();
    lineTimer_.reset();
    frameTimer_.reset();
    if (session_)
        session_->stopRunning();
}

// Counts as running while the session or either timer is still active.
bool QRScanViewController::isRunning() const
{
    return (session_ && session_->isRunning()) || (lineTimer_ && !lineTimer_->isFinished()) ||
           (frameTimer_ && !frameTimer_->isFinished());
}

void QRScanViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    start();
}

void QRScanViewController::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    stop();
    // Its alert speaks of this scanner and would leave it: gone with it.
    if (alert_)
        delete alert_.data();
}

void QRScanViewController::viewDidLayoutSubviews()
{
    // The square follows the view's size (the bar may take its top after loading).
    const ui::Rect b = view()->bounds();
    const ui::Rect square((b.width - kSide) / 2, (b.height - kSide) / 2, kSide, kSide);
    if (preview_)
        preview_->setFrame(b);
    if (scanView_) {
        scanView_->setFrame(b);
        scanView_->setScanRect(square);
    }
    // The line moves only when the square itself moved, so ordinary layout passes do not reset its
    // run.
    if (scanLayer_ && square != scanRect_)
        scanLayer_->setFrame(ui::Rect(square.x + 2, square.y, 276, 1));
    scanRect_ = square;
}

// Moves down 10 per tick and goes back to the top when the next step would pass the bottom or the
// line sits above the top. With a top of 193.5, a height of 280 and a 1-point line, it resets once
// y + 10 exceeds 472.5, which happens from y = 463.5.
void QRScanViewController::moveScanLayer()
{
    if (!scanLayer_)
        return;
    // The line runs down inside the square and starts again at its top.
    ui::Rect f = scanLayer_->frame();
    f.x = scanRect_.x + (scanRect_.width - f.width) / 2;
    if (f.y + 10 > scanRect_.y + scanRect_.height - f.height || f.y < scanRect_.y) {
        f.y = scanRect_.y;
        scanLayer_->setFrame(f);
        return;
    }
    f.y += 10;
    // The 0.1 s animation matches the 100 ms tick. The captured pointer is checked because the
    // line may be gone when the animation runs.
    ui::animateWithDuration(0.1, [layer = scanLayer_, f] {
        if (layer)
            layer->setFrame(f);
    });
}

void QRScanViewController::captureFrame()
{
    if (!session_ || !session_->isRunning() || !preview_)
        return;
    const QImage frame = session_->currentFrame();
    if (frame.isNull())
        return;
    preview_->setImage(ui::Image(frame));
    // Where the frame lies on the screen: filling the view, centred, cut at the sides.
    const ui::Rect b = view()->bounds();
    // Maps frame coordinates to the aspect-filled view. For a 1000 x 1000 frame in a 400 x 800
    // view, scale = max(0.4, 0.8) = 0.8, dx = −200 and dy = 0, so the corner (500, 500) lands at
    // (200, 400).
    const double scale = std::max(b.width / frame.width(), b.height / frame.height());
    const double dx = (b.width - frame.width() * scale) / 2, dy = (b.height - frame.height() * scale) / 2;
    const QRectF square(scanRect_.x, scanRect_.y, scanRect_.width, scanRect_.height);
    QStringList inside;
    for (const pf::qr::Found& f : pf::qr::read(frame)) {
        // A code counts only if it has corners and every one of them falls inside the square.
        bool in = !f.corners.isEmpty();
        for (const QPointF& c : f.corners)
            in = in && square.contains(QPointF(c.x() * scale + dx, c.y() * scale + dy));
        if (in)
            inside << f.text;
    }
    if (!inside.isEmpty())
        didReadCodes(inside);
}

void QRScanViewController::didReadCodes(const QStringList& texts)
{
    if (texts.isEmpty() || captured_)
        return;
    // Setting the flag before handling stops later frames from reading again. Only the first text
    // is used.
    captured_ = true;
    handle(texts.first());
}

void QRScanViewController::handle(const QString& text)
{
    if (isWebAddress(text)) {
        auto result = std::make_shared<QRCodeResultViewController>();
        result->setString(text);
        if (auto* nav = navigationController())
            nav->pushViewController(result, true);
    } else {
        showAlertViewWithMessage(text);
    }
}

void QRScanViewController::showAlertViewWithMessage(const QString& text)
{
    // A single-button alert. Its button clears captured_, so start may run again, and then pops
    // the scanner. alert_ is kept so that leaving the screen can remove it.
    auto* alert = new ui::AlertView(QString(), text, QStringLiteral("确定"), {},
                                    ui::guard(this, [](QRScanViewController* self, int) {
                                        // The alert deletes itself after this call.
                                        self->alert_ = nullptr;
                                        self->captured_ = false;
                                        if (auto* nav = self->navigationController())
                                            nav->popViewControllerAnimated(true);
                                    }));
    alert_ = alert;
    alert->show();
}

void QRScanViewController::openAlbum()
{
    pf::PhotoPickerModel::Options options;
    // At most one picture. An empty result passes a null image to pickedPicture.
    options.maxImagesCount = 1;
    auto picker = std::make_shared<ui::PhotoPickerController>(options);
    picker->setDidFinishPicking(ui::guard(this, [](QRScanViewController* self, const pf::PhotoPickerModel::Result& r) {
        self->pickedPicture(r.photos.empty() ? QImage() : r.photos.front());
    }));
    // The picker's bar in the scanner's bar colours (its white texts read on them).
    auto pickerNav = std::make_shared<ui::NavigationController>(picker);
    if (auto* nav = navigationController()) {
        pickerNav->navigationBar()->setBarTintColor(nav->navigationBar()->barTintColor());
        pickerNav->navigationBar()->setTintColor(nav->navigationBar()->tintColor());
    }
    presentViewController(pickerNav, true);
}

void QRScanViewController::pickedPicture(const QImage& picture)
{
    // The picker has gone by now.
    const auto found = pf::qr::read(picture);
    // Unlike the camera path, a picture is not limited to the square, and the first code found is
    // handled.
    if (found.empty()) {
        showAlertViewWithMessage(QStringLiteral("未识别到二维码！"));
        return;
    }
    handle(found.front().text);
}
