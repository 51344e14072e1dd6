// farmlink-sandbox: serves the app's services on 127.0.0.1 from fixture files.
//
//   farmlink-sandbox [--config FILE] [--data DIR] [--state FILE] [--log FILE]
//                    [--free-ports] [--write-config FILE]
//
// The ports are those of the settings file's hosts (FARMLINK_CONFIG or the found
// config/farmlink.json); --free-ports takes free ones instead. --write-config writes a
// copy of the settings file whose hosts name the running servers (for the app's
// FARMLINK_CONFIG) once they listen. SMS codes are printed to the log. Stops on
// SIGINT or SIGTERM.

#include "platform/foundation/Config.h"
#include "tools/sandbox/Sandbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QUrl>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString configPath, dataDir = QString::fromUtf8(FARMLINK_SANDBOX_DATA), statePath, logPath, writeConfig;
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

    const int mainPort = freePorts ? 0 : portOf(config.mainApiHost());
    const int pricePort = freePorts ? 0 : portOf(config.priceHost());
    const int uploadPort = freePorts ? 0 : portOf(config.uploadHost());
    const int navigationPort = freePorts ? 0 : portOf(config.navigationHost());
    if (mainPort < 0 || pricePort < 0 || uploadPort < 0 || navigationPort < 0) {
        std::fprintf(stderr, "farmlink-sandbox: the settings' hosts need explicit ports (or use --free-ports)\n");
        return 1;
    }
    QString error;
    if (!box.start(mainPort, pricePort, uploadPort, navigationPort, &error)) {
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
        root[QLatin1String("hosts")] = hosts;
        QJsonObject keys = root.value(QLatin1String("keys")).toObject();
        keys[QLatin1String(pf::Config::kAlmanacPage)] = box.baseUrl(sandbox::Host::MainApi) + QStringLiteral("almanac.html");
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
