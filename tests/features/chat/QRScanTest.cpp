// The code scanner: camera permission, codes inside and outside the square, what a
// code's text opens, the album, the way back and the camera stopped on leaving.

#include "features/chat/QRCodeResultViewController.h"
#include "features/chat/QRScanViewController.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/Photos.h"
#include "platform/media/QRCode.h"
#include "platform/ui/Alert.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/chat/ChatFixture.h"

#include <QDir>
#include <QPainter>

namespace chattest {
namespace {

// A 480 x 640 camera picture with codes at the given places (code side 200).
QImage frameWith(const std::vector<std::pair<QPoint, QByteArray>>& codes)
{
    // Every pixel not covered by a code is grey level 200. The Snapshot test checks that same
    // level inside the square.
    QImage img(480, 640, QImage::Format_RGB32);
    img.fill(QColor(200, 200, 200));
    QPainter p(&img);
    for (const auto& [at, text] : codes) {
        // A white border 6 points wide is drawn around each code: a 212-point square starting 6
        // points above and to the left of the code's corner.
        p.fillRect(QRect(at - QPoint(6, 6), QSize(212, 212)), Qt::white);
        p.drawImage(at, pf::qr::make(text, 200));
    }
    return img;
}

// The point (140, 220) centres a 200-point code in the 480 × 640 frame: (480 − 200) / 2 = 140 and
// (640 − 200) / 2 = 220.
const QPoint kMiddle(140, 220);
// At (4, 4) the code sits in the frame's top left corner, away from the middle where kMiddle
// places it.
const QPoint kCorner(4, 4);

class QRScanTest : public ChatTest {
protected:
    void SetUp() override
    {
        // Each test starts with an available, authorized camera that sees a plain frame with no
        // code, and with an emptied album.
        ChatTest::SetUp();
        pf::CaptureDevice::shared().configure(QJsonObject{{"available", true}, {"authorization", "authorized"}});
        pf::CaptureDevice::shared().setFrames({frameWith({})});
        QDir(pf::PhotoLibrary::shared().albumPath()).removeRecursively();
    }
    void TearDown() override
    {
        // The navigation controller is released before the base teardown runs. The camera's
        // settings are then cleared so that they do not carry into other tests.
        nav.reset();
        ChatTest::TearDown();
        pf::CaptureDevice::shared().configure({});
    }
    // The scanner pushed over a root screen, as the chat tab pushes it.
    std::shared_ptr<QRScanViewController> openScanner()
    {
        // The root screen lets the tests check that leaving the scanner lands back on it.
        root = std::make_shared<ui::ViewController>();
        nav = showInNavigation(root);
        auto scanner = std::make_shared<QRScanViewController>();
        nav->pushViewController(scanner, false);
        uitest::settle();
        return scanner;
    }
    // This returns an empty string when no alert is up, so comparing against a code's text fails
    // in that case.
    QString alertMessage() const
    {
        auto* a = ui::AlertBase::topAlert();
        return a ? a->message() : QString();
    }
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(QRScanTest, CameraPermissionAndADeviceThatCannotOpen)
{
    struct Row {
        QJsonObject camera;
        const char* alert;
    };
    // An empty alert means the scanner is expected to run. For notDetermined, "answer" gives the
    // reply to the permission request.
    const Row rows[] = {
        {{{"available", true}, {"authorization", "authorized"}}, ""},
        {{{"available", true}, {"authorization", "notDetermined"}, {"answer", "granted"}}, ""},
        {{{"available", true}, {"authorization", "notDetermined"}, {"answer", "denied"}}, "访问受限"},
        {{{"available", true}, {"authorization", "restricted"}}, "访问受限"},
        {{{"available", true}, {"authorization", "denied"}}, "访问受限"},
        {{{"available", true}, {"authorization", "authorized"}, {"open", false}}, "无法打开相机"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.alert);
        pf::CaptureDevice::shared().configure(r.camera);
        // Each row sets the camera settings again and then its frames, before a new scanner opens.
        pf::CaptureDevice::shared().setFrames({frameWith({})});  // a camera that sees no code
        auto scanner = openScanner();
        if (QString(r.alert).isEmpty()) {
            ASSERT_TRUE(uitest::waitFor([&] { return scanner->isRunning(); }));
            EXPECT_FALSE(ui::AlertBase::topAlert());
            // The square is 280 points wide and centred in the 375-point width and in the scanner
            // view's height. Across, (375 − 280) / 2 = 47.5.
            EXPECT_EQ(scanner->scanRect(),
                      ui::Rect((375 - 280) / 2.0, (scanner->view()->height() - 280) / 2, 280, 280));
            // The scan line is 4 points narrower than the 280-point square.
            EXPECT_EQ(scanner->scanLayer()->frame().width, 276);
            continue;
        }
        ASSERT_TRUE(uitest::waitFor([] { return ui::AlertBase::topAlert() != nullptr; }));
        EXPECT_EQ(alertMessage(), QString::fromUtf8(r.alert));
        EXPECT_FALSE(scanner->isRunning());
        // Pressing 确定 also pops the scanner, as the next check shows.
        ASSERT_TRUE(uitest::pressAlertButton("确定"));
        uitest::settle();
        EXPECT_EQ(nav->topViewController(), root) << "dismissing the alert leaves the scanner";
    }
}

TEST_F(QRScanTest, OnlyACodeInsideTheSquareIsRead)
{
    pf::CaptureDevice::shared().setFrames({frameWith({{kCorner, "outside"}})});
    auto scanner = openScanner();
    // Each captureFrame call reads one frame. Here that frame's code lies in the corner, outside
    // the square, so nothing is captured and no alert appears.
    scanner->captureFrame();
    EXPECT_FALSE(scanner->isQRCodeCaptured());
    EXPECT_FALSE(ui::AlertBase::topAlert());
    pf::CaptureDevice::shared().setFrames({frameWith({{kMiddle, "inside"}})});
    scanner->captureFrame();
    EXPECT_TRUE(scanner->isQRCodeCaptured());
    // The alert shows the text of the code that was read.
    EXPECT_EQ(alertMessage(), "inside");
}

// Given no pictures, the camera stand-in shows its field with a code in the middle: it
// lies inside the square and the scanner reads it.
TEST_F(QRScanTest, TheStandInCamerasOwnCodeLiesInTheSquareAndIsRead)
{
    pf::CaptureDevice::shared().configure(QJsonObject{{"available", true}, {"authorization", "authorized"}});
    auto scanner = openScanner();
    scanner->captureFrame();
    // Here the camera was configured again with no setFrames call after it, and the scanner is
    // expected to read kFieldCode.
    ASSERT_TRUE(uitest::waitFor([&] { return scanner->isQRCodeCaptured(); }));
    EXPECT_EQ(alertMessage(), QString::fromUtf8(pf::CaptureDevice::kFieldCode));
}

// The dark mask leaves exactly the square clear, and the scan line never leaves it.
TEST_F(QRScanTest, TheMaskFitsTheSquareAndTheLineRunsInsideIt)
{
    // A white frame means that any grey seen in the render can only come from the mask.
    QImage white(480, 640, QImage::Format_RGB32);
    white.fill(Qt::white);
    pf::CaptureDevice::shared().setFrames({white});
    auto scanner = openScanner();
    scanner->captureFrame();
    uitest::settle();
    const ui::Rect sq = scanner->scanRect();
    // Over 80 steps the line must stay inside the square on all four sides, so it cannot leave at
    // either end of its run.
    for (int step = 0; step < 80; ++step) {
        scanner->moveScanLayer();
        uitest::settle();
        const ui::Rect f = scanner->scanLayer()->frame();
        ASSERT_TRUE(f.y >= sq.y && f.maxY() <= sq.maxY() && f.x >= sq.x && f.maxX() <= sq.maxX())
            << "step " << step << ": " << f.x << "," << f.y << " " << f.width << "x" << f.height;
    }
    // The line is hidden so that it does not colour the sampled points.
    scanner->scanLayer()->setHidden(true);
    // The camera sees white: what shows grey is under the mask.
    const QImage mask = ui::renderImage(scanner->view());
    const struct {
        const char* where;
        double x, y;
        bool dark;
    } points[] = {
        {"middle", sq.x + sq.width / 2, sq.y + sq.height / 2, false},
        {"inside the top left corner", sq.x + 2, sq.y + 2, false},
        {"inside the bottom right corner", sq.maxX() - 2, sq.maxY() - 2, false},
        {"above", sq.x + sq.width / 2, sq.y - 3, true},
        {"left", sq.x - 3, sq.y + sq.height / 2, true},
        {"right", sq.maxX() + 3, sq.y + sq.height / 2, true},
        {"below", sq.x + sq.width / 2, sq.maxY() + 3, true},
    };
    // A grey level below 200 counts as dark. Points 2 points inside the square's edges must be
    // clear, and points 3 points outside them must be dark.
    for (const auto& pt : points)
        EXPECT_EQ(qGray(mask.pixel(int(pt.x), int(pt.y))) < 200, pt.dark) << pt.where;
}

// In these rows only a lowercase http or https address with a host opens the result page. Every
// other text, including the upper-case scheme, is shown in an alert.
TEST_F(QRScanTest, WhatACodeOpens)
{
    struct Row {
        const char* text;
        bool page;
    };
    const Row rows[] = {
        {"https://example.test/a?b=1", true},
        {"http://127.0.0.1:18080/index.php?app=wap", true},
        {"HTTP://EXAMPLE.TEST/", false},
        {"httpfoo", false},
        {"http:/no-host", false},
        {"玉米种子", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        auto scanner = openScanner();
        // didReadCodes takes already-decoded texts, so the camera is not involved.
        scanner->didReadCodes({QString::fromUtf8(r.text)});
        uitest::settle();
        auto result = std::dynamic_pointer_cast<QRCodeResultViewController>(nav->topViewController());
        EXPECT_EQ(result != nullptr, r.page);
        if (result) {
            EXPECT_EQ(result->string(), QString::fromUtf8(r.text));
            auto* web = dynamic_cast<ui::FakeWebView*>(result->webView());
            ASSERT_TRUE(web);
            // The page must request exactly the code's text as its URL.
            EXPECT_EQ(web->requestedUrl(), QUrl(QString::fromUtf8(r.text)));
        } else {
            EXPECT_EQ(alertMessage(), QString::fromUtf8(r.text));
        }
    }
}

TEST_F(QRScanTest, FirstCodeOnlyAndNothingWhileTheAlertShows)
{
    auto scanner = openScanner();
    // Only the first code counts, so the second, although it is an address, opens nothing.
    scanner->didReadCodes({"first", "https://second.test/"});
    EXPECT_EQ(alertMessage(), "first");
    // While the first alert is showing, a further read neither pushes a page nor adds a second
    // alert.
    scanner->didReadCodes({"https://later.test/"});
    uitest::settle();
    EXPECT_EQ(nav->topViewController(), scanner);
    EXPECT_EQ(ui::AlertBase::visibleAlerts().size(), 1);
}

TEST_F(QRScanTest, ResultGoesBackToTheRootAndTheCameraStops)
{
    auto scanner = openScanner();
    ASSERT_TRUE(uitest::waitFor([&] { return scanner->isRunning(); }));
    // One capture session is running while the scanner scans.
    EXPECT_EQ(pf::CaptureSession::runningCount(), 1);
    std::weak_ptr<QRScanViewController> weak = scanner;
    scanner->didReadCodes({"https://example.test/"});
    // The test drops its own reference, so the weak pointer can show later whether anything else
    // keeps the scanner alive.
    scanner.reset();
    uitest::settle();
    auto result = std::dynamic_pointer_cast<QRCodeResultViewController>(nav->topViewController());
    ASSERT_TRUE(result);
    // The camera has stopped by the time the result page is on top.
    EXPECT_EQ(pf::CaptureSession::runningCount(), 0);
    // Going back from the result returns to the root, not to the scanner.
    result->back();
    uitest::settle();
    EXPECT_EQ(nav->topViewController(), root);
    result.reset();
    uitest::settle();
    EXPECT_TRUE(weak.expired()) << "no timer keeps the scanner alive";
    EXPECT_EQ(pf::CaptureSession::runningCount(), 0);
}

TEST_F(QRScanTest, AlbumPictures)
{
    struct Row {
        const char* name;
        QImage picture;
        const char* alert;
    };
    // Both codes fit in the frame, since 250 + 200 ≤ 480 and 400 + 200 ≤ 640.
    const QImage two = frameWith({{QPoint(10, 10), "one"}, {QPoint(250, 400), "two"}});
    // A null alert means the alert should show the text of one of the two codes.
    const Row rows[] = {
        {"two codes", two, nullptr},
        {"none", frameWith({}), "未识别到二维码！"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The album is emptied again for each row, so the picker holds only the picture saved
        // next.
        QDir(pf::PhotoLibrary::shared().albumPath()).removeRecursively();
        const auto asset = pf::PhotoLibrary::shared().saveImage(r.picture);
        ASSERT_TRUE(asset);
        auto scanner = openScanner();
        // Orange is set on the scanner's bar so the test can see the picker take the same colours.
        nav->navigationBar()->setBarTintColor(ui::Color::orangeColor());
        nav->navigationBar()->setTintColor(ui::Color::orangeColor());
        ASSERT_TRUE(uitest::tapButton("相册"));
        uitest::settle();
        // The picker is presented inside its own navigation controller.
        auto pickerNav = std::dynamic_pointer_cast<ui::NavigationController>(scanner->presentedViewController());
        ASSERT_TRUE(pickerNav);
        EXPECT_EQ(pickerNav->navigationBar()->barTintColor(), ui::Color::orangeColor()) << "the scanner's bar colours";
        EXPECT_EQ(pickerNav->navigationBar()->tintColor(), ui::Color::orangeColor());
        auto picker = std::dynamic_pointer_cast<ui::PhotoPickerController>(pickerNav->topViewController());
        ASSERT_TRUE(picker);
        ASSERT_TRUE(picker->model().toggle(*asset));
        // After an asset is chosen, done() dismisses the picker and the scanner reads the picture.
        picker->done();
        uitest::settle();
        EXPECT_FALSE(scanner->presentedViewController());
        // Expected text comes from running the reader on the saved image itself. This does not fix
        // which of the two codes is found first, only that it is one of them.
        const QString expected = r.alert ? QString::fromUtf8(r.alert)
                                         : pf::qr::read(pf::PhotoLibrary::shared().image(*asset, true)).front().text;
        if (!r.alert) {
            EXPECT_TRUE(expected == "one" || expected == "two");
        }
        EXPECT_EQ(alertMessage(), expected);
        ASSERT_TRUE(uitest::pressAlertButton("确定"));
        uitest::settle();
    }
}

TEST_F(QRScanTest, Snapshot)
{
    pf::CaptureDevice::shared().setFrames({frameWith({{kCorner, "outside"}})});
    auto scanner = openScanner();
    scanner->captureFrame();
    uitest::settle();
    // The picture is written to the snapshot directory that the build defines.
    const QString path = QStringLiteral(FARMLINK_SNAPSHOT_DIR "/qr-scanner.png");
    ASSERT_TRUE(ui::snapshot(window(), path));
    // The whole window: the camera's plain grey shows as it is inside the square and
    // darkened by half around it, and the green line runs in the square.
    const QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture.size(), QSize(375, 667));
    const ui::Rect square = scanner->scanRect();
    // Points are given in the scan view's coordinates and converted to window pixels, which match
    // the 375 × 667 picture.
    auto at = [&](double x, double y) {
        const ui::Point p = scanner->scanView()->convertPoint({x, y}, nullptr);
        return picture.pixelColor(int(p.x), int(p.y));
    };
    // A colour passes if each channel is within 3 of the level.
    auto grey = [](const QColor& c, int level) {
        return std::abs(c.red() - level) <= 3 && std::abs(c.green() - level) <= 3 && std::abs(c.blue() - level) <= 3;
    };
    const QColor inside = at(square.x + square.width / 2, square.y + square.height / 2);
    EXPECT_TRUE(grey(inside, 200)) << inside.name().toStdString();
    const QColor below = at(square.x + square.width / 2, square.maxY() + 20);
    EXPECT_TRUE(grey(below, 100)) << below.name().toStdString();
    // Halfway between the window's left edge and the square lies to the side of the square.
    const QColor beside = at(square.x / 2, square.y + square.height / 2);
    EXPECT_TRUE(grey(beside, 100)) << beside.name().toStdString();
    EXPECT_DOUBLE_EQ(uitest::shownInPicture(picture, scanner->scanLayer()), 1);
}

}  // namespace
}  // namespace chattest

namespace chattest {
namespace {

TEST_F(QRScanTest, LeavingByTheBackButtonTakesItsAlertAlong)
{
    // A denied camera puts up its alert as soon as the scanner opens.
    pf::CaptureDevice::shared().configure(QJsonObject{{"available", true}, {"authorization", "denied"}});
    auto scanner = openScanner();
    ASSERT_EQ(alertMessage(), "访问受限");
    // Popping the scanner must also remove that alert and leave the root on top.
    nav->popViewControllerAnimated(false);
    uitest::settle();
    EXPECT_FALSE(ui::AlertBase::topAlert());
    EXPECT_EQ(nav->topViewController(), root);
}

}  // namespace
}  // namespace chattest
