// The engine logger and its gzip payload.
#include "messaging/client/log/ZVGzip.h"
#include "messaging/client/log/ZVLogger.h"
#include "tests/messaging/client/FakeCore.h"
#include "tests/messaging/client/TestFiles.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Each case gets a fresh temporary folder, a fake core installed as the shared core, and a logger
// writing into that folder whose console lines are collected in console instead of printed.
class LoggerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::unique_ptr<ZVLogger> logger;
    QStringList console;

    void SetUp() override
    {
        // The core is installed before the logger is built, and TearDown destroys the logger
        // before clearing it, so the shared core exists for the logger's whole life.
        ZVCore::setShared(core);
        logger = std::make_unique<ZVLogger>(dir.path());
        logger->setConsoleSink([this](const QString& line) { console << line; });
    }
    void TearDown() override
    {
        logger.reset();
        ZVCore::setShared(nullptr);
    }
    // Flushes first so every line queued so far is on the disk before the file is read back.
    QByteArray logFile()
    {
        logger->flush();
        return readFile(logger->logFilePath());
    }
};

TEST_F(LoggerTest, FileAndConsoleByFlagsAndThreshold)
{
    struct Row {
        bool fileLogging, saveAll, save;
        quint64 level, threshold;
        bool inFile, onConsole;
    };
    // A line reaches the file only when file logging is on and either the line asks to be saved or
    // save-all is set. It reaches the console when its level is at or above the threshold,
    // whatever the flags. For example, level 7 against threshold 5 goes to the console, and level
    // 4 against threshold 5 does not.
    const Row rows[] = {
        {true, false, true, 2, 5, true, false},
        {true, false, false, 7, 5, false, true},  // unsaved line never reaches the file
        {true, true, false, 2, 5, true, false},   // save-all takes every line
        {false, true, true, 6, 5, false, true},   // file logging off
        {true, false, true, 4, 5, true, false},   // the level only decides the console
        {true, false, true, 4, 4, true, true},
        {true, false, true, 5, 5, true, true},
        {true, false, false, 4, 5, false, false},  // goes nowhere
    };
    int i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(i);
        logger->setLoging(r.fileLogging);
        logger->setSaveAllLog(r.saveAll);
        logger->setConsoleLogLevel(r.threshold);
        console.clear();
        const QString text = QStringLiteral("line %1").arg(i++);
        logger->log(text, r.level, r.save);
        EXPECT_EQ(logFile().contains(text.toUtf8() + "\n"), r.inFile);
        EXPECT_EQ(console, r.onConsole ? QStringList{"[Zuvonet]" + text} : QStringList{});
        // wants() must be true exactly when the line would land in at least one place, so a caller
        // can skip building a line nothing keeps.
        EXPECT_EQ(logger->wants(r.level, r.save), r.inFile || r.onConsole) << "what a caller asks first";
    }
}

TEST_F(LoggerTest, PublicLevelSetsTheConsoleThreshold)
{
    // Public levels 1, 2 and 3 map to console thresholds 6, 5 and 4. Both 0 and 4, outside that
    // range, fall back to threshold 4.
    const std::pair<int, quint64> rows[] = {{1, 6}, {2, 5}, {3, 4}, {0, 4}, {4, 4}};
    for (auto [publicLevel, threshold] : rows) {
        logger->applyPublicLogLevel(publicLevel);
        EXPECT_EQ(logger->consoleLogLevel(), threshold) << publicLevel;
    }
}

TEST_F(LoggerTest, FileLoggingSwitchesTheProtocolLogAndRunsInCallOrder)
{
    // Starting and stopping the log also sets the core's protocol log level: 1 when on and 0 when
    // off. Clearing the core's log first leaves only this case's three calls to compare.
    core->clearLog();
    logger->startLog();
    logger->log("kept", 2, true);
    // The stop is queued behind the line before it, so "kept" is already in the file when logging
    // stops.
    logger->stopLog();  // queued behind the append: the line is in
    // Logged while logging is stopped, so this line is dropped rather than held for the next
    // start.
    logger->log("lost while off", 2, true);
    logger->startLog();
    const QByteArray file = logFile();
    EXPECT_TRUE(file.endsWith(" kept\n")) << file.constData();
    EXPECT_FALSE(file.contains("lost"));
    std::vector<std::string> levels;
    for (const auto& c : core->callsTo("SetLogLevel"))
        levels.push_back(c.args[0]);
    EXPECT_EQ(levels, (std::vector<std::string>{"1", "0", "1"}));

    // A reset queued between two lines drops exactly the first.
    logger->log("before reset", 2, true);
    // The reset is queued in order with the lines, so it drops the line logged before it and keeps
    // the one logged after startLog.
    logger->resetLogFile();
    logger->startLog();
    logger->log("after reset", 2, true);
    EXPECT_TRUE(logFile().endsWith(" after reset\n"));
    EXPECT_FALSE(logFile().contains("before reset"));
}

TEST_F(LoggerTest, LinesFromTwoThreadsStayWholeAndInOrder)
{
    logger->startLog();
    const QString filler(200, QLatin1Char('x'));
    // Each thread writes 300 lines of the form "who n filler". The 200-character filler makes each
    // line long enough that a write interleaved between threads would show as a broken line.
    auto writer = [&](const char* who) {
        for (int n = 0; n < 300; ++n)
            logger->log(QStringLiteral("%1 %2 %3").arg(who).arg(n).arg(filler), 2, true);
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();
    const QList<QByteArray> lines = logFile().split('\n');
    int nextA = 0, nextB = 0;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.split(' ');
        // The logger prefixes a date and a time, neither containing a space, so a whole line
        // splits into exactly five fields. A line torn by the other thread fails this count or the
        // filler length.
        ASSERT_EQ(parts.size(), 5) << line.constData();  // date, time, who, n, filler
        ASSERT_EQ(parts[4].size(), 200);
        // Counters rise by one per writer, so lines from one thread must keep their order even
        // though the two threads interleave.
        int& next = parts[2] == "A" ? nextA : nextB;
        EXPECT_EQ(parts[3].toInt(), next++);
    }
    EXPECT_EQ(nextA, 300);
    EXPECT_EQ(nextB, 300);
}

TEST_F(LoggerTest, FileIsBounded)
{
    logger->startLog();
    const QString line(1023, QLatin1Char('y'));
    // Each line is over a thousand bytes once its prefix is added, so kMaxLogFileBytes/1000 + 200
    // lines overshoot the cap by at least 200 lines' worth.
    const int lines = int(ZVLogger::kMaxLogFileBytes / 1000) + 200;
    for (int n = 0; n < lines; ++n)
        logger->log(line, 2, true);
    const QByteArray file = logFile();
    // The file may pass the cap only by the closing notice, and that notice must be its last line.
    // Later lines are dropped, not written over earlier ones.
    EXPECT_LE(file.size(), ZVLogger::kMaxLogFileBytes + 100);
    EXPECT_TRUE(file.endsWith("log file full, later lines dropped\n"));

    // A reset empties a full file, so writing can resume after the next start.
    logger->resetLogFile();
    logger->startLog();
    logger->log("fresh", 2, true);
    EXPECT_TRUE(logFile().endsWith(" fresh\n"));
}

TEST_F(LoggerTest, ResetAndPayload)
{
    // Both files empty: the payload is the gzip form of the two markers.
    auto empty = ZVGzip::gunzippedData(logger->getExistingLog());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "[SDK LOG]\n\n\n[STACK LOG]\n");

    logger->startLog();
    logger->log("engine line", 2, true);
    {
        // Written directly so the payload can be checked for the stack file's contents.
        QFile stack(logger->stackLogFilePath());
        ASSERT_TRUE(stack.open(QIODevice::WriteOnly));
        stack.write("stack line\n");
    }
    auto payload = ZVGzip::gunzippedData(logger->getExistingLog());
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->startsWith("[SDK LOG]\n"));
    EXPECT_TRUE(payload->contains(" engine line\n\n\n[STACK LOG]\nstack line\n"));

    logger->resetLogFile();
    logger->flush();
    // After a reset, the log file is empty and the stack file holds a single newline.
    EXPECT_EQ(readFile(logger->logFilePath()), QByteArray());
    EXPECT_EQ(readFile(logger->stackLogFilePath()), "\n");
}

TEST_F(LoggerTest, MaskedSecretsDoNotShowTheSecret)
{
    const QString token = "T0k3n+/secret==";
    const QString masked = ZVLogger::mask(token);
    // A masked value must hold no part of the secret and must be the same for the same input. It
    // must also differ between different inputs.
    EXPECT_FALSE(masked.contains("secret"));
    EXPECT_EQ(masked, ZVLogger::mask(token)) << "stable, so lines can be matched";
    EXPECT_NE(masked, ZVLogger::mask("other"));
}

TEST(GzipTest, MarksRoundTripAndDamagedInput)
{
    // Only a buffer that starts with both gzip header bytes counts as gzipped. One byte, a wrong
    // second byte, or an empty buffer does not.
    const std::pair<QByteArray, bool> marks[] = {
        {QByteArray("\x1f", 1), false},
        {QByteArray("\x1f\x8c", 2), false},
        {QByteArray("\x1f\x8b", 2), true},
        {QByteArray(), false},
    };
    for (const auto& [bytes, gz] : marks)
        EXPECT_EQ(ZVGzip::isGzippedData(bytes), gz) << bytes.toHex().constData();

    // The numbers 0 to 19999 with commas make about 109 KB of repetitive text, so the gzipped form
    // must come out smaller.
    QByteArray big;
    for (int i = 0; i < 20000; ++i)
        big += QByteArray::number(i) + ",";
    const QByteArray z = ZVGzip::gzipped(big);
    ASSERT_TRUE(ZVGzip::isGzippedData(z));
    EXPECT_LT(z.size(), big.size());
    // Already gzipped input is returned unchanged rather than compressed a second time.
    EXPECT_EQ(ZVGzip::gzipped(z), z) << "already gzipped: unchanged";
    EXPECT_EQ(ZVGzip::gunzippedData(z), big);
    // Compression levels 0.0 and 1.0, the two ends of the range, must both round-trip.
    EXPECT_EQ(ZVGzip::gunzippedData(ZVGzip::gzipped(big, 0.0f)), big);
    EXPECT_EQ(ZVGzip::gunzippedData(ZVGzip::gzipped(big, 1.0f)), big);

    // Input without the gzip header is returned as it is. A stream cut in half, or with one byte
    // flipped, gives no result at all rather than partial output.
    EXPECT_EQ(ZVGzip::gunzippedData("plain"), QByteArray("plain"));
    EXPECT_FALSE(ZVGzip::gunzippedData(z.left(z.size() / 2))) << "cut short: none, not a partial buffer";
    QByteArray damaged = z;
    damaged[z.size() / 2] = char(damaged[z.size() / 2] ^ 0x55);
    EXPECT_FALSE(ZVGzip::gunzippedData(damaged));
}

}  // namespace
