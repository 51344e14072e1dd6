// The app. Options for running without a display:
//   --snapshot-dir DIR   write DIR/farmlink-window.png of the window before quitting
//   --quit-after SEC     quit SEC seconds after launch

#include "app/AppDelegate.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/WebEngineModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The delegate, plus the timed picture and exit of a run without a display.
class RunDelegate : public AppDelegate {
public:
    RunDelegate(QString snapshotDir, double quitAfter) : snapshotDir_(std::move(snapshotDir)), quitAfter_(quitAfter) { }

    bool didFinishLaunching(ui::Application* app, const QVariantMap& options) override
    {
        const bool ok = AppDelegate::didFinishLaunching(app, options);
        if (quitAfter_ >= 0)
            QTimer::singleShot(int(quitAfter_ * 1000), [this] { finish(); });
        return ok;
    }

private:
    void finish()
    {
        if (!snapshotDir_.isEmpty() && window()) {
            QDir().mkpath(snapshotDir_);
            const QString path = QDir(snapshotDir_).filePath(QStringLiteral("farmlink-window.png"));
            if (ui::snapshot(window(), path))
                std::printf("farmlink: window picture written to %s\n", qPrintable(path));
            else
                std::fprintf(stderr, "farmlink: cannot write %s\n", qPrintable(path));
        }
        QCoreApplication::quit();
    }

    QString snapshotDir_;
    double quitAfter_;
};

}  // namespace

int main(int argc, char** argv)
{
    QString snapshotDir;
    double quitAfter = -1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--snapshot-dir") == 0)
            snapshotDir = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--quit-after") == 0)
            quitAfter = std::atof(argv[++i]);
    }
    if (!snapshotDir.isEmpty() && quitAfter < 0)
        quitAfter = 3;
#ifdef FARMLINK_WEB_ENGINE
    // Public service pages call the app through this scheme; it is registered as the
    // engine loads, before any page exists.
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
#endif
    // The window's title.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Farmlink"));
    return ui::Application::main(argc, argv, std::make_shared<RunDelegate>(snapshotDir, quitAfter));
}
