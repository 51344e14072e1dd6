// The code scanner under the run command: the sandbox program started as scripts/run
// starts it writes the settings and the camera frame, and the scanner reads the frame's
// code from the camera.

#include "features/chat/QRCodeResultViewController.h"
#include "features/chat/QRScanViewController.h"
#include "platform/foundation/Config.h"
#include "platform/media/CaptureDevice.h"
#include "platform/ui/NavigationController.h"
#include "tests/support/ui/ScreenTest.h"
#include "tools/sandbox/CodePictures.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class RunScannerTest : public uitest::ScreenTest {
protected:
    void TearDown() override
    {
        uitest::ScreenTest::TearDown();
        if (sandbox_.state() != QProcess::NotRunning) {
            sandbox_.terminate();
            sandbox_.waitForFinished();
        }
        // Back to the settings every other test starts from: no stand-in device.
        if (hadConfig_)
            qputenv("FARMLINK_CONFIG", previousConfig_);
        else
            qunsetenv("FARMLINK_CONFIG");
        pf::Config::shared().reload();
        pf::Config::shared().setDevice(QJsonObject());
        pf::CaptureDevice::shared().configure(QJsonObject());
    }

    // The sandbox with scripts/run's arguments; its settings file, once written, is the
    // process's (FARMLINK_CONFIG) as it is the app's under scripts/run.
    void startAsTheRunCommandDoes()
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("FARMLINK_SOURCE_DIR"));
        ASSERT_TRUE(run_.isValid());
        const QDir source(qEnvironmentVariable("FARMLINK_SOURCE_DIR"));
        settings_ = run_.filePath("farmlink.json");
        sandbox_.setProgram(QStringLiteral(FARMLINK_SANDBOX_PROGRAM));
        sandbox_.setArguments({"--config", source.filePath("config/farmlink.json"), "--free-ports", "--write-config",
                               settings_, "--album", run_.filePath("album"), "--state",
                               run_.filePath("sandbox-accounts.json"), "--log", run_.filePath("sandbox.log")});
        sandbox_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sandbox_.start();
        ASSERT_TRUE(sandbox_.waitForStarted());
        ASSERT_TRUE(
            uitest::waitFor([&] { return QFileInfo::exists(settings_) || sandbox_.state() == QProcess::NotRunning; }));
        ASSERT_TRUE(QFileInfo::exists(settings_)) << "the sandbox wrote no settings file";
        qputenv("FARMLINK_CONFIG", settings_.toUtf8());
        pf::Config::shared().reload();
        pf::CaptureDevice::shared().reload();
    }

    QTemporaryDir run_;
    QString settings_;
    QProcess sandbox_;
    const bool hadConfig_ = qEnvironmentVariableIsSet("FARMLINK_CONFIG");
    const QByteArray previousConfig_ = qgetenv("FARMLINK_CONFIG");
};

TEST_F(RunScannerTest, TheRunCommandsCameraFrameIsRead)
{
    startAsTheRunCommandDoes();
    if (HasFatalFailure())
        return;
    const QJsonArray frames = pf::Config::shared().device().value("camera").toObject().value("frames").toArray();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(QFileInfo(frames.at(0).toString()).fileName(), "camera-frame.png");

    auto scanner = std::make_shared<QRScanViewController>();
    auto nav = showInNavigation(std::make_shared<ui::ViewController>());
    nav->pushViewController(scanner, false);
    uitest::settle();
    // The screen reads frames on its own timer too; this one need not wait for it.
    scanner->captureFrame();
    ASSERT_TRUE(uitest::waitFor([&] { return scanner->isQRCodeCaptured(); }))
        << "the camera frame's code lies outside the scanner's square";
    uitest::settle();
    auto page = std::dynamic_pointer_cast<QRCodeResultViewController>(nav->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->string(),
              sandbox::profileAddress(pf::Config::shared().host(pf::Config::kCompanyPage), QStringLiteral("10000003")));
}

}  // namespace
