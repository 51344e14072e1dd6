// A program that watches its own system calls starts under the sanitizers with the options
// people use: a log path in a folder of its own (the sanitizer makes that folder as the
// process starts, through the process's own mkdir, before anything of it can run).
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SanitizerStartTest, AProgramWatchingItsSystemCallsReachesMainWithTheSanitizersLogInAFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QString before = env.value(QLatin1String(name));
        env.insert(QLatin1String(name), (before.isEmpty() ? QString() : before + QLatin1Char(':')) +
                                            QStringLiteral("log_path=%1/logs/%2").arg(dir.path(), QLatin1String(name)));
    }
    // This very program (it links the watch), asked only for its cases' names.
    QProcess self;
    self.setProcessEnvironment(env);
    self.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_list_tests"), QStringLiteral("--gtest_filter=SanitizerStartTest.*")});
    ASSERT_TRUE(self.waitForFinished(60000));
    EXPECT_EQ(self.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(self.exitCode(), 0);
    EXPECT_TRUE(self.readAllStandardOutput().contains("SanitizerStartTest."));
}

}  // namespace
