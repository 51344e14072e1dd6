#pragma once
// The client layer's one logger. A line goes to the console ("[Zuvonet]" + text, on
// standard error) when its level reaches the console threshold, and to "zv.log" in the
// engine's cache folder when file logging is on and the line is to be saved.
//
// Levels: 2 trace, 4 information, 5 warnings, 6 errors, 7 fatal misuse.
//
// Everything that touches the file (appends, switching file logging, reset) runs on
// the logger queue in call order. The file is bounded (kMaxLogFileBytes); lines past
// the bound are dropped, after one marker line, until the next reset.
//
// The file is uploaded for diagnostics: callers never log a token, password or message
// body in clear; use ZVLogger::mask() (or give a length).

#include "platform/foundation/SerialQueue.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QFile;

class ZVLogger {
public:
    static constexpr qint64 kMaxLogFileBytes = 4 * 1024 * 1024;

    // The process-wide logger over <app home>/Library/Caches/Zuvonet.
    static ZVLogger& sharedLogger();
    // A logger over `folder` (tests); file logging off.
    explicit ZVLogger(const QString& folder);
    ~ZVLogger();

    void log(const QString& text, quint64 level, bool save);
    // A line of this level would go somewhere: a caller on a hot path builds its text
    // only then.
    bool wants(quint64 level, bool save) const
    {
        return ((save || saveAllLog_.load()) && loging_.load()) || level >= consoleLogLevel_.load();
    }

    void startLog() { setLoging(true); }
    void stopLog() { setLoging(false); }
    // Also switches the core's protocol log (level 1 on, 0 off).
    void setLoging(bool on);
    bool loging() const { return loging_.load(); }

    bool isDebugEnv() const { return isDebugEnv_; }
    bool saveAllLog() const { return saveAllLog_.load(); }
    void setSaveAllLog(bool all) { saveAllLog_.store(all); }
    quint64 consoleLogLevel() const { return consoleLogLevel_.load(); }
    void setConsoleLogLevel(quint64 level) { consoleLogLevel_.store(level); }
    // The facade's public level: 1 sets the threshold to 6, 2 to 5, 3 to 4; others
    // leave it.
    void applyPublicLogLevel(int publicLevel);

    QString logFilePath() const { return logFilePath_; }
    QString stackLogFilePath() const { return stackLogFilePath_; }

    // Queues one append of `text` (UTF-8) to the open file.
    void writeFile(const QString& text);
    // "[SDK LOG]\n" + zv.log + "\n\n[STACK LOG]\n" + zvprotocol.log, gzipped; read after
    // every append queued before the call.
    QByteArray getExistingLog();
    // Empties zv.log and leaves one newline in the protocol log (queued in order).
    void resetLogFile();
    // Waits until every queued file operation ran.
    void flush();

    // "MM-dd HH:mm:ss.SSS", local time of pf::Clock.
    static QString getTime();
    // There is no provisioning profile on this platform: "AppStore".
    static QString getAppChannel();
    static bool isDebugProfile();

    // A short non-reversible stand-in for a secret in log lines.
    static QString mask(const QString& secret);

    // Where console lines go (tests); null restores standard error.
    void setConsoleSink(std::function<void(const QString&)> sink);

private:
    void openFile();                       // on the queue
    void closeFile();                      // on the queue
    void append(const QByteArray& bytes);  // on the queue

    QString folder_;
    QString logFilePath_;
    QString stackLogFilePath_;
    std::atomic<bool> loging_{false};
    bool isDebugEnv_ = false;
    std::atomic<bool> saveAllLog_{false};
    std::atomic<quint64> consoleLogLevel_{5};
    std::shared_ptr<std::function<void(const QString&)>> sink_;
    std::mutex sinkMutex_;

    // Owned by the queue's tasks.
    std::unique_ptr<QFile> file_;
    qint64 fileSize_ = 0;
    bool fullNoted_ = false;
    pf::SerialQueue queue_{"cn.zuvonet.loggerQueue"};
};

// The client's files log through this one call: a line to the shared logger, kept out
// of zv.log unless `save` asks for it (or every line is saved).
inline void zvLog(const QString& text, quint64 level, bool save = false)
{
    ZVLogger::sharedLogger().log(text, level, save);
}
