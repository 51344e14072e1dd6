// The run command (scripts/run) around the sandbox: stopped with Ctrl+C, as a person
// stops it in a terminal, it leaves none of the app instances it started behind. The
// script runs from a copy whose build, sandbox and app are stand-ins that only record
// that they run, so nothing is built and no window opens.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool writeProgram(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Running (a zombie has ended: its parent only has not read its status yet).
bool running(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

class RunCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree_.isValid());
        const QDir source(qEnvironmentVariable("FARMLINK_SOURCE_DIR"));
        ASSERT_TRUE(source.exists(QStringLiteral("scripts/run")));
        const QDir root(tree_.path());
        for (const char* dir : {"scripts", "bin", "build/app", "build/tools/sandbox"})
            ASSERT_TRUE(root.mkpath(QString::fromLatin1(dir)));
        ASSERT_TRUE(QFile::copy(source.filePath(QStringLiteral("scripts/run")), root.filePath("scripts/run")));
        pids_ = root.filePath(QStringLiteral("pids"));
        // Nothing to install or build; a display that answers.
        ASSERT_TRUE(writeProgram(root.filePath("scripts/install-deps"), "#!/bin/sh\nexit 0\n"));
        ASSERT_TRUE(writeProgram(root.filePath("bin/cmake"), "#!/bin/sh\nexit 0\n"));
        ASSERT_TRUE(writeProgram(root.filePath("bin/ninja"), "#!/bin/sh\nexit 1\n"));
        ASSERT_TRUE(writeProgram(root.filePath("bin/xdpyinfo"), "#!/bin/sh\nexit 0\n"));
        // The sandbox writes its settings file and stays; an app records its pid and stays.
        ASSERT_TRUE(writeProgram(root.filePath("build/tools/sandbox/farmlink-sandbox"),
                                 "#!/bin/sh\n"
                                 "while [ $# -gt 0 ]; do\n"
                                 "  [ \"$1\" = --write-config ] && echo '{}' > \"$2\"\n"
                                 "  shift\n"
                                 "done\n"
                                 "exec sleep 600\n"));
        ASSERT_TRUE(writeProgram(root.filePath("build/app/farmlink"),
                                 "#!/bin/sh\necho $$ >> \"$RUN_TEST_PIDS\"\nexec sleep 600\n"));
    }

    void TearDown() override
    {
        if (script_.state() != QProcess::NotRunning) {
            ::kill(-pid_t(script_.processId()), SIGKILL);
            script_.waitForFinished();
        }
        for (pid_t pid : startedApps())
            if (running(pid))
                ::kill(pid, SIGKILL);
    }

    QList<pid_t> startedApps() const
    {
        QList<pid_t> out;
        QFile f(pids_);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    out << pid_t(line.trimmed().toInt());
        return out;
    }

    // As a terminal starts a command: a process group of its own, Ctrl+C heard.
    void start(const QStringList& arguments)
    {
        const QDir root(tree_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), root.filePath("bin") + QLatin1Char(':') + env.value("PATH"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("FARMLINK_CONFIG"));
        env.insert(QStringLiteral("RUN_TEST_PIDS"), pids_);
        script_.setProcessEnvironment(env);
        script_.setWorkingDirectory(root.path());
        script_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script_.setStandardOutputFile(QProcess::nullDevice());
        script_.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGQUIT, SIG_DFL);
        });
        script_.start(QStringLiteral("bash"), QStringList{root.filePath("scripts/run")} + arguments);
        ASSERT_TRUE(script_.waitForStarted());
    }

    QTemporaryDir tree_;
    QString pids_;
    QProcess script_;
};

TEST_F(RunCommandTest, CtrlCStopsEveryInstanceOfTheTwoWindowRun)
{
    start({QStringLiteral("--two")});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return startedApps().size() == 2; }, 60000)) << "the two instances did not start";
    ASSERT_EQ(::kill(-pid_t(script_.processId()), SIGINT), 0);
    ASSERT_TRUE(script_.waitForFinished(60000));
    for (pid_t pid : startedApps())
        EXPECT_FALSE(running(pid)) << "instance " << pid << " still runs after the run command stopped";
}

}  // namespace
