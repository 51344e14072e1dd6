/*
 * Implements the shared logger. log() sends each line to the console (the sink if one is set, else
 * standard error) and to the file. Every file action runs as a task on queue_, so appends, open
 * and close, reset and reads keep their call order. setLoging changes the atomic flag at once and
 * queues the open or close. append checks file_ when it runs and counts bytes in fileSize_ against
 * kMaxLogFileBytes. getExistingLog and flush use sync to wait for everything queued before them.
 */
#include "messaging/client/log/ZVLogger.h"

#include "messaging/client/core/ZVCore.h"
#include "messaging/client/log/ZVGzip.h"
#include "messaging/core/api/EntryPoints.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"

#include <QDir>
#include <QFile>

#include <cstdio>

ZVLogger& ZVLogger::sharedLogger()
{
    // Allocated once and never deleted, so the destructor never runs for the shared logger.
    static ZVLogger* logger = new ZVLogger(pf::AppHome::cachesPath() + "/Zuvonet");
    return *logger;
}

ZVLogger::ZVLogger(const QString& folder)
    : folder_(folder),
      logFilePath_(folder + "/zv.log"),
      stackLogFilePath_(folder + "/zvprotocol.log"),
      isDebugEnv_(isDebugProfile())
{
    // Also sets the core's log level to 0 and queues a closeFile, which does nothing because no
    // file is open yet.
    setLoging(false);
}

ZVLogger::~ZVLogger()
{
    // sync waits until every queued append and this close have run, so no task touches the object
    // after it is destroyed.
    queue_.sync([this] { closeFile(); });
}

void ZVLogger::log(const QString& text, quint64 level, bool save)
{
    if ((save || saveAllLog_.load()) && loging_.load())
        writeFile(QStringLiteral("%1 %2\n").arg(getTime(), text));
    if (level >= consoleLogLevel_.load()) {
        const QString line = QStringLiteral("[Zuvonet]%1").arg(text);
        // The shared_ptr is copied under the lock and called after the lock is released. A
        // concurrent setConsoleSink can then swap the sink while the old one runs, and a sink that
        // logs does not take the non-recursive mutex twice.
        std::shared_ptr<std::function<void(const QString&)>> sink;
        {
            std::lock_guard lock(sinkMutex_);
            sink = sink_;
        }
        if (sink)
            (*sink)(line);
        else
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
}

void ZVLogger::setLoging(bool on)
{
    ZVCore::shared().SetLogLevel(on ? 1 : 0);
    // The flag changes now, so lines logged after this call queue behind the switch.
    loging_.store(on);
    queue_.async([this, on] {
        if (on)
            openFile();
        else
            closeFile();
    });
}

void ZVLogger::applyPublicLogLevel(int publicLevel)
{
    // Higher public levels show more: 3 sets the threshold to 4, so information, warnings, errors
    // and fatal lines reach the console; 1 lets only errors and fatal lines through.
    switch (publicLevel) {
    case 1:
        setConsoleLogLevel(6);
        break;
    case 2:
        setConsoleLogLevel(5);
        break;
    case 3:
        setConsoleLogLevel(4);
        break;
    default:
        break;
    }
}

void ZVLogger::writeFile(const QString& text)
{
    // The UTF-8 conversion happens on the caller's thread; the task owns its copy of the bytes.
    queue_.async([this, bytes = text.toUtf8()] { append(bytes); });
}

QByteArray ZVLogger::getExistingLog()
{
    QByteArray payload;
    // Runs after every append queued before this call. A missing file adds only its heading.
    queue_.sync([&] {
        payload += "[SDK LOG]\n";
        QFile log(logFilePath_);
        if (log.open(QIODevice::ReadOnly))
            payload += log.readAll();
        payload += "\n\n[STACK LOG]\n";
        QFile stack(stackLogFilePath_);
        if (stack.open(QIODevice::ReadOnly))
            payload += stack.readAll();
    });
    return ZVGzip::gzipped(payload);
}

void ZVLogger::resetLogFile()
{
    // The handle is closed before the file is removed, so no write goes to the unlinked file.
    queue_.async([this] {
        closeFile();
        QFile::remove(logFilePath_);
        QDir().mkpath(folder_);
        QFile empty(logFilePath_);
        if (empty.open(QIODevice::WriteOnly))
            empty.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QFile stack(stackLogFilePath_);
        if (stack.open(QIODevice::WriteOnly | QIODevice::Truncate))
            stack.write("\n");
        // The count restarts from the empty file, and clearing fullNoted_ lets a later overflow
        // write its marker again.
        fileSize_ = 0;
        fullNoted_ = false;
    });
}

void ZVLogger::flush()
{
    queue_.sync([] {});
}

void ZVLogger::openFile()
{
    // An open file keeps its handle and its running size.
    if (file_)
        return;
    QDir().mkpath(folder_);
    auto f = std::make_unique<QFile>(logFilePath_);
    if (!f->open(QIODevice::ReadWrite | QIODevice::Append))
        return;  // file logging stays on without a file: appends do nothing
    f->setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Counting starts from the existing content: a file reopened at 3 MiB leaves 1 MiB before the
    // cap.
    fileSize_ = f->size();
    fullNoted_ = false;
    file_ = std::move(f);
}

void ZVLogger::closeFile()
{
    if (file_)
        file_->close();
    file_.reset();
}

void ZVLogger::append(const QByteArray& bytes)
{
    // Read when the append runs: an append queued behind "off" writes nothing.
    if (!file_)
        return;
    // With fileSize_ at 4,194,300, a 100-byte line passes 4,194,304 and is dropped. The marker is
    // written only once, even though it also runs past the cap.
    if (fileSize_ + bytes.size() > kMaxLogFileBytes) {
        if (!fullNoted_) {
            fullNoted_ = true;
            const QByteArray note = getTime().toUtf8() + " log file full, later lines dropped\n";
            fileSize_ += file_->write(note);
            file_->flush();
        }
        return;
    }
    const qint64 n = file_->write(bytes);
    // Only a positive count is added, so a failed write (-1) does not lower the size.
    if (n > 0)
        fileSize_ += n;
    file_->flush();
}

QString ZVLogger::getTime()
{
    return pf::Clock::shared().currentDateTime().toLocalTime().toString(QStringLiteral("MM-dd HH:mm:ss.zzz"));
}

QString ZVLogger::getAppChannel() { return QStringLiteral("AppStore"); }

bool ZVLogger::isDebugProfile()
{
    const QString channel = getAppChannel();
    // getAppChannel returns "AppStore", so this is false and isDebugEnv_ is false.
    return channel == QLatin1String("Simulator") || channel == QLatin1String("Dev");
}

QString ZVLogger::mask(const QString& secret)
{
    return QString::fromStdString(Zuvonet::MaskSecret(secret.toStdString()));
}

void ZVLogger::setConsoleSink(std::function<void(const QString&)> sink)
{
    std::lock_guard lock(sinkMutex_);
    sink_ = sink ? std::make_shared<std::function<void(const QString&)>>(std::move(sink)) : nullptr;
}
