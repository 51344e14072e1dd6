// farmlink-sandbox: serves the app's services on 127.0.0.1 from fixture files.
//
//   farmlink-sandbox [--config FILE] [--data DIR] [--state FILE] [--log FILE]
//                    [--free-ports] [--write-config FILE] [--album DIR]
//
// The ports are those of the settings file's hosts (FARMLINK_CONFIG or the found
// config/farmlink.json); --free-ports takes free ones instead, first those of the state
// file's last start where they are free. --write-config writes a
// copy of the settings file whose hosts name the running servers (for the app's
// FARMLINK_CONFIG) once they listen. SMS codes are printed to the log. Stops on
// SIGINT or SIGTERM. --album writes pictures holding codes (a profile page's, a plain
// text's) into DIR, for the run command to put into the app's album. A --state file (or
// its uploads' owners file) it cannot read (empty, cut short, not JSON, or JSON of
// another shape than it writes) stops it at once
// with exit code 1, naming the file, which is left as it is.

#include "platform/foundation/Config.h"
#include "tools/sandbox/CodePictures.h"
#include "tools/sandbox/Sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QUrl>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <unistd.h>

#ifndef FARMLINK_SANDBOX_DATA
#define FARMLINK_SANDBOX_DATA "tools/sandbox/data"
#endif

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

int portOf(const QString& base)
{
    const QUrl url(base);
    return url.port(-1);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString configPath, dataDir = QString::fromUtf8(FARMLINK_SANDBOX_DATA), statePath, logPath, writeConfig, albumDir;
    bool freePorts = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "farmlink-sandbox: %s needs a value\n", qPrintable(a));
                std::exit(2);
            }
            return args[++i];
        };
        if (a == QLatin1String("--config"))
            configPath = value();
        else if (a == QLatin1String("--data"))
            dataDir = value();
        else if (a == QLatin1String("--state"))
            statePath = value();
        else if (a == QLatin1String("--log"))
            logPath = value();
        else if (a == QLatin1String("--write-config"))
            writeConfig = value();
        else if (a == QLatin1String("--album"))
            albumDir = value();
        else if (a == QLatin1String("--free-ports"))
            freePorts = true;
        else {
            std::fprintf(stderr, "farmlink-sandbox: unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    if (configPath.isEmpty())
        configPath = pf::Config::locateConfigFile();
    const pf::Config config(configPath);

    std::mutex logMutex;
    QFile logFile(logPath);
    if (!logPath.isEmpty() && !logFile.open(QIODevice::Append | QIODevice::Text)) {
        std::fprintf(stderr, "farmlink-sandbox: cannot open %s\n", qPrintable(logPath));
        return 1;
    }
    sandbox::Sandbox box(dataDir, statePath);
    box.setLogger([&](const QString& line) {
        std::lock_guard lock(logMutex);
        const QByteArray text = line.toUtf8() + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
        if (logFile.isOpen()) {
            logFile.write(text);
            logFile.flush();
        }
    });
    if (const QString refused = box.stateError(); !refused.isEmpty()) {
        // Said on the terminal and in the log, where a person looks for why it stopped.
        const QByteArray text = "farmlink-sandbox: " + refused.toUtf8() + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        if (logFile.isOpen()) {
            logFile.write(text);
            logFile.flush();
        }
        return 1;
    }

    const int mainPort = freePorts ? 0 : portOf(config.mainApiHost());
    const int pricePort = freePorts ? 0 : portOf(config.priceHost());
    const int uploadPort = freePorts ? 0 : portOf(config.uploadHost());
    const int navigationPort = freePorts ? 0 : portOf(config.navigationHost());
    if (mainPort < 0 || pricePort < 0 || uploadPort < 0 || navigationPort < 0) {
        std::fprintf(stderr, "farmlink-sandbox: the settings' hosts need explicit ports (or use --free-ports)\n");
        return 1;
    }
    QString error;
    // Free ports are first those of the last start: the addresses it handed out (pictures
    // the app keeps, a portrait) stay valid. Any of them taken: new free ones.
    const std::array<int, 4> previous = box.previousPorts();
    const bool again = freePorts && std::all_of(previous.begin(), previous.end(), [](int p) { return p > 0; }) &&
                       box.start(previous[0], previous[1], previous[2], previous[3]);
    if (!again && !box.start(mainPort, pricePort, uploadPort, navigationPort, &error)) {
        std::fprintf(stderr, "farmlink-sandbox: %s\n", qPrintable(error));
        return 1;
    }
    // Through the logger, so the log file names the ports too.
    const QString banner = QStringLiteral("farmlink-sandbox: data %1\n  main API %2\n  price    %3\n  upload   %4\n"
                                          "  navi/log %5\n  messaging 127.0.0.1:%6")
                               .arg(dataDir, box.baseUrl(sandbox::Host::MainApi), box.baseUrl(sandbox::Host::Price),
                                    box.baseUrl(sandbox::Host::Upload), box.baseUrl(sandbox::Host::Navigation))
                               .arg(box.messagingPort());
    box.log(banner);

    // Before the settings file: the run command waits for that one only.
    if (!albumDir.isEmpty() && !sandbox::writeAlbumPictures(albumDir, box.baseUrl(sandbox::Host::MainApi)))
        std::fprintf(stderr, "farmlink-sandbox: cannot write the album pictures into %s\n", qPrintable(albumDir));

    if (!writeConfig.isEmpty()) {
        QJsonObject root;
        QFile in(configPath);
        if (in.open(QIODevice::ReadOnly))
            root = QJsonDocument::fromJson(in.readAll()).object();
        QJsonObject hosts = root.value(QLatin1String("hosts")).toObject();
        hosts[QLatin1String(pf::Config::kMainApi)] = box.baseUrl(sandbox::Host::MainApi);
        hosts[QLatin1String(pf::Config::kPrice)] = box.baseUrl(sandbox::Host::Price);
        hosts[QLatin1String(pf::Config::kUpload)] = box.baseUrl(sandbox::Host::Upload);
        // The main API server also answers the variety finder, the store lookup and
        // the almanac page.
        hosts[QLatin1String(pf::Config::kSeeds)] = box.baseUrl(sandbox::Host::MainApi);
        hosts[QLatin1String(pf::Config::kAppStore)] = box.baseUrl(sandbox::Host::MainApi);
        hosts[QLatin1String(pf::Config::kNavigation)] = box.baseUrl(sandbox::Host::Navigation);
        hosts[QLatin1String(pf::Config::kLogFeedback)] = box.baseUrl(sandbox::Host::Navigation);
        // The profile pages that users' codes name.
        hosts[QLatin1String(pf::Config::kCompanyPage)] = box.baseUrl(sandbox::Host::MainApi);
        root[QLatin1String("hosts")] = hosts;
        // The phone's contacts from the sandbox's card file; the camera shows a field with
        // a code in its middle (inside the scanner's square).
        QJsonObject device = root.value(QLatin1String("device")).toObject();
        QJsonObject contacts = device.value(QLatin1String("contacts")).toObject();
        const QString vcf = contacts.value(QLatin1String("file")).toString();
        if (vcf.isEmpty() || QFileInfo(vcf).isRelative())
            contacts[QLatin1String("file")] =
                QDir(dataDir).absoluteFilePath(vcf.isEmpty() ? QStringLiteral("contacts.vcf") : vcf);
        device[QLatin1String("contacts")] = contacts;
        const QString frame = QFileInfo(writeConfig).dir().absoluteFilePath(QStringLiteral("camera-frame.png"));
        if (sandbox::writeCameraFrame(frame, box.baseUrl(sandbox::Host::MainApi))) {
            QJsonObject camera = device.value(QLatin1String("camera")).toObject();
            camera[QLatin1String("frames")] = QJsonArray{frame};
            device[QLatin1String("camera")] = camera;
        }
        root[QLatin1String("device")] = device;
        QJsonObject keys = root.value(QLatin1String("keys")).toObject();
        keys[QLatin1String(pf::Config::kAlmanacPage)] =
            box.baseUrl(sandbox::Host::MainApi) + QStringLiteral("almanac.html");
        root[QLatin1String("keys")] = keys;
        QSaveFile out(writeConfig);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(root).toJson()) < 0 || !out.commit()) {
            std::fprintf(stderr, "farmlink-sandbox: cannot write %s\n", qPrintable(writeConfig));
            return 1;
        }
    }

    if (::pipe(signalPipe) != 0)
        return 1;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    const int rc = app.exec();
    box.stop();
    std::printf("farmlink-sandbox: stopped\n");
    return rc;
}
