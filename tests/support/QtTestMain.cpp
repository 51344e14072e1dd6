#include "tests/support/QtTestMain.h"

#include "platform/foundation/Config.h"
#include "tests/support/CrashReport.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace farmlink::test {

namespace {
std::vector<std::function<void()>>& beforeHooks()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}
std::string& homePath()
{
    static std::string p;
    return p;
}
}  // namespace

BeforeApplication::BeforeApplication(std::function<void()> fn) { beforeHooks().push_back(std::move(fn)); }

const char* testHomePath() { return homePath().c_str(); }

}  // namespace farmlink::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    farmlink::test::installCrashReport();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // A fresh app home per test process, removed at exit.
    QTemporaryDir home(QDir::tempPath() + "/farmlink-test-XXXXXX");
    if (!home.isValid())
        qFatal("cannot create a temporary FARMLINK_HOME");
    qputenv("FARMLINK_HOME", home.path().toUtf8());
    farmlink::test::homePath() = home.path().toStdString();
    // No sound device of the machine either: an empty ALSA configuration has none, so
    // voice goes through the file back end unless a test gives a device.
    {
        QFile none(home.path() + "/asound.conf");
        if (!none.open(QIODevice::WriteOnly))
            qFatal("cannot write an empty ALSA configuration");
        qputenv("ALSA_CONFIG_PATH", none.fileName().toUtf8());
    }

    for (auto& hook : farmlink::test::beforeHooks())
        hook();

    int rc;
    {
        QApplication app(argc, argv);
        // No stand-in device from the settings file: no permission, no position, no
        // camera, unless a test gives them.
        pf::Config::shared().setDevice(QJsonObject());
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
