/*
 * Runs the two pickers that ask before anything is sent: the camera screen and the place picker.
 * The camera screen keeps a capture session and a repeating main-queue timer that copies the
 * session's current frame into the picture view. Taking a picture stops both and freezes the frame
 * in shot_. update() then swaps the shutter and cancel buttons for retake and use, according to
 * hasShot(), and retake clears the shot and restarts the viewfinder. Both pickers leave by popping
 * to the screen below them. They copy their callback and values into locals first, so the callback
 * runs after the pop.
 */
#include "chatkit/ChatViewsKitPickers.h"

#include "chatkit/ChatViewsKitPlace.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/Photos.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Font.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace {

const ui::Color kBlue = ui::Color::rgb(39, 123, 248);

// Creates a button already added to parent: white on blue when primary, dark grey on light grey
// otherwise. The caller still sets its frame and target.
ui::Button* makeButton(ui::View* parent, const QString& title, bool primary)
{
    auto* b = new ui::Button();
    parent->addSubview(b);
    b->setTitle(title);
    b->setTitleColor(primary ? ui::Color::whiteColor() : ui::Color::rgb(60, 60, 60));
    b->setBackgroundColor(primary ? kBlue : ui::Color::rgb(235, 235, 235));
    b->setCornerRadius(6);
    return b;
}

// Back to the screen that opened `vc`.
void popFrom(ui::ViewController* vc)
{
    // With no navigation controller there is nothing to pop, so the call does nothing.
    auto* nav = vc->navigationController();
    if (!nav)
        return;
    const auto stack = nav->viewControllers();
    // The search starts at 1 because the bottom screen has nothing beneath it. If vc is the root
    // or is not in the stack, nothing happens. Popping to the entry below vc also removes any
    // screens pushed above it.
    for (size_t i = 1; i < stack.size(); ++i)
        if (stack[i].get() == vc) {
            nav->popToViewController(stack[i - 1].get(), true);
            return;
        }
}

}  // namespace

// ---- camera -------------------------------------------------------------------------------------

ChatViewsKitCameraScreen::ChatViewsKitCameraScreen(std::function<void(const QImage&)> use) : use_cb_(std::move(use))
{
    setTitle(QStringLiteral("拍摄"));
    setHidesBottomBarWhenPushed(true);
}

// Stopping here as well as on disappear means no frame timer or running session outlives the
// screen. stopViewfinder accepts either being absent.
ChatViewsKitCameraScreen::~ChatViewsKitCameraScreen() { stopViewfinder(); }

void ChatViewsKitCameraScreen::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::blackColor());
    picture_ = new ui::ImageView(view()->bounds(), view());
    picture_->setContentMode(ui::ContentMode::ScaleAspectFill);
    picture_->setClipsToBounds(true);
    shutter_ = new ui::Button();
    view()->addSubview(shutter_);
    shutter_->setTitle(QStringLiteral("拍照"));
    shutter_->setTitleColor(ui::Color::blackColor());
    shutter_->setBackgroundColor(ui::Color::whiteColor());
    shutter_->setBorderWidth(4);
    shutter_->setBorderColor(ui::Color::rgb(200, 200, 200));
    shutter_->setCornerRadius(34);
    shutter_->addTarget(ui::guard(this, &ChatViewsKitCameraScreen::takePicture));
    cancel_ = makeButton(view(), QStringLiteral("取消"), false);
    cancel_->addTarget(ui::guard(this, &ChatViewsKitCameraScreen::cancel));
    retake_ = makeButton(view(), QStringLiteral("重拍"), false);
    retake_->addTarget(ui::guard(this, &ChatViewsKitCameraScreen::retake));
    use_ = makeButton(view(), QStringLiteral("使用照片"), true);
    use_->addTarget(ui::guard(this, &ChatViewsKitCameraScreen::usePicture));
    // The viewfinder runs as soon as the view loads, and update() shows the shutter and cancel
    // pair because no shot exists yet.
    startViewfinder();
    update();
}

void ChatViewsKitCameraScreen::viewDidLayoutSubviews()
{
    // The picture fills the space between a 64-point top and a 110-point bottom bar. With h = 700
    // the bar starts at 590, the 68-point shutter sits at y = 611, and the side buttons sit at y =
    // 627. Cancel and retake share the left slot; update() keeps only one of them visible.
    const double w = view()->width(), h = view()->height();
    if (picture_)
        picture_->setFrame(ui::Rect(0, 64, w, h - 64 - 110));
    const double y = h - 110 + 21;
    if (shutter_)
        shutter_->setFrame(ui::Rect((w - 68) / 2, y, 68, 68));
    if (cancel_)
        cancel_->setFrame(ui::Rect(16, y + 16, 80, 36));
    if (retake_)
        retake_->setFrame(ui::Rect(16, y + 16, 100, 36));
    if (use_)
        use_->setFrame(ui::Rect(w - 16 - 100, y + 16, 100, 36));
}

void ChatViewsKitCameraScreen::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    stopViewfinder();
}

void ChatViewsKitCameraScreen::startViewfinder()
{
    // The session is created once and reused, so retake restarts the same session.
    if (!session_)
        session_ = std::make_unique<pf::CaptureSession>();
    session_->startRunning();
    // One frame is shown at once instead of waiting for the first timer tick.
    showFrame();
    timer_ = pf::Clock::shared().schedule(pf::mainExecutor(), kFrameStepMs, kFrameStepMs,
                                          ui::guard(this, &ChatViewsKitCameraScreen::showFrame));
}

void ChatViewsKitCameraScreen::stopViewfinder()
{
    if (timer_)
        timer_->cancel();
    timer_.reset();
    if (session_)
        session_->stopRunning();
}

void ChatViewsKitCameraScreen::showFrame()
{
    // Ticks that arrive after the session stopped or the view went away draw nothing. An empty
    // frame keeps the previous image rather than blanking the view.
    if (!session_ || !session_->isRunning() || !picture_)
        return;
    const QImage frame = session_->currentFrame();
    if (!frame.isNull())
        picture_->setImage(ui::Image(frame));
}

void ChatViewsKitCameraScreen::update()
{
    const bool shot = hasShot();
    if (shutter_)
        shutter_->setHidden(shot);
    if (cancel_)
        cancel_->setHidden(shot);
    if (retake_)
        retake_->setHidden(!shot);
    if (use_)
        use_->setHidden(!shot);
    setTitle(shot ? QStringLiteral("照片") : QStringLiteral("拍摄"));
}

void ChatViewsKitCameraScreen::takePicture()
{
    // A second tap after a shot is ignored, so the kept picture is not replaced.
    if (hasShot())
        return;
    // The shot is what the viewfinder shows.
    QImage picture = session_ && session_->isRunning() ? session_->currentFrame() : QImage();
    // When the live session yields no frame, a direct capture is tried. Only if that is also empty
    // is the permission error shown, and the viewfinder keeps running.
    if (picture.isNull())
        picture = pf::Camera::capture();
    if (picture.isNull()) {
        ui::ProgressHUD::showError(QStringLiteral("请在设置中允许使用相机"));
        return;
    }
    // The viewfinder stops before the shot is shown; otherwise the next tick would overwrite the
    // picture view with a live frame.
    stopViewfinder();
    shot_ = picture;
    if (picture_)
        picture_->setImage(ui::Image(shot_));
    update();
}

void ChatViewsKitCameraScreen::retake()
{
    shot_ = QImage();
    startViewfinder();
    update();
}

void ChatViewsKitCameraScreen::usePicture()
{
    if (!hasShot())
        return;
    // The shot and the callback are copied before leave() pops this screen, so the callback gets
    // its picture without reading members after the screen has gone back.
    const QImage picture = shot_;
    auto use = use_cb_;
    leave();
    if (use)
        use(picture);
}

void ChatViewsKitCameraScreen::cancel() { leave(); }

void ChatViewsKitCameraScreen::leave()
{
    // The frame timer stops before the pop, so no ticks arrive while the screen animates away.
    stopViewfinder();
    popFrom(this);
}

// ---- place ----------------------------------------------------------------------------------------

ChatViewsKitPlacePicker::ChatViewsKitPlacePicker(double latitude, double longitude, QString address,
                                                 std::function<void(double, double, const QString&)> send)
    : latitude_(latitude), longitude_(longitude), placeName_(std::move(address)), sendCb_(std::move(send))
{
    setTitle(QStringLiteral("发送位置"));
    setHidesBottomBarWhenPushed(true);
}

void ChatViewsKitPlacePicker::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    const double w = view()->width(), h = view()->height();
    const double top = 64, bottom = 120;
    map_ = new ui::ImageView(ui::Rect(0, top, w, h - top - bottom), view());
    map_->setContentMode(ui::ContentMode::ScaleAspectFill);
    map_->setClipsToBounds(true);
    // The map is drawn at twice the view's point size and given scale 2. With w = 375 and h = 664
    // the map area is 375 × 480 points, drawn as 750 × 960 pixels.
    const int pw = static_cast<int>(w * 2), ph = static_cast<int>((h - top - bottom) * 2);
    map_->setImage(ui::Image(ChatViewsKitMapPicture::draw(latitude_, longitude_, pw, ph), 2));
    address_ = new ui::Label(ui::Rect(16, h - bottom + 10, w - 32, 26), view());
    address_->setFont(ui::Font::systemFont(16));
    // An empty address shows "当前位置" in the label, but send() still passes placeName_ as given.
    address_->setText(placeName_.isEmpty() ? QStringLiteral("当前位置") : placeName_);
    auto* coord = new ui::Label(ui::Rect(16, h - bottom + 36, w - 32, 20), view());
    coord->setText(QString::asprintf("%.6f, %.6f", latitude_, longitude_));
    coord->setFont(ui::Font::systemFont(12));
    coord->setTextColor(ui::Color::grayColor());
    cancel_ = makeButton(view(), QStringLiteral("取消"), false);
    // Three 16-point gaps leave two equal buttons of (w − 48) / 2 each. At w = 375 each is 163.5
    // wide, and send starts at x = 195.5.
    cancel_->setFrame(ui::Rect(16, h - 52, (w - 48) / 2, 40));
    cancel_->addTarget([this] { cancel(); });
    send_ = makeButton(view(), QStringLiteral("发送"), true);
    send_->setFrame(ui::Rect(32 + (w - 48) / 2, h - 52, (w - 48) / 2, 40));
    send_->addTarget([this] { send(); });
}

void ChatViewsKitPlacePicker::send()
{
    // The callback and values are copied before leave(), so the callback runs after the pop on
    // local values.
    auto cb = sendCb_;
    const double lat = latitude_, lon = longitude_;
    const QString name = placeName_;
    leave();
    if (cb)
        cb(lat, lon, name);
}

void ChatViewsKitPlacePicker::cancel() { leave(); }

void ChatViewsKitPlacePicker::leave() { popFrom(this); }
